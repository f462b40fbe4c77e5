#pragma once
// Small helpers for the HTTP tests of settings, inventory, expenses, sales and
// reports: decoding answers and setting up rows the API cannot (dates, orders).
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "db/db.hpp"

using Json = nlohmann::json;

inline Json cuerpoJSON(const httplib::Result& r) {
  if (!r) return Json();
  return Json::parse(r->body, nullptr, false);
}

// Runs one statement on the test's database; fails the test when it fails.
template <class... A>
void sql(db::DB& d, const std::string& texto, const A&... valores) {
  auto c = d.tomar();
  ASSERT_TRUE(c.has_value());
  auto r = c->ejecutar(texto, valores...);
  ASSERT_TRUE(r.has_value()) << texto << ": " << r.error().texto;
}

// The first column of the first row as text ("" when there is none).
template <class... A>
std::string valorSQL(db::DB& d, const std::string& texto, const A&... valores) {
  auto c = d.tomar();
  if (!c) return "error: " + c.error().texto;
  auto st = c->consulta(texto, valores...);
  if (!st) return "error: " + st.error().texto;
  auto fila = st->paso();
  if (!fila) return "error: " + fila.error().texto;
  return *fila ? st->texto(0) : "";
}

inline double realSQL(db::DB& d, const std::string& texto, int64_t id) {
  auto c = d.tomar();
  if (!c) return -1e300;
  auto st = c->consulta(texto, id);
  if (!st) return -1e300;
  auto fila = st->paso();
  return fila && *fila ? st->real(0) : -1e300;
}

// An order row written straight into the table, as intake would leave it.
// An empty `creado_en` keeps the column default (now).
inline int64_t insertarOrden(db::DB& d, double costo = 0, double abono = 0,
                             const std::string& equipo = "Celular",
                             const std::string& estado = "recibido",
                             const std::string& creado_en = "") {
  auto c = d.tomar();
  if (!c) return 0;
  auto r = c->ejecutar(
      "INSERT INTO ordenes (equipo, estado, costo, abono, creado_en) "
      "VALUES (?, ?, ?, ?, coalesce(nullif(?, ''), datetime('now','localtime')))",
      equipo, estado, costo, abono, creado_en);
  return r ? c->ultimoId() : 0;
}
