#pragma once
// The one database handle. SQLite runs every statement of the program on a
// single connection: a caller takes the connection with `tomar()` (a lease that
// holds a mutex) and gives it back when the lease goes out of scope.
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "error.hpp"

namespace db {

// Bytes bound as a BLOB (a plain string binds as TEXT).
struct Blob {
  std::string_view bytes;
};

// A prepared statement, finalized on every path.
class Sentencia {
 public:
  explicit Sentencia(sqlite3_stmt* st) : st_(st) {}
  Sentencia(Sentencia&& o) noexcept : st_(std::exchange(o.st_, nullptr)) {}
  Sentencia& operator=(Sentencia&&) = delete;
  ~Sentencia() { sqlite3_finalize(st_); }

  // Binds the values to ?1, ?2, ... in order; a vector of texts takes as many
  // places as it holds (for a list whose filters are chosen at run time). A
  // value the statement has no parameter for, or a bind the engine refuses, is
  // an error: the statement never runs with a parameter silently left NULL.
  template <class... A>
  [[nodiscard]] Resultado<void> enlazar(const A&... valores) {
    int i = 0;
    int rc = SQLITE_OK;
    ((rc == SQLITE_OK ? (rc = enlazarEn(i, valores)) : rc), ...);
    if (rc != SQLITE_OK) return fallo(errorDeEnlace(i, rc));
    return {};
  }

  // Advances: true when a row is ready, false when the statement is done.
  Resultado<bool> paso();
  // Runs to the end, ignoring rows.
  Resultado<void> ejecutar();

