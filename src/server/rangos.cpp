/*
 * Resolves a Range header against a resource's size into a start and a length, or into a verdict
 * without them. The text after "bytes=" is split at its first dash, and an empty left side means a
 * suffix. The Rango is written only when the result is Parcial; otherwise it keeps what it held.
 */
#include "server/rangos.hpp"

#include <charconv>

namespace server {
namespace {

// The whole text must be digits that fit 64 bits; a sign or an overflow gives nullopt.
std::optional<uint64_t> numero(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

ResultadoRango leerRango(std::string_view h, uint64_t total, Rango& r) {
  constexpr std::string_view prefijo = "bytes=";
  if (!h.starts_with(prefijo)) return ResultadoRango::Completo;
  h.remove_prefix(prefijo.size());
  if (h.find(',') != std::string_view::npos) return ResultadoRango::Completo;
  auto guion = h.find('-');
  if (guion == std::string_view::npos) return ResultadoRango::Completo;
  auto a = h.substr(0, guion), b = h.substr(guion + 1);
  if (a.empty()) {  // the last n bytes
    auto n = numero(b);
    if (!n) return ResultadoRango::Completo;
    if (*n == 0 || total == 0) return ResultadoRango::Insatisfacible;
    // "bytes=-500" of 200 bytes gives start 0, length 200.
    r.largo = std::min(*n, total);
    r.inicio = total - r.largo;
    return ResultadoRango::Parcial;
  }
  auto ini = numero(a);
  if (!ini) return ResultadoRango::Completo;
  // An empty resource ends here, so total - 1 below cannot wrap.
  if (*ini >= total) return ResultadoRango::Insatisfacible;
  uint64_t fin = total - 1;
  if (!b.empty()) {
    auto f = numero(b);
    if (!f || *f < *ini) return ResultadoRango::Completo;
    fin = std::min(*f, total - 1);
  }
  r.inicio = *ini;
  r.largo = fin - *ini + 1;
  return ResultadoRango::Parcial;
}

}  // namespace server
