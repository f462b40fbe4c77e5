// Counter sales through the real server.
#include <string>
#include <vector>

#include "datos_prueba.hpp"
#include "servidor_fixture.hpp"
#include "store/ventas.hpp"

namespace {

// Sells products through the sales route and checks the answer, the stored rows and the stock left
// behind. Tests create products with producto, post a sale with vender or a raw body, then read
// the database through stock and filas, so a wrong answer and a wrong write are caught separately.
// The last two tests read sales back, one through store::Ventas on the same database and the other
// through the list route. Products must exist before they are sold, because a sale line refers to
// them by id.
class Ventas : public ServidorTest {
 protected:
  // Gives 0 when there is no response or the status is not 201, so a failed setup shows up in the
  // caller's checks instead of as a crash here.
  int64_t producto(const std::string& nombre, double precio, double costo, double stock) {
    auto r = post(
        "/api/productos",
        Json{{"nombre", nombre}, {"precio", precio}, {"costo", costo}, {"stock", stock}}.dump());
    return r && r->status == 201 ? cuerpoJSON(r)["id"].get<int64_t>() : 0;
  }
  double stock(int64_t id) {
    return realSQL(*base, "SELECT stock FROM productos WHERE id = ?", id);
  }
  // Counts sales and sale lines as one text such as "1/3", so a single comparison covers both
  // tables.
  std::string filas() {
    return valorSQL(*base,
                    "SELECT (SELECT count(*) FROM ventas) || '/' || "
                    "(SELECT count(*) FROM venta_items)");
  }
  // extra supplies the other fields of the body; items is set last and replaces an "items" key in
  // it. The raw result is returned so that callers can check failures too.
  httplib::Result vender(const Json& items, const Json& extra = Json::object()) {
    Json cuerpo = extra;
    cuerpo["items"] = items;
    return post("/api/ventas", cuerpo.dump());
  }
};

TEST_F(Ventas, VenderMasDeLoQueHayDejaElStockEnCero) {
  // Stock is 2 and 3 are sold: the sale goes through, and the stock stops at 0 instead of reaching
  // -1.
  int64_t p = producto("Cargador", 4.5, 2, 2);
  auto r = vender({{{"producto_id", p}, {"cantidad", 3}}});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 201) << r->body;
  int64_t id = cuerpoJSON(r)["id"];
  EXPECT_EQ(r->body, "{\"id\":" + std::to_string(id) + ",\"total\":13.5,\"items\":1}\n");
  EXPECT_EQ(stock(p), 0);
  // The line records the full 3 sold, not the 2 in stock. SQLite writes real numbers with a
  // decimal point when joining text, hence 3.0 and 2.0, while the integer id has none.
  EXPECT_EQ(valorSQL(*base,
                     "SELECT nombre || '|' || cantidad || '|' || precio_unit || '|' || costo_unit "
                     "|| '|' || subtotal || '|' || producto_id FROM venta_items"),
            "Cargador|3.0|4.5|2.0|13.5|" + std::to_string(p));
}

TEST_F(Ventas, LineasOmitidasRepetidasYFraccionarias) {
  int64_t a = producto("Mica", 0.1, 0.05, 10);
  int64_t b = producto("Cable", 0.2, 0.1, 10);
  // Lines with a quantity of zero or less are skipped before their product matters: 999 does not
  // exist, yet it causes no 404. The product repeated in two valid lines is not merged, so three
  // lines count.
  auto r = vender({{{"producto_id", a}, {"cantidad", 0}},
                   {{"producto_id", 999}, {"cantidad", -1}},
                   {{"producto_id", a}, {"cantidad", 3}},
                   {{"producto_id", b}, {"cantidad", 1}},
                   {{"producto_id", a}, {"cantidad", 0.5}}});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 201) << r->body;
  auto v = cuerpoJSON(r);
  EXPECT_EQ(v["items"], 3);
  // Added in line order from 0.0, as doubles, because the comparison is exact and another order
  // could change the last bit. The sum is about 0.55.
  EXPECT_EQ(v["total"].get<double>(), 0.0 + 0.1 * 3 + 0.2 * 1 + 0.1 * 0.5);
  EXPECT_EQ(stock(a), 10 - 3 - 0.5);
  EXPECT_EQ(stock(b), 9);
  EXPECT_EQ(realSQL(*base, "SELECT total FROM ventas WHERE id = ?", v["id"]), v["total"]);
}

