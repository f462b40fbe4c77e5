// The HTTP core through the real server: static files, redirects, fall-through,
// HEAD, ranges, and idle connections that must not hold anyone up.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "servidor_fixture.hpp"

class HttpTest : public ServidorTest {};

TEST_F(HttpTest, ArchivosDelClienteWeb) {
  struct Caso {
    const char* ruta;
    int status;
    const char* tipo;
  };
  for (auto c : std::vector<Caso>{{"/", 200, "text/html; charset=utf-8"},
                                  {"/app.js", 200, "text/javascript; charset=utf-8"},
                                  {"/styles.css", 200, "text/css; charset=utf-8"},
                                  {"/lector-codigos.js", 200, "text/javascript; charset=utf-8"},
                                  {"/zxing_reader.wasm", 200, "application/wasm"},
                                  {"/nada.js", 404, "text/plain; charset=utf-8"},
                                  {"/api/nada", 404, "text/plain; charset=utf-8"},
                                  {"/js/00-base.js", 404, "text/plain; charset=utf-8"}}) {
    auto r = get(c.ruta);
    ASSERT_TRUE(r) << c.ruta;
    EXPECT_EQ(r->status, c.status) << c.ruta;
    EXPECT_EQ(r->get_header_value("Content-Type"), c.tipo) << c.ruta;
    // A file is used only after revalidation; an error is never cached; the
    // home page, built per request, is never kept.
    std::string cache = c.status != 200 ? "" : std::string(c.ruta) == "/" ? "no-store" : "no-cache";
    EXPECT_EQ(r->get_header_value("Cache-Control"), cache) << c.ruta;
    EXPECT_FALSE(r->has_header("Last-Modified")) << c.ruta;
    if (c.status == 404) {
      EXPECT_EQ(r->body, "404 page not found\n") << c.ruta;
    }
  }
  auto indice = get("/");
  ASSERT_TRUE(indice);
  auto archivo = embebidos::buscar(embebidos::web(), "index.html");
  ASSERT_TRUE(archivo);
  // the file, with the start-up's answers before its entry script
  auto entrada = archivo->datos.find("<script type=\"module\"");
  ASSERT_NE(entrada, std::string_view::npos);
  EXPECT_TRUE(indice->body.starts_with(archivo->datos.substr(0, entrada)));
  EXPECT_TRUE(indice->body.ends_with(archivo->datos.substr(entrada)));
  EXPECT_TRUE(
      tiene(indice->body, "<script type=\"application/json\" id=\"respuestas-iniciales\">"));
}

TEST_F(HttpTest, MetodosSinRutaCaenALosArchivos) {
  auto c = cliente();
  std::vector<httplib::Result> respuestas;
  respuestas.push_back(c.Patch("/api/clientes/1", "{}", "application/json"));
  respuestas.push_back(c.Delete("/api/ventas"));
  respuestas.push_back(c.Options("/api/nada"));
  for (const auto& r : respuestas) {
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    EXPECT_EQ(r->body, "404 page not found\n");
  }
}

TEST_F(HttpTest, RedireccionesARutasLimpias) {
  for (auto [ruta, destino] :
       std::vector<std::pair<std::string, std::string>>{{"/index.html", "./"},
                                                        {"//app.js", "/app.js"},
                                                        {"/api//clientes?q=a", "/api/clientes?q=a"},
                                                        {"/x/../styles.css", "/styles.css"},
                                                        {"/./app.js", "/app.js"}}) {
    // Sent raw so that the client does not clean the path itself.
    auto r = cliente().Get(ruta);
    ASSERT_TRUE(r) << ruta;
    EXPECT_EQ(r->status, 301) << ruta;
    EXPECT_EQ(r->get_header_value("Location"), destino) << ruta;
  }
}

TEST_F(HttpTest, HeadYRangos) {
  auto app = embebidos::buscar(embebidos::web(), "app.js");
  ASSERT_TRUE(app);
  auto total = app->datos.size();
  auto c = cliente();
  auto head = c.Head("/app.js");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->body, "");
  EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(total));

  auto r = c.Get("/app.js", {{"Range", "bytes=0-9"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 206);
  EXPECT_EQ(r->body, app->datos.substr(0, 10));
  EXPECT_EQ(r->get_header_value("Content-Range"), "bytes 0-9/" + std::to_string(total));

  auto cola = c.Get("/app.js", {{"Range", "bytes=-4"}});
  ASSERT_TRUE(cola);
  EXPECT_EQ(cola->status, 206);
  EXPECT_EQ(cola->body, app->datos.substr(total - 4));

  auto fuera = c.Get("/app.js", {{"Range", "bytes=" + std::to_string(total) + "-"}});
  ASSERT_TRUE(fuera);
  EXPECT_EQ(fuera->status, 416);
  EXPECT_EQ(fuera->get_header_value("Content-Range"), "bytes */" + std::to_string(total));

  // Ranges belong to files only: an error answer is never sliced.
  auto error = c.Get("/nada", {{"Range", "bytes=0-2"}});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->status, 404);
  EXPECT_EQ(error->body, "404 page not found\n");
}

