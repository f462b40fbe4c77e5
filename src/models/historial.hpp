#pragma once
// One line of the change history and a page of them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/campos.hpp"

namespace models {

struct Evento {
  int64_t id = 0;
  std::string creado_en;
  std::optional<int64_t> dispositivo_id;  // none: the code itself, or the program
  std::string dispositivo;                // the name it had then
  std::string entidad;                    // "orden", "cliente", "producto", "venta"
  int64_t entidad_id = 0;
  std::string accion;   // what kind of change, for the client's icons and filters
  std::string detalle;  // the change in words, as the timeline shows it

  static constexpr const char* tipo = "Evento";
  static constexpr auto campos = std::make_tuple(
      json::campo("id", &Evento::id), json::campo("creado_en", &Evento::creado_en),
      json::campo("dispositivo_id", &Evento::dispositivo_id),
      json::campo("dispositivo", &Evento::dispositivo), json::campo("entidad", &Evento::entidad),
      json::campo("entidad_id", &Evento::entidad_id), json::campo("accion", &Evento::accion),
      json::campo("detalle", &Evento::detalle));
};

struct PaginaHistorial {
  std::vector<Evento> eventos;
  bool hay_mas = false;
  std::optional<int64_t> siguiente;

  static constexpr const char* tipo = "PaginaHistorial";
  static constexpr auto campos =
      std::make_tuple(json::campo("eventos", &PaginaHistorial::eventos),
                      json::campo("hay_mas", &PaginaHistorial::hay_mas),
                      json::campo("siguiente", &PaginaHistorial::siguiente));
};

}  // namespace models
