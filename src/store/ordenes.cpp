#include "store/ordenes.hpp"

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include <fmt/format.h>

#include "db/busqueda.hpp"
#include "store/historial.hpp"
#include "store/pagos.hpp"
#include "store/papelera.hpp"
#include "store/version.hpp"
#include "telefono.hpp"
#include "texto.hpp"

namespace store {
namespace {

// The one select list of an order. The signature is reduced to a flag: its
// bytes are never selected.
constexpr std::string_view kSelect = R"SQL(
SELECT o.id, o.cliente_id, COALESCE(c.nombre, ''), COALESCE(c.telefono, ''),
       o.equipo, o.marca, o.modelo, o.imei, o.problema, o.diagnostico, o.estado,
       o.costo, o.abono, o.patron, o.pin, o.notas, o.creado_en, o.actualizado_en,
       o.devolucion_motivo, o.devolucion_detalle, o.devolucion_reembolso,
       (o.firma IS NOT NULL AND length(o.firma) > 0), o.entregado_en, o.devuelto_en, o.version,
       o.accesorios, o.condicion, o.fecha_prometida
FROM ordenes o LEFT JOIN clientes c ON c.id = o.cliente_id)SQL";

// The select list of kSelect, for the page queries that choose their own FROM.
constexpr std::string_view kColumnas = R"SQL(
SELECT o.id, o.cliente_id, COALESCE(c.nombre, ''), COALESCE(c.telefono, ''),
       o.equipo, o.marca, o.modelo, o.imei, o.problema, o.diagnostico, o.estado,
       o.costo, o.abono, o.patron, o.pin, o.notas, o.creado_en, o.actualizado_en,
       o.devolucion_motivo, o.devolucion_detalle, o.devolucion_reembolso,
       (o.firma IS NOT NULL AND length(o.firma) > 0), o.entregado_en, o.devuelto_en, o.version,
       o.accesorios, o.condicion, o.fecha_prometida)SQL";

// The moments of delivery and return, each written the first time the order
// takes that state (?8 is the new state) and never moved by a later change.
constexpr std::string_view kMomentos =
    "entregado_en = CASE WHEN ?8 = 'entregado' AND entregado_en = '' "
    "THEN datetime('now','localtime') ELSE entregado_en END, "
    "devuelto_en = CASE WHEN ?8 = 'devuelto' AND devuelto_en = '' "
    "THEN datetime('now','localtime') ELSE devuelto_en END";

// Searches made only of one- and two-letter words cannot use the trigram
// index: they look through the folded text of this many newest order numbers.
constexpr int64_t kAlcanceCorto = 5000;
// Short words past this many are left out of a search.
constexpr size_t kMaxCortas = 4;

// "1234" or "#1234": the order number a search may name.
std::optional<int64_t> numeroDeOrden(std::string_view texto) {
  auto t = recortado(texto);
  std::string_view v = t;
  if (v.starts_with('#')) v.remove_prefix(1);
  if (v.empty() || v.size() > 18) return std::nullopt;
  int64_t n = 0;
  auto [fin, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || fin != v.data() + v.size() || n < 1) return std::nullopt;
  return n;
}

constexpr std::string_view kOrden = "orden";

// "Samsung A10" from what the order names of the device.
std::string equipoDe(const models::Orden& o) {
  std::string t;
  for (const auto* parte : {&o.equipo, &o.marca, &o.modelo}) {
    auto v = recortado(*parte);
    if (v.empty()) continue;
    if (!t.empty()) t += ' ';
    t += v;
  }
  return t.empty() ? "equipo sin datos" : t;
}

// The lines an edit leaves: the state, the price and the deposit each on
// its own, the rest as the names of what was edited. The unlock pattern and
// PIN are secrets: the line says only that they changed.
// A save of the form that changes what was paid records the difference as
// one payment, so the payments still add up to the amount the form shows.
Resultado<void> ajustarPagado(db::Conexion& c, int64_t id, const models::Orden& o) {
  auto pagado = c.una(
      "SELECT CAST(total(centavos) AS INTEGER) FROM pagos WHERE orden_id = ?",
      [](const db::Sentencia& st) { return st.entero(0); }, id);
  if (!pagado) return fallo(pagado.error());
  return registrarMovimiento(c, {id, std::nullopt, aCentavos(o.abono) - *pagado,
                                 o.metodo_pago.value_or(""), models::kPagoAjuste});
}

