// The grammar check that finds the first value of a body, with the error
// texts clients already show.
#include <cstdint>
#include <vector>

#include "json/caracteres.hpp"
#include "json/lector.hpp"

namespace json::detalle {

namespace {

// Runes the error texts quote as they are; an approximation outside Latin-1 that
// covers the separators, format characters and private use areas.
bool imprimible(uint32_t r) {
  if (r < 0x80) return r >= 0x20 && r != 0x7f;
  // Up to U+00A0 this drops the C1 controls and the no-break space; U+00AD is the soft hyphen.
  if (r <= 0xA0 || r == 0xAD || r == 0x1680 || r == 0x180E || r == 0x3000 || r == 0xFEFF) {
    return false;
  }
  if ((r >= 0x2000 && r <= 0x200F) || (r >= 0x2028 && r <= 0x202F) ||
      (r >= 0x205F && r <= 0x206F) || (r >= 0xFFF9 && r <= 0xFFFB)) {
    return false;
  }
  // The mask matches the last two code points of any plane (U+FFFE, U+FFFF, U+1FFFE...), which are
  // noncharacters.
  if ((r >= 0xE000 && r <= 0xF8FF) || r >= 0xF0000 || (r & 0xFFFE) == 0xFFFE) return false;
  return true;
}

// Appends one rune as it reads inside quotes of the kind `comilla`. The order of the tests
// matters: the backslash and the quote are printable too, so they must be escaped before
// `imprimible` lets them through.
void citarRuna(std::string& out, uint32_t r, char comilla) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Parallel lists: the character at one position of `de` is escaped with the letter at the same
  // position of `a`.
  constexpr std::string_view de = "\a\b\f\n\r\t\v\\", a = "abfnrtv\\";
  // Without the range test the cast would cut larger runes down to a byte, and U+010A would be
  // quoted as a line break.
  if (auto k = r < 0x80 ? de.find(static_cast<char>(r)) : de.npos; k != de.npos) {
    out += '\\';
    out += a[k];
    return;
  }
  // Only the enclosing quote is escaped, so an apostrophe inside double quotes stays plain.
  if (r == static_cast<unsigned char>(comilla)) {
    out += '\\';
    out += comilla;
  } else if (imprimible(r)) {
    ponerUtf8(out, r);
  } else if (r < 0x20 || r == 0x7f) {
    out += "\\x";
    out += kHex[r >> 4];
    out += kHex[r & 0xF];
  } else {
    out += r < 0x10000 ? "\\u" : "\\U";
    for (int s = r < 0x10000 ? 12 : 28; s >= 0; s -= 4) out += kHex[r >> s & 0xF];
  }
}

// A byte as a syntax error names it: 'x', '\n', 'ÿ'.
std::string caracterCitado(unsigned char c) {
  std::string out = "'";
  // The byte stands for the code point of the same number, without decoding UTF-8: the first byte
  // of "é" (C3) is named 'Ã'.
  citarRuna(out, c, '\'');
  return out + "'";
}

// The grammar check, one byte at a time, with its error texts.
class Escaner {
 public:
  // `FinCompuesto` means the byte just read closed an object or array and belongs to it; `Fin`
  // means the top value had ended before this byte, which is not part of it. After `Error` the
  // text is in `error`.
  enum class Paso { Seguir, FinCompuesto, Fin, Error };
  Paso paso(unsigned char c);
  bool vacio() const { return pila_.empty(); }
  std::string error;

 private:
  enum class Estado {
    Valor,
    ValorOVacio,
    Clave,
    ClaveOVacio,
    Cadena,
    Escape,
    // `paso` moves through U0 to U3 by adding one, so these four must stay consecutive and in
    // order.
    U0,
    U1,
    U2,
    U3,
    Menos,
    Cero,
    Digitos,
    Punto,
    Fraccion,
    Exp,
    ExpSigno,
    ExpDigitos,
    Literal,
    FinValor,
    FinTope,
  };
  // One entry per open object or array, telling which part of it is being read; `finValor` uses it
  // to decide what may follow a value.
  enum class Nivel : uint8_t { ClaveObjeto, ValorObjeto, ValorArreglo };
  static constexpr std::size_t kProfundidadMax = 10000;

