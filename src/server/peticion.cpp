#include "server/peticion.hpp"

namespace server {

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
  // The receiver always answers true: stopping mid-body would leave bytes on
  // the connection that the next request would be parsed from.
  bool completo = (*lector_)([&](const char* datos, size_t n) {
    if (excedido || rechazado) return true;
    size_t caben = std::min(n, limite - total);
    if (caben > 0 && !recibir(datos, caben)) {
      rechazado = true;
      return true;
    }
    total += caben;
    if (caben < n) excedido = true;
    return true;
  });
  if (!completo) return Lectura::Cortado;
  if (rechazado) return Lectura::Rechazado;
  return excedido ? Lectura::Excedido : Lectura::Ok;
}

Lectura Peticion::leerCuerpo(size_t limite, std::string& destino) {
  return leerCuerpo(limite, [&](const char* d, size_t n) {
    destino.append(d, n);
    return true;
  });
}

void Peticion::descartarResto() {
  if (!leido_) leerCuerpo(0, [](const char*, size_t) { return true; });
}

}  // namespace server