Resultado<void> anotarEdicion(db::Conexion& c, const models::Orden& a, const models::Orden& b) {
  if (a.estado != b.estado) {
    auto r = anotar(c, kOrden, a.id, "estado",
                    "Estado: " + std::string(models::etiquetaEstado(a.estado)) + " → " +
                        std::string(models::etiquetaEstado(b.estado)));
    if (!r) return r;
  }
  if (a.costo != b.costo)
    if (auto r = anotar(c, kOrden, a.id, "precio", "Precio: " + deA(a.costo, b.costo)); !r)
      return r;
  if (a.abono != b.abono)
    if (auto r = anotar(c, kOrden, a.id, "abono", "Abono: " + deA(a.abono, b.abono)); !r) return r;
  std::vector<std::string_view> campos;
  auto si = [&](bool cambio, std::string_view nombre) {
    if (cambio) campos.push_back(nombre);
  };
  si(a.cliente_id != b.cliente_id, "cliente");
  si(a.equipo != b.equipo, "tipo de equipo");
  si(a.marca != b.marca, "marca");
  si(a.modelo != b.modelo, "modelo");
  si(a.imei != b.imei, "IMEI");
  si(a.problema != b.problema, "falla");
  si(a.diagnostico != b.diagnostico, "diagnóstico");
  si(a.notas != b.notas, "notas");
  // Intake fields left out of a save keep what is stored.
  auto cambia = [](const auto& antes, const auto& nuevo) {
    return nuevo && *nuevo != antes.value_or("");
  };
  si(cambia(a.accesorios, b.accesorios), "accesorios");
  si(cambia(a.condicion, b.condicion), "estado al ingresar");
  si(cambia(a.fecha_prometida, b.fecha_prometida), "fecha prometida");
  si(a.patron != b.patron, "patrón cambiado");
  si(a.pin != b.pin, "PIN cambiado");
  if (campos.empty()) return {};
  std::string detalle = "Editado: ";
  for (size_t i = 0; i < campos.size(); ++i) detalle += (i ? ", " : "") + std::string(campos[i]);
  return anotar(c, kOrden, a.id, "datos", detalle);
}

}  // namespace

models::Orden Ordenes::scanOrden(const db::Sentencia& st) const {
  models::Orden o;
  o.id = st.entero(0);
  o.cliente_id = st.enteroONulo(1);
  o.cliente_nombre = st.texto(2);
  o.cliente_tel = st.texto(3);
  o.equipo = st.texto(4);
  o.marca = st.texto(5);
  o.modelo = st.texto(6);
  o.imei = st.texto(7);
  o.problema = st.texto(8);
  o.diagnostico = st.texto(9);
  o.estado = st.texto(10);
  o.costo = st.real(11);
  o.abono = st.real(12);
  o.patron = st.texto(13);
  o.pin = st.texto(14);
  o.notas = st.texto(15);
  o.creado_en = st.texto(16);
  o.actualizado_en = st.texto(17);
  o.devolucion_motivo = st.texto(18);
  o.devolucion_detalle = st.texto(19);
  o.devolucion_reembolso = st.real(20);
  o.tiene_firma = st.entero(21) == 1;
  o.entregado_en = st.texto(22);
  o.devuelto_en = st.texto(23);
  o.version = st.entero(24);
  auto siHay = [&](int col) {
    auto t = st.texto(col);
    return t.empty() ? std::nullopt : std::optional<std::string>(std::move(t));
  };
  o.accesorios = siHay(25);
  o.condicion = siHay(26);
  o.fecha_prometida = siHay(27);
  return o;
}

models::Orden Ordenes::leerOrden(const db::Sentencia& st) const {
  auto o = scanOrden(st);
  o.patron = cifrador_.Descifrar(o.patron);
  o.pin = cifrador_.Descifrar(o.pin);
  return o;
}

Resultado<std::vector<models::Orden>> Ordenes::Listar(std::string_view estado, std::string_view q) {
  // Fixed fragments only; each filter in use binds its own numbered parameter.
  std::string sql(kSelect);
  std::vector<std::string> valores;
  auto filtro = [&](std::string_view fragmento, std::string valor) {
    valores.push_back(std::move(valor));
    std::string n = "?" + std::to_string(valores.size()), f;
    for (char ch : fragmento) ch == '?' ? f += n : f += ch;
    sql += (valores.size() == 1 ? " WHERE " : " AND ") + f;
  };
  if (!estado.empty()) filtro("o.estado = ?", std::string(estado));
  if (!q.empty())
    filtro(
        "(o.equipo LIKE ? OR o.marca LIKE ? OR o.modelo LIKE ? OR o.imei LIKE ? OR "
        "c.nombre LIKE ?)",
        "%" + std::string(q) + "%");
  sql += " ORDER BY o.id DESC";
  return db_.lista(
      sql, [this](const db::Sentencia& st) { return leerOrden(st); }, valores);
}

