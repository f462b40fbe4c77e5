#pragma once
// Saves from a form carry the version of the record they were based on. The
// UPDATE names it (`AND (?n IS NULL OR version = ?n)`, with `version =
// version + 1` in its SET); when it changed nothing, this tells a missing row
// from one another device saved meanwhile.
#include <cstdint>
#include <string>
#include <string_view>

#include "db/db.hpp"
#include "error.hpp"

namespace store {

// `existe` is "SELECT 1 FROM <table> WHERE id = ?", a literal of the caller.
inline Error faltaOConflicto(db::Conexion& c, std::string_view existe, int64_t id,
                             std::string mensaje) {
  auto fila = c.quizas(
      existe, [](const db::Sentencia&) { return true; }, id);
  if (!fila) return fila.error();
  return *fila ? conflicto(std::move(mensaje)) : noEncontrado();
}

}  // namespace store
