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

// One month of a report that spans several: what was paid in the month
// (repairs and counter sales, refunds taken off) and what was left of it
// after the expenses of the month's orders and the cost of its sales.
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

// The money paid by one method in the period, refunds taken off.
struct ReporteMetodo {
  std::string metodo;
  double monto = 0;

  static constexpr const char* tipo = "ReporteMetodo";
  static constexpr const char* paquete = "store";
  static constexpr auto campos = std::make_tuple(json::campo("metodo", &ReporteMetodo::metodo),
                                                 json::campo("monto", &ReporteMetodo::monto));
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
  // The money as it came in: every payment made in the period (repairs and
  // sales, refunds taken off), whatever day its order came in; a closed
  // month never changes afterwards.
  double pagado = 0;
  double pagado_reparaciones = 0;
  double pagado_ventas = 0;
  std::vector<ReporteMetodo> por_metodo;
  // Owed today on every order, as the home counts it.
  double por_cobrar = 0;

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
      json::campoOmitible("por_mes", &Reporte::por_mes), json::campo("pagado", &Reporte::pagado),
      json::campo("pagado_reparaciones", &Reporte::pagado_reparaciones),
      json::campo("pagado_ventas", &Reporte::pagado_ventas),
      json::campo("por_metodo", &Reporte::por_metodo),
      json::campo("por_cobrar", &Reporte::por_cobrar));
};

}  // namespace models