  int64_t entero(int col) const { return sqlite3_column_int64(st_, col); }
  double real(int col) const { return sqlite3_column_double(st_, col); }
  bool nulo(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
  std::string texto(int col) const;
  std::optional<int64_t> enteroONulo(int col) const {
    return nulo(col) ? std::nullopt : std::optional<int64_t>(entero(col));
  }
  int bytes(int col) const { return sqlite3_column_bytes(st_, col); }
  // For a caller that moves values between databases as they are.
  sqlite3_stmt* crudo() const { return st_; }

 private:
  int enlazarUno(int i, int64_t v) { return sqlite3_bind_int64(st_, i, v); }
  int enlazarUno(int i, int v) { return sqlite3_bind_int64(st_, i, v); }
  int enlazarUno(int i, double v) { return sqlite3_bind_double(st_, i, v); }
  int enlazarUno(int i, std::string_view v) {
    return sqlite3_bind_text64(st_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  int enlazarUno(int i, const std::string& v) { return enlazarUno(i, std::string_view(v)); }
  int enlazarUno(int i, const char* v) { return enlazarUno(i, std::string_view(v)); }
  int enlazarUno(int i, Blob v) {
    return sqlite3_bind_blob64(st_, i, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT);
  }
  int enlazarUno(int i, std::nullopt_t) { return sqlite3_bind_null(st_, i); }
  int enlazarUno(int i, const std::optional<int64_t>& v) {
    return v ? enlazarUno(i, *v) : sqlite3_bind_null(st_, i);
  }
  int enlazarUno(int i, const std::optional<std::string>& v) {
    return v ? enlazarUno(i, *v) : sqlite3_bind_null(st_, i);
  }
  template <class V>
  int enlazarEn(int& i, const V& v) {
    return enlazarUno(++i, v);
  }
  int enlazarEn(int& i, const std::vector<std::string>& textos) {
    for (const auto& t : textos)
      if (int rc = enlazarUno(++i, t); rc != SQLITE_OK) return rc;
    return SQLITE_OK;
  }
  std::string errorDeEnlace(int i, int rc) const;

  sqlite3_stmt* st_;
};

class DB;

// Exclusive use of the connection while it lives.
class Conexion {
 public:
  Conexion(Conexion&&) = default;

  Resultado<Sentencia> preparar(std::string_view sql);

  // Prepares and binds: the statement is ready for its first step.
  template <class... A>
  Resultado<Sentencia> consulta(std::string_view sql, const A&... valores) {
    auto st = preparar(sql);
    if (!st) return fallo(st.error());
    if (auto b = st->enlazar(valores...); !b) return fallo(b.error());
    return st;
  }

  // Prepares, binds and runs one statement that returns no rows.
  template <class... A>
  Resultado<void> ejecutar(std::string_view sql, const A&... valores) {
    auto st = consulta(sql, valores...);
    if (!st) return fallo(st.error());
    return st->ejecutar();
  }

  // Prepares, binds and steps once, for a statement with one row (an
  // aggregate): the statement stands on that row.
  template <class... A>
  Resultado<Sentencia> unaFila(std::string_view sql, const A&... valores) {
    auto st = consulta(sql, valores...);
    if (!st) return fallo(st.error());
    auto fila = st->paso();
    if (!fila) return fallo(fila.error());
    if (!*fila) return fallo("la consulta no devolvió filas");
    return st;
  }

  // Calls `porFila(sentencia)` on every row.
  template <class F, class... A>
  Resultado<void> cadaFila(std::string_view sql, F&& porFila, const A&... valores) {
    auto st = consulta(sql, valores...);
    if (!st) return fallo(st.error());
    for (;;) {
      auto fila = st->paso();
      if (!fila) return fallo(fila.error());
      if (!*fila) return {};
      porFila(static_cast<const Sentencia&>(*st));
    }
  }

  // Every row, each read by `leer(sentencia)`.
  template <class F, class... A>
  auto lista(std::string_view sql, F&& leer, const A&... valores)
      -> Resultado<std::vector<std::invoke_result_t<F&, const Sentencia&>>> {
    std::vector<std::invoke_result_t<F&, const Sentencia&>> out;
    auto r = cadaFila(
        sql, [&](const Sentencia& st) { out.push_back(leer(st)); }, valores...);
    if (!r) return fallo(r.error());
    return out;
  }

  // The first row read by `leer`, or nullopt when there is none.
  template <class F, class... A>
  auto quizas(std::string_view sql, F&& leer, const A&... valores)
      -> Resultado<std::optional<std::invoke_result_t<F&, const Sentencia&>>> {
    auto st = consulta(sql, valores...);
    if (!st) return fallo(st.error());
    auto fila = st->paso();
    if (!fila) return fallo(fila.error());
    if (!*fila) return std::nullopt;
    return leer(static_cast<const Sentencia&>(*st));
  }

  // The first row read by `leer`; no row is the not-found error.
  template <class F, class... A>
  auto una(std::string_view sql, F&& leer, const A&... valores)
      -> Resultado<std::invoke_result_t<F&, const Sentencia&>> {
    auto r = quizas(sql, leer, valores...);
    if (!r) return fallo(r.error());
    if (!*r) return fallo(noEncontrado());
    return std::move(**r);
  }

  // Runs a script of several statements without parameters.
  Resultado<void> script(const char* sql);

  int64_t ultimoId() const { return sqlite3_last_insert_rowid(db_); }
  int64_t cambios() const { return sqlite3_changes64(db_); }
  sqlite3* crudo() const { return db_; }

 private:
  friend class DB;
  Conexion(std::unique_lock<std::mutex> l, sqlite3* db) : lock_(std::move(l)), db_(db) {}
  std::unique_lock<std::mutex> lock_;
  sqlite3* db_;
};

// BEGIN IMMEDIATE at construction, ROLLBACK at destruction unless commit()
// succeeded, so no early return leaves a transaction open.
class Transaccion {
 public:
  static Resultado<Transaccion> comenzar(Conexion& c);
  Transaccion(Transaccion&& o) noexcept : c_(o.c_), activa_(std::exchange(o.activa_, false)) {}
  ~Transaccion();
  Resultado<void> commit();

 private:
  explicit Transaccion(Conexion& c) : c_(c) {}
  Conexion& c_;
  bool activa_ = true;
};

class DB {
 public:
  // Opens (making it when missing), applies the connection settings and the
  // numbered migrations the file has not had yet. A file of a newer version
  // is refused. Error texts name the failed step.
  static Resultado<std::unique_ptr<DB>> Open(const std::string& ruta);
  ~DB();
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  // Waits for the connection and holds it until the lease is dropped. A
  // connection older than an hour is replaced first.
  Resultado<Conexion> tomar();

  // The connection-level queries, each on a lease of its own: one call from
  // taking the connection to the rows read.
  template <class F, class... A>
  auto lista(std::string_view sql, F&& leer, const A&... valores) {
    using R = decltype(std::declval<Conexion&>().lista(sql, leer, valores...));
    auto c = tomar();
    if (!c) return R(std::unexpect, c.error());
    return c->lista(sql, leer, valores...);
  }
  template <class F, class... A>
  auto una(std::string_view sql, F&& leer, const A&... valores) {
    using R = decltype(std::declval<Conexion&>().una(sql, leer, valores...));
    auto c = tomar();
    if (!c) return R(std::unexpect, c.error());
    return c->una(sql, leer, valores...);
  }
  template <class F, class... A>
  auto quizas(std::string_view sql, F&& leer, const A&... valores) {
    using R = decltype(std::declval<Conexion&>().quizas(sql, leer, valores...));
    auto c = tomar();
    if (!c) return R(std::unexpect, c.error());
    return c->quizas(sql, leer, valores...);
  }
  template <class F, class... A>
  Resultado<void> cadaFila(std::string_view sql, F&& porFila, const A&... valores) {
    auto c = tomar();
    if (!c) return fallo(c.error());
    return c->cadaFila(sql, porFila, valores...);
  }
  template <class... A>
  Resultado<void> ejecutar(std::string_view sql, const A&... valores) {
    auto c = tomar();
    if (!c) return fallo(c.error());
    return c->ejecutar(sql, valores...);
  }

  // The schema version this program brings every file to (PRAGMA user_version).
  static int versionActual();

  // Before Open: when the file at `ruta` holds data of an older schema
  // version, writes a whole copy of it to `destino` (which must not exist)
  // and answers true; false, writing nothing, when Open would migrate nothing.
  static Resultado<bool> CopiarSiHayQueMigrar(const std::string& ruta, const std::string& destino);

  // Writes a whole, consistent copy of the database to a new file at `destino`
  // (VACUUM INTO; the engine refuses a non-empty file that is already there).
  // Every other statement waits while it runs.
  Resultado<void> CopiarA(const std::string& destino);

  // Puts the database file at `nueva` in place of this one, without a restart:
  // callers wanting the connection wait meanwhile and then use the new file.
  // `nueva` must be a complete database already migrated, on the same disk.
  // `antes`, when given, runs while no connection is open (the live file at
  // the path it gets is whole); when it fails nothing is replaced.
  Resultado<void> Reemplazar(const std::string& nueva,
                             const std::function<Resultado<void>(const std::string&)>& antes = {});

  const std::string& ruta() const { return ruta_; }
  void Close();

 private:
  explicit DB(std::string ruta) : ruta_(std::move(ruta)) {}
  Resultado<void> abrirConexion();
  Resultado<void> migrate();

  std::string ruta_;
  std::mutex mu_;
  sqlite3* conn_ = nullptr;
  std::chrono::steady_clock::time_point abiertaEn_;
  bool cerrada_ = false;
};

// The message of SQLite's last error on that connection.
std::string errorDe(sqlite3* db);

}  // namespace db
