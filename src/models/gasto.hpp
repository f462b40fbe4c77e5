#pragma once
// What a repair cost the shop, and the profit figures of one order.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "json/campos.hpp"

namespace models {

struct Gasto {
  int64_t id = 0;
  int64_t orden_id = 0;
  std::string tipo_gasto;  // JSON "tipo": "Repuesto", "Mano de obra"...
  std::string descripcion;
  double cantidad = 0;
  double costo_unit = 0;
  std::string proveedor;
  std::string observacion;
  std::optional<int64_t> producto_id;  // the product the part came from
  std::string creado_en;
  double total = 0;  // cantidad × costo_unit, never stored

  static constexpr const char* tipo = "Gasto";
  static constexpr auto campos = std::make_tuple(
      json::campo("id", &Gasto::id), json::campo("orden_id", &Gasto::orden_id),
      json::campo("tipo", &Gasto::tipo_gasto), json::campo("descripcion", &Gasto::descripcion),
      json::campo("cantidad", &Gasto::cantidad), json::campo("costo_unit", &Gasto::costo_unit),
      json::campo("proveedor", &Gasto::proveedor), json::campo("observacion", &Gasto::observacion),
      json::campoOmitible("producto_id", &Gasto::producto_id),
      json::campo("creado_en", &Gasto::creado_en), json::campo("total", &Gasto::total));
};

// An order's expenses with what was agreed, collected and earned.
struct GastosOrden {
  double acordado = 0;
  double cobrado = 0;
  double ganancia = 0;
  std::vector<Gasto> gastos;
  double gastos_total = 0;
  double saldo = 0;

  // The figures of an order agreed at `costo` with `abono` paid.
  static GastosOrden de(double costo, double abono, std::vector<Gasto> lista) {
    GastosOrden r;
    for (const auto& g : lista) r.gastos_total += g.total;
    r.gastos = std::move(lista);
    r.acordado = costo;
    r.cobrado = abono;
    r.saldo = costo - abono;
    r.ganancia = costo - r.gastos_total;
    return r;
  }

  static constexpr const char* tipo = "GastosOrden";
  static constexpr auto campos = std::make_tuple(
      json::campo("acordado", &GastosOrden::acordado),
      json::campo("cobrado", &GastosOrden::cobrado),
      json::campo("ganancia", &GastosOrden::ganancia), json::campo("gastos", &GastosOrden::gastos),
      json::campo("gastos_total", &GastosOrden::gastos_total),
      json::campo("saldo", &GastosOrden::saldo));
};

}  // namespace models
