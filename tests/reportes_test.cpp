// The period report through the real server.
#include <ctime>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "datos_prueba.hpp"
#include "plataforma/hora.hpp"
#include "servidor_fixture.hpp"
#include "store/periodo.hpp"

namespace {

// Today and the first of this month, from the system's local clock.
std::pair<std::string, std::string> mesActual() {
  // tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 2 prints as 2024-03.
  // The zero padding matters because the results are compared as text with the dates the report
  // returns.
  std::tm l = plataforma::tmLocal(std::time(nullptr));
  return {fmt::format("{:04}-{:02}-01", l.tm_year + 1900, l.tm_mon + 1),
          fmt::format("{:04}-{:02}-{:02}", l.tm_year + 1900, l.tm_mon + 1, l.tm_mday)};
}

// Builds dated data in the running server's database and reads the report back over HTTP. Expenses
// and sales enter through the API, so their rows are made as in real use; SQL then moves a sale to
// the day a test needs, and payments on orders are inserted directly with their date.
class Reportes : public ServidorTest {
 protected:
  Json reporte(const std::string& consulta) { return cuerpoJSON(get("/api/reportes" + consulta)); }
  void gasto(int64_t orden, double cantidad, double costoUnit) {
    auto r =
        post("/api/ordenes/" + std::to_string(orden) + "/gastos",
             Json{{"descripcion", "x"}, {"cantidad", cantidad}, {"costo_unit", costoUnit}}.dump());
    // An ASSERT leaves only this helper, not the test that called it; it is here so that r is not
    // dereferenced when no answer came.
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 201);
  }
  // A sale of one unit of a new product, dated as given.
  void venta(double precio, double costo, const std::string& fecha) {
    auto p =
        post("/api/productos", Json{{"nombre", "p"}, {"precio", precio}, {"costo", costo}}.dump());
    ASSERT_TRUE(p);
    auto r =
        post("/api/ventas",
             Json{{"items", {{{"producto_id", cuerpoJSON(p)["id"]}, {"cantidad", 1}}}}}.dump());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 201);
    auto id = cuerpoJSON(r)["id"].get<int64_t>();
    sql(*base, "UPDATE ventas SET creado_en = ? WHERE id = ?", fecha, id);
    // The sale's payment has to move with the sale. Left at today's date, it would be missing from
    // the money paid in the period under test, such as pagado_ventas and por_metodo.
    sql(*base, "UPDATE pagos SET creado_en = ? WHERE venta_id = ?", fecha, id);
  }
  // A payment on an order, made on that day.
  void pago(int64_t orden, double monto, const std::string& metodo, const std::string& fecha) {
    // Payments are stored in whole cents, so 100 becomes 10000. The cast drops any remaining
    // fraction instead of rounding it; the callers pass whole amounts.
    sql(*base, "INSERT INTO pagos (orden_id, centavos, metodo, creado_en) VALUES (?, ?, ?, ?)",
        orden, static_cast<int64_t>(monto * 100), metodo, fecha);
  }
  // Keeps the order of the rows, so comparing the result checks the sorting as well as the
  // content.
  static std::vector<std::string> nombres(const Json& filas) {
    std::vector<std::string> out;
    for (const auto& f : filas) out.push_back(f["nombre"]);
    return out;
  }
};

