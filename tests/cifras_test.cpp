// Money and quantities: a figure out of range is refused where it enters, and
// a value that cannot be written as JSON is a 500, never an empty success.
#include <string>
#include <vector>

#include "datos_prueba.hpp"
#include "servidor_fixture.hpp"

namespace {

class Cifras : public ServidorTest {};

TEST_F(Cifras, FueraDeRangoSeRechazaAlEntrar) {
  sql(*base, "INSERT INTO productos (id, nombre, precio, stock) VALUES (1, 'Cable', 3, 10)");
  sql(*base, "INSERT INTO ordenes (id, equipo) VALUES (1, 'Celular')");
  const std::string enorme = "1.7976931348623157e308";
  struct Caso {
    std::string metodo, ruta, cuerpo, campo;
  };
  for (const auto& c : std::vector<Caso>{
           {"POST", "/api/productos", R"({"nombre":"a","precio":)" + enorme + "}", "precio"},
           {"POST", "/api/productos", R"({"nombre":"a","costo":-)" + enorme + "}", "costo"},
           {"POST", "/api/productos", R"({"nombre":"a","stock":1e13})", "stock"},
           {"PUT", "/api/productos/1", R"({"nombre":"a","stock_min":)" + enorme + "}", "stock_min"},
           {"POST", "/api/productos/1/stock", R"({"delta":)" + enorme + "}", "delta"},
           {"POST", "/api/productos/1/stock", R"({"delta":-1000000000001})", "delta"},
           {"POST", "/api/ordenes", R"({"equipo":"x","costo":)" + enorme + "}", "costo"},
           {"PUT", "/api/ordenes/1", R"({"equipo":"x","abono":)" + enorme + "}", "abono"},
           {"POST", "/api/ordenes/1/gastos", R"({"descripcion":"x","cantidad":)" + enorme + "}",
            "cantidad"},
           {"POST", "/api/ordenes/1/gastos", R"({"descripcion":"x","costo_unit":)" + enorme + "}",
            "costo_unit"},
           {"POST", "/api/ordenes/1/devolucion",
            R"({"motivo":"x","cobrar":true,"monto":)" + enorme + "}", "monto"},
           {"POST", "/api/ventas",
            R"({"items":[{"producto_id":1,"cantidad":1},{"producto_id":1,"cantidad":)" + enorme +
                "}]}",
            "cantidad"},
       }) {
    auto r = c.metodo == "PUT" ? put(c.ruta, c.cuerpo) : post(c.ruta, c.cuerpo);
    ASSERT_TRUE(r) << c.ruta;
    EXPECT_EQ(r->status, 400) << c.metodo << " " << c.ruta << " " << c.cuerpo;
    EXPECT_EQ(cuerpoJSON(r)["error"], "el valor de " + c.campo + " está fuera de rango")
        << c.ruta << " " << r->body;
  }
  // Nothing of it was stored: the lists still answer whole.
  EXPECT_EQ(valorSQL(*base, "SELECT count(*) FROM productos"), "1");
  EXPECT_EQ(valorSQL(*base, "SELECT stock FROM productos WHERE id = 1"), "10.0");
  EXPECT_EQ(valorSQL(*base, "SELECT count(*) FROM ventas"), "0");
  EXPECT_EQ(valorSQL(*base, "SELECT count(*) FROM gastos"), "0");
  EXPECT_EQ(valorSQL(*base, "SELECT costo || '/' || abono || '/' || estado FROM ordenes"),
            "0.0/0.0/recibido");

  // The largest accepted figures still add up to finite totals.
  auto grande = post("/api/productos", R"({"nombre":"b","precio":1e12,"costo":1e12,"stock":1e12})");
  ASSERT_EQ(grande->status, 201) << grande->body;
  auto venta = post("/api/ventas", R"({"items":[{"producto_id":2,"cantidad":1e12}]})");
  EXPECT_EQ(venta->status, 201) << venta->body;
  for (const char* ruta : {"/api/productos", "/api/ventas", "/api/reportes"}) {
    auto r = get(ruta);
    EXPECT_EQ(r->status, 200) << ruta;
    EXPECT_FALSE(cuerpoJSON(r).is_discarded()) << ruta << ": " << r->body;
  }
}

// Figures stored before the checks existed: a sale whose total would not be
// finite is refused, and a list holding a value without JSON form answers 500.
TEST_F(Cifras, DatosViejosNoDanUnaRespuestaVacia) {
  sql(*base,
      "INSERT INTO productos (id, nombre, precio, stock) VALUES (1, 'x', 1.7e308, 1), "
      "(2, 'y', 1.7e308, 1)");
  // The inventory value overflows: the list still answers, its summary left out.
  auto lista = get("/api/productos");
  EXPECT_EQ(lista->status, 200);
  EXPECT_EQ(cuerpoJSON(lista)["productos"].size(), 2u) << lista->body;
  EXPECT_EQ(cuerpoJSON(lista)["resumen"]["valor_venta"], 0) << lista->body;

  auto venta = post("/api/ventas", R"({"items":[{"producto_id":1,"cantidad":10}]})");
  EXPECT_EQ(venta->status, 400) << venta->body;
  EXPECT_EQ(cuerpoJSON(venta)["error"], "el total de la venta está fuera de rango");
  EXPECT_EQ(valorSQL(*base, "SELECT count(*) FROM ventas"), "0");
  EXPECT_EQ(valorSQL(*base, "SELECT stock FROM productos"), "1.0");

  sql(*base, "INSERT INTO ventas (id, total) VALUES (1, 1e999)");
  auto r = get("/api/ventas");
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->body, R"({"error":"error interno: la respuesta no se pudo codificar"})"
                     "\n");
}

}  // namespace
