// Reduced copies of photos: the size, the turn an EXIF orientation asks for,
// and files that must never be decoded.
#include <gtest/gtest.h>

#include <span>

#include "imagen/reducir.hpp"
#include "imagenes.hpp"

namespace {

std::span<const unsigned char> bytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// A landscape photo whose left half is red: each orientation must give the
// picture as the camera saw it.
// Larger photos are first averaged by blocks, then filtered.
TEST(Imagen, ReduceYEnderezaSegunExif) {
  struct Caso {
    int ancho;  // of the photo, twice its height
    int orientacion;
    bool intel;
    int w, h;
    char arriba, izquierda;  // colour at the top middle and at the left middle
  };
  for (auto c : std::vector<Caso>{{1200, 1, false, 480, 240, '?', 'r'},
                                  {1200, 3, true, 480, 240, '?', 'b'},
                                  {1200, 6, false, 240, 480, 'r', '?'},
                                  {1200, 6, true, 240, 480, 'r', '?'},
                                  {1200, 8, false, 240, 480, 'b', '?'},
                                  {1200, 9, false, 480, 240, '?', 'r'},
                                  {2100, 8, true, 240, 480, 'b', '?'},
                                  {3001, 1, false, 480, 240, '?', 'r'},
                                  {3001, 6, false, 240, 480, 'r', '?'}}) {
    SCOPED_TRACE(std::to_string(c.ancho) + " px, orientación " + std::to_string(c.orientacion) +
                 (c.intel ? " II" : " MM"));
    auto foto =
        imagenes::conOrientacion(imagenes::jpeg(c.ancho, c.ancho / 2), c.orientacion, c.intel);
    EXPECT_EQ(imagen::orientacionExif(bytes(foto)), c.orientacion == 9 ? 1 : c.orientacion);
    auto chica = imagen::reducir(bytes(foto));
    ASSERT_TRUE(chica) << chica.error().texto;
    EXPECT_LT(chica->size(), foto.size());
    auto d = imagenes::decodificar(*chica);
    EXPECT_EQ(d.w, c.w);
    EXPECT_EQ(d.h, c.h);
    if (c.arriba != '?') {
      EXPECT_EQ(d.color(0.5, 0.1), c.arriba);
      EXPECT_NE(d.color(0.5, 0.9), c.arriba);
    }
    if (c.izquierda != '?') {
      EXPECT_EQ(d.color(0.1, 0.5), c.izquierda);
      EXPECT_NE(d.color(0.9, 0.5), c.izquierda);
    }
  }
}

// A strip far longer than it is tall still comes out at least a pixel tall.
TEST(Imagen, TiraDeUnPixel) {
  for (auto [w, h] : std::vector<std::pair<int, int>>{{4000, 1}, {1, 3000}, {2000, 3}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    auto chica = imagen::reducir(bytes(imagenes::png(w, h)));
    ASSERT_TRUE(chica) << chica.error().texto;
    auto d = imagenes::decodificar(*chica);
    EXPECT_EQ(std::max(d.w, d.h), 480);
    EXPECT_EQ(std::min(d.w, d.h), 1);
  }
}

TEST(Imagen, PNGConTransparenciaDaUnJPEG) {
  auto chica = imagen::reducir(bytes(imagenes::png(900, 1800)));
  ASSERT_TRUE(chica) << chica.error().texto;
  auto d = imagenes::decodificar(*chica);
  EXPECT_EQ(d.w, 240);
  EXPECT_EQ(d.h, 480);
  EXPECT_EQ(d.color(0.1, 0.5), 'r');
  EXPECT_EQ(d.color(0.9, 0.5), 'b');
  EXPECT_EQ(static_cast<unsigned char>((*chica)[0]), 0xFF);  // a JPEG
}

// What is not reduced is refused before any pixel is decoded: a header may
// claim any size, and a truncated or foreign file never crashes the reader.
TEST(Imagen, LoQueNoSeReduce) {
  auto foto = imagenes::jpeg(1200, 600);
  for (auto [nombre, datos] : std::vector<std::pair<std::string, std::string>>{
           {"PNG de 8000x8000 (64 MP)", imagenes::cabeceraPNG(8000, 8000)},
           {"PNG de 100000x100000", imagenes::cabeceraPNG(100000, 100000)},
           {"PNG de 1x60000000", imagenes::cabeceraPNG(1, 60'000'000)},
           {"JPEG de 65000x65000", imagenes::cabeceraJPEG(65000, 65000)},
           {"JPEG de 7000x7000 sin datos", imagenes::cabeceraJPEG(7000, 7000)},
           {"JPEG de 2000x1000 sin datos", imagenes::cabeceraJPEG(2000, 1000)},
           {"JPEG cortado", foto.substr(0, foto.size() / 3)},
           {"ya chica", imagenes::jpeg(480, 300)},
           {"GIF", std::string("GIF89a\x10\x00\x10\x00", 10)},
           {"vacío", std::string()},
           {"JPEG con una tabla de 512 símbolos", imagenes::conTablaLarga(foto)}}) {
    SCOPED_TRACE(nombre);
    EXPECT_FALSE(imagen::reducir(bytes(datos)));
    if (nombre.starts_with("JPEG con")) {
      EXPECT_FALSE(imagen::medidas(bytes(datos)));
    }
  }
  EXPECT_FALSE(imagen::reducir(bytes(imagenes::cabeceraPNG(8000, 8000))).has_value());
  auto m = imagen::medidas(bytes(imagenes::cabeceraPNG(8000, 8000)));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->ancho, 8000);
}

// Damaged EXIF blocks read as "no orientation", never past the file's end.
TEST(Imagen, ExifDanado) {
  auto foto = imagenes::conOrientacion(imagenes::jpeg(64, 32), 6);
  for (size_t corte : {size_t{3}, size_t{8}, size_t{20}, size_t{30}}) {
    SCOPED_TRACE(corte);
    auto cortada = foto.substr(0, corte);
    EXPECT_EQ(imagen::orientacionExif(bytes(cortada)), 1);
  }
  // An IFD offset past the block, and an entry count that runs past it.
  auto lejos = foto;
  lejos.replace(16, 4, "\xFF\xFF\xFF\xF0");
  EXPECT_EQ(imagen::orientacionExif(bytes(lejos)), 1);
  auto mucho = foto;
  mucho[20] = '\x7F';  // entries: 0x7F01
  mucho[23] = '\x11';  // the one entry present is not the orientation
  EXPECT_EQ(imagen::orientacionExif(bytes(mucho)), 1);
}

}  // namespace
