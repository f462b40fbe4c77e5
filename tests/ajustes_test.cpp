// Shop settings and logo through the real server.
#include <string>
#include <vector>

#include "datos_prueba.hpp"
#include "servidor_fixture.hpp"
#include "store/ajustes.hpp"

namespace {

// Checks the shop's settings and its logo over HTTP, going to the store directly for what the
// endpoints do not offer: seeding the name at startup, the access code and a logo without a type.
// Settings are saved with a PUT and read back with a GET, while the logo has its own upload,
// download and deletion and appears in the settings only as the flag tiene_logo. Several tests
// store a good value first and then send bad ones, so that the final read proves the refusals
// changed nothing.
class Ajustes : public ServidorTest {
 protected:
  httplib::Result subir(const std::string& bytes, const std::string& tipo) {
    return post("/api/logo", bytes, tipo);
  }
};

TEST_F(Ajustes, ElNombreDeArranqueLlenaSoloUnNombreVacio) {
  store::Ajustes a(*base);
  // The name starts out empty, so the seed is stored and shows in the answer below.
  ASSERT_TRUE(store::sembrarNombre(a, "Mi Taller"));
  auto r = get("/api/ajustes");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json; charset=utf-8");
  // The body is compared as text, so the order of the fields, the default values and the final
  // newline are all part of the check.
  EXPECT_EQ(r->body,
            "{\"nombre\":\"Mi Taller\",\"direccion\":\"\",\"telefono\":\"\",\"ruc\":\"\","
            "\"codigo_pais\":\"593\",\"horario\":\"\",\"garantia\":\"\",\"pie\":\"\",\"clave_copia_"
            "cliente\":false,"
            "\"tiene_logo\":false,\"garantia_dias\":0,\"mensaje_diagnostico\":false,\"etiqueta\":"
            "\"50x25\","
            "\"metodos_pago\":[\"Efectivo\",\"Transferencia\",\"Tarjeta\",\"Otro\"],"
            "\"moneda_simbolo\":\"$\",\"moneda_decimales\":2,\"moneda_miles\":\",\","
            "\"moneda_decimal\":\".\",\"moneda_espacio\":false,"
            "\"version\":3}\n");

  // A stored name stays; a cleared one comes back at the next start.
  ASSERT_EQ(put("/api/ajustes", R"({"nombre":"Celulares Rosa"})")->status, 200);
  // A name is already stored, so this succeeds without changing it.
  ASSERT_TRUE(store::sembrarNombre(a, "Otro"));
  EXPECT_EQ(cuerpoJSON(get("/api/ajustes"))["nombre"], "Celulares Rosa");
  // Two spaces are trimmed to nothing, which counts as an empty name and lets the next seed in.
  ASSERT_EQ(put("/api/ajustes", R"({"nombre":"  "})")->status, 200);
  ASSERT_TRUE(store::sembrarNombre(a, "Otro"));
  EXPECT_EQ(cuerpoJSON(get("/api/ajustes"))["nombre"], "Otro");
}

TEST_F(Ajustes, GuardarReemplazaLosOchoTextosYNoTocaLogoNiCodigo) {
  store::Ajustes a(*base);
  // The access code and the logo are stored first, so that the saves below have something to
  // damage.
  ASSERT_TRUE(a.GuardarCodigoAcceso("QWERTY"));
  ASSERT_EQ(subir("PNGDATA", "image/png")->status, 204);
  // All eight texts get a value, so any that the next save fails to clear would stand out.
  ASSERT_EQ(put("/api/ajustes",
                R"({"nombre":"A","direccion":"B","telefono":"C","ruc":"D","codigo_pais":"57",)"
                R"("horario":"E","garantia":"F","pie":"G"})")
                ->status,
            200);

  // Only the name is sent, and the other seven texts become empty, even the country code, which
  // does not return to its default. The no-break space and the tab are trimmed like ordinary
  // spaces. The tiene_logo sent as false is accepted but has no effect: the answer still says
  // true.
  auto r = put("/api/ajustes", "{\"nombre\":\" \\u00a0Taller Sur\\t \",\"tiene_logo\":false}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body,
            "{\"nombre\":\"Taller Sur\",\"direccion\":\"\",\"telefono\":\"\",\"ruc\":\"\","
            "\"codigo_pais\":\"\",\"horario\":\"\",\"garantia\":\"\",\"pie\":\"\",\"clave_copia_"
            "cliente\":false,"
            "\"tiene_logo\":true,\"garantia_dias\":0,\"mensaje_diagnostico\":false,\"etiqueta\":"
            "\"50x25\","
            "\"metodos_pago\":[\"Efectivo\",\"Transferencia\",\"Tarjeta\",\"Otro\"],"
            "\"moneda_simbolo\":\"$\",\"moneda_decimales\":2,\"moneda_miles\":\",\","
            "\"moneda_decimal\":\".\",\"moneda_espacio\":false,"
            "\"version\":4}\n");
  // The settings JSON does not carry the access code, so it is read from the store.
  EXPECT_EQ(a.CodigoAcceso().value_or(""), "QWERTY");
  auto logo = get("/api/logo");
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->body, "PNGDATA");
}

