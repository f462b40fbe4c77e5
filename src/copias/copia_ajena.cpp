/*
 * Wraps a connection and its statements so that a failed open or prepare leaves a null handle
 * instead of throwing.
 */
#include "copias/copia_ajena.hpp"

#include "plataforma/archivos.hpp"

namespace copias {

CopiaAjena::CopiaAjena(const std::filesystem::path& ruta) {
  if (sqlite3_open_v2(plataforma::texto(ruta).c_str(), &c_, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails; it is closed here and nulled so
    // the destructor doesn't close it again.
    sqlite3_close(c_);
    c_ = nullptr;
    return;
  }
  for (int opcion : {SQLITE_DBCONFIG_ENABLE_TRIGGER, SQLITE_DBCONFIG_ENABLE_VIEW,
                     SQLITE_DBCONFIG_TRUSTED_SCHEMA})
    sqlite3_db_config(c_, opcion, 0, nullptr);
  sqlite3_db_config(c_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
}

ConsultaAjena::ConsultaAjena(sqlite3* c, std::string_view sql, std::string_view parametro) {
  if (sqlite3_prepare_v2(c, sql.data(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    st = nullptr;
  } else if (!parametro.empty()) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so `parametro` needn't outlive the constructor.
    sqlite3_bind_text64(st, 1, parametro.data(), parametro.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
}

std::string ConsultaAjena::texto(int i) const {
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(st, i))) : std::string();
}

}  // namespace copias
