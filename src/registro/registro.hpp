#pragma once
// The process log: one line per event on standard error, prefixed with the
// local date and time as YYYY/MM/DD HH:MM:SS.
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace registro {

void registrar(std::string_view mensaje);

// From now on every line also goes to that file (appended). Once it passes
// `maximo` bytes it becomes "<name>.1", replacing the previous one, and a new
// file starts: the log never takes more than about twice `maximo`. An empty
// path stops it.
void tambienEnArchivo(const std::filesystem::path& ruta, std::uintmax_t maximo = 4 << 20);

}  // namespace registro