Resultado<models::PaginaOrdenes> Ordenes::Pagina(std::string_view estado, std::string_view buscar,
                                                 std::optional<int64_t> antes, int limite) {
  models::PaginaOrdenes pagina;
  auto numero = numeroDeOrden(buscar);
  if (numero && !antes) {
    auto exacta = Obtener(*numero);
    if (!exacta && !exacta.error().noEncontrado) return fallo(exacta.error());
    if (exacta && (estado.empty() || exacta->estado == estado))
      pagina.ordenes.push_back(std::move(*exacta));
  }
  std::string pais;
  if (pareceTelefono(buscar)) {
    auto p = db_.una("SELECT codigo_pais FROM taller_info WHERE id = 1",
                     [](const db::Sentencia& st) { return st.texto(0); });
    if (!p) return fallo(p.error());
    pais = std::move(*p);
  }
  auto q = db::consultaBusqueda(buscar, pais);
  if (q.cortas.size() > kMaxCortas) q.cortas.resize(kMaxCortas);
  // Taken before the padding below: a padded query is never empty, and a page
  // with no search would look at the newest short-search window only.
  const bool sinBusqueda = q.vacia();
  q.cortas.resize(kMaxCortas);  // unused slots bind an empty text and are not referenced

  // Fixed fragments only; every value is a parameter:
  // ?1 match, ?2 estado, ?3 antes, ?4 order number, ?5..?8 short words, ?9 limit.
  std::string sql(kColumnas);
  std::vector<std::string> condiciones;
  if (sinBusqueda) {
    sql += " FROM ordenes o LEFT JOIN clientes c ON c.id = o.cliente_id";
  } else {
    // The index leads: it yields its rows newest first, and the page stops early.
    sql +=
        " FROM ordenes_busqueda b CROSS JOIN ordenes o ON o.id = b.rowid"
        " LEFT JOIN clientes c ON c.id = o.cliente_id";
    if (!q.coincidencia.empty())
      condiciones.push_back("b.texto MATCH ?1");
    else
      condiciones.push_back("b.rowid > (SELECT max(rowid) FROM ordenes_busqueda) - " +
                            std::to_string(kAlcanceCorto));
    for (size_t i = 0; i < kMaxCortas && !q.cortas[i].empty(); ++i)
      condiciones.push_back("instr(b.texto, ?" + std::to_string(5 + i) + ") > 0");
  }
  std::string id = sinBusqueda ? "o.id" : "b.rowid";
  if (!estado.empty()) condiciones.push_back("o.estado = ?2");
  if (antes) condiciones.push_back(id + " < ?3");
  if (numero) condiciones.push_back("o.id <> ?4");  // shown first, or not at all
  for (size_t i = 0; i < condiciones.size(); ++i) sql += (i ? " AND " : " WHERE ") + condiciones[i];
  sql += " ORDER BY " + id + " DESC LIMIT ?9";

  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  if (!sinBusqueda) {
    if (auto r = db::ponerIndiceAlDia(*c); !r) return fallo(r.error());
  }
  auto st =
      c->consulta(sql, q.coincidencia, std::string(estado), antes.value_or(0), numero.value_or(0),
                  q.cortas[0], q.cortas[1], q.cortas[2], q.cortas[3], limite + 1);
  if (!st) return fallo(st.error());
  int vistas = 0;
  for (;;) {
    auto fila = st->paso();
    if (!fila) return fallo(fila.error());
    if (!*fila) break;
    if (vistas == limite) {
      pagina.hay_mas = true;
      pagina.siguiente = pagina.ordenes.back().id;
      break;
    }
    ++vistas;
    pagina.ordenes.push_back(leerOrden(*st));
  }
  return pagina;
}

Resultado<models::Orden> Ordenes::Obtener(int64_t id) {
  return db_.una(
      std::string(kSelect) + " WHERE o.id = ?",
      [this](const db::Sentencia& st) { return leerOrden(st); }, id);
}

Resultado<models::Orden> Ordenes::Crear(const models::Orden& o) {
  int64_t id = 0;
  {
    auto c = db_.tomar();
    if (!c) return fallo(c.error());
    auto tx = db::Transaccion::comenzar(*c);
    if (!tx) return fallo(tx.error());
    auto r = c->ejecutar(
        "INSERT INTO ordenes (cliente_id, equipo, marca, modelo, imei, problema, diagnostico, "
        "estado, costo, abono, patron, pin, notas, entregado_en, devuelto_en, accesorios, "
        "condicion, fecha_prometida) VALUES (?1, ?2, ?3, "
        "?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, CASE WHEN ?8 = 'entregado' THEN "
        "datetime('now','localtime') ELSE '' END, CASE WHEN ?8 = 'devuelto' THEN "
        "datetime('now','localtime') ELSE '' END, ?14, ?15, ?16)",
        o.cliente_id, o.equipo, o.marca, o.modelo, o.imei, o.problema, o.diagnostico, o.estado,
        o.costo, o.abono, cifrador_.Cifrar(o.patron), cifrador_.Cifrar(o.pin), o.notas,
        o.accesorios.value_or(""), o.condicion.value_or(""), o.fecha_prometida.value_or(""));
    if (!r) return fallo(r.error());
    id = c->ultimoId();
    auto p = registrarMovimiento(
        *c, {id, std::nullopt, aCentavos(o.abono), o.metodo_pago.value_or(""), models::kPagoAbono});
    if (!p) return fallo(p.error());
    auto h = anotar(
        *c, kOrden, id, "creada",
        "Recibida: " + equipoDe(o) + ". Precio " + dinero(o.costo) + ", abono " + dinero(o.abono));
    if (!h) return fallo(h.error());
    if (auto ok = tx->commit(); !ok) return fallo(ok.error());
  }
  return Obtener(id);
}

