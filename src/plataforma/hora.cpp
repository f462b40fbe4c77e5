/*
 * Turns instants into local text and reads one fixed form back. Reading checks shape, digits and
 * calendar before calling mktime, which would otherwise quietly roll 31 February over into March.
 */
#include "plataforma/hora.hpp"

namespace plataforma {

std::string horaLocal(std::time_t t, const char* formato) {
  std::tm local = tmLocal(t);
  char buf[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"  // callers pass fixed formats
  size_t n = std::strftime(buf, sizeof buf, formato, &local);
#pragma GCC diagnostic pop
  // strftime returns 0 when the text and its terminator do not fit in `buf`, which gives an empty
  // string.
  return std::string(buf, n);
}

std::optional<std::time_t> leerHoraLocal(std::string_view s) {
  // Positions of the digits in "YYYY-MM-DD HH:MM:SS".
  if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':')
    return std::nullopt;
  // A non-digit gives -1, which the range checks below reject.
  auto numero = [&](size_t desde, size_t n) -> int {
    int v = 0;
    for (size_t i = desde; i < desde + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return -1;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  int anio = numero(0, 4), mes = numero(5, 2), dia = numero(8, 2);
  int hora = numero(11, 2), minuto = numero(14, 2), segundo = numero(17, 2);
  if (anio < 0 || mes < 1 || mes > 12 || dia < 1 || hora < 0 || hora > 23 || minuto < 0 ||
      minuto > 59 || segundo < 0 || segundo > 59)
    return std::nullopt;
  static constexpr int kDias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool bisiesto = (anio % 4 == 0 && anio % 100 != 0) || anio % 400 == 0;
  // For 2024-02-29 the limit is 28 + 1, so it passes; 1900 divides by 100 but not by 400, so its
  // limit stays 28.
  if (dia > kDias[mes - 1] + (mes == 2 && bisiesto ? 1 : 0)) return std::nullopt;
  std::tm tm{};
  tm.tm_year = anio - 1900;
  tm.tm_mon = mes - 1;
  tm.tm_mday = dia;
  tm.tm_hour = hora;
  tm.tm_min = minuto;
  tm.tm_sec = segundo;
  tm.tm_isdst = -1;  // let the system say whether summer time applied
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return t;
}

}  // namespace plataforma
