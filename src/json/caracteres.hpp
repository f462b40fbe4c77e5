#pragma once
// The characters of the JSON wire form, and the strict UTF-8 it is read and written in.
#include "utf8.hpp"

namespace json::detalle {

using utf8::largoUtf8;
using utf8::ponerUtf8;
using utf8::runaUtf8;

// JSON white space, digits and hex digits.
inline bool espacio(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
inline bool digito(unsigned char c) {
  return c >= '0' && c <= '9';
}
inline bool hexadecimal(unsigned char c) {
  return digito(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace json::detalle
