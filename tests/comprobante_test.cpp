// The pure pieces of the printable documents: money and quantity texts, the
// date text, the unlock pattern and its drawing, the device and state texts.
#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "server/comprobante.hpp"

namespace doc = server::documentos;

namespace {

// Feeds stored values to the functions that write the printable documents and compares the text or
// drawing they return. All tests but the one for the exact drawing run the rows of a local Caso,
// with one row per rule or edge. The pattern tests go from digits to points, then to the choice
// between drawing and text, then to the SVG itself, where contar counts elements by a piece of
// their markup. No state is shared, so a row can be added without touching the others.
size_t contar(const std::string& s, const std::string& parte) {
  size_t n = 0;
  for (auto i = s.find(parte); i != std::string::npos; i = s.find(parte, i + 1)) ++n;
  return n;
}

}  // namespace

TEST(Money, DosDecimalesRedondeoExacto) {
  struct Caso {
    double v;
    const char* esperado;
  };
  // Rounding works on the exact value of the double, not on the decimal text written here. The
  // minus sign comes after the symbol and takes no part in the grouping, so -999 gets no comma.
  for (auto [v, esperado] : std::vector<Caso>{
           {0, "$0.00"},
           {1234.5, "$1,234.50"},
           {999.994, "$999.99"},
           {999.995, "$1,000.00"},  // the double lies just above: the carry adds a group
           {103431, "$103,431.00"},
           {-1234567.8, "$-1,234,567.80"},
           {-999, "$-999.00"},
           {0.125, "$0.13"},  // exact tie: away from zero, as the web client
           {-0.125, "$-0.13"},
           {0.375, "$0.38"},
           {2.675, "$2.67"},  // the double lies just below 2.675
           {1.005, "$1.00"},  // likewise just below 1.005
           {-3, "$-3.00"},
           {-0.001, "$0.00"},  // no sign on a zero
           {1e15, "$1,000,000,000,000,000.00"},
           {99.999, "$100.00"},
       }) {
    EXPECT_EQ(doc::money(v, Moneda{}), esperado) << v;
  }
  // NaN and infinity have no digits to round or group, so they come out as words after the symbol.
  EXPECT_EQ(doc::money(std::numeric_limits<double>::quiet_NaN(), Moneda{}), "$NaN");
  EXPECT_EQ(doc::money(-std::numeric_limits<double>::infinity(), Moneda{}), "$-Inf");
}

TEST(Cant, EnteroSinPuntoYFraccionMasCorta) {
  struct Caso {
    double v;
    const char* esperado;
  };
  // A whole number has no point; a fraction gets the fewest digits that read back as the same
  // double, which for 0.1 + 0.2 takes seventeen. 1e20 is past the int64 limit of about 9.22e18, so
  // converting to that type would not do.
  for (auto [v, esperado] : std::vector<Caso>{
           {3, "3"},
           {0, "0"},
           {-0.0, "0"},
           {-2, "-2"},
           {1.5, "1.5"},
           {0.1, "0.1"},
           {0.1 + 0.2, "0.30000000000000004"},
           {0.0000001, "0.0000001"},  // no exponent
           {-0.25, "-0.25"},
           {1e20, "100000000000000000000"},  // integral but past int64
       }) {
    EXPECT_EQ(doc::cant(v), esperado) << v;
  }
}

TEST(FormatoFecha, SoloLaFormaGuardada) {
  struct Caso {
    const char* entrada;
    const char* esperado;
  };
  // A text is rewritten only if it has the full stored form and names a real day and hour;
  // otherwise it comes back untouched. Seconds are cut, not rounded: 23:59:59 gives 23:59.
  for (auto [entrada, esperado] : std::vector<Caso>{
           {"2024-03-07 09:05:59", "07/03/2024 09:05"},
           {"2024-12-31 23:59:59", "31/12/2024 23:59"},
           {"2024-02-29 00:00:00", "29/02/2024 00:00"},     // leap year
           {"2023-02-29 10:00:00", "2023-02-29 10:00:00"},  // no such day
           {"2024-13-01 10:00:00", "2024-13-01 10:00:00"},
           {"2024-03-07 24:00:00", "2024-03-07 24:00:00"},
           {"2024-03-07T09:05:59", "2024-03-07T09:05:59"},  // a T between date and time
           {"2024-03-07 09:05", "2024-03-07 09:05"},
           {"2024-03-07 09:05:59Z", "2024-03-07 09:05:59Z"},
           {"", ""},
           {"ayer", "ayer"},
       }) {
    EXPECT_EQ(doc::formatoFecha(entrada), esperado) << entrada;
  }
}

