/*
 * Reads and writes the client table and builds its searches. A search first fetches the shop's
 * calling code, since phones are compared by a key derived from it; writes compute that key inside
 * the SQL statement, so phone and key change together. Pagina assembles one of three query shapes
 * and moves on by name and id, while Listar returns everything at once. Crear and Actualizar save
 * the change and its history entry in one transaction, then read the client back through Obtener.
 */
#include "store/clientes.hpp"

#include <string>

#include "db/busqueda.hpp"
#include "store/historial.hpp"
#include "store/papelera.hpp"
#include "store/version.hpp"
#include "telefono.hpp"

namespace store {
namespace {

// leerCliente reads these columns by position, so both must change together, as must the list
// Pagina spells out.
constexpr const char* kColumnas =
    "SELECT id, nombre, telefono, email, notas, creado_en, version FROM clientes";

models::Cliente leerCliente(const db::Sentencia& st) {
  return {st.entero(0), st.texto(1), st.texto(2), st.texto(3),
          st.texto(4),  st.texto(5), st.entero(6)};
}

// The shop's calling code: phones are keyed and searched by it.
constexpr const char* kPais = "(SELECT codigo_pais FROM taller_info WHERE id = 1)";

Resultado<std::string> paisDelTaller(db::Conexion& c) {
  return c.una(std::string("SELECT ") + kPais, [](const db::Sentencia& st) { return st.texto(0); });
}

// Short words past this many are left out of a search.
constexpr size_t kMaxCortas = 4;

}  // namespace

Resultado<models::PaginaClientes> Clientes::Pagina(std::string_view buscar,
                                                   std::optional<int64_t> despues, int limite) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  std::string nombreDespues;
  // Pages continue after a (name, id) pair but the caller passes only the id, so the name is read
  // here, as it stands now.
  if (despues) {
    auto nombre = c->una(
        "SELECT nombre FROM clientes WHERE id = ?",
        [](const db::Sentencia& st) { return st.texto(0); }, *despues);
    if (!nombre) return fallo(nombre.error());
    nombreDespues = std::move(*nombre);
  }
  auto pais = paisDelTaller(*c);
  if (!pais) return fallo(pais.error());
  auto q = db::consultaBusqueda(buscar, *pais);
  if (q.cortas.size() > kMaxCortas) q.cortas.resize(kMaxCortas);
  // Decided before the padding below, after which cortas holds four entries and is never empty.
  bool soloCortas = q.coincidencia.empty() && !q.cortas.empty();
  q.cortas.resize(kMaxCortas);  // unused slots bind an empty text and are not referenced

  // Fixed fragments only; every value is a parameter:
  // ?1 match, ?2 and ?3 the cursor's id and name, ?4..?7 short words, ?8 phone key,
  // ?9 limit.
  std::string sql = "SELECT c.id, c.nombre, c.telefono, c.email, c.notas, c.creado_en, c.version";
  std::vector<std::string> condiciones;
  if (q.coincidencia.empty()) {
    // By the name index, stopping at the page's end. Short words are looked
    // for in name and phone as stored (ASCII case ignored): without the index
    // this scan must stay a plain one.
    sql += " FROM clientes c";
    for (size_t i = 0; soloCortas && i < kMaxCortas && !q.cortas[i].empty(); ++i) {
      auto p = "?" + std::to_string(4 + i);
      condiciones.push_back("(c.nombre LIKE '%' || " + p + " || '%' OR c.telefono LIKE '%' || " +
                            p + " || '%')");
    }
  } else if (!q.telefono.empty()) {
    // A phone: what the text index finds, and every number the phone index
    // holds that ends the same way (the same line written another way).
    sql += " FROM clientes c";
    // ':' follows '9' in ASCII, so the range covers the digit keys that begin with ?8: for 123 it
    // takes 123 and 1239 but not 124. The outer parentheses keep the OR together when the cursor's
    // condition is added with AND.
    condiciones.push_back(
        "(c.id IN (SELECT rowid FROM clientes_busqueda WHERE texto MATCH ?1) OR "
        "(c.telefono_clave >= ?8 AND c.telefono_clave < ?8 || ':'))");
  } else {
    // The index leads; its matches are then put in name order.
    sql += " FROM clientes_busqueda b CROSS JOIN clientes c ON c.id = b.rowid";
    condiciones.push_back("b.texto MATCH ?1");
    for (size_t i = 0; i < kMaxCortas && !q.cortas[i].empty(); ++i)
      condiciones.push_back("instr(b.texto, ?" + std::to_string(4 + i) + ") > 0");
  }
  // Same columns and collation as ORDER BY, so equal names are neither skipped nor repeated
  // between pages: after ('Ana', 7) comes ('ana', 9), but not ('Ana', 5).
  if (despues) condiciones.push_back("(c.nombre COLLATE NOCASE, c.id) > (?3, ?2)");
  for (size_t i = 0; i < condiciones.size(); ++i) sql += (i ? " AND " : " WHERE ") + condiciones[i];
  sql += " ORDER BY c.nombre COLLATE NOCASE, c.id LIMIT ?9";