// An edit that leaves the order delivered or returned keeps what was
// collected, and a new price never makes the balance negative: the money of those two
// states is set by the delivery and the return. Checked in the same
// statement as the write, so no other device's change slips in between.
Resultado<models::Orden> Ordenes::Actualizar(int64_t id, const models::Orden& o) {
  {
    auto c = db_.tomar();
    if (!c) return fallo(c.error());
    auto tx = db::Transaccion::comenzar(*c);
    if (!tx) return fallo(tx.error());
    // The row as it was, for the history; the write lock is held until the commit.
    auto antes = c->quizas(
        std::string(kSelect) + " WHERE o.id = ?",
        [this](const db::Sentencia& st) { return leerOrden(st); }, id);
    if (!antes) return fallo(antes.error());
    if (!*antes) return fallo(noEncontrado());
    auto r = c->ejecutar(
        "UPDATE ordenes SET cliente_id = ?1, equipo = ?2, marca = ?3, modelo = ?4, imei = ?5, "
        "problema = ?6, diagnostico = ?7, estado = ?8, costo = ?9, abono = ?10, patron = ?11, "
        "pin = ?12, notas = ?13, actualizado_en = datetime('now','localtime'), " +
            std::string(kMomentos) +
            ", accesorios = coalesce(?16, accesorios), condicion = coalesce(?17, condicion), "
            "fecha_prometida = coalesce(?18, fecha_prometida)"
            ", version = version + 1 WHERE id = ?14 AND (?15 IS NULL OR version = ?15) "
            "AND (?8 NOT IN ('entregado', 'devuelto') OR (abono = ?10 AND (costo = ?9 OR ?9 >= "
            "?10)))",
        o.cliente_id, o.equipo, o.marca, o.modelo, o.imei, o.problema, o.diagnostico, o.estado,
        o.costo, o.abono, cifrador_.Cifrar(o.patron), cifrador_.Cifrar(o.pin), o.notas, id,
        o.version, o.accesorios, o.condicion, o.fecha_prometida);
    if (!r) return fallo(r.error());
    if (c->cambios() == 0) {
      // Missing, changed by another device meanwhile, or refused for its money.
      auto version = c->quizas(
          "SELECT version FROM ordenes WHERE id = ?",
          [](const db::Sentencia& st) { return st.entero(0); }, id);
      if (!version) return fallo(version.error());
      if (!*version) return fallo(noEncontrado());
      if (o.version && **version != *o.version)
        return fallo(
            conflicto("Otro equipo cambió esta orden mientras la editabas "
                      "(estado, cobro o datos). Recárgala antes de guardar."));
      return fallo(rechazo(
          "una orden entregada o devuelta no cambia lo cobrado al editarla ni puede quedar con un "
          "precio menor que lo cobrado: usa Entregar o Devolver"));
    }
    if (auto p = ajustarPagado(*c, id, o); !p) return fallo(p.error());
    if (auto h = anotarEdicion(*c, **antes, o); !h) return fallo(h.error());
    if (auto ok = tx->commit(); !ok) return fallo(ok.error());
  }
  return Obtener(id);
}

Resultado<void> Ordenes::Eliminar(int64_t id) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  auto tx = db::Transaccion::comenzar(*c);
  if (!tx) return fallo(tx.error());
  auto equipo = c->quizas(
      std::string(kSelect) + " WHERE o.id = ?",
      [this](const db::Sentencia& st) { return equipoDe(scanOrden(st)); }, id);
  if (!equipo) return fallo(equipo.error());
  if (!*equipo) return fallo(noEncontrado());
  if (auto p = aPapelera(*c, kOrden, id, fmt::format("Orden #{}: {}", id, **equipo)); !p) return p;
  auto r = c->ejecutar("DELETE FROM ordenes WHERE id = ?", id);
  if (!r) return fallo(r.error());
  if (auto h = anotar(*c, kOrden, id, "eliminada", "Orden eliminada: " + **equipo); !h)
    return fallo(h.error());
  return tx->commit();
}