  Paso fallar(unsigned char c, std::string_view contexto) {
    error = "invalid character " + caracterCitado(c) + " " + std::string(contexto);
    return Paso::Error;
  }
  Paso pasar(Estado e) {
    e_ = e;
    return Paso::Seguir;
  }
  Paso apilar(unsigned char c, Nivel n, Estado e) {
    pila_.push_back(n);
    // Checked after the push, so 10000 nested levels pass and the next one fails.
    if (pila_.size() > kProfundidadMax) return fallar(c, "exceeded max depth");
    return pasar(e);
  }
  Paso inicioValor(unsigned char c);
  Paso inicioClave(unsigned char c);
  Paso finValor(unsigned char c);
  Paso cero(unsigned char c);
  Paso expSigno(unsigned char c);
  Paso literal(unsigned char c);

  Estado e_ = Estado::Valor;
  std::vector<Nivel> pila_;
  std::string_view literal_;  // the literal being read and how far
  std::size_t enLiteral_ = 0;
};

Escaner::Paso Escaner::inicioValor(unsigned char c) {
  if (espacio(c)) return Paso::Seguir;
  switch (c) {
    case '{':
      return apilar(c, Nivel::ClaveObjeto, Estado::ClaveOVacio);
    case '[':
      return apilar(c, Nivel::ValorArreglo, Estado::ValorOVacio);
    case '"':
      return pasar(Estado::Cadena);
    case '-':
      return pasar(Estado::Menos);
    case '0':
      return pasar(Estado::Cero);
    case 't':
      literal_ = "true";
      break;
    case 'f':
      literal_ = "false";
      break;
    case 'n':
      literal_ = "null";
      break;
    default:
      if (digito(c)) return pasar(Estado::Digitos);
      return fallar(c, "looking for beginning of value");
  }
  // The first letter was matched by the switch, so comparison goes on from the second.
  enLiteral_ = 1;
  return pasar(Estado::Literal);
}

Escaner::Paso Escaner::inicioClave(unsigned char c) {
  if (espacio(c)) return pasar(Estado::Clave);
  if (c == '"') return pasar(Estado::Cadena);
  return fallar(c, "looking for beginning of object key string");
}

// Takes the byte that follows a complete value, or a closing bracket. Numbers have no end mark of
// their own, so their states pass here the first byte that cannot continue them.
Escaner::Paso Escaner::finValor(unsigned char c) {
  if (pila_.empty()) {
    e_ = Estado::FinTope;
    return Paso::Fin;
  }
  if (espacio(c)) return pasar(Estado::FinValor);
  // A reference, because an object's entry flips in place between key and value at each colon and
  // comma.
  Nivel& n = pila_.back();
  bool cierre = false;
  switch (n) {
    case Nivel::ClaveObjeto:
      if (c != ':') return fallar(c, "after object key");
      n = Nivel::ValorObjeto;
      return pasar(Estado::Valor);
    case Nivel::ValorObjeto:
      if (c == ',') {
        n = Nivel::ClaveObjeto;
        return pasar(Estado::Clave);
      }
      if (c != '}') return fallar(c, "after object key:value pair");
      cierre = true;
      break;
    case Nivel::ValorArreglo:
      // `Valor`, unlike `ValorOVacio`, does not take a closing bracket, so "[1,]" is refused.
      if (c == ',') return pasar(Estado::Valor);
      if (c != ']') return fallar(c, "after array element");
      cierre = true;
      break;
  }
  pila_.pop_back();
  e_ = pila_.empty() ? Estado::FinTope : Estado::FinValor;
  return cierre ? Paso::FinCompuesto : Paso::Seguir;
}

// What may follow an integer part. A digit after a leading zero falls through to `finValor`:
// "[01]" is an error, while "01" at the top ends as the value "0".
Escaner::Paso Escaner::cero(unsigned char c) {
  if (c == '.') return pasar(Estado::Punto);
  if (c == 'e' || c == 'E') return pasar(Estado::Exp);
  return finValor(c);
}

Escaner::Paso Escaner::expSigno(unsigned char c) {
  if (digito(c)) return pasar(Estado::ExpDigitos);
  return fallar(c, "in exponent of numeric literal");
}

Escaner::Paso Escaner::literal(unsigned char c) {
  char esperado = literal_[enLiteral_];
  if (c != static_cast<unsigned char>(esperado)) {
    return fallar(c, "in literal " + std::string(literal_) + " (expecting " +
                         caracterCitado(static_cast<unsigned char>(esperado)) + ")");
  }
  // Leaving the state on the last letter keeps the index inside `literal_` on the next call.
  if (++enLiteral_ == literal_.size()) e_ = Estado::FinValor;
  return Paso::Seguir;
}

Escaner::Paso Escaner::paso(unsigned char c) {
  switch (e_) {
    case Estado::ValorOVacio:
      if (espacio(c)) return Paso::Seguir;
      if (c == ']') return finValor(c);
      return inicioValor(c);
    case Estado::Valor:
      return inicioValor(c);
    case Estado::ClaveOVacio:
      if (espacio(c)) return Paso::Seguir;
      if (c == '}') {
        // `finValor` accepts a closing brace only at the value level, so an empty object is moved
        // there first.
        pila_.back() = Nivel::ValorObjeto;
        return finValor(c);
      }
      return inicioClave(c);
    case Estado::Clave:
      return inicioClave(c);
    case Estado::Cadena:
      if (c == '"') return pasar(Estado::FinValor);
      if (c == '\\') return pasar(Estado::Escape);
      // Bytes from 0x80 up pass unexamined; this check does not validate UTF-8.
      if (c < 0x20) return fallar(c, "in string literal");
      return Paso::Seguir;
    case Estado::Escape:
      if (c == 'u') return pasar(Estado::U0);
      if (std::string_view("bfnrt\\/\"").find(static_cast<char>(c)) != std::string_view::npos) {
        return pasar(Estado::Cadena);
      }
      return fallar(c, "in string escape code");
    case Estado::U0:
    case Estado::U1:
    case Estado::U2:
    case Estado::U3:
      if (!hexadecimal(c)) return fallar(c, "in \\u hexadecimal character escape");
      return pasar(e_ == Estado::U3 ? Estado::Cadena
                                    : static_cast<Estado>(static_cast<int>(e_) + 1));
    case Estado::Menos:
      if (c == '0') return pasar(Estado::Cero);
      if (digito(c)) return pasar(Estado::Digitos);
      return fallar(c, "in numeric literal");
    case Estado::Digitos:
      if (digito(c)) return Paso::Seguir;
      return cero(c);
    case Estado::Cero:
      return cero(c);
    case Estado::Punto:
      if (digito(c)) return pasar(Estado::Fraccion);
      return fallar(c, "after decimal point in numeric literal");
    case Estado::Fraccion:
      if (digito(c)) return Paso::Seguir;
      if (c == 'e' || c == 'E') return pasar(Estado::Exp);
      return finValor(c);
    case Estado::Exp:
      if (c == '+' || c == '-') return pasar(Estado::ExpSigno);
      return expSigno(c);
    case Estado::ExpSigno:
      return expSigno(c);
    case Estado::ExpDigitos:
      if (digito(c)) return Paso::Seguir;
      return finValor(c);
    case Estado::Literal:
      return literal(c);
    case Estado::FinValor:
      return finValor(c);
    case Estado::FinTope:
      return Paso::Fin;
  }
  return Paso::Fin;
}

std::string_view sinEspacioInicial(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && espacio(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

}  // namespace

// Returns a view into `texto`, which must outlive it. Reading stops at the end of the first value,
// so whatever follows it is not checked: `{"a":1} x` gives `{"a":1}`.
Resultado<std::string_view> primerValor(std::string_view texto, bool truncado) {
  Escaner e;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    switch (e.paso(static_cast<unsigned char>(texto[i]))) {
      case Escaner::Paso::Fin:
        return sinEspacioInicial(texto.substr(0, i));
      case Escaner::Paso::FinCompuesto:
        // A bracket that closes an inner value leaves the stack non-empty and the scan goes on; in
        // "[[1]]" only the second one ends it.
        if (e.vacio()) return sinEspacioInicial(texto.substr(0, i + 1));
        break;
      case Escaner::Paso::Error:
        return fallo(e.error);
      case Escaner::Paso::Seguir:
        break;
    }
  }
  // Must come before the closing space is fed in, or a number cut short by the size limit would
  // pass as whole. A value completed before the cut has already been returned.
  if (truncado) return fallo("http: request body too large");
  // The end of the text also ends a number or literal at the top.
  if (e.paso(' ') == Escaner::Paso::Fin) return sinEspacioInicial(texto);
  // Any error from the added space is dropped: "tru" or "-" reports an unexpected end, and only
  // blank text counts as empty.
  if (!sinEspacioInicial(texto).empty()) return fallo("unexpected EOF");
  return fallo("el cuerpo de la solicitud está vacío");
}

std::string citarTexto(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    int largo = largoUtf8(s, i);
    // An invalid sequence is escaped one byte at a time, and decoding resumes at the next byte.
    if (largo == 0) {
      static constexpr char kHex[] = "0123456789abcdef";
      auto b = static_cast<unsigned char>(s[i++]);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
      continue;
    }
    citarRuna(out, runaUtf8(s, i, largo), '"');
    i += static_cast<std::size_t>(largo);
  }
  return out + "\"";
}

}  // namespace json::detalle
