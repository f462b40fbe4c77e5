#pragma once
// Looks into a SQLite file from outside the program, as another tool would:
// read-only for the checks, a plain connection for preparing a fixture.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>

// The file's integrity check ("ok" for a sound file), or "<no abre>".
inline std::string integridad(const std::filesystem::path& archivo) {
  sqlite3* c = nullptr;
  std::string out = "<no abre>";
  if (sqlite3_open_v2(archivo.string().c_str(), &c, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
  }
  sqlite3_close(c);
  return out;
}

// The first column of the first row of a query on the file; -1 when it cannot be read.
inline int64_t contarSql(const std::filesystem::path& archivo, const std::string& sql) {
  sqlite3* c = nullptr;
  int64_t n = -1;
  if (sqlite3_open_v2(archivo.string().c_str(), &c, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(c);
  return n;
}

// How many rows a table of the file holds; -1 when it cannot be read.
inline int64_t filas(const std::filesystem::path& archivo, const std::string& tabla) {
  return contarSql(archivo, "SELECT count(*) FROM \"" + tabla + "\"");
}

// Runs statements on the file; any error fails the test.
inline void ejecutarSql(const std::filesystem::path& archivo, const std::string& sentencias) {
  sqlite3* c = nullptr;
  char* msg = nullptr;
  if (sqlite3_open(archivo.string().c_str(), &c) == SQLITE_OK)
    sqlite3_exec(c, sentencias.c_str(), nullptr, nullptr, &msg);
  else
    ADD_FAILURE() << "no abre " << archivo.string();
  EXPECT_EQ(msg, nullptr) << sentencias << ": " << (msg ? msg : "");
  sqlite3_free(msg);
  sqlite3_close(c);
}
