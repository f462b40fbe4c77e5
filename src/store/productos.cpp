/*
 * Runs the product list against SQLite: filtered reads, a page read by cursor, writes and the
 * inventory totals. Reads build their SQL from fixed fragments and turn each row into a product
 * through scanProducto. Creating, editing and adjusting stock share one shape: take a connection,
 * open a transaction, write the row, add a history line, commit, and then read the product back
 * through Obtener. An early return before the commit hands back the error, so the row and its
 * history line are kept together or not at all. Edits and stock changes both raise the row's
 * version, which is how an edit notices that someone else got there first.
 */
#include "store/productos.hpp"

#include <cmath>

#include <fmt/format.h>

#include "db/busqueda.hpp"
#include "store/historial.hpp"
#include "store/papelera.hpp"
#include "store/version.hpp"
#include "texto.hpp"

namespace store {

// Reads by position: indexes 0 to 11 follow the order of kColumnasProducto, so a column added,
// removed or moved there must be changed here too.
models::Producto scanProducto(const db::Sentencia& st) {
  models::Producto p;
  p.id = st.entero(0);
  p.nombre = st.texto(1);
  p.categoria = st.texto(2);
  p.sku = st.texto(3);
  p.precio = st.real(4);
  p.costo = st.real(5);
  p.stock = st.real(6);
  p.stock_min = st.real(7);
  p.proveedor = st.texto(8);
  p.notas = st.texto(9);
  p.creado_en = st.texto(10);
  p.version = st.entero(11);
  return p;
}

Resultado<std::vector<models::Producto>> Productos::Listar(std::string_view q,
                                                           std::string_view categoria, bool bajo) {
  std::string busqueda = recortado(q);
  // Fixed fragments only; each filter in use binds its own numbered parameter.
  std::string sql = std::string("SELECT ") + kColumnasProducto + " FROM productos WHERE 1";
  // Position in this vector is the parameter number. The search text, when present, must go in
  // first because its fragment is fixed to ?1.
  std::vector<std::string> valores;
  if (!busqueda.empty()) {
    valores.push_back("%" + busqueda + "%");
    sql += " AND (nombre LIKE ?1 OR sku LIKE ?1 OR proveedor LIKE ?1)";
  }
  // The category takes the next free number: ?2 after a search text, ?1 when there is none.
  if (!categoria.empty() && categoria != "todos") {
    valores.emplace_back(categoria);
    sql += " AND categoria = ?" + std::to_string(valores.size());
  }
  // Stock equal to the minimum already counts as low, the same test Resumen counts with.
  if (bajo) sql += " AND stock <= stock_min";
  sql += " ORDER BY nombre COLLATE NOCASE";
  return db_.lista(sql, scanProducto, valores);
}

namespace {

// Words of a product search past this many are left out.
constexpr size_t kMaxPalabras = 4;

// The folded words of a search, at most kMaxPalabras.
std::vector<std::string> palabras(std::string_view buscar) {
  std::vector<std::string> out;
  std::string plegado = db::plegado(buscar);
  size_t i = 0;
  // Each turn skips blanks, then cuts one word. After the last word `fin` is npos, so the next
  // search from there finds nothing and the loop ends; a blank text gives no words.
  while (out.size() < kMaxPalabras) {
    i = plegado.find_first_not_of(" \t\r\n", i);
    if (i == std::string::npos) break;
    auto fin = plegado.find_first_of(" \t\r\n", i);
    out.push_back(plegado.substr(i, fin == std::string::npos ? fin : fin - i));
    i = fin;
  }
  return out;
}

}  // namespace

Resultado<models::PaginaProductos> Productos::Pagina(std::string_view buscar,
                                                     std::string_view categoria, bool bajo,
                                                     std::optional<int64_t> despues, int limite) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  std::string nombreDespues;
  // The cursor is only an id, but the page is ordered by name, so the name is looked up first. Ids
  // break ties: after id 7 "Cable", a "cable" with id 9 still follows, while one with id 3 belongs
  // to an earlier page.
  if (despues) {
    auto nombre = c->una(
        "SELECT nombre FROM productos WHERE id = ?",
        [](const db::Sentencia& st) { return st.texto(0); }, *despues);
    if (!nombre) return fallo(nombre.error());
    nombreDespues = std::move(*nombre);
  }
  auto busca = palabras(buscar);
  busca.resize(kMaxPalabras);  // unused slots bind an empty text and are not referenced
  // Fixed fragments only; every value is a parameter: ?1 category, ?2 and ?3
  // the cursor's id and name, ?4..?7 words, ?8 limit. The name index leads and
  // the page stops early; a word is looked for in the folded text of the row.
  std::string sql = std::string("SELECT ") + kColumnasProducto +
                    " FROM productos INDEXED BY idx_productos_nombre WHERE 1";
  if (!categoria.empty() && categoria != "todos") sql += " AND categoria = ?1";
  if (bajo) sql += " AND stock <= stock_min";
  // After the cursor, written so that the index serves it as a range (the
  // row-value form scanned from the first name).
  if (despues)
    sql += " AND nombre COLLATE NOCASE >= ?3 AND (nombre COLLATE NOCASE > ?3 OR id > ?2)";
  // Words fill the slots from the front, so the first empty slot ends the loop. Word 0 is ?4 and
  // word 3 is ?7; each must appear in the row, though different words may match different columns.
  for (size_t i = 0; i < kMaxPalabras && !busca[i].empty(); ++i)
    sql += " AND instr(texto_busqueda(nombre, sku, proveedor), ?" + std::to_string(4 + i) + ") > 0";
  sql += " ORDER BY nombre COLLATE NOCASE, id LIMIT ?8";
  // One row more than the page is asked for, just to learn whether another page exists.
  auto st = c->consulta(sql, std::string(categoria), despues.value_or(0), nombreDespues, busca[0],
                        busca[1], busca[2], busca[3], limite + 1);
  if (!st) return fallo(st.error());
  models::PaginaProductos pagina;
  for (;;) {
    auto fila = st->paso();
    if (!fila) return fallo(fila.error());
    if (!*fila) break;
    // With `limite` 20, a 21st row is never added: it sets hay_mas, and the id of the 20th product
    // becomes the next cursor.
    if (static_cast<int>(pagina.productos.size()) == limite) {
      pagina.hay_mas = true;
      pagina.siguiente = pagina.productos.back().id;
      break;
    }
    pagina.productos.push_back(scanProducto(*st));
  }
  return pagina;
}

