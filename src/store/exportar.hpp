#pragma once
// The shop's records as CSV files for a spreadsheet: what a Spanish-locale
// spreadsheet opens as columns, dates and numbers without an import dialog.
//   - UTF-8 with a byte-order mark (else accents come out garbled);
//   - ';' between fields (neither mark of an amount is ever one), CRLF between rows;
//   - dates as DD/MM/YYYY HH:MM:SS (the shop's local time as stored);
//   - amounts as the shop writes them, without the symbol, every digit kept
//     (80.000 or 45.50); quantities with the shop's decimal mark, no grouping;
//   - a text that a spreadsheet would run as a formula (=, +, -, @ first)
//     gets a leading apostrophe, which the spreadsheet hides.
// Patterns and PINs are never among the columns.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/db.hpp"
#include "error.hpp"
#include "moneda.hpp"

namespace store {

class Exportar {
 public:
  explicit Exportar(db::DB& db) : db_(db) {}

  // Whether there is an export of that name: ordenes, clientes, ventas, gastos, productos.
  static bool Existe(std::string_view tipo);
  // The BOM and the header row.
  static std::string Cabecera(std::string_view tipo);
  // Appends the rows after `despuesDe` (an id) to `salida`, a page at a time so
  // that the connection is never held while the answer is sent. Orders,
  // sales and expenses are those of the days `desde`..`hasta` (YYYY-MM-DD,
  // both included); clients and products are all. Returns the last id
  // written, or nothing when no row was left.
  Resultado<std::optional<int64_t>> Pagina(std::string_view tipo, std::string_view desde,
                                           std::string_view hasta, int64_t despuesDe,
                                           const Moneda& moneda, std::string& salida);

 private:
  db::DB& db_;
};

// One CSV field as above (exposed for tests of the format).
std::string campoCSV(std::string_view texto);
std::string numeroCSV(double v, std::string_view decimal = ",");
std::string fechaCSV(std::string_view fecha);

}  // namespace store
