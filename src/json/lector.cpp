/*
 * Supplies the non-template half of the JSON reader: a cursor that walks the text, the context
 * that builds type errors, and small helpers for both. The cursor keeps one position that its
 * methods move forward, and they do little checking because the text has already passed the
 * grammar check. Readers peek at the next byte with mirar, then call the method that fits that
 * kind of value. The context tracks the current record and key path, so entrar and salir must be
 * paired around each field.
 */
#include "json/lector.hpp"

#include <algorithm>
#include <cstdint>

#include "json/caracteres.hpp"

namespace json::detalle {

namespace {

// The four hex digits of a \u escape at s[i], or -1 when s[i] starts none.
long escapeU(std::string_view s, std::size_t i) {
  // Also called on whatever follows a high surrogate, so the text here may be no escape at all or
  // end too soon.
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  long r = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    auto c = static_cast<unsigned char>(s[k]);
    if (!hexadecimal(c)) return -1;
    // Setting bit 0x20 lowercases a letter, so both 'F' and 'f' give 15.
    r = r * 16 + (digito(c) ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return r;
}

}  // namespace

std::string nombreRegistro(const char* paquete, const char* tipo) {
  std::string p = paquete;
  return p.empty() ? tipo : p + "." + tipo;
}

bool desborda(std::string_view literal) {
  // Decimal exponent of the leading significant digit: positive for overflow,
  // negative for underflow (out-of-range conversions only happen at the extremes).
  std::size_t i = literal.starts_with('-') ? 1 : 0;
  long enteros = 0, primero = -1, posicion = 0;
  bool fraccion = false;
  for (; i < literal.size() && literal[i] != 'e' && literal[i] != 'E'; ++i) {
    if (literal[i] == '.') {
      fraccion = true;
      continue;
    }
    if (!fraccion) ++enteros;
    if (primero < 0 && literal[i] != '0') primero = posicion;
    ++posicion;
  }
  // All digits are zero, so no exponent can make the number too large.
  if (primero < 0) return false;
  long exp = 0, signo = 1;
  if (i < literal.size()) {
    ++i;
    if (literal[i] == '+' || literal[i] == '-') signo = literal[i++] == '-' ? -1 : 1;
    for (; i < literal.size(); ++i) exp = std::min(exp * 10 + (literal[i] - '0'), 1000000000L);
  }
  // For 1e400 this is 1 - 1 - 0 + 400 = 400, an overflow; for 0.001e-320 it is 1 - 1 - 3 - 320 =
  // -323, an underflow.
  return enteros - 1 - primero + signo * exp > 0;
}

std::string_view clase(char primero) {
  switch (primero) {
    case '{':
      return "object";
    case '[':
      return "array";
    case '"':
      return "string";
    case 't':
    case 'f':
      return "bool";
    default:
      return "number";
  }
}

char Cursor::mirar() {
  while (i_ < t_.size() && espacio(static_cast<unsigned char>(t_[i_]))) ++i_;
  return i_ < t_.size() ? t_[i_] : '\0';
}

bool Cursor::hayMas(char cierre) {
  char c = mirar();
  ++i_;
  if (c == cierre) return false;
  // The byte opens the first element, so it is handed back; a comma stays consumed.
  if (c != ',') --i_;
  return true;
}

std::string Cursor::clave() {
  auto k = cadena();
  mirar();
  ++i_;
  return k;
}

bool Cursor::booleano() {
  bool v = mirar() == 't';
  i_ += v ? 4 : 5;
  return v;
}

std::string_view Cursor::numero() {
  mirar();
  auto inicio = i_;
  while (i_ < t_.size() &&
         std::string_view("0123456789+-.eE").find(t_[i_]) != std::string_view::npos) {
    ++i_;
  }
  return t_.substr(inicio, i_ - inicio);
}

std::string_view Cursor::saltar() {
  char p = mirar();
  auto inicio = i_;
  auto saltarCadena = [&] {
    for (++i_; t_[i_] != '"'; ++i_) {
      if (t_[i_] == '\\') ++i_;
    }
    ++i_;
  };
  if (p == '{' || p == '[') {
    std::size_t profundidad = 0;
    do {
      char c = t_[i_];
      if (c == '"') {
        saltarCadena();
        // Jumps to the loop condition, still true inside the outer bracket. Skipping strings whole
        // keeps their brackets out of the depth count.
        continue;
      }
      if (c == '{' || c == '[') ++profundidad;
      if (c == '}' || c == ']') --profundidad;
      ++i_;
    } while (profundidad > 0);
  } else if (p == '"') {
    saltarCadena();
  } else {
    while (i_ < t_.size() && !espacio(static_cast<unsigned char>(t_[i_])) &&
           std::string_view(",]}").find(t_[i_]) == std::string_view::npos) {
      ++i_;
    }
  }
  return t_.substr(inicio, i_ - inicio);
}

// Unescapes: a \u surrogate pair makes one rune, a lone surrogate
// and every invalid UTF-8 byte become U+FFFD.
std::string Cursor::cadena() {
  mirar();
  std::string out;
  for (++i_; t_[i_] != '"';) {
    auto c = static_cast<unsigned char>(t_[i_]);
    if (c == '\\' && t_[i_ + 1] == 'u') {
      long r = escapeU(t_, i_);
      i_ += 6;
      if (r >= 0xD800 && r < 0xE000) {
        long baja = escapeU(t_, i_);
        if (r < 0xDC00 && baja >= 0xDC00 && baja < 0xE000) {
          // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
          r = 0x10000 + ((r - 0xD800) << 10) + (baja - 0xDC00);
          i_ += 6;
        } else {
          // Only the first escape has been consumed, so whatever follows is decoded on its own in
          // the next turn.
          r = 0xFFFD;
        }
      }
      ponerUtf8(out, static_cast<uint32_t>(r));
    } else if (c == '\\') {
      char e = t_[i_ + 1];
      std::string_view de = "bfnrt", a = "\b\f\n\r\t";
      auto k = de.find(e);
      // Quote, backslash and slash are not in the table and stand for themselves.
      out += k == std::string_view::npos ? e : a[k];
      i_ += 2;
    } else {
      int largo = largoUtf8(t_, i_);
      if (largo == 0) {
        out += "\xef\xbf\xbd";
        largo = 1;
      } else {
        out.append(t_.substr(i_, static_cast<std::size_t>(largo)));
      }
      i_ += static_cast<std::size_t>(largo);
    }
  }
  ++i_;
  return out;
}

Contexto::Marca Contexto::entrar(const char* estructura, const char* clave) {
  // The saved length lets salir drop this key and anything after it.
  Marca m{estructura_, ruta_.size()};
  estructura_ = estructura;
  ruta_.push_back(clave);
  return m;
}

void Contexto::salir(Marca m) {
  estructura_ = m.estructura;
  ruta_.resize(m.largo);
}

void Contexto::fallar(std::string texto) {
  // Decoding continues after an error, so later ones must not replace the first.
  if (!error) error = Error{std::move(texto)};
}

void Contexto::tipoErroneo(std::string_view valor, const std::string& tipo) {
  std::string texto = "json: cannot unmarshal " + std::string(valor) + " into Go ";
  if (estructura_ == nullptr && ruta_.empty()) {
    texto += "value of type " + tipo;
  } else {
    texto += "struct field " + std::string(estructura_ ? estructura_ : "") + ".";
    for (std::size_t i = 0; i < ruta_.size(); ++i) texto += (i ? "." : "") + std::string(ruta_[i]);
    texto += " of type " + tipo;
  }
  fallar(std::move(texto));
}

}  // namespace json::detalle