Resultado<models::Producto> Productos::Obtener(int64_t id) {
  return db_.una(std::string("SELECT ") + kColumnasProducto + " FROM productos WHERE id = ?",
                 scanProducto, id);
}

namespace {

constexpr std::string_view kProducto = "producto";

// "Editado: precio $2.00 → $3.00, stock"; empty when nothing changed.
std::string edicionDe(const models::Producto& a, const models::Producto& b) {
  // Fields are compared exactly, and the first change writes the "Editado: " prefix while later
  // ones add a comma.
  std::string t;
  auto si = [&](bool cambio, const std::string& que) {
    if (cambio) t += (t.empty() ? "Editado: " : ", ") + que;
  };
  si(a.nombre != b.nombre, "nombre");
  si(a.categoria != b.categoria, "categoría");
  si(a.sku != b.sku, "código");
  si(a.precio != b.precio, "precio " + deA(a.precio, b.precio));
  si(a.costo != b.costo, "costo " + deA(a.costo, b.costo));
  si(a.stock != b.stock, fmt::format("stock {:g} → {:g}", a.stock, b.stock));
  si(a.stock_min != b.stock_min, "stock mínimo");
  si(a.proveedor != b.proveedor, "proveedor");
  si(a.notas != b.notas, "notas");
  return t;
}

}  // namespace

Resultado<models::Producto> Productos::Crear(const models::Producto& p) {
  int64_t id = 0;
  {
    // The inner block ends the transaction and releases this connection before Obtener reads
    // through db_.
    auto c = db_.tomar();
    if (!c) return fallo(c.error());
    auto tx = db::Transaccion::comenzar(*c);
    if (!tx) return fallo(tx.error());
    auto r = c->ejecutar(
        "INSERT INTO productos (nombre, categoria, sku, precio, costo, stock, stock_min, "
        "proveedor, notas) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        p.nombre, p.categoria, p.sku, p.precio, p.costo, p.stock, p.stock_min, p.proveedor,
        p.notas);
    if (!r) return fallo(r.error());
    // Taken straight after the insert, before anotar does any writing of its own on the same
    // connection.
    id = c->ultimoId();
    if (auto h = anotar(*c, kProducto, id, "creado", "Producto creado: " + p.nombre); !h)
      return fallo(h.error());
    if (auto ok = tx->commit(); !ok) return fallo(ok.error());
  }
  return Obtener(id);
}

