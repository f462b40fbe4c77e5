// A bounded stream of hostile requests against the running program on
// loopback: every one gets its proper refusal, the program survives, and the
// database is intact and unchanged afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fallos.hpp"
#include "proceso.hpp"
#include "servidor_fixture.hpp"

namespace {

struct Caso {
  std::string nombre;
  std::string peticion;
  int status;
  std::string cuerpo;  // the whole body, or its start when `prefijo`
  bool prefijo = false;
  bool cortar = false;  // the client stops sending after the bytes above
};

std::string errorJSON(const std::string& texto) {
  return R"({"error":")" + texto + "\"}\n";
}

const std::string kPlano404 = "404 page not found\n";
const std::string kCierre = "Connection: close\r\n";

std::vector<Caso> casos() {
  auto post = [](std::string ruta, std::string cuerpo) {
    return peticionHTTP("POST", ruta, cuerpo);
  };
  std::string enorme(2 << 20, ' ');
  enorme.front() = '{';
  return {
      // Refused by the HTTP layer before any handler.
      {"método desconocido", "BREW / HTTP/1.1\r\n" + kCierre + "\r\n", 400, "400 Bad Request"},
      {"TRACE", "TRACE / HTTP/1.1\r\n" + kCierre + "\r\n", 400, "400 Bad Request"},
      {"línea basura", "basura\r\n\r\n", 400, "400 Bad Request"},
      {"versión HTTP/9.9", "GET / HTTP/9.9\r\n" + kCierre + "\r\n", 400, "400 Bad Request"},
      {"cabecera de 9000 bytes",
       "GET / HTTP/1.1\r\nX-Larga: " + std::string(9000, 'a') + "\r\n" + kCierre + "\r\n", 400,
       "400 Bad Request"},
      {"ruta de 10000 bytes",
       "GET /" + std::string(10000, 'a') + " HTTP/1.1\r\n" + kCierre + "\r\n", 414,
       "414 Request URI Too Long"},
      // Odd paths and methods reach the file server.
      {"ruta inexistente", peticionHTTP("GET", "/nada/aqui"), 404, kPlano404},
      {"byte nulo en la ruta", peticionHTTP("GET", "/%00"), 404, kPlano404},
      {"PATCH de la API", peticionHTTP("PATCH", "/api/productos", "{}"), 404, kPlano404},
      {"puntos en la ruta", peticionHTTP("GET", "/../../etc/passwd"), 301,
       "<a href=\"/etc/passwd\">Moved Permanently</a>.\n\n"},
      {"largo que desborda", "POST /x HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n",
       400, "400 Bad Request"},
      {"largo con letras", "POST /api/productos HTTP/1.1\r\nContent-Length: 12abc\r\n\r\n{}", 400,
       "400 Bad Request"},
      // A chunk size that is no number, found while the body is drained
      // after the answer was decided: the answer stands.
      {"trozo roto tras un 404",
       "POST /nada HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n" + kCierre +
           "\r\nzz\r\n",
       404, kPlano404},
      {"trozo roto sin acceso",
       "POST /api/productos HTTP/1.1\r\nHost: brevion.test\r\nTransfer-Encoding: chunked\r\n" +
           kCierre + "\r\nzz\r\n",
       401, errorJSON("Acceso no autorizado. Escanea el QR o pide el código al encargado.")},
      // JSON bodies.
      {"cuerpo vacío", post("/api/productos", ""), 400,
       errorJSON("el cuerpo de la solicitud está vacío")},
      {"JSON cortado", post("/api/productos", "{\"nombre\":"), 400, errorJSON("unexpected EOF")},
      {"clave desconocida", post("/api/productos", R"({"x":1})"), 400,
       errorJSON(R"(json: unknown field \"x\")")},
      {"tipo equivocado", post("/api/productos", R"({"nombre":5})"), 400,
       R"({"error":"json: cannot unmarshal number)", true},
      {"arreglo por objeto", post("/api/productos", "[1,2]"), 400,
       R"({"error":"json: cannot unmarshal array)", true},
      {"basura por JSON", post("/api/productos", "hola"), 400, R"({"error":"invalid character 'h')",
       true},
      {"nombre en blanco", post("/api/productos", R"({"nombre":"   "})"), 400,
       errorJSON("el producto necesita un nombre")},
      {"cuerpo de 2 MiB", post("/api/productos", enorme), 400,
       errorJSON("http: request body too large")},
      {"cuerpo que no llega",
       "POST /api/productos HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
       "application/json\r\nContent-Length: 100\r\n" +
           kCierre + "\r\n{\"nombre\"",
       400, errorJSON("unexpected EOF"), false, true},
      // Refused before its body matters: answered without waiting for it.
      {"sin acceso y cuerpo que no llega",
       "POST /api/productos HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: "
       "100\r\n" +
           kCierre + "\r\n{\"nombre\"",
       401, errorJSON("Acceso no autorizado. Escanea el QR o pide el código al encargado."), false,
       true},
      {"delta de texto", post("/api/productos/1/stock", R"({"delta":"x"})"), 400,
       R"({"error":"json: cannot unmarshal string)", true},
      {"venta sin líneas", post("/api/ventas", R"({"items":[]})"), 400,
       errorJSON("agrega al menos un producto")},
      {"venta de producto inexistente",
       post("/api/ventas", R"({"items":[{"producto_id":999999,"cantidad":1}]})"), 404,
       errorJSON("no encontrado")},
      {"línea de venta mal tipada", post("/api/ventas", R"({"items":[{"producto_id":"a"}]})"), 400,
       R"({"error":"json: cannot unmarshal string)", true},
      {"ajustes cortados", peticionHTTP("PUT", "/api/ajustes", "{"), 400,
       errorJSON("unexpected EOF")},
      // Path ids.
      {"id con letras", peticionHTTP("PUT", "/api/productos/abc", "{}"), 400,
       errorJSON("id inválido")},
      {"id cero", peticionHTTP("GET", "/api/productos/0"), 400, errorJSON("id inválido")},
      {"id negativo", peticionHTTP("DELETE", "/api/productos/-1"), 400, errorJSON("id inválido")},
      {"id decimal", peticionHTTP("GET", "/api/productos/1.5"), 400, errorJSON("id inválido")},
      {"id enorme", peticionHTTP("GET", "/api/productos/99999999999999999999"), 400,
       errorJSON("id inválido")},
      {"producto inexistente", peticionHTTP("GET", "/api/productos/999999"), 404,
       errorJSON("no encontrado")},
      {"gasto de orden con letras", post("/api/ordenes/abc/gastos", "{}"), 400,
       errorJSON("id inválido")},
      {"gasto de orden inexistente", post("/api/ordenes/999999/gastos", "no es JSON"), 404,
       errorJSON("no encontrado")},
  };
}

