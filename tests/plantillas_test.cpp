// The document templates: they parse at start-up or stop it, and only the
// values the program builds itself go in unescaped.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "server/comprobante.hpp"
#include "server/comprobante_vm.hpp"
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
           {{{"comprobante.html", "a {{> nada}} b"}},
            "plantilla \"comprobante\": falta la pieza \"nada\""},
           {{{"comprobante.html", "a {{> barra"}, {"_barra.html", "x"}},
            "plantilla \"comprobante\": pieza sin cerrar"},
           {{{"comprobante.html", "{{> barra}}"}, {"_barra.html", "{{#x}}"}},
            "plantilla \"comprobante\": "},
       }) {
    auto p = doc::Plantillas::Preparar(c.archivos);
    ASSERT_FALSE(p.has_value()) << c.error;
    EXPECT_TRUE(p.error().texto.starts_with(c.error)) << p.error().texto;
  }
}

// A piece is joined in where a template names it, as text that the
// template's own values then fill.
TEST(Plantillas, LasPiezasSeUnenDondeSeNombran) {
  const std::vector<embebidos::Archivo> archivos{
      {"comprobante.html", "<p>{{> saludo}}</p>{{>saludo }}"},
      {"_saludo.html", "hola {{Nombre}}\n"},
      {"a4.html", "ok"},
      {"recibo.html", "ok"},
      {"etiqueta.html", "ok"},
      {"cierre.html", "ok"},
  };
  auto p = doc::Plantillas::Preparar(archivos);
  ASSERT_TRUE(p.has_value()) << p.error().texto;
  doc::mustache::data d;
  d.set("Nombre", "<Ana>");
  EXPECT_EQ((*p)->render("comprobante", d), "<p>hola &lt;Ana&gt;</p>hola &lt;Ana&gt;");
}

// A triple mustache or {{& }} skips escaping: only `seguro` values may use it.
// A piece (_x.html) may have none of its own.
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
    if (!a.nombre.starts_with("_")) {
      EXPECT_GT(vistos, 0) << a.nombre;
    }
  }
}

// What the API cannot produce (an old or unknown state, a creation time in
// another form) still prints, as stored.
TEST(Plantillas, EstadoDesconocidoYFechaEnOtraForma) {
  auto p = doc::Plantillas::Preparar(embebidos::plantillas());
  ASSERT_TRUE(p.has_value());
  struct Caso {
    std::string estado, creado, estadoTxt, fecha;
  };
  for (const auto& c : std::vector<Caso>{
           {"perdido", "2024-03-07T09:05:59", "perdido", "2024-03-07T09:05:59"},
           {"en_proceso", "2024-03-07 09:05:59", "En reparación", "07/03/2024 09:05"},
       }) {
    doc::ComprobanteVM vm;
    vm.O.id = 7;
    vm.O.estado = c.estado;
    vm.O.creado_en = c.creado;
    doc::completarDesdeOrden(vm);
    auto ticket = (*p)->render("comprobante", doc::datosComprobante(vm));
    auto a4 = (*p)->render("a4", doc::datosA4(vm));
    EXPECT_NE(ticket.find("<div>Estado: " + c.estadoTxt + "</div>"), std::string::npos) << c.estado;
    EXPECT_NE(ticket.find("<span>Fecha</span><span>" + c.fecha + "</span>"), std::string::npos)
        << c.creado;
    EXPECT_NE(a4.find("Fecha: " + c.fecha), std::string::npos) << c.creado;
    EXPECT_NE(a4.find(R"(<div class="v">)" + c.estadoTxt + "</div>"), std::string::npos)
        << c.estado;
  }
}
