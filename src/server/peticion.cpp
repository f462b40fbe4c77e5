#include "server/peticion.hpp"

#include <charconv>

namespace server {
namespace {

// Bodies up to this size are read and dropped to keep the connection; longer
// ones are not worth the wait, the connection closes instead.
constexpr uint64_t kDescarteMaximo = 64 * 1024;

}  // namespace

std::string Peticion::parametro(std::string_view nombre) const {
  for (const auto& [k, v] : params_)
    if (k == nombre) return v;
  return {};
}

Lectura Peticion::leerCuerpo(size_t limite,
                             const std::function<bool(const char*, size_t)>& recibir) {
  // HTTP/1.1: a request without Content-Length or chunked encoding has no
  // body. Reading one would wait for the client to close (curl -X POST).
  bool conCuerpo = http_.has_header("Content-Length") || http_.has_header("Transfer-Encoding");
  if (leido_ || !lector_ || !conCuerpo) {
    leido_ = true;
    return Lectura::Ok;
  }
  leido_ = true;
  size_t total = 0;
  bool excedido = false, rechazado = false;
  // Stopping mid-body leaves the rest on the connection, which then closes
  // (`sinTerminar`): the answer goes out at once instead of after the rest.
  bool completo = (*lector_)([&](const char* datos, size_t n) {
    size_t caben = std::min(n, limite - total);
    if (caben > 0 && !recibir(datos, caben)) {
      rechazado = true;
      return false;
    }
    total += caben;
    if (caben < n) excedido = true;
    return !excedido;
  });
  if (!completo) sinTerminar_ = true;
  if (rechazado) return Lectura::Rechazado;
  if (excedido) return Lectura::Excedido;
  return completo ? Lectura::Ok : Lectura::Cortado;
}

Lectura Peticion::leerCuerpo(size_t limite, std::string& destino) {
  return leerCuerpo(limite, [&](const char* d, size_t n) {
    destino.append(d, n);
    return true;
  });
}

void Peticion::descartarResto() {
  if (leido_) return;
  auto largo = http_.get_header_value("Content-Length");
  uint64_t n = 0;
  auto [fin, ec] = std::from_chars(largo.data(), largo.data() + largo.size(), n);
  bool corto = http_.has_header("Content-Length") && ec == std::errc() &&
               fin == largo.data() + largo.size() && n <= kDescarteMaximo;
  bool conCuerpo = http_.has_header("Content-Length") || http_.has_header("Transfer-Encoding");
  if (!lector_ || !conCuerpo || corto) {
    leerCuerpo(kDescarteMaximo, [](const char*, size_t) { return true; });
    return;
  }
  leido_ = true;
  sinTerminar_ = true;
}

}  // namespace server
