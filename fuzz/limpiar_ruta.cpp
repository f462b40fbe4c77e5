// Path cleaning: whatever the request line carries, the clean form is an
// absolute path without dot segments or doubled slashes, and cleaning it again
// changes nothing.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/router.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
  std::string_view ruta(reinterpret_cast<const char*>(datos), n);
  auto limpio = server::limpiarRuta(ruta);
  if (limpio.empty() || limpio.front() != '/') std::abort();
  if (limpio.find("//") != std::string::npos) std::abort();
  std::string conBarra = limpio + "/";
  if (conBarra.find("/./") != std::string::npos || conBarra.find("/../") != std::string::npos)
    std::abort();
  if (server::limpiarRuta(limpio) != limpio) std::abort();
  return 0;
}
