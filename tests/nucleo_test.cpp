// Pure pieces of the HTTP core and the command line, as tables of cases.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <random>

#include "app/opciones.hpp"
#include "server/gzip.hpp"
#include "server/json_http.hpp"
#include "server/middleware.hpp"
#include "server/rangos.hpp"
#include "server/router.hpp"
#include "texto.hpp"

using namespace std::chrono_literals;

TEST(Router, ElPatronMasEspecificoGanaYGetRespondeHead) {
  server::Router<int> r;
  // Registration order must not decide the match. /api/ordenes/resumen is added last and also fits
  // the first pattern and the fifth, yet its own handler 6 has to win because its segments are
  // literal.
  r.add("GET", "/api/ordenes/{id}", 1);
  r.add("GET", "/api/ordenes/{id}/firma", 2);
  r.add("POST", "/api/ordenes/{id}/firma", 3);
  r.add("GET", "/api/ordenes/{id}/adjuntos/{adjId}", 4);
  r.add("GET", "/api/{x}/resumen", 5);
  r.add("GET", "/api/ordenes/resumen", 6);
  struct Caso {
    const char *metodo, *ruta;
    int esperado;  // 0: no route, the static files take it
  };
  // HEAD reaches the GET handler. A known path with an unregistered method gives 0 just like an
  // unknown path, and {id} does not match an empty segment, so /api/ordenes/ has no route.
  for (auto c : std::vector<Caso>{{"GET", "/api/ordenes/7", 1},
                                  {"HEAD", "/api/ordenes/7", 1},
                                  {"GET", "/api/ordenes/7/firma", 2},
                                  {"POST", "/api/ordenes/7/firma", 3},
                                  {"DELETE", "/api/ordenes/7/firma", 0},
                                  {"PATCH", "/api/ordenes/7", 0},
                                  {"GET", "/api/ordenes/7/adjuntos/9", 4},
                                  {"GET", "/api/ordenes/resumen", 6},
                                  {"GET", "/api/clientes/resumen", 5},
                                  {"GET", "/api/ordenes/", 0},
                                  {"GET", "/api/ordenes", 0},
                                  {"HEAD", "/api/ordenes/7/firma/x", 0}}) {
    auto m = r.buscar(c.metodo, c.ruta);
    // No route is registered with handler 0, which leaves that number free to mean that nothing
    // matched.
    EXPECT_EQ(m ? m->handler : 0, c.esperado) << c.metodo << " " << c.ruta;
  }
  auto m = r.buscar("GET", "/api/ordenes/12/adjuntos/34");
  ASSERT_TRUE(m);
  // Names come from the pattern and values from the path, still as text; turning them into numbers
  // is a separate step, tested below with enteroPositivo.
  EXPECT_EQ(m->params, (server::Parametros{{"id", "12"}, {"adjId", "34"}}));
}

TEST(Router, RutasLimpias) {
  // Repeated slashes collapse and dot segments are resolved. A .. at the root has nothing to
  // remove, so /../../x becomes /x. A final slash survives, as in /a// to /a/, but a final dot
  // segment leaves none, as in /a/. to /a.
  for (auto [ruta, limpia] :
       std::vector<std::pair<std::string, std::string>>{{"/", "/"},
                                                        {"", "/"},
                                                        {"/api/clientes", "/api/clientes"},
                                                        {"/api//clientes", "/api/clientes"},
                                                        {"//app.js", "/app.js"},
                                                        {"/a/./b", "/a/b"},
                                                        {"/a/../b", "/b"},
                                                        {"/../../x", "/x"},
                                                        {"/api/clientes/", "/api/clientes/"},
                                                        {"/a/b/..", "/a"},
                                                        {"/a/.", "/a"},
                                                        {"/a//", "/a/"}}) {
    EXPECT_EQ(server::limpiarRuta(ruta), limpia) << ruta;
  }
}

TEST(JsonHttp, IdDeRuta) {
  // A 0 in the second column means refused. One plus sign and leading zeros are accepted, but the
  // whole text must be digits after that. 9223372036854775808 is one above INT64_MAX and must be
  // refused instead of wrapping to a negative id.
  for (auto [texto, id] :
       std::vector<std::pair<std::string, int64_t>>{{"7", 7},
                                                    {"+7", 7},
                                                    {"007", 7},
                                                    {"9223372036854775807", INT64_MAX},
                                                    {"0", 0},
                                                    {"-3", 0},
                                                    {"abc", 0},
                                                    {"", 0},
                                                    {"7a", 0},
                                                    {"++7", 0},
                                                    {"+", 0},
                                                    {"9223372036854775808", 0},
                                                    {"1.0", 0},
                                                    {" 7", 0}}) {
    // value_or(0) folds a missing value into 0, so the table treats both outcomes alike.
    auto v = server::enteroPositivo(texto);
    EXPECT_EQ(v.value_or(0), id) << "'" << texto << "'";
  }
}

