#pragma once
// Trimming of Unicode white space (tabs, line breaks, the no-break space, the
// typographic spaces...), for the texts users type on phones and paste from
// other programs.
#include <array>
#include <string>
#include <string_view>

namespace detalle_espacios {

// Every Unicode White_Space character in UTF-8.
inline constexpr std::array<std::string_view, 25> kEspacios = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80"};

}  // namespace detalle_espacios

// The text without the Unicode white space around it.
inline std::string sinEspacios(std::string_view s) {
  using detalle_espacios::kEspacios;
  for (bool quito = true; quito && !s.empty();) {
    quito = false;
    for (auto e : kEspacios) {
      if (s.starts_with(e)) {
        s.remove_prefix(e.size());
        quito = true;
        break;
      }
    }
  }
  for (bool quito = true; quito && !s.empty();) {
    quito = false;
    for (auto e : kEspacios) {
      if (s.ends_with(e)) {
        s.remove_suffix(e.size());
        quito = true;
        break;
      }
    }
  }
  return std::string(s);
}
