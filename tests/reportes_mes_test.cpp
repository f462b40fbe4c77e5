// The period report read from the monthly figures: whatever writes the rows
// (the program, a writer from outside, an older file migrated), its answer
// is the one computed from the rows themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "archivo_db.hpp"
#include "datos_prueba.hpp"
#include "json/escritor.hpp"
#include "servidor_fixture.hpp"
#include "store/periodo.hpp"
#include "store/reportes.hpp"

namespace {

// Sums are kept in whole cents and divided only here, once per figure. Equal cents therefore give
// the same double on both sides, and the reports can be compared for exact equality.
double unidades(int64_t centavos) {
  return static_cast<double>(centavos) / 100.0;
}

// The report of [desde, hasta] from the rows alone, every amount rounded to
// the cent once: the answer the figures must give.
Json reporteDeFilas(db::DB& d, const std::string& desde, const std::string& hasta) {
  // The end of the range is exclusive and is the day after hasta, because creado_en carries a time
  // and is compared as text. For hasta 2025-03-15 the bound is 2025-03-16, so a row of 2025-03-15
  // 23:59:59 is still inside.
  const std::string fin = store::diaSiguiente(hasta);
  // Binds the two bounds as ?1 and ?2, so a query passed here must mean the period by those
  // numbers. A failed query marks the test as failed but does not stop it, and the remaining
  // figures are still computed.
  auto filas = [&](const std::string& sql, auto&& porFila) {
    auto r = d.cadaFila(sql, porFila, desde, fin);
    EXPECT_TRUE(r.has_value()) << sql << ": " << r.error().texto;
  };
  const std::string enOrdenes = " FROM ordenes WHERE creado_en >= ?1 AND creado_en < ?2 ";
  // Wraps an SQL expression so that each row is rounded to integer cents before the sum. Rounding
  // the total instead would differ: three rows of 0.004 give 0 this way, but 1 cent if summed
  // first. The coalesce turns the NULL that sum gives over no rows into 0.
  auto centavos = [](const std::string& x) {
    return "coalesce(sum(CAST(round((" + x + ") * 100) AS INTEGER)), 0)";
  };
  Json r = {{"desde", desde}, {"hasta", hasta}};
  // Held in cents until the end, so that the differences below are integer subtractions with no
  // floating-point residue.
  int64_t facturado = 0, cobrado = 0, gastos = 0, ventas = 0, costo = 0;
  // The pending balance is clipped order by order, so one paid beyond its price does not hide what
  // another owes. Balances of 60 and -20 give 60 pending, not 40.
  filas("SELECT count(*), " + centavos("costo") + ", " + centavos("abono") + ", " +
            centavos("CASE WHEN costo - abono > 0 THEN costo - abono ELSE 0 END") + enOrdenes,
        [&](const db::Sentencia& st) {
          r["ordenes"] = st.entero(0);
          facturado = st.entero(1);
          cobrado = st.entero(2);
          r["pendiente"] = unidades(st.entero(3));
        });
  // An expense counts in the period of its order, whatever its own date. The inner join also drops
  // expenses whose order no longer exists, which the writes from outside rely on.
  filas("SELECT " + centavos("g.cantidad * g.costo_unit") +
            " FROM ordenes o JOIN gastos g ON g.orden_id = o.id "
            "WHERE o.creado_en >= ?1 AND o.creado_en < ?2",
        [&](const db::Sentencia& st) { gastos = st.entero(0); });
  // The goods' cost comes from a subquery of its own. Joining the items to the outer query would
  // repeat a sale's total once per item: a sale of 10 with two items would add 20.
  filas("SELECT count(*), " + centavos("total") + ", (SELECT " +
            centavos("i.costo_unit * i.cantidad") +
            " FROM ventas v JOIN venta_items i ON i.venta_id = v.id "
            "WHERE v.creado_en >= ?1 AND v.creado_en < ?2) "
            "FROM ventas WHERE creado_en >= ?1 AND creado_en < ?2",
        [&](const db::Sentencia& st) {
          r["ventas_n"] = st.entero(0);
          ventas = st.entero(1);
          costo = st.entero(2);
        });
  r["facturado"] = unidades(facturado);
  r["cobrado"] = unidades(cobrado);
  r["gastos"] = unidades(gastos);
  // Here cobrado is the sum of abono over the orders created in the period. It is not the payments
  // dated in it, which are added up separately further down.
  r["ganancia"] = unidades(cobrado - gastos);
  r["ventas"] = unidades(ventas);
  r["ganancia_ventas"] = unidades(ventas - costo);
  r["ingresos_total"] = unidades(ventas + cobrado);
  r["ganancia_total"] = unidades(ventas - costo + cobrado - gastos);
  // Builds one list of groups in the given order. Ties go to the group holding the lowest order id
  // within the period, which makes the order of the list fully determined; the comparison needs
  // that because JSON arrays are compared element by element.
  auto grupos = [&](const std::string& nombre, const std::string& orden) {
    Json lista = Json::array();
    filas("SELECT " + nombre + " AS nombre, count(*), " + centavos("abono") + enOrdenes +
              "GROUP BY nombre ORDER BY " + orden + ", min(id)",
          [&](const db::Sentencia& st) {
            lista.push_back(Json{{"nombre", st.texto(0)},
                                 {"ordenes", st.entero(1)},
                                 {"cobrado", unidades(st.entero(2))}});
          });
    return lista;
  };
  // Strips spaces and the control characters from tab to carriage return, so ' Tablet ' and
  // 'Tablet' are one group. A type left empty joins 'Sin tipo'.
  const std::string tipo = "trim(equipo, ' ' || char(9, 10, 11, 12, 13))";
  // The 3 is the third selected column, the cents collected, so the types that collected most come
  // first.
  r["por_tipo"] =
      grupos("CASE WHEN " + tipo + " = '' THEN 'Sin tipo' ELSE " + tipo + " END", "3 DESC");
  // States go in the sequence given by the CASE rather than by name. Unknown ones share rank 7,
  // and the lowest id then decides: 'en_espera' comes before 'aaa' if its first order is older by
  // id.
  r["por_estado"] = grupos("estado",
                           "CASE estado WHEN 'recibido' THEN 0 WHEN 'presupuestado' THEN 1 "
                           "WHEN 'reparacion' THEN 2 WHEN 'listo' THEN 3 WHEN 'entregado' THEN 4 "
                           "WHEN 'garantia' THEN 5 WHEN 'devuelto' THEN 6 ELSE 7 END");
  const std::string enPagos = " FROM pagos WHERE creado_en >= ?1 AND creado_en < ?2 ";
  // These follow the date of the payment, not of the order. An order of 2024-12-31 paid on
  // 2025-01-01 adds to cobrado in December and to pagado in January.
  int64_t reparaciones = 0, deVentas = 0;
  filas(
      "SELECT coalesce(sum(CASE WHEN orden_id IS NOT NULL THEN centavos END), 0), "
      "coalesce(sum(CASE WHEN orden_id IS NULL THEN centavos END), 0)" +
          enPagos,
      [&](const db::Sentencia& st) {
        reparaciones = st.entero(0);
        deVentas = st.entero(1);
      });
  r["pagado"] = unidades(reparaciones + deVentas);
  r["pagado_reparaciones"] = unidades(reparaciones);
  r["pagado_ventas"] = unidades(deVentas);
  r["por_metodo"] = Json::array();
  // Methods with equal sums are ordered by name, again so that the list has one possible order.
  filas("SELECT metodo, sum(centavos)" + enPagos + "GROUP BY metodo ORDER BY 2 DESC, metodo",
        [&](const db::Sentencia& st) {
          r["por_metodo"].push_back({{"metodo", st.texto(0)}, {"monto", unidades(st.entero(1))}});
        });
  // Owed today on every order, as the home counts it.
  EXPECT_TRUE(d.cadaFila("SELECT " + centavos("costo - abono") +
                             " FROM ordenes WHERE costo - abono > 0.005 AND estado <> 'devuelto'",
                         [&](const db::Sentencia& st) { r["por_cobrar"] = unidades(st.entero(0)); })
                  .has_value());
  // The monthly breakdown exists only when the range touches more than one calendar month;
  // otherwise the key is absent, not an empty list. So 2025-04-30 to 2025-05-01 has two months,
  // and the whole of April has no por_mes.
  if (desde.substr(0, 7) != hasta.substr(0, 7) && desde < hasta) {
    // Each month: its payments, less its orders' expenses and its sold goods' cost.
    std::map<std::string, std::pair<int64_t, int64_t>> meses;
    // Months are counted as year * 12 + month - 1 so that the loop crosses years: 2024-12 is 24299
    // and 2025-01 is 24300, which divide back into 2024 with remainder 11 and 2025 with remainder
    // 0. Creating each entry first makes months without rows appear with zeros and lets at() below
    // find its key.
    for (int k = std::stoi(desde.substr(0, 4)) * 12 + std::stoi(desde.substr(5, 2)) - 1,
             ultimo = std::stoi(hasta.substr(0, 4)) * 12 + std::stoi(hasta.substr(5, 2)) - 1;
         k <= ultimo; ++k)
      meses[fmt::format("{:04}-{:02}", k / 12, k % 12 + 1)];
    // Adds one query's monthly cents to the profit with the given sign, and to the income as well
    // when they are payments. A month with 5250 paid, 700 in expenses and 469 in goods ends with
    // income 5250 and profit 4081.
    auto alMes = [&](const std::string& sql, int64_t signo, bool ingreso) {
      filas(sql, [&](const db::Sentencia& st) {
        auto& m = meses.at(st.texto(0));
        m.second += signo * st.entero(1);
        if (ingreso) m.first += st.entero(1);
      });
    };
    alMes("SELECT substr(creado_en, 1, 7), sum(centavos)" + enPagos + "GROUP BY 1", 1, true);
    alMes("SELECT substr(o.creado_en, 1, 7), " + centavos("g.cantidad * g.costo_unit") +
              " FROM ordenes o JOIN gastos g ON g.orden_id = o.id "
              "WHERE o.creado_en >= ?1 AND o.creado_en < ?2 GROUP BY 1",
          -1, false);
    alMes("SELECT substr(v.creado_en, 1, 7), " + centavos("i.costo_unit * i.cantidad") +
              " FROM ventas v JOIN venta_items i ON i.venta_id = v.id "
              "WHERE v.creado_en >= ?1 AND v.creado_en < ?2 GROUP BY 1",
          -1, false);
    r["por_mes"] = Json::array();
    // The map is sorted by its YYYY-MM key, so the months come out in date order.
    for (const auto& [mes, m] : meses)
      r["por_mes"].push_back(
          {{"mes", mes}, {"ingresos", unidades(m.first)}, {"ganancia", unidades(m.second)}});
  }
  return r;
}

// Whole years and months, stretches that start and end mid-month, a single
// day, one that crosses a year: each read from figures, rows or both.
const std::vector<std::pair<std::string, std::string>> kPeriodos = {
    {"2025-01-01", "2025-12-31"}, {"2025-02-15", "2025-06-09"}, {"2025-03-15", "2025-03-15"},
    {"2024-12-09", "2025-01-15"}, {"2024-11-01", "2026-02-28"}, {"2025-04-01", "2025-04-30"},
    {"2025-04-30", "2025-05-01"}, {"2024-12-31", "2025-12-31"},
};

// Instants bunched on the edges of months, from November 2024 to February 2026.
std::string momento(std::mt19937& azar) {
  // The offset of 10 makes k = 0 November 2024, k = 2 January 2025 and k = 15 February 2026.
  int k = static_cast<int>(azar() % 16), ano = 2024 + (k + 10) / 12, mes = (k + 10) % 12 + 1;
  // Every month has these days, so no date is invalid. The 9th and the 15th are also where some of
  // the periods start or end, and the first and last second of a day test both bounds.
  const char* dias[] = {"01", "09", "15", "28"};
  const char* horas[] = {"00:00:00", "12:30:00", "23:59:59"};
  return fmt::format("{:04}-{:02}-{} {}", ano, mes, dias[azar() % 4], horas[azar() % 3]);
}

// Writes go in through the HTTP API, or through SQL on base where a date must change, and comparar
// then sets the API's report against the one computed from the rows. Data builds up within a test,
// so later comparisons cover longer histories.
class ReportesMes : public ServidorTest {
 protected:
  // The vector must not be empty, since its size is the divisor; callers check the lists they read
  // from the database. The result refers into the vector, so one taken from a temporary is good
  // only until the end of that expression.
  template <class T>
  const T& uno(std::mt19937& azar, const std::vector<T>& v) {
    return v[azar() % v.size()];
  }
  std::vector<int64_t> ids(const std::string& consulta) {
    std::vector<int64_t> out;
    EXPECT_TRUE(
        base->cadaFila(consulta, [&](const db::Sentencia& st) { out.push_back(st.entero(0)); })
            .has_value());
    return out;
  }
  // Returns the new row's id, or 0 after recording a failure when the answer is not 201.
  int64_t creado(const httplib::Result& r) {
    EXPECT_TRUE(r && r->status == 201) << (r ? r->body : "sin respuesta");
    return r && r->status == 201 ? cuerpoJSON(r)["id"].get<int64_t>() : 0;
  }
  // A fatal assertion returns only from the function it is in. The caller keeps running and must
  // ask HasFatalFailure if it wants to stop.
  void bien(const httplib::Result& r, const std::string& que) {
    ASSERT_TRUE(r) << que;
    ASSERT_LT(r->status, 300) << que << ": " << r->body;
  }

