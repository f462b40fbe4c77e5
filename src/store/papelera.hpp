#pragma once
// The bin: a deleted order (with its photos, signature and expenses), client
// or product leaves the live tables but is kept here whole for 30 days. A
// store moves a record in with `aPapelera`, inside the transaction of its
// delete; from here the owner puts it back under its own number or lets it go
// for good, and only then are the files of its photos and videos removed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "db/db.hpp"
#include "error.hpp"
#include "models/papelera.hpp"

namespace store {

inline constexpr int kDiasEnPapelera = 30;

// Copies the record `id` of `tipo` ("orden", "cliente" or "producto") and
// the rows that hang from it into the bin, on the caller's transaction. The
// caller deletes the live rows right after.
Resultado<void> aPapelera(db::Conexion& c, std::string_view tipo, int64_t id,
                          std::string_view titulo);

// Deletes the client or product `id` (`tipo` "cliente" or "producto") in one
// transaction: into the bin under its name, out of its table, and a line in
// its history. Not found when there is no such record.
Resultado<void> eliminarPorNombre(db::DB& d, std::string_view tipo, int64_t id);

class Papelera {
 public:
  Papelera(db::DB& d, std::filesystem::path carpetaAdjuntos)
      : db_(d), carpetaAdjuntos_(std::move(carpetaAdjuntos)) {}

  // Newest deletion first, a page after the entry `antes`.
  Resultado<models::PaginaPapelera> Pagina(std::optional<int64_t> antes, int limite);
  // Puts the entry's rows back as they were. A client gets back the orders
  // and sales that still have no client; a record whose client or product is
  // gone comes back without it.
  Resultado<models::Restaurado> Restaurar(int64_t id);
  // One entry, every entry, or those older than kDiasEnPapelera days, gone
  // for good with their files. Answers how many went.
  Resultado<void> Eliminar(int64_t id);
  Resultado<int> Vaciar();
  Resultado<int> Purgar();

 private:
  Resultado<int> quitar(int64_t id, std::string_view antesDe);

  db::DB& db_;
  std::filesystem::path carpetaAdjuntos_;
};

}  // namespace store
