#pragma once
// The period report: repairs, counter sales and their breakdowns.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "json/campos.hpp"

namespace models {

struct ReporteFila {
  std::string nombre;  // device type or state
  int64_t ordenes = 0;
  double cobrado = 0;

  static constexpr const char* tipo = "ReporteFila";
  static constexpr const char* paquete = "store";
  static constexpr auto campos = std::make_tuple(json::campo("nombre", &ReporteFila::nombre),
                                                 json::campo("ordenes", &ReporteFila::ordenes),
                                                 json::campo("cobrado", &ReporteFila::cobrado));
};

// One month of a report that spans several: what came in (collected on the
// month's orders plus counter sales) and what was left of it.
struct ReporteMes {
  std::string mes;  // YYYY-MM
  double ingresos = 0;
  double ganancia = 0;

  static constexpr const char* tipo = "ReporteMes";
  static constexpr const char* paquete = "store";
  static constexpr auto campos = std::make_tuple(json::campo("mes", &ReporteMes::mes),
                                                 json::campo("ingresos", &ReporteMes::ingresos),
                                                 json::campo("ganancia", &ReporteMes::ganancia));
};

struct Reporte {
  std::string desde;
  std::string hasta;
  int64_t ordenes = 0;
  double facturado = 0;
  double cobrado = 0;
  double pendiente = 0;
  double gastos = 0;
  double ganancia = 0;
  double ventas = 0;
  int64_t ventas_n = 0;
  double ganancia_ventas = 0;
  double ingresos_total = 0;
  double ganancia_total = 0;
  std::vector<ReporteFila> por_tipo;
  std::vector<ReporteFila> por_estado;
  std::vector<ReporteMes> por_mes;  // only for a period that crosses a month

  // Adds the period's counter sales (how many, their total and the cost of
  // what was sold) to the repairs' figures.
  void sumarVentas(int64_t n, double total, double costo) {
    ventas = total;
    ventas_n = n;
    ganancia_ventas = total - costo;
    ingresos_total = ventas + cobrado;
    ganancia_total = ganancia_ventas + ganancia;
  }

  static constexpr const char* tipo = "Reporte";
  static constexpr const char* paquete = "store";
  static constexpr auto campos = std::make_tuple(
      json::campo("desde", &Reporte::desde), json::campo("hasta", &Reporte::hasta),
      json::campo("ordenes", &Reporte::ordenes), json::campo("facturado", &Reporte::facturado),
      json::campo("cobrado", &Reporte::cobrado), json::campo("pendiente", &Reporte::pendiente),
      json::campo("gastos", &Reporte::gastos), json::campo("ganancia", &Reporte::ganancia),
      json::campo("ventas", &Reporte::ventas), json::campo("ventas_n", &Reporte::ventas_n),
      json::campo("ganancia_ventas", &Reporte::ganancia_ventas),
      json::campo("ingresos_total", &Reporte::ingresos_total),
      json::campo("ganancia_total", &Reporte::ganancia_total),
      json::campo("por_tipo", &Reporte::por_tipo), json::campo("por_estado", &Reporte::por_estado),
      json::campoOmitible("por_mes", &Reporte::por_mes));
};

}  // namespace models
