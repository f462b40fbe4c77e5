#include "store/productos.hpp"

#include <cmath>

#include "store/version.hpp"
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
  p.version = st.entero(11);
  return p;
}

Resultado<std::vector<models::Producto>> Productos::Listar(std::string_view q,
                                                           std::string_view categoria, bool bajo) {
  std::string busqueda = recortado(q);
  // Fixed fragments only; each filter in use binds its own numbered parameter.
  std::string sql = std::string("SELECT ") + kColumnasProducto + " FROM productos WHERE 1";
  std::vector<std::string> valores;
  if (!busqueda.empty()) {
    valores.push_back("%" + busqueda + "%");
    sql += " AND (nombre LIKE ?1 OR sku LIKE ?1 OR proveedor LIKE ?1)";
  }
  if (!categoria.empty() && categoria != "todos") {
    valores.emplace_back(categoria);
    sql += " AND categoria = ?" + std::to_string(valores.size());
  }
  if (bajo) sql += " AND stock <= stock_min";
  sql += " ORDER BY nombre COLLATE NOCASE";
  return db_.lista(sql, scanProducto, valores);
}

Resultado<models::Producto> Productos::Obtener(int64_t id) {
  return db_.una(std::string("SELECT ") + kColumnasProducto + " FROM productos WHERE id = ?",
                 scanProducto, id);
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
        "actualizado_en = datetime('now','localtime'), version = version + 1 "
        "WHERE id = ?10 AND (?11 IS NULL OR version = ?11)",
        p.nombre, p.categoria, p.sku, p.precio, p.costo, p.stock, p.stock_min, p.proveedor, p.notas,
        id, p.version);
    if (!r) return fallo(r.error());
    if (c->cambios() == 0)
      return fallo(faltaOConflicto(*c, "SELECT 1 FROM productos WHERE id = ?", id,
                                   "Otro equipo cambió este producto (o su stock) mientras lo "
                                   "editabas. Recárgalo antes de guardar."));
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
        "actualizado_en = datetime('now','localtime'), version = version + 1 WHERE id = ?",
        delta, id);
    if (!r) return fallo(r.error());
    if (c->cambios() == 0) return fallo(noEncontrado());
  }
  return Obtener(id);
}

Resultado<models::ResumenInventario> Productos::Resumen() {
  // An aggregate: always one row.
  auto resumen = db_.una(
      "SELECT count(*), total(stock), total(precio * stock), total(costo * stock), "
      "count(CASE WHEN stock <= stock_min THEN 1 END) FROM productos",
      [](const db::Sentencia& st) {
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