  // One write of the shop through the program, chosen by chance; what the
  // program dates today is moved to a day of the periods.
  void unCambio(std::mt19937& azar) {
    // Odd cents for prices and costs; round deposits and payments, so that
    // groups often collect the same and go by their first order.
    const std::vector<double> montos = {0, 10, 10, 20.5, 33.33, 0.1, 99.99};
    const std::vector<double> cobros = {0, 0, 10, 20};
    const std::vector<std::string> equipos = {"Celular", " Tablet ", "", "Laptop", "Tablet"};
    const std::vector<std::string> metodos = {"Efectivo", "Tarjeta", "Transferencia"};
    auto ordenes = ids("SELECT id FROM ordenes ORDER BY id");
    auto ruta = [](int64_t id) { return "/api/ordenes/" + std::to_string(id); };
    // With no orders left, for instance after deletions, the only choice is an intake, so the
    // cases that pick an order have one to pick.
    int que = ordenes.empty() ? 0 : static_cast<int>(azar() % 9);
    switch (que) {
      case 0: {  // intake, with a deposit or none
        // The price is at least 100 and the deposit at most 20, so a new order is never paid
        // beyond its price.
        double costo = uno(azar, montos) + 100, abono = uno(azar, cobros);
        int64_t id = creado(post("/api/ordenes", Json{{"equipo", uno(azar, equipos)},
                                                      {"marca", "Moto"},
                                                      {"costo", costo},
                                                      {"abono", abono},
                                                      {"metodo_pago", uno(azar, metodos)}}
                                                     .dump()));
        auto cuando = momento(azar);
        // Order and deposit move together but in separate updates, because the report dates one by
        // the order and the other by the payment. Each update also takes an amount out of one
        // month and puts it in another.
        sql(*base, "UPDATE ordenes SET creado_en = ? WHERE id = ?", cuando, id);
        sql(*base, "UPDATE pagos SET creado_en = ? WHERE orden_id = ?", cuando, id);
        break;
      }
      case 1: {  // the form saves another type, price or state
        int64_t id = uno(azar, ordenes);
        // The whole order is read back and sent again, so the fields not touched here go back as
        // they were.
        auto o = cuerpoJSON(get(ruta(id)));
        o["equipo"] = uno(azar, equipos);
        o["marca"] = "Moto";
        // The new price never falls below what is already paid. A draw of 0 makes it equal, which
        // leaves an order with no balance.
        o["costo"] = o["abono"].get<double>() + uno(azar, montos);
        o["estado"] = uno(azar, std::vector<std::string>{"listo", "entregado", "recibido"});
        bien(put(ruta(id), o.dump()), "editar");
        break;
      }
      case 2: {
        const std::vector<std::string> estados = {"recibido", "presupuestado", "reparacion",
                                                  "listo", "garantia"};
        bien(
            post(ruta(uno(azar, ordenes)) + "/estado", Json{{"estado", uno(azar, estados)}}.dump()),
            "estado");
        break;
      }
      case 3: {  // a payment of part of the balance, on some day
        int64_t id = uno(azar, ordenes);
        double saldo = realSQL(*base, "SELECT costo - abono FROM ordenes WHERE id = ?", id);
        // Skips orders already settled, such as those whose price was just lowered to the amount
        // paid.
        if (saldo < 0.01) break;
        // Adding 10 keeps the payment above zero, and the minimum keeps it within the balance:
        // with 20.5 owed and a draw of 20, it pays 20.5 rather than 30.
        bien(post(ruta(id) + "/pagos", Json{{"monto", std::min(saldo, uno(azar, cobros) + 10)},
                                            {"metodo", uno(azar, metodos)}}
                                           .dump()),
             "pago");
        // The highest id is the payment just made. Its day is drawn apart from the order's, so
        // income and order often fall in different months.
        sql(*base, "UPDATE pagos SET creado_en = ? WHERE id = (SELECT max(id) FROM pagos)",
            momento(azar));
        break;
      }
      case 4:
        // The half cents check that quantity times cost is rounded, not the unit cost. Two at
        // 20.835 are 41.67, while a unit rounded first would give 41.66 or 41.68.
        creado(post(ruta(uno(azar, ordenes)) + "/gastos",
                    Json{{"descripcion", "x"},
                         {"cantidad", 1 + static_cast<int>(azar() % 3)},
                         {"costo_unit", uno(azar, montos) + 0.335}}
                        .dump()));
        break;
      case 5: {
        auto gastos = ids("SELECT id FROM gastos ORDER BY id");
        if (gastos.empty()) break;
        int64_t g = uno(azar, gastos);
        auto orden = valorSQL(*base, "SELECT orden_id FROM gastos WHERE id = ?", g);
        bien(del("/api/ordenes/" + orden + "/gastos/" + std::to_string(g)), "quitar gasto");
        break;
      }
      case 6: {  // a counter sale of one or two products
        Json items = Json::array();
        for (int i = 0, n = 1 + static_cast<int>(azar() % 2); i < n; ++i) {
          // Each line sells a product of its own, with 10 in stock and at most 3 sold, so a sale
          // does not fail for lack of stock.
          int64_t p = creado(post("/api/productos", Json{{"nombre", "p"},
                                                         {"precio", uno(azar, montos) + 1},
                                                         {"costo", uno(azar, montos) + 0.125},
                                                         {"stock", 10}}
                                                        .dump()));
          items.push_back({{"producto_id", p}, {"cantidad", 1 + static_cast<int>(azar() % 3)}});
        }
        int64_t v = creado(post("/api/ventas", Json{{"items", items}}.dump()));
        auto cuando = momento(azar);
        sql(*base, "UPDATE ventas SET creado_en = ? WHERE id = ?", cuando, v);
        sql(*base, "UPDATE pagos SET creado_en = ? WHERE venta_id = ?", cuando, v);
        break;
      }
      case 7:
        bien(del(ruta(uno(azar, ordenes))), "a la papelera");
        break;
      case 8: {
        // Only orders are restored. With none in the trash the step changes nothing.
        auto entradas = ids("SELECT id FROM papelera WHERE tipo = 'orden' ORDER BY id");
        if (entradas.empty()) break;
        bien(post("/api/papelera/" + std::to_string(uno(azar, entradas)) + "/restaurar", ""),
             "restaurar");
        break;
      }
    }
  }

