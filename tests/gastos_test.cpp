// Repair expenses through the real server.
#include <string>
#include <vector>

#include "datos_prueba.hpp"
#include "servidor_fixture.hpp"

namespace {

// These tests post, list and delete expenses over HTTP, then read the tables directly through
// base, so a reply that looks right but stored something else still fails. Orders are inserted
// straight into the database, while products are created through the API. The row counts expected
// here assume a test begins with no expenses stored.
class Gastos : public ServidorTest {
 protected:
  std::string ruta(int64_t orden) { return "/api/ordenes/" + std::to_string(orden) + "/gastos"; }
  // Gives 0 in place of an id when there is no reply or the status is not 201; r is tested first
  // because it may be empty.
  int64_t producto(double stock) {
    auto r = post("/api/productos", Json{{"nombre", "Pantalla"}, {"stock", stock}}.dump());
    return r && r->status == 201 ? cuerpoJSON(r)["id"].get<int64_t>() : 0;
  }
  double stock(int64_t id) {
    return realSQL(*base, "SELECT stock FROM productos WHERE id = ?", id);
  }
  // The count comes back as text, so callers compare it with "0" or "1", not with numbers.
  std::string filasGastos() { return valorSQL(*base, "SELECT count(*) FROM gastos"); }
};

TEST_F(Gastos, CrearCompletaElGasto) {
  int64_t orden = insertarOrden(*base);
  struct Caso {
    Json cuerpo;
    std::string tipo;
    double cantidad, costoUnit, total;
  };
  // The rows pin the defaults: a missing, zero or negative cantidad becomes 1, a negative
  // costo_unit becomes 0, and a missing or blank tipo becomes "Repuesto". A fraction such as 0.5
  // is kept, and total is cantidad times costo_unit, as in 2 * 7.5 = 15.
  for (const auto& c : std::vector<Caso>{
           {{{"descripcion", "Flex"}, {"cantidad", 2}, {"costo_unit", 7.5}},
            "Repuesto",
            2,
            7.5,
            15},
           {{{"descripcion", "x"}, {"cantidad", 0}, {"costo_unit", 3}}, "Repuesto", 1, 3, 3},
           {{{"descripcion", "x"}, {"cantidad", -2}, {"costo_unit", 3}}, "Repuesto", 1, 3, 3},
           {{{"descripcion", "x"}, {"costo_unit", -3}, {"tipo", "  "}}, "Repuesto", 1, 0, 0},
           {{{"descripcion", "x"}, {"cantidad", 0.5}, {"costo_unit", 0.1}, {"tipo", " Envío "}},
            "Envío",
            0.5,
            0.1,
            0.5 * 0.1},
       }) {
    auto r = post(ruta(orden), c.cuerpo.dump());
    ASSERT_TRUE(r) << c.cuerpo;
    ASSERT_EQ(r->status, 201) << c.cuerpo << r->body;
    auto g = cuerpoJSON(r);
    EXPECT_EQ(g["tipo"], c.tipo) << c.cuerpo;
    EXPECT_EQ(g["cantidad"].get<double>(), c.cantidad) << c.cuerpo;
    EXPECT_EQ(g["costo_unit"].get<double>(), c.costoUnit) << c.cuerpo;
    EXPECT_EQ(g["total"].get<double>(), c.total) << c.cuerpo;
    EXPECT_EQ(g["orden_id"], orden) << c.cuerpo;
  }
}

TEST_F(Gastos, LaRespuestaLlevaElProductoYLaListaNo) {
  int64_t orden = insertarOrden(*base);
  int64_t prod = producto(5);
  // The id, orden_id and total sent here must be ignored: the order comes from the path, and the
  // total is worked out as 1 * 20 = 20, not 1000. The texts are sent with outer spaces to show
  // that they are trimmed.
  auto r = post(ruta(orden), Json{{"id", 77},
                                  {"orden_id", 999},
                                  {"total", 1000},
                                  {"descripcion", "  Pantalla OLED "},
                                  {"proveedor", " Sol "},
                                  {"observacion", " urgente "},
                                  {"costo_unit", 20},
                                  {"producto_id", prod}}
                                 .dump());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 201) << r->body;
  int64_t id = cuerpoJSON(r)["id"];
  EXPECT_NE(id, 77);
  // Comparing the raw body also fixes the key order, the empty creado_en and the final newline,
  // which a parsed comparison would miss.
  EXPECT_EQ(r->body, "{\"id\":" + std::to_string(id) + ",\"orden_id\":" + std::to_string(orden) +
                         ",\"tipo\":\"Repuesto\",\"descripcion\":\"Pantalla OLED\",\"cantidad\":1,"
                         "\"costo_unit\":20,\"proveedor\":\"Sol\",\"observacion\":\"urgente\","
                         "\"producto_id\":" +
                         std::to_string(prod) + ",\"creado_en\":\"\",\"total\":20}\n");
  auto l = cuerpoJSON(get(ruta(orden)));
  ASSERT_EQ(l["gastos"].size(), 1u);
  EXPECT_FALSE(l["gastos"][0].contains("producto_id"));
  EXPECT_EQ(l["gastos"][0]["descripcion"], "Pantalla OLED");
  // Unlike the creation reply, the list carries the stored time: 19 characters, as in "2000-01-01
  // 00:00:00".
  EXPECT_EQ(l["gastos"][0]["creado_en"].get<std::string>().size(), 19u);
}