// Script and stylesheet go compressed (done once, by the build) to a client
// that takes gzip, with a validator: a phone that has them asks again with
// If-None-Match and gets a bodiless 304. Ranges stay on the plain bytes. The
// home page is built per request (pagina_inicio_test.cpp).
TEST_F(HttpTest, EstaticosComprimidosYConValidador) {
  // every script (the entry and the chunks it loads) and the stylesheet
  std::vector<std::string> nombres;
  for (const auto& a : embebidos::web())
    if ((a.nombre.ends_with(".js") || a.nombre.ends_with(".css")) && a.datos.size() > 1024)
      nombres.emplace_back(a.nombre);
  ASSERT_GE(nombres.size(), 4u);  // app.js, a chunk of it, the scanner's decoder, styles.css
  for (const auto& nombre : nombres) {
    SCOPED_TRACE(nombre);
    auto a = embebidos::buscar(embebidos::web(), nombre);
    ASSERT_TRUE(a);
    ASSERT_FALSE(a->gzip.empty());
    EXPECT_LT(a->gzip.size(), a->datos.size() / 2);
    std::string ruta = "/" + nombre;

    auto plano = get(ruta);
    ASSERT_EQ(plano->status, 200);
    EXPECT_EQ(plano->get_header_value("Content-Encoding"), "");
    EXPECT_EQ(plano->get_header_value("Vary"), "Accept-Encoding");
    auto etag = plano->get_header_value("ETag");
    EXPECT_EQ(etag, a->etag);
    ASSERT_GT(etag.size(), 2u);
    EXPECT_EQ(etag.front(), '"');

    auto gz = get(ruta, {{"Accept-Encoding", "gzip, deflate, br"}});
    ASSERT_EQ(gz->status, 200);
    EXPECT_EQ(gz->get_header_value("Content-Encoding"), "gzip");
    EXPECT_EQ(gz->body, a->datos);  // inflated by the client
    auto etagGz = gz->get_header_value("ETag");
    EXPECT_NE(etagGz, etag);

    struct Caso {
      std::string siNoCoincide;
      int status;
    };
    for (const auto& c : std::vector<Caso>{
             {etag, 304},
             {etagGz, 304},
             {"W/" + etag, 304},
             {"\"otra\", " + etag, 304},
             {"*", 304},
             {"\"otra\"", 200},
             {etag.substr(0, etag.size() - 2) + "\"", 200},
         }) {
      auto r = get(ruta, {{"Accept-Encoding", "gzip"}, {"If-None-Match", c.siNoCoincide}});
      ASSERT_TRUE(r) << c.siNoCoincide;
      EXPECT_EQ(r->status, c.status) << c.siNoCoincide;
      if (c.status == 304) {
        EXPECT_EQ(r->body, "") << c.siNoCoincide;
      }
    }
    auto rango = get(ruta, {{"Accept-Encoding", "gzip"}, {"Range", "bytes=0-9"}});
    ASSERT_EQ(rango->status, 206);
    EXPECT_EQ(rango->get_header_value("Content-Encoding"), "");
    EXPECT_EQ(rango->body, a->datos.substr(0, 10));
  }
  // The scanner's wasm is code, not an image: it goes compressed too.
  auto wasm = embebidos::buscar(embebidos::web(), "zxing_reader.wasm");
  ASSERT_TRUE(wasm);
  EXPECT_FALSE(wasm->gzip.empty());
  EXPECT_EQ(get("/zxing_reader.wasm", {{"Accept-Encoding", "gzip"}})
                ->get_header_value("Content-Encoding"),
            "gzip");
  // Images are compressed already: a validator, never a second compression.
  auto icono = embebidos::buscar(embebidos::web(), "icon-192.png");
  ASSERT_TRUE(icono);
  EXPECT_TRUE(icono->gzip.empty());
  auto r = get("/icon-192.png", {{"Accept-Encoding", "gzip"}});
  EXPECT_EQ(r->get_header_value("Content-Encoding"), "");
  EXPECT_EQ(r->get_header_value("ETag"), icono->etag);
}

TEST_F(HttpTest, ConexionesInactivasNoDetienenUnaNueva) {
  // Phones hold keep-alive connections open; each takes no worker from others.
  std::vector<int> inactivas;
  for (int i = 0; i < 32; ++i) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(puerto));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    inactivas.push_back(s);
  }
  auto c = cliente();
  c.set_connection_timeout(2, 0);
  c.set_read_timeout(2, 0);  // well under the 5 s keep-alive an idle connection may hold
  auto r = c.Get("/");
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->status, 200);
  for (int s : inactivas) close(s);
}

// A long JSON answer goes compressed to a client that takes gzip, with the
// same bytes once inflated; a short one, or a client that refuses gzip, gets
// it as it is.
TEST_F(HttpTest, RespuestasJSONLargasComprimidas) {
  auto c = cliente();
  std::string falla(400, 'x');
  for (int i = 0; i < 120; ++i)
    ASSERT_EQ(c.Post("/api/ordenes", R"({"equipo":"Celular","problema":")" + falla + "\"}",
                     "application/json")
                  ->status,
              201);
  auto plana = get("/api/ordenes");
  ASSERT_EQ(plana->status, 200);
  ASSERT_GT(plana->body.size(), 32u * 1024);
  EXPECT_FALSE(plana->has_header("Content-Encoding"));

  struct Caso {
    std::string ruta, acepta;
    bool comprimida;
  };
  for (const auto& k : std::vector<Caso>{
           {"/api/ordenes", "gzip, deflate, br", true},
           {"/api/ordenes", "br;q=1, GZIP ; q=0.5", true},
           {"/api/ordenes", "gzip;q=0", false},
           {"/api/ordenes", "br, deflate", false},
           {"/api/ordenes", "gzipx", false},
           {"/api/resumen", "gzip", false},
       }) {
    SCOPED_TRACE(k.ruta + " " + k.acepta);
    auto r = get(k.ruta, {{"Accept-Encoding", k.acepta}});
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Encoding"), k.comprimida ? "gzip" : "");
    if (k.ruta == "/api/ordenes") {
      EXPECT_EQ(r->body, plana->body);
    }
  }
}
