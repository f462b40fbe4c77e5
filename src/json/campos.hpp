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
};

template <class R, class T>
constexpr Campo<R, T> campo(const char* clave, T R::*miembro) {
  return {clave, miembro};
}

// A record is anything with a `campos` tuple.
template <class T>
concept Registro = requires { T::campos; };

}  // namespace json