Resultado<std::string> Ordenes::ObtenerFirma(int64_t id) {
  auto firma = db_.una(
      "SELECT firma FROM ordenes WHERE id = ?", [](const db::Sentencia& st) { return st.texto(0); },
      id);
  if (firma && firma->empty()) return fallo(noEncontrado());
  return firma;
}

Resultado<void> Ordenes::GuardarFirma(int64_t id, std::string_view bytes) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  auto tx = db::Transaccion::comenzar(*c);
  if (!tx) return fallo(tx.error());
  auto tenia = c->quizas(
      "SELECT firma IS NOT NULL AND length(firma) > 0 FROM ordenes WHERE id = ?",
      [](const db::Sentencia& st) { return st.entero(0) == 1; }, id);
  if (!tenia) return fallo(tenia.error());
  if (!*tenia) return fallo(noEncontrado());
  auto r = c->ejecutar("UPDATE ordenes SET firma = ? WHERE id = ?", db::Blob{bytes}, id);
  if (!r) return fallo(r.error());
  auto h = **tenia ? anotar(*c, kOrden, id, "firma", "Firma cambiada")
                   : anotar(*c, kOrden, id, "firma", "Firma agregada");
  if (!h) return fallo(h.error());
  return tx->commit();
}

Resultado<void> Ordenes::EliminarFirma(int64_t id) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  auto tx = db::Transaccion::comenzar(*c);
  if (!tx) return fallo(tx.error());
  auto r = c->ejecutar("UPDATE ordenes SET firma = NULL WHERE id = ? AND firma IS NOT NULL", id);
  if (!r) return fallo(r.error());
  // Nothing to remove is no change and leaves no line.
  if (c->cambios() == 0) return {};
  if (auto h = anotar(*c, kOrden, id, "firma_quitada", "Firma quitada"); !h)
    return fallo(h.error());
  return tx->commit();
}

Resultado<models::Orden> Ordenes::Devolver(int64_t id, std::string_view motivo,
                                           std::string_view detalle, double monto,
                                           std::string_view metodo) {
  double cobro = std::max(monto, 0.0);
  {
    // The write lock is taken before the deposit is read, so a payment saved
    // just before is the deposit the refund comes from, never lost.
    auto c = db_.tomar();
    if (!c) return fallo(c.error());
    auto tx = db::Transaccion::comenzar(*c);
    if (!tx) return fallo(tx.error());
    auto abono = c->quizas(
        "SELECT CAST(round(abono * 100) AS INTEGER) FROM ordenes WHERE id = ?",
        [](const db::Sentencia& st) { return st.entero(0); }, id);
    if (!abono) return fallo(abono.error());
    if (!*abono) return fallo(noEncontrado());
    int64_t reembolso = std::max<int64_t>(**abono - aCentavos(cobro), 0);
    auto p =
        registrarMovimiento(*c, {id, std::nullopt, -reembolso, metodo, models::kPagoReembolso});
    if (!p) return fallo(p.error());
    auto r = c->ejecutar(
        "UPDATE ordenes SET estado = ?1, costo = ?2, "
        "devolucion_motivo = ?3, devolucion_detalle = ?4, devolucion_reembolso = ?6, "
        "devuelto_en = CASE WHEN devuelto_en = '' THEN datetime('now','localtime') "
        "ELSE devuelto_en END, "
        "actualizado_en = datetime('now','localtime'), version = version + 1 WHERE id = ?5",
        models::kEstadoDevuelto, cobro, motivo, detalle, id,
        static_cast<double>(reembolso) / 100.0);
    if (!r) return fallo(r.error());
    auto texto = "Devuelta sin reparar" + (motivo.empty() ? "" : " (" + std::string(motivo) + ")") +
                 ". Cobrado " + dinero(cobro) + ", reembolso " +
                 dinero(static_cast<double>(reembolso) / 100.0);
    if (auto h = anotar(*c, kOrden, id, "devuelta", texto); !h) return fallo(h.error());
    if (auto ok = tx->commit(); !ok) return fallo(ok.error());
  }
  return Obtener(id);
}

