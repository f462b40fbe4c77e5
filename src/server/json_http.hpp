#pragma once
// The JSON conventions every API handler follows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "json/escritor.hpp"
#include "json/lector.hpp"
#include "server/peticion.hpp"

namespace server {

inline constexpr size_t kLimiteJSON = 1 << 20;  // 1 MiB
inline constexpr const char* kTipoJSON = "application/json; charset=utf-8";

// Encodes the whole value first: a value that cannot be encoded leaves the
// body empty after the status.
template <class T>
void escribirJSON(Response& res, int status, const T& valor) {
  res.status = status;
  auto texto = json::escribir(valor);
  if (!texto) {
    res.set_content("", kTipoJSON);
    return;
  }
  texto->push_back('\n');
  res.set_content(std::move(*texto), kTipoJSON);
}

// {"error": texto} with that status.
void escribirError(Response& res, int status, std::string_view texto);

// 404 for the not-found error, else 500 "error interno: ...".
void manejarErrStore(Response& res, const Error& e);

// The path value {id} as an integer of at least 1.
std::optional<int64_t> idDeRuta(const Peticion& p, std::string_view nombre = "id");
std::optional<int64_t> enteroPositivo(std::string_view texto);

// Reads at most 1 MiB of body and decodes its first JSON value into `destino`,
// refusing unknown keys.
template <class T>
Resultado<void> leerJSON(Peticion& p, T& destino) {
  std::string cuerpo;
  auto lectura = p.leerCuerpo(kLimiteJSON, cuerpo);
  if (lectura == Lectura::Cortado) return fallo("unexpected EOF");
  return json::leerCuerpo(cuerpo, lectura == Lectura::Excedido, destino);
}

// Plain-text answers (text and a newline) of the routes that serve pages or raw bytes.
void escribirTexto(Response& res, int status, std::string_view texto);
// The plain "404 page not found" of the file server.
void noEncontradoPlano(Response& res);

}  // namespace server
