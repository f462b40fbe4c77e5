#pragma once
// Small text helpers shared across modules.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "utf8.hpp"

// Appends the two-character escape of a quote, a backslash or a newline,
// return or tab; false for any other byte. JSON and quoted messages share it.
inline bool escapeCorto(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return true;
    case '\\':
      out += "\\\\";
      return true;
    case '\n':
      out += "\\n";
      return true;
    case '\r':
      out += "\\r";
      return true;
    case '\t':
      out += "\\t";
      return true;
    default:
      return false;
  }
}

// A text in double quotes with escapes, as messages that name a path or a
// statement print it ("crear carpeta de datos \"C:\\\\x\": ...").
inline std::string citado(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (escapeCorto(out, c)) continue;
    if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Text safe inside HTML, in an element or a quoted attribute.
inline std::string escaparHTML(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '"':
        out += "&#34;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Equal but for the case of ASCII letters (header values, JSON keys, host names).
inline bool igualSinMayusculas(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x |= 0x20;
    if (y >= 'A' && y <= 'Z') y |= 0x20;
    if (x != y) return false;
  }
  return true;
}

// Unicode white space: the ASCII blanks, NEL, NBSP and the space separators.
inline bool esEspacio(uint32_t c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The text without surrounding white space (Unicode white space, not only
// ASCII); a byte that starts no valid sequence counts as text.
inline std::string recortado(std::string_view s) {
  size_t inicio = s.size(), fin = 0;
  for (size_t i = 0; i < s.size();) {
    int n = utf8::largoUtf8(s, i);
    size_t paso = n > 0 ? static_cast<size_t>(n) : 1;
    if (n == 0 || !esEspacio(utf8::runaUtf8(s, i, n))) {
      if (inicio == s.size()) inicio = i;
      fin = i + paso;
    }
    i += paso;
  }
  return inicio < fin ? std::string(s.substr(inicio, fin - inicio)) : std::string();
}
