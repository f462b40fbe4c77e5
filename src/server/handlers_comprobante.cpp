// An order's printable pages: the 58 mm ticket and the A4 sheet. Failures
// answer plain text, like every page route.
#include "server/comprobante_vm.hpp"
#include "server/json_http.hpp"
#include "server/server.hpp"

namespace server {

void Server::getComprobante(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirTexto(res, 400, "id inválido");
  auto vm = documentos::vmComprobante({Ordenes, Ajustes, Clientes}, *id);
  if (!vm) return escribirTexto(res, 404, vm.error().texto);
  documentos::escribirPagina(res,
                             plantillas->render("comprobante", documentos::datosComprobante(*vm)));
}

void Server::getReporteA4(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirTexto(res, 400, "id inválido");
  auto vm = documentos::vmComprobante({Ordenes, Ajustes, Clientes}, *id);
  if (!vm) return escribirTexto(res, 404, vm.error().texto);
  documentos::escribirPagina(res, plantillas->render("a4", documentos::datosA4(*vm)));
}

}  // namespace server
