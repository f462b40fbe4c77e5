#include "store/productos.hpp"

#include "texto.hpp"

namespace store {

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
  return p;
}

Resultado<std::vector<models::Producto>> Productos::Listar(std::string_view q,
                                                           std::string_view categoria, bool bajo) {
  std::string busqueda = recortado(q);
  // Fixed fragments only; the values are always bound as ?1 and ?2.
  std::string sql = std::string("SELECT ") + kColumnasProducto + " FROM productos WHERE 1";
  if (!busqueda.empty()) sql += " AND (nombre LIKE ?1 OR sku LIKE ?1 OR proveedor LIKE ?1)";
  if (!categoria.empty() && categoria != "todos") sql += " AND categoria = ?2";
  if (bajo) sql += " AND stock <= stock_min";
  sql += " ORDER BY nombre COLLATE NOCASE";

  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  auto st = c->preparar(sql);
  if (!st) return fallo(st.error());
  st->enlazar("%" + busqueda + "%", categoria);
  std::vector<models::Producto> out;
  for (;;) {
    auto fila = st->paso();
    if (!fila) return fallo(fila.error());
    if (!*fila) break;
    out.push_back(scanProducto(*st));
  }
  return out;
}

Resultado<models::Producto> Productos::Obtener(int64_t id) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  auto st =
      c->preparar(std::string("SELECT ") + kColumnasProducto + " FROM productos WHERE id = ?");
  if (!st) return fallo(st.error());
  st->enlazar(id);
  auto fila = st->paso();
  if (!fila) return fallo(fila.error());
  if (!*fila) return fallo(noEncontrado());
  return scanProducto(*st);
}

Resultado<models::Producto> Productos::Crear(const models::Producto& p) {
  int64_t id = 0;
  {
    auto c = db_.tomar();
    if (!c) return fallo(c.error());
    auto r = c->ejecutar(
        "INSERT INTO productos (nombre, categoria, sku, precio, costo, stock, stock_min, "
        "proveedor, notas) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        p.nombre, p.categoria, p.sku, p.precio, p.costo, p.stock, p.stock_min, p.proveedor,
        p.notas);
    if (!r) return fallo(r.error());
    id = c->ultimoId();
  }
  return Obtener(id);
}

Resultado<models::Producto> Productos::Actualizar(int64_t id, const models::Producto& p) {
  {
    auto c = db_.tomar();
    if (!c) return fallo(c.error());
    auto r = c->ejecutar(
        "UPDATE productos SET nombre = ?, categoria = ?, sku = ?, precio = ?, costo = ?, "
        "stock = ?, stock_min = ?, proveedor = ?, notas = ?, "
        "actualizado_en = datetime('now','localtime') WHERE id = ?",
        p.nombre, p.categoria, p.sku, p.precio, p.costo, p.stock, p.stock_min, p.proveedor, p.notas,
        id);
    if (!r) return fallo(r.error());
    if (c->cambios() == 0) return fallo(noEncontrado());
  }
  return Obtener(id);
}

Resultado<void> Productos::Eliminar(int64_t id) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  if (auto r = c->ejecutar("DELETE FROM productos WHERE id = ?", id); !r) return r;
  if (c->cambios() == 0) return fallo(noEncontrado());
  return {};
}

Resultado<models::Producto> Productos::AjustarStock(int64_t id, double delta) {
  {
    auto c = db_.tomar();
    if (!c) return fallo(c.error());
    auto r = c->ejecutar(
        "UPDATE productos SET stock = max(0, stock + ?), "
        "actualizado_en = datetime('now','localtime') WHERE id = ?",
        delta, id);
    if (!r) return fallo(r.error());
    if (c->cambios() == 0) return fallo(noEncontrado());
  }
  return Obtener(id);
}

Resultado<models::ResumenInventario> Productos::Resumen() {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  auto st = c->preparar(
      "SELECT count(*), total(stock), total(precio * stock), total(costo * stock), "
      "count(CASE WHEN stock <= stock_min THEN 1 END) FROM productos");
  if (!st) return fallo(st.error());
  auto fila = st->paso();
  if (!fila) return fallo(fila.error());
  models::ResumenInventario r;
  if (!*fila) return r;
  r.productos = st->entero(0);
  r.unidades = st->real(1);
  r.valor_venta = st->real(2);
  r.valor_costo = st->real(3);
  r.bajo_stock = st->entero(4);
  r.ganancia_pot = r.valor_venta - r.valor_costo;
  return r;
}

}  // namespace store
