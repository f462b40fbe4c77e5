#pragma once
// The one database handle. SQLite runs every statement of the program on a
// single connection: a caller takes the connection with `tomar()` (a lease that
// holds a mutex) and gives it back when the lease goes out of scope.
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

  // Binds the values to ?1, ?2, ... in order.
  template <class... A>
  void enlazar(const A&... valores) {
    int i = 0;
    (enlazarUno(++i, valores), ...);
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

 private:
  void enlazarUno(int i, int64_t v) { sqlite3_bind_int64(st_, i, v); }
  void enlazarUno(int i, int v) { sqlite3_bind_int64(st_, i, v); }
  void enlazarUno(int i, double v) { sqlite3_bind_double(st_, i, v); }
  void enlazarUno(int i, std::string_view v) {
    sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  void enlazarUno(int i, const std::string& v) { enlazarUno(i, std::string_view(v)); }
  void enlazarUno(int i, const char* v) { enlazarUno(i, std::string_view(v)); }
  void enlazarUno(int i, Blob v) {
    sqlite3_bind_blob(st_, i, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
  }
  void enlazarUno(int i, std::nullopt_t) { sqlite3_bind_null(st_, i); }
  void enlazarUno(int i, const std::optional<int64_t>& v) {
    if (v)
      enlazarUno(i, *v);
    else
      sqlite3_bind_null(st_, i);
  }

  sqlite3_stmt* st_;
};

class DB;

// Exclusive use of the connection while it lives.
class Conexion {
 public:
  Conexion(Conexion&&) = default;

  Resultado<Sentencia> preparar(std::string_view sql);

  // Prepares, binds and runs one statement that returns no rows.
  template <class... A>
  Resultado<void> ejecutar(std::string_view sql, const A&... valores) {
    auto st = preparar(sql);
    if (!st) return fallo(st.error());
    st->enlazar(valores...);
    return st->ejecutar();
  }

  // Prepares, binds and steps once, for a statement with one row (an
  // aggregate): the statement stands on that row.
  template <class... A>
  Resultado<Sentencia> unaFila(std::string_view sql, const A&... valores) {
    auto st = preparar(sql);
    if (!st) return fallo(st.error());
    st->enlazar(valores...);
    auto fila = st->paso();
    if (!fila) return fallo(fila.error());
    if (!*fila) return fallo("la consulta no devolvió filas");
    return st;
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
  // Opens (making it when missing), applies the connection settings, the
  // schema and the migrations. Error texts name the failed step.
  static Resultado<std::unique_ptr<DB>> Open(const std::string& ruta);
  ~DB();
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  // Waits for the connection and holds it until the lease is dropped. A
  // connection older than an hour is replaced first.
  Resultado<Conexion> tomar();

  // Adds a column when the table lacks it. Names come from fixed lists only.
  Resultado<void> asegurarColumna(std::string_view tabla, std::string_view columna,
                                  std::string_view definicion);

  // Writes a whole, consistent copy of the database to a new file at `destino`
  // (VACUUM INTO; the engine refuses a non-empty file that is already there).
  // Every other statement waits while it runs.
  Resultado<void> BackupA(const std::string& destino);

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
