#pragma once
// What the bin holds: one entry per deleted order, client or product.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/campos.hpp"

namespace models {

struct EnPapelera {
  int64_t id = 0;
  std::string tipo;  // "orden", "cliente" or "producto"
  int64_t objeto_id = 0;
  std::string titulo;  // what it was, in words, as the list shows it
  std::string borrado_en;
  std::string dispositivo;  // who deleted it
  std::string vence_en;     // when it goes for good

  static constexpr auto campos = std::make_tuple(
      json::campo("id", &EnPapelera::id), json::campo("tipo", &EnPapelera::tipo),
      json::campo("objeto_id", &EnPapelera::objeto_id), json::campo("titulo", &EnPapelera::titulo),
      json::campo("borrado_en", &EnPapelera::borrado_en),
      json::campo("dispositivo", &EnPapelera::dispositivo),
      json::campo("vence_en", &EnPapelera::vence_en));
};

struct PaginaPapelera {
  std::vector<EnPapelera> items;
  bool hay_mas = false;
  std::optional<int64_t> siguiente;

  static constexpr auto campos =
      std::make_tuple(json::campo("items", &PaginaPapelera::items),
                      json::campo("hay_mas", &PaginaPapelera::hay_mas),
                      json::campo("siguiente", &PaginaPapelera::siguiente));
};

// What came back, for the client to open it.
struct Restaurado {
  std::string tipo;
  int64_t objeto_id = 0;

  static constexpr auto campos = std::make_tuple(json::campo("tipo", &Restaurado::tipo),
                                                 json::campo("objeto_id", &Restaurado::objeto_id));
};

}  // namespace models
