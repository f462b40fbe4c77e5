#include "store/ordenes.hpp"

#include <algorithm>
#include <unordered_set>

namespace store {
namespace {

// The one select list of an order. The signature is reduced to a flag: its
// bytes are never selected.
constexpr std::string_view kSelect = R"SQL(
SELECT o.id, o.cliente_id, COALESCE(c.nombre, ''), COALESCE(c.telefono, ''),
       o.equipo, o.marca, o.modelo, o.imei, o.problema, o.diagnostico, o.estado,
       o.costo, o.abono, o.patron, o.pin, o.notas, o.creado_en, o.actualizado_en,
       o.devolucion_motivo, o.devolucion_detalle, o.devolucion_reembolso,
       (o.firma IS NOT NULL AND length(o.firma) > 0)
FROM ordenes o LEFT JOIN clientes c ON c.id = o.cliente_id)SQL";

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
    auto r = c->ejecutar(
        "INSERT INTO ordenes (cliente_id, equipo, marca, modelo, imei, problema, diagnostico, "
        "estado, costo, abono, patron, pin, notas) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        o.cliente_id, o.equipo, o.marca, o.modelo, o.imei, o.problema, o.diagnostico, o.estado,
        o.costo, o.abono, cifrador_.Cifrar(o.patron), cifrador_.Cifrar(o.pin), o.notas);
    if (!r) return fallo(r.error());
    id = c->ultimoId();
  }
  return Obtener(id);
}

Resultado<models::Orden> Ordenes::Actualizar(int64_t id, const models::Orden& o) {
  {
    auto c = db_.tomar();
    if (!c) return fallo(c.error());
    auto r = c->ejecutar(
        "UPDATE ordenes SET cliente_id = ?, equipo = ?, marca = ?, modelo = ?, imei = ?, "
        "problema = ?, diagnostico = ?, estado = ?, costo = ?, abono = ?, patron = ?, pin = ?, "
        "notas = ?, actualizado_en = datetime('now','localtime') WHERE id = ?",
        o.cliente_id, o.equipo, o.marca, o.modelo, o.imei, o.problema, o.diagnostico, o.estado,
        o.costo, o.abono, cifrador_.Cifrar(o.patron), cifrador_.Cifrar(o.pin), o.notas, id);
    if (!r) return fallo(r.error());
    if (c->cambios() == 0) return fallo(noEncontrado());
  }
  return Obtener(id);
}

Resultado<void> Ordenes::Eliminar(int64_t id) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  auto r = c->ejecutar("DELETE FROM ordenes WHERE id = ?", id);
  if (!r) return fallo(r.error());
  if (c->cambios() == 0) return fallo(noEncontrado());
  return {};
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
  auto r = c->ejecutar("UPDATE ordenes SET firma = ? WHERE id = ?", db::Blob{bytes}, id);
  if (!r) return fallo(r.error());
  if (c->cambios() == 0) return fallo(noEncontrado());
  return {};
}

Resultado<void> Ordenes::BorrarFirma(int64_t id) {
  return db_.ejecutar("UPDATE ordenes SET firma = NULL WHERE id = ?", id);
}

Resultado<models::Orden> Ordenes::Devolver(int64_t id, std::string_view motivo,
                                           std::string_view detalle, double monto) {
  double cobro = std::max(monto, 0.0);
  {
    // One statement reads the deposit and writes the return: the right-hand
    // sides see the row as it is when the write lock is held, so a payment
    // saved just before is the deposit the refund comes from, never lost.
    auto c = db_.tomar();
    if (!c) return fallo(c.error());
    auto r = c->ejecutar(
        "UPDATE ordenes SET estado = ?1, costo = ?2, abono = min(abono, ?2), "
        "devolucion_motivo = ?3, devolucion_detalle = ?4, "
        "devolucion_reembolso = max(abono - ?2, 0.0), "
        "actualizado_en = datetime('now','localtime') WHERE id = ?5",
        models::kEstadoDevuelto, cobro, motivo, detalle, id);
    if (!r) return fallo(r.error());
    if (c->cambios() == 0) return fallo(noEncontrado());
  }
  return Obtener(id);
}

