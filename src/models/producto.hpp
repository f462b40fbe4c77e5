#pragma once
// Inventory records: a product with its stock, and the whole-inventory summary.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/campos.hpp"

namespace models {

struct Producto {
  int64_t id = 0;
  std::string nombre;
  std::string categoria;
  std::string sku;
  double precio = 0;
  double costo = 0;
  double stock = 0;
  double stock_min = 0;  // at or below it the product counts as low
  std::string proveedor;
  std::string notas;
  std::string creado_en;
  // Bumped by every change, stock included; see Orden::version.
  std::optional<int64_t> version;

  static constexpr const char* tipo = "Producto";
  static constexpr auto campos = std::make_tuple(
      json::campo("id", &Producto::id), json::campo("nombre", &Producto::nombre),
      json::campo("categoria", &Producto::categoria), json::campo("sku", &Producto::sku),
      json::campo("precio", &Producto::precio), json::campo("costo", &Producto::costo),
      json::campo("stock", &Producto::stock), json::campo("stock_min", &Producto::stock_min),
      json::campo("proveedor", &Producto::proveedor), json::campo("notas", &Producto::notas),
      json::campo("creado_en", &Producto::creado_en),
      json::campoOmitible("version", &Producto::version));
};

struct ResumenInventario {
  int64_t productos = 0;
  double unidades = 0;
  double valor_venta = 0;
  double valor_costo = 0;
  int64_t bajo_stock = 0;
  double ganancia_pot = 0;

  static constexpr const char* tipo = "ResumenInventario";
  static constexpr const char* paquete = "store";
  static constexpr auto campos =
      std::make_tuple(json::campo("productos", &ResumenInventario::productos),
                      json::campo("unidades", &ResumenInventario::unidades),
                      json::campo("valor_venta", &ResumenInventario::valor_venta),
                      json::campo("valor_costo", &ResumenInventario::valor_costo),
                      json::campo("bajo_stock", &ResumenInventario::bajo_stock),
                      json::campo("ganancia_pot", &ResumenInventario::ganancia_pot));
};

// The answer of the product list: the filtered products and the summary of all.
struct ListaProductos {
  std::vector<Producto> productos;
  ResumenInventario resumen;

  static constexpr const char* tipo = "ListaProductos";
  static constexpr auto campos =
      std::make_tuple(json::campo("productos", &ListaProductos::productos),
                      json::campo("resumen", &ListaProductos::resumen));
};

// One page of the product list, with the summary of the whole inventory.
struct PaginaProductos {
  std::vector<Producto> productos;
  ResumenInventario resumen;
  bool hay_mas = false;
  std::optional<int64_t> siguiente;

  static constexpr const char* tipo = "PaginaProductos";
  static constexpr auto campos =
      std::make_tuple(json::campo("productos", &PaginaProductos::productos),
                      json::campo("resumen", &PaginaProductos::resumen),
                      json::campo("hay_mas", &PaginaProductos::hay_mas),
                      json::campo("siguiente", &PaginaProductos::siguiente));
};

// The body of a stock adjustment.
struct AjusteStock {
  double delta = 0;

  static constexpr const char* tipo = "ajusteStock";
  static constexpr const char* paquete = "server";
  static constexpr auto campos = std::make_tuple(json::campo("delta", &AjusteStock::delta));
};

}  // namespace models
