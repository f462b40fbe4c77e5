#include "db/db.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <tuple>
#include <vector>

#include "db/busqueda.hpp"
#include "db/esquema.hpp"
#include "plataforma/archivos.hpp"
#include "texto.hpp"

namespace db {
namespace {

constexpr auto kVidaConexion = std::chrono::hours(1);

// Applied to every connection before its first use.
constexpr std::array<const char*, 2> kAjustesConexion = {"PRAGMA foreign_keys = ON",
                                                         "PRAGMA busy_timeout = 5000"};

struct ColumnaMigrada {
  const char* tabla;
  const char* columna;
  const char* definicion;
};

// Columns that files before numbered versions may lack, in the order they were added.
constexpr std::array<ColumnaMigrada, 14> kColumnas = {{
    {"taller_info", "garantia", "TEXT NOT NULL DEFAULT ''"},
    {"taller_info", "horario", "TEXT NOT NULL DEFAULT ''"},
    {"taller_info", "logo", "BLOB"},
    {"taller_info", "logo_mime", "TEXT NOT NULL DEFAULT ''"},
    {"taller_info", "codigo_pais", "TEXT NOT NULL DEFAULT '593'"},
    {"taller_info", "codigo_acceso", "TEXT NOT NULL DEFAULT ''"},
    {"gastos", "producto_id", "INTEGER"},
    {"venta_items", "costo_unit", "REAL NOT NULL DEFAULT 0"},
    {"ordenes", "firma", "BLOB"},
    {"ordenes", "devolucion_motivo", "TEXT NOT NULL DEFAULT ''"},
    {"ordenes", "devolucion_detalle", "TEXT NOT NULL DEFAULT ''"},
    {"ordenes", "devolucion_reembolso", "REAL NOT NULL DEFAULT 0"},
    {"taller_info", "carpeta_copias", "TEXT NOT NULL DEFAULT ''"},
    {"taller_info", "clave_copia_cliente", "INTEGER NOT NULL DEFAULT 0"},
}};

// Adds a column when the table lacks it. Names come from the fixed list above only.
Resultado<void> asegurarColumna(Conexion& c, const ColumnaMigrada& col) {
  std::string tabla = col.tabla, columna = col.columna;
  {
    auto st = c.preparar("PRAGMA table_info(" + tabla + ")");
    if (!st) return fallo(st.error().envuelto("leer columnas de " + tabla));
    for (;;) {
      auto fila = st->paso();
      if (!fila) return fallo(fila.error());
      if (!*fila) break;
      if (st->texto(1) == columna) return {};
    }
  }  // the result set is finished before the ALTER runs
  auto r =
      c.script(("ALTER TABLE " + tabla + " ADD COLUMN " + columna + " " + col.definicion).c_str());
  if (!r) return fallo(r.error().envuelto("agregar columna " + tabla + "." + columna));
  return {};
}

// Version 1: whatever a file made before numbered versions holds (nothing, for
// a new file) is brought to the tables of that time.
Resultado<void> migrarAVersion1(Conexion& c) {
  if (auto r = c.script(kEsquema); !r) return fallo(r.error().envuelto("aplicar el esquema"));
  for (const auto& col : kColumnas) {
    if (auto r = asegurarColumna(c, col); !r) return r;
  }
  for (const char* sql : {"UPDATE ordenes SET estado = 'reparacion' WHERE estado = 'en_proceso'",
                          "UPDATE ordenes SET estado = 'listo'      WHERE estado = 'reparado'"}) {
    if (auto r = c.script(sql); !r) return fallo(r.error().envuelto("migrar estados"));
  }
  return {};
}

Resultado<void> migrarAVersion2(Conexion& c) {
  return c.script(kIndiceBusqueda);
}

// A database restored by swapping files, before restores imported rows,
// may carry triggers and views of whoever made the copy: they run with every
// write. Only the search index's own triggers stay.
Resultado<void> migrarAVersion3(Conexion& c) {
  constexpr std::array<std::string_view, 6> kPropios = {
      "ordenes_busqueda_alta",  "ordenes_busqueda_cambio",  "ordenes_busqueda_baja",
      "clientes_busqueda_alta", "clientes_busqueda_cambio", "clientes_busqueda_baja"};
  std::vector<std::pair<std::string, std::string>> ajenos;
  auto r = c.cadaFila(
      "SELECT type, name FROM sqlite_master WHERE type IN ('trigger', 'view')",
      [&](const Sentencia& st) {
        auto tipo = st.texto(0), nombre = st.texto(1);
        if (tipo == "view" || std::find(kPropios.begin(), kPropios.end(), nombre) == kPropios.end())
          ajenos.emplace_back(tipo == "view" ? "VIEW" : "TRIGGER", nombre);
      });
  if (!r) return r;
  for (const auto& [tipo, nombre] : ajenos) {
    // The name is quoted as an identifier, its quotes doubled: it is data here.
    std::string citadoSQL = "\"";
    for (char ch : nombre) citadoSQL += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    citadoSQL += "\"";
    if (auto d = c.script(("DROP " + tipo + " IF EXISTS " + citadoSQL).c_str()); !d) return d;
  }
  return {};
}

Resultado<void> migrarAVersion4(Conexion& c) {
  return c.script(kCifrasEstado);
}

Resultado<void> migrarAVersion5(Conexion& c) {
  return c.script(kVersiones);
}

Resultado<void> migrarAVersion6(Conexion& c) {
  return c.script(kDispositivos);
}

Resultado<void> migrarAVersion7(Conexion& c) {
  return c.script(kClavesSubida);
}

Resultado<void> migrarAVersion8(Conexion& c) {
  return c.script(kIngreso);
}

Resultado<void> migrarAVersion9(Conexion& c) {
  return c.script(kHistorial);
}

Resultado<void> migrarAVersion10(Conexion& c) {
  return c.script(kPapelera);
}

Resultado<void> migrarAVersion11(Conexion& c) {
  return c.script(kEtiqueta);
}

Resultado<void> migrarAVersion12(Conexion& c) {
  return c.script(kPagos);
}

Resultado<void> migrarAVersion13(Conexion& c) {
  return c.script(kMoneda);
}

Resultado<void> migrarAVersion14(Conexion& c) {
  return c.script(kCierresCaja);
}

Resultado<void> migrarAVersion15(Conexion& c) {
  return c.script(kCifrasMes);
}

Resultado<void> migrarAVersion16(Conexion& c) {
  return c.script(kCatalogo);
}

Resultado<void> migrarAVersion17(Conexion& c) {
  return c.script(kCajaAbierta);
}

struct Migracion {
  const char* nombre;
  Resultado<void> (*aplicar)(Conexion&);
};

// Migration i takes a file from user_version i to i + 1. Only ever appended to.
constexpr std::array<Migracion, 17> kMigraciones = {{
    {"esquema inicial", migrarAVersion1},
    {"índice de búsqueda", migrarAVersion2},
    {"sin disparadores ni vistas ajenos", migrarAVersion3},
    {"cifras del tablero y del periodo", migrarAVersion4},
    {"versiones, teléfonos y entregas", migrarAVersion5},
    {"dispositivos y PIN de dueño", migrarAVersion6},
    {"claves de subida de adjuntos", migrarAVersion7},
    {"accesorios, fecha prometida y primer uso", migrarAVersion8},
    {"historial de cambios", migrarAVersion9},
    {"papelera", migrarAVersion10},
    {"tamaño de etiqueta", migrarAVersion11},
    {"pagos", migrarAVersion12},
    {"moneda", migrarAVersion13},
    {"cierres de caja", migrarAVersion14},
    {"cifras del periodo por mes", migrarAVersion15},
    {"marcas y modelos", migrarAVersion16},
    {"caja abierta por método", migrarAVersion17},
}};

Resultado<void> ejecutarSimple(sqlite3* c, const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(c, sql, nullptr, nullptr, &msg) == SQLITE_OK) return {};
  std::string texto = msg ? msg : errorDe(c);
  sqlite3_free(msg);
  return fallo(texto);
}

}  // namespace

