/*
 * Holds deleted records as loose cells (table, row id, column, value) instead of copies of whole
 * tables, so an entry can be put back even after columns were added or dropped. kTipos drives both
 * directions: aPapelera walks a type's parts and links to store the cells, and Restaurar walks
 * them in the same order to rebuild rows and then links. aPapelera has to run before the DELETE
 * and in its transaction, since it reads the live rows. Entries leave the bin by restoring or
 * through quitar, which also removes attachment files from disk.
 */
#include "store/papelera.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "store/adjuntos.hpp"
#include "store/historial.hpp"
#include "store/pagos.hpp"

namespace store {
namespace {

// The rows of `tabla` whose `clave` is the record's id.
struct Parte {
  std::string_view tabla;
  std::string_view clave;
};

// One kind of record the bin can hold. Saving, deleting by name and restoring all read this
// description, so a new kind is mostly a new entry in kTipos.
struct Tipo {
  // Stored in papelera.tipo and passed to the history. Renaming it would leave existing entries
  // with a type that tipoDe no longer finds, and they could not be restored.
  std::string_view nombre;
  // Parents first: a row comes back after the row it points to.
  std::span<const Parte> partes;
  // Rows elsewhere that pointed to the record and lost it with the delete.
  std::span<const Parte> enlaces;
  std::string_view restaurado;  // the history's line
  // The history's line of a delete by name, before the name (an order's
  // delete writes its own: its title is its device).
  std::string_view eliminado;
};

// The first part is the record's own table, which eliminarPorNombre relies on through
// partes.front(). Child tables are matched by orden_id; one missing from this list would not come
// back with the order.
constexpr Parte kPartesOrden[] = {
    {"ordenes", "id"}, {"adjuntos", "orden_id"}, {"gastos", "orden_id"}, {"pagos", "orden_id"}};
constexpr Parte kPartesCliente[] = {{"clientes", "id"}};
constexpr Parte kEnlacesCliente[] = {{"ordenes", "cliente_id"}, {"ventas", "cliente_id"}};
constexpr Parte kPartesProducto[] = {{"productos", "id"}};

// The empty last field of "orden" is what makes eliminarPorNombre turn that type away.
constexpr std::array<Tipo, 3> kTipos = {{
    {"orden", kPartesOrden, {}, "Orden restaurada de la papelera", ""},
    {"cliente", kPartesCliente, kEnlacesCliente, "Cliente restaurado de la papelera",
     "Cliente eliminado: "},
    {"producto", kPartesProducto, {}, "Producto restaurado de la papelera", "Producto eliminado: "},
}};

// Where the links of a client are kept among the values: apart from whole rows.
std::string tablaDeEnlace(std::string_view tabla) {
  return "enlace:" + std::string(tabla);
}

// The pointer is into the constant table, so it stays valid; null means an unknown type and
// callers check for it.
const Tipo* tipoDe(std::string_view nombre) {
  auto it =
      std::find_if(kTipos.begin(), kTipos.end(), [&](const Tipo& t) { return t.nombre == nombre; });
  return it == kTipos.end() ? nullptr : &*it;
}

// Names come from this program's own schema; quoted all the same.
std::string identificador(std::string_view nombre) {
  // An inner double quote is doubled: a"b becomes "a""b".
  std::string s = "\"";
  for (char ch : nombre) s += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return s + "\"";
}
std::string literal(std::string_view texto) {
  std::string s = "'";
  for (char ch : texto) s += ch == '\'' ? std::string("''") : std::string(1, ch);
  return s + "'";
}

// The columns the live table has now.
Resultado<std::vector<std::string>> columnasDe(db::Conexion& c, std::string_view tabla) {
  // SQLite leaves generated columns out of table_info, which suits restoring, as they cannot be
  // inserted into.
  return c.lista(
      "SELECT name FROM pragma_table_info(?)", [](const db::Sentencia& st) { return st.texto(0); },
      tabla);
}

// columna belongs to the table asked about; tabla and destino are what it points to. destino is
// used as a column name, so foreign keys in the schema have to name their target column.
struct Foranea {
  std::string columna, tabla, destino;
};
Resultado<std::vector<Foranea>> foraneasDe(db::Conexion& c, std::string_view tabla) {
  return c.lista(
      "SELECT \"from\", \"table\", \"to\" FROM pragma_foreign_key_list(?)",
      [](const db::Sentencia& st) {
        return Foranea{st.texto(0), st.texto(1), st.texto(2)};
      },
      tabla);
}

// Runs one INSERT per column, each covering every matching row at once. Three attachments in a
// table of five columns take five statements and leave fifteen values. fila is the row's own id,
// so every part table needs an id column; a table with no matching rows adds nothing.
Resultado<void> guardarParte(db::Conexion& c, int64_t entrada, const Parte& p, int64_t id) {
  auto columnas = columnasDe(c, p.tabla);
  if (!columnas) return fallo(columnas.error());
  for (const auto& col : *columnas) {
    auto r = c.ejecutar(
        "INSERT INTO papelera_valores (papelera_id, tabla, fila, columna, valor) "
        "SELECT ?, ?, id, ?, " +
            identificador(col) + " FROM " + identificador(p.tabla) + " WHERE " +
            identificador(p.clave) + " = ?",
        entrada, p.tabla, col, id);
    if (!r) return r;
  }
  return {};
}

// Remembers which rows pointed to the record. It must run while they still do, because the delete
// clears that column. reponerEnlace later uses only fila, the id of the linked row.
Resultado<void> guardarEnlace(db::Conexion& c, int64_t entrada, const Parte& e, int64_t id) {
  return c.ejecutar(
      "INSERT INTO papelera_valores (papelera_id, tabla, fila, columna, valor) "
      "SELECT ?, ?, id, ?, ? FROM " +
          identificador(e.tabla) + " WHERE " + identificador(e.clave) + " = ?",
      entrada, tablaDeEnlace(e.tabla), e.clave, id, id);
}

// Inserts the kept rows of one table under their own ids. Only the columns
// both the table and the entry know; a reference to a row that is gone
// becomes NULL.
Resultado<void> reponerParte(db::Conexion& c, int64_t entrada, const Parte& p) {
  auto vivas = columnasDe(c, p.tabla);
  if (!vivas) return fallo(vivas.error());
  auto guardadas = c.lista(
      "SELECT DISTINCT columna FROM papelera_valores WHERE papelera_id = ? AND tabla = ?",
      [](const db::Sentencia& st) { return st.texto(0); }, entrada, p.tabla);
  if (!guardadas) return fallo(guardadas.error());
  auto foraneas = foraneasDe(c, p.tabla);
  if (!foraneas) return fallo(foraneas.error());
  std::string columnas, valores;
  for (const auto& col : *vivas) {
    // A live column the entry never had is left out of the INSERT and takes its default; a kept
    // column the table has since lost is never visited.
    if (std::find(guardadas->begin(), guardadas->end(), col) == guardadas->end()) continue;
    // Each column becomes a subquery that picks its cell for the current row f.fila, turning cells
    // back into a row. The numbered parameters repeat in every subquery yet are bound once.
    std::string valor =
        "(SELECT valor FROM papelera_valores v WHERE v.papelera_id = ?1 AND v.tabla = ?2 "
        "AND v.fila = f.fila AND v.columna = " +
        literal(col) + ")";
    // The kept value is looked up in the table it refers to: a reference to 7 yields 7 if that row
    // exists and NULL otherwise. This is why parents are restored first; an attachment inserted
    // before its order would lose its orden_id here.
    for (const auto& fk : *foraneas)
      if (fk.columna == col)
        valor = "(SELECT " + identificador(fk.destino) + " FROM " + identificador(fk.tabla) +
                " WHERE " + identificador(fk.destino) + " = " + valor + ")";
    columnas += (columnas.empty() ? "" : ", ") + identificador(col);
    valores += (valores.empty() ? "" : ", ") + valor;
  }
  // An order without attachments ends here; going on would build an INSERT with an empty column
  // list.
  if (columnas.empty()) return {};  // nothing of this table was kept
  // DISTINCT fila reduces the cells to one line per kept row, so fifteen cells of three
  // attachments insert three rows.
  return c.ejecutar("INSERT INTO " + identificador(p.tabla) + " (" + columnas + ") SELECT " +
                        valores +
                        " FROM (SELECT DISTINCT fila FROM papelera_valores "
                        "WHERE papelera_id = ?1 AND tabla = ?2) f",
                    entrada, p.tabla);
}

// Only links that are still NULL are filled. An order given another client in the meantime keeps
// that one, and linked rows deleted since then are simply not matched.
Resultado<void> reponerEnlace(db::Conexion& c, int64_t entrada, const Parte& e, int64_t id) {
  return c.ejecutar("UPDATE " + identificador(e.tabla) + " SET " + identificador(e.clave) +
                        " = ?1 WHERE " + identificador(e.clave) +
                        " IS NULL AND id IN (SELECT fila FROM papelera_valores "
                        "WHERE papelera_id = ?2 AND tabla = ?3)",
                    id, entrada, tablaDeEnlace(e.tabla));
}

}  // namespace

// Copies the record into the bin but does not delete it or check that it exists; the caller does
// both, inside a transaction that it commits.
Resultado<void> aPapelera(db::Conexion& c, std::string_view tipo, int64_t id,
                          std::string_view titulo) {
  const Tipo* t = tipoDe(tipo);
  if (!t) return fallo("tipo de papelera desconocido: " + std::string(tipo));
  auto r =
      c.ejecutar("INSERT INTO papelera (tipo, objeto_id, titulo, dispositivo) VALUES (?, ?, ?, ?)",
                 t->nombre, id, titulo, autorActual().nombre);
  if (!r) return r;
  // Read before the parts are saved, because their inserts would replace the last id.
  int64_t entrada = c.ultimoId();
  for (const auto& p : t->partes)
    if (auto g = guardarParte(c, entrada, p, id); !g) return g;
  for (const auto& e : t->enlaces)
    if (auto g = guardarEnlace(c, entrada, e, id); !g) return g;
  return {};
}

Resultado<void> eliminarPorNombre(db::DB& d, std::string_view tipo, int64_t id) {
  const Tipo* t = tipoDe(tipo);
  if (!t || t->eliminado.empty()) return fallo("tipo sin nombre: " + std::string(tipo));
  auto c = d.tomar();
  if (!c) return fallo(c.error());
  auto tx = db::Transaccion::comenzar(*c);
  if (!tx) return fallo(tx.error());
  const auto tabla = identificador(t->partes.front().tabla);
  // Read before the delete because the name serves as the entry's title and ends the history line.
  // Types deleted this way need a nombre column.
  auto nombre = c->quizas(
      "SELECT nombre FROM " + tabla + " WHERE id = ?",
      [](const db::Sentencia& st) { return st.texto(0); }, id);
  if (!nombre) return fallo(nombre.error());
  if (!*nombre) return fallo(noEncontrado());
  if (auto p = aPapelera(*c, tipo, id, **nombre); !p) return p;
  if (auto r = c->ejecutar("DELETE FROM " + tabla + " WHERE id = ?", id); !r) return r;
  if (auto h = anotar(*c, t->nombre, id, "eliminado", std::string(t->eliminado) + **nombre); !h)
    return h;
  return tx->commit();
}

Resultado<models::PaginaPapelera> Papelera::Pagina(std::optional<int64_t> antes, int limite) {
  models::PaginaPapelera pagina;
  // At least one, since a limit of 0 would empty the list below and then call back() on it.
  limite = std::max(limite, 1);
  // Asks for one row more than the page to learn whether another follows. With a limit of 20, a
  // 21st row is dropped and siguiente becomes the id of the 20th, which the next call passes as
  // antes. An absent antes is sent as 0, meaning no bound. The last column is the time after which
  // Purgar may remove the entry.
  auto filas = db_.lista(
      "SELECT id, tipo, objeto_id, titulo, borrado_en, dispositivo, "
      "datetime(borrado_en, ?3) FROM papelera WHERE ?1 = 0 OR id < ?1 ORDER BY id DESC LIMIT ?2",
      [](const db::Sentencia& st) {
        return models::EnPapelera{st.entero(0), st.texto(1), st.entero(2), st.texto(3),
                                  st.texto(4),  st.texto(5), st.texto(6)};
      },
      antes.value_or(0), static_cast<int64_t>(limite) + 1,
      fmt::format("+{} days", kDiasEnPapelera));
  if (!filas) return fallo(filas.error());
  pagina.items = std::move(*filas);
  if (static_cast<int>(pagina.items.size()) > limite) {
    pagina.items.resize(static_cast<size_t>(limite));
    pagina.hay_mas = true;
    pagina.siguiente = pagina.items.back().id;
  }
  return pagina;
}

Resultado<models::Restaurado> Papelera::Restaurar(int64_t id) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  auto tx = db::Transaccion::comenzar(*c);
  if (!tx) return fallo(tx.error());
  auto entrada = c->quizas(
      "SELECT tipo, objeto_id, titulo FROM papelera WHERE id = ?",
      [](const db::Sentencia& st) { return std::tuple(st.texto(0), st.entero(1), st.texto(2)); },
      id);
  if (!entrada) return fallo(entrada.error());
  if (!*entrada) return fallo(noEncontrado());
  // These names refer to strings held by entrada, so they stay usable after the bin row is deleted
  // below.
  const auto& [nombreTipo, objeto, titulo] = **entrada;
  const Tipo* t = tipoDe(nombreTipo);
  if (!t) return fallo("la papelera tiene una entrada de un tipo desconocido");
  for (const auto& p : t->partes) {
    if (auto r = reponerParte(*c, id, p); !r) {
      // SQLite names the cause in its message, as in "UNIQUE constraint failed", which happens
      // when the id has been taken again. Such failures become a conflict the user can read;
      // others pass through unchanged.
      if (r.error().texto.find("constraint") == std::string::npos) return fallo(r.error());
      return fallo(conflicto("No se pudo restaurar: ya existe un registro con el mismo número."));
    }
  }
  // Links follow the parts because the client must exist again before rows can point to it.
  for (const auto& e : t->enlaces)
    if (auto r = reponerEnlace(*c, id, e, objeto); !r) return fallo(r.error());
  // An order binned before payments were rows comes back with them.
  if (nombreTipo == "orden")
    if (auto r = pagosQueFaltan(*c); !r) return fallo(r.error());
  // In the same transaction as the inserts, so a failed restore keeps its entry and a finished one
  // cannot be repeated.
  if (auto r = c->ejecutar("DELETE FROM papelera WHERE id = ?", id); !r) return fallo(r.error());
  auto h = anotar(*c, t->nombre, objeto, "restaurado",
                  std::string(t->restaurado) + (titulo.empty() ? "" : ": " + titulo));
  if (!h) return fallo(h.error());
  if (auto ok = tx->commit(); !ok) return fallo(ok.error());
  return models::Restaurado{std::string(t->nombre), objeto};
}