TEST(Patron, PuntosYVistaSegunLoGuardado) {
  struct Caso {
    const char* guardado;
    // The distinct digits 1 to 9 in order of first appearance: 1-2-1-3 gives 1, 2, 3, and 0 is no
    // point of the grid.
    std::vector<int> puntos;
    // True from two distinct points on, as one alone gives no line: 5-5-5 holds just one, so its
    // text is shown instead.
    bool dibujo;
    // Goes with a drawing, as texto goes with its absence; a blank pattern has neither.
    const char* caption;
    const char* texto;
  };
  for (const auto& c : std::vector<Caso>{
           {"1-2-3-6-9", {1, 2, 3, 6, 9}, true, "Inicio 1 → Fin 9", ""},
           {"1-2-1-3", {1, 2, 3}, true, "Inicio 1 → Fin 3", ""},
           {"7 5 3", {7, 5, 3}, true, "Inicio 7 → Fin 3", ""},
           {"5", {5}, false, "", "5"},
           {"5-5-5", {5}, false, "", "5-5-5"},
           {"0000", {}, false, "", "0000"},
           {"casa", {}, false, "", "casa"},
           {"ñ1é2", {1, 2}, true, "Inicio 1 → Fin 2", ""},
           {"  ", {}, false, "", ""},
           {"\u00a0\t", {}, false, "", ""},  // Unicode blanks count as blanks
           {"", {}, false, "", ""},
       }) {
    EXPECT_EQ(doc::puntosPatron(c.guardado), c.puntos) << c.guardado;
    auto v = doc::vistaPatron(c.guardado);
    EXPECT_EQ(!v.svgSeguro.empty(), c.dibujo) << c.guardado;
    EXPECT_EQ(v.caption, c.caption) << c.guardado;
    EXPECT_EQ(v.texto, c.texto) << c.guardado;
  }
}

TEST(Patron, DibujoExacto) {
  // Point n stands at column (n - 1) % 3 and row (n - 1) / 3, with centres at 15, 50 and 85: point
  // 6 is column 2, row 1, so cx is 85 and cy 50. Lines come first because SVG paints in document
  // order and the dots must lie over them; the larger ring marks the start.
  auto svg = doc::patronSVGDibujo({1, 2, 3, 6, 9});
  EXPECT_EQ(svg, R"(<svg viewBox="0 0 100 100" xmlns="http://www.w3.org/2000/svg" class="pat-svg">)"
                 R"(<line x1="15" y1="15" x2="50" y2="15" stroke="#000" stroke-width="2.5"/>)"
                 R"(<line x1="50" y1="15" x2="85" y2="15" stroke="#000" stroke-width="2.5"/>)"
                 R"(<line x1="85" y1="15" x2="85" y2="50" stroke="#000" stroke-width="2.5"/>)"
                 R"(<line x1="85" y1="50" x2="85" y2="85" stroke="#000" stroke-width="2.5"/>)"
                 R"(<circle cx="15" cy="15" r="5" fill="#000"/>)"
                 R"(<circle cx="50" cy="15" r="5" fill="#000"/>)"
                 R"(<circle cx="85" cy="15" r="5" fill="#000"/>)"
                 R"(<circle cx="15" cy="50" r="3" fill="none" stroke="#000" stroke-width="1.2"/>)"
                 R"(<circle cx="50" cy="50" r="3" fill="none" stroke="#000" stroke-width="1.2"/>)"
                 R"(<circle cx="85" cy="50" r="5" fill="#000"/>)"
                 R"(<circle cx="15" cy="85" r="3" fill="none" stroke="#000" stroke-width="1.2"/>)"
                 R"(<circle cx="50" cy="85" r="3" fill="none" stroke="#000" stroke-width="1.2"/>)"
                 R"(<circle cx="85" cy="85" r="5" fill="#000"/>)"
                 R"(<circle cx="15" cy="15" r="8" fill="none" stroke="#000" stroke-width="1.5"/>)"
                 "</svg>");
}