Resultado<models::Producto> Productos::Actualizar(int64_t id, const models::Producto& p) {
  {
    auto c = db_.tomar();
    if (!c) return fallo(c.error());
    auto tx = db::Transaccion::comenzar(*c);
    if (!tx) return fallo(tx.error());
    // The old row is read inside the transaction, before the update, so that edicionDe can compare
    // it with the new values. A missing row is not an error yet; the update below finds it out.
    auto antes =
        c->quizas(std::string("SELECT ") + kColumnasProducto + " FROM productos WHERE id = ?",
                  scanProducto, id);
    if (!antes) return fallo(antes.error());
    // The nine plain marks take numbers 1 to 9, so the id is ?10 and the version ?11. An edit
    // loaded at version 4 matches nothing once another save has made it 5; a null version skips
    // the check.
    auto r = c->ejecutar(
        "UPDATE productos SET nombre = ?, categoria = ?, sku = ?, precio = ?, costo = ?, "
        "stock = ?, stock_min = ?, proveedor = ?, notas = ?, "
        "actualizado_en = datetime('now','localtime'), version = version + 1 "
        "WHERE id = ?10 AND (?11 IS NULL OR version = ?11)",
        p.nombre, p.categoria, p.sku, p.precio, p.costo, p.stock, p.stock_min, p.proveedor, p.notas,
        id, p.version);
    if (!r) return fallo(r.error());
    // No row changed means either no such product or a newer version, and faltaOConflicto checks
    // for the id to tell them apart.
    if (c->cambios() == 0)
      return fallo(faltaOConflicto(*c, "SELECT 1 FROM productos WHERE id = ?", id,
                                   "Otro equipo cambió este producto (o su stock) mientras lo "
                                   "editabas. Recárgalo antes de guardar."));
    // Saving without changes still raises the version but leaves no history line.
    if (auto texto = *antes ? edicionDe(**antes, p) : ""; !texto.empty())
      if (auto h = anotar(*c, kProducto, id, "datos", texto + " (" + p.nombre + ")"); !h)
        return fallo(h.error());
    if (auto ok = tx->commit(); !ok) return fallo(ok.error());
  }
  return Obtener(id);
}

Resultado<void> Productos::Eliminar(int64_t id) {
  return eliminarPorNombre(db_, kProducto, id);
}

Resultado<models::Producto> Productos::AjustarStock(int64_t id, double delta) {
  {
    auto c = db_.tomar();
    if (!c) return fallo(c.error());
    auto tx = db::Transaccion::comenzar(*c);
    if (!tx) return fallo(tx.error());
    // The sum is done in the database on the current stock, so no version is needed from the
    // caller. Stock 3 with delta -5 ends at 0.
    auto r = c->ejecutar(
        "UPDATE productos SET stock = max(0, stock + ?), "
        "actualizado_en = datetime('now','localtime'), version = version + 1 WHERE id = ?",
        delta, id);
    if (!r) return fallo(r.error());
    if (c->cambios() == 0) return fallo(noEncontrado());
    // Read back after the update, so the history shows the stock as stored beside the delta as
    // requested: "Stock ajustado -5: queda 0", even if only 3 were there.
    auto stock = c->una(
        "SELECT stock, nombre FROM productos WHERE id = ?",
        [delta](const db::Sentencia& st) {
          return fmt::format("Stock ajustado {:+g}: queda {:g} ({})", delta, st.real(0),
                             st.texto(1));
        },
        id);
    if (!stock) return fallo(stock.error());
    if (auto h = anotar(*c, kProducto, id, "stock", *stock); !h) return fallo(h.error());
    if (auto ok = tx->commit(); !ok) return fallo(ok.error());
  }
  return Obtener(id);
}

Resultado<models::ResumenInventario> Productos::Resumen() {
  // An aggregate: always one row.
  auto resumen = db_.una(
      "SELECT count(*), total(stock), total(precio * stock), total(costo * stock), "
      "count(CASE WHEN stock <= stock_min THEN 1 END) FROM productos",
      [](const db::Sentencia& st) {
        // SQLite's total() gives 0.0 over no rows where sum() gives null, so an empty inventory
        // comes out as zeros.
        models::ResumenInventario r;
        r.productos = st.entero(0);
        r.unidades = st.real(1);
        r.valor_venta = st.real(2);
        r.valor_costo = st.real(3);
        r.bajo_stock = st.entero(4);
        r.ganancia_pot = r.valor_venta - r.valor_costo;
        return r;
      });
  // Figures stored before they were bounded can still overflow the sums.
  if (resumen && !(std::isfinite(resumen->unidades) && std::isfinite(resumen->valor_venta) &&
                   std::isfinite(resumen->valor_costo) && std::isfinite(resumen->ganancia_pot)))
    return fallo("el valor del inventario está fuera de rango");
  return resumen;
}

}  // namespace store
