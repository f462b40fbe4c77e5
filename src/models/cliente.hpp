#pragma once
// A client of the shop. Orders and counter sales may point to one.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/campos.hpp"

namespace models {

struct Cliente {
  int64_t id = 0;
  std::string nombre;
  std::string telefono;
  std::string email;
  std::string notas;
  std::string creado_en;  // set by the database: YYYY-MM-DD HH:MM:SS, local time
  // Bumped by every save. A save that sends the one it read is refused when
  // another device saved in between; a save that sends none overwrites.
  std::optional<int64_t> version;

  static constexpr const char* tipo = "Cliente";
  static constexpr auto campos = std::make_tuple(
      json::campo("id", &Cliente::id), json::campo("nombre", &Cliente::nombre),
      json::campo("telefono", &Cliente::telefono), json::campo("email", &Cliente::email),
      json::campo("notas", &Cliente::notas), json::campo("creado_en", &Cliente::creado_en),
      json::campoOmitible("version", &Cliente::version));
};

// One page of the client list, by name. `siguiente` is the cursor of the next
// page (pass it as `despues`), absent when no more follow.
struct PaginaClientes {
  std::vector<Cliente> clientes;
  bool hay_mas = false;
  std::optional<int64_t> siguiente;

  static constexpr const char* tipo = "PaginaClientes";
  static constexpr auto campos =
      std::make_tuple(json::campo("clientes", &PaginaClientes::clientes),
                      json::campo("hay_mas", &PaginaClientes::hay_mas),
                      json::campo("siguiente", &PaginaClientes::siguiente));
};

}  // namespace models