TEST_F(Gastos, ElProductoPierdeStockSinBajarDeCero) {
  int64_t orden = insertarOrden(*base);
  int64_t prod = producto(1);
  // An old date makes the update visible even when everything happens within the same second.
  sql(*base, "UPDATE productos SET actualizado_en = '2000-01-01 00:00:00'");
  auto r = post(ruta(orden),
                Json{{"descripcion", "Tornillos"}, {"cantidad", 3}, {"producto_id", prod}}.dump());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 201);
  // 1 in stock less 3 used would be -2; the stock stops at 0.
  EXPECT_EQ(stock(prod), 0);
  EXPECT_NE(valorSQL(*base, "SELECT actualizado_en FROM productos"), "2000-01-01 00:00:00");

  // A product number that does not exist is no error and changes nothing.
  sql(*base, "UPDATE productos SET stock = 4");
  // With the stock at 4, a wrong decrement would show as 3; at 0 the lower limit would hide it.
  r = post(ruta(orden), Json{{"descripcion", "x"}, {"producto_id", prod + 100}}.dump());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(stock(prod), 4);

  // Deleting an expense does not give stock back.
  int64_t gasto = cuerpoJSON(r)["id"];
  EXPECT_EQ(del(ruta(orden) + "/" + std::to_string(gasto))->status, 204);
  EXPECT_EQ(stock(prod), 4);
}

TEST_F(Gastos, UnFalloNoDejaNiGastoNiCambioDeStock) {
  int64_t orden = insertarOrden(*base);
  int64_t prod = producto(10);
  struct Caso {
    const char* disparador;
  };
  // One trigger breaks the expense insert, the other the stock update. Whichever write the server
  // does first, one of the cases fails the second write, so the first must be undone with it.
  for (auto c : std::vector<Caso>{
           {"CREATE TRIGGER falla BEFORE INSERT ON gastos BEGIN SELECT RAISE(ABORT, 'disco "
            "lleno'); END"},
           {"CREATE TRIGGER falla BEFORE UPDATE ON productos BEGIN SELECT RAISE(ABORT, 'disco "
            "lleno'); END"},
       }) {
    sql(*base, c.disparador);
    auto r = post(ruta(orden),
                  Json{{"descripcion", "x"}, {"cantidad", 2}, {"producto_id", prod}}.dump());
    ASSERT_TRUE(r) << c.disparador;
    EXPECT_EQ(r->status, 500) << c.disparador;
    EXPECT_EQ(cuerpoJSON(r)["error"], "error interno: disco lleno") << c.disparador;
    EXPECT_EQ(filasGastos(), "0") << c.disparador;
    EXPECT_EQ(stock(prod), 10) << c.disparador;
    // Both cases use the same trigger name, so the next CREATE TRIGGER would fail if this one
    // stayed.
    sql(*base, "DROP TRIGGER falla");
  }
}

