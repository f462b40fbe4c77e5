// The Range header against a resource of any size: a partial answer always
// lies inside the resource and is never empty.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "server/rangos.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
  if (n < 8) return 0;
  uint64_t total = 0;
  std::memcpy(&total, datos, 8);
  if (datos[0] & 1) total %= 1 << 20;  // small sizes half of the time
  std::string_view cabecera(reinterpret_cast<const char*>(datos + 8), n - 8);
  server::Rango r;
  auto res = server::leerRango(cabecera, total, r);
  if (res != server::ResultadoRango::Parcial) return 0;
  if (r.largo == 0 || r.inicio >= total || r.largo > total - r.inicio) std::abort();
  return 0;
}
