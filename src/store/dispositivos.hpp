#pragma once
// The devices that hold a session of their own, and the owner PIN's record.
// Tokens and PINs are never stored as given: only their hashes.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/db.hpp"
#include "error.hpp"
#include "json/campos.hpp"

namespace store {

// The PC's own row: it is admitted by its address, holds no token and stays.
inline constexpr int64_t kDispositivoPC = 1;

struct Dispositivo {
  int64_t id = 0;
  std::string nombre;
  std::string creado_en;
  std::string visto_en;
  std::string ip;

  static constexpr auto campos = std::make_tuple(
      json::campo("id", &Dispositivo::id), json::campo("nombre", &Dispositivo::nombre),
      json::campo("creado_en", &Dispositivo::creado_en),
      json::campo("visto_en", &Dispositivo::visto_en), json::campo("ip", &Dispositivo::ip));
};

using Huella = std::array<unsigned char, 32>;

class Dispositivos {
 public:
  explicit Dispositivos(db::DB& d) : db_(d) {}

  // The device whose token has that SHA-256, if any.
  Resultado<std::optional<Dispositivo>> PorHuella(const Huella& h);
  Resultado<Dispositivo> Crear(std::string_view nombre, const Huella& h, std::string_view ip);
  Resultado<std::optional<Dispositivo>> Obtener(int64_t id);
  // Most recently seen first; the PC first of all.
  Resultado<std::vector<Dispositivo>> Listar();
  // The not-found error when no such device holds a session.
  Resultado<void> Quitar(int64_t id);
  // Every session but the PC's.
  Resultado<void> QuitarTodos();
  Resultado<void> Visto(int64_t id, std::string_view ip);
  // The devices seen within the last `horas`, with the address they were
  // seen from; never the PC.
  Resultado<std::vector<Dispositivo>> VistosDesde(std::chrono::hours horas);

  // The owner PIN's record; empty when none was set.
  Resultado<std::string> RegistroPin();
  Resultado<void> GuardarRegistroPin(std::string_view registro);

 private:
  db::DB& db_;
};

}  // namespace store