TEST(Registro, DuracionEnLaFormaDelRegistro) {
  // Durations round to whole milliseconds, with half going up: 400us gives 0s and 500us gives 1ms.
  // 1,234,567us is 1234.567ms, rounds to 1235ms and prints as 1.235s. Trailing zeros of the
  // fraction are dropped, but a zero unit between two others stays, as in 1h0m30s.
  for (auto [d, texto] :
       std::vector<std::pair<std::chrono::nanoseconds, std::string>>{{0ns, "0s"},
                                                                     {400us, "0s"},
                                                                     {500us, "1ms"},
                                                                     {12ms, "12ms"},
                                                                     {999ms, "999ms"},
                                                                     {1s, "1s"},
                                                                     {1500ms, "1.5s"},
                                                                     {1'234'567us, "1.235s"},
                                                                     {2min + 5001ms, "2m5.001s"},
                                                                     {1h + 30s, "1h0m30s"}}) {
    EXPECT_EQ(server::duracionRegistro(d), texto) << texto;
  }
}

TEST(Rangos, UnRango) {
  struct Caso {
    const char* cabecera;
    server::ResultadoRango r;
    uint64_t inicio, largo;
  };
  using R = server::ResultadoRango;
  // The resource is 100 bytes long, so its last byte is 99. bytes=95-200 is clipped to 100 - 95 =
  // 5 bytes, and a suffix of 500 is clipped to all 100 while still counting as partial. Malformed,
  // reversed, multiple or foreign-unit ranges are ignored and give the complete content; a start
  // at 100 or an empty suffix cannot be satisfied.
  for (auto c : std::vector<Caso>{{"", R::Completo, 0, 0},
                                  {"bytes=0-9", R::Parcial, 0, 10},
                                  {"bytes=90-", R::Parcial, 90, 10},
                                  {"bytes=-5", R::Parcial, 95, 5},
                                  {"bytes=-500", R::Parcial, 0, 100},
                                  {"bytes=95-200", R::Parcial, 95, 5},
                                  {"bytes=100-", R::Insatisfacible, 0, 0},
                                  {"bytes=-0", R::Insatisfacible, 0, 0},
                                  {"bytes=5-2", R::Completo, 0, 0},
                                  {"bytes=0-1,5-6", R::Completo, 0, 0},
                                  {"items=0-1", R::Completo, 0, 0},
                                  {"bytes=x-1", R::Completo, 0, 0}}) {
    server::Rango rango;
    auto r = server::leerRango(c.cabecera, 100, rango);
    EXPECT_EQ(r, c.r) << c.cabecera;
    // Start and length are compared for partial results alone; the zeros in the other rows are
    // fillers.
    if (r == R::Parcial) {
      EXPECT_EQ(rango.inicio, c.inicio) << c.cabecera;
      EXPECT_EQ(rango.largo, c.largo) << c.cabecera;
    }
  }
}

TEST(Opciones, SintaxisDeBanderas) {
  using Fin = app::ResultadoOpciones::Fin;
  struct Caso {
    std::vector<std::string> args;
    Fin fin;
    int64_t port;
    bool abrir;
    std::string data;
  };
  // One or two dashes are equal and three are an error. A value follows an equals sign or is the
  // next argument, but the bare boolean -abrir means true and takes no next argument. Parsing
  // stops at the first plain word or at --, so the later -port 1 is not read and the port stays
  // 8080.
  for (const auto& c :
       std::vector<Caso>{{{}, Fin::Seguir, 8080, true, ""},
                         {{"-port", "9000"}, Fin::Seguir, 9000, true, ""},
                         {{"-port=9000"}, Fin::Seguir, 9000, true, ""},
                         {{"--port", "9000"}, Fin::Seguir, 9000, true, ""},
                         {{"--port=9000", "-abrir=false"}, Fin::Seguir, 9000, false, ""},
                         {{"-abrir"}, Fin::Seguir, 8080, true, ""},
                         {{"-abrir=0", "-data", "/x y"}, Fin::Seguir, 8080, false, "/x y"},
                         {{"-data=", "-port", "1"}, Fin::Seguir, 1, true, ""},
                         {{"-abrir=false", "resto", "-port", "1"}, Fin::Seguir, 8080, false, ""},
                         {{"--", "-port", "1"}, Fin::Seguir, 8080, true, ""},
                         {{"-h"}, Fin::Ayuda, 8080, true, ""},
                         {{"-help"}, Fin::Ayuda, 8080, true, ""},
                         {{"--help"}, Fin::Ayuda, 8080, true, ""},
                         {{"-nada"}, Fin::Error, 8080, true, ""},
                         {{"-port", "abc"}, Fin::Error, 8080, true, ""},
                         {{"-port"}, Fin::Error, 8080, true, ""},
                         {{"-abrir=quizas"}, Fin::Error, 8080, true, ""},
                         {{"---port=1"}, Fin::Error, 8080, true, ""}}) {
    std::string nombre;
    for (const auto& a : c.args) nombre += a + " ";
    auto r = app::leerOpciones("brevion", c.args);
    EXPECT_EQ(r.fin, c.fin) << nombre;
    // After help or an error the options are not compared, so the defaults in those rows are
    // fillers.
    if (r.fin != Fin::Seguir) continue;
    EXPECT_EQ(r.opciones.port, c.port) << nombre;
    EXPECT_EQ(r.opciones.abrir, c.abrir) << nombre;
    EXPECT_EQ(r.opciones.data, c.data) << nombre;
  }
}