Resultado<Ordenes::Entrega> Ordenes::Entregar(int64_t id, double cobro, std::string_view metodo) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  auto tx = db::Transaccion::comenzar(*c);
  if (!tx) return fallo(tx.error());
  std::string estado;
  double saldo = 0;
  {
    auto st = c->preparar("SELECT estado, costo, abono FROM ordenes WHERE id = ?");
    if (!st) return fallo(st.error());
    if (auto b = st->enlazar(id); !b) return fallo(b.error());
    auto fila = st->paso();
    if (!fila) return fallo(fila.error());
    if (!*fila) return fallo(noEncontrado());
    estado = st->texto(0);
    saldo = st->real(1) - st->real(2);
  }  // the read is finished before the write
  if (estado == models::kEstadoDevuelto) return Entrega::devuelta;
  // Half a cent of slack: the balance shown was rounded to cents.
  if (cobro > std::max(saldo, 0.0) + 0.005) return Entrega::excede;
  auto p =
      registrarMovimiento(*c, {id, std::nullopt, aCentavos(cobro), metodo, models::kPagoEntrega});
  if (!p) return fallo(p.error());
  auto r = c->ejecutar(
      "UPDATE ordenes SET estado = 'entregado', "
      "entregado_en = CASE WHEN entregado_en = '' THEN datetime('now','localtime') "
      "ELSE entregado_en END, "
      "actualizado_en = datetime('now','localtime'), version = version + 1 WHERE id = ?",
      id);
  if (!r) return fallo(r.error());
  if (auto h = anotar(*c, kOrden, id, "entregada", "Entregada. Cobrado " + dinero(cobro)); !h)
    return fallo(h.error());
  if (auto ok = tx->commit(); !ok) return fallo(ok.error());
  return Entrega::hecha;
}

Resultado<void> Ordenes::CambiarEstado(int64_t id, std::string_view estado) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  auto tx = db::Transaccion::comenzar(*c);
  if (!tx) return fallo(tx.error());
  auto antes = c->quizas(
      "SELECT estado FROM ordenes WHERE id = ?",
      [](const db::Sentencia& st) { return st.texto(0); }, id);
  if (!antes) return fallo(antes.error());
  if (!*antes) return fallo(noEncontrado());
  auto r = c->ejecutar(
      "UPDATE ordenes SET estado = ?, actualizado_en = datetime('now','localtime'), "
      "version = version + 1 WHERE id = ?",
      estado, id);
  if (!r) return fallo(r.error());
  if (**antes != estado) {
    auto h = anotar(*c, kOrden, id, "estado",
                    "Estado: " + std::string(models::etiquetaEstado(**antes)) + " → " +
                        std::string(models::etiquetaEstado(estado)));
    if (!h) return fallo(h.error());
  }
  return tx->commit();
}

namespace {

// Rows of a select built on kSelect, decrypted.
template <class Descifrar>
Resultado<std::vector<models::Orden>> juntar(db::Sentencia& st, const Descifrar& fila) {
  std::vector<models::Orden> lista;
  for (;;) {
    auto r = st.paso();
    if (!r) return fallo(r.error());
    if (!*r) return lista;
    lista.push_back(fila(st));
  }
}

// Owing: more than half a cent, so a balance that prints as $0.00 never counts,
// and never a device returned unrepaired. The work board and the statistics
// share it; the partial indexes idx_ordenes_saldo* have the same condition.
constexpr std::string_view kDebe = "o.costo - o.abono > 0.005 AND o.estado <> 'devuelto'";

}  // namespace

Resultado<std::vector<models::Orden>> Ordenes::DeCliente(int64_t clienteId, int64_t limite) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  auto st =
      c->preparar(std::string(kSelect) + " WHERE o.cliente_id = ? ORDER BY o.id DESC LIMIT ?");
  if (!st) return fallo(st.error());
  if (auto b = st->enlazar(clienteId, limite); !b) return fallo(b.error());
  return juntar(*st, [this](const db::Sentencia& s) { return leerOrden(s); });
}

Resultado<std::vector<models::Orden>> Ordenes::PorCobrar(std::string_view estado, int64_t limite) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  auto st = c->preparar(std::string(kSelect) + " WHERE " + std::string(kDebe) +
                        (estado.empty() ? " AND ?1 = ''" : " AND o.estado = ?1") +
                        " ORDER BY o.id DESC LIMIT ?2");
  if (!st) return fallo(st.error());
  if (auto b = st->enlazar(std::string(estado), limite); !b) return fallo(b.error());
  return juntar(*st, [this](const db::Sentencia& s) { return leerOrden(s); });
}

