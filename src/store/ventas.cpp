/*
 * Records counter sales and reads them back as a list or in full. A sale is built on one
 * connection inside one transaction: a header with total 0, then priced lines that take stock,
 * then the real total, the payments and a history entry. The commit comes last, so an error return
 * at an earlier step leaves it uncalled. The running result carries the sale's id, line count and
 * total from the lines to the payment step. Reads use no explicit transaction.
 */
#include "store/ventas.hpp"

#include <cmath>

#include <fmt/format.h>

#include "store/historial.hpp"
#include "store/pagos.hpp"
#include "store/periodo.hpp"

namespace store {
namespace {

// Product data as it stands at the moment of sale. It is copied into the sale line, so a later
// change of name or price does not alter what Obtener shows for an old sale.
struct Precio {
  std::string nombre;
  double precio = 0;
  double costo = 0;
};

// Any failure to read the product counts as its absence.
Resultado<Precio> leerPrecio(db::Conexion& c, int64_t productoId) {
  auto p = c.una(
      "SELECT nombre, precio, costo FROM productos WHERE id = ?",
      [](const db::Sentencia& st) {
        return Precio{st.texto(0), st.real(1), st.real(2)};
      },
      productoId);
  if (!p) return fallo(noEncontrado());
  return p;
}

// One payment per method given, adding up to the total to the cent.
Resultado<void> pagarVenta(db::Conexion& c, const models::VentaResultado& v,
                           const std::vector<models::PagoNuevo>& pagos) {
  // Amounts are compared as whole cents, because sums of doubles can drift. A total of 100.50 paid
  // as 60.25 and 40.25 gives 6025 + 4025 = 10050.
  int64_t total = aCentavos(v.total);
  // Without a payment list, the whole total becomes one movement with an empty method. A total of
  // zero can only pass here: listed payments must each exceed zero, so their sum could not match
  // it.
  if (pagos.empty())
    return registrarMovimiento(c, {std::nullopt, v.id, total, {}, models::kPagoVenta});
  if (pagos.size() > 2) return fallo(rechazo("una venta se paga con uno o dos métodos"));
  int64_t suma = 0;
  for (const auto& p : pagos) {
    // The check follows the conversion, so a positive amount that converts to zero cents is
    // refused too.
    if (aCentavos(p.monto) <= 0) return fallo(rechazo("cada pago de la venta es mayor que cero"));
    suma += aCentavos(p.monto);
  }
  if (suma != total) return fallo(rechazo("los pagos no suman el total de la venta"));
  // Movements are written only once the whole list has been checked.
  for (const auto& p : pagos) {
    auto r = registrarMovimiento(
        c, {std::nullopt, v.id, aCentavos(p.monto), p.metodo, models::kPagoVenta});
    if (!r) return r;
  }
  return {};
}

}  // namespace

Resultado<models::VentaResultado> Ventas::Crear(std::optional<int64_t> clienteId,
                                                std::string_view clienteNombre,
                                                const std::vector<models::ItemVenta>& items,
                                                const std::vector<models::PagoNuevo>& pagos) {
  if (items.empty()) return fallo("la venta no tiene productos");
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  // Declared after the connection, so it is destroyed first, while the connection is still held.
  auto tx = db::Transaccion::comenzar(*c);
  if (!tx) return fallo(tx.error());
  auto r = c->ejecutar("INSERT INTO ventas (cliente_id, cliente_nombre, total) VALUES (?, ?, 0)",
                       clienteId, clienteNombre);
  if (!r) return fallo(r.error());
  // The id is taken before the lines are inserted, since those inserts would replace the last id.
  models::VentaResultado res{c->ultimoId(), 0, 0};
  for (const auto& it : items) {
    if (it.cantidad <= 0) continue;
    auto p = leerPrecio(*c, it.producto_id);
    if (!p) return fallo(p.error());
    // A price given on the line wins, even 0; the cost always comes from the product.
    double precio = it.precio_unit.value_or(p->precio);
    double subtotal = precio * it.cantidad;
    // A price stored before figures were bounded can still overflow.
    if (!std::isfinite(subtotal + res.total))
      return fallo(rechazo("el total de la venta está fuera de rango"));
    r = c->ejecutar(
        "INSERT INTO venta_items (venta_id, producto_id, nombre, cantidad, precio_unit, "
        "costo_unit, subtotal) VALUES (?, ?, ?, ?, ?, ?, ?)",
        res.id, it.producto_id, p->nombre, it.cantidad, precio, p->costo, subtotal);
    if (!r) return fallo(r.error());
    // Selling 3 with 2 in stock leaves 0 and is not refused. Raising the version makes a form save
    // based on the earlier record end in a conflict.
    r = c->ejecutar(
        "UPDATE productos SET stock = max(0, stock - ?), "
        "actualizado_en = datetime('now','localtime'), version = version + 1 WHERE id = ?",
        it.cantidad, it.producto_id);
    if (!r) return fallo(r.error());
    // Counts lines written, not units: 3 units of one product add 1.
    ++res.items;
    res.total += subtotal;
  }
  if (res.items == 0) return fallo("la venta no tiene productos válidos");
  r = c->ejecutar("UPDATE ventas SET total = ? WHERE id = ?", res.total, res.id);
  if (!r) return fallo(r.error());
  // Needs the final total, which the payments are checked against.
  if (auto p = pagarVenta(*c, res, pagos); !p) return fallo(p.error());
  auto h = anotar(*c, "venta", res.id, "creada",
                  fmt::format("Venta de {} producto{} por {}", res.items, res.items == 1 ? "" : "s",
                              dinero(res.total)));
  if (!h) return fallo(h.error());
  if (auto ok = tx->commit(); !ok) return fallo(ok.error());
  return res;
}

Resultado<std::vector<models::VentaResumen>> Ventas::Listar(std::string_view desde,
                                                            std::string_view hasta, int limite) {
  if (limite < 1 || limite > 500) limite = 100;
  // One date alone is ignored and the list is unfiltered.
  bool filtrar = !desde.empty() && !hasta.empty();
  std::string sql =
      "SELECT v.id, v.creado_en, v.cliente_nombre, v.total, "
      "(SELECT count(*) FROM venta_items i WHERE i.venta_id = v.id) FROM ventas v";
  // Both days included, as a range the creado_en index serves. The page's
  // ids are picked from that index alone, so only they are read and counted.
  if (filtrar)
    sql +=
        " WHERE v.id IN (SELECT id FROM ventas WHERE creado_en >= ?2 AND creado_en < ?3 "
        "ORDER BY id DESC LIMIT ?1) ORDER BY v.id DESC";
  else
    sql += " ORDER BY v.id DESC LIMIT ?1";
  auto leer = [](const db::Sentencia& st) {
    return models::VentaResumen{st.entero(0), st.texto(1), st.texto(2), st.real(3), st.entero(4)};
  };
  // The limit is bound first in both forms of the query, which is why it is ?1 and the dates are
  // ?2 and ?3.
  if (!filtrar) return db_.lista(sql, leer, limite);
  // The upper bound is exclusive: for a period ending on the 31st it is the 1st, so a sale at
  // 23:59 on the 31st is included.
  return db_.lista(sql, leer, limite, desde, diaSiguiente(hasta));
}

Resultado<models::VentaDetalle> Ventas::Obtener(int64_t id) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  auto v = c->una(
      "SELECT id, cliente_nombre, total, creado_en FROM ventas WHERE id = ?",
      [](const db::Sentencia& st) {
        return models::VentaDetalle{st.entero(0), st.texto(1), st.real(2), st.texto(3), {}};
      },
      id);
  if (!v) return fallo(noEncontrado());
  auto items = c->lista(
      "SELECT nombre, cantidad, precio_unit, subtotal FROM venta_items WHERE venta_id = ? "
      "ORDER BY id",
      [](const db::Sentencia& st) {
        return models::VentaItemDet{st.texto(0), st.real(1), st.real(2), st.real(3)};
      },
      id);
  // A failed read of the lines keeps its own error, unlike the header's; a sale without lines is
  // no error.
  if (!items) return fallo(items.error());
  v->items = std::move(*items);
  return v;
}

}  // namespace store
