// The client's signature: the PNG that the web client's pad draws, stored in the order.
#include "server/json_http.hpp"
#include "server/server.hpp"

namespace server {
namespace {

constexpr size_t kLimiteFirma = 1 << 20;  // 1 MiB

}  // namespace

// Every failure is the plain 404: the answer is an image, not JSON.
void Server::obtenerFirma(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return noEncontradoPlano(res);
  auto firma = Ordenes.ObtenerFirma(*id);
  if (!firma) return noEncontradoPlano(res);
  res.status = 200;
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(std::move(*firma), "image/png");
}

void Server::subirFirma(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirError(res, 400, "id inválido");
  std::string bytes;
  if (p.leerCuerpo(kLimiteFirma, bytes) != Lectura::Ok)
    return escribirError(res, 400, "la firma es demasiado grande");
  if (bytes.empty()) return escribirError(res, 400, "no se recibió la firma");
  if (auto r = Ordenes.GuardarFirma(*id, bytes); !r) return manejarErrStore(res, r.error());
  res.status = 204;
}

// 204 also when the order does not exist or had no signature.
void Server::eliminarFirma(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirError(res, 400, "id inválido");
  if (auto r = Ordenes.EliminarFirma(*id); !r) return manejarErrStore(res, r.error());
  res.status = 204;
}

}  // namespace server
