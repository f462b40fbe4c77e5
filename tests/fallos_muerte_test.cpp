// The program killed with SIGKILL in the middle of its work, as when the
// power goes: after a restart the database is sound and every record is whole
// or absent.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fallos.hpp"
#include "proceso.hpp"
#include "servidor_fixture.hpp"

TEST(FallosMuerte, VentasYGastosEnCursoQuedanEnterosOAusentes) {
  matarDuranteVentas(3);
}

TEST(FallosMuerte, SubidaCortadaNoDejaAdjuntoYUnArchivoPerdidoDaElPlano404) {
  CarpetaTemporal t;
  auto datos = (t.ruta / "datos").string();
  int puerto = puertoLibre();
  std::vector<std::string> args = {"-port", std::to_string(puerto), "-data", datos, "-abrir=false"};
  {
    Proceso p(args, t.ruta.string());
    ASSERT_TRUE(esperarPuerto(puerto)) << leerArchivo(p.errores);
    auto r = pedirCrudo(puerto, peticionHTTP("POST", "/api/ordenes", R"({"equipo":"Celular"})"));
    ASSERT_EQ(r.status, 201) << r.cuerpo;
    // Half of a 64 MiB video, then the power goes.
    int s = conectarLocal(puerto);
    ASSERT_GE(s, 0);
    ASSERT_TRUE(enviarTodo(s,
                           "POST /api/ordenes/1/adjuntos?nombre=video.mp4 HTTP/1.1\r\nHost: "
                           "127.0.0.1\r\nContent-Type: video/mp4\r\nContent-Length: " +
                               std::to_string(64 << 20) + "\r\n\r\n"));
    std::string trozo(1 << 20, 'v');
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(enviarTodo(s, trozo));
    p.senal(SIGKILL);
    p.esperar();
    close(s);
  }
  Proceso p(args, t.ruta.string());
  ASSERT_TRUE(esperarPuerto(puerto)) << leerArchivo(p.errores);
  // The half-written file is deleted at start-up, not kept for ever.
  EXPECT_TRUE(fs::is_empty(fs::path(datos) / "adjuntos"));
  EXPECT_EQ(pedirCrudo(puerto, peticionHTTP("GET", "/api/ordenes/1/adjuntos")).cuerpo, "[]\n");
  auto huerfano = pedirCrudo(puerto, peticionHTTP("GET", "/api/ordenes/1/adjuntos/1"));
  EXPECT_EQ(huerfano.status, 404);
  EXPECT_EQ(huerfano.cuerpo, "404 page not found\n");
  {
    BaseExterna b(datos + "/taller.db");
    EXPECT_EQ(b.texto("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(b.entero("SELECT count(*) FROM adjuntos"), 0);
  }

  // A whole upload whose file later disappears: listed, but served as the plain 404.
  auto r = pedirCrudo(puerto, peticionHTTP("POST", "/api/ordenes/1/adjuntos?nombre=f.jpg",
                                           std::string(1000, 'j'), "image/jpeg"));
  ASSERT_EQ(r.status, 201) << r.cuerpo;
  auto desde = r.cuerpo.find("\"url\":\"") + 7;
  auto url = r.cuerpo.substr(desde, r.cuerpo.find('"', desde) - desde);
  EXPECT_EQ(pedirCrudo(puerto, peticionHTTP("GET", url)).status, 200) << url;
  for (const auto& f : fs::directory_iterator(fs::path(datos) / "adjuntos"))
    if (f.path().extension() == ".jpg") fs::remove(f.path());
  auto perdido = pedirCrudo(puerto, peticionHTTP("GET", url));
  EXPECT_EQ(perdido.status, 404);
  EXPECT_EQ(perdido.cuerpo, "404 page not found\n");
}

// A stop between an upload's rename and its row leaves a whole file that no
// attachment names: start-up removes it, and only files of that kind.
TEST(FallosMuerte, ArranqueBorraLosArchivosDeAdjuntosSinRegistro) {
  CarpetaTemporal t;
  auto datos = (t.ruta / "datos").string();
  auto adjuntos = fs::path(datos) / "adjuntos";
  int puerto = puertoLibre();
  std::vector<std::string> args = {"-port", std::to_string(puerto), "-data", datos, "-abrir=false"};
  std::string conFila;
  {
    Proceso p(args, t.ruta.string());
    ASSERT_TRUE(esperarPuerto(puerto)) << leerArchivo(p.errores);
    ASSERT_EQ(
        pedirCrudo(puerto, peticionHTTP("POST", "/api/ordenes", R"({"equipo":"Celular"})")).status,
        201);
    auto r = pedirCrudo(puerto, peticionHTTP("POST", "/api/ordenes/1/adjuntos?nombre=f.jpg",
                                             std::string(1000, 'j'), "image/jpeg"));
    ASSERT_EQ(r.status, 201) << r.cuerpo;
    for (const auto& f : fs::directory_iterator(adjuntos)) conFila = f.path().filename().string();
    p.senal(SIGKILL);
    p.esperar();
  }
  struct Caso {
    std::string nombre;
    bool queda;
  };
  const std::string hex = "0123456789abcdef0123456789abcdef";
  const std::vector<Caso> casos = {
      {conFila, true},                            // has its row
      {hex + ".jpg", false},                      // renamed, row never written
      {hex.substr(0, 31) + "e.bin", false},       // any extension the store gives
      {hex + ".mp4.subiendo", false},             // half-written
      {"ABCDEF" + hex.substr(6) + ".jpg", true},  // not a name the store gives
      {hex.substr(1) + ".jpg", true},             // one digit short
      {"léeme.txt", true},                        // someone's own file
  };
  for (const auto& c : casos)
    if (c.nombre != conFila) std::ofstream(adjuntos / c.nombre) << "x";
  fs::create_directory(adjuntos / (hex.substr(0, 30) + "ff.jpg"));  // a folder is never removed

  Proceso p(args, t.ruta.string());
  ASSERT_TRUE(esperarPuerto(puerto)) << leerArchivo(p.errores);
  for (const auto& c : casos) EXPECT_EQ(fs::exists(adjuntos / c.nombre), c.queda) << c.nombre;
  EXPECT_TRUE(fs::is_directory(adjuntos / (hex.substr(0, 30) + "ff.jpg")));
  auto lista = pedirCrudo(puerto, peticionHTTP("GET", "/api/ordenes/1/adjuntos"));
  EXPECT_NE(lista.cuerpo.find("\"f.jpg\""), std::string::npos) << lista.cuerpo;
  EXPECT_EQ(pedirCrudo(puerto, peticionHTTP("GET", "/api/ordenes/1/adjuntos/1")).status, 200);
}