TEST_F(Ventas, UnaVentaFallidaNoDejaNada) {
  // One product serves the whole table, so stock or rows left by one case would also fail the
  // cases after it.
  int64_t a = producto("Mica", 3, 1, 5);
  struct Caso {
    std::string nombre;
    Json cuerpo;
    int status;
    std::string error;
  };
  // The first case has a valid line of 2 before the missing product, so that line's effects must
  // be undone as well. Lines that are present but have no usable quantity give 500, while a
  // missing, null or empty list gives 400. The last case has an empty list too, but the unknown
  // key is reported first.
  for (const auto& c : std::vector<Caso>{
           {"producto inexistente en la segunda línea",
            {{"items",
              {{{"producto_id", a}, {"cantidad", 2}}, {{"producto_id", 999}, {"cantidad", 1}}}}},
            404,
            "no encontrado"},
           {"solo cantidades en cero",
            {{"items",
              {{{"producto_id", a}, {"cantidad", 0}}, {{"producto_id", a}, {"cantidad", -3}}}}},
            500,
            "error interno: la venta no tiene productos válidos"},
           {"cliente inexistente",
            {{"cliente_id", 999}, {"items", {{{"producto_id", a}, {"cantidad", 1}}}}},
            500,
            "error interno: FOREIGN KEY constraint failed"},
           {"sin líneas", {{"items", Json::array()}}, 400, "agrega al menos un producto"},
           {"items nulo", {{"items", nullptr}}, 400, "agrega al menos un producto"},
           {"sin items", {{"cliente_nombre", "Ana"}}, 400, "agrega al menos un producto"},
           {"clave desconocida",
            {{"items", Json::array()}, {"pago", "efectivo"}},
            400,
            "json: unknown field \"pago\""},
       }) {
    auto r = post("/api/ventas", c.cuerpo.dump());
    ASSERT_TRUE(r) << c.nombre;
    EXPECT_EQ(r->status, c.status) << c.nombre;
    EXPECT_EQ(cuerpoJSON(r)["error"], c.error) << c.nombre;
    EXPECT_EQ(stock(a), 5) << c.nombre;
    EXPECT_EQ(filas(), "0/0") << c.nombre;
  }
  auto vacio = post("/api/ventas", "");
  ASSERT_TRUE(vacio);
  EXPECT_EQ(vacio->status, 400);
  EXPECT_EQ(cuerpoJSON(vacio)["error"], "el cuerpo de la solicitud está vacío");
}

TEST_F(Ventas, LaVentaGuardaSuPropiaCopiaDelProducto) {
  int64_t a = producto("Funda", 5, 2, 10);
  // The spaces around the name are there to be trimmed before it is stored.
  auto r = vender({{{"producto_id", a}, {"cantidad", 2}}}, {{"cliente_nombre", "  Ana Pérez "}});
  ASSERT_TRUE(r);
  int64_t id = cuerpoJSON(r)["id"];
  // Renaming, repricing from 5 to 9 and then deleting the product would each show in the sale if
  // it read the product instead of its own copy.
  ASSERT_EQ(
      put("/api/productos/" + std::to_string(a), R"({"nombre":"Funda nueva","precio":9})")->status,
      200);
  ASSERT_EQ(del("/api/productos/" + std::to_string(a))->status, 204);

  store::Ventas ventas(*base);
  auto v = ventas.Obtener(id);
  ASSERT_TRUE(v.has_value()) << v.error().texto;
  EXPECT_EQ(v->cliente_nombre, "Ana Pérez");
  EXPECT_EQ(v->total, 10);
  // 19 characters is the length of "2024-03-10 23:59:59", date and time to the second.
  EXPECT_EQ(v->creado_en.size(), 19u);
  ASSERT_EQ(v->items.size(), 1u);
  EXPECT_EQ(v->items[0].nombre, "Funda");
  EXPECT_EQ(v->items[0].precio_unit, 5);
  EXPECT_EQ(v->items[0].cantidad, 2);
  EXPECT_EQ(v->items[0].subtotal, 10);

  // Only one sale was made, so the next id is free, and the error must be marked as not found
  // rather than as a general failure.
  auto falta = ventas.Obtener(id + 1);
  ASSERT_FALSE(falta.has_value());
  EXPECT_TRUE(falta.error().noEncontrado);
}

