// Two devices editing one record through the real server: a form's save
// based on a record another device changed meanwhile is refused with 409 and
// changes nothing; a save without a version overwrites.
#include <nlohmann/json.hpp>

#include <functional>

#include "servidor_fixture.hpp"

using Json = nlohmann::json;

namespace {

class VersionesTest : public ServidorTest {
 protected:
  Json crear(const std::string& ruta, const Json& cuerpo) {
    auto r = post(ruta, cuerpo.dump());
    EXPECT_EQ(r->status, 201) << r->body;
    return Json::parse(r->body);
  }
  Json leer(const std::string& ruta) {
    auto r = get(ruta);
    EXPECT_EQ(r->status, 200) << ruta << " " << r->body;
    return Json::parse(r->body);
  }
};

// The reported loss: the PC had the order open, a phone delivered it and
// collected the balance, the PC then saved a note.
TEST_F(VersionesTest, UnFormularioViejoNoDeshaceLaEntregaNiElCobro) {
  auto o = crear("/api/ordenes", {{"equipo", "Celular"}, {"costo", 15000}, {"estado", "listo"}});
  auto ruta = "/api/ordenes/" + std::to_string(o["id"].get<int64_t>());
  Json enElPC = leer(ruta);
  ASSERT_TRUE(enElPC["version"].is_number());

  ASSERT_EQ(post(ruta + "/entrega", R"({"cobro":15000})")->status, 200);

  enElPC["notas"] = "Cliente avisado";
  enElPC["estado"] = "reparacion";
  auto r = put(ruta, enElPC.dump());
  ASSERT_EQ(r->status, 409) << r->body;
  EXPECT_NE(Json::parse(r->body)["error"].get<std::string>().find("Otro equipo cambió esta orden"),
            std::string::npos)
      << r->body;
  auto ahora = leer(ruta);
  EXPECT_EQ(ahora["estado"], "entregado");
  EXPECT_EQ(ahora["abono"], 15000);
  EXPECT_EQ(ahora["notas"], "");

  // Saved again from the reloaded order, the note goes in and nothing is undone.
  ahora["notas"] = "Cliente avisado";
  r = put(ruta, ahora.dump());
  ASSERT_EQ(r->status, 200) << r->body;
  auto guardada = Json::parse(r->body);
  EXPECT_EQ(guardada["notas"], "Cliente avisado");
  EXPECT_EQ(guardada["abono"], 15000);
  EXPECT_EQ(guardada["estado"], "entregado");
  EXPECT_EQ(guardada["version"], ahora["version"].get<int64_t>() + 1);
}

// Every change of an order moves its version, so a form read before any of
// them is stale; the signature is saved apart by the same form and does not.
TEST_F(VersionesTest, CadaCambioDeLaOrdenMueveSuVersion) {
  struct Caso {
    const char* nombre;
    const char* ruta;
    std::string cuerpo;
    bool mueve;
  };
  for (const auto& c : std::vector<Caso>{
           {"entrega", "/entrega", R"({"cobro":0})", true},
           {"devolución", "/devolucion", R"({"motivo":"Sin repuesto"})", true},
           {"estado rápido", "/estado", R"({"estado":"listo"})", true},
           {"firma", "/firma", "PNG", false},
       }) {
    auto o = crear("/api/ordenes", {{"equipo", "Celular"}, {"costo", 10}});
    auto ruta = "/api/ordenes/" + std::to_string(o["id"].get<int64_t>());
    ASSERT_LT(post(ruta + c.ruta, c.cuerpo, "application/json")->status, 300) << c.nombre;
    o["notas"] = "x";
    EXPECT_EQ(put(ruta, o.dump())->status, c.mueve ? 409 : 200) << c.nombre;
  }
}

TEST_F(VersionesTest, ClientesProductosYAjustesTambien) {
  auto cliente = crear("/api/clientes", {{"nombre", "Lucía Fernández"}, {"telefono", "0991"}});
  auto rutaCliente = "/api/clientes/" + std::to_string(cliente["id"].get<int64_t>());
  auto producto = crear("/api/productos", {{"nombre", "Pantalla A15"}, {"stock", 5}});
  auto rutaProducto = "/api/productos/" + std::to_string(producto["id"].get<int64_t>());
  auto taller = leer("/api/ajustes");

  struct Caso {
    const char* nombre;
    std::string ruta;
    Json leido;
    std::function<void()> otroEquipo;
    std::string campo;
  };
  std::vector<Caso> casos{
      {"cliente", rutaCliente, cliente,
       [&] { ASSERT_EQ(put(rutaCliente, R"({"nombre":"Lucía F."})")->status, 200); }, "notas"},
      // A sale or an adjustment changes the stock a product form also sends.
      {"producto", rutaProducto, producto,
       [&] { ASSERT_EQ(post(rutaProducto + "/stock", R"({"delta":-2})")->status, 200); }, "notas"},
      {"ajustes", "/api/ajustes", taller,
       [&] { ASSERT_EQ(put("/api/ajustes", R"({"nombre":"Celulares Rosa"})")->status, 200); },
       "pie"},
  };
  for (auto& c : casos) {
    c.otroEquipo();
    auto enElOtro = leer(c.ruta);
    Json viejo = c.leido;
    viejo[c.campo] = "escrito en el PC";
    auto r = put(c.ruta, viejo.dump());
    ASSERT_EQ(r->status, 409) << c.nombre << " " << r->body;
    EXPECT_NE(Json::parse(r->body)["error"].get<std::string>().find("Otro equipo cambió"),
              std::string::npos)
        << c.nombre;
    EXPECT_EQ(leer(c.ruta), enElOtro) << c.nombre << ": nothing changed";

    // Without a version the API keeps its old rule: the last save wins.
    viejo.erase("version");
    EXPECT_EQ(put(c.ruta, viejo.dump())->status, 200) << c.nombre;
    EXPECT_EQ(leer(c.ruta)[c.campo], "escrito en el PC") << c.nombre;
  }
  EXPECT_EQ(leer(rutaProducto)["stock"], 5) << "the stale stock went back in without a version";
}

TEST_F(VersionesTest, UnaVersionDeUnRegistroQueNoExisteEsNoEncontrado) {
  EXPECT_EQ(put("/api/ordenes/99", R"({"equipo":"x","version":1})")->status, 404);
  EXPECT_EQ(put("/api/clientes/99", R"({"nombre":"x","version":1})")->status, 404);
  EXPECT_EQ(put("/api/productos/99", R"({"nombre":"x","version":1})")->status, 404);
}

}  // namespace
