#pragma once
// A database file handed to us (a copy to restore, a backup's photos list),
// read as a stranger's: opened read-only with nothing of its schema able to
// run (no trigger, no view, no function a schema names), and statements on it
// finalized on every path. Only the rows read from it come along.
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace copias {

class CopiaAjena {
 public:
  explicit CopiaAjena(const std::filesystem::path& ruta);
  ~CopiaAjena() { sqlite3_close(c_); }
  CopiaAjena(const CopiaAjena&) = delete;
  CopiaAjena& operator=(const CopiaAjena&) = delete;
  // Null when the file could not be opened.
  sqlite3* get() const { return c_; }

 private:
  sqlite3* c_ = nullptr;
};

// A statement on the copy with at most one text parameter; `st` is null when
// it could not be prepared.
struct ConsultaAjena {
  sqlite3_stmt* st = nullptr;
  ConsultaAjena(sqlite3* c, std::string_view sql, std::string_view parametro = {});
  ~ConsultaAjena() { sqlite3_finalize(st); }
  ConsultaAjena(const ConsultaAjena&) = delete;
  ConsultaAjena& operator=(const ConsultaAjena&) = delete;
  std::string texto(int i) const;
};

}  // namespace copias
