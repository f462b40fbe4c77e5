/*
 * Checks the raw head of a request before any parser sees it, and rebuilds it on the way.
 * finDeCabeza tells whether a whole head has arrived and where it ends; revisarCabeza takes that
 * head, walks it line by line and copies what it accepts into a new text. Neither keeps state
 * between calls, so finDeCabeza scans again from the start each time it is given a longer text.
 */
#include "server/cabeza.hpp"

#include <algorithm>
#include <optional>

namespace server {
namespace {

bool mismoNombre(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto baja = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return baja(x) == baja(y);
         });
}

std::string_view sinBlancos(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

size_t finDeCabeza(std::string_view texto) {
  size_t inicio = 0;
  for (size_t i = 0; i < texto.size(); ++i) {
    if (texto[i] != '\n') continue;
    if (i == 0 || texto[i - 1] != '\r') return std::string_view::npos;
    // A line holding only its CRLF ends the head. For "GET / HTTP/1.1\r\n\r\n" the second line
    // starts at 16, its LF is at 17, and the result is 18.
    if (i - 1 == inicio) return inicio == 0 ? std::string_view::npos : i + 1;
    inicio = i + 1;
  }
  return 0;
}

CabezaRevisada revisarCabeza(std::string_view cabeza) {
  CabezaRevisada r;
  std::optional<std::string_view> largo;
  bool transferencia = false;
  size_t pos = cabeza.find("\r\n");
  if (pos == std::string_view::npos) return {400, {}};
  r.texto.assign(cabeza.substr(0, pos + 2));  // the request line, for the library to judge
  pos += 2;
  while (pos < cabeza.size()) {
    size_t fin = cabeza.find("\r\n", pos);
    if (fin == std::string_view::npos) return {400, {}};
    auto linea = cabeza.substr(pos, fin - pos);
    pos = fin + 2;
    if (linea.empty()) break;
    auto dosPuntos = linea.find(':');
    if (dosPuntos == std::string_view::npos || dosPuntos == 0) return {400, {}};
    auto nombre = linea.substr(0, dosPuntos);
    // This also refuses a folded line that contains a colon, since it begins with a blank; one
    // without a colon has already failed above.
    if (nombre.find_first_of(" \t") != std::string_view::npos) return {400, {}};
    auto valor = sinBlancos(linea.substr(dosPuntos + 1));
    if (mismoNombre(nombre, "Content-Length")) {
      // The values are compared as text, so "5" and "05" count as different. Equal repeats pass
      // and are both copied.
      if (largo && *largo != valor) return {400, {}};
      largo = valor;
    } else if (mismoNombre(nombre, "Transfer-Encoding")) {
      transferencia = true;
    } else if (mismoNombre(nombre, kCabeceraRango)) {
      // Dropping the client's own copy means that a header of this name in the result can only
      // come from a Range line.
      continue;
    } else if (mismoNombre(nombre, "Range")) {
      r.texto += kCabeceraRango;
      r.texto += ": ";
      r.texto += valor;
      r.texto += "\r\n";
      continue;
    }
    r.texto.append(linea);
    r.texto += "\r\n";
  }
  if (largo && transferencia) return {400, {}};
  r.texto += "\r\n";
  return r;
}

}  // namespace server