TEST_F(Reportes, CifrasDelPeriodo) {
  // Paid 120 on a price of 100: the surplus must not lower what the other orders owe. Its date is
  // the first second of the period, and the next order has the last one, so both ends are tested
  // as inclusive.
  int64_t o1 = insertarOrden(*base, 100, 120, "Celular", "entregado", "2024-03-01 00:00:00");
  // A type of blanks only has to be grouped under "Sin tipo", while the padded " Tablet " below
  // has to join the plain "Tablet".
  insertarOrden(*base, 0.5, 0.125, "  ", "recibido", "2024-03-31 23:59:59");
  int64_t o3 = insertarOrden(*base, 50, 0.0625, "Celular", "recibido", "2024-03-15 10:00:00");
  insertarOrden(*base, 10, 10, " Tablet ", "en_espera", "2024-03-20 12:00:00");
  insertarOrden(*base, 0, 0, "Tablet", "devuelto", "2024-03-10 09:00:00");
  insertarOrden(*base, 0, 0, "Celular", "aaa", "2024-03-05 09:00:00");
  // One second before the period, as the next order is the first second after it. The amount of
  // 999 would stand out in any total it slipped into.
  int64_t antes = insertarOrden(*base, 999, 999, "Laptop", "listo", "2024-02-29 23:59:59");
  insertarOrden(*base, 999, 999, "Laptop", "listo", "2024-04-01 00:00:00");
  gasto(o1, 3, 0.1);  // recorded today, counts with its March order
  gasto(o3, 1, 0.2);
  // An expense follows its order, so these 500 stay out of March along with the February order.
  gasto(antes, 1, 500);
  venta(0.1, 0.05, "2024-03-01 00:00:00");
  venta(0.2, 0.125, "2024-03-31 23:59:59");
  venta(7, 1, "2024-04-01 00:00:00");
  venta(7, 1, "2024-02-29 23:59:59");

  // Each order's amounts count to the cent (0.125 is 0.13, 0.0625 is 0.06),
  // and so does each expense and sale: sums are exact in cents.
  auto r = reporte("?desde=2024-03-01&hasta=2024-03-31");
  EXPECT_EQ(r["desde"], "2024-03-01");
  EXPECT_EQ(r["hasta"], "2024-03-31");
  EXPECT_EQ(r["ordenes"], 6);
  EXPECT_EQ(r["facturado"].get<double>(), 160.5);
  EXPECT_EQ(r["cobrado"].get<double>(), 130.19);   // 120 + 0.13 + 0.06 + 10
  // The debt is rounded from the exact difference: 0.5 - 0.125 is 0.375, hence 0.38. Subtracting
  // the already rounded 0.13 would give 0.37 and a total of 50.31.
  EXPECT_EQ(r["pendiente"].get<double>(), 50.32);  // 0.38 + 49.94, not the -20 of the first
  EXPECT_EQ(r["gastos"].get<double>(), 0.5);       // 3 × 0.1 + 0.2
  // What was collected on orders less their expenses, 130.19 - 0.50. The totals further down add
  // the sales: 130.19 + 0.30 and 129.69 + 0.12.
  EXPECT_EQ(r["ganancia"].get<double>(), 129.69);
  EXPECT_EQ(r["ventas"].get<double>(), 0.3);  // 0.1 + 0.2
  EXPECT_EQ(r["ventas_n"], 2);
  EXPECT_EQ(r["ganancia_ventas"].get<double>(), 0.12);  // less 0.05 + 0.13
  EXPECT_EQ(r["ingresos_total"].get<double>(), 130.49);
  EXPECT_EQ(r["ganancia_total"].get<double>(), 129.81);

  // Celular joins three orders: 120 + 0.06 + 0. Comparing the dumped text also fixes the order of
  // the groups and how the numbers are written, 10 and not 10.0.
  EXPECT_EQ(r["por_tipo"].dump(),
            Json::parse(R"([{"cobrado":120.06,"nombre":"Celular","ordenes":3},)"
                        R"({"cobrado":10,"nombre":"Tablet","ordenes":2},)"
                        R"({"cobrado":0.13,"nombre":"Sin tipo","ordenes":1}])")
                .dump());
  // Known states in workflow order, then the others as they first occurred.
  EXPECT_EQ(nombres(r["por_estado"]),
            (std::vector<std::string>{"recibido", "entregado", "devuelto", "en_espera", "aaa"}));
  // The two "recibido" orders add 0.13 and 0.06, each rounded before the sum.
  EXPECT_EQ(r["por_estado"][0]["ordenes"], 2);
  EXPECT_EQ(r["por_estado"][0]["cobrado"].get<double>(), 0.19);
  // The same days read from the rows (a period that does not hold the whole
  // month) and from the month's figures give the same answer.
  auto dias = reporte("?desde=2024-03-01&hasta=2024-03-30");
  auto ultimo = reporte("?desde=2024-03-31&hasta=2024-03-31");
  EXPECT_EQ(dias["ordenes"].get<int>() + ultimo["ordenes"].get<int>(), 6);
  // Without the 31st, the 0.13 order and the 0.2 sale drop out: 120 + 0.06 + 10 is collected, and
  // the remaining sale earns 0.1 - 0.05.
  EXPECT_EQ(dias["cobrado"].get<double>(), 130.06);
  EXPECT_EQ(ultimo["cobrado"].get<double>(), 0.13);
  EXPECT_EQ(dias["ganancia_ventas"].get<double>(), 0.05);
}