  // Must come before the query: both shapes with MATCH read clientes_busqueda, while the plain
  // scan does without it.
  if (!q.coincidencia.empty()) {
    if (auto r = db::ponerIndiceAlDia(*c); !r) return fallo(r.error());
  }
  // Nine values are bound whatever the shape: ?9 is in each, so SQLite counts nine parameters even
  // when some go unmentioned. One row over the limit is asked for, to learn whether another page
  // follows.
  auto st = c->consulta(sql, q.coincidencia, despues.value_or(0), nombreDespues, q.cortas[0],
                        q.cortas[1], q.cortas[2], q.cortas[3], q.telefono, limite + 1);
  if (!st) return fallo(st.error());
  models::PaginaClientes pagina;
  for (;;) {
    auto fila = st->paso();
    if (!fila) return fallo(fila.error());
    if (!*fila) return pagina;
    // The extra row is not returned, only flagged: with limite 20, row 21 sets hay_mas and
    // siguiente is the id of row 20.
    if (static_cast<int>(pagina.clientes.size()) == limite) {
      pagina.hay_mas = true;
      pagina.siguiente = pagina.clientes.back().id;
      return pagina;
    }
    pagina.clientes.push_back(leerCliente(*st));
  }
}

Resultado<std::vector<models::Cliente>> Clientes::Listar(std::string_view q) {
  std::string sql = kColumnas;
  if (q.empty()) return db_.lista(sql + " ORDER BY nombre COLLATE NOCASE", leerCliente);
  sql +=
      " WHERE nombre LIKE ?1 OR telefono LIKE ?1 OR (?2 <> '' AND telefono_clave >= ?2 AND "
      "telefono_clave < ?2 || ':') ORDER BY nombre COLLATE NOCASE";
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  auto pais = paisDelTaller(*c);
  if (!pais) return fallo(pais.error());
  // An empty key switches the phone range off through ?2 <> ''; without that test, '' to ':' would
  // take in every key made of digits.
  std::string clave = pareceTelefono(q) ? claveTelefono(q, *pais) : "";
  return c->lista(sql, leerCliente, "%" + std::string(q) + "%", clave);
}

Resultado<std::vector<models::Cliente>> Clientes::ConTelefono(std::string_view telefono,
                                                              int64_t salvo) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  auto pais = paisDelTaller(*c);
  if (!pais) return fallo(pais.error());
  auto clave = claveTelefono(telefono, *pais);
  // An empty key would match clients stored with an empty one, which does not mean they share a
  // line.
  if (clave.empty()) return std::vector<models::Cliente>{};
  return c->lista(
      std::string(kColumnas) +
          " WHERE telefono_clave = ? AND id <> ? ORDER BY nombre COLLATE NOCASE LIMIT 5",
      leerCliente, clave, salvo);
}

