#pragma once
// Phone numbers as the shop's country writes them. A number is typed with
// dashes, spaces, a trunk 0, a country code or (Argentina) a 15 after the
// area code; two ways of writing one line must compare equal.
#include <string>
#include <string_view>

// The national significant number of `tel` for the shop's country `pais`
// (its calling code, "54", "593"…): digits only, without international or
// trunk prefixes and without Argentina's mobile 9 and 15 or Mexico's old
// mobile 1. A number written in international form with another country's
// code is given whole, with that code and a leading "+".
std::string telefonoNacional(std::string_view tel, std::string_view pais);

// What the phone index holds: the national number's digits in reverse, so
// that a number typed without its area code (its last digits) is a prefix of
// it. Empty when fewer than kMinDigitosTelefono digits remain.
std::string claveTelefono(std::string_view tel, std::string_view pais);

// A search text that reads as a phone: only digits and the marks people put
// between them, and at least this many digits.
inline constexpr size_t kMinDigitosTelefono = 6;
bool pareceTelefono(std::string_view texto);