TEST(Opciones, ElErrorYLaAyudaMuestranElUso) {
  auto r = app::leerOpciones("brevion", {"-nada"});
  // The error takes the first line of the message and the usage text comes after it, which is why
  // the comparison cuts at the first newline.
  EXPECT_EQ(r.mensaje.substr(0, r.mensaje.find('\n')), "flag provided but not defined: -nada");
  auto uso = app::textoUso("brevion");
  // These fragments fix the layout to the byte, with four spaces and a tab before each
  // description. A boolean shows no type name, and the empty default of -data is not printed.
  for (const char* linea :
       {"  -port int\n    \tpuerto del servidor (default 8080)\n",
        "  -abrir\n    \tabrir el navegador al iniciar (default true)\n",
        "  -backup-horas int\n    \tcada cuántas horas respaldar (0 desactiva) (default 24)\n",
        "  -backup-max int\n    \tcuántas copias de seguridad conservar (default 14)\n",
        "  -data string\n    \tcarpeta de datos (por defecto: junto al ejecutable)\n",
        "  -taller string\n"}) {
    // Searching for fragments instead of comparing the whole text lets other flags appear in it
    // without changing this test.
    EXPECT_NE(uso.find(linea), std::string::npos) << linea;
    EXPECT_NE(r.mensaje.find(linea), std::string::npos) << linea;
  }
}

// Phones and pasted texts bring no-break and typographic spaces; inner spaces
// and a broken UTF-8 tail are data, not padding.
TEST(Texto, RecortadoQuitaEspaciosUnicodeAlrededor) {
  struct Caso {
    std::string entrada, salida;
  };
  // The input with café is split into two literals because c, a and f are hexadecimal digits and
  // would otherwise be read as part of the \xAF escape. A lone \xA0 is a broken sequence, not a
  // no-break space, so it has to stay.
  for (const auto& c : std::vector<Caso>{
           {"", ""},
           {" \t\r\n ", ""},
           {"  Juan  Pérez \n", "Juan  Pérez"},
           {"\xC2\xA0Moto G\xE3\x80\x80", "Moto G"},
           {"\xE2\x80\xAF"
            "café\xE2\x80\xA8",
            "café"},
           {"ñ", "ñ"},
           {"x \xE2\x80", "x \xE2\x80"},
           {"\xA0x", "\xA0x"},
           {"\xC0\xA0x ", "\xC0\xA0x"},  // an overlong space is no space
       })
    EXPECT_EQ(recortado(c.entrada), c.salida) << c.entrada;
}

namespace {

// What a browser does with the answer: inflate the gzip stream.
std::string inflar(const std::string& gz) {
  z_stream z{};
  // 15 asks for the largest window and adding 16 makes zlib accept a gzip wrapper only, so a raw
  // or zlib stream would fail here.
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  // next_in may be declared without const, but inflate only reads from it.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  std::string salida;
  char buf[65536];
  int rc = Z_OK;
  // Any code other than Z_OK ends the loop. A truncated stream cannot spin forever, since inflate
  // reports Z_BUF_ERROR once it can make no progress, and the check after the loop then fails.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    // avail_out is the space left over, so the difference is what this round produced.
    salida.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  EXPECT_EQ(rc, Z_STREAM_END);
  return salida;
}

}  // namespace

// Empty, tiny, and outputs of many pieces (bytes that barely compress).
TEST(Gzip, LosBytesVuelvenIguales) {
  // A fixed seed gives the same noise in each run, so a failure can be repeated.
  std::mt19937 g(7);
  std::string ruido(3 << 20, '\0');
  for (auto& c : ruido) c = static_cast<char>(g());
  std::string json;
  while (json.size() < (4 << 20)) json += R"({"id":12,"equipo":"Celular","estado":"listo"},)";
  // Empty input must still produce a complete gzip stream, not an empty answer. The noise makes
  // the output about as long as its 3 MiB of input, while the repeated JSON shrinks more than 4
  // MiB to very little.
  for (const std::string& datos : {std::string(), std::string("{}"), ruido, json}) {
    auto gz = server::gzip(datos);
    ASSERT_TRUE(gz.has_value());
    EXPECT_EQ(inflar(*gz), datos) << datos.size() << " bytes";
  }
}
