#pragma once
// Counter sales: the request, the answer, the list row and the stored sale.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/campos.hpp"
#include "models/pago.hpp"

namespace models {

// One requested line: the price comes from the product at the time of the
// sale unless the counter gave its own (a discount, a price agreed there).
struct ItemVenta {
  int64_t producto_id = 0;
  double cantidad = 0;
  std::optional<double> precio_unit;

  static constexpr const char* tipo = "ItemVenta";
  static constexpr const char* paquete = "store";
  static constexpr auto campos =
      std::make_tuple(json::campo("producto_id", &ItemVenta::producto_id),
                      json::campo("cantidad", &ItemVenta::cantidad),
                      json::campoOmitible("precio_unit", &ItemVenta::precio_unit));
};

// The body of a new sale.
struct VentaNueva {
  std::optional<int64_t> cliente_id;
  std::string cliente_nombre;
  std::vector<ItemVenta> items;
  // How it was paid, one or two methods adding up to the total; absent: all in cash.
  std::vector<PagoNuevo> pagos;

  static constexpr const char* tipo = "ventaReq";
  static constexpr const char* paquete = "server";
  static constexpr auto campos = std::make_tuple(
      json::campo("cliente_id", &VentaNueva::cliente_id),
      json::campo("cliente_nombre", &VentaNueva::cliente_nombre),
      json::campo("items", &VentaNueva::items), json::campoOmitible("pagos", &VentaNueva::pagos));
};

struct VentaResultado {
  int64_t id = 0;
  double total = 0;
  int64_t items = 0;

  static constexpr const char* tipo = "VentaResultado";
  static constexpr const char* paquete = "store";
  static constexpr auto campos = std::make_tuple(json::campo("id", &VentaResultado::id),
                                                 json::campo("total", &VentaResultado::total),
                                                 json::campo("items", &VentaResultado::items));
};

struct VentaResumen {
  int64_t id = 0;
  std::string fecha;
  std::string cliente_nombre;
  double total = 0;
  int64_t items = 0;

  static constexpr const char* tipo = "VentaResumen";
  static constexpr const char* paquete = "store";
  static constexpr auto campos = std::make_tuple(
      json::campo("id", &VentaResumen::id), json::campo("fecha", &VentaResumen::fecha),
      json::campo("cliente_nombre", &VentaResumen::cliente_nombre),
      json::campo("total", &VentaResumen::total), json::campo("items", &VentaResumen::items));
};

struct VentaItemDet {
  std::string nombre;
  double cantidad = 0;
  double precio_unit = 0;
  double subtotal = 0;

  static constexpr const char* tipo = "VentaItemDet";
  static constexpr const char* paquete = "store";
  static constexpr auto campos =
      std::make_tuple(json::campo("nombre", &VentaItemDet::nombre),
                      json::campo("cantidad", &VentaItemDet::cantidad),
                      json::campo("precio_unit", &VentaItemDet::precio_unit),
                      json::campo("subtotal", &VentaItemDet::subtotal));
};

// A stored sale with its lines in the order they were stored.
struct VentaDetalle {
  int64_t id = 0;
  std::string cliente_nombre;
  double total = 0;
  std::string creado_en;
  std::vector<VentaItemDet> items;

  static constexpr const char* tipo = "VentaDetalle";
  static constexpr const char* paquete = "store";
  static constexpr auto campos =
      std::make_tuple(json::campo("id", &VentaDetalle::id),
                      json::campo("cliente_nombre", &VentaDetalle::cliente_nombre),
                      json::campo("total", &VentaDetalle::total),
                      json::campo("creado_en", &VentaDetalle::creado_en),
                      json::campo("items", &VentaDetalle::items));
};

}  // namespace models
