// What a stranger's device on the shop's Wi-Fi can do to the server: how a
// request is framed on the connection, how many connections and how many
// access codes one device gets, where a redirect may point, who may frame our
// pages, and what an error answer may reveal.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fallos.hpp"
#include "netinfo/netinfo.hpp"
#include "server/acceso.hpp"
#include "server/cabeza.hpp"
#include "server/guardia.hpp"
#include "server/http.hpp"
#include "server/json_http.hpp"
#include "servidor_fixture.hpp"

namespace {

using namespace std::chrono_literals;

// Every answer on one connection until the server closes it: the statuses in
// order (bytes past one answer are kept for the next).
struct Respuestas {
  std::vector<int> estados;
  std::vector<std::string> cabezas, cuerpos;
};

Respuestas leerHastaCerrar(int s) {
  Respuestas r;
  std::string todo;
  char buf[16384];
  for (;;) {
    auto n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    todo.append(buf, static_cast<size_t>(n));
  }
  size_t pos = 0;
  while (pos < todo.size()) {
    auto fin = todo.find("\r\n\r\n", pos);
    if (fin == std::string::npos || todo.compare(pos, 9, "HTTP/1.1 ") != 0) break;
    auto cabeza = todo.substr(pos, fin - pos);
    size_t largo = 0;
    if (auto cl = cabeza.find("Content-Length: "); cl != std::string::npos)
      largo = std::stoul(cabeza.substr(cl + 16));
    r.estados.push_back(std::atoi(todo.c_str() + pos + 9));
    r.cabezas.push_back(cabeza);
    r.cuerpos.push_back(todo.substr(fin + 4, largo));
    pos = fin + 4 + largo;
  }
  return r;
}

std::string cabecera(const std::string& cabeza, const std::string& nombre) {
  auto i = cabeza.find("\r\n" + nombre + ": ");
  if (i == std::string::npos) return "";
  i += nombre.size() + 4;
  return cabeza.substr(i, cabeza.find("\r\n", i) - i);
}

const std::string kFin = "GET /api/info HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

// The server listening on every interface, reached from the machine's LAN
// address: to the server that is a device of the Wi-Fi, not the PC.
class RedTest : public ServidorTest {
 protected:
  std::string anfitrion() const override { return "0.0.0.0"; }
  void ajustarArranque(app::Arranque& a) override {
    // Long enough that no test can outwait it by being slow.
    a.primeraEsperaCodigo = std::chrono::hours(1);
  }
  std::string lan = netinfo::LANIP();

  bool hayLAN() const { return lan != "127.0.0.1" && parsearIPv4(lan); }
  static bool parsearIPv4(const std::string& ip) {
    in_addr a{};
    return inet_pton(AF_INET, ip.c_str(), &a) == 1;
  }

