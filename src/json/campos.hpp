#pragma once
// A record declares its JSON fields once, in wire order:
//
//   struct Cliente {
//     int64_t id = 0;
//     std::string nombre;
//     static constexpr const char* tipo = "Cliente";   // named in decode errors
//     static constexpr auto campos = std::make_tuple(
//         json::campo("id", &Cliente::id), json::campo("nombre", &Cliente::nombre));
//   };
//
// Both the writer (json/escritor.hpp) and the strict reader (json/lector.hpp) walk
// that one tuple, so the wire form cannot drift from the record.
//
// `json::campoOmitible` declares a field left out of the written object when it
// is empty (empty text, vector or map, absent optional, 0, false); the reader
// treats it like any other. A record may also declare
// `static constexpr const char* paquete = "server";` when its decode errors
// should name it under another package than "models".
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace json {

template <class R, class T>
struct Campo {
  const char* clave;
  T R::*miembro;
  bool omitirVacio = false;
};

template <class R, class T>
constexpr Campo<R, T> campo(const char* clave, T R::*miembro) {
  return {clave, miembro};
}

template <class R, class T>
constexpr Campo<R, T> campoOmitible(const char* clave, T R::*miembro) {
  return {clave, miembro, true};
}

// A record is anything with a `campos` tuple.
template <class T>
concept Registro = requires {
  T::campos;
};

// JSON text already encoded: written as is (empty as null), and read as the
// raw text of a value.
struct Crudo {
  std::string texto;
};

namespace detalle {
template <class T>
inline constexpr bool esOptional = false;
template <class T>
inline constexpr bool esOptional<std::optional<T>> = true;
template <class T>
inline constexpr bool esVector = false;
template <class T, class A>
inline constexpr bool esVector<std::vector<T, A>> = true;
template <class T>
inline constexpr bool esMapa = false;
template <class T, class C, class A>
inline constexpr bool esMapa<std::map<std::string, T, C, A>> = true;
}  // namespace detalle

}  // namespace json
