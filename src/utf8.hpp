#pragma once
// Strict UTF-8: overlong forms, surrogates and values past U+10FFFF count as
// invalid, one byte at a time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace utf8 {

// Length of the well-formed sequence starting at s[i], or 0 when s[i] starts none.
inline int largoUtf8(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) -> unsigned {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
  };
  auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
    unsigned b = byte(k);
    return b >= lo && b <= hi;
  };
  unsigned b0 = byte(0);
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    unsigned lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

// The code point of the well-formed sequence of `largo` bytes at s[i].
inline uint32_t runaUtf8(std::string_view s, std::size_t i, int largo) {
  auto b = [&](int k) { return static_cast<uint32_t>(static_cast<unsigned char>(s[i + k])); };
  switch (largo) {
    case 1:
      return b(0);
    case 2:
      return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    case 3:
      return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    default:
      return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
  }
}

inline void ponerUtf8(std::string& out, uint32_t r) {
  auto c = [](uint32_t v) { return static_cast<char>(v); };
  if (r < 0x80) {
    out += c(r);
  } else if (r < 0x800) {
    out += c(0xC0 | r >> 6);
    out += c(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += c(0xE0 | r >> 12);
    out += c(0x80 | (r >> 6 & 0x3F));
    out += c(0x80 | (r & 0x3F));
  } else {
    out += c(0xF0 | r >> 18);
    out += c(0x80 | (r >> 12 & 0x3F));
    out += c(0x80 | (r >> 6 & 0x3F));
    out += c(0x80 | (r & 0x3F));
  }
}

}  // namespace utf8