TEST(Patron, DibujoSigueElOrdenYMarcaElInicio) {
  struct Caso {
    const char* guardado;
    // For k distinct points there are k - 1 lines, k filled dots and 9 - k empty rings; the larger
    // ring of the start is counted apart.
    size_t lineas, puntos, anillos;
    const char* inicio;
    const char* primeraLinea;
  };
  // 9-5-1 runs against the numbering, so a drawing made in numeric order would start at 15,15 and
  // fail.
  for (const auto& c : std::vector<Caso>{
           {"1-2-1-3", 2, 3, 6, R"(cx="15" cy="15" r="8")", R"(x1="15" y1="15" x2="50" y2="15")"},
           {"9-5-1", 2, 3, 6, R"(cx="85" cy="85" r="8")", R"(x1="85" y1="85" x2="50" y2="50")"},
           {"4-8", 1, 2, 7, R"(cx="15" cy="50" r="8")", R"(x1="15" y1="50" x2="50" y2="85")"},
       }) {
    auto svg = doc::vistaPatron(c.guardado).svgSeguro;
    EXPECT_EQ(contar(svg, "<line "), c.lineas) << c.guardado;
    EXPECT_EQ(contar(svg, R"(r="5" fill="#000")"), c.puntos) << c.guardado;
    EXPECT_EQ(contar(svg, R"(r="3" fill="none")"), c.anillos) << c.guardado;
    EXPECT_EQ(contar(svg, R"(r="8")"), 1u) << c.guardado;
    EXPECT_NE(svg.find(c.inicio), std::string::npos) << c.guardado;
    EXPECT_NE(svg.find(c.primeraLinea), std::string::npos) << c.guardado;
    // Looks for a decimal point only inside the values of cx, cy, x1, y1, x2 and y2; the one in a
    // stroke-width of 2.5 is allowed.
    EXPECT_FALSE(std::regex_search(svg, std::regex(R"((c[xy]|[xy][12])="[^"]*\.)")))
        << "coordinates must be integers: " << c.guardado;
  }
}

TEST(EquipoTxt, TipoMarcaYModeloSinRepetir) {
  struct Caso {
    const char* equipo;
    const char* marca;
    const char* modelo;
    const char* esperado;
  };
  // Blanks around a part are dropped, and the dot appears only between a type and a brand or
  // model. The type is compared with brand and model already joined, which is how Samsung A15 is
  // recognised as a repeat.
  for (auto [equipo, marca, modelo, esperado] : std::vector<Caso>{
           {"Celular", "Samsung", "A15", "Celular · Samsung A15"},
           {"", "Samsung", "A15", "Samsung A15"},
           {"", "Samsung", "", "Samsung"},
           {"", "", "A15", "A15"},
           {"Samsung A15", "Samsung", "A15", "Samsung A15"},  // equal: shown once
           {"  Tablet ", "", "", "Tablet"},
           {"", "", "", "Equipo"},
           {" ", " ", " ", "Equipo"},
       }) {
    EXPECT_EQ(doc::equipoTxt(equipo, marca, modelo), esperado)
        << equipo << "|" << marca << "|" << modelo;
  }
}

TEST(EstadoTxt, EtiquetasYValoresAntiguos) {
  struct Caso {
    const char* estado;
    const char* esperado;
  };
  // Two stored values can share a label: en_proceso reads like reparacion, and reparado like
  // listo. An unknown value is shown as it is, so Listo with a capital does not become Listo para
  // retirar.
  for (auto [estado, esperado] : std::vector<Caso>{
           {"recibido", "Recibido"},
           {"presupuestado", "Presupuestado"},
           {"reparacion", "En reparación"},
           {"en_proceso", "En reparación"},
           {"listo", "Listo para retirar"},
           {"reparado", "Listo para retirar"},
           {"entregado", "Entregado"},
           {"garantia", "Garantía"},
           {"devuelto", "Devuelto sin reparar"},
           {"Listo", "Listo"},  // exact comparison
           {"perdido", "perdido"},
       }) {
    EXPECT_EQ(doc::estadoTxt(estado), esperado) << estado;
  }
}

TEST(DataURI, Base64ConRellenoYTipo) {
  struct Caso {
    const char* mime;
    // A std::string rather than a C string, since the bytes may hold zeros, as in the image/webp
    // row.
    std::string bytes;
    const char* esperado;
  };
  // Three, two and one bytes give no, one and two padding signs. A type that is empty or holds
  // markup is replaced by image/png, and the bytes are still encoded.
  for (const auto& c : std::vector<Caso>{
           {"image/jpeg", "abc", "data:image/jpeg;base64,YWJj"},
           {"image/png", "ab", "data:image/png;base64,YWI="},
           {"", "a", "data:image/png;base64,YQ=="},
           {"image/webp", std::string("\0\xff", 2), "data:image/webp;base64,AP8="},
           {"image/png\"><script>", "a", "data:image/png;base64,YQ=="},
       }) {
    EXPECT_EQ(doc::dataURI(c.mime, c.bytes), c.esperado) << c.mime;
  }
}
