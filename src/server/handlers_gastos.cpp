// Repair expenses of an order and its profit figures.
#include "server/json_http.hpp"
#include "server/server.hpp"
#include "texto.hpp"

namespace server {

// Lists, adds and removes the expenses of one order, whose id comes from the route. Each handler
// answers its own error and returns at once, so the store is reached only with ids that parsed. A
// new expense gets there after its texts are trimmed and its gaps filled.
void Server::listarGastos(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirError(res, 400, "id inválido");
  auto orden = Gastos.Orden(*id);
  if (!orden) return manejarErrStore(res, orden.error());
  auto gastos = Gastos.Listar(*id);
  if (!gastos) return manejarErrStore(res, gastos.error());
  escribirJSON(res, 200, models::GastosOrden::de(orden->costo, orden->abono, std::move(*gastos)));
}

void Server::crearGasto(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirError(res, 400, "id inválido");
  // The order is checked before the body is read.
  if (auto orden = Gastos.Orden(*id); !orden) return manejarErrStore(res, orden.error());
  models::Gasto g;
  if (auto r = leerJSON(p, g); !r) return escribirError(res, 400, r.error().texto);
  if (!cifrasValidas(res, {{"cantidad", g.cantidad}, {"costo_unit", g.costo_unit}})) return;
  // What the body says here is overwritten: id and total go back to 0, and the order is the
  // route's.
  g.id = 0;
  g.total = 0;
  g.orden_id = *id;
  g.tipo_gasto = recortado(g.tipo_gasto);
  if (g.tipo_gasto.empty()) g.tipo_gasto = "Repuesto";
  g.descripcion = recortado(g.descripcion);
  g.proveedor = recortado(g.proveedor);
  g.observacion = recortado(g.observacion);
  // These two are corrected, not refused: a quantity of 0 becomes 1, a negative unit cost becomes
  // 0.
  if (g.cantidad <= 0) g.cantidad = 1;
  if (g.costo_unit < 0) g.costo_unit = 0;
  if (g.descripcion.empty()) return escribirError(res, 400, "indica la descripción del gasto");
  auto creado = Gastos.Crear(std::move(g));
  if (!creado) return manejarErrStore(res, creado.error());
  escribirJSON(res, 201, *creado);
}

void Server::eliminarGasto(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  auto gastoId = enteroDeRuta(p, "gastoId");
  // One answer covers both ids, since the delete needs the pair.
  if (!id || !gastoId) return escribirError(res, 400, "id inválido");
  if (auto r = Gastos.Eliminar(*id, *gastoId); !r) return manejarErrStore(res, r.error());
  res.status = 204;
}

}  // namespace server
