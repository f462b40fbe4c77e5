#pragma once
// A work order: one device in for repair, and the workflow states it moves through.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/campos.hpp"

namespace models {

// One order state: the value the API carries and the label people read.
struct EstadoOrden {
  std::string_view valor;
  std::string_view etiqueta;
};

// The states the code acts on by name.
inline constexpr std::string_view kEstadoInicial = "recibido";
inline constexpr std::string_view kEstadoReparacion = "reparacion";
inline constexpr std::string_view kEstadoListo = "listo";
inline constexpr std::string_view kEstadoEntregado = "entregado";
inline constexpr std::string_view kEstadoDevuelto = "devuelto";

// The seven states in workflow order. Filters, counts, menus, the report and
// the printed documents all follow this order.
inline constexpr std::array<EstadoOrden, 7> kEstados{{
    {kEstadoInicial, "Recibido"},
    {"presupuestado", "Presupuestado"},
    {kEstadoReparacion, "En reparación"},
    {kEstadoListo, "Listo para retirar"},
    {kEstadoEntregado, "Entregado"},
    {"garantia", "Garantía"},
    {kEstadoDevuelto, "Devuelto sin reparar"},
}};

// Exact, case-sensitive membership in the list.
constexpr bool esEstadoValido(std::string_view v) {
  for (const auto& e : kEstados)
    if (e.valor == v) return true;
  return false;
}

// An older version's names of two states, read as today's; any other value as
// it is.
constexpr std::string_view estadoActual(std::string_view v) {
  if (v == "en_proceso") return kEstadoReparacion;
  if (v == "reparado") return kEstadoListo;
  return v;
}

// The label of a state; a value outside the list is shown as it is.
constexpr std::string_view etiquetaEstado(std::string_view v) {
  for (const auto& e : kEstados)
    if (e.valor == v) return e.etiqueta;
  return v;
}

struct Orden {
  int64_t id = 0;
  std::optional<int64_t> cliente_id;
  std::string cliente_nombre;  // joined from the client, never stored in the order
  std::string cliente_tel;     // joined from the client, never stored in the order
  std::string equipo;
  std::string marca;
  std::string modelo;
  std::string imei;
  std::string problema;
  std::string diagnostico;
  std::string estado;
  double costo = 0;    // price agreed with the client
  double abono = 0;    // paid so far
  std::string patron;  // in clear here; encrypted in the database
  std::string pin;     // in clear here; encrypted in the database
  std::string notas;
  std::string creado_en;
  std::string actualizado_en;
  std::string devolucion_motivo;
  std::string devolucion_detalle;
  double devolucion_reembolso = 0;
  bool tiene_firma = false;  // computed on every read; the image itself is never here
  // Set once, when the device went back to its owner (or back unrepaired);
  // empty until then. Saves of the form never write them.
  std::string entregado_en;
  std::string devuelto_en;
  // Bumped by every change of the order. A save that sends the one it read
  // is refused when another device changed the order in between (a delivery,
  // a payment, a state); a save that sends none overwrites.
  std::optional<int64_t> version;
  // Intake: what came with the device ("Chip, Cargador, …"), its condition on
  // arrival, and the day promised to the client (YYYY-MM-DD). Read back only
  // when stored; a save that leaves one out keeps what was stored, so callers
  // that never sent them see and change nothing new.
  std::optional<std::string> accesorios;
  std::optional<std::string> condicion;
  std::optional<std::string> fecha_prometida;
  // How the money the request adds to `abono` was paid (a method of the
  // shop's list; cash when absent). Only read from requests.
  std::optional<std::string> metodo_pago;

  static constexpr const char* tipo = "Orden";
  static constexpr auto campos = std::make_tuple(
      json::campo("id", &Orden::id), json::campo("cliente_id", &Orden::cliente_id),
      json::campoOmitible("cliente_nombre", &Orden::cliente_nombre),
      json::campoOmitible("cliente_tel", &Orden::cliente_tel),
      json::campo("equipo", &Orden::equipo), json::campo("marca", &Orden::marca),
      json::campo("modelo", &Orden::modelo), json::campo("imei", &Orden::imei),
      json::campo("problema", &Orden::problema), json::campo("diagnostico", &Orden::diagnostico),
      json::campo("estado", &Orden::estado), json::campo("costo", &Orden::costo),
      json::campo("abono", &Orden::abono), json::campo("patron", &Orden::patron),
      json::campo("pin", &Orden::pin), json::campo("notas", &Orden::notas),
      json::campo("creado_en", &Orden::creado_en),
      json::campo("actualizado_en", &Orden::actualizado_en),
      json::campo("devolucion_motivo", &Orden::devolucion_motivo),
      json::campo("devolucion_detalle", &Orden::devolucion_detalle),
      json::campo("devolucion_reembolso", &Orden::devolucion_reembolso),
      json::campo("tiene_firma", &Orden::tiene_firma),
      json::campoOmitible("entregado_en", &Orden::entregado_en),
      json::campoOmitible("devuelto_en", &Orden::devuelto_en),
      json::campoOmitible("version", &Orden::version),
      json::campoOmitible("accesorios", &Orden::accesorios),
      json::campoOmitible("condicion", &Orden::condicion),
      json::campoOmitible("fecha_prometida", &Orden::fecha_prometida),
      json::campoOmitible("metodo_pago", &Orden::metodo_pago));
};

// One page of the order list, newest first. `siguiente` is the cursor of the
// next page (pass it as `antes`), absent when no more follow.
struct PaginaOrdenes {
  std::vector<Orden> ordenes;
  bool hay_mas = false;
  std::optional<int64_t> siguiente;

  static constexpr const char* tipo = "PaginaOrdenes";
  static constexpr auto campos =
      std::make_tuple(json::campo("ordenes", &PaginaOrdenes::ordenes),
                      json::campo("hay_mas", &PaginaOrdenes::hay_mas),
                      json::campo("siguiente", &PaginaOrdenes::siguiente));
};

// A brand and model pair already typed in some order.
struct MarcaModelo {
  std::string marca;
  std::string modelo;

  static constexpr const char* tipo = "MarcaModelo";
  static constexpr const char* paquete = "store";
  static constexpr auto campos = std::make_tuple(json::campo("marca", &MarcaModelo::marca),
                                                 json::campo("modelo", &MarcaModelo::modelo));
};

// The brand and model suggestions of the order form.
struct Catalogo {
  std::vector<std::string> marcas;
  std::vector<MarcaModelo> modelos;

  static constexpr const char* tipo = "catalogo";
  static constexpr const char* paquete = "server";
  static constexpr auto campos = std::make_tuple(json::campo("marcas", &Catalogo::marcas),
                                                 json::campo("modelos", &Catalogo::modelos));
};

}  // namespace models
