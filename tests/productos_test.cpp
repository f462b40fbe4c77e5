// Products and stock through the real server.
#include <string>
#include <vector>

#include "datos_prueba.hpp"
#include "servidor_fixture.hpp"

namespace {

// Exercises the product API over HTTP: create, read, replace, delete, stock changes, and the list
// with its filters, pages and summary. Tests create their products with crear and build later
// paths from the id it returns. The list helpers parse the answer, and nombres keeps just the
// names in the order received, so one comparison checks both selection and sorting. Counts and
// summaries are exact, so each test relies on starting with an empty inventory. SQL on the
// database is used only for a timestamp that the API tests could not otherwise pin down.
class Productos : public ServidorTest {
 protected:
  // Creates a product and returns its id (0 when the create failed).
  int64_t crear(const Json& p) {
    auto r = post("/api/productos", p.dump());
    // 0 can stand for failure because it is not a usable id: the API answers 400 to
    // /api/productos/0.
    if (!r || r->status != 201) return 0;
    return cuerpoJSON(r)["id"].get<int64_t>();
  }
  Json lista(const std::string& consulta = "") {
    return cuerpoJSON(get("/api/productos" + consulta));
  }
  std::vector<std::string> nombres(const std::string& consulta) {
    std::vector<std::string> out;
    // The parsed answer is kept in a variable because the loop walks a reference into it; looping
    // straight over lista(consulta)["productos"] could leave that reference pointing into a
    // destroyed temporary.
    auto l = lista(consulta);
    for (const auto& p : l["productos"]) out.push_back(p["nombre"]);
    return out;
  }
};

TEST_F(Productos, InventarioVacio) {
  auto r = get("/api/productos");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // The comparison is byte for byte: field order, an empty list written as [] and not null, and
  // the closing newline are all part of what is checked.
  EXPECT_EQ(r->body,
            "{\"productos\":[],\"resumen\":{\"productos\":0,\"unidades\":0,\"valor_venta\":0,"
            "\"valor_costo\":0,\"bajo_stock\":0,\"ganancia_pot\":0}}\n");
}

TEST_F(Productos, CrearCompletaYRecortaElCuerpo) {
  // One body mixes fields the server sets itself (id, creado_en), text with outer spaces and
  // negative numbers, so each rule shows up in the answer.
  auto r = post("/api/productos",
                R"({"id":99,"nombre":"  Pantalla A10 ","categoria":" ","sku":" S1 ","precio":-4,)"
                R"("costo":-1,"stock":-2,"stock_min":-1,"proveedor":" Prov ","notas":" n ",)"
                R"("creado_en":"ayer"})");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 201) << r->body;
  auto p = cuerpoJSON(r);
  EXPECT_NE(p["id"], 99);
  EXPECT_EQ(p["nombre"], "Pantalla A10");
  // A category of only spaces is empty once trimmed and falls back to the default, "repuesto".
  EXPECT_EQ(p["categoria"], "repuesto");
  EXPECT_EQ(p["sku"], "S1");
  // Price and cost below zero become 0, unlike the two stock fields, which keep their negative
  // values.
  EXPECT_EQ(p["precio"], 0);
  EXPECT_EQ(p["costo"], 0);
  EXPECT_EQ(p["stock"], -2);  // taken as sent
  EXPECT_EQ(p["stock_min"], -1);
  EXPECT_EQ(p["proveedor"], "Prov");
  EXPECT_EQ(p["notas"], "n");
  // 19 characters is the length of "2000-01-01 00:00:00"; the "ayer" that was sent has 4, so it
  // was replaced.
  EXPECT_EQ(p["creado_en"].get<std::string>().size(), 19u);
  // Reading the product back must give the same JSON, which shows that the create answer describes
  // what was stored and not just what was sent.
  EXPECT_EQ(cuerpoJSON(get("/api/productos/" + std::to_string(p["id"].get<int64_t>()))), p);
}

