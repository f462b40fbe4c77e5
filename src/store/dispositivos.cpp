/*
 * Stores the devices that hold a session and the owner's PIN record. A token's hash leads to its
 * row through PorHuella, and Visto refreshes the time and address that VistosDesde filters on;
 * Listar sorts by that time. Row 1 is the PC's own, which the deletions and VistosDesde leave out
 * in their SQL.
 */
#include "store/dispositivos.hpp"

namespace store {
namespace {

constexpr const char* kColumnas = "id, nombre, creado_en, visto_en, ip";

Dispositivo leer(const db::Sentencia& st) {
  return Dispositivo{st.entero(0), st.texto(1), st.texto(2), st.texto(3), st.texto(4)};
}

// A view of h's own 32 bytes, not a copy, so h must outlive its use.
std::string_view bytes(const Huella& h) {
  return {reinterpret_cast<const char*>(h.data()), h.size()};
}

}  // namespace

Resultado<std::optional<Dispositivo>> Dispositivos::PorHuella(const Huella& h) {
  return db_.quizas(
      std::string("SELECT ") + kColumnas + " FROM dispositivos WHERE token_sha256 = ?", leer,
      db::Blob{bytes(h)});
}

Resultado<Dispositivo> Dispositivos::Crear(std::string_view nombre, const Huella& h,
                                           std::string_view ip) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  if (auto r = c->ejecutar("INSERT INTO dispositivos (nombre, token_sha256, ip) VALUES (?, ?, ?)",
                           nombre, db::Blob{bytes(h)}, ip);
      !r)
    return fallo(r.error());
  // Uses the insert's connection, because the last id belongs to it, and picks up the columns the
  // insert left to the database.
  return c->una(std::string("SELECT ") + kColumnas + " FROM dispositivos WHERE id = ?", leer,
                c->ultimoId());
}

Resultado<std::optional<Dispositivo>> Dispositivos::Obtener(int64_t id) {
  return db_.quizas(std::string("SELECT ") + kColumnas + " FROM dispositivos WHERE id = ?", leer,
                    id);
}

Resultado<std::vector<Dispositivo>> Dispositivos::Listar() {
  // id <> 1 is 0 for the PC and 1 for the rest, so ascending order puts the PC first.
  return db_.lista(std::string("SELECT ") + kColumnas +
                       " FROM dispositivos ORDER BY id <> 1, visto_en DESC, id DESC",
                   leer);
}

Resultado<std::vector<Dispositivo>> Dispositivos::VistosDesde(std::chrono::hours horas) {
  // For 24 hours the modifier is "-24 hours". Visto writes local time in this same text format, so
  // comparing texts compares times.
  return db_.lista(std::string("SELECT ") + kColumnas +
                       " FROM dispositivos WHERE id <> 1 AND ip <> '' AND visto_en >= "
                       "datetime('now','localtime',?)",
                   leer, "-" + std::to_string(horas.count()) + " hours");
}

Resultado<void> Dispositivos::Quitar(int64_t id) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  if (auto r = c->ejecutar("DELETE FROM dispositivos WHERE id = ? AND id <> 1", id); !r) return r;
  // Asking to remove the PC also ends here, since the DELETE passes over row 1.
  if (c->cambios() == 0) return fallo(noEncontrado());
  return {};
}

Resultado<void> Dispositivos::QuitarTodos() {
  return db_.ejecutar("DELETE FROM dispositivos WHERE id <> 1");
}

Resultado<void> Dispositivos::Visto(int64_t id, std::string_view ip) {
  return db_.ejecutar(
      "UPDATE dispositivos SET visto_en = datetime('now','localtime'), ip = ? WHERE id = ?", ip,
      id);
}

Resultado<std::string> Dispositivos::RegistroPin() {
  auto r = db_.quizas("SELECT pin FROM dueno WHERE id = 1",
                      [](const db::Sentencia& st) { return st.texto(0); });
  if (!r) return fallo(r.error());
  return r->value_or("");
}

Resultado<void> Dispositivos::GuardarRegistroPin(std::string_view registro) {
  return db_.ejecutar("UPDATE dueno SET pin = ? WHERE id = 1", registro);
}

}  // namespace store
