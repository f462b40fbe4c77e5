#pragma once
// The order side of the period report, computed with aggregate queries.
#include <string>
#include <string_view>
#include <utility>

#include "db/db.hpp"
#include "error.hpp"
#include "models/reporte.hpp"

namespace store {

class Reportes {
 public:
  explicit Reportes(db::DB& d) : db_(d) {}

  // Orders taken between two valid dates (both included), their expenses,
  // the breakdowns by device type and by state, the counter sales of the
  // period and, for a period that crosses a month, income and profit month by
  // month (every month present, at most kMesesMax, the latest ones).
  static constexpr size_t kMesesMax = 240;
  Resultado<models::Reporte> Reporte(std::string_view desde, std::string_view hasta);

  // The first of the current month and today, in the local time the columns
  // are written in.
  std::pair<std::string, std::string> MesEnCurso();

 private:
  db::DB& db_;
};

}  // namespace store
