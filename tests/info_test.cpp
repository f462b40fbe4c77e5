// /api/info, the connection QR (as an image and as the banner's text) and the
// install manifest.
#include <gtest/gtest.h>
#include <lodepng.h>
#include <nlohmann/json.hpp>

#include <vector>

#include "netinfo/netinfo.hpp"
#include "servidor_fixture.hpp"
#include "store/ajustes.hpp"
#include "zbar.hpp"

namespace {

// Asks a running test server for its info JSON, QR image and manifest, and compares them with the
// settings and access code stored behind them. The address, IP and port are fixed before the
// server starts, so whole bodies can be compared as literals. Changes go in through the store or
// the regenerate route, and the next request must already show them. The text QR is tested without
// a server, drawn as a PNG for the same reader.
class InfoHTTP : public ServidorTest {
 protected:
  void ajustarArranque(app::Arranque& a) override {
    a.info.URL = "http://192.168.1.10:8080";
    a.info.IP = "192.168.1.10";
    a.info.Puerto = 8080;
  }
  // Reads the stored settings first and changes only the name, so the other fields are saved back
  // as they were. A failed ASSERT leaves this helper but not the test that called it.
  void guardarNombre(const std::string& nombre) {
    store::Ajustes a(*base);
    auto t = a.Obtener();
    ASSERT_TRUE(t) << t.error().texto;
    t->nombre = nombre;
    ASSERT_TRUE(a.Guardar(*t));
  }
  // Uses EXPECT because gtest's ASSERT macros need a function returning void; the null check then
  // avoids dereferencing an empty result and gives back an empty string.
  std::string qr() {
    auto r = get("/qr.png");
    EXPECT_TRUE(r);
    if (!r) return {};
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
    return r->body;
  }
};

TEST_F(InfoHTTP, InfoConSusClavesEnOrden) {
  auto r = get("/api/info");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // The raw body is compared because a parsed nlohmann::json sorts its keys, which would hide the
  // order they were sent in.
  EXPECT_EQ(r->body,
            "{\"app\":\"Brevion\",\"version\":\"0.4.0\",\"taller\":\"Taller de prueba\","
            "\"url\":\"http://192.168.1.10:8080\",\"ip\":\"192.168.1.10\",\"puerto\":8080,"
            "\"estados\":[\"recibido\",\"presupuestado\",\"reparacion\",\"listo\",\"entregado\","
            "\"garantia\",\"devuelto\"],\"codigo_acceso\":\"ABC234\","
            "\"url_conexion\":\"http://192.168.1.10:8080/entrar?c=ABC234\","
            "\"carpeta_datos\":\"" +
                fs::absolute(carpeta.ruta).string() + "\"}\n");

  guardarNombre("Reparaciones <Centro>");
  auto otra = get("/api/info");
  ASSERT_TRUE(otra);
  EXPECT_EQ(nlohmann::json::parse(otra->body)["taller"], "Reparaciones <Centro>");
  // Looks in the raw text: once parsed, an escaped and a plain angle bracket are the same
  // character.
  EXPECT_NE(otra->body.find("\\u003cCentro\\u003e"), std::string::npos);
}

TEST_F(InfoHTTP, QRDecodificaALaURLDeConexion) {
  auto png = qr();
  EXPECT_EQ(leerQR(png, carpeta.ruta), "http://192.168.1.10:8080/entrar?c=ABC234");
  EXPECT_EQ(qr(), png) << "mismos bytes mientras el código no cambia";

  // 512 × 512, a two-colour palette at one bit per pixel.
  std::vector<unsigned char> pixeles;
  unsigned ancho = 0, alto = 0;
  lodepng::State estado;
  // Keeps lodepng from converting the pixels to its default RGBA; info_png below describes the
  // file as it is stored.
  estado.decoder.color_convert = 0;
  ASSERT_EQ(lodepng::decode(pixeles, ancho, alto, estado,
                            reinterpret_cast<const unsigned char*>(png.data()), png.size()),
            0u);
  EXPECT_EQ(ancho, 512u);
  EXPECT_EQ(alto, 512u);
  EXPECT_EQ(estado.info_png.color.colortype, LCT_PALETTE);
  EXPECT_EQ(estado.info_png.color.bitdepth, 1u);
  EXPECT_EQ(estado.info_png.color.palettesize, 2u);
}

TEST_F(InfoHTTP, TrasRegenerarInfoYQRLlevanElCodigoNuevo) {
  auto antes = qr();
  auto r = post("/api/acceso/regenerar", "");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  auto nuevo = nlohmann::json::parse(r->body)["codigo_acceso"].get<std::string>();
  auto info = nlohmann::json::parse(get("/api/info")->body);
  EXPECT_EQ(info["codigo_acceso"], nuevo);
  EXPECT_EQ(info["url_conexion"], "http://192.168.1.10:8080/entrar?c=" + nuevo);
  auto despues = qr();
  EXPECT_NE(despues, antes);
  EXPECT_EQ(leerQR(despues, carpeta.ruta), "http://192.168.1.10:8080/entrar?c=" + nuevo);
}

// The banner's QR is text: two module rows per line, light modules as ink.
// Drawn back as an image, light ink on a dark terminal, it must scan.
std::string dibujarTexto(const std::string& qr) {
  std::vector<std::vector<bool>> claras;  // rows of modules
  size_t i = 0;
  std::vector<bool> arriba, abajo;
  // One line of text becomes two module rows, upper halves then lower. Rows are stored only when a
  // newline is met, so the text has to end with one.
  auto cerrarLinea = [&] {
    claras.push_back(arriba);
    claras.push_back(abajo);
    arriba.clear();
    abajo.clear();
  };
  while (i < qr.size()) {
    if (qr[i] == '\n') {
      cerrarLinea();
      ++i;
    } else if (qr[i] == ' ') {
      arriba.push_back(false);
      abajo.push_back(false);
      ++i;
    } else {
      // These block glyphs take three bytes each in UTF-8, hence the step of 3. An upper half
      // block is light above and dark below; the full block is light in both rows.
      auto glifo = qr.substr(i, 3);
      arriba.push_back(glifo == "█" || glifo == "▀");
      abajo.push_back(glifo == "█" || glifo == "▄");
      i += 3;
    }
  }
  const unsigned escala = 6, lado = static_cast<unsigned>(claras.front().size());
  const unsigned alto = static_cast<unsigned>(claras.size());
  std::vector<unsigned char> gris(lado * escala * alto * escala);
  // Each module becomes a 6 by 6 square: pixel x = 13, y = 7 reads column 13 / 6 = 2 of row 7 / 6
  // = 1.
  for (unsigned y = 0; y < alto * escala; ++y)
    for (unsigned x = 0; x < lado * escala; ++x)
      gris[y * lado * escala + x] = claras[y / escala][x / escala] ? 255 : 0;
  std::vector<unsigned char> png;
  lodepng::encode(png, gris, lado * escala, alto * escala, LCT_GREY, 8);
  return std::string(png.begin(), png.end());
}

TEST(QRTexto, ElDelBannerSeLee) {
  CarpetaTemporal carpeta;
  for (std::string url : {"http://192.168.1.10:8080/entrar?c=ABC234",
                          "http://10.0.0.254:65535/entrar?c=Z9Z9Z9", "http://127.0.0.1:8080"}) {
    auto qr = netinfo::QRASCII(url);
    ASSERT_TRUE(qr) << url;
    EXPECT_EQ(leerQR(dibujarTexto(*qr), carpeta.ruta), url);
  }
}

TEST_F(InfoHTTP, ManifiestoNombreCorto) {
  struct Caso {
    const char* guardado;
    const char* nombre;
    const char* corto;
  };
  // The short name keeps at most 12 bytes, not characters. "Mi Taller N" takes 11, so the cut
  // leaves one of the two bytes of º, which comes out as U+FFFD. A name of blanks alone falls back
  // to Brevion, while spaces round a real name stay.
  for (auto c : std::vector<Caso>{
           {"Reparaciones Centro", "Reparaciones Centro", "Reparaciones"},
           {"Mi Taller Nº 1", "Mi Taller Nº 1", "Mi Taller N\xEF\xBF\xBD"},
           {"Taller Ana", "Taller Ana", "Taller Ana"},
           {"DoceBytes123", "DoceBytes123", "DoceBytes123"},
           {"Taller de la Esquina", "Taller de la Esquina", "Taller de la"},
           {"  Centro  ", "  Centro  ", "  Centro  "},
           {"   ", "Brevion", "Brevion"},
           {"", "Brevion", "Brevion"},
       }) {
    guardarNombre(c.guardado);
    auto r = get("/manifest.webmanifest");
    ASSERT_TRUE(r) << c.guardado;
    auto m = nlohmann::json::parse(r->body);
    EXPECT_EQ(m["name"], c.nombre) << c.guardado;
    EXPECT_EQ(m["short_name"], c.corto) << c.guardado;
  }
}

TEST_F(InfoHTTP, ManifiestoCabecerasOrdenEIconos) {
  auto r = get("/manifest.webmanifest");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/manifest+json; charset=utf-8");
  EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(r->body,
            "{\"background_color\":\"#08111f\",\"display\":\"standalone\",\"icons\":["
            "{\"sizes\":\"192x192\",\"src\":\"/icon-192.png\",\"type\":\"image/png\"},"
            "{\"purpose\":\"any\",\"sizes\":\"512x512\",\"src\":\"/icon-512.png\",\"type\":\"image/"
            "png\"}],\"name\":\"Brevion\",\"scope\":\"/\",\"short_name\":\"Brevion\","
            "\"start_url\":\"/\",\"theme_color\":\"#08111f\"}\n");

  // Stored as image/jpeg with bytes that begin like a PNG, the logo must be listed as image/png,
  // and ahead of the two built-in icons.
  ASSERT_TRUE(store::Ajustes(*base).GuardarLogo("\x89PNG logo", "image/jpeg"));
  auto con = nlohmann::json::parse(get("/manifest.webmanifest")->body);
  ASSERT_EQ(con["icons"].size(), 3u);
  EXPECT_EQ(con["icons"][0].dump(), R"({"sizes":"512x512","src":"/api/logo","type":"image/png"})");
  EXPECT_EQ(con["icons"][1]["src"], "/icon-192.png");
  EXPECT_EQ(con["icons"][2]["src"], "/icon-512.png");
}

}  // namespace
