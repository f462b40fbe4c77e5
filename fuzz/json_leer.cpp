// The strict JSON reader on arbitrary bodies, into a record with every kind of
// member the API uses. What it accepts must write back, and from then on read
// and write to the same text (the first write may turn bad UTF-8 into U+FFFD).
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/escritor.hpp"
#include "json/lector.hpp"

namespace {

struct Linea {
  int64_t producto_id = 0;
  double cantidad = 0;
  static constexpr const char* tipo = "Linea";
  static constexpr auto campos = std::make_tuple(json::campo("producto_id", &Linea::producto_id),
                                                 json::campo("cantidad", &Linea::cantidad));
};

struct Todo {
  int64_t id = 0;
  std::optional<int64_t> cliente_id;
  std::string nombre;
  std::string notas;
  double costo = 0;
  bool cobrar = false;
  std::vector<Linea> items;
  std::vector<std::string> marcas;
  std::map<std::string, int64_t> conteos;
  std::optional<Linea> una;
  json::Crudo crudo;
  static constexpr const char* tipo = "Todo";
  static constexpr auto campos = std::make_tuple(
      json::campo("id", &Todo::id), json::campo("cliente_id", &Todo::cliente_id),
      json::campo("nombre", &Todo::nombre), json::campoOmitible("notas", &Todo::notas),
      json::campo("costo", &Todo::costo), json::campo("cobrar", &Todo::cobrar),
      json::campo("items", &Todo::items), json::campo("marcas", &Todo::marcas),
      json::campo("conteos", &Todo::conteos), json::campo("una", &Todo::una),
      json::campo("crudo", &Todo::crudo));
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
  std::string_view texto(reinterpret_cast<const char*>(datos), n);
  // The last byte decides whether the HTTP layer cut the body short.
  bool truncado = n > 0 && (datos[n - 1] & 1);
  Todo t;
  if (!json::leerCuerpo(texto, truncado, t)) return 0;
  auto escrito = json::escribir(t);
  if (!escrito) std::abort();  // nothing read from JSON lacks a JSON form
  Todo otra, tercera;
  if (!json::leer(*escrito, otra)) std::abort();
  auto reescrito = json::escribir(otra);
  if (!reescrito || !json::leer(*reescrito, tercera)) std::abort();
  auto final = json::escribir(tercera);
  if (!final || *final != *reescrito) std::abort();
  return 0;
}