std::string errorDe(sqlite3* db) {
  return db ? sqlite3_errmsg(db) : "sin conexión";
}

Resultado<bool> Sentencia::paso() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fallo(errorDe(sqlite3_db_handle(st_)));
}

Resultado<void> Sentencia::ejecutar() {
  for (;;) {
    auto r = paso();
    if (!r) return fallo(r.error());
    if (!*r) return {};
  }
}

std::string Sentencia::errorDeEnlace(int i, int rc) const {
  if (rc == SQLITE_RANGE)
    return "enlazar ?" + std::to_string(i) + ": la sentencia tiene " +
           std::to_string(sqlite3_bind_parameter_count(st_)) + " parámetros";
  return "enlazar ?" + std::to_string(i) + ": " + sqlite3_errstr(rc);
}

std::string Sentencia::texto(int col) const {
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(st_, col))) : std::string();
}

Resultado<Sentencia> Conexion::preparar(std::string_view sql) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(st);
    return fallo(errorDe(db_));
  }
  return Sentencia(st);
}

Resultado<void> Conexion::script(const char* sql) {
  return ejecutarSimple(db_, sql);
}

Resultado<Transaccion> Transaccion::comenzar(Conexion& c) {
  // IMMEDIATE takes the write lock up front, so a busy file is waited for
  // (busy_timeout) instead of failing half-way through.
  if (auto r = c.script("BEGIN IMMEDIATE"); !r) return fallo(r.error());
  return Transaccion(c);
}

