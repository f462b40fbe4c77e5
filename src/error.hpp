#pragma once
// Errors travel as values between modules: a text for people and a flag for the
// one condition callers branch on (a missing record).
#include <expected>
#include <string>
#include <string_view>

struct Error {
  std::string texto;
  bool noEncontrado = false;
  // A request the data cannot take (a figure out of range): the caller's
  // fault, told to them as it is, not an internal failure.
  bool rechazo = false;
  // A save based on a copy of the record that another device has changed
  // since it was read: refused whole, told to the user as it is.
  bool conflicto = false;

  // "context: cause", keeping the kind of the cause.
  Error envuelto(std::string_view contexto) const {
    return Error{std::string(contexto) + ": " + texto, noEncontrado, rechazo, conflicto};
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

// A refusal whose text is shown to the user as it is.
inline Error rechazo(std::string texto) {
  return Error{std::move(texto), false, true};
}

// A stale save, whose text is shown to the user as it is.
inline Error conflicto(std::string texto) {
  return Error{std::move(texto), false, false, true};
}