Resultado<Ordenes::Entrega> Ordenes::Entregar(int64_t id, double cobro) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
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
  auto r = c->ejecutar(
      "UPDATE ordenes SET estado = 'entregado', abono = abono + ?, "
      "actualizado_en = datetime('now','localtime') WHERE id = ?",
      cobro, id);
  if (!r) return fallo(r.error());
  return Entrega::hecha;
}

Resultado<void> Ordenes::CambiarEstado(int64_t id, std::string_view estado) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  auto r = c->ejecutar(
      "UPDATE ordenes SET estado = ?, actualizado_en = datetime('now','localtime') WHERE id = ?",
      estado, id);
  if (!r) return fallo(r.error());
  if (c->cambios() == 0) return fallo(noEncontrado());
  return {};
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

// Owing: more than half a cent, so a balance that prints as $0.00 never counts.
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

Resultado<models::Tablero> Ordenes::Tablero(std::string_view estado, int64_t dias, int64_t limite) {
  models::Tablero t;
  t.dias_atraso = dias;
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  auto leer = [this](const db::Sentencia& s) { return leerOrden(s); };
  {
    auto st = c->preparar(
        "SELECT COALESCE(SUM(o.costo - o.abono), 0), COUNT(*) FROM ordenes o "
        "WHERE " +
        std::string(kDebe) + (estado.empty() ? " AND ?1 = ''" : " AND o.estado = ?1"));
    if (!st) return fallo(st.error());
    if (auto b = st->enlazar(std::string(estado)); !b) return fallo(b.error());
    auto fila = st->paso();
    if (!fila) return fallo(fila.error());
    if (*fila) {
      t.pendiente = st->real(0);
      t.con_saldo = st->entero(1);
    }
  }
  {
    auto st =
        c->preparar("SELECT COUNT(*) FROM ordenes WHERE creado_en >= date('now','localtime')");
    if (!st) return fallo(st.error());
    auto fila = st->paso();
    if (!fila) return fallo(fila.error());
    if (*fila) t.nuevas_hoy = st->entero(0);
  }
  {
    // The last change of a ready order is, as a rule, the one that made it ready.
    auto st = c->preparar(std::string(kSelect) +
                          " WHERE o.estado = 'listo' ORDER BY o.actualizado_en, o.id LIMIT ?");
    if (!st) return fallo(st.error());
    if (auto b = st->enlazar(limite); !b) return fallo(b.error());
    auto l = juntar(*st, leer);
    if (!l) return fallo(l.error());
    t.listos = std::move(*l);
  }
  {
    auto st = c->preparar(
        std::string(kSelect) +
        " WHERE o.estado IN ('recibido', 'presupuestado', 'reparacion') AND o.creado_en < "
        "datetime('now','localtime', '-' || ?1 || ' days') ORDER BY o.creado_en, o.id LIMIT ?2");
    if (!st) return fallo(st.error());
    if (auto b = st->enlazar(dias, limite); !b) return fallo(b.error());
    auto l = juntar(*st, leer);
    if (!l) return fallo(l.error());
    t.atrasadas = std::move(*l);
  }
  return t;
}

Resultado<std::map<std::string, int64_t>> Ordenes::Conteos() {
  std::map<std::string, int64_t> conteos;
  auto r = db_.cadaFila("SELECT estado, COUNT(*) FROM ordenes GROUP BY estado",
                        [&](const db::Sentencia& st) { conteos[st.texto(0)] = st.entero(1); });
  if (!r) return fallo(r.error());
  return conteos;
}

Resultado<models::Catalogo> Ordenes::Catalogo() {
  models::Catalogo cat;
  std::unordered_set<std::string> vistas;
  auto r = db_.cadaFila(
      "SELECT DISTINCT TRIM(marca) AS marca, TRIM(COALESCE(modelo, '')) AS modelo FROM ordenes "
      "WHERE TRIM(marca) <> '' ORDER BY marca COLLATE NOCASE, modelo COLLATE NOCASE",
      [&](const db::Sentencia& st) {
        auto marca = st.texto(0), modelo = st.texto(1);
        if (vistas.insert(marca).second) cat.marcas.push_back(marca);
        if (!modelo.empty()) cat.modelos.push_back({std::move(marca), std::move(modelo)});
      });
  if (!r) return fallo(r.error());
  return cat;
}

}  // namespace store