TEST_F(Ventas, ListaConFiltroDeFechasYLimite) {
  int64_t a = producto("Mica", 1, 0, 1000);
  auto sinNombre =
      vender({{{"producto_id", a}, {"cantidad", 1}}, {{"producto_id", a}, {"cantidad", 2}}},
             {{"cliente_nombre", ""}});
  ASSERT_TRUE(sinNombre);
  int64_t id = cuerpoJSON(sinNombre)["id"];
  // The last second of the day tests the upper bound: comparing against the bare date "2024-03-10"
  // would leave this sale out.
  sql(*base, "UPDATE ventas SET creado_en = '2024-03-10 23:59:59' WHERE id = ?", id);
  // 104 older sales spread over three days.
  sql(*base,
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 104) "
      "INSERT INTO ventas (cliente_nombre, total, creado_en) "
      "SELECT 'v' || i, i, '2024-03-0' || (7 + i % 3) || ' 10:00:00' FROM n");

  // There are 105 sales and a page holds 100. Order is by id, not date, so the sale of the 10th,
  // with the lowest id, falls off the page along with v1 to v4.
  auto todas = cuerpoJSON(get("/api/ventas"));
  ASSERT_EQ(todas.size(), 100u);
  EXPECT_EQ(todas[0]["cliente_nombre"], "v104");  // newest id first
  EXPECT_EQ(todas[99]["cliente_nombre"], "v5");

  struct Caso {
    std::string consulta;
    size_t filas;
  };
  // The day is 7 + i % 3, so the 7th has 34 sales, the 8th and 9th 35 each, and the 10th just the
  // one made through the server. The range from the 9th to the 10th therefore gives 36, and a
  // reversed range gives none.
  for (const auto& c : std::vector<Caso>{
           {"?desde=2024-03-10", 100},                        // one date alone: no filter
           {"?desde=2024-03-10&hasta=2024-03-10", 1},         // both ends included
           {"?desde=%202024-03-08%20&hasta=2024-03-08", 35},  // trimmed
           {"?desde=2024-03-09&hasta=2024-03-10", 36},
           {"?desde=2024-03-11&hasta=2024-03-31", 0},
           {"?desde=2024-03-10&hasta=2024-03-01", 0},
       }) {
    auto l = cuerpoJSON(get("/api/ventas" + c.consulta));
    EXPECT_EQ(l.size(), c.filas) << c.consulta;
  }

  // A period with more sales than a page gives its newest hundred, newest first.
  EXPECT_EQ(cuerpoJSON(get("/api/ventas?desde=2024-03-01&hasta=2024-03-31")), todas);
  // 34 + 35 = 69 sales. v104 falls on the 9th and is left out, so v103 comes first.
  auto dosDias = cuerpoJSON(get("/api/ventas?desde=2024-03-07&hasta=2024-03-08"));
  ASSERT_EQ(dosDias.size(), 69u);
  EXPECT_EQ(dosDias[0]["cliente_nombre"], "v103");
  EXPECT_EQ(dosDias[68]["cliente_nombre"], "v1");

  auto dia = get("/api/ventas?desde=2024-03-10&hasta=2024-03-10");
  ASSERT_TRUE(dia);
  // "items" counts the two lines, not the three units sold, and a blank client name stays an empty
  // string.
  EXPECT_EQ(dia->body, "[{\"id\":" + std::to_string(id) +
                           ",\"fecha\":\"2024-03-10 23:59:59\",\"cliente_nombre\":\"\","
                           "\"total\":3,\"items\":2}]\n");
  // A period without sales must give an empty array, not null.
  auto vacia = get("/api/ventas?desde=2030-01-01&hasta=2030-01-01");
  ASSERT_TRUE(vacia);
  EXPECT_EQ(vacia->body, "[]\n");
}

}  // namespace