TEST_F(Reportes, PeriodoSinDatosYPeriodoInvertido) {
  // Lies between the two dates of the inverted period, so a report that swapped them would count
  // one order instead of none. It is paid in full, which keeps por_cobrar at 0 although that
  // figure is not limited to the period.
  insertarOrden(*base, 5, 5, "Celular", "recibido", "2024-03-15 10:00:00");
  for (std::string consulta :
       {"?desde=2024-05-01&hasta=2024-05-31", "?desde=2024-03-31&hasta=2024-03-01"}) {
    auto r = get("/api/reportes" + consulta);
    ASSERT_TRUE(r) << consulta;
    EXPECT_EQ(r->status, 200) << consulta;
    // "?desde=" takes 7 characters, the date 10 and "&hasta=" another 7, so the second date starts
    // at 24. The whole body is compared, so key order, the final newline and the absence of
    // por_mes count too.
    EXPECT_EQ(r->body,
              "{\"desde\":\"" + consulta.substr(7, 10) + "\",\"hasta\":\"" + consulta.substr(24) +
                  "\",\"ordenes\":0,\"facturado\":0,\"cobrado\":0,\"pendiente\":0,\"gastos\":0,"
                  "\"ganancia\":0,\"ventas\":0,\"ventas_n\":0,\"ganancia_ventas\":0,"
                  "\"ingresos_total\":0,\"ganancia_total\":0,\"por_tipo\":[],\"por_estado\":[],"
                  "\"pagado\":0,\"pagado_reparaciones\":0,\"pagado_ventas\":0,\"por_metodo\":[],"
                  "\"por_cobrar\":0}\n")
        << consulta;
  }
}

