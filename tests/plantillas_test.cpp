// The document templates: they parse at start-up or stop it, and only the
// values the program builds itself go in unescaped.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "server/comprobante.hpp"
#include "server/documentos.hpp"
#include "server/plantillas.hpp"

namespace doc = server::documentos;

TEST(Plantillas, LasEmbebidasSePreparan) {
  auto p = doc::Plantillas::Preparar(embebidos::plantillas());
  ASSERT_TRUE(p.has_value()) << p.error().texto;
}

TEST(Plantillas, UnaPlantillaRotaOFaltanteDetieneElArranque) {
  struct Caso {
    std::vector<embebidos::Archivo> archivos;
    std::string error;
  };
  for (const auto& c : std::vector<Caso>{
           {{{"comprobante.html", "ok"},
             {"a4.html", "{{#Copias}} sin cerrar"},
             {"recibo.html", "ok"}},
            "plantilla \"a4\": "},
           {{{"comprobante.html", "{{x"}, {"a4.html", "ok"}, {"recibo.html", "ok"}},
            "plantilla \"comprobante\": "},
           {{{"comprobante.html", "ok"}, {"a4.html", "ok"}},
            "plantilla \"recibo\": falta recibo.html"},
       }) {
    auto p = doc::Plantillas::Preparar(c.archivos);
    ASSERT_FALSE(p.has_value()) << c.error;
    EXPECT_TRUE(p.error().texto.starts_with(c.error)) << p.error().texto;
  }
}

// A triple mustache or {{& }} skips escaping: only `seguro` values may use it.
TEST(Plantillas, SoloLoSeguroVaSinEscapar) {
  std::regex crudo(R"(\{\{\{\s*([^}]*?)\s*\}\}\}|\{\{&\s*([^}]*?)\s*\}\})");
  for (const auto& a : embebidos::plantillas()) {
    std::string texto(a.datos);
    int vistos = 0;
    for (std::sregex_iterator it(texto.begin(), texto.end(), crudo), fin; it != fin; ++it) {
      std::string nombre = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
      EXPECT_TRUE(std::regex_match(nombre, std::regex(R"((VM\.)?seguro\.[A-Za-z]+)")))
          << a.nombre << ": " << nombre;
      ++vistos;
    }
    EXPECT_GT(vistos, 0) << a.nombre;
  }
}
