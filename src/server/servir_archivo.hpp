#pragma once
// Serving a file from disk: streamed in chunks, one byte range (206),
// Last-Modified and If-Modified-Since (304). Nothing is held in memory whole.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "server/peticion.hpp"

namespace server {

// "Mon, 02 Jan 2006 15:04:05 GMT".
std::string fechaHTTP(std::chrono::sys_seconds t);
// The three date forms HTTP allows (IMF-fixdate, RFC 850, asctime).
std::optional<std::chrono::sys_seconds> leerFechaHTTP(std::string_view s);

// The media type of a file by its first bytes, for files stored without one;
// only image and video types are recognised, anything else is opaque bytes.
std::string tipoPorContenido(std::string_view inicio);

// Answers with the file; any failure to open or stat it is the plain 404.
// `tipo` empty: the type is taken from the file's first bytes.
void servirArchivo(Peticion& p, Response& res, const std::filesystem::path& ruta, std::string tipo);

}  // namespace server
