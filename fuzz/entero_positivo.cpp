// Path ids: a value is given only for a decimal text (an optional "+", then
// digits) that names a whole number from 1 up to the largest 64-bit one; the
// route's {id} reads the same way.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/json_http.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
  std::string_view s(reinterpret_cast<const char*>(datos), n);
  auto v = server::enteroPositivo(s);
  httplib::Request req;
  server::Peticion p(req, nullptr, {{"id", std::string(s)}});
  if (server::idDeRuta(p) != v) std::abort();
  std::string_view cifras = s.starts_with('+') ? s.substr(1) : s;
  bool soloCifras = !cifras.empty() && cifras.find_first_not_of("0123456789") == cifras.npos;
  if (!v) return 0;
  if (*v < 1 || !soloCifras) std::abort();
  auto sinCeros = cifras.substr(std::min(cifras.find_first_not_of('0'), cifras.size()));
  if (std::to_string(*v) != sinCeros) std::abort();
  return 0;
}
