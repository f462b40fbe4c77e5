#pragma once
// The pieces of the printable documents that depend on nothing but their
// input: money and quantity texts, the date text, the unlock pattern and its
// drawing, the device and state texts, and data URIs.
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "moneda.hpp"

namespace server::documentos {

// An amount as the shop writes it (moneda.hpp), like the web client shows it:
// with the default way -3 gives "$-3.00" and 1234.5 gives "$1,234.50".
std::string money(double v, const Moneda& m);

// A QR code of the text as an inline SVG (black modules on white, a quiet
// zone of two modules), built here and so safe to insert unescaped.
Resultado<std::string> svgQR(std::string_view texto);

// A whole number without a point; otherwise the shortest decimal text that
// reads back as the same double, never with an exponent.
std::string cant(double v);

// "YYYY-MM-DD HH:MM:SS" as "DD/MM/YYYY HH:MM"; any other text unchanged.
std::string formatoFecha(std::string_view s);

// The day `dias` days after the date that a stored time (YYYY-MM-DD…) starts
// with, as dd/mm/aaaa; empty when the text holds no valid date.
std::string fechaMasDias(std::string_view s, int64_t dias);

// The points 1 to 9 of a stored pattern, in order, repeats skipped; every
// other character is ignored, so any text is accepted.
std::vector<int> puntosPatron(std::string_view patron);

// The pattern as an inline SVG: lines in pattern order, the nine grid points,
// a ring on the first point. Expects at least two distinct points 1..9.
std::string patronSVGDibujo(const std::vector<int>& puntos);

// What a document shows of a stored pattern: a drawing with its caption, or
// the stored text when fewer than two points can be drawn.
struct PatronVista {
  std::string svgSeguro;  // markup built here, inserted unescaped
  std::string caption;
  std::string texto;
};
PatronVista vistaPatron(std::string_view patron);

// One-line device description: kind, brand and model without repeats.
std::string equipoTxt(std::string_view equipo, std::string_view marca, std::string_view modelo);

// The Spanish label of a state; older values read as their successors and an
// unknown value is shown as it is.
std::string estadoTxt(std::string_view estado);

// "data:<mime>;base64,<bytes>" with standard padded Base64; an empty or
// unusual media type is taken as image/png, since the URI goes in unescaped.
std::string dataURI(std::string_view mime, std::string_view bytes);

}  // namespace server::documentos
