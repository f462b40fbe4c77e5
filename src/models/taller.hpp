#pragma once
// The shop's own details, printed on every document and edited from the settings.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/campos.hpp"
#include "moneda.hpp"

namespace models {

// The name a shop goes by until it gives its own: the start-up option's
// default, and what the printed documents show when the name is empty.
inline constexpr const char* kNombreTallerPorDefecto = "Mi Taller";

struct TallerInfo {
  std::string nombre;
  std::string direccion;
  std::string telefono;
  std::string ruc;
  std::string codigo_pais;
  std::string horario;
  std::string garantia;
  std::string pie;
  // Unlock pattern and PIN also on the client's copies (ticket and the A4
  // sheet's first copy); off by default, since a lost ticket would hand them out.
  bool clave_copia_cliente = false;
  bool tiene_logo = false;  // computed on every read, never stored
  // Days of warranty from delivery, printed as a date on the delivery proof
  // (0: none printed).
  int64_t garantia_dias = 0;
  // The message to the client carries the diagnosis (internal by default).
  bool mensaje_diagnostico = false;
  // The device label's size, "50x25" or "58"; a save that leaves it out keeps it.
  std::optional<std::string> etiqueta;
  // The ways the shop takes money, "Efectivo" always among them; a save that
  // leaves it out keeps it.
  std::optional<std::vector<std::string>> metodos_pago;
  // How amounts are written (see moneda.hpp); each one a save leaves out is kept.
  std::optional<std::string> moneda_simbolo;
  std::optional<int64_t> moneda_decimales;
  std::optional<std::string> moneda_miles;
  std::optional<std::string> moneda_decimal;
  std::optional<bool> moneda_espacio;
  std::optional<int64_t> version;  // see Orden::version
  // This PC's first-run setup was saved or skipped; read only, set by its
  // own route, so a settings save from an older client never clears it.
  bool configurado = false;

  // The stored way of writing amounts; a field not read yet is the default's.
  Moneda moneda() const {
    Moneda m;
    return Moneda{moneda_simbolo.value_or(m.simbolo), moneda_decimales.value_or(m.decimales),
                  moneda_miles.value_or(m.miles), moneda_decimal.value_or(m.decimal),
                  moneda_espacio.value_or(m.espacio)};
  }

  static constexpr const char* tipo = "TallerInfo";
  static constexpr auto campos = std::make_tuple(
      json::campo("nombre", &TallerInfo::nombre), json::campo("direccion", &TallerInfo::direccion),
      json::campo("telefono", &TallerInfo::telefono), json::campo("ruc", &TallerInfo::ruc),
      json::campo("codigo_pais", &TallerInfo::codigo_pais),
      json::campo("horario", &TallerInfo::horario), json::campo("garantia", &TallerInfo::garantia),
      json::campo("pie", &TallerInfo::pie),
      json::campo("clave_copia_cliente", &TallerInfo::clave_copia_cliente),
      json::campo("tiene_logo", &TallerInfo::tiene_logo),
      json::campo("garantia_dias", &TallerInfo::garantia_dias),
      json::campo("mensaje_diagnostico", &TallerInfo::mensaje_diagnostico),
      json::campoOmitible("etiqueta", &TallerInfo::etiqueta),
      json::campoOmitible("metodos_pago", &TallerInfo::metodos_pago),
      json::campoOmitible("moneda_simbolo", &TallerInfo::moneda_simbolo),
      json::campoOmitible("moneda_decimales", &TallerInfo::moneda_decimales),
      json::campoOmitible("moneda_miles", &TallerInfo::moneda_miles),
      json::campoOmitible("moneda_decimal", &TallerInfo::moneda_decimal),
      json::campoOmitible("moneda_espacio", &TallerInfo::moneda_espacio),
      json::campoOmitible("version", &TallerInfo::version),
      json::campoOmitible("configurado", &TallerInfo::configurado));
};

}  // namespace models