// A period that crosses a month carries each month's income (the money paid
// in it, whatever month its order came in) and profit, every month present
// (an empty one with zeros), adding up to the period's totals.
TEST_F(Reportes, MesAMesParaElGrafico) {
  int64_t ene = insertarOrden(*base, 120, 0, "Celular", "entregado", "2024-01-31 23:59:59");
  pago(ene, 100, "Efectivo", "2024-01-31 23:59:59");
  pago(ene, 20, "Tarjeta", "2024-03-15 12:00:00");  // January's order, paid off in March
  gasto(ene, 1, 30);
  int64_t mar = insertarOrden(*base, 60, 0, "Celular", "listo", "2024-03-01 00:00:00");
  pago(mar, 50, "Transferencia", "2024-03-01 00:00:00");
  int64_t abr = insertarOrden(*base, 9, 0, "Celular", "listo", "2024-04-01 00:00:00");
  pago(abr, 9, "Efectivo", "2024-04-01 00:00:00");  // outside
  venta(20, 5, "2024-02-10 10:00:00");
  venta(7, 2, "2023-12-31 23:59:59");  // outside
  auto r = reporte("?desde=2024-01-01&hasta=2024-03-31");
  EXPECT_EQ(r["pagado"], 190);
  EXPECT_EQ(r["pagado_reparaciones"], 170);
  EXPECT_EQ(r["pagado_ventas"], 20);
  // Efectivo is January's 100 plus the February sale of 20, which was posted without naming a
  // method.
  EXPECT_EQ(r["por_metodo"], Json::parse(R"([{"metodo":"Efectivo","monto":120},)"
                                         R"({"metodo":"Transferencia","monto":50},)"
                                         R"({"metodo":"Tarjeta","monto":20}])"));
  // Owed today on every order, as the home counts it: March's order still owes 10.
  EXPECT_EQ(r["por_cobrar"], 10);
  EXPECT_EQ(r["por_cobrar"], cuerpoJSON(get("/api/tablero"))["pendiente"]);
  struct Mes {
    std::string mes;
    double ingresos, ganancia;
  };
  // January is 100 less the expense of 30, February the sale of 20 less its cost of 5, and March
  // the 20 paid on January's order plus 50, with no expense of its own.
  std::vector<Mes> esperado{{"2024-01", 100, 70}, {"2024-02", 20, 15}, {"2024-03", 70, 70}};
  ASSERT_EQ(r["por_mes"].size(), esperado.size()) << r.dump();
  double ingresos = 0, ganancia = 0;
  for (size_t i = 0; i < esperado.size(); ++i) {
    EXPECT_EQ(r["por_mes"][i]["mes"], esperado[i].mes);
    EXPECT_DOUBLE_EQ(r["por_mes"][i]["ingresos"].get<double>(), esperado[i].ingresos) << i;
    EXPECT_DOUBLE_EQ(r["por_mes"][i]["ganancia"].get<double>(), esperado[i].ganancia) << i;
    ingresos += esperado[i].ingresos;
    ganancia += esperado[i].ganancia;
  }
  // The months add up to 190 of income and 155 of profit, which the period's totals must match.
  EXPECT_DOUBLE_EQ(r["ingresos_total"].get<double>(), ingresos);
  EXPECT_DOUBLE_EQ(r["ganancia_total"].get<double>(), ganancia);

  struct Caso {
    std::string consulta;
    size_t meses;
    std::string primero;
  };
  // Months are counted by calendar, not by length: two days across New Year give 2, and
  // mid-November to 3 February gives 4. The cap keeps the end of the range, since 240 months are
  // 20 years and those ending in 9999-12 begin in 9980-01.
  for (const auto& c : std::vector<Caso>{
           {"?desde=2024-01-01&hasta=2024-01-31", 0, ""},  // one month: no chart
           {"?desde=2023-12-31&hasta=2024-01-01", 2, "2023-12"},
           {"?desde=2023-11-15&hasta=2024-02-03", 4, "2023-11"},
           {"?desde=0000-01-01&hasta=9999-12-31", 240, "9980-01"},  // the latest 240
       }) {
    auto x = reporte(c.consulta);
    EXPECT_EQ(x.contains("por_mes") ? x["por_mes"].size() : 0u, c.meses) << c.consulta;
    if (c.meses) {
      EXPECT_EQ(x["por_mes"][0]["mes"], c.primero) << c.consulta;
    }
  }
}

TEST_F(Reportes, FechasEstrictasConValoresPorDefecto) {
  auto [primero, hoy] = mesActual();
  struct Caso {
    std::string consulta, desde, hasta;
  };
  // Each bound falls back on its own: a bad desde becomes the first of this month and a bad hasta
  // today, while the other is kept even if the period ends up inverted. 29 February passes for
  // 2024 but not for 2023, and blanks around a date are trimmed.
  for (const auto& c : std::vector<Caso>{
           {"", primero, hoy},
           {"?desde=2024-02-30&hasta=2024-03-10", primero, "2024-03-10"},
           {"?desde=2024-02-29&hasta=2023-02-29", "2024-02-29", hoy},
           {"?desde=%202024-01-05%20&hasta=2024-12-31", "2024-01-05", "2024-12-31"},
           {"?desde=2024-1-05&hasta=2024/12/31", primero, hoy},
           {"?desde=2024-13-01&hasta=2024-04-31", primero, hoy},
           {"?desde=2024-00-10&hasta=2024-01-00", primero, hoy},
           {"?desde=24-01-01&hasta=2024-01-011", primero, hoy},
           {"?desde=2024-01-01T00:00&hasta=+024-01-01", primero, hoy},
           {"?desde=0000-01-01&hasta=9999-12-31", "0000-01-01", "9999-12-31"},
       }) {
    auto r = reporte(c.consulta);
    EXPECT_EQ(r["desde"], c.desde) << c.consulta;
    EXPECT_EQ(r["hasta"], c.hasta) << c.consulta;
  }
}

