/*
 * Turns stored values into the texts and inline SVG that the printed documents show. The functions
 * keep no state and can be called in any order. A pattern goes from vistaPatron through
 * puntosPatron to patronSVGDibujo, which places its points with posicion. Input that does not fit
 * seldom counts as an error: a date comes back unchanged or empty and an undrawable pattern falls
 * back to its text, while the QR code reports failure through its Resultado.
 */
#include "server/comprobante.hpp"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>
#include <qrcodegen/qrcodegen.hpp>

#include <exception>

#include "cripto/cripto.hpp"
#include "models/orden.hpp"
#include "texto.hpp"

namespace server::documentos {
namespace {

// NaN and infinities as the documents have always shown them.
const char* noFinito(double v) {
  if (std::isnan(v)) return "NaN";
  return v > 0 ? "+Inf" : "-Inf";
}

// Two ASCII digits at s[i], or -1.
int dosDigitos(std::string_view s, size_t i) {
  // There is no bounds check here: callers must have made sure that s[i + 1] exists, which both
  // date functions do by testing the length first.
  auto d = [&](size_t k) { return s[k] >= '0' && s[k] <= '9'; };
  if (!d(i) || !d(i + 1)) return -1;
  return (s[i] - '0') * 10 + (s[i + 1] - '0');
}

// `mes` must already be 1 to 12, because it indexes the table. By the century rule 2000 is a leap
// year and 1900 is not.
int diasDelMes(int mes, int anio) {
  static constexpr std::array<int, 12> dias{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool bisiesto = anio % 4 == 0 && (anio % 100 != 0 || anio % 400 == 0);
  return mes == 2 && bisiesto ? 29 : dias[mes - 1];
}

// Points run left to right and top to bottom on a 3 by 3 grid, 35 units apart from 15. Point 6 has
// column 2 and row 1, so it lands at (85, 50).
std::pair<int, int> posicion(int punto) {
  return {(punto - 1) % 3 * 35 + 15, (punto - 1) / 3 * 35 + 15};
}

}  // namespace

std::string money(double v, const Moneda& m) {
  return textoMoneda(v, m);
}

// The text is encoded as raw bytes at medium error correction. The library throws when the text is
// too long for the largest QR code, and the catch turns that into an error result, so callers must
// check it.
Resultado<std::string> svgQR(std::string_view texto) {
  try {
    auto qr = qrcodegen::QrCode::encodeSegments(
        {qrcodegen::QrSegment::makeBytes({texto.begin(), texto.end()})},
        qrcodegen::QrCode::Ecc::MEDIUM);
    constexpr int kMargen = 2;
    // The margin is counted on both sides: a code of 21 modules gives a view box of 25.
    const int lado = qr.getSize() + 2 * kMargen;
    std::string d;
    // Each dark module becomes a closed unit square in one shared path, shifted by the margin, so
    // module (0, 0) is written as "M2,2h1v1h-1z".
    for (int y = 0; y < qr.getSize(); ++y)
      for (int x = 0; x < qr.getSize(); ++x)
        if (qr.getModule(x, y)) d += fmt::format("M{},{}h1v1h-1z", x + kMargen, y + kMargen);
    return fmt::format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 {0} {0}\" "
        "shape-rendering=\"crispEdges\" aria-hidden=\"true\"><rect width=\"{0}\" "
        "height=\"{0}\" fill=\"#fff\"/><path d=\"{1}\" fill=\"#000\"/></svg>",
        lado, d);
  } catch (const std::exception& e) {
    return fallo(std::string("codificar QR: ") + e.what());
  }
}

std::string cant(double v) {
  if (!std::isfinite(v)) return noFinito(v);
  // Only inside the int64 range is the conversion defined, and only there can
  // the value equal its integer.
  if (std::fabs(v) < 9223372036854775808.0 && static_cast<double>(static_cast<int64_t>(v)) == v)
    return std::to_string(static_cast<int64_t>(v));
  // Fixed notation can be long: the largest double has 309 digits before the point and the tiniest
  // ones need over 320 characters, so 400 holds them all.
  std::array<char, 400> buf;
  auto [fin, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  if (ec != std::errc()) return fmt::format("{}", v);
  return std::string(buf.data(), fin);
}

std::string formatoFecha(std::string_view s) {
  // YYYY-MM-DD HH:MM:SS
  //           1111111111
  // 01234567890123456789
  if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':')
    return std::string(s);
  // The year is read as two pairs, 20 and 24 for 2024, and joined again as siglo * 100 + anio2.
  int siglo = dosDigitos(s, 0), anio2 = dosDigitos(s, 2), mes = dosDigitos(s, 5),
      dia = dosDigitos(s, 8), hora = dosDigitos(s, 11), min = dosDigitos(s, 14),
      seg = dosDigitos(s, 17);
  // The month range has to be settled here, before diasDelMes uses it as an index. Seconds are
  // checked although the result leaves them out.
  if (siglo < 0 || anio2 < 0 || mes < 1 || mes > 12 || dia < 1 || hora < 0 || hora > 23 ||
      min < 0 || min > 59 || seg < 0 || seg > 59)
    return std::string(s);
  if (dia > diasDelMes(mes, siglo * 100 + anio2)) return std::string(s);
  return fmt::format("{:02}/{:02}/{} {:02}:{:02}", dia, mes, s.substr(0, 4), hora, min);
}

// Only the first ten characters matter, so a bare date works as well as a full time. Passing 0
// days simply rewrites the date in the printed order.
std::string fechaMasDias(std::string_view s, int64_t dias) {
  if (s.size() < 10 || s[4] != '-' || s[7] != '-') return "";
  int siglo = dosDigitos(s, 0), anio2 = dosDigitos(s, 2), mes = dosDigitos(s, 5),
      dia = dosDigitos(s, 8);
  // Only non-digits are caught here; month 0, day 0 or 30 February get through to the calendar
  // check of f.ok().
  if (siglo < 0 || anio2 < 0 || mes < 0 || dia < 0) return "";
  std::chrono::year_month_day f{std::chrono::year(siglo * 100 + anio2),
                                std::chrono::month(static_cast<unsigned>(mes)),
                                std::chrono::day(static_cast<unsigned>(dia))};
  if (!f.ok()) return "";
  // Going through a count of days carries over month and year ends: 2024-01-31 plus 30 days gives
  // 01/03/2024.
  std::chrono::year_month_day fin{std::chrono::sys_days(f) + std::chrono::days(dias)};
  return fmt::format("{:02}/{:02}/{}", static_cast<unsigned>(fin.day()),
                     static_cast<unsigned>(fin.month()), static_cast<int>(fin.year()));
}

std::vector<int> puntosPatron(std::string_view patron) {
  // Bytes stand for characters here: no byte of a multi-byte UTF-8 sequence
  // falls in the ASCII digit range.
  std::vector<int> puntos;
  // Indexed by the digit itself, so slot 0 stays unused. "1-1-5" yields 1 and 5.
  std::array<bool, 10> tomado{};
  for (char c : patron) {
    if (c < '1' || c > '9') continue;
    int p = c - '0';
    if (tomado[p]) continue;
    tomado[p] = true;
    puntos.push_back(p);
  }
  return puntos;
}

std::string patronSVGDibujo(const std::vector<int>& puntos) {
  std::string svg =
      R"(<svg viewBox="0 0 100 100" xmlns="http://www.w3.org/2000/svg" class="pat-svg">)";
  // Each step joins a point to the one before it, so fewer than two points draw no line. Lines go
  // in first because SVG paints in document order and the circles must lie on top.
  for (size_t i = 1; i < puntos.size(); ++i) {
    auto [x1, y1] = posicion(puntos[i - 1]);
    auto [x2, y2] = posicion(puntos[i]);
    svg +=
        fmt::format(R"(<line x1="{}" y1="{}" x2="{}" y2="{}" stroke="#000" stroke-width="2.5"/>)",
                    x1, y1, x2, y2);
  }
  // Marks the visited points, which get a filled dot below while the others get a small hollow
  // one. The range test keeps a stray value from writing outside the array.
  std::array<bool, 10> en{};
  for (int p : puntos)
    if (p >= 1 && p <= 9) en[p] = true;
  for (int p = 1; p <= 9; ++p) {
    auto [x, y] = posicion(p);
    if (en[p])
      svg += fmt::format(R"(<circle cx="{}" cy="{}" r="5" fill="#000"/>)", x, y);
    else
      svg += fmt::format(
          R"(<circle cx="{}" cy="{}" r="3" fill="none" stroke="#000" stroke-width="1.2"/>)", x, y);
  }
  if (!puntos.empty()) {
    auto [x, y] = posicion(puntos.front());
    svg += fmt::format(
        R"(<circle cx="{}" cy="{}" r="8" fill="none" stroke="#000" stroke-width="1.5"/>)", x, y);
  }
  return svg + "</svg>";
}

// "1-2-5" gives a drawing with the caption "Inicio 1 → Fin 5", while "7" gives only the text "7".
// A drawing and the text are never both filled in.
PatronVista vistaPatron(std::string_view patron) {
  auto puntos = puntosPatron(patron);
  if (puntos.size() >= 2)
    return {patronSVGDibujo(puntos),
            fmt::format("Inicio {} \u2192 Fin {}", puntos.front(), puntos.back()), ""};
  if (recortado(patron).empty()) return {};
  return {"", "", std::string(patron)};
}

std::string equipoTxt(std::string_view equipo, std::string_view marca, std::string_view modelo) {
  std::string a = recortado(std::string(marca) + " " + std::string(modelo));
  std::string e = recortado(equipo);
  // The kind goes first, as in "Tablet · M X5" for kind "Tablet", brand "M" and model "X5". When
  // both sides are the same text it is shown once, by the next line.
  if (!a.empty() && !e.empty() && a != e) return e + " \u00B7 " + a;
  if (!a.empty()) return a;
  if (!e.empty()) return e;
  return "Equipo";
}

std::string estadoTxt(std::string_view estado) {
  // The printed sheet names the two older values too (a copy may still hold
  // them until the next start rewrites them).
  return std::string(models::etiquetaEstado(models::estadoActual(estado)));
}

std::string dataURI(std::string_view mime, std::string_view bytes) {
  // The type lands in an src attribute as it is: anything but a plain
  // type/subtype token is not trusted.
  bool limpio = !mime.empty() && mime.find('/') != std::string_view::npos;
  for (char c : mime) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '/' || c == '+' || c == '.' || c == '-';
    if (!ok) limpio = false;
  }
  // The fallback changes only the declared type; the bytes are encoded as they came.
  // "image/svg+xml" passes, while a type with parameters fails on its semicolon.
  std::string uri = "data:" + (limpio ? std::string(mime) : std::string("image/png")) + ";base64,";
  return uri + cripto::base64({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

}  // namespace server::documentos