namespace {

// Reads at most `limite` rows of a statement that asked for one more: that
// extra row only tells that there is a next page.
template <class Leer>
Resultado<bool> leerPagina(db::Sentencia& st, int limite, std::vector<models::Orden>& out,
                           const Leer& leer) {
  for (;;) {
    auto fila = st.paso();
    if (!fila) return fallo(fila.error());
    if (!*fila) return false;
    if (static_cast<int>(out.size()) == limite) return true;
    out.push_back(leer(st));
  }
}

// "id,YYYY-MM-DD HH:MM:SS": the cursor the board's timed lists hand out.
std::string textoPosicion(int64_t id, const std::string& cuando) {
  return std::to_string(id) + "," + cuando;
}

// A board list's page; its cursor is the last order's id and the value the
// list is ordered by (`cuando`).
template <class Leer, class Cuando>
Resultado<models::PaginaTablero> paginaTablero(Resultado<db::Sentencia> st, int limite,
                                               const Leer& leer, const Cuando& cuando) {
  if (!st) return fallo(st.error());
  models::PaginaTablero pagina;
  auto mas = leerPagina(*st, limite, pagina.ordenes, leer);
  if (!mas) return fallo(mas.error());
  pagina.hay_mas = *mas;
  if (*mas) {
    const auto& u = pagina.ordenes.back();
    pagina.siguiente = textoPosicion(u.id, cuando(u));
  }
  return pagina;
}

}  // namespace

Resultado<models::PaginaOrdenes> Ordenes::PaginaPorCobrar(std::string_view estado,
                                                          std::optional<int64_t> antes,
                                                          int limite) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  // By a partial index of the owing orders, newest first: the page stops
  // early however few of the orders owe.
  auto st =
      c->consulta(std::string(kColumnas) +
                      (estado.empty() ? " FROM ordenes o INDEXED BY idx_ordenes_saldo"
                                      : " FROM ordenes o INDEXED BY idx_ordenes_saldo_estado") +
                      " LEFT JOIN clientes c ON c.id = o.cliente_id WHERE " + std::string(kDebe) +
                      (estado.empty() ? " AND ?1 = ''" : " AND o.estado = ?1") +
                      (antes ? " AND o.id < ?2" : " AND ?2 = 0") + " ORDER BY o.id DESC LIMIT ?3",
                  std::string(estado), antes.value_or(0), limite + 1);
  if (!st) return fallo(st.error());
  models::PaginaOrdenes pagina;
  auto mas = leerPagina(*st, limite, pagina.ordenes,
                        [this](const db::Sentencia& s) { return leerOrden(s); });
  if (!mas) return fallo(mas.error());
  pagina.hay_mas = *mas;
  if (*mas) pagina.siguiente = pagina.ordenes.back().id;
  return pagina;
}

Resultado<models::PaginaTablero> Ordenes::PaginaListos(std::optional<Posicion> despues,
                                                       int limite) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  // The last change of a ready order is, as a rule, the one that made it
  // ready; an order that becomes ready now goes at the end.
  auto st = c->consulta(
      std::string(kColumnas) +
          " FROM ordenes o INDEXED BY idx_ordenes_listos"
          " LEFT JOIN clientes c ON c.id = o.cliente_id WHERE o.estado = 'listo'" +
          (despues ? " AND (o.actualizado_en, o.id) > (?1, ?2)" : " AND ?1 = '' AND ?2 = 0") +
          " ORDER BY o.actualizado_en, o.id LIMIT ?3",
      despues ? despues->cuando : std::string(), despues ? despues->id : 0, limite + 1);
  return paginaTablero(
      std::move(st), limite, [this](const db::Sentencia& s) { return leerOrden(s); },
      [](const models::Orden& o) { return o.actualizado_en; });
}

// The states of an order still in the shop's hands; idx_ordenes_en_taller has
// the same condition, word for word.
constexpr std::string_view kEnTaller = "o.estado IN ('recibido', 'presupuestado', 'reparacion')";

Resultado<models::PaginaTablero> Ordenes::PaginaAtrasadas(int64_t dias,
                                                          std::optional<Posicion> despues,
                                                          int limite) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  auto st = c->consulta(
      std::string(kColumnas) +
          " FROM ordenes o INDEXED BY idx_ordenes_en_taller"
          " LEFT JOIN clientes c ON c.id = o.cliente_id WHERE " +
          std::string(kEnTaller) +
          " AND o.creado_en < datetime('now','localtime', '-' || ?1 || ' days')" +
          (despues ? " AND (o.creado_en, o.id) > (?2, ?3)" : " AND ?2 = '' AND ?3 = 0") +
          " ORDER BY o.creado_en, o.id LIMIT ?4",
      dias, despues ? despues->cuando : std::string(), despues ? despues->id : 0, limite + 1);
  return paginaTablero(
      std::move(st), limite, [this](const db::Sentencia& s) { return leerOrden(s); },
      [](const models::Orden& o) { return o.creado_en; });
}

// An open promise; idx_ordenes_prometidas has the same condition, word for word.
constexpr std::string_view kPrometida =
    "o.fecha_prometida <> '' AND o.estado NOT IN ('entregado', 'devuelto')";

