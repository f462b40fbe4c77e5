#pragma once
// The folded text that the search index holds. Folding is done here, by our
// code, because SQLite's trigram tokenizer (3.40) lowers case but keeps
// accents: "munoz" must find "Muñoz" and "domenica" must find "Doménica".
#include <sqlite3.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace db {

// Lower case, Latin accents and ñ folded to their base letter, combining
// marks dropped; every other character kept as it is.
std::string plegado(std::string_view texto);

// What the index stores for one record: each field folded, one per line, and
// after a field that mixes digits with separators ("099 123-4567") its digits
// alone, so a phone or serial is found however it was typed.
std::string textoBusqueda(std::span<const std::string_view> campos);

// Registers `texto_busqueda(...)` (the function above) and
// `clave_telefono(telefono, codigo_pais)` (telefono.hpp), both deterministic,
// on a connection: the statements that fill the index and the phone key call them.
Resultado<void> registrarFunciones(sqlite3* conexion);

class Conexion;
// Brings the index up to the rows written since it was last read (the
// triggers note them); nothing but two lookups when none were. Called at
// start-up and by every search before it reads the index.
Resultado<void> ponerIndiceAlDia(Conexion& c);

// A search as typed, split into folded words. Words of three or more
// characters go to the index (`coincidencia`, an FTS5 expression of quoted
// phrases joined by AND); shorter ones (`cortas`) are looked for in the folded
// text with instr(). A text that reads as a phone is searched by its national
// digits for the shop's country `pais`, and `telefono` holds its phone key
// (telefono.hpp) for the clients' phone index.
struct ConsultaBusqueda {
  std::string coincidencia;
  std::vector<std::string> cortas;
  std::string telefono;
  bool vacia() const { return coincidencia.empty() && cortas.empty(); }
};
ConsultaBusqueda consultaBusqueda(std::string_view texto, std::string_view pais = "");

}  // namespace db
