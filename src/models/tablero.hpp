#pragma once
// The home's work board: what the counter has to act on now.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/campos.hpp"
#include "models/orden.hpp"

namespace models {

struct Tablero {
  double pendiente = 0;          // owed by orders not returned, overpaid ones adding 0
  int64_t con_saldo = 0;         // how many orders owe something
  int64_t nuevas_hoy = 0;        // taken in since local midnight
  int64_t dias_atraso = 0;       // the age that makes an order in repair late
  std::vector<Orden> listos;     // ready for pickup, waiting longest first
  std::vector<Orden> atrasadas;  // still in the shop's hands past dias_atraso, oldest first
  int64_t listos_n = 0;          // all of them, whatever the lists hold
  int64_t atrasadas_n = 0;
  // Open orders (not delivered nor returned) whose promised day has passed,
  // and those promised for today.
  int64_t vencidas_n = 0;
  int64_t vencen_hoy_n = 0;

  static constexpr const char* tipo = "Tablero";
  static constexpr auto campos = std::make_tuple(
      json::campo("pendiente", &Tablero::pendiente), json::campo("con_saldo", &Tablero::con_saldo),
      json::campo("nuevas_hoy", &Tablero::nuevas_hoy),
      json::campo("dias_atraso", &Tablero::dias_atraso), json::campo("listos", &Tablero::listos),
      json::campo("atrasadas", &Tablero::atrasadas), json::campo("listos_n", &Tablero::listos_n),
      json::campo("atrasadas_n", &Tablero::atrasadas_n),
      json::campo("vencidas_n", &Tablero::vencidas_n),
      json::campo("vencen_hoy_n", &Tablero::vencen_hoy_n));
};

// A page of a board list kept in the order of a time (ready since, taken in
// at): the cursor is that time and the id of the last order given, as text.
struct PaginaTablero {
  std::vector<Orden> ordenes;
  bool hay_mas = false;
  std::optional<std::string> siguiente;

  static constexpr const char* tipo = "PaginaTablero";
  static constexpr auto campos =
      std::make_tuple(json::campo("ordenes", &PaginaTablero::ordenes),
                      json::campo("hay_mas", &PaginaTablero::hay_mas),
                      json::campo("siguiente", &PaginaTablero::siguiente));
};

}  // namespace models
