#pragma once
// The till close. A close covers every payment after the previous one, bound
// by payment id rather than time, so a payment made in the same second as a
// close is counted by exactly one of them.
#include <cstdint>
#include <optional>
#include <string>

#include "db/db.hpp"
#include "error.hpp"
#include "models/caja.hpp"

namespace store {

class Caja {
 public:
  explicit Caja(db::DB& d) : db_(d) {}

  Resultado<models::CajaAbierta> Abierta();
  // Computes the period from the rows at this moment, in the write
  // transaction that stores it; the amounts are whole cents.
  Resultado<models::CierreCaja> Cerrar(int64_t fondo, int64_t contado, const std::string& nota);
  Resultado<models::CierreCaja> Obtener(int64_t id);
  // Newest first; `antes` is the id the previous page ended at.
  Resultado<models::PaginaCierres> Pagina(int limite, std::optional<int64_t> antes);

 private:
  db::DB& db_;
};

}  // namespace store