  void comparar(const std::string& cuando) {
    for (const auto& [desde, hasta] : kPeriodos) {
      // The comparison covers each key, the order of the lists and the exact doubles. A mismatch
      // does not stop the loop, so one run shows all the periods that differ.
      auto r = cuerpoJSON(get("/api/reportes?desde=" + desde + "&hasta=" + hasta));
      EXPECT_EQ(r, reporteDeFilas(*base, desde, hasta)) << cuando << " " << desde << " " << hasta;
    }
  }
};

TEST_F(ReportesMes, CualquierMezclaDeCambiosDaLasCifrasDeLasFilas) {
  // The seeds share one database: the second and third start on the rows the earlier ones left.
  // Comparing every 30 steps gives nine rounds over the periods.
  for (unsigned semilla : {1u, 2u, 3u}) {
    std::mt19937 azar(semilla);
    for (int paso = 1; paso <= 90; ++paso) {
      unCambio(azar);
      // Stops here because a fatal failure in the helper has only ended the helper.
      if (HasFatalFailure()) return;
      if (paso % 30 == 0) comparar(fmt::format("semilla {} paso {}", semilla, paso));
    }
  }
  // The mix reached the expenses and the sales.
  for (const char* tabla : {"gastos", "venta_items"})
    EXPECT_NE(valorSQL(*base, std::string("SELECT count(*) FROM ") + tabla), "0") << tabla;
}

// Groups that collected the same go by their first order: a group that loses
// it (deleted, or moved to another group) goes by its next one.
TEST_F(ReportesMes, UnGrupoQuePierdeSuPrimeraOrden) {
  // Created in this sequence, the orders give Tablet the first and third ids and Celular the
  // second. Tablet leads until it loses the first, when its lowest id becomes the third and
  // Celular goes ahead.
  int64_t primera = insertarOrden(*base, 10, 0, "Tablet", "listo", "2025-03-09 12:30:00");
  insertarOrden(*base, 10, 0, "Celular", "listo", "2025-03-15 12:30:00");
  insertarOrden(*base, 10, 0, "Tablet", "listo", "2025-03-28 12:30:00");
  const std::string orden = "/api/ordenes/" + std::to_string(primera);
  auto tipos = [&] {
    std::vector<std::string> out;
    // Both ranges hold all three orders, but only the first covers the whole month. The order of
    // the groups must be the same whether or not the month is complete.
    for (auto [desde, hasta] :
         {std::pair{"2025-03-01", "2025-03-31"}, {"2025-03-09", "2025-03-30"}}) {
      auto r = cuerpoJSON(get(std::string("/api/reportes?desde=") + desde + "&hasta=" + hasta));
      EXPECT_EQ(r, reporteDeFilas(*base, desde, hasta)) << desde;
      std::string nombres;
      for (const auto& f : r["por_tipo"]) nombres += f["nombre"].get<std::string>() + " ";
      out.push_back(nombres);
    }
    return out;
  };
  // A change and the order of the types expected after it.
  struct Paso {
    std::function<void()> hacer;
    std::string tipos;
  };
  int i = 0;
  // The steps build on each other: the restore needs the deletion before it, and the last two
  // retype the order that was brought back under its old id.
  for (const auto& p : std::vector<Paso>{
           {[] {}, "Tablet Celular "},
           {[&] { ASSERT_EQ(del(orden)->status, 204); }, "Celular Tablet "},
           {[&] {
              // The newest trash entry is the order deleted in the step before.
              auto e = valorSQL(*base, "SELECT max(id) FROM papelera");
              ASSERT_EQ(post("/api/papelera/" + e + "/restaurar", "")->status, 200);
            },
            "Tablet Celular "},
           {[&] { sql(*base, "UPDATE ordenes SET equipo = 'Celular' WHERE id = ?", primera); },
            "Celular Tablet "},
           {[&] { sql(*base, "UPDATE ordenes SET equipo = 'Tablet' WHERE id = ?", primera); },
            "Tablet Celular "},
       }) {
    // The expected text appears twice, once for each range that tipos reads.
    p.hacer();
    EXPECT_EQ(tipos(), (std::vector<std::string>{p.tipos, p.tipos})) << "paso " << i++;
  }
}

// Writes the program never makes, as the sqlite3 shell would make them
// (without foreign keys): the figures follow the rows all the same.
TEST_F(ReportesMes, LoQueSeEscribeDesdeFuera) {
  // A first mix through the program supplies the orders, expenses, sales and payments that the
  // statements below pick from.
  std::mt19937 azar(7);
  for (int paso = 0; paso < 60; ++paso) unCambio(azar);
  // The writes go to the file by its path instead of through the API, while the reports are still
  // asked of the running server.
  auto archivo = carpeta.ruta / "taller.db";
  struct Caso {
    const char* que;
    std::string sql;
  };
  // The cases are cumulative and their order matters. Deleting an order leaves its expenses
  // without a parent, so they stop counting; the next case inserts an order under that same id,
  // found from those expenses, and they must count again, now in March 2025.
  for (const auto& c : std::vector<Caso>{
           {"an order moved to another month",
            "UPDATE ordenes SET creado_en = '2025-06-09 12:30:00' WHERE id = (SELECT min(id) FROM "
            "ordenes)"},
           {"device types retyped",
            "UPDATE ordenes SET equipo = char(9) || 'Consola ' WHERE id % 3 = 0"},
           {"states the program does not know",
            "UPDATE ordenes SET estado = 'en_espera' WHERE id % 4 = 1; "
            "UPDATE ordenes SET estado = 'aaa' WHERE id % 4 = 2"},
           {"the first order of each month and state deleted",
            "DELETE FROM ordenes WHERE id IN (SELECT min(id) FROM ordenes "
            "GROUP BY substr(creado_en, 1, 7), estado)"},
           {"an order deleted, its expenses and payments left behind",
            "DELETE FROM ordenes WHERE id = (SELECT max(orden_id) FROM gastos)"},
           {"an order under that id again, taking them back",
            "INSERT INTO ordenes (id, equipo, estado, costo, abono, creado_en) "
            "SELECT max(orden_id), 'Celular', 'listo', 80, 5, '2025-03-15 12:30:00' FROM gastos"},
           {"an expense moved to another order",
            "UPDATE gastos SET orden_id = (SELECT min(id) FROM ordenes), cantidad = 2 "
            "WHERE id = (SELECT min(id) FROM gastos)"},
           {"an order renumbered",
            "UPDATE ordenes SET id = 100000 WHERE id = (SELECT max(id) FROM "
            "ordenes WHERE id NOT IN (SELECT orden_id FROM gastos))"},
           {"a sale deleted, its items left behind",
            "DELETE FROM ventas WHERE id = (SELECT max(venta_id) FROM venta_items)"},
           {"a sale moved, another's total corrected",
            "UPDATE ventas SET creado_en = '2025-01-01 00:00:00' WHERE id = (SELECT min(id) FROM "
            "ventas); UPDATE ventas SET total = total + 0.005 WHERE id = (SELECT max(id) FROM "
            "ventas)"},
           {"sold goods' cost corrected", "UPDATE venta_items SET costo_unit = costo_unit + 0.335"},
           {"payments retyped and moved",
            "UPDATE pagos SET metodo = 'Cheque', creado_en = '2025-01-01 00:00:00' WHERE id % 2 = "
            "0"},
           {"payments deleted", "DELETE FROM pagos WHERE id % 3 = 0"},
       }) {
    ejecutarSql(archivo, c.sql);
    // Compared after each case, so the first label to fail names the kind of write that was not
    // followed.
    comparar(c.que);
  }
}

// A file of the version before has its figures filled from the rows it holds.
TEST(ReportesMesMigracion, LlenaLasCifrasDeUnArchivoExistente) {
  CarpetaTemporal t;
  auto ruta = t.ruta / "taller.db";
  {
    // Opening creates the file with the current schema. The inner block ends the connection before
    // the file is altered by other means.
    auto d = db::DB::Open(ruta.string());
    ASSERT_TRUE(d.has_value()) << d.error().texto;
  }
  // Back to version 14: no figures, no triggers keeping them.
  std::string quitar = "PRAGMA user_version = 14;";
  sqlite3* c = nullptr;
  ASSERT_EQ(sqlite3_open(ruta.string().c_str(), &c), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // Indexes are not asked for, because SQLite drops them along with their table.
  sqlite3_prepare_v2(c,
                     "SELECT type, name FROM sqlite_master WHERE (name LIKE 'cifras_mes%' "
                     "OR name LIKE 'catalogo%' OR name LIKE 'caja%') "
                     "AND type IN ('table', 'trigger', 'view')",
                     -1, &st, nullptr);
  // The DROP statements are only gathered here and run after the query is finalized, since SQLite
  // refuses to drop a table while a statement is still reading. The text pointers last until the
  // next step, and format copies them in time.
  while (sqlite3_step(st) == SQLITE_ROW)
    quitar += fmt::format("DROP {} {};", reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                          reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
  sqlite3_finalize(st);
  sqlite3_close(c);
  ejecutarSql(ruta, quitar);
  // Inserted with no triggers in place, so these rows leave no figures behind. Dates sit on the
  // edges of months and years, and order 1 is paid in the month after its own. January 2025 takes
  // in 40 + 12.50 = 52.50 and, less 7 of expenses and 2 x 2.345 = 4.69 of goods, leaves 40.81.
  ejecutarSql(ruta, R"SQL(
    INSERT INTO ordenes (id, equipo, marca, modelo, estado, costo, abono, creado_en) VALUES
      (1, 'Celular', 'Samsung', 'A15', 'listo', 100, 40, '2024-12-31 23:59:59'),
      (2, ' Tablet', ' Samsung ', 'A15 ', 'recibido', 20.5, 0, '2025-01-01 00:00:00'),
      (3, 'Celular', 'Apple', '', 'listo', 0.125, 0.125, '2025-01-15 12:30:00'),
      (4, '', ' ', 'X', 'entregado', 33.33, 33.33, '2025-02-28 23:59:59');
    INSERT INTO gastos (orden_id, cantidad, costo_unit) VALUES (1, 3, 0.335), (3, 1, 7), (4, 2, 1.1);
    INSERT INTO ventas (id, total, creado_en) VALUES (1, 12.5, '2025-01-09 12:30:00'),
      (2, 3, '2025-02-01 00:00:00');
    INSERT INTO venta_items (venta_id, cantidad, costo_unit) VALUES (1, 2, 2.345), (2, 1, 1);
    INSERT INTO pagos (orden_id, venta_id, centavos, metodo, creado_en) VALUES
      (1, NULL, 4000, 'Efectivo', '2025-01-01 00:00:00'),
      (NULL, 1, 1250, 'Tarjeta', '2025-01-09 12:30:00'),
      (4, NULL, 3333, 'Efectivo', '2025-02-28 23:59:59');
    INSERT INTO cierres_caja (hasta_pago, fondo, efectivo_entra, efectivo_sale, esperado, contado,
      diferencia, pagos) VALUES (1, 0, 4000, 0, 4000, 4000, 0, 1);
  )SQL");
  // Makes sure the figures are really gone; otherwise the checks below could pass without the
  // migration filling anything.
  ASSERT_EQ(contarSql(ruta, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'cifras_mes%'"), 0);
  // This second opening finds version 14 and brings the file up to date.
  auto d = db::DB::Open(ruta.string());
  ASSERT_TRUE(d.has_value()) << d.error().texto;
  EXPECT_EQ(valorSQL(**d, "PRAGMA user_version"), std::to_string(db::DB::versionActual()));
  // The intake form's brands and models come along, trimmed and counted.
  EXPECT_EQ(valorSQL(**d,
                     "SELECT group_concat(marca || '/' || modelo || '=' || ordenes, ' ') FROM "
                     "(SELECT * FROM catalogo_equipos ORDER BY marca, modelo)"),
            "Apple/=1 Samsung/A15=2");
  // So does the open till: the payments after the close, by method.
  EXPECT_EQ(valorSQL(**d,
                     "SELECT group_concat(metodo || ' ' || neto || ' ' || salida || ' ' || pagos "
                     "|| ' ' || primero, '; ') FROM (SELECT * FROM caja_abierta ORDER BY primero)"),
            "Tarjeta 1250 0 1 2; Efectivo 3333 0 1 3");
  // Asked directly, with no server in between.
  store::Reportes reportes(**d);
  for (const auto& [desde, hasta] : kPeriodos) {
    auto r = reportes.Reporte(desde, hasta);
    ASSERT_TRUE(r.has_value()) << r.error().texto;
    // The report is written out as JSON and parsed again, so that both sides are compared as
    // values and not by their formatting.
    EXPECT_EQ(Json::parse(*json::escribir(*r)), reporteDeFilas(**d, desde, hasta))
        << desde << " " << hasta;
  }
}

}  // namespace
