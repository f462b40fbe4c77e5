/*
 * Copies the rows of a foreign SQLite file into a freshly made database, one table at a time and
 * one checked value at a time. importar() walks a fixed list of tables inside one transaction; for
 * each, copiarTabla() reads the known columns, motivo() judges a value and enlazar() binds it to
 * the statement that escritura() built. Values that depend on several tables or fields are settled
 * after the last table, and the search index is refreshed after the commit. Failures come in two
 * kinds, the copy's fault (rechazo) and this PC's (averia), and the caller relies on that split.
 */
#include "copias/importar.hpp"

#include <sqlite3.h>

#include <array>
#include <cmath>
#include <set>
#include <span>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "copias/copia_ajena.hpp"
#include "db/busqueda.hpp"
#include "models/orden.hpp"
#include "moneda.hpp"
#include "plataforma/archivos.hpp"
#include "store/adjuntos.hpp"
#include "store/pagos.hpp"
#include "store/periodo.hpp"
#include "utf8.hpp"

namespace fs = std::filesystem;

namespace copias {
namespace {

// What a value of a column may be, as the API would have accepted it.
enum class Tipo {
  Id,        // integer ≥ 1
  Ref,       // integer ≥ 1 or NULL
  RefFija,   // integer ≥ 1
  Texto,     // UTF-8 text up to kTextoMax bytes
  Fecha,     // YYYY-MM-DD HH:MM:SS
  Momento,   // a Fecha, or empty for what has not happened yet
  Dia,       // a calendar day YYYY-MM-DD, or empty
  Dias,      // an integer from 0 to 3650
  Importe,   // a finite number from 0 to kImporteMax
  Centavos,  // a whole number of cents, refunds negative, within ±kImporteMax
  Marca,     // 0 or 1
  Tamano,    // integer ≥ 0
  Estado,    // one of the order states (or a name an older version used)
  Secreto,   // an encrypted pattern or PIN, re-sealed with this PC's key
  Imagen,    // bytes up to kImagenMax, or NULL
  Archivo,   // an attachment's stored name
};

// Measured in bytes, not characters: 1 << 20 is 1,048,576, and a text of exactly that size still
// passes.
constexpr size_t kTextoMax = size_t{1} << 20;
constexpr size_t kImagenMax = size_t{2} << 20;
// Also bounds the cents columns, multiplied by 100 in motivo().
constexpr double kImporteMax = 1e12;

// The same name is looked up in the copy and written to the destination, so a column listed here
// must exist in this program's schema. One that the copy lacks is skipped.
struct Columna {
  std::string_view nombre;
  Tipo tipo;
};

// The span only points at the column lists below, which are constants with static storage, so a
// Tabla can be copied freely.
struct Tabla {
  std::string_view nombre;
  std::span<const Columna> columnas;
  std::string_view fila = "id";  // the column that orders the rows and names one in a message
};

// telefono_clave is left out on purpose: importar() computes it once the country code has been
// copied.
constexpr Columna kClientes[] = {
    {"id", Tipo::Id},       {"nombre", Tipo::Texto}, {"telefono", Tipo::Texto},
    {"email", Tipo::Texto}, {"notas", Tipo::Texto},  {"creado_en", Tipo::Fecha},
};
// Three kinds of column do not simply pass through: estado is written under its current name, and
// patron and pin go through the Resellar function when there is one.
constexpr Columna kOrdenes[] = {
    {"id", Tipo::Id},
    {"cliente_id", Tipo::Ref},
    {"equipo", Tipo::Texto},
    {"marca", Tipo::Texto},
    {"modelo", Tipo::Texto},
    {"imei", Tipo::Texto},
    {"problema", Tipo::Texto},
    {"diagnostico", Tipo::Texto},
    {"estado", Tipo::Estado},
    {"costo", Tipo::Importe},
    {"abono", Tipo::Importe},
    {"patron", Tipo::Secreto},
    {"pin", Tipo::Secreto},
    {"notas", Tipo::Texto},
    {"firma", Tipo::Imagen},
    {"devolucion_motivo", Tipo::Texto},
    {"devolucion_detalle", Tipo::Texto},
    {"devolucion_reembolso", Tipo::Importe},
    {"creado_en", Tipo::Fecha},
    {"actualizado_en", Tipo::Fecha},
    {"version", Tipo::Tamano},
    {"entregado_en", Tipo::Momento},
    {"devuelto_en", Tipo::Momento},
    {"accesorios", Tipo::Texto},
    {"condicion", Tipo::Texto},
    {"fecha_prometida", Tipo::Dia},
};
// The rows alone are copied here; the files that archivo names are gathered later by the restore,
// which reads these names back from the new database.
constexpr Columna kAdjuntos[] = {
    {"id", Tipo::Id},           {"orden_id", Tipo::RefFija}, {"nombre", Tipo::Texto},
    {"mime", Tipo::Texto},      {"archivo", Tipo::Archivo},  {"tamano", Tipo::Tamano},
    {"creado_en", Tipo::Fecha},
};
constexpr Columna kGastos[] = {
    {"id", Tipo::Id},
    {"orden_id", Tipo::RefFija},
    {"tipo", Tipo::Texto},
    {"descripcion", Tipo::Texto},
    {"cantidad", Tipo::Importe},
    {"costo_unit", Tipo::Importe},
    {"proveedor", Tipo::Texto},
    {"observacion", Tipo::Texto},
    {"creado_en", Tipo::Fecha},
    {"producto_id", Tipo::Ref},
};
// Stock shares the range of the amounts: 2.5 units pass, while a negative stock refuses the copy.
constexpr Columna kProductos[] = {
    {"id", Tipo::Id},         {"nombre", Tipo::Texto},      {"categoria", Tipo::Texto},
    {"sku", Tipo::Texto},     {"precio", Tipo::Importe},    {"costo", Tipo::Importe},
    {"stock", Tipo::Importe}, {"stock_min", Tipo::Importe}, {"proveedor", Tipo::Texto},
    {"notas", Tipo::Texto},   {"creado_en", Tipo::Fecha},   {"actualizado_en", Tipo::Fecha},
};
constexpr Columna kVentas[] = {
    {"id", Tipo::Id},         {"cliente_id", Tipo::Ref},  {"cliente_nombre", Tipo::Texto},
    {"total", Tipo::Importe}, {"creado_en", Tipo::Fecha},
};
// Each line carries its own name, price and cost, so it still reads whole when producto_id is
// NULL.
constexpr Columna kVentaItems[] = {
    {"id", Tipo::Id},
    {"venta_id", Tipo::RefFija},
    {"producto_id", Tipo::Ref},
    {"nombre", Tipo::Texto},
    {"cantidad", Tipo::Importe},
    {"precio_unit", Tipo::Importe},
    {"costo_unit", Tipo::Importe},
    {"subtotal", Tipo::Importe},
};
// The access code and the second backup folder are this PC's own: they are
// never taken from a copy. The currency fields are checked together once
// copied (monedaEscribible).
constexpr Columna kTallerInfo[] = {
    {"id", Tipo::Id},
    {"nombre", Tipo::Texto},
    {"direccion", Tipo::Texto},
    {"telefono", Tipo::Texto},
    {"ruc", Tipo::Texto},
    {"codigo_pais", Tipo::Texto},
    {"pie", Tipo::Texto},
    {"garantia", Tipo::Texto},
    {"horario", Tipo::Texto},
    {"logo", Tipo::Imagen},
    {"logo_mime", Tipo::Texto},
    {"clave_copia_cliente", Tipo::Marca},
    {"metodos_pago", Tipo::Texto},
    {"moneda_simbolo", Tipo::Texto},
    {"moneda_decimales", Tipo::Tamano},
    {"moneda_miles", Tipo::Texto},
    {"moneda_decimal", Tipo::Texto},
    {"moneda_espacio", Tipo::Marca},
};
// Exactly one of the order and the sale (the table's own check refuses the rest).
constexpr Columna kPagos[] = {
    {"id", Tipo::Id},
    {"orden_id", Tipo::Ref},
    {"venta_id", Tipo::Ref},
    {"centavos", Tipo::Centavos},
    {"metodo", Tipo::Texto},
    {"motivo", Tipo::Texto},
    {"dispositivo_id", Tipo::Ref},
    {"dispositivo", Tipo::Texto},
    {"creado_en", Tipo::Fecha},
};
// A till close and its per-method totals, in whole cents; the device as in the history.
constexpr Columna kCierresCaja[] = {
    {"id", Tipo::Id},
    {"creado_en", Tipo::Fecha},
    {"hasta_pago", Tipo::Tamano},
    {"fondo", Tipo::Centavos},
    {"efectivo_entra", Tipo::Centavos},
    {"efectivo_sale", Tipo::Centavos},
    {"esperado", Tipo::Centavos},
    {"contado", Tipo::Centavos},
    {"diferencia", Tipo::Centavos},
    {"pagos", Tipo::Tamano},
    {"nota", Tipo::Texto},
    {"dispositivo_id", Tipo::Ref},
    {"dispositivo", Tipo::Texto},
};
// These rows are ordered and named by cierre_id, which several of them share: a bad total in any
// method of close 3 is reported as row 3.
constexpr Columna kCierresCajaMetodos[] = {
    {"cierre_id", Tipo::RefFija},
    {"orden", Tipo::Tamano},
    {"metodo", Tipo::Texto},
    {"centavos", Tipo::Centavos},
};

// The device is a number of the copy's PC and a name; nothing refers to it.
constexpr Columna kHistorial[] = {
    {"id", Tipo::Id},
    {"creado_en", Tipo::Fecha},
    {"dispositivo_id", Tipo::Ref},
    {"dispositivo", Tipo::Texto},
    {"entidad", Tipo::Texto},
    {"entidad_id", Tipo::RefFija},
    {"accion", Tipo::Texto},
    {"detalle", Tipo::Texto},
};

// In the order that keeps every reference pointing at a row already copied.
// The closes come before the payments: each close recounts the open till
// from the payments after it, which are none yet.
constexpr Tabla kTablas[] = {
    {"clientes", kClientes},
    {"ordenes", kOrdenes},
    {"adjuntos", kAdjuntos},
    {"gastos", kGastos},
    {"productos", kProductos},
    {"ventas", kVentas},
    {"venta_items", kVentaItems},
    {"cierres_caja", kCierresCaja},
    {"cierres_caja_metodos", kCierresCajaMetodos, "cierre_id"},
    {"pagos", kPagos},
    {"taller_info", kTallerInfo},
    {"historial", kHistorial},
};

// The true marks the copy as invalid, which the restore reports as a refusal of the file and not
// as a failure of this PC.
std::unexpected<ErrorImportar> rechazo(std::string texto) {
  return std::unexpected(ErrorImportar{true, std::move(texto)});
}
// For failures of the destination database; the copy itself may be good.
std::unexpected<ErrorImportar> averia(std::string texto) {
  return std::unexpected(ErrorImportar{false, std::move(texto)});
}

// Inner quotes are not doubled, so pass only the constant names of the lists above, never a name
// read from the copy.
std::string entreComillas(std::string_view nombre) {
  return "\"" + std::string(nombre) + "\"";
}

// A plain table of the copy under that name (not a view, not a virtual table).
std::optional<std::string> tablaEnCopia(sqlite3* c, std::string_view nombre) {
  // Three answers: nothing when the copy has no object of that name, a reason when it is unusable,
  // and an empty string when it can be read. The coalesce covers objects whose sql is NULL.
  ConsultaAjena q(c, "SELECT type, coalesce(sql, '') FROM sqlite_master WHERE name = ?1", nombre);
  if (!q.st || sqlite3_step(q.st) != SQLITE_ROW) return std::nullopt;
  auto tipo = q.texto(0);
  auto sql = q.texto(1);
  if (tipo != "table") return "no es una tabla";
  // SQLite lists a virtual table with type "table" too, so only its stored CREATE statement tells
  // it apart.
  if (sql.find("VIRTUAL") != std::string::npos || sql.find("virtual") != std::string::npos)
    return "es una tabla virtual";
  return std::string();
}

std::set<std::string> columnasEnCopia(sqlite3* c, std::string_view tabla) {
  std::set<std::string> cols;
  ConsultaAjena q(c, "SELECT name FROM pragma_table_info(?1)", tabla);
  while (q.st && sqlite3_step(q.st) == SQLITE_ROW) cols.insert(q.texto(0));
  return cols;
}

// SQLite may hold a whole amount as an integer and another as a float, so 5 and 5.5 are both
// numbers; the text "5" is not.
bool esNumero(int tipo) {
  return tipo == SQLITE_INTEGER || tipo == SQLITE_FLOAT;
}

// Why a value cannot be imported; empty when it can.
std::string motivo(Tipo tipo, sqlite3_value* v) {
  // Taken before anything else, because reading a value as text may convert it and its type is
  // then no longer reliable.
  int t = sqlite3_value_type(v);
  // The view points into SQLite's own buffer: use it at once and never keep it past the current
  // row. The text is asked for before its length, so that the length is that of the converted
  // text.
  auto texto = [&] {
    auto p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v)))
             : std::string_view();
  };
  // NULL is refused here as well, since its type is not text. The size is checked before the walk,
  // so an oversized value costs no decoding.
  auto textoValido = [&]() -> std::string {
    if (t != SQLITE_TEXT) return "no es un texto";
    if (static_cast<size_t>(sqlite3_value_bytes(v)) > kTextoMax) return "es demasiado largo";
    auto s = texto();
    for (size_t i = 0; i < s.size();) {
      int n = utf8::largoUtf8(s, i);
      // A length of 0 marks bytes that form no valid sequence; without this exit the loop would
      // stay at the same position forever.
      if (n == 0) return "no es un texto válido";
      i += static_cast<size_t>(n);
    }
    return {};
  };
  // Each case answers an empty string for a good value. The storage type is tested first, so a
  // number kept as text is refused, not converted.
  switch (tipo) {
    case Tipo::Id:
    case Tipo::RefFija:
      return t == SQLITE_INTEGER && sqlite3_value_int64(v) >= 1 ? "" : "no es un número de fila";
    case Tipo::Ref:
      return t == SQLITE_NULL || (t == SQLITE_INTEGER && sqlite3_value_int64(v) >= 1)
                 ? ""
                 : "no es un número de fila";
    case Tipo::Tamano:
      return t == SQLITE_INTEGER && sqlite3_value_int64(v) >= 0 ? "" : "no es un tamaño";
    case Tipo::Marca:
      return t == SQLITE_INTEGER && (sqlite3_value_int64(v) == 0 || sqlite3_value_int64(v) == 1)
                 ? ""
                 : "no es 0 ni 1";
    case Tipo::Importe: {
      if (!esNumero(t)) return "no es un número";
      double d = sqlite3_value_double(v);
      // Both ends count: 0 and 1e12 pass, -0.01 does not.
      return std::isfinite(d) && d >= 0 && d <= kImporteMax ? "" : "está fuera de rango";
    }
    case Tipo::Centavos: {
      if (t != SQLITE_INTEGER) return "no es un número de centavos";
      auto c = sqlite3_value_int64(v);
      // 1e12 * 100 is 1e14, which a double holds exactly and which fits easily in 64 bits.
      // Negative cents are allowed down to the same distance from zero.
      constexpr auto kMax = static_cast<int64_t>(kImporteMax * 100);
      return c >= -kMax && c <= kMax ? "" : "está fuera de rango";
    }
    case Tipo::Texto:
    // Only the form of the text is judged; whether a key opens it is settled by the restore before
    // the import begins.
    case Tipo::Secreto:
      return textoValido();
    case Tipo::Fecha:
      return t == SQLITE_TEXT && esFechaHora(texto()) ? "" : "no es una fecha";
    case Tipo::Momento:
      return t == SQLITE_TEXT && (texto().empty() || esFechaHora(texto())) ? "" : "no es una fecha";
    case Tipo::Dia:
      return t == SQLITE_TEXT && (texto().empty() || store::fechaValida(texto())) ? ""
                                                                                  : "no es un día";
    case Tipo::Dias:
      return t == SQLITE_INTEGER && sqlite3_value_int64(v) >= 0 && sqlite3_value_int64(v) <= 3650
                 ? ""
                 : "está fuera de rango";
    case Tipo::Estado:
      // Translated before it is judged, so a name that an older version used passes. enlazar()
      // repeats the translation, and what gets stored is the current name.
      return t == SQLITE_TEXT && models::esEstadoValido(models::estadoActual(texto()))
                 ? ""
                 : "no es un estado conocido";
    case Tipo::Imagen:
      return t == SQLITE_NULL ||
                     (t == SQLITE_BLOB && static_cast<size_t>(sqlite3_value_bytes(v)) <= kImagenMax)
                 ? ""
                 : "no es una imagen válida";
    case Tipo::Archivo:
      return t == SQLITE_TEXT && store::esNombreDeAdjunto(texto())
                 ? ""
                 : "no es un nombre de archivo válido";
  }
  // Every value of Tipo returns above; this answers for a number outside the enumeration, and
  // refuses it.
  return "no es válido";
}

