// An order's printable pages: the 58 mm ticket and the A4 sheet. Failures
// answer plain text, like every page route.
#include "server/comprobante_vm.hpp"
#include "server/json_http.hpp"
#include "server/server.hpp"

namespace server {

// Staff print an order that left the shop without its unlock pattern and
// PIN, as the API shows it to them.
Resultado<documentos::ComprobanteVM> Server::comprobanteDe(const Peticion& p, int64_t id) {
  auto vm = documentos::vmComprobante({Ordenes, Ajustes, Clientes, Pagos}, id);
  if (vm && !veLoDelDueno(p)) {
    ocultarClaves(vm->O);
    documentos::completarDesdeOrden(*vm);
  }
  return vm;
}

void Server::obtenerComprobante(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirTexto(res, 400, "id inválido");
  auto vm = comprobanteDe(p, *id);
  if (!vm) return escribirTexto(res, 404, vm.error().texto);
  documentos::escribirPagina(res,
                             plantillas->render("comprobante", documentos::datosComprobante(*vm)));
}

void Server::obtenerHojaA4(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirTexto(res, 400, "id inválido");
  auto vm = comprobanteDe(p, *id);
  if (!vm) return escribirTexto(res, 404, vm.error().texto);
  documentos::escribirPagina(res, plantillas->render("a4", documentos::datosA4(*vm)));
}

// The label's QR opens the order in the web client of the shop's LAN.
void Server::obtenerEtiqueta(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirTexto(res, 400, "id inválido");
  auto vm = comprobanteDe(p, *id);
  if (!vm) return escribirTexto(res, 404, vm.error().texto);
  auto direccion = info_.URL + "/?orden=" + std::to_string(*id);
  documentos::escribirPagina(
      res, plantillas->render("etiqueta", documentos::datosEtiqueta(
                                              *vm, direccion, vm->Taller.etiqueta.value_or(""))));
}

}  // namespace server