TEST_F(Gastos, CifrasDeLaOrden) {
  int64_t orden = insertarOrden(*base, 100, 40);
  auto vacia = get(ruta(orden));
  ASSERT_TRUE(vacia);
  EXPECT_EQ(vacia->status, 200);
  // saldo is acordado less cobrado, 100 - 40 = 60, while ganancia is acordado less the expenses
  // and takes no account of what has been collected.
  EXPECT_EQ(vacia->body,
            "{\"acordado\":100,\"cobrado\":40,\"ganancia\":100,\"gastos\":[],\"gastos_total\":0,"
            "\"saldo\":60}\n");

  for (auto [desc, cant, costo] : std::vector<std::tuple<std::string, double, double>>{
           {"primero", 2, 10}, {"segundo", 1, 15}}) {
    ASSERT_EQ(post(ruta(orden),
                   Json{{"descripcion", desc}, {"cantidad", cant}, {"costo_unit", costo}}.dump())
                  ->status,
              201);
  }
  auto l = cuerpoJSON(get(ruta(orden)));
  EXPECT_EQ(l["acordado"], 100);
  EXPECT_EQ(l["cobrado"], 40);
  EXPECT_EQ(l["saldo"], 60);
  // 2 * 10 + 1 * 15 = 35, which leaves a ganancia of 100 - 35 = 65 and does not touch saldo.
  EXPECT_EQ(l["gastos_total"], 35);
  EXPECT_EQ(l["ganancia"], 65);
  ASSERT_EQ(l["gastos"].size(), 2u);
  EXPECT_EQ(l["gastos"][0]["descripcion"], "segundo");  // newest first
  EXPECT_EQ(l["gastos"][1]["descripcion"], "primero");

  // Money is summed as is, in the list's order.
  int64_t otra = insertarOrden(*base, 0.3);
  for (double c : {0.1, 0.2})
    post(ruta(otra), Json{{"descripcion", "x"}, {"costo_unit", c}}.dump());
  auto f = cuerpoJSON(get(ruta(otra)));
  // In doubles 0.2 + 0.1 is 0.30000000000000004, so ganancia comes out slightly below zero.
  // Rounding to cents anywhere would break these exact comparisons.
  EXPECT_EQ(f["gastos_total"].get<double>(), 0.0 + 0.2 + 0.1);
  EXPECT_EQ(f["ganancia"].get<double>(), 0.3 - (0.0 + 0.2 + 0.1));
}

TEST_F(Gastos, Errores) {
  int64_t orden = insertarOrden(*base);
  int64_t otra = insertarOrden(*base);
  auto r = post(ruta(orden), R"({"descripcion":"Flex"})");
  ASSERT_TRUE(r);
  std::string gasto = std::to_string(cuerpoJSON(r)["id"].get<int64_t>());
  // An order id must be positive or the answer is 400, but an expense id of 0 or below is merely
  // not found. The order is looked up before the body is parsed, hence 404 for text that is not
  // JSON. An expense can be deleted only under its own order.
  comprobarErrores({
      {"GET", "/api/ordenes/0/gastos", "", 400, "id inválido"},
      {"POST", "/api/ordenes/abc/gastos", "{}", 400, "id inválido"},
      {"DELETE", "/api/ordenes/-1/gastos/" + gasto, "", 400, "id inválido"},
      {"DELETE", ruta(orden) + "/x", "", 400, "id inválido"},
      {"DELETE", ruta(orden) + "/1.0", "", 400, "id inválido"},
      {"GET", "/api/ordenes/999/gastos", "", 404, "no encontrado"},
      {"POST", "/api/ordenes/999/gastos", "esto no es JSON", 404, "no encontrado"},
      {"POST", ruta(orden), "", 400, "el cuerpo de la solicitud está vacío"},
      {"POST", ruta(orden), R"({"descripcion":"x","fecha":"hoy"})", 400,
       "json: unknown field \"fecha\""},
      {"POST", ruta(orden), R"({"descripcion":" \t "})", 400, "indica la descripción del gasto"},
      {"DELETE", ruta(otra) + "/" + gasto, "", 404, "no encontrado"},
      {"DELETE", ruta(orden) + "/0", "", 404, "no encontrado"},
      {"DELETE", ruta(orden) + "/-" + gasto, "", 404, "no encontrado"},
  });
  // The one valid expense is still there: no refused request added or deleted a row.
  EXPECT_EQ(filasGastos(), "1");
  // An explicit plus sign is accepted in the expense id and names the same row.
  auto borrado = del(ruta(orden) + "/+" + gasto);
  ASSERT_TRUE(borrado);
  EXPECT_EQ(borrado->status, 204);
  EXPECT_EQ(filasGastos(), "0");
}

}  // namespace
