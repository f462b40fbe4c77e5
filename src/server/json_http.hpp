#pragma once
// The JSON conventions every API handler follows.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "json/escritor.hpp"
#include "json/lector.hpp"
#include "server/peticion.hpp"

namespace server {

inline constexpr const char* kTipoJSON = "application/json; charset=utf-8";

// Answers 500 for a value that has no JSON form (a NaN or an infinity in it),
// logging why: a failure is never reported as an empty success.
void respuestaSinForma(Response& res, const Error& e);

// Encodes the whole value first, so a value that cannot be encoded never
// leaves half a body behind its status.
template <class T>
void escribirJSON(Response& res, int status, const T& valor) {
  auto texto = json::escribir(valor);
  if (!texto) return respuestaSinForma(res, texto.error());
  res.status = status;
  texto->push_back('\n');
  res.set_content(std::move(*texto), kTipoJSON);
}

// The largest amount or quantity taken from a client: far above any shop's
// figure, and small enough that a product of two of them and a sum over every
// row of a table stay finite.
inline constexpr double kCifraMaxima = 1e12;

// Finite and within ±kCifraMaxima.
bool cifraValida(double v);
// Answers 400 "el valor de <campo> está fuera de rango" for the first field
// that is not a valid figure, or with `sinSigno` "… no puede ser negativo" for
// one below 0 (the caller checks its own signs otherwise), and says whether
// all were.
bool cifrasValidas(Response& res, std::initializer_list<std::pair<std::string_view, double>> campos,
                   bool sinSigno = false);

// {"error": texto} with that status.
void escribirError(Response& res, int status, std::string_view texto);

// A failure's detail fit for an answer: one that names a file (it holds a
// slash or a backslash) goes to the log, and the answer says only that the
// log has it, so that no answer reveals the server's folders.
std::string detallePublico(std::string_view detalle);

// 404 for the not-found error, else 500 "error interno: ...".
void manejarErrStore(Response& res, const Error& e);

// The path value {id} as an integer of at least 1.
std::optional<int64_t> idDeRuta(const Peticion& p, std::string_view nombre = "id");
// A route parameter as any base-10 64-bit integer, with an optional "+"; 0 or
// a negative one is left to find nothing.
std::optional<int64_t> enteroDeRuta(const Peticion& p, std::string_view nombre);
std::optional<int64_t> enteroPositivo(std::string_view texto);

// Reads at most 1 MiB of body and decodes its first JSON value into `destino`,
// refusing unknown keys.
template <class T>
Resultado<void> leerJSON(Peticion& p, T& destino) {
  std::string cuerpo;
  auto lectura = p.leerCuerpo(json::kLimiteCuerpo, cuerpo);
  if (lectura == Lectura::Cortado) return fallo("unexpected EOF");
  return json::leerCuerpo(cuerpo, lectura == Lectura::Excedido, destino);
}

// The page parameters of a list: `limite` (1 to kMaxLimite, kLimitePorDefecto
// when absent), a keyset cursor under the list's own name (an id) and the
// text of `buscar` (or of `q` when `buscar` is absent), trimmed.
inline constexpr int kLimitePorDefecto = 50;
inline constexpr int kMaxLimite = 200;
inline constexpr size_t kMaxBuscar = 100;
struct Paginado {
  int limite = kLimitePorDefecto;
  std::optional<int64_t> cursor;
  std::string buscar;
};
// Whether the request asks for a page: any of `limite`, the cursor or `buscar`.
bool esPaginada(const Peticion& p, const std::string& cursor);
// Writes the 400 itself when a value is refused.
std::optional<Paginado> leerPagina(const Peticion& p, Response& res, const std::string& cursor);

// Plain-text answers (text and a newline) of the routes that serve pages or raw bytes.
void escribirTexto(Response& res, int status, std::string_view texto);
// The plain "404 page not found" of the file server.
void noEncontradoPlano(Response& res);
// JSON text made safe inside an HTML <script> block (pagina_inicio.cpp).
std::string jsonParaScript(std::string_view json);

}  // namespace server