// Sends one case on its own connection and says what went wrong, if anything.
std::string probar(int puerto, const Caso& c) {
  int s = conectarLocal(puerto);
  if (s < 0) return "sin conexión";
  RespuestaCruda r;
  if (enviarTodo(s, c.peticion)) {
    if (c.cortar) shutdown(s, SHUT_WR);
    r = leerRespuesta(s);
  }
  close(s);
  // A client that stopped sending mid-body may get no answer at all: the
  // library drops such a connection instead of writing to it.
  if (c.cortar && r.status == 0) return "";
  if (r.status != c.status) return "estado " + std::to_string(r.status);
  bool igual = c.prefijo ? r.cuerpo.starts_with(c.cuerpo) : r.cuerpo == c.cuerpo;
  if (!igual) return "cuerpo " + r.cuerpo.substr(0, 200);
  return "";
}

// A client that sends a request a few bytes at a time.
std::string probarLento(int puerto, const Caso& c) {
  int s = conectarLocal(puerto);
  if (s < 0) return "sin conexión";
  for (size_t i = 0; i < c.peticion.size(); i += 7) {
    if (!enviarTodo(s, std::string_view(c.peticion).substr(i, 7))) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  auto r = leerRespuesta(s);
  close(s);
  if (r.status != c.status || (!c.cuerpo.empty() && r.cuerpo != c.cuerpo))
    return "lento: " + std::to_string(r.status) + " " + r.cuerpo;
  return "";
}

}  // namespace

