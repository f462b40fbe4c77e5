#pragma once
// A payment: money that came in (or went back, negative) for an order or a
// counter sale, how it was paid, when, and on which device.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/campos.hpp"

namespace models {

// Why the money moved; the till close and the documents name them.
inline constexpr std::string_view kPagoAbono = "abono";          // the deposit at intake
inline constexpr std::string_view kPagoPago = "pago";            // a later payment on the order
inline constexpr std::string_view kPagoEntrega = "entrega";      // collected at delivery
inline constexpr std::string_view kPagoAjuste = "ajuste";        // the amount paid edited by hand
inline constexpr std::string_view kPagoReembolso = "reembolso";  // given back on a return
inline constexpr std::string_view kPagoVenta = "venta";          // a counter sale

inline constexpr std::string_view kEfectivo = "Efectivo";

// How documents name why the money moved.
inline std::string_view etiquetaMotivo(std::string_view motivo) {
  if (motivo == kPagoAbono) return "Abono";
  if (motivo == kPagoEntrega) return "Al entregar";
  if (motivo == kPagoAjuste) return "Ajuste";
  if (motivo == kPagoReembolso) return "Reembolso";
  if (motivo == kPagoVenta) return "Venta";
  return "Pago";
}

struct Pago {
  int64_t id = 0;
  std::optional<int64_t> orden_id;
  std::optional<int64_t> venta_id;
  double monto = 0;  // exact to the cent: stored as whole cents
  std::string metodo;
  std::string motivo;
  std::string dispositivo;
  std::string creado_en;

  static constexpr const char* tipo = "Pago";
  static constexpr auto campos = std::make_tuple(
      json::campo("id", &Pago::id), json::campoOmitible("orden_id", &Pago::orden_id),
      json::campoOmitible("venta_id", &Pago::venta_id), json::campo("monto", &Pago::monto),
      json::campo("metodo", &Pago::metodo), json::campo("motivo", &Pago::motivo),
      json::campo("dispositivo", &Pago::dispositivo), json::campo("creado_en", &Pago::creado_en));
};

// The body of "Registrar pago", and one part of a sale paid over two methods.
struct PagoNuevo {
  double monto = 0;
  std::string metodo;

  static constexpr const char* tipo = "pagoReq";
  static constexpr auto campos = std::make_tuple(json::campo("monto", &PagoNuevo::monto),
                                                 json::campo("metodo", &PagoNuevo::metodo));
};

}  // namespace models
