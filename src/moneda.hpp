#pragma once
// Amounts written the way the shop writes them: its symbol, whole units or
// cents, its thousands and decimal marks. The printed documents and the CSV
// export share these; the web client has the same rules in base.js.
#include <cstdint>
#include <string>
#include <string_view>

struct Moneda {
  std::string simbolo = "$";
  int64_t decimales = 2;    // 0 or 2
  std::string miles = ",";  // ".", ",", " " or "" (no grouping)
  std::string decimal = ".";
  bool espacio = false;  // between the symbol and the number
};

// What a shop of that calling code ("57", "593"…) writes; a code without a
// known convention gets the default above.
Moneda monedaDePais(std::string_view codigo);

// Why the shop cannot write amounts that way, in words for the owner; empty
// when it can.
std::string problemaMoneda(const Moneda& m);

// The amount for a page: the symbol, then the number rounded to the shop's
// decimals (an exact half away from zero), the minus after the symbol. The
// spaces are no-break ones, so a number never wraps in the middle.
std::string textoMoneda(double v, const Moneda& m);

// The amount for a spreadsheet cell: no symbol, the shop's marks, at least
// the shop's decimals and every digit of the stored value beyond them.
std::string cifraMoneda(double v, const Moneda& m);
