// Products and stock through the real server.
#include <string>
#include <vector>

#include "datos_prueba.hpp"
#include "servidor_fixture.hpp"

namespace {

class Productos : public ServidorTest {
 protected:
  // Creates a product and returns its id (0 when the create failed).
  int64_t crear(const Json& p) {
    auto r = post("/api/productos", p.dump());
    if (!r || r->status != 201) return 0;
    return cuerpoJSON(r)["id"].get<int64_t>();
  }
  Json lista(const std::string& consulta = "") {
    return cuerpoJSON(get("/api/productos" + consulta));
  }
  std::vector<std::string> nombres(const std::string& consulta) {
    std::vector<std::string> out;
    auto l = lista(consulta);
    for (const auto& p : l["productos"]) out.push_back(p["nombre"]);
    return out;
  }
};

TEST_F(Productos, InventarioVacio) {
  auto r = get("/api/productos");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body,
            "{\"productos\":[],\"resumen\":{\"productos\":0,\"unidades\":0,\"valor_venta\":0,"
            "\"valor_costo\":0,\"bajo_stock\":0,\"ganancia_pot\":0}}\n");
}

TEST_F(Productos, CrearCompletaYRecortaElCuerpo) {
  auto r = post("/api/productos",
                R"({"id":99,"nombre":"  Pantalla A10 ","categoria":" ","sku":" S1 ","precio":-4,)"
                R"("costo":-1,"stock":-2,"stock_min":-1,"proveedor":" Prov ","notas":" n ",)"
                R"("creado_en":"ayer"})");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 201) << r->body;
  auto p = cuerpoJSON(r);
  EXPECT_NE(p["id"], 99);
  EXPECT_EQ(p["nombre"], "Pantalla A10");
  EXPECT_EQ(p["categoria"], "repuesto");
  EXPECT_EQ(p["sku"], "S1");
  EXPECT_EQ(p["precio"], 0);
  EXPECT_EQ(p["costo"], 0);
  EXPECT_EQ(p["stock"], -2);  // taken as sent
  EXPECT_EQ(p["stock_min"], -1);
  EXPECT_EQ(p["proveedor"], "Prov");
  EXPECT_EQ(p["notas"], "n");
  EXPECT_EQ(p["creado_en"].get<std::string>().size(), 19u);
  EXPECT_EQ(cuerpoJSON(get("/api/productos/" + std::to_string(p["id"].get<int64_t>()))), p);
}

TEST_F(Productos, ErroresDeCuerpoEIdentificador) {
  int64_t id = crear({{"nombre", "Cable"}});
  ASSERT_GT(id, 0);
  std::string ruta = "/api/productos/" + std::to_string(id);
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
  EXPECT_EQ(l["productos"][0]["stock"], 0);
}

TEST_F(Productos, ActualizarReemplazaTodo) {
  int64_t id = crear({{"nombre", "Funda"},
                      {"categoria", "accesorio"},
                      {"sku", "F1"},
                      {"precio", 5},
                      {"stock", 10},
                      {"notas", "azul"}});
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
  sql(*base, "UPDATE productos SET actualizado_en = '2000-01-01 00:00:00'");
  struct Caso {
    double delta, stock;
  };
  for (auto c : std::vector<Caso>{{0.5, 2.5}, {0, 2.5}, {-5, 0}, {-1, 0}, {1, 1}, {0.1, 1.1}}) {
    auto r = post(ruta, Json{{"delta", c.delta}}.dump());
    ASSERT_TRUE(r) << c.delta;
    EXPECT_EQ(r->status, 200) << c.delta;
    EXPECT_EQ(cuerpoJSON(r)["stock"].get<double>(), c.stock) << c.delta;
  }
  EXPECT_NE(valorSQL(*base, "SELECT actualizado_en FROM productos"), "2000-01-01 00:00:00");
}

TEST_F(Productos, FiltrosDeLaListaYResumenDeTodo) {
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

  auto r = lista("?q=nada")["resumen"];
  EXPECT_EQ(r["productos"], 4);
  EXPECT_EQ(r["unidades"].get<double>(), 3 + 0.5 + 0 + 4);
  double venta = 0.1 * 3 + 2.5 * 0.5 + 7.0 * 0 + 0.0 * 4;
  double costo = 0.05 * 3 + 1.2 * 0.5 + 3.0 * 0 + 0.0 * 4;
  EXPECT_EQ(r["valor_venta"].get<double>(), venta);
  EXPECT_EQ(r["valor_costo"].get<double>(), costo);
  EXPECT_EQ(r["ganancia_pot"].get<double>(), venta - costo);
  EXPECT_EQ(r["bajo_stock"], 2);  // stock 0 with minimum 0 counts as low
}

TEST_F(Productos, EliminarDosVeces) {
  int64_t id = crear({{"nombre", "Mica"}});
  std::string ruta = "/api/productos/" + std::to_string(id);
  auto r = del(ruta);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204);
  EXPECT_EQ(r->body, "");
  auto otra = del(ruta);
  ASSERT_TRUE(otra);
  EXPECT_EQ(otra->status, 404);
  EXPECT_EQ(cuerpoJSON(otra)["error"], "no encontrado");
  EXPECT_EQ(get(ruta)->status, 404);
}

}  // namespace