Transaccion::~Transaccion() {
  if (activa_) std::ignore = c_.script("ROLLBACK");
}

Resultado<void> Transaccion::commit() {
  auto r = c_.script("COMMIT");
  if (r) activa_ = false;
  return r;
}

Resultado<std::unique_ptr<DB>> DB::Open(const std::string& ruta) {
  std::unique_ptr<DB> d(new DB(ruta));
  if (auto r = d->abrirConexion(); !r) return fallo(r.error());
  {
    auto c = d->tomar();
    if (!c) return fallo(c.error());
    for (const char* sql :
         {"PRAGMA journal_mode = WAL", kAjustesConexion[0], kAjustesConexion[1]}) {
      if (auto r = c->script(sql); !r) return fallo(r.error().envuelto("aplicar " + citado(sql)));
    }
  }  // migrate takes the connection itself
  if (auto r = d->migrate(); !r) return fallo(r.error());
  return d;
}

Resultado<void> DB::abrirConexion() {
  sqlite3* c = nullptr;
  int rc = sqlite3_open_v2(
      ruta_.c_str(), &c, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    Error e{c ? errorDe(c) : sqlite3_errstr(rc)};
    sqlite3_close(c);
    return fallo(e.envuelto("abrir base de datos"));
  }
  // A ping: the first read of the file's header shows a file that is not a database.
  if (auto r = ejecutarSimple(c, "SELECT count(*) FROM sqlite_master"); !r) {
    sqlite3_close(c);
    return fallo(r.error().envuelto("conectar con la base de datos"));
  }
  for (const char* sql : kAjustesConexion) {
    if (auto r = ejecutarSimple(c, sql); !r) {
      sqlite3_close(c);
      return fallo(r.error().envuelto("aplicar " + citado(sql)));
    }
  }
  if (auto r = registrarFunciones(c); !r) {
    sqlite3_close(c);
    return fallo(r.error());
  }
  conn_ = c;
  abiertaEn_ = std::chrono::steady_clock::now();
  return {};
}

Resultado<Conexion> DB::tomar() {
  std::unique_lock lock(mu_);
  if (cerrada_) return fallo("sql: database is closed");
  // The single connection is retired after an hour so that a shop PC that runs
  // for weeks never keeps a connection whose file handle went stale.
  if (conn_ && std::chrono::steady_clock::now() - abiertaEn_ > kVidaConexion) {
    sqlite3_close_v2(conn_);
    conn_ = nullptr;
  }
  if (!conn_) {
    if (auto r = abrirConexion(); !r) return fallo(r.error());
  }
  return Conexion(std::move(lock), conn_);
}

int DB::versionActual() {
  return static_cast<int>(kMigraciones.size());
}