TEST_F(Ajustes, CuerposRechazadosNoCambianNada) {
  ASSERT_EQ(put("/api/ajustes", R"({"nombre":"Fijo","pie":"Gracias"})")->status, 200);
  struct Caso {
    const char* cuerpo;
    const char* error;
  };
  // An unknown field is refused rather than ignored, and the valid name beside it must not be
  // saved either.
  for (auto c : std::vector<Caso>{
           {"", "el cuerpo de la solicitud está vacío"},
           {R"({"nombre":"X","logo":"abc"})", "json: unknown field \"logo\""},
           {R"({"nombre":5})",
            "json: cannot unmarshal number into Go struct field TallerInfo.nombre of type string"},
       }) {
    auto r = put("/api/ajustes", c.cuerpo);
    ASSERT_TRUE(r) << c.cuerpo;
    EXPECT_EQ(r->status, 400) << c.cuerpo;
    EXPECT_EQ(cuerpoJSON(r)["error"], c.error) << c.cuerpo;
  }
  auto t = cuerpoJSON(get("/api/ajustes"));
  EXPECT_EQ(t["nombre"], "Fijo");
  EXPECT_EQ(t["pie"], "Gracias");
}

TEST_F(Ajustes, SubirLogoDecidePorElTipoDeclarado) {
  struct Caso {
    std::string tipo;
    int status;
    std::string guardado;  // the Content-Type served back afterwards
  };
  // Parameters and outer spaces are dropped before matching, but case counts, so "IMAGE/PNG" is
  // refused. The accepted types come first, so that the refusals run against a stored logo.
  for (const auto& c : std::vector<Caso>{{"image/png; charset=binary", 204, "image/png"},
                                         {" image/jpeg ", 204, "image/jpeg"},
                                         {"image/webp", 204, "image/webp"},
                                         {"image/gif", 204, "image/gif"},
                                         {"IMAGE/PNG", 415, ""},
                                         {"image/svg+xml", 415, ""},
                                         {"text/html", 415, ""},
                                         {"", 415, ""}}) {
    // The body names its type, so each upload differs and the download shows which one is stored.
    auto r = subir("bytes de " + c.tipo, c.tipo);
    ASSERT_TRUE(r) << c.tipo;
    EXPECT_EQ(r->status, c.status) << c.tipo;
    if (c.status == 415) {
      EXPECT_EQ(cuerpoJSON(r)["error"], "el logo debe ser PNG, JPG, WEBP o GIF") << c.tipo;
      continue;
    }
    auto l = get("/api/logo");
    ASSERT_TRUE(l) << c.tipo;
    EXPECT_EQ(l->status, 200) << c.tipo;
    EXPECT_EQ(l->body, "bytes de " + c.tipo) << c.tipo;
    EXPECT_EQ(l->get_header_value("Content-Type"), c.guardado) << c.tipo;
    EXPECT_EQ(l->get_header_value("Cache-Control"), "no-store") << c.tipo;
    EXPECT_EQ(l->get_header_value("X-Content-Type-Options"), "nosniff") << c.tipo;
  }
  // A refused upload left the last accepted logo in place.
  EXPECT_EQ(get("/api/logo")->body, "bytes de image/gif");
}

TEST_F(Ajustes, LimiteDelLogoDosMiB) {
  // 2097152 is 2 * 1024 * 1024, the largest size accepted. The bytes are not a real PNG: the
  // declared type decides, and the content is kept as it came.
  std::string justo(2097152, '\x89');
  justo[0] = 'J';
  auto r = subir(justo, "image/png");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204);

  // One byte too many and no bytes at all are both a 400, told apart only by the message.
  for (auto [cuerpo, error] : std::vector<std::pair<std::string, std::string>>{
           {std::string(2097153, 'x'), "la imagen es demasiado grande (máx. 2 MB)"},
           {"", "no se recibió ninguna imagen"}}) {
    auto m = subir(cuerpo, "image/png");
    ASSERT_TRUE(m) << cuerpo.size();
    EXPECT_EQ(m->status, 400) << cuerpo.size();
    EXPECT_EQ(cuerpoJSON(m)["error"], error) << cuerpo.size();
  }
  // Neither refusal may replace the full-size logo stored before them.
  auto l = get("/api/logo");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->body.size(), 2097152u);
  EXPECT_EQ(l->body, justo);
}

TEST_F(Ajustes, BorrarLogo) {
  ASSERT_EQ(subir("GIF89a", "image/gif")->status, 204);
  EXPECT_EQ(cuerpoJSON(get("/api/ajustes"))["tiene_logo"], true);
  // Deleting twice gives the same 204, so a client may repeat the call without handling a missing
  // logo.
  for (int vez = 1; vez <= 2; ++vez) {
    auto r = del("/api/logo");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 204) << "vez " << vez;
    EXPECT_EQ(r->body, "") << "vez " << vez;
  }
  auto l = get("/api/logo");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->status, 404);
  EXPECT_EQ(l->body, "404 page not found\n");
  EXPECT_EQ(l->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(cuerpoJSON(get("/api/ajustes"))["tiene_logo"], false);
}

TEST_F(Ajustes, LogoSinTipoGuardadoSeSirveComoOctetStream) {
  store::Ajustes a(*base);
  // Stored directly because the endpoint refuses an empty type. Serving it must then fall back to
  // the generic binary type.
  ASSERT_TRUE(a.GuardarLogo("raw", ""));
  auto l = get("/api/logo");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->status, 200);
  EXPECT_EQ(l->get_header_value("Content-Type"), "application/octet-stream");
}

}  // namespace
