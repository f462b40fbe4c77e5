#pragma once
// Errors travel as values between modules: a text for people and a flag for the
// one condition callers branch on (a missing record).
#include <expected>
#include <string>
#include <string_view>

struct Error {
  std::string texto;
  bool noEncontrado = false;

  // "context: cause", keeping whether the cause was a missing record.
  Error envuelto(std::string_view contexto) const {
    return Error{std::string(contexto) + ": " + texto, noEncontrado};
  }
};

template <class T>
using Resultado = std::expected<T, Error>;

// Shorthand for returning an error value.
inline std::unexpected<Error> fallo(std::string texto) {
  return std::unexpected(Error{std::move(texto)});
}
inline std::unexpected<Error> fallo(Error e) {
  return std::unexpected(std::move(e));
}

// The one not-found error shared by every store.
inline Error noEncontrado() {
  return Error{"no encontrado", true};
}
