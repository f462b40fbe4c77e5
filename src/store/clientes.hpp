#pragma once
// The client list. No cache: every operation is one or two statements.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "error.hpp"
#include "models/cliente.hpp"

namespace store {

class Clientes {
 public:
  explicit Clientes(db::DB& db) : db_(db) {}

  // Every client, or those whose name or phone is LIKE %q% or whose phone is
  // the number `q` ends with; by name, ignoring ASCII case.
  Resultado<std::vector<models::Cliente>> Listar(std::string_view q);
  // A page of at most `limite` clients after the client `despues` (from the
  // first when absent), by name ignoring ASCII case, then id. A non-empty
  // `buscar` is looked for word by word in the folded name and phone. A
  // `despues` that names no client is not found.
  Resultado<models::PaginaClientes> Pagina(std::string_view buscar, std::optional<int64_t> despues,
                                           int limite);
  Resultado<models::Cliente> Obtener(int64_t id);
  // The clients (at most five, by name) whose phone is the same line as
  // `telefono`, however either was written; the client `salvo` left out.
  Resultado<std::vector<models::Cliente>> ConTelefono(std::string_view telefono, int64_t salvo);
  // Inserts name, phone, e-mail and notes; id and creation time come from the database.
  Resultado<models::Cliente> Crear(const models::Cliente& c);
  // Replaces all four editable fields. With a version, only the record of
  // that version: one saved meanwhile from another device is a conflict.
  Resultado<models::Cliente> Actualizar(int64_t id, const models::Cliente& c);
  // Orders and sales of the client keep their rows with no client (ON DELETE SET NULL).
  Resultado<void> Eliminar(int64_t id);

 private:
  db::DB& db_;
};

}  // namespace store
