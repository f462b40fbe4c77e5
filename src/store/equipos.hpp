#pragma once
// A device's past at the shop: the earlier orders of an IMEI or serial, so a
// returning device or a warranty claim is recognised at intake, and the
// devices each client has brought.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "error.hpp"
#include "json/campos.hpp"

namespace store {

// An earlier order of the same device.
struct OrdenPrevia {
  int64_t id = 0;
  std::string creado_en;
  std::string estado;
  std::string problema;
  std::string diagnostico;  // what was found and done
  std::string equipo, marca, modelo;
  std::string cliente_nombre;
  double costo = 0;

  static constexpr const char* tipo = "OrdenPrevia";
  static constexpr auto campos = std::make_tuple(
      json::campo("id", &OrdenPrevia::id), json::campo("creado_en", &OrdenPrevia::creado_en),
      json::campo("estado", &OrdenPrevia::estado), json::campo("problema", &OrdenPrevia::problema),
      json::campo("diagnostico", &OrdenPrevia::diagnostico),
      json::campo("equipo", &OrdenPrevia::equipo), json::campo("marca", &OrdenPrevia::marca),
      json::campo("modelo", &OrdenPrevia::modelo),
      json::campo("cliente_nombre", &OrdenPrevia::cliente_nombre),
      json::campo("costo", &OrdenPrevia::costo));
};

// One device a client brought, with how often and when last.
struct EquipoCliente {
  std::string equipo, marca, modelo, imei;
  int64_t ordenes = 0;
  int64_t ultima_orden = 0;
  std::string ultima_fecha;

  static constexpr const char* tipo = "EquipoCliente";
  static constexpr auto campos = std::make_tuple(
      json::campo("equipo", &EquipoCliente::equipo), json::campo("marca", &EquipoCliente::marca),
      json::campo("modelo", &EquipoCliente::modelo), json::campo("imei", &EquipoCliente::imei),
      json::campo("ordenes", &EquipoCliente::ordenes),
      json::campo("ultima_orden", &EquipoCliente::ultima_orden),
      json::campo("ultima_fecha", &EquipoCliente::ultima_fecha));
};

class Equipos {
 public:
  explicit Equipos(db::DB& db) : db_(db) {}

  // Orders whose IMEI/serial is exactly `imei` (trimmed by the caller), newest
  // first, without the order `excluir`; at most 50.
  Resultado<std::vector<OrdenPrevia>> Historial(std::string_view imei, int64_t excluir);
  // The client's devices, one per IMEI (or per kind, brand and model when it
  // has none), the most recently seen first.
  Resultado<std::vector<EquipoCliente>> DeCliente(int64_t clienteId);

 private:
  db::DB& db_;
};

}  // namespace store