TEST_F(Productos, ErroresDeCuerpoEIdentificador) {
  int64_t id = crear({{"nombre", "Cable"}});
  ASSERT_GT(id, 0);
  std::string ruta = "/api/productos/" + std::to_string(id);
  // Each row holds method, path, body, expected status and message. An id that is not a positive
  // number gives 400, while a well-formed id without a product gives 404.
  comprobarErrores({
      {"POST", "/api/productos", "", 400, "el cuerpo de la solicitud está vacío"},
      {"POST", "/api/productos", R"({"nombre":"  "})", 400, "el producto necesita un nombre"},
      {"POST", "/api/productos", R"({"nombre":"x","color":1})", 400,
       "json: unknown field \"color\""},
      {"PUT", ruta, R"({"nombre":""})", 400, "el producto necesita un nombre"},
      {"PUT", "/api/productos/0", R"({"nombre":"x"})", 400, "id inválido"},
      {"PUT", "/api/productos/999", R"({"nombre":"x"})", 404, "no encontrado"},
      {"GET", "/api/productos/-3", "", 400, "id inválido"},
      {"GET", "/api/productos/abc", "", 400, "id inválido"},
      {"GET", "/api/productos/999", "", 404, "no encontrado"},
      {"DELETE", "/api/productos/0", "", 400, "id inválido"},
      {"POST", "/api/productos/x/stock", R"({"delta":1})", 400, "id inválido"},
      {"POST", "/api/productos/999/stock", R"({"delta":1})", 404, "no encontrado"},
      {"POST", ruta + "/stock", "", 400, "el cuerpo de la solicitud está vacío"},
      {"POST", ruta + "/stock", R"({"delta":1,"motivo":"x"})", 400,
       "json: unknown field \"motivo\""},
  });
  // Nothing refused was stored or changed.
  auto l = lista();
  ASSERT_EQ(l["productos"].size(), 1u);
  EXPECT_EQ(l["productos"][0]["nombre"], "Cable");
  // The stock request with the unknown field also carried a delta of 1; stock still at 0 shows it
  // was refused whole, not applied in part.
  EXPECT_EQ(l["productos"][0]["stock"], 0);
}

TEST_F(Productos, ActualizarReemplazaTodo) {
  int64_t id = crear({{"nombre", "Funda"},
                      {"categoria", "accesorio"},
                      {"sku", "F1"},
                      {"precio", 5},
                      {"stock", 10},
                      {"notas", "azul"}});
  // The body holds only a name and a foreign id. The path decides which product changes, and
  // fields left out return to their defaults instead of keeping old values: stock goes from 10 to
  // 0.
  auto r = put("/api/productos/" + std::to_string(id), R"({"id":500,"nombre":"Funda roja"})");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  auto p = cuerpoJSON(r);
  EXPECT_EQ(p["id"], id);
  EXPECT_EQ(p["nombre"], "Funda roja");
  EXPECT_EQ(p["categoria"], "repuesto");
  EXPECT_EQ(p["sku"], "");
  EXPECT_EQ(p["precio"], 0);
  EXPECT_EQ(p["stock"], 0);
  EXPECT_EQ(p["notas"], "");
}

TEST_F(Productos, AjustarStockNuncaBajaDeCero) {
  int64_t id = crear({{"nombre", "Batería"}, {"stock", 2}});
  std::string ruta = "/api/productos/" + std::to_string(id) + "/stock";
  // The old date is written directly because timestamps count whole seconds: a create and an
  // update within the same second would look alike.
  sql(*base, "UPDATE productos SET actualizado_en = '2000-01-01 00:00:00'");
  struct Caso {
    double delta, stock;
  };
  // The cases build on each other: 2 + 0.5 = 2.5, then 2.5 - 5 stops at 0. The later +1 gives 1,
  // so the missing 2.5 is not remembered as a debt.
  for (auto c : std::vector<Caso>{{0.5, 2.5}, {0, 2.5}, {-5, 0}, {-1, 0}, {1, 1}, {0.1, 1.1}}) {
    auto r = post(ruta, Json{{"delta", c.delta}}.dump());
    ASSERT_TRUE(r) << c.delta;
    EXPECT_EQ(r->status, 200) << c.delta;
    EXPECT_EQ(cuerpoJSON(r)["stock"].get<double>(), c.stock) << c.delta;
  }
  EXPECT_NE(valorSQL(*base, "SELECT actualizado_en FROM productos"), "2000-01-01 00:00:00");
}