// Binds one checked value, turned into this program's form where needed.
int enlazar(sqlite3_stmt* st, int i, Tipo tipo, sqlite3_value* v, const Resellar& resellar) {
  auto texto = [&] {
    auto p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return std::string(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(v)));
  };
  if (tipo == Tipo::Estado) {
    // SQLITE_TRANSIENT makes SQLite take its own copy: this string dies on return, before the
    // statement is stepped.
    auto e = std::string(models::estadoActual(texto()));
    return sqlite3_bind_text64(st, i, e.data(), e.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  // With an empty function the copy already uses this PC's key, and the value is bound as it came.
  if (tipo == Tipo::Secreto && resellar) {
    auto s = resellar(texto());
    return sqlite3_bind_text64(st, i, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  // Keeps the storage type, so NULL stays NULL, an image stays a blob and an integer stays an
  // integer.
  return sqlite3_bind_value(st, i, v);
}

// The statement that writes one row of `t` with `cols`: an insert, or for the
// settings' single row an update of the one the schema made.
std::string escritura(const Tabla& t, const std::vector<const Columna*>& cols) {
  std::string sql;
  if (t.nombre == "taller_info") {
    sql = "UPDATE taller_info SET ";
    // With nombre and pie present this gives "nombre" = ?1, "pie" = ?2. The numbers must follow
    // the order of `cols`, because copiarTabla() binds column i to parameter i + 1.
    for (size_t i = 0; i < cols.size(); ++i)
      sql += fmt::format("{}{} = ?{}", i ? ", " : "", entreComillas(cols[i]->nombre), i + 1);
    return sql + " WHERE id = 1";
  }
  std::string nombres, marcas;
  // For a table with only id and total present: INSERT INTO "ventas" ("id", "total") VALUES (?1,
  // ?2).
  for (size_t i = 0; i < cols.size(); ++i) {
    nombres += (i ? ", " : "") + entreComillas(cols[i]->nombre);
    marcas += fmt::format("{}?{}", i ? ", " : "", i + 1);
  }
  return fmt::format("INSERT INTO {} ({}) VALUES ({})", entreComillas(t.nombre), nombres, marcas);
}

// Stops at the first bad value or row and leaves the rows already written where they are; it is
// the caller's transaction that keeps a half-copied table from being committed.
std::expected<void, ErrorImportar> copiarTabla(sqlite3* origen, db::Conexion& destino,
                                               const Tabla& t, const Resellar& resellar) {
  auto estado = tablaEnCopia(origen, t.nombre);
  if (!estado) return {};  // an older file without it
  if (!estado->empty())
    return rechazo(fmt::format("la copia no es válida: {} {}", t.nombre, *estado));
  auto presentes = columnasEnCopia(origen, t.nombre);
  // This column orders the reading, names the row in messages and selects the settings row, so
  // nothing can be read without it.
  if (!presentes.contains(std::string(t.fila)))
    return rechazo(
        fmt::format("la copia no es válida: a la tabla {} le falta su {}", t.nombre, t.fila));
  std::vector<const Columna*> cols;
  std::string lista;
  for (const auto& c : t.columnas) {
    // A column that an older copy lacks is not named in the write either, so the destination keeps
    // the value its own schema gives.
    if (!presentes.contains(std::string(c.nombre))) continue;
    // The settings row already exists in the destination and is found by its id, so the id is not
    // among the values to set.
    if (t.nombre == "taller_info" && c.nombre == "id") continue;
    lista += (cols.empty() ? "" : ", ") + entreComillas(c.nombre);
    cols.push_back(&c);
  }
  // Only the settings can get here, with a table that has id and none of the other known columns;
  // the other lists include their own row column.
  if (cols.empty()) return {};
  // The row column is selected once more at the end, so that it has a known position whatever
  // columns are present. With five columns of ventas they sit at 0 to 4 and the row's number at 5.
  auto lectura = fmt::format(
      "SELECT {}, {} FROM {}{} ORDER BY {}", lista, entreComillas(t.fila), entreComillas(t.nombre),
      t.nombre == "taller_info" ? " WHERE id = 1" : "", entreComillas(t.fila));
  ConsultaAjena filas(origen, lectura);
  if (!filas.st)
    return rechazo(fmt::format("la copia no es válida: no se pudo leer la tabla {}: {}", t.nombre,
                               sqlite3_errmsg(origen)));
  auto st = destino.preparar(escritura(t, cols));
  if (!st) return averia(st.error().texto);
  auto* escribir = st->crudo();
  const int idCol = static_cast<int>(cols.size());
  for (;;) {
    int rc = sqlite3_step(filas.st);
    if (rc == SQLITE_DONE) break;
    // Neither a row nor the end: the file could not be read further, which is blamed on the copy.
    if (rc != SQLITE_ROW)
      return rechazo(
          fmt::format("la copia está dañada en la tabla {}: {}", t.nombre, sqlite3_errmsg(origen)));
    // Only for messages. An id that is no number at all reads as 0 here and is then refused by
    // motivo() as row 0.
    auto fila = sqlite3_column_int64(filas.st, idCol);
    // A statement that has been stepped refuses new bindings until it is reset, and a reset alone
    // keeps the old values; clearing them stops one row's data from reaching the next.
    sqlite3_reset(escribir);
    sqlite3_clear_bindings(escribir);
    for (int i = 0; i < idCol; ++i) {
      auto* v = sqlite3_column_value(filas.st, i);
      auto porque = motivo(cols[static_cast<size_t>(i)]->tipo, v);
      if (!porque.empty())
        return rechazo(
            fmt::format("la copia tiene un dato no válido en la tabla {}, fila {}: {} {}", t.nombre,
                        fila, cols[static_cast<size_t>(i)]->nombre, porque));
      if (enlazar(escribir, i + 1, cols[static_cast<size_t>(i)]->tipo, v, resellar) != SQLITE_OK)
        return averia(db::errorDe(sqlite3_db_handle(escribir)));
    }
    rc = sqlite3_step(escribir);
    // Extended codes keep the basic one in their low byte: 2067 (a unique constraint) & 0xFF is
    // 19, SQLITE_CONSTRAINT. A broken constraint, such as a repeated id, is the copy's fault; any
    // other failure below is this PC's.
    if (rc == SQLITE_CONSTRAINT || (rc & 0xFF) == SQLITE_CONSTRAINT)
      return rechazo(fmt::format("la copia tiene un dato no válido en la tabla {}, fila {}: {}",
                                 t.nombre, fila, db::errorDe(sqlite3_db_handle(escribir))));
    if (rc != SQLITE_DONE) return averia(db::errorDe(sqlite3_db_handle(escribir)));
  }
  return {};
}

// A type without a translation comes back as it is, so the answer may point into the caller's
// string.
std::string_view nombreDeTipo(std::string_view tipo) {
  if (tipo == "table") return "tabla";
  if (tipo == "index") return "índice";
  if (tipo == "trigger") return "disparador";
  if (tipo == "view") return "vista";
  return tipo;
}

// Every object of the copy that this program's schema does not have.
std::vector<std::string> ajenos(sqlite3* origen, db::Conexion& destino) {
  // Keyed by type and name together: a view named like one of our tables still counts as foreign.
  std::set<std::pair<std::string, std::string>> propios;
  // The result only feeds the list shown to the user, so a failure here does not stop the import;
  // it can only make that list longer.
  std::ignore =
      destino.cadaFila("SELECT type, name FROM sqlite_master",
                       [&](const db::Sentencia& s) { propios.emplace(s.texto(0), s.texto(1)); });
  std::vector<std::string> fuera;
  // The underscore is a wildcard in LIKE, so it is escaped to match only SQLite's own objects,
  // such as sqlite_sequence. Something called "sqliteX" is still listed.
  ConsultaAjena q(
      origen,
      "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
      "ORDER BY type, name");
  while (q.st && sqlite3_step(q.st) == SQLITE_ROW) {
    auto tipo = q.texto(0), nombre = q.texto(1);
    if (!propios.contains({tipo, nombre}))
      fuera.push_back(fmt::format("{} {}", nombreDeTipo(tipo), nombre));
  }
  return fuera;
}

}  // namespace

// Checks the shape and not the calendar: "2024-05-01 09:30:00" passes, "2024-5-1 9:30:00" fails by
// its length, and the numbers themselves are not weighed.
bool esFechaHora(std::string_view v) {
  static constexpr std::string_view kForma = "dddd-dd-dd dd:dd:dd";
  if (v.size() != kForma.size()) return false;
  for (size_t i = 0; i < v.size(); ++i) {
    bool digito = v[i] >= '0' && v[i] <= '9';
    // A 'd' in the pattern asks for a digit; any other character must match exactly.
    if (kForma[i] == 'd' ? !digito : v[i] != kForma[i]) return false;
  }
  return true;
}

namespace {

// The way of writing amounts is one setting: a copy whose fields together
// are not one the settings would accept leaves the default in their place.
Resultado<void> monedaEscribible(db::Conexion& c) {
  auto m = c.una(
      "SELECT moneda_simbolo, moneda_decimales, moneda_miles, moneda_decimal, moneda_espacio "
      "FROM taller_info WHERE id = 1",
      [](const db::Sentencia& st) {
        return Moneda{st.texto(0), st.entero(1), st.texto(2), st.texto(3), st.entero(4) != 0};
      });
  if (!m) return fallo(m.error());
  // An empty answer means the five fields work together, and they stay as copied.
  if (problemaMoneda(*m).empty()) return {};
  // A default-made Moneda holds the default format. All five fields are replaced at once, so no
  // part of the refused format mixes with it.
  Moneda d;
  return c.ejecutar(
      "UPDATE taller_info SET moneda_simbolo = ?, moneda_decimales = ?, moneda_miles = ?, "
      "moneda_decimal = ?, moneda_espacio = ? WHERE id = 1",
      d.simbolo, d.decimales, d.miles, d.decimal, int64_t{d.espacio ? 1 : 0});
}

}  // namespace

// The order matters: tables, then what is derived from them, then the commit, then the index.
// Every return before the commit leaves the transaction uncommitted, and `destino` should be
// thrown away on any error.
std::expected<Importado, ErrorImportar> importar(const fs::path& copia, db::DB& destino,
                                                 const Resellar& resellar) {
  CopiaAjena origen(copia);
  if (!origen.get()) return rechazo("la copia no se puede leer");
  auto c = destino.tomar();
  if (!c) return averia(c.error().texto);
  Importado r;
  // Compared before any row is written; it changes neither database.
  r.ignorados = ajenos(origen.get(), *c);
  auto tx = db::Transaccion::comenzar(*c);
  if (!tx) return averia(tx.error().texto);
  for (const auto& t : kTablas) {
    if (auto copiada = copiarTabla(origen.get(), *c, t, resellar); !copiada)
      return std::unexpected(copiada.error());
  }
  // Works on the rows now in the destination, so it has to wait for the loop to end.
  if (auto k = store::pagosQueFaltan(*c); !k) return averia(k.error().texto);
  // Cannot be done while clientes is being copied: the key depends on codigo_pais, and taller_info
  // comes much later in kTablas.
  if (auto k = c->ejecutar("UPDATE clientes SET telefono_clave = clave_telefono(telefono, "
                           "(SELECT codigo_pais FROM taller_info WHERE id = 1))");
      !k)
    return averia(k.error().texto);
  if (auto k = monedaEscribible(*c); !k) return averia(k.error().texto);
  // A shop restored from its copy is past its first-run setup on this PC.
  if (auto k = c->ejecutar("UPDATE taller_info SET configurado = 1 WHERE id = 1"); !k)
    return averia(k.error().texto);
  if (auto fin = tx->commit(); !fin) return averia(fin.error().texto);
  // Works on the committed rows. A failure here is still reported as an error although the rows
  // are already in.
  if (auto idx = db::ponerIndiceAlDia(*c); !idx) return averia(idx.error().texto);
  return r;
}

}  // namespace copias
