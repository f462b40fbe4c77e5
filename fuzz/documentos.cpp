// The stored texts the printable documents parse: the unlock pattern (any
// text), dates, and the numbers printed as money and quantities. The drawing
// holds only markup made here, and a quantity reads back as the same number.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "server/comprobante.hpp"
#include "texto.hpp"

namespace doc = server::documentos;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
  std::string_view texto(reinterpret_cast<const char*>(datos), n);
  auto puntos = doc::puntosPatron(texto);
  bool visto[10] = {};
  for (int p : puntos) {
    if (p < 1 || p > 9 || visto[p]) std::abort();
    visto[p] = true;
  }
  // The drawing depends on the points alone, so nothing of the text leaks into it.
  auto vista = doc::vistaPatron(texto);
  if ((puntos.size() >= 2) != !vista.svgSeguro.empty()) std::abort();
  if (!vista.svgSeguro.empty() && vista.svgSeguro != doc::patronSVGDibujo(puntos)) std::abort();
  doc::formatoFecha(texto);
  // Trimming keeps a piece of the text and is done after one pass.
  auto limpio = recortado(texto);
  if (texto.find(limpio) == std::string_view::npos || recortado(limpio) != limpio) std::abort();
  doc::dataURI(texto.substr(0, n / 2), texto.substr(n / 2));
  if (n >= 8) {
    double v;
    std::memcpy(&v, datos, 8);
    if (std::isfinite(v)) {
      if (!doc::money(v, Moneda{}).starts_with('$')) std::abort();
      auto c = doc::cant(v);
      if (c.find_first_of("eE") != std::string::npos || std::strtod(c.c_str(), nullptr) != v)
        std::abort();
    }
  }
  return 0;
}
