#include "json/escritor.hpp"

#include <cstdlib>

#include "json/caracteres.hpp"
#include "texto.hpp"

namespace json::detalle {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes written as they are: printable ASCII other than the quote, the
// backslash and the three characters that matter inside HTML.
bool seguro(unsigned char b) {
  return b >= 0x20 && b < 0x80 && b != '"' && b != '\\' && b != '<' && b != '>' && b != '&';
}

void ponerEscape(std::string& out, unsigned char b) {
  if (escapeCorto(out, b)) return;
  out += "\\u00";
  out += kHex[b >> 4];
  out += kHex[b & 0xF];
}

// Plain decimal from the shortest digits: the digits and the position of the
// decimal point are the scientific form's, then padded with zeros as needed
// (1.2345678901234568e+20 is written 123456789012345680000, not its exact value).
void ponerDecimal(std::string& out, std::string_view cientifico) {
  auto e = cientifico.find('e');
  int exp = 0;
  std::from_chars(cientifico.data() + e + 1 + (cientifico[e + 1] == '+'),
                  cientifico.data() + cientifico.size(), exp);
  std::string digitos;
  for (char c : cientifico.substr(0, e)) {
    if (c == '-') out += c;
    if (c >= '0' && c <= '9') digitos += c;
  }
  auto n = static_cast<int>(digitos.size());
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out += digitos;
  } else if (n <= exp + 1) {
    out += digitos;
    out.append(static_cast<std::size_t>(exp + 1 - n), '0');
  } else {
    out.append(digitos, 0, static_cast<std::size_t>(exp + 1));
    out += '.';
    out.append(digitos, static_cast<std::size_t>(exp + 1));
  }
}

template <class F>
bool ponerFlotanteDe(std::string& out, F f) {
  if (!std::isfinite(f)) return false;
  char buf[64];
  auto fin = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific).ptr;
  std::string_view t(buf, static_cast<std::size_t>(fin - buf));
  F a = std::fabs(f);
  if (a == 0 || (a >= F(1e-6) && a < F(1e21))) {
    ponerDecimal(out, t);
    return true;
  }
  // Negative exponents lose their padding zero: 1e-07 becomes 1e-7.
  auto n = t.size();
  if (n >= 4 && t[n - 4] == 'e' && t[n - 3] == '-' && t[n - 2] == '0') {
    out.append(t.substr(0, n - 2));
    out += t[n - 1];
  } else {
    out.append(t);
  }
  return true;
}

}  // namespace

void ponerCadena(std::string& out, std::string_view s) {
  out += '"';
  std::size_t pendiente = 0;  // start of the bytes not yet copied
  auto copiar = [&](std::size_t hasta) { out.append(s.substr(pendiente, hasta - pendiente)); };
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (seguro(b)) {
      ++i;
      continue;
    }
    if (b < 0x80) {
      copiar(i);
      ponerEscape(out, b);
      pendiente = ++i;
      continue;
    }
    int largo = largoUtf8(s, i);
    if (largo == 0) {
      copiar(i);
      out += "\\ufffd";
      pendiente = ++i;
      continue;
    }
    uint32_t r = runaUtf8(s, i, largo);
    if (r == 0x2028 || r == 0x2029) {
      copiar(i);
      out += r == 0x2028 ? "\\u2028" : "\\u2029";
      pendiente = i + 3;
    }
    i += static_cast<std::size_t>(largo);
  }
  copiar(s.size());
  out += '"';
}

bool ponerFlotante(std::string& out, double d) {
  return ponerFlotanteDe(out, d);
}
bool ponerFlotante(std::string& out, float f) {
  return ponerFlotanteDe(out, f);
}

std::string textoNoSoportado(double d) {
  std::string v = std::isnan(d) ? "NaN" : d > 0 ? "+Inf" : "-Inf";
  return "json: unsupported value: " + v;
}

}  // namespace json::detalle
