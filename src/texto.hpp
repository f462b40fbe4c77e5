#pragma once
// Small text helpers shared across modules.
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

// A text in double quotes with escapes, as messages that name a path or a
// statement print it ("crear carpeta de datos \"C:\\\\x\": ...").
inline std::string citado(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

namespace texto_detalle {

// The code point that starts at s[i] and its length in bytes; an invalid
// sequence reads as one byte that is no space.
inline std::pair<char32_t, size_t> puntoEn(std::string_view s, size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return {0xFFFD, 1};
  char32_t c = n == 1 ? b : b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    auto x = static_cast<unsigned char>(s[i + k]);
    if ((x >> 6) != 2) return {0xFFFD, 1};
    c = (c << 6) | (x & 0x3F);
  }
  return {c, n};
}

// Unicode white space: the ASCII blanks, NEL, NBSP and the space separators.
inline bool esEspacio(char32_t c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace texto_detalle

// The text without surrounding white space (Unicode white space, not only ASCII).
inline std::string recortado(std::string_view s) {
  using namespace texto_detalle;
  size_t a = 0;
  while (a < s.size()) {
    auto [c, n] = puntoEn(s, a);
    if (!esEspacio(c)) break;
    a += n;
  }
  size_t b = s.size();
  while (b > a) {
    size_t i = b - 1;
    while (i > a && (static_cast<unsigned char>(s[i]) >> 6) == 2 && b - i < 4) --i;
    auto [c, n] = puntoEn(s, i);
    if (i + n != b || !esEspacio(c)) break;
    b = i;
  }
  return std::string(s.substr(a, b - a));
}
