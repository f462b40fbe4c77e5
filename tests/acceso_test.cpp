// The access gate, the entry page and the replacement of the access code.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "server/acceso.hpp"
#include "servidor_fixture.hpp"
#include "store/ajustes.hpp"

namespace {

using server::Decision;

// The code the server is expected to hold when a test starts. It uses only characters the
// generator may produce, and its letters let the tests tell exact matching from matching that
// ignores case.
constexpr const char* kCodigo = "ABC234";
// Compared with the whole body, so the final newline is part of the contract.
constexpr const char* kNoAutorizado =
    "{\"error\":\"Acceso no autorizado. Escanea el QR o pide el código al encargado.\"}\n";
// Max-Age is one year: 365 days of 86400 seconds. HttpOnly keeps the cookie from page scripts, and
// SameSite=Lax keeps browsers from sending it with a POST started by another site.
constexpr const char* kCookieEsperada =
    "brevion_acceso=ABC234; Path=/; Max-Age=31536000; HttpOnly; SameSite=Lax";

// One request and the decision it must get. The peer's address and the headers are separate fields
// because the gate weighs them together: a local Host name counts for nothing when the connection
// comes from the LAN.
struct CasoGate {
  const char* nombre;
  const char* metodo;
  const char* ruta;
  const char* remota;
  httplib::Headers cabeceras;
  Decision esperada;
};

// Turns a decision into its name so that a failed row prints words. The switch has no default,
// which lets the compiler warn about an enumerator left out; the final return covers a value
// outside the enumeration.
const char* texto(Decision d) {
  switch (d) {
    case Decision::Pasar:
      return "Pasar";
    case Decision::AEntrar:
      return "AEntrar";
    case Decision::NoAutorizado:
      return "NoAutorizado";
    case Decision::OrigenAjeno:
      return "OrigenAjeno";
  }
  return "?";
}

// Calls the decision function directly on hand-built requests. With no socket involved, a row can
// claim a LAN peer or an unreadable address, which the tests over HTTP cannot do because they
// connect from loopback.
TEST(Gate, DecisionPorPeticion) {
  // A browser's page load.
  auto html = [](const std::string& host) {
    return httplib::Headers{{"Accept", "text/html,application/xhtml+xml,*/*;q=0.8"},
                            {"Host", host}};
  };
  // Serves both as the Host of LAN requests and, after a scheme, as their matching Origin.
  const std::string lan = "192.168.1.10:8080";
  // The rows also fix precedence. A foreign Origin on a write is refused even with a good cookie,
  // while the same Origin on a GET is let through. The scheme and the port are part of the origin,
  // so https or another port on the same host is foreign. When the cookie appears twice, the first
  // one decides. Cookie name and code are both matched with their case. A refused HEAD or POST is
  // never redirected, even when it accepts HTML.
  std::vector<CasoGate> casos = {
      // The PC: loopback, asked for by an IP or localhost.
      {"loopback con IP",
       "GET",
       "/api/info",
       "127.0.0.1",
       {{"Host", "127.0.0.1:8080"}},
       Decision::Pasar},
      {"loopback con localhost",
       "GET",
       "/api/info",
       "127.0.0.1",
       {{"Host", "localhost:8080"}},
       Decision::Pasar},
      {"localhost en mayúsculas",
       "GET",
       "/",
       "127.0.0.1",
       {{"Host", "LocalHost:8080"}},
       Decision::Pasar},
      {"::1 con [::1]", "GET", "/api/info", "::1", {{"Host", "[::1]:8080"}}, Decision::Pasar},
      {"otra dirección de 127/8",
       "GET",
       "/api/info",
       "127.9.8.7",
       {{"Host", "127.9.8.7:8080"}},
       Decision::Pasar},
      {"loopback IPv4 en forma IPv6",
       "GET",
       "/api/info",
       "::ffff:127.0.0.1",
       {{"Host", "127.0.0.1:8080"}},
       Decision::Pasar},
      {"loopback, Host con la IP de la LAN",
       "GET",
       "/api/info",
       "127.0.0.1",
       {{"Host", lan}},
       Decision::Pasar},
      {"loopback, Host sin puerto",
       "GET",
       "/api/info",
       "127.0.0.1",
       {{"Host", "localhost"}},
       Decision::Pasar},
      // A domain name on the loopback connection (DNS rebinding) is not the PC.
      {"loopback, Host de un dominio",
       "GET",
       "/api/info",
       "127.0.0.1",
       {{"Host", "brevion.test:8080"}},
       Decision::NoAutorizado},
      {"loopback, dominio que empieza por una IP",
       "GET",
       "/api/info",
       "127.0.0.1",
       {{"Host", "127.0.0.1.evil.example"}},
       Decision::NoAutorizado},
      {"loopback, localhost como subdominio",
       "GET",
       "/api/info",
       "127.0.0.1",
       {{"Host", "localhost.evil.example:8080"}},
       Decision::NoAutorizado},
      {"loopback sin Host", "GET", "/api/info", "127.0.0.1", {}, Decision::NoAutorizado},
      {"loopback, dominio, página", "GET", "/", "127.0.0.1", html("brevion.test:8080"),
       Decision::AEntrar},
      {"loopback, dominio, cookie buena",
       "GET",
       "/api/info",
       "127.0.0.1",
       {{"Host", "brevion.test:8080"}, {"Cookie", "brevion_acceso=ABC234"}},
       Decision::Pasar},
      // A phone on the LAN.
      {"LAN sin cookie",
       "GET",
       "/api/info",
       "192.168.1.20",
       {{"Host", lan}},
       Decision::NoAutorizado},
      {"LAN cookie buena",
       "GET",
       "/api/info",
       "192.168.1.20",
       {{"Host", lan}, {"Cookie", "brevion_acceso=ABC234"}},
       Decision::Pasar},
      {"LAN cookie entre otras",
       "GET",
       "/api/info",
       "192.168.1.20",
       {{"Host", lan}, {"Cookie", "tema=oscuro; brevion_acceso=ABC234; x=1"}},
       Decision::Pasar},
      {"LAN cookie entre comillas",
       "GET",
       "/api/info",
       "192.168.1.20",
       {{"Host", lan}, {"Cookie", "brevion_acceso=\"ABC234\""}},
       Decision::Pasar},
      {"LAN cookie mala",
       "GET",
       "/api/info",
       "192.168.1.20",
       {{"Host", lan}, {"Cookie", "brevion_acceso=ABC235"}},
       Decision::NoAutorizado},
      {"LAN cookie en minúsculas",
       "GET",
       "/api/info",
       "192.168.1.20",
       {{"Host", lan}, {"Cookie", "brevion_acceso=abc234"}},
       Decision::NoAutorizado},
      {"LAN cookie con otro nombre",
       "GET",
       "/api/info",
       "192.168.1.20",
       {{"Host", lan}, {"Cookie", "Brevion_acceso=ABC234"}},
       Decision::NoAutorizado},
      {"LAN primera cookie mala, segunda buena",
       "GET",
       "/api/info",
       "192.168.1.20",
       {{"Host", lan}, {"Cookie", "brevion_acceso=VIEJO2; brevion_acceso=ABC234"}},
       Decision::NoAutorizado},
      {"LAN primera cookie buena, segunda mala",
       "GET",
       "/api/info",
       "192.168.1.20",
       {{"Host", lan}, {"Cookie", "brevion_acceso=ABC234; brevion_acceso=VIEJO2"}},
       Decision::Pasar},
      {"LAN cookie vacía",
       "GET",
       "/api/info",
       "192.168.1.20",
       {{"Host", lan}, {"Cookie", "brevion_acceso="}},
       Decision::NoAutorizado},
      {"LAN que dice ser localhost",
       "GET",
       "/api/info",
       "192.168.1.20",
       {{"Host", "localhost:8080"}},
       Decision::NoAutorizado},
      {"remota ilegible",
       "GET",
       "/api/info",
       "",
       {{"Host", "localhost:8080"}},
       Decision::NoAutorizado},
      // Where a refused request is sent.
      {"LAN página", "GET", "/", "192.168.1.20", html(lan), Decision::AEntrar},
      {"LAN script con */*",
       "GET",
       "/app.js",
       "192.168.1.20",
       {{"Host", lan}, {"Accept", "*/*"}},
       Decision::NoAutorizado},
      {"LAN sin Accept", "GET", "/", "192.168.1.20", {{"Host", lan}}, Decision::NoAutorizado},
      {"LAN HEAD /", "HEAD", "/", "192.168.1.20", html(lan), Decision::NoAutorizado},
      {"LAN POST con Accept html", "POST", "/api/clientes", "192.168.1.20", html(lan),
       Decision::NoAutorizado},
      {"LAN manifiesto",
       "GET",
       "/manifest.webmanifest",
       "192.168.1.20",
       {{"Host", lan}},
       Decision::NoAutorizado},
      {"LAN /entrar", "GET", "/entrar", "192.168.1.20", {{"Host", lan}}, Decision::Pasar},
      {"LAN /entrar/ página", "GET", "/entrar/", "192.168.1.20", html(lan), Decision::AEntrar},
      {"LAN /entrar/ sin html",
       "GET",
       "/entrar/",
       "192.168.1.20",
       {{"Host", lan}},
       Decision::NoAutorizado},
      // Writes sent by another site's page.
      {"POST de otro origen",
       "POST",
       "/api/backup",
       "127.0.0.1",
       {{"Host", "127.0.0.1:8080"}, {"Origin", "http://evil.example"}},
       Decision::OrigenAjeno},
      {"PUT de otro origen",
       "PUT",
       "/api/ajustes",
       "127.0.0.1",
       {{"Host", "localhost:8080"}, {"Origin", "http://evil.example"}},
       Decision::OrigenAjeno},
      {"DELETE de otro origen",
       "DELETE",
       "/api/clientes/1",
       "127.0.0.1",
       {{"Host", "localhost:8080"}, {"Origin", "http://localhost:9999"}},
       Decision::OrigenAjeno},
      {"POST con origen null",
       "POST",
       "/api/backup",
       "127.0.0.1",
       {{"Host", "localhost:8080"}, {"Origin", "null"}},
       Decision::OrigenAjeno},
      {"POST https del mismo host",
       "POST",
       "/api/backup",
       "127.0.0.1",
       {{"Host", "localhost:8080"}, {"Origin", "https://localhost:8080"}},
       Decision::OrigenAjeno},
      {"POST de otro origen con cookie",
       "POST",
       "/api/backup",
       "192.168.1.20",
       {{"Host", lan}, {"Cookie", "brevion_acceso=ABC234"}, {"Origin", "http://evil.example"}},
       Decision::OrigenAjeno},
      {"POST del propio origen",
       "POST",
       "/api/backup",
       "127.0.0.1",
       {{"Host", "localhost:8080"}, {"Origin", "http://localhost:8080"}},
       Decision::Pasar},
      {"POST del propio origen, teléfono",
       "POST",
       "/api/backup",
       "192.168.1.20",
       {{"Host", lan}, {"Cookie", "brevion_acceso=ABC234"}, {"Origin", "http://" + lan}},
       Decision::Pasar},
      {"POST sin Origin",
       "POST",
       "/api/backup",
       "127.0.0.1",
       {{"Host", "localhost:8080"}},
       Decision::Pasar},
      {"GET de otro origen",
       "GET",
       "/api/info",
       "127.0.0.1",
       {{"Host", "localhost:8080"}, {"Origin", "http://evil.example"}},
       Decision::Pasar},
  };
  for (const auto& c : casos) {
    httplib::Request req;
    req.method = c.metodo;
    req.path = c.ruta;
    req.remote_addr = c.remota;
    req.headers = c.cabeceras;
    auto d = server::decidirAcceso(req, kCodigo);
    // Wrapping one side in std::string makes the comparison one of contents; two plain char
    // pointers would be compared by address. The row's name is printed on failure, since the loop
    // gives no other hint of which case broke.
    EXPECT_EQ(texto(d), std::string(texto(c.esperada))) << c.nombre;
  }
}

// An empty live code turns the gate off. The request is a LAN one without a cookie, and the second
// check refuses that same request under a real code, so the empty code alone explains the
// admission.
TEST(Gate, SinCodigoVivoTodosPasan) {
  httplib::Request req;
  req.method = "GET";
  req.path = "/api/info";
  req.remote_addr = "192.168.1.20";
  EXPECT_TRUE(server::credencialDe(req, "").admitida());
  EXPECT_FALSE(server::credencialDe(req, kCodigo).admitida());
}

// Fixes which texts count as an IP address and which of those are loopback. An IPv4 loopback
// written inside IPv6 must count, as must the long form of ::1. Refused are a leading zero in an
// octet, an octet above 255, a missing octet, a ninth group, a second "::", a group of five digits
// and a zone suffix.
TEST(Gate, DireccionesIP) {
  struct Caso {
    const char* texto;
    bool ip;
    bool loopback;
  };
  for (auto c : std::vector<Caso>{{"127.0.0.1", true, true},
                                  {"127.255.0.9", true, true},
                                  {"::1", true, true},
                                  {"0:0:0:0:0:0:0:1", true, true},
                                  {"::ffff:127.0.0.1", true, true},
                                  {"128.0.0.1", true, false},
                                  {"192.168.1.2", true, false},
                                  {"::", true, false},
                                  {"fe80::1", true, false},
                                  {"::2", true, false},
                                  {"1:2:3:4:5:6:7:8", true, false},
                                  {"127.0.0.01", false, false},
                                  {"127.0.0.256", false, false},
                                  {"127.0.0", false, false},
                                  {"localhost", false, false},
                                  {"1:2:3:4:5:6:7:8:9", false, false},
                                  {"1::2::3", false, false},
                                  {"::1%lo", false, false},
                                  {"12345::1", false, false},
                                  {"", false, false}}) {
    auto ip = server::parsearIP(c.texto);
    EXPECT_EQ(ip.has_value(), c.ip) << c.texto;
    // The loopback column is checked only for texts that parse; in the other rows its value has no
    // effect.
    if (ip) {
      EXPECT_EQ(server::esLoopback(*ip), c.loopback) << c.texto;
    }
  }
  // The port is dropped and so are the brackets of an IPv6 host, leaving text that can be parsed
  // as an address. A host without a port comes back whole.
  EXPECT_EQ(server::hostDe("[::1]:8080"), "::1");
  EXPECT_EQ(server::hostDe("localhost:8080"), "localhost");
  EXPECT_EQ(server::hostDe("localhost"), "localhost");
}

TEST(Gate, CodigosGenerados) {
  // The alphabet has 24 letters and 8 digits, leaving out I, O, 0 and 1, which are easily confused
  // when read aloud or typed. Six places over 32 symbols give 32^6, about 1.07 thousand million
  // codes.
  std::regex forma("^[ABCDEFGHJKLMNPQRSTUVWXYZ23456789]{6}$");
  std::set<std::string> vistos;
  for (int i = 0; i < 50; ++i) {
    auto c = server::generarCodigoAcceso();
    EXPECT_TRUE(std::regex_match(c, forma)) << c;
    vistos.insert(c);
  }
  // At least 46 of the 50 must differ. That leaves room for a few chance repeats, already very
  // unlikely with so many codes, and still catches a generator stuck on a small set.
  EXPECT_GT(vistos.size(), 45u);  // random, not one fixed code
}

// Requests through the real server. They come from loopback; naming the
// server by a domain makes them count as a phone's.
class AccesoHTTP : public ServidorTest {
 protected:
  // The port is read at call time, because it belongs to the server the fixture has started.
  std::string hostTelefono() const { return "brevion.test:" + std::to_string(puerto); }
  // Headers is a multimap, so emplace adds a Host and does not replace one already there. Callers
  // must leave Host out of their own headers or the request would carry two.
  httplib::Result comoTelefono(const std::string& ruta, httplib::Headers h = {}) {
    h.emplace("Host", hostTelefono());
    return get(ruta, h);
  }
  // Reads the code from the database, not from the running server, so that tests can compare the
  // two. A failed read yields the error text in angle brackets, which equals no valid code and
  // shows the cause in the failure message.
  std::string codigoGuardado() {
    auto c = store::Ajustes(*base).CodigoAcceso();
    return c ? *c : "<" + c.error().texto + ">";
  }
};

TEST_F(AccesoHTTP, ElPCPasaYElTelefonoNecesitaLaCookie) {
  auto pc = get("/api/info");
  // A result is empty when no response arrived. Asserting on it first stops the test before the
  // pointer is used.
  ASSERT_TRUE(pc);
  EXPECT_EQ(pc->status, 200);

  auto sin = comoTelefono("/api/info");
  ASSERT_TRUE(sin);
  EXPECT_EQ(sin->status, 401);
  EXPECT_EQ(sin->body, kNoAutorizado);
  EXPECT_EQ(sin->get_header_value("Content-Type"), "application/json; charset=utf-8");

  // The same missing cookie gives a redirect here and a 401 above; the difference lies in the path
  // and the Accept header.
  auto pagina = comoTelefono("/", {{"Accept", "text/html"}});
  ASSERT_TRUE(pagina);
  EXPECT_EQ(pagina->status, 302);
  EXPECT_EQ(pagina->get_header_value("Location"), "/entrar");

  auto con = comoTelefono("/api/info", {{"Cookie", "brevion_acceso=ABC234"}});
  ASSERT_TRUE(con);
  EXPECT_EQ(con->status, 200);

  // Sent through the client directly because it is a HEAD. It accepts HTML like the page load
  // before it, yet must get 401 and not the redirect.
  auto cabeza = cliente().Head("/", {{"Host", hostTelefono()}, {"Accept", "text/html"}});
  ASSERT_TRUE(cabeza);
  EXPECT_EQ(cabeza->status, 401);
}

// Uses the regeneration route because its effect is easy to observe: had the handler run, the live
// code would have changed.
TEST_F(AccesoHTTP, EscrituraDeOtroOrigenRechazadaSinEfecto) {
  auto r = cliente().Post("/api/acceso/regenerar", {{"Origin", "http://evil.example"}}, "",
                          "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  EXPECT_EQ(r->body, "{\"error\":\"origen no permitido\"}\n");
  EXPECT_EQ(srv->codigoAcceso(), kCodigo);

  // The same call with the server's own origin succeeds, which shows that the 403 came from the
  // Origin header and not from the route or the empty body.
  auto propio = cliente().Post("/api/acceso/regenerar",
                               {{"Origin", "http://127.0.0.1:" + std::to_string(puerto)}}, "",
                               "application/json");
  ASSERT_TRUE(propio);
  EXPECT_EQ(propio->status, 200);
}

// A refused request's body never spills into the next request: the refusal
// to a peer without a session closes the connection, and the client's next
// request goes out on a new one.
TEST_F(AccesoHTTP, RechazoConCuerpoNoEnsuciaLaConexion) {
  // One client with keep-alive makes both requests, so they would share a connection if the server
  // left it open. Separate clients would hide leftover bytes.
  auto c = cliente();
  c.set_keep_alive(true);
  httplib::Headers h = {{"Host", hostTelefono()}};
  // The body is large, 100000 bytes, so that a refusal sent without reading it leaves plenty
  // unread on the connection.
  auto r1 = c.Post("/api/clientes", h, std::string(100000, 'x'), "application/json");
  ASSERT_TRUE(r1);
  EXPECT_EQ(r1->status, 401);
  EXPECT_EQ(r1->get_header_value("Connection"), "close");
  // A 200 needs the request line and the cookie to arrive intact; remains of the earlier body in
  // front of them would spoil the parse.
  auto r2 = c.Get("/api/info", {{"Host", hostTelefono()}, {"Cookie", "brevion_acceso=ABC234"}});
  ASSERT_TRUE(r2);
  EXPECT_EQ(r2->status, 200);
}

TEST_F(AccesoHTTP, PaginaDeEntrada) {
  struct Caso {
    const char* consulta;
    int status;
    bool lineaError;
  };
  // An absent, empty or blank code is a first visit: the form comes with 200 and no error line. A
  // wrong code gives 401 with the line. The last row is the right code plus one character, so
  // matching just the beginning is not enough.
  for (auto c : std::vector<Caso>{{"", 200, false},
                                  {"?c=", 200, false},
                                  {"?c=%20%20", 200, false},
                                  {"?c=ZZZ999", 401, true},
                                  {"?c=ABC2345", 401, true}}) {
    auto r = comoTelefono(std::string("/entrar") + c.consulta);
    ASSERT_TRUE(r) << c.consulta;
    EXPECT_EQ(r->status, c.status) << c.consulta;
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8") << c.consulta;
    EXPECT_FALSE(r->has_header("Set-Cookie")) << c.consulta;
    // Compares presence with expectation, so the error line must appear after a wrong code and
    // must be missing on a first visit.
    EXPECT_EQ(r->body.find("Código incorrecto. Inténtalo de nuevo.") != std::string::npos,
              c.lineaError)
        << c.consulta;
    EXPECT_NE(r->body.find("<title>Acceso · Taller de prueba</title>"), std::string::npos);
    EXPECT_NE(r->body.find("action=\"/entrar\""), std::string::npos);
    // The page has to stand alone: a phone that has not entered yet is refused other resources, as
    // the gate's script row shows.
    EXPECT_EQ(r->body.find("<script"), std::string::npos) << "sin scripts";
    EXPECT_EQ(r->body.find("<link"), std::string::npos) << "sin recursos de fuera";
  }
  // Typed in lower or mixed case on a phone: the cookie holds the code itself.
  for (const char* consulta : {"?c=ABC234", "?c=%20ABC234%20", "?c=abc234", "?c=aBc234"}) {
    auto r = comoTelefono(std::string("/entrar") + consulta);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 302) << consulta;
    EXPECT_EQ(r->get_header_value("Location"), "/") << consulta;
    EXPECT_EQ(r->get_header_value("Set-Cookie"), kCookieEsperada) << consulta;
  }
  // With a trailing slash the path is not the entry page. Even the right code is not used: the
  // gate redirects to the plain path, without the query and without setting a cookie.
  auto barra = comoTelefono("/entrar/?c=ABC234", {{"Accept", "text/html"}});
  ASSERT_TRUE(barra);
  EXPECT_EQ(barra->status, 302);
  EXPECT_EQ(barra->get_header_value("Location"), "/entrar");
  EXPECT_FALSE(barra->has_header("Set-Cookie"));
}

// The phone's entry page names the shop as it is saved now, not as it was at start.
TEST_F(AccesoHTTP, LaEntradaMuestraElNombreGuardado) {
  // Saves through the store, behind the running server's back, so a name kept in memory since the
  // start would show up as the old one.
  store::Ajustes a(*base);
  auto t = a.Obtener();
  ASSERT_TRUE(t);
  t->nombre = "Nombre Nuevo";
  ASSERT_TRUE(a.Guardar(*t));
  auto r = comoTelefono("/entrar");
  ASSERT_TRUE(r);
  EXPECT_NE(r->body.find("Nombre Nuevo"), std::string::npos);
  EXPECT_EQ(r->body.find("Taller de prueba"), std::string::npos);
}

TEST_F(AccesoHTTP, RegeneracionCambiaElCodigoYLaCookie) {
  // Sent without a phone's Host, so it passes as the PC and needs no cookie.
  auto r = post("/api/acceso/regenerar", "");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  auto nuevo = srv->codigoAcceso();
  EXPECT_NE(nuevo, kCodigo);
  // The same 32-character alphabet as in the generator test, written as ranges.
  EXPECT_TRUE(std::regex_match(nuevo, std::regex("^[A-HJ-NP-Z2-9]{6}$"))) << nuevo;
  // The reply carries the new code twice: alone, and inside the link that opens the entry page
  // with it. The whole body is compared, so field order matters too.
  EXPECT_EQ(r->body, "{\"codigo_acceso\":\"" + nuevo + "\",\"url_conexion\":\"" + srv->info().URL +
                         "/entrar?c=" + nuevo + "\"}\n");
  // The caller gets the new cookie in the same reply; one that had entered with the old code would
  // otherwise be shut out by its own request.
  EXPECT_EQ(r->get_header_value("Set-Cookie"),
            "brevion_acceso=" + nuevo + "; Path=/; Max-Age=31536000; HttpOnly; SameSite=Lax");
  // The new code must be stored as well as live, or a restart would bring back another one.
  EXPECT_EQ(codigoGuardado(), nuevo);

  // The phone with the old cookie is sent to the entry page; the new one passes.
  auto viejo = comoTelefono("/", {{"Accept", "text/html"}, {"Cookie", "brevion_acceso=ABC234"}});
  ASSERT_TRUE(viejo);
  EXPECT_EQ(viejo->status, 302);
  auto api = comoTelefono("/api/info", {{"Cookie", "brevion_acceso=ABC234"}});
  ASSERT_TRUE(api);
  EXPECT_EQ(api->status, 401);
  auto bueno = comoTelefono("/api/info", {{"Cookie", "brevion_acceso=" + nuevo}});
  ASSERT_TRUE(bueno);
  EXPECT_EQ(bueno->status, 200);
  // An admitted phone is shown the current code in the server's information.
  EXPECT_NE(bueno->body.find("\"codigo_acceso\":\"" + nuevo + "\""), std::string::npos);
  auto entrada = comoTelefono("/entrar?c=" + nuevo);
  ASSERT_TRUE(entrada);
  EXPECT_EQ(entrada->status, 302);
}

TEST_F(AccesoHTTP, RegeneracionQueNoSeGuardaNoCambiaNada) {
  {
    // The inner block returns this connection before the request below makes the server use the
    // database.
    auto c = base->tomar();
    ASSERT_TRUE(c);
    // The trigger aborts updates that name the code's column and leaves other columns writable, so
    // the failure hits just the step under test.
    ASSERT_TRUE(
        c->script("CREATE TRIGGER bloquear BEFORE UPDATE OF codigo_acceso ON taller_info "
                  "BEGIN SELECT RAISE(ABORT, 'bloqueado'); END"));
  }
  auto r = post("/api/acceso/regenerar", "");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->body, "{\"error\":\"error interno: bloqueado\"}\n");
  // A cookie here would hand the caller a code that was never stored.
  EXPECT_FALSE(r->has_header("Set-Cookie"));
  // The live code may change only after the save succeeds. Changed earlier, it would differ from
  // the stored one and shut out phones holding the valid cookie.
  EXPECT_EQ(srv->codigoAcceso(), kCodigo);
  auto telefono = comoTelefono("/api/info", {{"Cookie", "brevion_acceso=ABC234"}});
  ASSERT_TRUE(telefono);
  EXPECT_EQ(telefono->status, 200);
}

// Saving and going live must happen as one step. Otherwise thread A could save X, thread B save Y
// and make it live, and then A make X live, leaving X in memory and Y in the database.
TEST_F(AccesoHTTP, RegeneracionesSimultaneasDejanElVivoIgualAlGuardado) {
  std::vector<std::thread> hilos;
  for (int i = 0; i < 6; ++i)
    hilos.emplace_back([this] {
      // Six threads make 30 requests in all. Their replies are not checked, since the test is
      // about the final state.
      for (int j = 0; j < 5; ++j) post("/api/acceso/regenerar", "");
    });
  // Both codes are read after the last thread ends; before that they could still be changing.
  for (auto& h : hilos) h.join();
  // Guards the next check, which would also hold if no regeneration had worked and the first code
  // were still in both places.
  EXPECT_NE(srv->codigoAcceso(), kCodigo);
  EXPECT_EQ(srv->codigoAcceso(), codigoGuardado());
}

}  // namespace
