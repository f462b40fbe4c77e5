/*
 * Folds text for searching and turns a typed search into the parts of an index query. Stored
 * fields and typed words go through the same plegado, so a change to the folding also requires
 * rebuilding what the index already holds. SQL reaches this code through the functions that
 * registrarFunciones adds to a connection, which must happen before any statement uses them.
 * Written rows wait in two pending tables until ponerIndiceAlDia indexes them, so it has to run
 * before a search reads the index.
 */
#include "db/busqueda.hpp"

#include <array>
#include <vector>

#include "db/db.hpp"
#include "db/esquema.hpp"
#include "telefono.hpp"
#include "texto.hpp"
#include "utf8.hpp"

namespace db {
namespace {

// U+00C0..U+00FF folded; an empty entry keeps the character (× and ÷).
constexpr std::array<std::string_view, 64> kLatin1 = {
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "ss",
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y"};

// U+0100..U+017F (Latin Extended-A), each to its base letter.
constexpr std::string_view kLatinA =
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiiiiijjkkklllllllllln"
    "nnnnnnnnoooooooorrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";
// Keeps r - 0x100 in plegado within the table, whose last index is 127 for U+017F.
static_assert(kLatinA.size() == 128);

bool esDigito(char c) {
  return c >= '0' && c <= '9';
}

// A NULL argument becomes an empty field, which textoBusqueda skips. The views point into SQLite's
// own memory and hold only during this call.
void funcionTextoBusqueda(sqlite3_context* ctx, int n, sqlite3_value** valores) {
  std::vector<std::string_view> campos;
  campos.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    auto p = reinterpret_cast<const char*>(sqlite3_value_text(valores[i]));
    campos.emplace_back(
        p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(valores[i])))
          : std::string_view());
  }
  auto texto = textoBusqueda(campos);
  // SQLITE_TRANSIENT makes SQLite copy the text, which is destroyed when this function returns.
  sqlite3_result_text(ctx, texto.data(), static_cast<int>(texto.size()), SQLITE_TRANSIENT);
}

// The text is asked for before its length, because that call may convert the value and change its
// byte count.
std::string_view textoDe(sqlite3_value* v) {
  auto p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

// Reading two values is sound because the function is registered with exactly two arguments.
void funcionClaveTelefono(sqlite3_context* ctx, int, sqlite3_value** valores) {
  auto clave = claveTelefono(textoDe(valores[0]), textoDe(valores[1]));
  sqlite3_result_text(ctx, clave.data(), static_cast<int>(clave.size()), SQLITE_TRANSIENT);
}

}  // namespace

// Works one UTF-8 sequence at a time: "Ñandú" becomes "nandu", with Ñ (U+00D1) found at entry 17
// of kLatin1. A replacement is never longer than the bytes it stands for, so the reserved size is
// enough.
std::string plegado(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    int n = utf8::largoUtf8(s, i);
    if (n <= 1) {  // ASCII, or a byte that starts no valid sequence: kept
      char c = s[i];
      out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      ++i;
      continue;
    }
    uint32_t r = utf8::runaUtf8(s, i, n);
    if (r >= 0xC0 && r <= 0xFF && !kLatin1[r - 0xC0].empty())
      out += kLatin1[r - 0xC0];
    else if (r >= 0x100 && r <= 0x17F)
      out += kLatinA[r - 0x100];
    else if (r < 0x300 || r > 0x36F)  // combining accents (a decomposed "ñ") are dropped
      out.append(s.substr(i, static_cast<size_t>(n)));
    i += static_cast<size_t>(n);
  }
  return out;
}

// "Nokia 3310" gives "nokia 3310" and then "3310" on its own line. A field of digits alone gets no
// second line, as it would only repeat itself, and fewer than three digits are too short for a
// trigram.
std::string textoBusqueda(std::span<const std::string_view> campos) {
  std::string out;
  for (auto campo : campos) {
    if (campo.empty()) continue;
    if (!out.empty()) out += '\n';
    out += plegado(campo);
    std::string digitos;
    bool otros = false;
    for (char c : campo) {
      if (esDigito(c))
        digitos += c;
      else
        otros = true;
    }
    if (otros && digitos.size() >= 3) out += '\n' + digitos;
  }
  return out;
}

