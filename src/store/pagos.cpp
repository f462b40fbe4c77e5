/*
 * Keeps each money event of an order or sale as a signed row of whole cents and reads the rows
 * back as decimal amounts. Free functions take the caller's connection, so a row written by
 * registrarMovimiento commits or vanishes with the event that caused it. Pagos::Registrar opens
 * its own transaction around that same insert, adding the balance check, the version bump and the
 * history line. pagosQueFaltan works the other way, deriving rows from totals already stored in
 * orders and sales.
 */
#include "store/pagos.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "models/orden.hpp"
#include "store/historial.hpp"

namespace store {
namespace {

// The column order is the one leerPago reads by index, so both change together. The trailing space
// lets callers append their WHERE.
constexpr std::string_view kColumnas =
    "SELECT id, orden_id, venta_id, centavos, metodo, motivo, dispositivo, creado_en FROM pagos ";

models::Pago leerPago(const db::Sentencia& st) {
  return {
      st.entero(0), st.enteroONulo(1), st.enteroONulo(2), static_cast<double>(st.entero(3)) / 100.0,
      st.texto(4),  st.texto(5),       st.texto(6),       st.texto(7)};
}

// An order with abono 30 and devolucion_reembolso 20 gets +5000 and then -2000, which add up to
// the 3000 it still holds. The deposit has to come first: a refund row written before it would
// satisfy its NOT EXISTS check and the deposit would be skipped. The same checks make the script
// repeatable.
constexpr const char* kPagosQueFaltan = R"SQL(
INSERT INTO pagos (orden_id, centavos, motivo, dispositivo, creado_en)
SELECT id, CAST(round((abono + devolucion_reembolso) * 100) AS INTEGER), 'abono', 'Brevion', creado_en
FROM ordenes o WHERE round((abono + devolucion_reembolso) * 100) <> 0
  AND NOT EXISTS (SELECT 1 FROM pagos p WHERE p.orden_id = o.id);
INSERT INTO pagos (orden_id, centavos, motivo, dispositivo, creado_en)
SELECT id, -CAST(round(devolucion_reembolso * 100) AS INTEGER), 'reembolso', 'Brevion',
       CASE WHEN devuelto_en <> '' THEN devuelto_en ELSE actualizado_en END
FROM ordenes o WHERE round(devolucion_reembolso * 100) <> 0
  AND NOT EXISTS (SELECT 1 FROM pagos p WHERE p.orden_id = o.id AND p.motivo = 'reembolso');
INSERT INTO pagos (venta_id, centavos, motivo, dispositivo, creado_en)
SELECT id, CAST(round(total * 100) AS INTEGER), 'venta', 'Brevion', creado_en
FROM ventas v WHERE round(total * 100) <> 0
  AND NOT EXISTS (SELECT 1 FROM pagos p WHERE p.venta_id = v.id);
)SQL";

}  // namespace

// Blank lines are dropped, so "a\n\nb" gives a and b. At i == size the pass finds an empty piece,
// adds nothing and ends the loop, which also covers an empty text.
std::vector<std::string> metodosDeTexto(std::string_view texto) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= texto.size()) {
    size_t fin = texto.find('\n', i);
    if (fin == std::string_view::npos) fin = texto.size();
    if (fin > i) out.emplace_back(texto.substr(i, fin - i));
    i = fin + 1;
  }
  return out;
}

std::string textoDeMetodos(const std::vector<std::string>& metodos) {
  std::string out;
  for (const auto& m : metodos) out += (out.empty() ? "" : "\n") + m;
  return out;
}

Resultado<void> pagosQueFaltan(db::Conexion& c) {
  return c.script(kPagosQueFaltan);
}

// Rounding matters because 0.29 * 100 is slightly under 29 in binary; a plain cast would give 28
// cents.
int64_t aCentavos(double monto) {
  return std::llround(monto * 100.0);
}

Resultado<std::vector<std::string>> metodosDePago(db::Conexion& c) {
  auto texto = c.una("SELECT metodos_pago FROM taller_info WHERE id = 1",
                     [](const db::Sentencia& st) { return st.texto(0); });
  if (!texto) return fallo(texto.error());
  auto lista = metodosDeTexto(*texto);
  // Cash goes in front when the stored list lacks it, so the result is never empty and the
  // fallback of metodoValido is always a listed method.
  if (std::find(lista.begin(), lista.end(), models::kEfectivo) == lista.end())
    lista.insert(lista.begin(), std::string(models::kEfectivo));
  return lista;
}