Resultado<bool> DB::CopiarSiHayQueMigrar(const std::string& ruta, const std::string& destino) {
  sqlite3* c = nullptr;
  // Without SQLITE_OPEN_CREATE: a missing file is a new database, nothing to keep.
  int rc = sqlite3_open_v2(ruta.c_str(), &c, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc == SQLITE_CANTOPEN) {
    sqlite3_close(c);
    return false;
  }
  auto cerrarCon = [c](Resultado<bool> r) {
    sqlite3_close(c);
    return r;
  };
  if (rc != SQLITE_OK) return cerrarCon(fallo(Error{c ? errorDe(c) : sqlite3_errstr(rc)}));
  // Version 0 is both the first schema and a file never written to.
  int64_t version = 0, tablas = 0;
  for (auto [sql, valor] : {std::pair{"PRAGMA user_version", &version},
                            {"SELECT count(*) FROM sqlite_master WHERE type = 'table'", &tablas}}) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c, sql, -1, &st, nullptr) != SQLITE_OK)
      return cerrarCon(fallo(Error{errorDe(c)}));
    if (sqlite3_step(st) == SQLITE_ROW) *valor = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  if (tablas == 0 || version >= versionActual()) return cerrarCon(false);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(c, "VACUUM INTO ?", -1, &st, nullptr) != SQLITE_OK)
    return cerrarCon(fallo(Error{errorDe(c)}));
  sqlite3_bind_text(st, 1, destino.c_str(), static_cast<int>(destino.size()), SQLITE_TRANSIENT);
  rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return cerrarCon(fallo(Error{errorDe(c)}));
  return cerrarCon(true);
}

// Each migration runs once, in its own transaction together with the new
// user_version: a start cut short leaves the file at the last whole version.
Resultado<void> DB::migrate() {
  auto c = tomar();
  if (!c) return fallo(c.error());
  int64_t version = 0;
  {
    auto st = c->unaFila("PRAGMA user_version");
    if (!st) return fallo(st.error().envuelto("leer la versión de la base de datos"));
    version = st->entero(0);
  }
  if (version > versionActual())
    return fallo("la base de datos es de una versión más nueva de Brevion (" +
                 std::to_string(version) + "); esta conoce hasta la " +
                 std::to_string(versionActual()));
  for (auto v = static_cast<size_t>(version); v < kMigraciones.size(); ++v) {
    const auto& m = kMigraciones[v];
    std::string contexto = "migrar a la versión " + std::to_string(v + 1) + " (" + m.nombre + ")";
    auto t = Transaccion::comenzar(*c);
    if (!t) return fallo(t.error().envuelto(contexto));
    if (auto r = m.aplicar(*c); !r) return fallo(r.error().envuelto(contexto));
    // PRAGMA takes no parameters; the number is ours.
    if (auto r = c->script(("PRAGMA user_version = " + std::to_string(v + 1)).c_str()); !r)
      return fallo(r.error().envuelto(contexto));
    if (auto r = t->commit(); !r) return fallo(r.error().envuelto(contexto));
  }
  // Rows written by another program since the last start.
  return ponerIndiceAlDia(*c);
}

Resultado<void> DB::CopiarA(const std::string& destino) {
  auto c = tomar();
  if (!c) return fallo(c.error());
  // The path is bound, never spliced into the statement: quotes in it need no care.
  return c->ejecutar("VACUUM INTO ?", destino);
}

Resultado<void> DB::Reemplazar(const std::string& nueva,
                               const std::function<Resultado<void>(const std::string&)>& antes) {
  std::lock_guard lock(mu_);
  if (cerrada_) return fallo("sql: database is closed");
  // Closing the last connection checkpoints the write-ahead log into the old
  // file and removes it, so nothing of the old database outlives the swap.
  if (conn_ && sqlite3_close(conn_) != SQLITE_OK) return fallo(errorDe(conn_));
  conn_ = nullptr;
  std::error_code ec;
  for (const char* sufijo : {"-wal", "-shm"})
    std::filesystem::remove(plataforma::ruta(ruta_ + sufijo), ec);
  ec.clear();
  Resultado<void> previo;
  if (antes) previo = antes(ruta_);
  if (previo) std::filesystem::rename(plataforma::ruta(nueva), plataforma::ruta(ruta_), ec);
  auto abierta = abrirConexion();
  if (!previo) return previo;
  if (ec) return fallo("reemplazar la base de datos: " + ec.message());
  if (!abierta) return fallo(abierta.error());
  return {};
}

void DB::Close() {
  std::lock_guard lock(mu_);
  if (conn_) sqlite3_close_v2(conn_);
  conn_ = nullptr;
  cerrada_ = true;
}

DB::~DB() {
  Close();
}

}  // namespace db
