#pragma once
// The shop PC's address on the local network and the connection QR drawn as text.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "plataforma/red.hpp"

namespace netinfo {

using Direccion = plataforma::Direccion;
using Interfaz = plataforma::Interfaz;

// The LAN address in text form; never empty ("127.0.0.1" as the last resort).
std::string LANIP();

// The first private IPv4 address of an interface that is up, or "".
std::string primeraIPPrivada();

// The choices behind the two above, apart from the system calls.
std::string primeraIPPrivada(std::span<const Interfaz> interfaces);
std::string elegirLANIP(const std::optional<std::string>& porRuta, std::string_view privada);

// The QR code of the text (level L, smallest version, quiet zone of 4) drawn
// two module rows per line with block characters, light modules as ink.
Resultado<std::string> QRASCII(std::string_view texto);

}  // namespace netinfo
