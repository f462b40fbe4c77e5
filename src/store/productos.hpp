#pragma once
// Products and their stock. Every stock-taking change clamps at 0.
#include <optional>
#include <string>
#include <vector>

#include "db/db.hpp"
#include "error.hpp"
#include "models/producto.hpp"

namespace store {

class Productos {
 public:
  explicit Productos(db::DB& d) : db_(d) {}

  // Filtered by a search text (name, SKU or supplier), a category ("todos" or
  // empty for all) and the low-stock flag; ordered by name without case.
  Resultado<std::vector<models::Producto>> Listar(std::string_view q, std::string_view categoria,
                                                  bool bajo);
  // A page of at most `limite` products by name without case, then id, after
  // the product `despues`. `buscar` is looked for word by word, folded
  // (accents and case ignored), each word in the name, SKU or supplier; the
  // category and low-stock filters are those of Listar. The summary is of the
  // whole inventory.
  Resultado<models::PaginaProductos> Pagina(std::string_view buscar, std::string_view categoria,
                                            bool bajo, std::optional<int64_t> despues, int limite);
  Resultado<models::Producto> Obtener(int64_t id);
  Resultado<models::Producto> Crear(const models::Producto& p);
  Resultado<models::Producto> Actualizar(int64_t id, const models::Producto& p);
  Resultado<void> Eliminar(int64_t id);
  // stock = max(0, stock + delta)
  Resultado<models::Producto> AjustarStock(int64_t id, double delta);
  // One aggregate over the whole inventory.
  Resultado<models::ResumenInventario> Resumen();

 private:
  db::DB& db_;
};

// The eleven columns every product read selects, in this order.
inline constexpr const char* kColumnasProducto =
    "id, nombre, categoria, sku, precio, costo, stock, stock_min, proveedor, notas, creado_en, "
    "version";

models::Producto scanProducto(const db::Sentencia& st);

}  // namespace store