TEST_F(Reportes, ElGastoDeHoyCuentaEnElMesDeSuOrden) {
  auto [primero, hoy] = mesActual();
  int64_t orden = insertarOrden(*base, 80, 80, "Celular", "listo");
  // Puts the order at noon on the last day of the previous month: from 2024-03-01 it lands on
  // 2024-02-29 12:00:00. The expense added next keeps the present as its own date, so the two fall
  // in different months.
  sql(*base, "UPDATE ordenes SET creado_en = datetime(?, '-1 day', '+12 hours') WHERE id = ?",
      primero, orden);
  gasto(orden, 1, 30);
  std::string finMesPasado = valorSQL(*base, "SELECT date(?, '-1 day')", primero);
  // The first 8 characters are the year and month with both hyphens, so "2024-02-29" gives
  // "2024-02-01".
  std::string inicioMesPasado = finMesPasado.substr(0, 8) + "01";

  auto esteMes = reporte("");
  EXPECT_EQ(esteMes["ordenes"], 0);
  EXPECT_EQ(esteMes["gastos"], 0);
  auto mesPasado = reporte("?desde=" + inicioMesPasado + "&hasta=" + finMesPasado);
  EXPECT_EQ(mesPasado["ordenes"], 1);
  EXPECT_EQ(mesPasado["gastos"], 30);
  EXPECT_EQ(mesPasado["ganancia"], 50);
}

// A figure that cannot be read fails the report: a profit without its
// expenses or sales would read as real. Part of a month is read from the
// rows, a whole month from its figures.
TEST_F(Reportes, UnaCifraIlegibleEsUnError) {
  gasto(insertarOrden(*base, 80, 80, "Celular", "listo", "2024-03-15 10:00:00"), 1, 30);
  venta(25, 10, "2024-03-15 10:00:00");
  struct Caso {
    std::string tabla, periodo;
  };
  for (const auto& c : std::vector<Caso>{
           {"gastos", "?desde=2024-03-10&hasta=2024-03-20"},
           {"ventas", "?desde=2024-03-10&hasta=2024-03-20"},
           {"venta_items", "?desde=2024-03-10&hasta=2024-03-20"},
           {"pagos", "?desde=2024-03-10&hasta=2024-03-20"},
           {"cifras_mes_ordenes", "?desde=2024-03-01&hasta=2024-03-31"},
           {"cifras_mes", "?desde=2024-03-01&hasta=2024-03-31"},
           {"cifras_mes_pagos", "?desde=2024-03-01&hasta=2024-03-31"},
       }) {
    // With the table renamed, any query on it fails, and the error must name that table, which
    // shows that this kind of period really reads it. The name is restored before the assertions
    // because every case borrows the same spare name.
    sql(*base, "ALTER TABLE " + c.tabla + " RENAME TO apartada");
    auto r = get("/api/reportes" + c.periodo);
    sql(*base, "ALTER TABLE apartada RENAME TO " + c.tabla);
    ASSERT_TRUE(r) << c.tabla;
    EXPECT_EQ(r->status, 500) << c.tabla;
    EXPECT_EQ(cuerpoJSON(r)["error"], "error interno: no such table: " + c.tabla);
  }
  // With all names back, both ways of reading give the same figures again: an expense of 30 and a
  // sale profit of 25 - 10.
  for (const char* periodo :
       {"?desde=2024-03-10&hasta=2024-03-20", "?desde=2024-03-01&hasta=2024-03-31"}) {
    auto r = reporte(periodo);
    EXPECT_EQ(r["gastos"], 30) << periodo;
    EXPECT_EQ(r["ganancia_ventas"], 15) << periodo;
  }
}

// The exclusive upper bound of a period is the next calendar day.
TEST(Periodo, DiaSiguiente) {
  // The last date has no four-digit successor, and "10000-01-01" would sort before "9999" as text.
  // Appending \x7f gives a bound that sorts after any time on that day, because the space before
  // the time is a lower character.
  for (auto [fecha, siguiente] :
       std::vector<std::pair<std::string, std::string>>{{"2024-03-31", "2024-04-01"},
                                                        {"2024-02-28", "2024-02-29"},
                                                        {"2023-02-28", "2023-03-01"},
                                                        {"2024-12-31", "2025-01-01"},
                                                        {"9999-12-31", "9999-12-31\x7f"}}) {
    EXPECT_EQ(store::diaSiguiente(fecha), siguiente) << fecha;
  }
}

}  // namespace
