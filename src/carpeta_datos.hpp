#pragma once
// What the data folder holds, by name. A downloaded archive and the second
// backup folder keep the database and the key under the same names.
#include <string_view>

namespace carpeta_datos {

inline constexpr std::string_view kBase = "taller.db";
inline constexpr std::string_view kClave = "clave.bin";
inline constexpr std::string_view kAdjuntos = "adjuntos";
inline constexpr std::string_view kCopias = "backups";
inline constexpr std::string_view kRegistro = "brevion.log";  // only when started without a console

}  // namespace carpeta_datos