Resultado<std::string> metodoValido(db::Conexion& c, std::string_view metodo) {
  if (metodo.empty()) return std::string(models::kEfectivo);
  auto lista = metodosDePago(c);
  if (!lista) return fallo(lista.error());
  if (std::find(lista->begin(), lista->end(), metodo) == lista->end())
    return fallo(rechazo("método de pago desconocido: " + std::string(metodo)));
  return std::string(metodo);
}

// Zero cents return before the method is looked at, so an unknown method is refused only when
// there is money to write.
Resultado<void> registrarMovimiento(db::Conexion& c, const Movimiento& m) {
  if (m.centavos == 0) return {};
  auto metodo = metodoValido(c, m.metodo);
  if (!metodo) return fallo(metodo.error());
  const auto& a = autorActual();
  return c.ejecutar(
      "INSERT INTO pagos (orden_id, venta_id, centavos, metodo, motivo, dispositivo_id, "
      "dispositivo) VALUES (?, ?, ?, ?, ?, ?, ?)",
      m.orden, m.venta, m.centavos, *metodo, m.motivo, a.dispositivo, a.nombre);
}

Resultado<std::vector<models::Pago>> pagosDeOrden(db::Conexion& c, int64_t ordenId) {
  return c.lista(std::string(kColumnas) + "WHERE orden_id = ? ORDER BY id", leerPago, ordenId);
}

Resultado<std::vector<models::Pago>> Pagos::DeOrden(int64_t ordenId) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  // Tells a missing order (not found) from one without payments (empty list). DeVenta makes no
  // such check and gives an empty list in both cases.
  auto existe = c->quizas(
      "SELECT 1 FROM ordenes WHERE id = ?", [](const db::Sentencia&) { return true; }, ordenId);
  if (!existe) return fallo(existe.error());
  if (!*existe) return fallo(noEncontrado());
  return pagosDeOrden(*c, ordenId);
}

Resultado<std::vector<models::Pago>> Pagos::DeVenta(int64_t ventaId) {
  return db_.lista(std::string(kColumnas) + "WHERE venta_id = ? ORDER BY id", leerPago, ventaId);
}

Resultado<models::Pago> Pagos::Registrar(int64_t ordenId, double monto, std::string_view metodo) {
  int64_t centavos = aCentavos(monto);
  // Checked after rounding, so 0.004 counts as zero and is refused.
  if (centavos <= 0) return fallo(rechazo("el monto del pago debe ser mayor que cero"));
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  // Begun before the balance is read, so the check and the insert belong to one transaction.
  auto tx = db::Transaccion::comenzar(*c);
  if (!tx) return fallo(tx.error());
  struct Cifras {
    std::string estado;
    int64_t costo, abono;
  };
  auto orden = c->quizas(
      "SELECT estado, CAST(round(costo * 100) AS INTEGER), CAST(round(abono * 100) AS INTEGER) "
      "FROM ordenes WHERE id = ?",
      [](const db::Sentencia& st) {
        return Cifras{st.texto(0), st.entero(1), st.entero(2)};
      },
      ordenId);
  if (!orden) return fallo(orden.error());
  if (!*orden) return fallo(noEncontrado());
  if ((*orden)->estado == models::kEstadoDevuelto)
    return fallo(rechazo("la orden fue devuelta sin reparar; no recibe pagos"));
  // A price of 0 sets no ceiling. With a price of 100.00 and 60.00 paid, 4000 cents pass and 4001
  // are refused.
  if ((*orden)->costo > 0 && centavos > (*orden)->costo - (*orden)->abono)
    return fallo(rechazo("el pago supera el saldo"));
  auto r = registrarMovimiento(*c, {ordenId, std::nullopt, centavos, metodo, models::kPagoPago});
  if (!r) return fallo(r.error());
  // Taken right after the insert, before another insert on this connection can replace it.
  int64_t id = c->ultimoId();
  // The new version makes an edit form opened before this payment conflict on saving.
  r = c->ejecutar(
      "UPDATE ordenes SET actualizado_en = datetime('now','localtime'), version = version + 1 "
      "WHERE id = ?",
      ordenId);
  if (!r) return fallo(r.error());
  auto pago = c->una(std::string(kColumnas) + "WHERE id = ?", leerPago, id);
  if (!pago) return fallo(pago.error());
  r = anotar(*c, "orden", ordenId, "pago",
             fmt::format("Pago registrado: {} ({})", dinero(pago->monto), pago->metodo));
  if (!r) return fallo(r.error());
  if (auto ok = tx->commit(); !ok) return fallo(ok.error());
  return pago;
}

}  // namespace store
