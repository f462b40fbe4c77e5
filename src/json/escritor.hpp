#pragma once
// The JSON writer. Its output is the wire form clients already parse byte for
// byte: record fields in declaration order, map keys in byte order, `<` `>` `&`
// and U+2028/U+2029 escaped, invalid UTF-8 as \ufffd, floats in shortest
// round-trip form with an exponent only below 1e-6 or from 1e21 on.
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "error.hpp"
#include "json/campos.hpp"

namespace json {

namespace detalle {

void ponerCadena(std::string& out, std::string_view s);
// Append the number; false for NaN or an infinity, which have no JSON form.
bool ponerFlotante(std::string& out, double d);
bool ponerFlotante(std::string& out, float f);
std::string textoNoSoportado(double d);

struct Salida {
  std::string texto;
  double malo = 0;  // the value that could not be written
};

template <class T>
bool vacio(const T& v) {
  if constexpr (std::is_arithmetic_v<T>) {
    return v == T{};
  } else if constexpr (esOptional<T>) {
    return !v.has_value();
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string_view(v).empty();
  } else if constexpr (esVector<T> || esMapa<T>) {
    return v.empty();
  } else {
    return false;
  }
}

template <class T>
bool poner(Salida& s, const T& v);

template <Registro R>
bool ponerRegistro(Salida& s, const R& r) {
  bool ok = true, primero = true;
  auto uno = [&](const auto& c) {
    if (!ok || (c.omitirVacio && vacio(r.*(c.miembro)))) return;
    s.texto += primero ? '{' : ',';
    primero = false;
    ponerCadena(s.texto, c.clave);
    s.texto += ':';
    ok = poner(s, r.*(c.miembro));
  };
  std::apply([&](const auto&... cs) { (uno(cs), ...); }, R::campos);
  if (primero) s.texto += '{';
  s.texto += '}';
  return ok;
}

template <class T>
bool poner(Salida& s, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    s.texto += v ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    char buf[24];
    auto fin = std::to_chars(buf, buf + sizeof buf, v).ptr;
    s.texto.append(buf, fin);
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!ponerFlotante(s.texto, v)) {
      s.malo = static_cast<double>(v);
      return false;
    }
  } else if constexpr (std::is_same_v<T, Crudo>) {
    s.texto += v.texto.empty() ? "null" : v.texto;
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    ponerCadena(s.texto, v);
  } else if constexpr (esOptional<T>) {
    if (!v) {
      s.texto += "null";
    } else {
      return poner(s, *v);
    }
  } else if constexpr (esVector<T>) {
    s.texto += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) s.texto += ',';
      if (!poner(s, v[i])) return false;
    }
    s.texto += ']';
  } else if constexpr (esMapa<T>) {
    s.texto += '{';
    bool primero = true;
    for (const auto& [clave, valor] : v) {
      if (!primero) s.texto += ',';
      primero = false;
      ponerCadena(s.texto, clave);
      s.texto += ':';
      if (!poner(s, valor)) return false;
    }
    s.texto += '}';
  } else if constexpr (Registro<T>) {
    return ponerRegistro(s, v);
  } else {
    static_assert(sizeof(T) == 0, "tipo sin forma JSON");
  }
  return true;
}

}  // namespace detalle

// The value's JSON text (no trailing newline). The whole value is encoded
// before anything is returned: a NaN or infinity anywhere gives an error instead.
template <class T>
Resultado<std::string> escribir(const T& valor) {
  detalle::Salida s;
  if (!detalle::poner(s, valor)) return fallo(detalle::textoNoSoportado(s.malo));
  return std::move(s.texto);
}

}  // namespace json
