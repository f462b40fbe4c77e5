// The log kept in a file when the program has no console to write to.
#include "registro/registro.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "servidor_fixture.hpp"

namespace {

std::string contenido(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// The folder's name has a non-ASCII letter and a space, as a shop's Windows
// user folder does.
TEST(RegistroEnArchivo, SeAgregaYRotaSinPasarDelDobleDelMaximo) {
  CarpetaTemporal t;
  auto carpeta = t.ruta / fs::path(u8"José Pérez");
  fs::create_directories(carpeta);
  auto ruta = carpeta / "brevion.log";
  std::ofstream(ruta, std::ios::binary) << "línea de antes\n";
  registro::tambienEnArchivo(ruta, 1000);
  registro::registrar("primera");
  auto inicio = contenido(ruta);
  EXPECT_TRUE(inicio.starts_with("línea de antes\n")) << "lo que había se conserva: " << inicio;
  EXPECT_TRUE(inicio.ends_with(" primera\n")) << inicio;

  // 100 lines of about 60 bytes: several rotations.
  for (int i = 0; i < 100; ++i)
    registro::registrar("línea " + std::to_string(i) + std::string(30, '.'));
  auto actual = contenido(ruta), anterior = contenido(fs::path(ruta) += ".1");
  EXPECT_LE(actual.size(), 1000u);
  EXPECT_LE(anterior.size(), 1000u);
  EXPECT_GT(anterior.size(), 900u) << "se rota al llenarse, no antes";
  EXPECT_FALSE(fs::exists(fs::path(ruta) += ".2"));
  // The newest line is last in the current file, and no line is cut in two.
  EXPECT_NE(actual.find(" línea 99."), std::string::npos) << actual;
  EXPECT_TRUE(actual.ends_with("..\n"));
  EXPECT_TRUE(anterior.ends_with("..\n"));
  std::regex formato(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d línea \d+\.{30})");
  for (const auto* texto : {&actual, &anterior}) {
    std::istringstream in(*texto);
    for (std::string l; std::getline(in, l);) EXPECT_TRUE(std::regex_match(l, formato)) << l;
  }
  // Across the rotation no line is lost: the two files hold consecutive lines
  // up to the last one written.
  std::regex numero(R"( línea (\d+)\.)");
  std::vector<int> numeros;
  std::string ambos = anterior + actual;
  for (std::sregex_iterator m(ambos.begin(), ambos.end(), numero), fin; m != fin; ++m)
    numeros.push_back(std::stoi((*m)[1]));
  ASSERT_GE(numeros.size(), 2u);
  EXPECT_EQ(numeros.back(), 99);
  for (size_t i = 1; i < numeros.size(); ++i) EXPECT_EQ(numeros[i], numeros[i - 1] + 1) << i;

  // Stopped, the file gets nothing more.
  registro::tambienEnArchivo({});
  auto antes = contenido(ruta);
  registro::registrar("ya no");
  EXPECT_EQ(contenido(ruta), antes);
}

}  // namespace
