// A counter sale's 58 mm receipt. Failures answer plain text, like every page route.
#include "server/comprobante.hpp"
#include "server/documentos.hpp"
#include "server/json_http.hpp"
#include "server/server.hpp"

namespace server {

void Server::obtenerReciboVenta(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirTexto(res, 400, "id inválido");
  auto venta = Ventas.Obtener(*id);
  if (!venta) return escribirTexto(res, 404, "venta no encontrada");
  documentos::ReciboVM vm;
  vm.Venta = std::move(*venta);
  // Without the settings the receipt still prints, with its defaults.
  if (auto taller = Ajustes.Obtener()) vm.Taller = std::move(*taller);
  vm.LogoURI = documentos::logoURI(Ajustes);
  vm.Fecha = documentos::formatoFecha(vm.Venta.creado_en);
  if (auto pagos = Pagos.DeVenta(*id)) vm.Pagos = std::move(*pagos);
  documentos::escribirPagina(res, plantillas->render("recibo", documentos::datosRecibo(vm)));
}

}  // namespace server
