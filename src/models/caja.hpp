#pragma once
// The till: the money taken since the last close, and each close that
// counted the drawer. Amounts are stored as whole cents and read as money.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/campos.hpp"

namespace models {

// One method's net total over a period (refunds taken off).
struct TotalMetodo {
  std::string metodo;
  double monto = 0;

  static constexpr const char* tipo = "TotalMetodo";
  static constexpr auto campos = std::make_tuple(json::campo("metodo", &TotalMetodo::metodo),
                                                 json::campo("monto", &TotalMetodo::monto));
};

// The open period: every payment after the last close.
struct CajaAbierta {
  std::optional<int64_t> ultimo_cierre;
  std::string desde;  // the last close's time; empty before the first close
  double fondo = 0;   // suggested: the last close's float
  std::vector<TotalMetodo> metodos;
  double efectivo_entra = 0;  // cash taken in
  double efectivo_sale = 0;   // cash given back (refunds and corrections), as a positive amount
  double esperado = 0;        // fondo + efectivo_entra − efectivo_sale
  int64_t pagos = 0;

  static constexpr const char* tipo = "CajaAbierta";
  static constexpr auto campos = std::make_tuple(
      json::campo("ultimo_cierre", &CajaAbierta::ultimo_cierre),
      json::campo("desde", &CajaAbierta::desde), json::campo("fondo", &CajaAbierta::fondo),
      json::campo("metodos", &CajaAbierta::metodos),
      json::campo("efectivo_entra", &CajaAbierta::efectivo_entra),
      json::campo("efectivo_sale", &CajaAbierta::efectivo_sale),
      json::campo("esperado", &CajaAbierta::esperado), json::campo("pagos", &CajaAbierta::pagos));
};

struct CierreCaja {
  int64_t id = 0;
  std::string creado_en;
  std::string desde;       // the previous close's time; empty for the first
  int64_t hasta_pago = 0;  // the last payment id it covers
  double fondo = 0;
  double efectivo_entra = 0;
  double efectivo_sale = 0;
  double esperado = 0;
  double contado = 0;
  double diferencia = 0;  // contado − esperado
  int64_t pagos = 0;
  std::string nota;
  std::string dispositivo;
  std::vector<TotalMetodo> metodos;

  static constexpr const char* tipo = "CierreCaja";
  static constexpr auto campos = std::make_tuple(
      json::campo("id", &CierreCaja::id), json::campo("creado_en", &CierreCaja::creado_en),
      json::campo("desde", &CierreCaja::desde), json::campo("hasta_pago", &CierreCaja::hasta_pago),
      json::campo("fondo", &CierreCaja::fondo),
      json::campo("efectivo_entra", &CierreCaja::efectivo_entra),
      json::campo("efectivo_sale", &CierreCaja::efectivo_sale),
      json::campo("esperado", &CierreCaja::esperado), json::campo("contado", &CierreCaja::contado),
      json::campo("diferencia", &CierreCaja::diferencia), json::campo("pagos", &CierreCaja::pagos),
      json::campo("nota", &CierreCaja::nota), json::campo("dispositivo", &CierreCaja::dispositivo),
      json::campo("metodos", &CierreCaja::metodos));
};

// The body of "Guardar cierre"; every other figure the server computes.
struct CierreNuevo {
  double fondo = 0;
  double contado = 0;
  std::string nota;

  static constexpr const char* tipo = "cierreReq";
  static constexpr auto campos = std::make_tuple(json::campo("fondo", &CierreNuevo::fondo),
                                                 json::campo("contado", &CierreNuevo::contado),
                                                 json::campo("nota", &CierreNuevo::nota));
};

struct PaginaCierres {
  std::vector<CierreCaja> cierres;
  bool hay_mas = false;
  std::optional<int64_t> siguiente;

  static constexpr const char* tipo = "PaginaCierres";
  static constexpr auto campos =
      std::make_tuple(json::campo("cierres", &PaginaCierres::cierres),
                      json::campo("hay_mas", &PaginaCierres::hay_mas),
                      json::campo("siguiente", &PaginaCierres::siguiente));
};

}  // namespace models
