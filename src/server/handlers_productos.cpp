// Products and stock.
#include "server/json_http.hpp"
#include "server/server.hpp"
#include "texto.hpp"

namespace server {

// Without `limite`, `despues` or `buscar` the whole filtered list (the
// plain form callers rely on); with any of them one page wrapped with its cursor (see leerPagina).
void Server::listarProductos(Peticion& p, Response& res) {
  // This branch takes its search text from `buscar` by way of leerPagina; `q` is read only by the
  // plain list below.
  if (esPaginada(p, "despues")) {
    auto pag = leerPagina(p, res, "despues");
    if (!pag) return;
    // Only the exact text "1" turns the `bajo` filter on: "true", or no value, leaves it off.
    auto pagina = Productos.Pagina(pag->buscar, p.consulta("categoria"), p.consulta("bajo") == "1",
                                   pag->cursor, pag->limite);
    if (!pagina) return manejarErrStore(res, pagina.error());
    // A failed summary does not fail the page: it goes out with the summary it already had.
    if (auto r = Productos.Resumen()) pagina->resumen = *r;
    return escribirJSON(res, 200, *pagina);
  }
  models::ListaProductos lista;
  auto productos =
      Productos.Listar(p.consulta("q"), p.consulta("categoria"), p.consulta("bajo") == "1");
  if (!productos) return manejarErrStore(res, productos.error());
  lista.productos = std::move(*productos);
  // The summary is a courtesy: without it the list still answers, with zeros.
  if (auto r = Productos.Resumen()) lista.resumen = *r;
  escribirJSON(res, 200, lista);
}

// Reads and completes a product body; answers 400 itself on failure.
std::optional<models::Producto> Server::leerProducto(Peticion& p, Response& res) {
  models::Producto prod;
  if (auto r = leerJSON(p, prod); !r) {
    escribirError(res, 400, r.error().texto);
    return std::nullopt;
  }
  // Trimming comes before the empty checks, so a name of spaces is refused and a category of
  // spaces gets the default.
  for (auto* s : {&prod.nombre, &prod.categoria, &prod.sku, &prod.proveedor, &prod.notas})
    *s = recortado(*s);
  if (prod.categoria.empty()) prod.categoria = "repuesto";
  if (prod.nombre.empty()) {
    escribirError(res, 400, "el producto necesita un nombre");
    return std::nullopt;
  }
  if (!cifrasValidas(res, {{"precio", prod.precio},
                           {"costo", prod.costo},
                           {"stock", prod.stock},
                           {"stock_min", prod.stock_min}}))
    return std::nullopt;
  // A negative price or cost that passed the check becomes 0, so -5 is stored as 0. Stock and
  // stock_min are not raised: they go on as sent.
  if (prod.precio < 0) prod.precio = 0;
  if (prod.costo < 0) prod.costo = 0;
  return prod;
}

void Server::crearProducto(Peticion& p, Response& res) {
  auto prod = leerProducto(p, res);
  // leerProducto has already written the 400, so nothing more is answered here.
  if (!prod) return;
  auto creado = Productos.Crear(*prod);
  if (!creado) return manejarErrStore(res, creado.error());
  escribirJSON(res, 201, *creado);
}

void Server::obtenerProducto(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirError(res, 400, "id inválido");
  auto prod = Productos.Obtener(*id);
  if (!prod) return manejarErrStore(res, prod.error());
  escribirJSON(res, 200, *prod);
}

void Server::actualizarProducto(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  // A bad id is answered before the body is read.
  if (!id) return escribirError(res, 400, "id inválido");
  auto prod = leerProducto(p, res);
  if (!prod) return;
  // The id travels apart from the product, because leerProducto fills that from the body alone and
  // never looks at the route.
  auto guardado = Productos.Actualizar(*id, *prod);
  if (!guardado) return manejarErrStore(res, guardado.error());
  escribirJSON(res, 200, *guardado);
}

void Server::eliminarProducto(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirError(res, 400, "id inválido");
  if (auto r = Productos.Eliminar(*id); !r) return manejarErrStore(res, r.error());
  res.status = 204;
}

void Server::ajustarStock(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirError(res, 400, "id inválido");
  models::AjusteStock a;
  if (auto r = leerJSON(p, a); !r) return escribirError(res, 400, r.error().texto);
  if (!cifrasValidas(res, {{"delta", a.delta}})) return;
  // The store gets the change, not a new total, so this handler needs no earlier read of the
  // stock. The product that comes back is the answer.
  auto prod = Productos.AjustarStock(*id, a.delta);
  if (!prod) return manejarErrStore(res, prod.error());
  escribirJSON(res, 200, *prod);
}

}  // namespace server
