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
