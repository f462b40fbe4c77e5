/*
 * Keeps the expenses charged to an order. Crear and Eliminar each run in one transaction that also
 * writes the order's history, and Crear takes a used product out of stock there too, so a failure
 * on the way commits none of it. The total is not among the stored columns: it is quantity times
 * unit cost, worked out wherever it is needed.
 */
#include "store/gastos.hpp"

#include "store/historial.hpp"

namespace store {

Resultado<CifrasOrden> Gastos::Orden(int64_t ordenId) {
  return db_.una(
      "SELECT costo, abono FROM ordenes WHERE id = ?",
      [](const db::Sentencia& st) {
        return CifrasOrden{st.real(0), st.real(1)};
      },
      ordenId);
}

Resultado<std::vector<models::Gasto>> Gastos::Listar(int64_t ordenId) {
  return db_.lista(
      "SELECT id, orden_id, tipo, descripcion, cantidad, costo_unit, proveedor, observacion, "
      "creado_en FROM gastos WHERE orden_id = ? ORDER BY id DESC",
      [](const db::Sentencia& st) {
        models::Gasto g;
        g.id = st.entero(0);
        g.orden_id = st.entero(1);
        g.tipo_gasto = st.texto(2);
        g.descripcion = st.texto(3);
        g.cantidad = st.real(4);
        g.costo_unit = st.real(5);
        g.proveedor = st.texto(6);
        g.observacion = st.texto(7);
        g.creado_en = st.texto(8);
        g.total = g.cantidad * g.costo_unit;
        return g;
      },
      ordenId);
}

// g is taken by value, completed with its id and total, and returned without reading the row
// again.
Resultado<models::Gasto> Gastos::Crear(models::Gasto g) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  auto tx = db::Transaccion::comenzar(*c);
  if (!tx) return fallo(tx.error());
  auto r = c->ejecutar(
      "INSERT INTO gastos (orden_id, tipo, descripcion, cantidad, costo_unit, proveedor, "
      "observacion, producto_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      g.orden_id, g.tipo_gasto, g.descripcion, g.cantidad, g.costo_unit, g.proveedor, g.observacion,
      g.producto_id);
  if (!r) return fallo(r.error());
  // Taken right after the insert, since a later insert on this connection would replace the last
  // id.
  g.id = c->ultimoId();
  // A product that no longer exists is no error: nothing is updated.
  if (g.producto_id) {
    // Stock stops at zero: using 3 of a product with 2 left stores 0, not -1.
    r = c->ejecutar(
        "UPDATE productos SET stock = max(0, stock - ?), "
        "actualizado_en = datetime('now','localtime'), version = version + 1 WHERE id = ?",
        g.cantidad, *g.producto_id);
    if (!r) return fallo(r.error());
  }
  g.total = g.cantidad * g.costo_unit;
  if (auto h = anotar(*c, "orden", g.orden_id, "gasto",
                      "Gasto agregado: " + g.descripcion + " (" + dinero(g.total) + ")");
      !h)
    return fallo(h.error());
  if (auto ok = tx->commit(); !ok) return fallo(ok.error());
  return g;
}

Resultado<void> Gastos::Eliminar(int64_t ordenId, int64_t gastoId) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  auto tx = db::Transaccion::comenzar(*c);
  if (!tx) return fallo(tx.error());
  // Read before the delete, as the history text needs what the row held. Matching the order as
  // well makes an expense of another order count as not found.
  auto gasto = c->quizas(
      "SELECT descripcion, cantidad * costo_unit FROM gastos WHERE id = ? AND orden_id = ?",
      [](const db::Sentencia& st) { return st.texto(0) + " (" + dinero(st.real(1)) + ")"; },
      gastoId, ordenId);
  if (!gasto) return fallo(gasto.error());
  if (!*gasto) return fallo(noEncontrado());
  auto r = c->ejecutar("DELETE FROM gastos WHERE id = ? AND orden_id = ?", gastoId, ordenId);
  if (!r) return r;
  if (auto h = anotar(*c, "orden", ordenId, "gasto_quitado", "Gasto quitado: " + **gasto); !h)
    return h;
  return tx->commit();
}

}  // namespace store