TEST(FallosPeticiones, MilesDePeticionesHostilesSinDanio) {
  CarpetaTemporal t;
  int puerto = puertoLibre();
  auto datos = (t.ruta / "datos").string();
  Proceso p({"-port", std::to_string(puerto), "-data", datos, "-abrir=false"}, t.ruta.string());
  ASSERT_TRUE(esperarPuerto(puerto)) << leerArchivo(p.errores);
  auto creado = pedirCrudo(
      puerto, peticionHTTP("POST", "/api/productos", R"({"nombre":"Pantalla","stock":5})"));
  ASSERT_EQ(creado.status, 201) << creado.cuerpo;

  auto lista = casos();
  constexpr int kRondas = 60, kHilos = 4;
  std::mutex mu;
  std::vector<std::string> errores;
  std::atomic<int> enviadas = 0;
  std::vector<std::thread> hilos;
  for (int h = 0; h < kHilos; ++h) {
    hilos.emplace_back([&, h] {
      for (int ronda = h; ronda < kRondas; ronda += kHilos) {
        for (const auto& c : lista) {
          auto e = probar(puerto, c);
          ++enviadas;
          if (e.empty()) continue;
          std::lock_guard l(mu);
          if (errores.size() < 20) errores.push_back(c.nombre + ": " + e);
        }
      }
    });
  }
  // Slow clients meanwhile: a good request and a refused one, trickled in.
  auto lento1 = probarLento(puerto, {"", peticionHTTP("GET", "/api/productos/1"), 200, ""});
  auto lento2 = probarLento(puerto, {"", peticionHTTP("POST", "/api/productos", "{\"nombre\":"),
                                     400, errorJSON("unexpected EOF")});
  for (auto& h : hilos) h.join();

  EXPECT_GE(enviadas.load(), 2000);
  for (const auto& e : errores) ADD_FAILURE() << e;
  EXPECT_EQ(lento1, "");
  EXPECT_EQ(lento2, "");

  // Still serving, and nothing reached the database.
  EXPECT_EQ(p.esperar(std::chrono::milliseconds(0)), -1) << "el programa terminó";
  EXPECT_EQ(pedirCrudo(puerto, peticionHTTP("GET", "/api/productos/1")).status, 200);
  BaseExterna base(datos + "/taller.db");
  EXPECT_EQ(base.texto("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(base.entero("SELECT count(*) FROM productos"), 1);
  EXPECT_EQ(base.entero("SELECT count(*) FROM ventas"), 0);
  EXPECT_EQ(base.entero("SELECT count(*) FROM gastos"), 0);
  EXPECT_EQ(base.entero("SELECT stock FROM productos WHERE id = 1"), 5);
}

// A burst of new connections at once, each sending its first byte alone: a
// short listen queue overflows, the kernel answers with SYN cookies and may
// drop that first byte, so the request arrives as "ET /..." and gets a 400.
TEST(FallosPeticiones, RafagaDeConexionesNoPierdeElPrimerByte) {
  CarpetaTemporal t;
  int puerto = puertoLibre();
  Proceso p({"-port", std::to_string(puerto), "-data", (t.ruta / "d").string(), "-abrir=false"},
            t.ruta.string());
  ASSERT_TRUE(esperarPuerto(puerto)) << leerArchivo(p.errores);
  constexpr int kClientes = 200;
  std::barrier salida(kClientes);
  std::atomic<int> bien = 0;
  std::vector<std::thread> clientes;
  for (int i = 0; i < kClientes; ++i) {
    clientes.emplace_back([&] {
      salida.arrive_and_wait();
      int c = conectarLocal(puerto);
      if (c < 0) return;
      auto pet = peticionHTTP("GET", "/api/productos");
      if (enviarTodo(c, pet.substr(0, 1))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        if (enviarTodo(c, pet.substr(1)) && leerRespuesta(c).status == 200) ++bien;
      }
      close(c);
    });
  }
  for (auto& c : clientes) c.join();
  EXPECT_EQ(bien.load(), kClientes);
}
