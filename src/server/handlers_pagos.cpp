// The payments of an order: the list, and one more paid after intake.
#include "server/json_http.hpp"
#include "server/server.hpp"
#include "texto.hpp"

namespace server {

// Lists the payments of one order and records another against the order id in the route. An amount
// must pass the figure check before the store sees it.
void Server::listarPagosOrden(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirError(res, 400, "id inválido");
  auto pagos = Pagos.DeOrden(*id);
  if (!pagos) return manejarErrStore(res, pagos.error());
  escribirJSON(res, 200, *pagos);
}

void Server::registrarPago(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirError(res, 400, "id inválido");
  models::PagoNuevo n;
  if (auto r = leerJSON(p, n); !r) return escribirError(res, 400, r.error().texto);
  if (!cifrasValidas(res, {{"monto", n.monto}})) return;
  // The method is only trimmed here, so an empty one goes on to the store.
  auto pago = Pagos.Registrar(*id, n.monto, recortado(n.metodo));
  if (!pago) return manejarErrStore(res, pago.error());
  escribirJSON(res, 201, *pago);
}

}  // namespace server