TEST_F(Productos, FiltrosDeLaListaYResumenDeTodo) {
  // Stock against minimum decides the low filter: 3 over 1 is fine, 0.5 under 1 is low, and the
  // last two products leave the minimum out, so it is 0.
  crear({{"nombre", "pantalla"},
         {"categoria", "repuesto"},
         {"precio", 0.1},
         {"costo", 0.05},
         {"stock", 3},
         {"stock_min", 1}});
  crear({{"nombre", "Cargador"},
         {"categoria", "accesorio"},
         {"sku", "CG-10"},
         {"precio", 2.5},
         {"costo", 1.2},
         {"stock", 0.5},
         {"stock_min", 1},
         {"proveedor", "Importadora Sol"}});
  crear({{"nombre", "Audífonos"}, {"categoria", "producto"}, {"precio", 7}, {"costo", 3}});
  crear({{"nombre", "batería 50%"}, {"categoria", "repuesto"}, {"stock", 4}});

  struct Caso {
    std::string consulta;
    std::vector<std::string> nombres;
  };
  // Names sort without case, so "batería" comes before "Cargador". The category must match
  // exactly, only bajo=1 turns the low filter on, and q is trimmed and searches name, sku and
  // supplier. %25 arrives as a percent sign and matches only a name that contains one. Several
  // filters together must all hold.
  for (const auto& c : std::vector<Caso>{
           {"", {"Audífonos", "batería 50%", "Cargador", "pantalla"}},
           {"?categoria=todos", {"Audífonos", "batería 50%", "Cargador", "pantalla"}},
           {"?categoria=repuesto", {"batería 50%", "pantalla"}},
           {"?categoria=Repuesto", {}},
           {"?bajo=1", {"Audífonos", "Cargador"}},
           {"?bajo=si", {"Audífonos", "batería 50%", "Cargador", "pantalla"}},
           {"?q=%20sol%20", {"Cargador"}},
           {"?q=cg-1", {"Cargador"}},
           {"?q=PANT", {"pantalla"}},
           {"?q=50%25", {"batería 50%"}},
           {"?q=a&categoria=accesorio&bajo=1", {"Cargador"}},
           {"?q=nada", {}},
       }) {
    EXPECT_EQ(nombres(c.consulta), c.nombres) << c.consulta;
  }

  // The search finds nothing, yet the summary still counts all four products: filters narrow the
  // list, not the totals.
  auto r = lista("?q=nada")["resumen"];
  EXPECT_EQ(r["productos"], 4);
  EXPECT_EQ(r["unidades"].get<double>(), 3 + 0.5 + 0 + 4);
  // Sale value is 0.3 + 1.25 = 1.55 and cost 0.15 + 0.6 = 0.75, leaving 0.8. EXPECT_EQ compares
  // doubles exactly, so a sum added in another order or rounded to cents may fail.
  double venta = 0.1 * 3 + 2.5 * 0.5 + 7.0 * 0 + 0.0 * 4;
  double costo = 0.05 * 3 + 1.2 * 0.5 + 3.0 * 0 + 0.0 * 4;
  EXPECT_EQ(r["valor_venta"].get<double>(), venta);
  EXPECT_EQ(r["valor_costo"].get<double>(), costo);
  EXPECT_EQ(r["ganancia_pot"].get<double>(), venta - costo);
  EXPECT_EQ(r["bajo_stock"], 2);  // stock 0 with minimum 0 counts as low
}