Resultado<void> Papelera::Eliminar(int64_t id) {
  // The shift puts the cutoff a thousand years ahead, so the entry qualifies whatever its age.
  // Zero removed means there was no such entry.
  auto n = quitar(id, "+1000 years");
  if (!n) return fallo(n.error());
  if (*n == 0) return fallo(noEncontrado());
  return {};
}

Resultado<int> Papelera::Vaciar() {
  return quitar(0, "+1000 years");
}

Resultado<int> Papelera::Purgar() {
  // The negative shift puts the cutoff in the past, so only entries older than kDiasEnPapelera
  // days go, matching the expiry that Pagina shows.
  return quitar(0, fmt::format("-{} days", kDiasEnPapelera));
}

// The entries (one, or all) deleted before now moved by `antesDe`. The rows
// go first; the files once that is committed, and only those no live
// attachment names.
Resultado<int> Papelera::quitar(int64_t id, std::string_view antesDe) {
  // Shared by the three statements below so that they use the same condition. An id of 0 selects
  // all entries.
  static constexpr std::string_view kCuales =
      "SELECT id FROM papelera WHERE (?1 = 0 OR id = ?1) "
      "AND borrado_en < datetime('now', 'localtime', ?2)";
  std::vector<std::string> archivos;
  int quitadas = 0;
  {
    auto c = db_.tomar();
    if (!c) return fallo(c.error());
    auto tx = db::Transaccion::comenzar(*c);
    if (!tx) return fallo(tx.error());
    // Collected before the DELETE, after which the inner query would find no entries. Files still
    // named by a live attachment are left out.
    auto nombres = c->lista(
        "SELECT valor FROM papelera_valores WHERE papelera_id IN (" + std::string(kCuales) +
            ") AND tabla = 'adjuntos' AND columna = 'archivo' "
            "AND valor NOT IN (SELECT archivo FROM adjuntos)",
        [](const db::Sentencia& st) { return st.texto(0); }, id, antesDe);
    if (!nombres) return fallo(nombres.error());
    // Also read beforehand: the history lines need type and title, and the size is the count
    // returned.
    auto entradas = c->lista(
        "SELECT tipo, objeto_id, titulo FROM papelera WHERE id IN (" + std::string(kCuales) + ")",
        [](const db::Sentencia& st) { return std::tuple(st.texto(0), st.entero(1), st.texto(2)); },
        id, antesDe);
    if (!entradas) return fallo(entradas.error());
    if (entradas->empty()) return 0;
    auto r =
        c->ejecutar("DELETE FROM papelera WHERE id IN (" + std::string(kCuales) + ")", id, antesDe);
    if (!r) return fallo(r.error());
    for (const auto& [tipo, objeto, titulo] : *entradas) {
      auto h =
          anotar(*c, tipo, objeto, "borrado_definitivo",
                 "Borrado para siempre de la papelera" + (titulo.empty() ? "" : ": " + titulo));
      if (!h) return fallo(h.error());
    }
    if (auto ok = tx->commit(); !ok) return fallo(ok.error());
    archivos = std::move(*nombres);
    quitadas = static_cast<int>(entradas->size());
  }
  // Runs after the block has released the connection. Removing files cannot be rolled back, so a
  // stop between the commit and this loop leaves a stray file rather than an entry whose file is
  // gone.
  for (const auto& nombre : archivos) quitarArchivosDeAdjunto(carpetaAdjuntos_, nombre);
  return quitadas;
}

}  // namespace store