// SQLite keeps functions per connection, so every newly opened one needs this call. The -1 lets
// texto_busqueda take any number of fields.
Resultado<void> registrarFunciones(sqlite3* conexion) {
  int rc = sqlite3_create_function_v2(conexion, "texto_busqueda", -1,
                                      SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                      nullptr, funcionTextoBusqueda, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fallo(std::string("registrar texto_busqueda: ") + sqlite3_errstr(rc));
  rc = sqlite3_create_function_v2(conexion, "clave_telefono", 2,
                                  SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                  funcionClaveTelefono, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fallo(std::string("registrar clave_telefono: ") + sqlite3_errstr(rc));
  return {};
}

Resultado<void> ponerIndiceAlDia(Conexion& c) {
  {
    // Looking first, outside a transaction, spares a search the write lock when nothing is
    // pending.
    auto st = c.unaFila(
        "SELECT EXISTS (SELECT 1 FROM ordenes_por_indexar) OR "
        "EXISTS (SELECT 1 FROM clientes_por_indexar)");
    if (!st) return fallo(st.error().envuelto("poner al día el índice de búsqueda"));
    if (st->entero(0) == 0) return {};
  }
  // With rows pending, the caller must not already be in a transaction, since SQLite refuses a
  // nested BEGIN. If the script fails, the destructor of t rolls back and the rows stay pending
  // for the next call.
  auto t = Transaccion::comenzar(c);
  if (!t) return fallo(t.error());
  if (auto r = c.script(kIndexarPendientes); !r)
    return fallo(r.error().envuelto("poner al día el índice de búsqueda"));
  return t->commit();
}

ConsultaBusqueda consultaBusqueda(std::string_view texto, std::string_view pais) {
  ConsultaBusqueda q;
  std::string plegada;
  if (pareceTelefono(texto)) {
    // Its national digits: the index holds each phone's digits, which
    // contain them whether it was stored with a country code or a trunk 0.
    for (char c : telefonoNacional(texto, pais))
      if (c != '+') plegada += c;
    q.telefono = claveTelefono(texto, pais);
  } else {
    plegada = plegado(texto);
  }
  // A view into plegada, which must stay unchanged while the words are being cut from it.
  std::string_view resto = plegada;
  while (!resto.empty()) {
    // Words are split at ASCII and Unicode white space alike.
    size_t i = 0, inicio = std::string_view::npos, fin = 0;
    // Skips leading blanks, then stops at the first blank after a word: "  pantalla rota" gives
    // inicio 2 and fin 10, leaving " rota" for the next round. An invalid byte counts as a
    // one-byte part of a word, so the scan always advances.
    for (; i < resto.size();) {
      int n = utf8::largoUtf8(resto, i);
      size_t paso = n > 0 ? static_cast<size_t>(n) : 1;
      bool blanco = n > 0 && esEspacio(utf8::runaUtf8(resto, i, n));
      if (!blanco && inicio == std::string_view::npos) inicio = i;
      if (blanco && inicio != std::string_view::npos) break;
      i += paso;
      fin = i;
    }
    // Only blanks were left, so there is no further word.
    if (inicio == std::string_view::npos) break;
    auto palabra = resto.substr(inicio, fin - inicio);
    resto.remove_prefix(i);
    size_t letras = 0;
    // Counts characters, not bytes, by passing over UTF-8 continuation bytes: "дом" is 6 bytes but
    // 3 letters, enough for a trigram.
    for (size_t k = 0; k < palabra.size(); ++k)
      if ((static_cast<unsigned char>(palabra[k]) & 0xC0) != 0x80) ++letras;
    if (letras < 3) {
      q.cortas.emplace_back(palabra);
      continue;
    }
    std::string frase = "\"";
    // Inside quotes FTS5 reads words such as OR or signs such as * as plain text; a quote in the
    // word is doubled so that it does not end the phrase. The folded text "pantalla 12 rota"
    // yields "pantalla" AND "rota", with 12 left in cortas.
    for (char c : palabra) frase += c == '"' ? std::string("\"\"") : std::string(1, c);
    frase += '"';
    if (!q.coincidencia.empty()) q.coincidencia += " AND ";
    q.coincidencia += frase;
  }
  return q;
}

}  // namespace db