// Pages by name without case, then id: walked to the end with the cursor each
// page hands out, they give the whole filtered list once, also when products
// are added between two pages. The search folds accents and case, word by word.
TEST_F(Productos, PaginasPorNombreYBusquedaPlegada) {
  // "Mica" and "mica" are equal without case, so only the id orders them: the one created first
  // comes first. With a minimum of 1, a stock of exactly 1 also counts as low.
  for (auto [nombre, cat, sku, prov, stock] :
       std::vector<std::tuple<std::string, std::string, std::string, std::string, double>>{
           {"Batería Samsung A54", "repuesto", "BAT-54", "Importadora Quito", 1},
           {"bateria iPhone 11", "repuesto", "BAT-11", "Repuestos Guayaquil", 5},
           {"Cable USB-C", "accesorio", "CB-1", "Importadora Quito", 0},
           {"Pantalla Samsung A54", "repuesto", "PAN-54", "Distribuidora Ñandú", 2},
           {"Mica", "accesorio", "MI-1", "", 9},
           {"mica", "accesorio", "MI-2", "", 0},
           {"Audífonos", "producto", "AU-1", "Importadora Quito", 3},
       })
    crear({{"nombre", nombre},
           {"categoria", cat},
           {"sku", sku},
           {"proveedor", prov},
           {"stock", stock},
           {"stock_min", 1}});

  // Walks every page of `consulta` (2 a page), creating a product that sorts
  // first after the first page: it is not seen, and nothing is seen twice.
  auto recorrer = [&](const std::string& consulta, bool crearEntre) {
    std::vector<std::string> vistos;
    std::string cursor;
    // Eight products at two a page need four pages, so 20 is only a stop for a cursor that never
    // advances.
    for (int paginas = 0; paginas < 20; ++paginas) {
      auto pagina = lista("?limite=2" + consulta + cursor);
      EXPECT_LE(pagina["productos"].size(), 2u) << consulta;
      // The summary is of the whole inventory, whatever the page or filter.
      EXPECT_EQ(pagina["resumen"]["productos"].get<int>(), crearEntre && paginas == 0 ? 7 : 8)
          << consulta;
      for (const auto& p : pagina["productos"]) vistos.push_back(p["nombre"]);
      // With pages cut by offset, this insertion would push "bateria iPhone 11" into third place
      // and the second page would show it again; a cursor tied to a product does not shift.
      if (paginas == 0 && crearEntre) crear({{"nombre", "AAA nuevo"}, {"stock", 0}});
      if (!pagina["hay_mas"].get<bool>()) return vistos;
      cursor = "&despues=" + std::to_string(pagina["siguiente"].get<int64_t>());
    }
    // ADD_FAILURE lets the lambda still return its list; the ASSERT macros return without a value
    // and would not compile here.
    ADD_FAILURE() << "sin fin: " << consulta;
    return vistos;
  };
  EXPECT_EQ(recorrer("", true),
            (std::vector<std::string>{"Audífonos", "bateria iPhone 11", "Batería Samsung A54",
                                      "Cable USB-C", "Mica", "mica", "Pantalla Samsung A54"}));

  struct Caso {
    std::string consulta;
    std::vector<std::string> nombres;
  };
  // Every word must be found, in any order: "a54 pan" leaves only the screen, while "samsung a54"
  // finds two products. "bat-1" matches sku BAT-11 but not BAT-54. "AAA nuevo", left by the first
  // walk, is low because its stock and minimum are both 0.
  for (const auto& c : std::vector<Caso>{
           {"&buscar=BATERIA", {"bateria iPhone 11", "Batería Samsung A54"}},
           {"&buscar=samsung%20a54", {"Batería Samsung A54", "Pantalla Samsung A54"}},
           {"&buscar=a54%20pan", {"Pantalla Samsung A54"}},
           {"&buscar=nandu", {"Pantalla Samsung A54"}},               // the supplier, folded
           {"&q=quito&categoria=repuesto", {"Batería Samsung A54"}},  // q when no buscar
           {"&buscar=bat-1", {"bateria iPhone 11"}},
           {"&bajo=1", {"AAA nuevo", "Batería Samsung A54", "Cable USB-C", "mica"}},
           {"&categoria=accesorio", {"Cable USB-C", "Mica", "mica"}},
           {"&buscar=%25", {}},  // no wildcard: a literal percent sign
           {"&buscar=zzz", {}},
       }) {
    EXPECT_EQ(recorrer(c.consulta, false), c.nombres) << c.consulta;
  }

  // 200 is the largest page accepted and 201 is refused, not cut down. A cursor that is no number
  // gives 400; one that names no product gives 404.
  for (auto [consulta, status] :
       std::vector<std::pair<std::string, int>>{{"?limite=0", 400},
                                                {"?limite=201", 400},
                                                {"?limite=2&despues=x", 400},
                                                {"?limite=2&despues=99999", 404},
                                                {"?limite=200", 200}}) {
    EXPECT_EQ(get("/api/productos" + consulta)->status, status) << consulta;
  }
}

TEST_F(Productos, EliminarDosVeces) {
  int64_t id = crear({{"nombre", "Mica"}});
  std::string ruta = "/api/productos/" + std::to_string(id);
  auto r = del(ruta);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204);
  EXPECT_EQ(r->body, "");
  // Deleting again is not a silent success: the second call must report that the product is gone.
  auto otra = del(ruta);
  ASSERT_TRUE(otra);
  EXPECT_EQ(otra->status, 404);
  EXPECT_EQ(cuerpoJSON(otra)["error"], "no encontrado");
  EXPECT_EQ(get(ruta)->status, 404);
}

}  // namespace