  // One request from `ip` on its own connection.
  Respuestas pedir(const std::string& ip, const std::string& peticion) {
    int s = conectarA(ip, puerto);
    if (s < 0) return {};
    enviarTodo(s, peticion);
    auto r = leerHastaCerrar(s);
    close(s);
    return r;
  }
};

TEST_F(RedTest, EncuadreDeVariasPeticionesEnUnaConexion) {
  struct Caso {
    const char* nombre;
    std::string bytes;  // sent at once, before reading anything
    std::vector<int> estados;
  };
  auto get = [](const std::string& ruta, const std::string& extra = "") {
    return "GET " + ruta + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
  };
  const std::string producto = R"({"nombre":"X"})";
  std::vector<Caso> casos = {
      {"dos peticiones en un paquete", get("/api/info") + kFin, {200, 200}},
      {"tres peticiones, una con cuerpo",
       get("/api/info") +
           "POST /api/productos HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 14\r\n\r\n" +
           producto + kFin,
       {200, 201, 200}},
      {"dos Content-Length distintos",
       "POST /api/productos HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 14\r\nContent-Length: "
       "2\r\n\r\n" +
           producto + kFin,
       {400}},
      {"el mismo Content-Length dos veces",
       "POST /api/productos HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 14\r\ncontent-length: "
       "14\r\n\r\n" +
           producto + kFin,
       {201, 200}},
      {"Content-Length con trozos",
       "POST /api/productos HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
       "14\r\nTransfer-Encoding: "
       "chunked\r\n\r\n" +
           producto + kFin,
       {400}},
      {"línea terminada en LF sola",
       "GET /api/info HTTP/1.1\r\nHost: 127.0.0.1\n\r\n" + kFin,
       {400}},
      {"cabecera plegada",
       "GET /api/info HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: 1\r\n  2\r\n\r\n" + kFin,
       {400}},
      {"nombre de cabecera con espacio",
       "GET /api/info HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length : 5\r\n\r\n" + kFin,
       {400}},
      // What follows a request the library cannot read is not read as one.
      {"método desconocido y otra detrás",
       "BREW / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + kFin,
       {400}},
      {"largo ilegible y otra detrás",
       "POST /api/productos HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1x\r\n\r\n" + kFin,
       {400}},
      // A Range the library would refuse reaches the gate and the handlers.
      {"Range ilegible en la API",
       get("/api/info", "Range: bytes=zz\r\nConnection: close\r\n"),
       {200}},
      {"Range ilegible sin acceso",
       "GET /api/info HTTP/1.1\r\nHost: brevion.test\r\nRange: bytes=zz\r\nConnection: "
       "close\r\n\r\n",
       {401}},
      {"Range válido de un estático",
       get("/app.js", "Range: bytes=0-9\r\nConnection: close\r\n"),
       {206}},
      {"Range imposible de un estático",
       get("/app.js", "Range: bytes=999999999-\r\nConnection: close\r\n"),
       {416}},
      {"cabecera interna enviada por el cliente",
       get("/app.js", "X-Brevion-Rango: bytes=0-9\r\nConnection: close\r\n"),
       {200}},
  };
  for (const auto& c : casos) {
    auto r = pedir("127.0.0.1", c.bytes);
    EXPECT_EQ(r.estados, c.estados) << c.nombre;
  }
}

TEST_F(RedTest, UnCuerpoCortadoCierraLaConexion) {
  // The client ends its side mid-body: the answer is 400 and what the client
  // had queued after is never read as a request.
  int s = conectarLocal(puerto);
  ASSERT_GE(s, 0);
  enviarTodo(s, "POST /api/productos HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{");
  shutdown(s, SHUT_WR);
  auto r = leerHastaCerrar(s);
  close(s);
  EXPECT_EQ(r.estados, std::vector<int>{400});
}

// A refused request with a long body is answered before the body is read:
// the client has not finished sending when the answer arrives, and the
// connection closes instead of swallowing the rest.
TEST_F(RedTest, RechazoSinLeerElCuerpo) {
  auto orden = post("/api/ordenes", R"({"equipo":"Celular"})");
  ASSERT_TRUE(orden && orden->status == 201) << (orden ? orden->body : "sin respuesta");
  struct Caso {
    const char* nombre;
    std::string cabeza;
    size_t largo;
    int estado;
  };
  std::vector<Caso> casos = {
      {"sin acceso",
       "POST /api/productos HTTP/1.1\r\nHost: brevion.test\r\nContent-Type: "
       "application/json\r\nContent-Length: 30000000\r\n\r\n",
       30'000'000, 401},
      {"adjunto anunciado demasiado grande",
       "POST /api/ordenes/1/adjuntos HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
       "video/mp4\r\nContent-Length: 100000000\r\n\r\n",
       100'000'000, 413},
      {"adjunto de una orden inexistente",
       "POST /api/ordenes/999/adjuntos HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
       "video/mp4\r\nContent-Length: 30000000\r\n\r\n",
       30'000'000, 404},
      {"JSON de 30 MB",
       "POST /api/productos HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
       "application/json\r\nContent-Length: 30000000\r\n\r\n{",
       30'000'000 - 1, 400},
  };
  for (const auto& c : casos) {
    auto [r, alResponder] = enviarHastaRespuesta(puerto, c.cabeza, c.largo);
    EXPECT_EQ(r.status, c.estado) << c.nombre << ": " << r.cuerpo;
    EXPECT_LT(alResponder, c.largo) << c.nombre << ": respondió tras recibir todo el cuerpo";
  }
}

TEST_F(RedTest, RedireccionNuncaSaleDelSitio) {
  struct Caso {
    const char* ruta;
    const char* destino;
  };
  std::vector<Caso> casos = {
      {"/%5Cevil.example//", "/%5Cevil.example/"},
      {"/%5C%5Cevil.example/./", "/%5C%5Cevil.example/"},
      {"/a//b%3Fx=1", "/a/b%3Fx=1"},
      {"/a//b%23x", "/a/b%23x"},
      {"/%C3%B1//x", "/%C3%B1/x"},
      {"/a//b?x=1&y=%20", "/a/b?x=1&y=%20"},
      {"/a//b?x=\\", "/a/b?x=%5C"},
      {"/%2F%2Fevil.example//", "/evil.example/"},
      {"/./%2e%2e/x//", "/x/"},
      {"/a%20b//c", "/a%20b/c"},
  };
  for (const auto& c : casos) {
    auto r = pedirCrudo(puerto, peticionHTTP("GET", c.ruta));
    EXPECT_EQ(r.status, 301) << c.ruta;
    EXPECT_EQ(cabecera(r.cabeza, "Location"), c.destino) << c.ruta;
  }
}

TEST_F(RedTest, SoloNuestrasPaginasEnmarcanLasNuestras) {
  auto orden = post("/api/ordenes", R"({"equipo":"Celular"})");
  ASSERT_TRUE(orden && orden->status == 201);
  struct Caso {
    const char* ruta;
    const char* politica;
  };
  std::vector<Caso> casos = {
      {"/", "frame-ancestors 'self'"},           {"/index.html", "frame-ancestors 'self'"},
      {"/entrar", "frame-ancestors 'self'"},     {"/orden/1/comprobante", "frame-ancestors 'self'"},
      {"/orden/1/a4", "frame-ancestors 'self'"}, {"/api/info", "frame-ancestors 'self'"},
      {"/no/existe", "frame-ancestors 'self'"},
  };
  for (const auto& c : casos) {
    auto r = get(c.ruta);
    ASSERT_TRUE(r) << c.ruta;
    EXPECT_EQ(r->get_header_value("X-Frame-Options"), "SAMEORIGIN") << c.ruta;
    EXPECT_EQ(r->get_header_value("Content-Security-Policy"), c.politica) << c.ruta;
  }
  // A page load refused by the gate is framed no more than an admitted one.
  auto r = pedir(
      lan, "GET / HTTP/1.1\r\nHost: " + lan + "\r\nAccept: text/html\r\nConnection: close\r\n\r\n");
  ASSERT_EQ(r.estados.size(), 1u);
  EXPECT_EQ(cabecera(r.cabezas[0], "X-Frame-Options"), "SAMEORIGIN");
}

TEST_F(RedTest, UnErrorNoMuestraRutasDelServidor) {
  auto orden = post("/api/ordenes", R"({"equipo":"Celular"})");
  ASSERT_TRUE(orden && orden->status == 201);
  // The attachments folder cannot be made: a file holds its name.
  fs::remove_all(carpeta.ruta / "adjuntos");
  std::ofstream(carpeta.ruta / "adjuntos") << "x";
  auto r = post("/api/ordenes/1/adjuntos", "foto", "image/jpeg");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->body.find(carpeta.ruta.string()), std::string::npos) << r->body;
  EXPECT_EQ(r->body.find('/'), std::string::npos) << r->body;
  EXPECT_TRUE(r->body.starts_with(R"({"error":"error interno: )")) << r->body;
}

TEST(DetallePublico, CalladoCuandoNombraUnArchivo) {
  struct Caso {
    const char* detalle;
    bool seMuestra;
  };
  std::vector<Caso> casos = {
      {"FOREIGN KEY constraint failed", true},
      {"disco lleno", true},
      {"escribir /srv/datos/adjuntos/3-1.mp4.subiendo: No space left on device", false},
      {"crear C:\\Taller\\datos\\adjuntos: Access denied", false},
      {"crear \"datos/adjuntos\": Not a directory", false},
  };
  for (const auto& c : casos) {
    auto publico = server::detallePublico(c.detalle);
    EXPECT_EQ(publico == c.detalle, c.seMuestra) << c.detalle;
    EXPECT_EQ(publico.find_first_of("/\\"), std::string::npos) << c.detalle;
  }
}

// More connections from one device without a session than it may hold: the extra ones get a
// Spanish 503 at once, the held ones are served, and the PC is never held up.
TEST_F(RedTest, ConexionesPorEquipoLimitadas) {
  if (!hayLAN()) GTEST_SKIP() << "esta máquina no tiene dirección de red local";
  constexpr int kExtra = 6;
  constexpr int kTotal = server::kConexionesPorAjeno + kExtra;
  const std::string inicio = "GET /api/info HTTP/1.1\r\n";
  const std::string resto = "Host: " + lan + "\r\nConnection: close\r\n\r\n";
  std::vector<int> socks;
  for (int i = 0; i < kTotal; ++i) {
    int s = conectarA(lan, puerto);
    ASSERT_GE(s, 0);
    enviarTodo(s, inicio);  // a head begun and not finished holds the connection
    socks.push_back(s);
  }
  // The PC meanwhile.
  for (int i = 0; i < 5; ++i) {
    auto r = get("/api/info");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
  }
  int servidas = 0, rechazadas = 0;
  std::string textoRechazo;
  for (int s : socks) send(s, resto.data(), resto.size(), MSG_NOSIGNAL);
  for (int s : socks) {
    auto r = leerHastaCerrar(s);
    close(s);
    if (r.estados == std::vector<int>{401}) ++servidas;  // no cookie: the gate answers
    if (r.estados == std::vector<int>{503}) {
      ++rechazadas;
      textoRechazo = r.cuerpos[0];
    }
  }
  EXPECT_EQ(servidas, server::kConexionesPorAjeno);
  EXPECT_EQ(rechazadas, kExtra);
  EXPECT_NE(textoRechazo.find("Demasiadas conexiones abiertas desde este equipo"),
            std::string::npos)
      << textoRechazo;
  // Once they are closed the device is served again.
  bool deNuevo = false;
  for (int i = 0; i < 200 && !deNuevo; ++i) {
    deNuevo = pedir(lan, inicio + resto).estados == std::vector<int>{401};
    if (!deNuevo) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(deNuevo);
}

// A stranger's pool so small that one address fills it.
class RedReservaChica : public RedTest {
 protected:
  static constexpr int kAjenas = 3;
  void ajustarArranque(app::Arranque& a) override {
    RedTest::ajustarArranque(a);
    a.conexionesAjenas = kAjenas;
  }
};

// With the strangers' pool full, an address that presented a named device's
// session is admitted from its own pool; removing the device takes that
// allowance away at once.
TEST_F(RedReservaChica, UnEquipoConocidoEntraConLaReservaAjenaLlena) {
  if (!hayLAN()) GTEST_SKIP() << "esta máquina no tiene dirección de red local";
  const std::string host = "Host: " + lan + "\r\n";
  auto nombrar = pedir(lan, "POST /api/dispositivos HTTP/1.1\r\n" + host +
                                "Cookie: brevion_acceso=ABC234\r\nContent-Type: "
                                "application/json\r\nContent-Length: 27\r\nConnection: "
                                "close\r\n\r\n{\"nombre\":\"Celular de Ana\"}");
  ASSERT_EQ(nombrar.estados, std::vector<int>{201});
  auto galleta = cabecera(nombrar.cabezas[0], "Set-Cookie");
  auto token = galleta.substr(galleta.find('=') + 1, 64);
  ASSERT_EQ(token.size(), 64u);

  // Connections without a session hold the whole pool: each is seen served
  // once, then holds a head begun and not finished. A place is given back
  // only after the client has seen its connection close, so one may still
  // be taken by the connection just used: it is tried again.
  const std::string inicio = "GET /api/info HTTP/1.1\r\n";
  std::vector<int> retenidas;
  for (int intento = 0; intento < 500 && retenidas.size() < kAjenas; ++intento) {
    int s = conectarA(lan, puerto);
    ASSERT_GE(s, 0);
    enviarTodo(s, "GET /entrar HTTP/1.1\r\n" + host + "\r\n");
    if (leerRespuesta(s).status != 200) {
      close(s);
      std::this_thread::sleep_for(20ms);
      continue;
    }
    enviarTodo(s, inicio);
    retenidas.push_back(s);
  }
  ASSERT_EQ(retenidas.size(), size_t{kAjenas});
  const std::string sinSesion = inicio + host + "Connection: close\r\n\r\n";
  const std::string conSesion =
      inicio + host + "Cookie: brevion_acceso=" + token + "\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(pedir(lan, conSesion).estados, std::vector<int>{503}) << "aún no se conoce";

  // The session arrives on a held connection: from now on the address is known.
  enviarTodo(retenidas[0], host + "Cookie: brevion_acceso=" + token + "\r\n\r\n");
  ASSERT_EQ(leerRespuesta(retenidas[0]).status, 200);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pedir(lan, conSesion).estados, std::vector<int>{200}) << i;
  // The decision is taken before any request is read: the address counts.
  EXPECT_EQ(pedir(lan, sinSesion).estados, std::vector<int>{401});

  auto lista = get("/api/dispositivos");
  ASSERT_TRUE(lista && lista->status == 200);
  auto id = nlohmann::json::parse(lista->body)[1]["id"].get<int>();
  auto quitar = cliente().Delete("/api/dispositivos/" + std::to_string(id));
  ASSERT_TRUE(quitar && quitar->status == 204);
  EXPECT_EQ(pedir(lan, conSesion).estados, std::vector<int>{503}) << "el dispositivo se quitó";
  for (int s : retenidas) close(s);
}

// A refusal to a peer without a session says "Connection: close" and the
// server closes: the request sent behind it on the same connection is never
// answered. A named device refused for want of owner mode keeps its
// connection; a caller with the code itself is not a session.
TEST_F(RedTest, RechazoSinSesionCierraLaConexion) {
  if (!hayLAN()) GTEST_SKIP() << "esta máquina no tiene dirección de red local";
  auto nombrar = pedir(lan, "POST /api/dispositivos HTTP/1.1\r\nHost: " + lan +
                                "\r\nCookie: brevion_acceso=ABC234\r\nContent-Type: "
                                "application/json\r\nContent-Length: 17\r\nConnection: "
                                "close\r\n\r\n{\"nombre\":\"Caja\"}");
  ASSERT_EQ(nombrar.estados, std::vector<int>{201});
  auto galleta = cabecera(nombrar.cabezas[0], "Set-Cookie");
  auto token = galleta.substr(galleta.find('=') + 1, 64);
  auto pin = cliente().Put("/api/dueno/pin", R"({"pin":"4321"})", "application/json");
  ASSERT_TRUE(pin && pin->status == 200) << (pin ? pin->body : "sin respuesta");

  auto pedido = [&](const std::string& linea, const std::string& extra = "") {
    return linea + " HTTP/1.1\r\nHost: " + lan + "\r\n" + extra + "\r\n";
  };
  auto galletaDe = [](const std::string& valor) {
    return "Cookie: brevion_acceso=" + valor + "\r\n";
  };
  const std::string ajeno = "Origin: http://otro.example\r\nContent-Length: 0\r\n";
  const std::string siguiente = pedido("GET /entrar", "Connection: close\r\n");
  struct Caso {
    const char* nombre;
    std::string peticion;
    std::vector<int> estados;  // a second answer only when the connection stays
  };
  std::vector<Caso> casos = {
      {"dispositivo con nombre sin modo dueño",
       pedido("DELETE /api/productos/1", galletaDe(token)),
       {403, 200}},
      {"el código en la cookie sin modo dueño",
       pedido("DELETE /api/productos/1", galletaDe("ABC234")),
       {403}},
      {"sin cookie", pedido("GET /api/info"), {401}},
      {"origen ajeno sin sesión", pedido("POST /api/productos", ajeno), {403}},
      {"código equivocado en la entrada", pedido("GET /entrar?c=ZZZ999"), {401}},
  };
  // Wrong codes in the cookie until the brake holds the device back.
  for (int i = 1; i < server::FrenoCodigos::kGratis; ++i)
    casos.push_back({"código equivocado en la cookie",
                     pedido("GET /api/info", galletaDe("MAL" + std::to_string(i))),
                     {401}});
  casos.push_back({"frenado", pedido("GET /api/info", galletaDe("MAL9")), {429}});
  for (const auto& c : casos) {
    auto r = pedir(lan, c.peticion + siguiente);
    EXPECT_EQ(r.estados, c.estados) << c.nombre;
    if (r.estados.empty()) continue;
    bool cierra = c.estados.size() == 1;
    EXPECT_EQ(cabecera(r.cabezas[0], "Connection") == "close", cierra) << c.nombre;
  }
}

// A device that guesses codes is made to wait, whether it guesses with the
// cookie or on the entry page; one that mistypes twice, or still holds the
// cookie of a replaced code, is not; the PC never is.
TEST_F(RedTest, IntentosDeCodigoFrenados) {
  if (!hayLAN()) GTEST_SKIP() << "esta máquina no tiene dirección de red local";
  auto conCookie = [&](const std::string& ip, const std::string& valor) {
    return "GET /api/info HTTP/1.1\r\nHost: " + ip + "\r\nCookie: brevion_acceso=" + valor +
           "\r\nConnection: close\r\n\r\n";
  };
  auto entrar = [&](const std::string& ip, const std::string& valor) {
    return "GET /entrar?c=" + valor + " HTTP/1.1\r\nHost: " + ip +
           "\r\nAccept: text/html\r\nConnection: close\r\n\r\n";
  };
  struct Paso {
    const char* nombre;
    std::string desde, peticion;
    int estado;
  };
  std::vector<Paso> pasos;
  for (int i = 0; i < 12; ++i)
    pasos.push_back({"cookie de un código reemplazado", lan, conCookie(lan, "VIEJO2"), 401});
  pasos.push_back({"equivoca el código", lan, entrar(lan, "ABC23A"), 401});
  pasos.push_back({"lo vuelve a equivocar", lan, entrar(lan, "ABC23B"), 401});
  pasos.push_back({"acierta", lan, entrar(lan, "ABC234"), 302});
  for (auto v : {"ZZZZZ1", "ZZZZZ2", "ZZZZZ3"})
    pasos.push_back({"adivina por cookie", lan, conCookie(lan, v), 401});
  for (auto v : {"ZZZZZ4", "ZZZZZ5"})
    pasos.push_back({"adivina en la entrada", lan, entrar(lan, v), 401});
  pasos.push_back({"sexto intento por cookie", lan, conCookie(lan, "ZZZZZ6"), 429});
  pasos.push_back({"sexto intento en la entrada", lan, entrar(lan, "ZZZZZ7"), 429});
  pasos.push_back({"ni el código bueno se mira", lan, entrar(lan, "ABC234"), 429});
  pasos.push_back({"ni la cookie buena", lan, conCookie(lan, "ABC234"), 429});
  pasos.push_back({"sin código la página de entrada sale", lan,
                   "GET /entrar HTTP/1.1\r\nHost: " + lan + "\r\nConnection: close\r\n\r\n", 200});
  for (int i = 0; i < 10; ++i)
    pasos.push_back(
        {"el PC equivoca", "127.0.0.1", entrar("127.0.0.1", "ZZZZZ" + std::to_string(i)), 401});
  pasos.push_back({"el PC acierta", "127.0.0.1", entrar("127.0.0.1", "ABC234"), 302});
  for (const auto& p : pasos) {
    auto r = pedir(p.desde, p.peticion);
    ASSERT_EQ(r.estados.size(), 1u) << p.nombre;
    EXPECT_EQ(r.estados[0], p.estado) << p.nombre << ": " << r.cuerpos[0].substr(0, 200);
    if (r.estados[0] != 429) continue;
    EXPECT_NE(r.cuerpos[0].find("Demasiados intentos con un código incorrecto. Espera 60 minutos"),
              std::string::npos)
        << p.nombre << ": " << r.cuerpos[0].substr(0, 300);
    EXPECT_EQ(cabecera(r.cabezas[0], "Retry-After"), "3600") << p.nombre;
  }
}

// The wait grows with each wrong code past the free ones, up to a ceiling.
TEST(FrenoCodigos, EsperasCrecientes) {
  using namespace std::chrono;
  server::FrenoCodigos f;
  auto t = server::Reloj::time_point{} + hours(1000);
  const std::string equipo = "192.168.1.20";
  struct Paso {
    seconds pasado;   // since the previous step
    int esperaAntes;  // seconds the device must wait before this try
  };
  // Tries as soon as allowed: five free, then 1, 2, 4, ... seconds apart.
  std::vector<Paso> pasos = {{0s, 0}, {0s, 0}, {0s, 0}, {0s, 0}, {0s, 0}, {0s, 1}, {1s, 0},
                             {0s, 2}, {2s, 0}, {0s, 4}, {3s, 1}, {1s, 0}, {0s, 8}};
  int n = 0;
  for (auto [pasado, esperaAntes] : pasos) {
    t += pasado;
    auto espera = f.turno(equipo, t);
    EXPECT_EQ(ceil<seconds>(espera).count(), esperaAntes) << "paso " << n;
    if (espera.count() == 0) f.fallo(equipo, "X" + std::to_string(n), t);
    ++n;
  }
  // Far past the free tries the wait stops growing.
  for (int i = 0; i < 40; ++i) {
    t += hours(1);
    ASSERT_EQ(f.turno(equipo, t).count(), 0) << i;
    f.fallo(equipo, "Y" + std::to_string(i), t);
  }
  EXPECT_EQ(f.turno(equipo, t), duration_cast<milliseconds>(server::FrenoCodigos::kEsperaMaxima));
  // Other devices, the IPv6 network of a device, and the PC.
  EXPECT_EQ(f.turno("192.168.1.21", t).count(), 0);
  EXPECT_EQ(f.turno("127.0.0.1", t).count(), 0);
  for (int i = 0; i < 6; ++i) f.fallo("fd00:1:2:3::10", "Z" + std::to_string(i), t);
  EXPECT_GT(f.turno("fd00:1:2:3::99", t).count(), 0) << "otra dirección de la misma red /64";
  EXPECT_EQ(f.turno("fd00:1:2:4::10", t).count(), 0);
  // The right code starts the device afresh.
  f.acierto(equipo);
  EXPECT_EQ(f.turno(equipo, t).count(), 0);
}

TEST(FrenoCodigos, RecuerdaUnNumeroAcotadoDeEquipos) {
  server::FrenoCodigos f;
  auto t = server::Reloj::time_point{} + std::chrono::hours(1000);
  for (int i = 0; i < 6; ++i) f.fallo("10.0.0.1", "A" + std::to_string(i), t);
  ASSERT_GT(f.turno("10.0.0.1", t).count(), 0);
  // Many other devices later: the oldest is let go, so memory stays bounded.
  for (size_t i = 0; i < server::FrenoCodigos::kEquiposMax; ++i) {
    auto ip = "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
    f.fallo(ip, "B", t + std::chrono::seconds(1));
  }
  EXPECT_EQ(f.turno("10.0.0.1", t + std::chrono::seconds(2)).count(), 0);
}

// Known addresses draw from a pool of their own, which strangers filling
// theirs cannot touch; a place goes back to the pool it came from.
TEST(LimiteConexiones, ReservaPropiaDeLasDireccionesConocidas) {
  server::DireccionesConocidas conocidas;
  server::LimiteConexiones l({.porIP = 2, .total = 3}, {.porIP = 2, .total = 3}, &conocidas);
  auto t = server::Reloj::now();
  conocidas.anotar("10.0.0.9", 7, t);
  conocidas.anotar("fd00:1:2:3::10", 8, t);
  std::vector<server::LimiteConexiones::Plaza> abiertas;
  struct Paso {
    const char* desde;
    bool admitida;
  };
  std::vector<Paso> pasos = {
      {"10.0.0.1", true},        {"10.0.0.1", true},
      {"10.0.0.1", false},                             // per device
      {"10.0.0.2", true},        {"10.0.0.3", false},  // strangers full
      {"10.0.0.9", true},        {"10.0.0.9", true},
      {"10.0.0.9", false},       // known, per device
      {"fd00:1:2:3::99", true},  // same /64
      {"fd00:1:2:3::98", false}, {"10.0.0.4", false},
      {"127.0.0.1", true},       {"texto sin dirección", false},
  };
  for (const auto& p : pasos) {
    auto plaza = l.admitir(p.desde);
    EXPECT_EQ(plaza.has_value(), p.admitida) << p.desde;
    if (plaza) abiertas.push_back(std::move(*plaza));
  }
  // A removed device's address is a stranger again; its places, freed
  // later, still go back to the known pool.
  conocidas.olvidar(8);
  EXPECT_FALSE(l.admitir("fd00:1:2:3::97")) << "olvidada: la reserva ajena sigue llena";
  abiertas.clear();
  conocidas.anotar("10.0.0.10", 9, t);
  for (auto [desde, admitida] : std::vector<Paso>{{"10.0.0.9", true},
                                                  {"10.0.0.9", true},
                                                  {"10.0.0.10", true},
                                                  {"10.0.0.10", false},  // known pool full
                                                  {"10.0.0.3", true},
                                                  {"10.0.0.3", true},
                                                  {"10.0.0.5", true},
                                                  {"10.0.0.6", false}}) {
    auto plaza = l.admitir(desde);
    EXPECT_EQ(plaza.has_value(), admitida) << "tras soltar todas: " << desde;
    if (plaza) abiertas.push_back(std::move(*plaza));
  }
  // Known only for a while after the device was last seen there.
  EXPECT_TRUE(conocidas.conocida(server::claveDeIP(*server::parsearIP("10.0.0.9")),
                                 t + server::DireccionesConocidas::kRecuerdo));
  EXPECT_FALSE(
      conocidas.conocida(server::claveDeIP(*server::parsearIP("10.0.0.9")),
                         t + server::DireccionesConocidas::kRecuerdo + std::chrono::seconds(1)));
}

TEST(Cabeza, FinYRevision) {
  struct Caso {
    const char* nombre;
    std::string texto;
    size_t fin;            // 0: incomplete; npos: malformed
    int rechazo;           // when complete
    std::string esperada;  // the head handed on, when not refused
  };
  const auto npos = std::string::npos;
  std::vector<Caso> casos = {
      {"incompleta", "GET / HTTP/1.1\r\nHost: a\r\n", 0, 0, ""},
      {"completa con cuerpo detrás", "GET / HTTP/1.1\r\nHost: a\r\n\r\nXYZ", 27, 0,
       "GET / HTTP/1.1\r\nHost: a\r\n\r\n"},
      {"LF suelto", "GET / HTTP/1.1\nHost: a\r\n\r\n", npos, 0, ""},
      {"línea vacía al principio", "\r\nGET / HTTP/1.1\r\n\r\n", npos, 0, ""},
      {"Range pasa con otro nombre", "GET / HTTP/1.1\r\nrange:  bytes=0-1 \r\n\r\n", 38, 0,
       "GET / HTTP/1.1\r\nX-Brevion-Rango: bytes=0-1\r\n\r\n"},
      {"el nombre interno del cliente se quita",
       "GET / HTTP/1.1\r\nX-Brevion-Rango: bytes=0-1\r\nA: b\r\n\r\n", 52, 0,
       "GET / HTTP/1.1\r\nA: b\r\n\r\n"},
      {"largos distintos", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 57,
       400, ""},
      {"largo y trozos",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n", 66, 400, ""},
      {"sin dos puntos", "GET / HTTP/1.1\r\nHost\r\n\r\n", 24, 400, ""},
  };
  for (const auto& c : casos) {
    auto fin = server::finDeCabeza(c.texto);
    EXPECT_EQ(fin, c.fin) << c.nombre;
    if (fin == 0 || fin == npos) continue;
    auto r = server::revisarCabeza(std::string_view(c.texto).substr(0, fin));
    EXPECT_EQ(r.rechazo, c.rechazo) << c.nombre;
    if (c.rechazo == 0) {
      EXPECT_EQ(r.texto, c.esperada) << c.nombre;
    }
  }
}

}  // namespace