namespace {

constexpr std::string_view kCliente = "cliente";

// "Editado: teléfono, notas"; empty when nothing changed.
std::string edicionDe(const models::Cliente& a, const models::Cliente& b) {
  std::string t;
  auto si = [&](bool cambio, std::string_view nombre) {
    if (cambio) t += (t.empty() ? "Editado: " : ", ") + std::string(nombre);
  };
  si(a.nombre != b.nombre, "nombre");
  si(a.telefono != b.telefono, "teléfono");
  si(a.email != b.email, "correo");
  si(a.notas != b.notas, "notas");
  return t;
}

}  // namespace

Resultado<models::Cliente> Clientes::Obtener(int64_t id) {
  return db_.una(std::string(kColumnas) + " WHERE id = ?", leerCliente, id);
}

Resultado<models::Cliente> Clientes::Crear(const models::Cliente& cl) {
  // The inner block ends the transaction and lets go of the connection before Obtener turns to db_
  // again.
  int64_t id = 0;
  {
    auto c = db_.tomar();
    if (!c) return fallo(c.error());
    auto tx = db::Transaccion::comenzar(*c);
    if (!tx) return fallo(tx.error());
    auto r =
        c->ejecutar(std::string("INSERT INTO clientes (nombre, telefono, email, notas, "
                                "telefono_clave) VALUES (?1, ?2, ?3, ?4, clave_telefono(?2, ") +
                        kPais + "))",
                    cl.nombre, cl.telefono, cl.email, cl.notas);
    if (!r) return fallo(r.error());
    id = c->ultimoId();
    if (auto h = anotar(*c, kCliente, id, "creado", "Cliente creado: " + cl.nombre); !h)
      return fallo(h.error());
    if (auto ok = tx->commit(); !ok) return fallo(ok.error());
  }
  return Obtener(id);
}

Resultado<models::Cliente> Clientes::Actualizar(int64_t id, const models::Cliente& cl) {
  {
    auto c = db_.tomar();
    if (!c) return fallo(c.error());
    auto tx = db::Transaccion::comenzar(*c);
    if (!tx) return fallo(tx.error());
    // Read before the update overwrites the old values, which the history text needs. A missing
    // client is no error yet: the update then changes no row, and that is handled below.
    auto antes = c->quizas(std::string(kColumnas) + " WHERE id = ?", leerCliente, id);
    if (!antes) return fallo(antes.error());
    // Version test and increase are one statement, so of two edits made from version 3 the first
    // stores 4 and the second matches no row. A null version skips the test.
    auto r = c->ejecutar(
        std::string("UPDATE clientes SET nombre = ?1, telefono = ?2, email = ?3, notas = ?4, "
                    "telefono_clave = clave_telefono(?2, ") +
            kPais + "), version = version + 1 WHERE id = ?5 AND (?6 IS NULL OR version = ?6)",
        cl.nombre, cl.telefono, cl.email, cl.notas, id, cl.version);
    if (!r) return fallo(r.error());
    if (c->cambios() == 0)
      return fallo(faltaOConflicto(*c, "SELECT 1 FROM clientes WHERE id = ?", id,
                                   "Otro equipo cambió este cliente mientras lo editabas. "
                                   "Recárgalo antes de guardar."));
    // A save with no difference leaves no history entry, though the version has still gone up.
    if (auto texto = *antes ? edicionDe(**antes, cl) : ""; !texto.empty())
      if (auto h = anotar(*c, kCliente, id, "datos", texto + " (" + cl.nombre + ")"); !h)
        return fallo(h.error());
    if (auto ok = tx->commit(); !ok) return fallo(ok.error());
  }
  return Obtener(id);
}

Resultado<void> Clientes::Eliminar(int64_t id) {
  return eliminarPorNombre(db_, kCliente, id);
}

}  // namespace store