Resultado<models::PaginaTablero> Ordenes::PaginaVencidas(std::optional<Posicion> despues,
                                                         int limite) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  auto st = c->consulta(
      std::string(kColumnas) +
          " FROM ordenes o INDEXED BY idx_ordenes_prometidas"
          " LEFT JOIN clientes c ON c.id = o.cliente_id WHERE " +
          std::string(kPrometida) + " AND o.fecha_prometida <= date('now','localtime')" +
          (despues ? " AND (o.fecha_prometida, o.id) > (?1, ?2)" : " AND ?1 = '' AND ?2 = 0") +
          " ORDER BY o.fecha_prometida, o.id LIMIT ?3",
      despues ? despues->cuando : std::string(), despues ? despues->id : 0, limite + 1);
  return paginaTablero(
      std::move(st), limite, [this](const db::Sentencia& s) { return leerOrden(s); },
      [](const models::Orden& o) { return o.fecha_prometida.value_or(""); });
}

Resultado<models::Tablero> Ordenes::Tablero(std::string_view estado, int64_t dias, int64_t limite) {
  models::Tablero t;
  t.dias_atraso = dias;
  {
    auto c = db_.tomar();
    if (!c) return fallo(c.error());
    // Kept by the triggers: a handful of rows, whatever the shop's age. The
    // money is whole cents.
    auto st = c->unaFila(
        "SELECT coalesce(sum(CASE WHEN ?1 = '' OR estado = ?1 THEN centavos END), 0), "
        "coalesce(sum(CASE WHEN ?1 = '' OR estado = ?1 THEN con_saldo END), 0), "
        "coalesce(sum(CASE WHEN estado = 'listo' THEN ordenes END), 0) FROM cifras_estado",
        std::string(estado));
    if (!st) return fallo(st.error());
    t.pendiente = static_cast<double>(st->entero(0)) / 100.0;
    t.con_saldo = st->entero(1);
    t.listos_n = st->entero(2);
    auto hoy =
        c->unaFila("SELECT COUNT(*) FROM ordenes WHERE creado_en >= date('now','localtime')");
    if (!hoy) return fallo(hoy.error());
    t.nuevas_hoy = hoy->entero(0);
    auto tarde =
        c->unaFila("SELECT COUNT(*) FROM ordenes o INDEXED BY idx_ordenes_en_taller WHERE " +
                       std::string(kEnTaller) +
                       " AND o.creado_en < datetime('now','localtime', '-' || ?1 || "
                       "' days')",
                   dias);
    if (!tarde) return fallo(tarde.error());
    t.atrasadas_n = tarde->entero(0);
    // Only the open promises up to today, along their index.
    auto prometidas = c->unaFila(
        "SELECT count(CASE WHEN o.fecha_prometida < date('now','localtime') THEN 1 END), "
        "count(CASE WHEN o.fecha_prometida = date('now','localtime') THEN 1 END) "
        "FROM ordenes o INDEXED BY idx_ordenes_prometidas WHERE " +
        std::string(kPrometida) + " AND o.fecha_prometida <= date('now','localtime')");
    if (!prometidas) return fallo(prometidas.error());
    t.vencidas_n = prometidas->entero(0);
    t.vencen_hoy_n = prometidas->entero(1);
  }
  if (limite > 0) {
    auto listos = PaginaListos(std::nullopt, static_cast<int>(limite));
    if (!listos) return fallo(listos.error());
    t.listos = std::move(listos->ordenes);
    auto atrasadas = PaginaAtrasadas(dias, std::nullopt, static_cast<int>(limite));
    if (!atrasadas) return fallo(atrasadas.error());
    t.atrasadas = std::move(atrasadas->ordenes);
  }
  return t;
}

Resultado<std::map<std::string, int64_t>> Ordenes::Conteos() {
  std::map<std::string, int64_t> conteos;
  auto r = db_.cadaFila("SELECT estado, ordenes FROM cifras_estado WHERE ordenes > 0",
                        [&](const db::Sentencia& st) { conteos[st.texto(0)] = st.entero(1); });
  if (!r) return fallo(r.error());
  return conteos;
}

Resultado<models::Catalogo> Ordenes::Catalogo() {
  models::Catalogo cat;
  std::unordered_set<std::string> vistas;
  auto r = db_.cadaFila(
      "SELECT marca, modelo FROM catalogo_equipos "
      "ORDER BY marca COLLATE NOCASE, modelo COLLATE NOCASE",
      [&](const db::Sentencia& st) {
        auto marca = st.texto(0), modelo = st.texto(1);
        if (vistas.insert(marca).second) cat.marcas.push_back(marca);
        if (!modelo.empty()) cat.modelos.push_back({std::move(marca), std::move(modelo)});
      });
  if (!r) return fallo(r.error());
  return cat;
}

}  // namespace store
