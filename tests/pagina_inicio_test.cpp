// The home page carries the start-up's first answers: only to a request the
// gate lets through, read afresh at every load, and written so that no stored
// text can leave the block it sits in.
#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "server/json_http.hpp"
#include "servidor_fixture.hpp"

namespace {

constexpr const char* kAbre = "<script type=\"application/json\" id=\"respuestas-iniciales\">";

// The block's JSON, or nothing when the page has no block.
std::optional<nlohmann::json> bloque(const std::string& html) {
  auto desde = html.find(kAbre);
  if (desde == std::string::npos) return std::nullopt;
  desde += std::string_view(kAbre).size();
  auto hasta = html.find("</script>", desde);
  if (hasta == std::string::npos) return std::nullopt;
  return nlohmann::json::parse(html.substr(desde, hasta - desde));
}

class PaginaInicioTest : public ServidorTest {
 protected:
  httplib::Headers pagina(std::string host, std::string cookie = "") {
    httplib::Headers h{{"Host", host}, {"Accept", "text/html"}};
    if (!cookie.empty()) h.emplace("Cookie", cookie);
    return h;
  }
};

TEST(JsonParaScript, NadaDeLoGuardadoCierraElBloque) {
  struct Caso {
    std::string entrada, salida;
  };
  for (const auto& c : std::vector<Caso>{
           {R"({"a":"</script><script>alert(1)</script>"})",
            R"({"a":"\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e"})"},
           {R"({"a":"<!--"})", R"({"a":"\u003c!--"})"},
           {R"({"a":"x & y"})", R"({"a":"x \u0026 y"})"},
           {"{\"a\":\"l\xe2\x80\xa8s\xe2\x80\xa9p\"}", R"({"a":"l\u2028s\u2029p"})"},
           // other three-byte characters pass as they are
           {"{\"a\":\"\xe2\x80\x94\xe2\x82\xac\"}", "{\"a\":\"\xe2\x80\x94\xe2\x82\xac\"}"},
       }) {
    auto s = server::jsonParaScript(c.entrada);
    EXPECT_EQ(s, c.salida) << c.entrada;
    EXPECT_EQ(nlohmann::json::parse(s), nlohmann::json::parse(c.entrada)) << c.entrada;
  }
}

// Who asks for the page and whether it may carry the shop's data: the PC and
// a phone with the code or a session get it; a phone without gets the entry
// page, and no page of the entry carries any.
TEST_F(PaginaInicioTest, SoloQuienPasaLaPuertaRecibeLosDatos) {
  auto o = post("/api/ordenes", R"({"equipo":"Celular","marca":"Zeta","modelo":"Secreto-77"})");
  ASSERT_TRUE(o && o->status == 201) << (o ? o->body : "");
  std::string ajeno = "tienda.test:" + std::to_string(puerto);
  struct Caso {
    std::string nombre;
    httplib::Headers cabeceras;
    bool conDatos;
  };
  for (const auto& c : std::vector<Caso>{
           {"el PC", pagina("127.0.0.1:" + std::to_string(puerto)), true},
           {"teléfono con el código", pagina(ajeno, "brevion_acceso=ABC234"), true},
           {"teléfono sin cookie", pagina(ajeno), false},
           {"teléfono con un código viejo", pagina(ajeno, "brevion_acceso=ZZZ999"), false},
       }) {
    auto cli = cliente();
    cli.set_follow_location(true);
    auto r = cli.Get("/", c.cabeceras);
    ASSERT_TRUE(r) << c.nombre;
    EXPECT_EQ(r->status, 200) << c.nombre;
    EXPECT_EQ(tiene(r->body, "Secreto-77"), c.conDatos) << c.nombre;
    EXPECT_EQ(bloque(r->body).has_value(), c.conDatos) << c.nombre;
    if (!c.conDatos) {
      auto entrada = cli.Get("/entrar", c.cabeceras);
      ASSERT_TRUE(entrada) << c.nombre;
      EXPECT_FALSE(tiene(entrada->body, "Secreto-77")) << c.nombre;
      EXPECT_FALSE(tiene(entrada->body, "respuestas-iniciales")) << c.nombre;
    }
  }
}

// Each answer is the API's own for the same route, read at this load: a write
// shows at the next, and nothing may keep the page.
TEST_F(PaginaInicioTest, LasRespuestasSonLasDeLaAPIYSeLeenACadaCarga) {
  auto primera = cliente().Get("/");
  ASSERT_TRUE(primera && primera->status == 200);
  EXPECT_EQ(primera->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(primera->get_header_value("ETag"), "");
  auto vacia = bloque(primera->body);
  ASSERT_TRUE(vacia);
  EXPECT_EQ((*vacia)["/api/ordenes?limite=60"]["ordenes"].size(), 0u);

  for (int i = 0; i < 61; ++i)
    ASSERT_EQ(post("/api/ordenes", R"({"equipo":"Celular","marca":"M","modelo":"X"})")->status,
              201);
  // Compressed for a client that takes it (read here without inflating: the
  // Windows test client has no gzip), and the same page otherwise.
  auto c = cliente();
  c.set_decompress(false);
  auto comprimida = c.Get("/", {{"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(comprimida && comprimida->status == 200);
  EXPECT_EQ(comprimida->get_header_value("Content-Encoding"), "gzip");
  auto r = cliente().Get("/");
  ASSERT_TRUE(r && r->status == 200);
  auto b = bloque(r->body);
  ASSERT_TRUE(b);
  for (auto ruta : {"/api/ordenes?limite=60", "/api/tablero?estado=&limite=1", "/api/resumen",
                    "/api/info", "/api/ajustes"}) {
    auto api = get(ruta);
    ASSERT_TRUE(api && api->status == 200) << ruta;
    EXPECT_EQ((*b)[ruta], nlohmann::json::parse(api->body)) << ruta;
  }
  // the page's first page of orders carries its cursor to the next
  EXPECT_TRUE((*b)["/api/ordenes?limite=60"]["hay_mas"].get<bool>());
  EXPECT_EQ((*b)["/api/resumen"]["recibido"], 61);
}

// Stored text that tries to close the block stays text inside it.
TEST_F(PaginaInicioTest, UnTextoGuardadoNoCierraElBloque) {
  const std::string ataque = "</script><script>alert(1)</script><!--";
  nlohmann::json orden = {{"equipo", "Celular"}, {"marca", ataque}, {"problema", "a & b \u2028"}};
  ASSERT_EQ(post("/api/ordenes", orden.dump())->status, 201);
  auto html = cliente().Get("/")->body;
  EXPECT_FALSE(tiene(html, "<script>alert(1)"));
  auto b = bloque(html);
  ASSERT_TRUE(b);
  auto o = (*b)["/api/ordenes?limite=60"]["ordenes"][0];
  EXPECT_EQ(o["marca"], ataque);
  EXPECT_EQ(o["problema"], "a & b \u2028");
}

// The page preloads exactly the chunks its entry script imports, each one
// served: a phone fetches them beside the entry, not a round trip after it.
TEST_F(PaginaInicioTest, PrecargaLosTrozosQueImportaLaEntrada) {
  auto nombres = [](const std::string& texto, const std::string& antes) {
    std::set<std::string> out;
    for (auto i = texto.find(antes); i != std::string::npos; i = texto.find(antes, i + 1)) {
      auto desde = i + antes.size();
      out.insert(texto.substr(desde, texto.find('"', desde) - desde));
    }
    return out;
  };
  auto entrada = get("/app.js");
  ASSERT_EQ(entrada->status, 200);
  // The entry's static imports: esbuild writes them before any other statement.
  auto cabeza = entrada->body.substr(0, entrada->body.find("\n//"));
  auto importados = nombres(cabeza, "from \"./");
  ASSERT_FALSE(importados.empty()) << cabeza;
  auto inicio = get("/");
  ASSERT_EQ(inicio->status, 200);
  EXPECT_EQ(nombres(inicio->body, "<link rel=\"modulepreload\" href=\"/"), importados);
  for (const auto& n : importados) EXPECT_EQ(get("/" + n)->status, 200) << n;
}

}  // namespace
