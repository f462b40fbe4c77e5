#pragma once
// Byte ranges of a Range header ("bytes=a-b", "bytes=a-", "bytes=-n").
#include <cstdint>
#include <optional>
#include <string_view>

namespace server {

struct Rango {
  uint64_t inicio = 0;
  uint64_t largo = 0;
};

enum class ResultadoRango { Completo, Parcial, Insatisfacible };

// Reads one range against a resource of `total` bytes. An absent or
// malformed header, or several ranges, serve the whole resource.
ResultadoRango leerRango(std::string_view cabecera, uint64_t total, Rango& rango);

}  // namespace server
