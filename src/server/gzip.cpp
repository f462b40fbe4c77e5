#include "server/gzip.hpp"

#include <zlib.h>

#include <climits>

namespace server {

std::optional<std::string> gzip(std::string_view datos) {
  if (datos.size() > UINT_MAX) return std::nullopt;
  z_stream z{};
  // Window bits 15 + 16: a gzip header and trailer around the deflate data.
  // The fastest level: tens of megabytes must not keep the answer waiting,
  // and it still leaves a JSON list at a sixth of its size.
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(datos.data()));
  z.avail_in = static_cast<uInt>(datos.size());
  // The output grows piece by piece, so memory follows the compressed size
  // rather than the answer's.
  constexpr size_t kPieza = 256 * 1024;
  std::string salida;
  int rc = Z_OK;
  while (rc == Z_OK) {
    salida.resize(z.total_out + kPieza);
    z.next_out = reinterpret_cast<Bytef*>(salida.data() + z.total_out);
    z.avail_out = static_cast<uInt>(kPieza);
    rc = deflate(&z, Z_FINISH);
  }
  salida.resize(z.total_out);
  salida.shrink_to_fit();
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  return salida;
}

}  // namespace server
