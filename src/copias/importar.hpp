#pragma once
// A copy is never put in place as it came: its rows are read from the file
// opened read-only and written, value by value and checked as the API checks
// them, into a database this program made with its own schema. Nothing else
// of the copy comes along: no trigger, view, extra table or index can run or
// survive, and an older schema is read by column name.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "db/db.hpp"
#include "error.hpp"

namespace copias {

struct Importado {
  // Objects of the copy that were left behind ("disparador x", "vista y"…).
  std::vector<std::string> ignorados;
};

// Why an import stopped: the copy holds something we refuse (the text names
// the table and row), or this PC failed.
struct ErrorImportar {
  bool copiaInvalida = true;
  std::string texto;
};

// Turns an encrypted pattern or PIN of the copy into one sealed with this
// PC's key; empty when the copy already uses it.
using Resellar = std::function<std::string(const std::string&)>;

// Reads `copia` (read-only; its schema never runs) into `destino`, a
// database just made by db::DB::Open. The copy must already be known to be
// an intact database of ours, no newer than this program.
std::expected<Importado, ErrorImportar> importar(const std::filesystem::path& copia,
                                                 db::DB& destino, const Resellar& resellar);

// Whether `valor` is a stored date and time (YYYY-MM-DD HH:MM:SS).
bool esFechaHora(std::string_view valor);

}  // namespace copias
