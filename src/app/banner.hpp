#pragma once
// The console banner printed once serving is about to start.
#include <ostream>
#include <string_view>

// Writes the URLs, the access code, the database path and, when it can be
// drawn, the QR of the connection URL. Write errors are ignored.
void imprimirBanner(std::ostream& out, std::string_view urlBase, std::string_view urlConexion,
                    std::string_view codigo, std::string_view rutaDB);
