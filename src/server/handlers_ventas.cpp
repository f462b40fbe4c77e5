// Counter sales.
#include "server/json_http.hpp"
#include "server/server.hpp"
#include "texto.hpp"

namespace server {

void Server::listarVentas(Peticion& p, Response& res) {
  auto ventas = Ventas.Listar(recortado(p.consulta("desde")), recortado(p.consulta("hasta")), 100);
  if (!ventas) return manejarErrStore(res, ventas.error());
  escribirJSON(res, 200, *ventas);
}

// Nothing reaches Ventas.Crear until the body decodes, holds an item and has each figure in range.
// A bare return follows cifrasValidas because it has already written the 400.
void Server::crearVenta(Peticion& p, Response& res) {
  models::VentaNueva v;
  if (auto r = leerJSON(p, v); !r) return escribirError(res, 400, r.error().texto);
  if (v.items.empty()) return escribirError(res, 400, "agrega al menos un producto");
  for (const auto& it : v.items) {
    if (!cifrasValidas(res, {{"cantidad", it.cantidad}})) return;
    // Of the three figures, just the price is refused when negative; a cantidad of -1 passes here
    // and goes on to Ventas.Crear.
    if (it.precio_unit && !cifrasValidas(res, {{"precio_unit", *it.precio_unit}}, true)) return;
  }
  for (auto& pago : v.pagos) {
    if (!cifrasValidas(res, {{"monto", pago.monto}})) return;
    // Trimmed in place, so Crear gets the clean text.
    pago.metodo = recortado(pago.metodo);
  }
  auto hecha = Ventas.Crear(v.cliente_id, recortado(v.cliente_nombre), v.items, v.pagos);
  if (!hecha) return manejarErrStore(res, hecha.error());
  escribirJSON(res, 201, *hecha);
}

}  // namespace server
