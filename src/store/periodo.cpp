#include "store/periodo.hpp"

#include <chrono>
#include <cstdio>
#include <optional>

namespace store {
namespace {

bool digitos(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

unsigned numero(std::string_view s) {
  unsigned n = 0;
  for (char c : s) n = n * 10 + static_cast<unsigned>(c - '0');
  return n;
}

std::optional<std::chrono::year_month_day> leerFecha(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  auto a = s.substr(0, 4), m = s.substr(5, 2), d = s.substr(8, 2);
  if (!digitos(a) || !digitos(m) || !digitos(d)) return std::nullopt;
  std::chrono::year_month_day f{std::chrono::year(static_cast<int>(numero(a))),
                                std::chrono::month(numero(m)), std::chrono::day(numero(d))};
  if (!f.ok()) return std::nullopt;
  return f;
}

}  // namespace

bool fechaValida(std::string_view s) {
  return leerFecha(s).has_value();
}

std::string diaSiguiente(std::string_view fecha) {
  auto f = leerFecha(fecha);
  // Past the last day of year 9999 (or for a text that is no date) the bound
  // is the text itself followed by a byte above every digit and separator.
  if (!f || (f->year() == std::chrono::year(9999) && f->month() == std::chrono::December &&
             f->day() == std::chrono::day(31)))
    return std::string(fecha) + "\x7f";
  return textoFecha(std::chrono::sys_days(*f) + std::chrono::days(1));
}

std::string textoFecha(std::chrono::year_month_day d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  return buf;
}

}  // namespace store
