// Fault tests that take minutes: make faults. Same helpers as the quick ones
// in tests/, more rounds and the waits that the HTTP time limits impose.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "fallos.hpp"

TEST(FallosLentos, VeinteMuertesDuranteVentasYGastos) {
  matarDuranteVentas(20);
}

// The program running on a fresh data folder.
struct Servidor {
  CarpetaTemporal t;
  int puerto = puertoLibre();
  Proceso p{{"-port", std::to_string(puerto), "-data", (t.ruta / "d").string(), "-abrir=false"},
            t.ruta.string()};
};

TEST(FallosLentos, DoscientosClientesLentosNoDetienenAlResto) {
  Servidor s;
  ASSERT_TRUE(esperarPuerto(s.puerto));
  // 200 connections that send their head one byte every 20 ms (about 2 s).
  std::atomic<int> lentosBien = 0;
  std::vector<std::thread> lentos;
  for (int i = 0; i < 200; ++i) {
    lentos.emplace_back([&] {
      int c = conectarLocal(s.puerto);
      if (c < 0) return;
      std::string pet = peticionHTTP("GET", "/api/resumen");
      for (char ch : pet) {
        if (!enviarTodo(c, std::string_view(&ch, 1))) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      auto st = leerRespuesta(c).status;
      if (st == 200)
        ++lentosBien;
      else
        std::fprintf(stderr, "cliente lento: estado %d\n", st);
      close(c);
    });
  }
  int normales = 0;
  for (int i = 0; i < 200; ++i)
    if (pedirCrudo(s.puerto, peticionHTTP("GET", "/api/productos")).status == 200) ++normales;
  for (auto& h : lentos) h.join();
  EXPECT_EQ(normales, 200);
  EXPECT_EQ(lentosBien, 200);
  EXPECT_EQ(s.p.esperar(std::chrono::milliseconds(0)), -1) << "el programa terminó";
}

// Killed while it copies the database into the backups folder: only whole
// copies ever carry the backup name.
TEST(FallosLentos, MuerteDuranteUnaCopiaNoDejaCopiaParcial) {
  CarpetaTemporal t;
  auto datos = (t.ruta / "datos").string();
  int puerto = puertoLibre();
  std::vector<std::string> args = {"-port",        std::to_string(puerto), "-data", datos,
                                   "-abrir=false", "-backup-horas",        "0"};
  {
    Proceso p(args, t.ruta.string());
    ASSERT_TRUE(esperarPuerto(puerto)) << leerArchivo(p.errores);
    p.senal(SIGTERM);
    ASSERT_EQ(p.esperar(), 0);
  }
  constexpr int kOrdenes = 12000;  // about 50 MB with their signatures: a copy takes a while
  {
    BaseExterna b(datos + "/taller.db");
    ASSERT_TRUE(b.ejecutar(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kOrdenes) +
        ") INSERT INTO ordenes (equipo, firma) SELECT 'Celular', randomblob(4000) FROM n"));
  }
  auto backups = fs::path(datos) / "backups";
  for (int espera : {30, 120, 300, 700}) {
    Proceso p(args, t.ruta.string());
    ASSERT_TRUE(esperarPuerto(puerto)) << leerArchivo(p.errores);
    std::thread copia([&] { pedirCrudo(puerto, peticionHTTP("POST", "/api/backup")); });
    std::this_thread::sleep_for(std::chrono::milliseconds(espera));
    p.senal(SIGKILL);
    copia.join();
    p.esperar();
    if (!fs::exists(backups)) continue;
    for (const auto& f : fs::directory_iterator(backups)) {
      if (f.path().extension() != ".db") continue;
      SCOPED_TRACE(f.path().filename().string() + " tras " + std::to_string(espera) + " ms");
      BaseExterna copiaDB(f.path().string());
      EXPECT_EQ(copiaDB.texto("PRAGMA integrity_check"), "ok");
      EXPECT_EQ(copiaDB.entero("SELECT count(*) FROM ordenes"), kOrdenes);
    }
  }
  // After the crashes the program lists and makes copies as always.
  Proceso p(args, t.ruta.string());
  ASSERT_TRUE(esperarPuerto(puerto)) << leerArchivo(p.errores);
  EXPECT_EQ(pedirCrudo(puerto, peticionHTTP("GET", "/api/backups")).status, 200);
  auto r = pedirCrudo(puerto, peticionHTTP("POST", "/api/backup"));
  EXPECT_TRUE(r.status == 201 || r.cuerpo.find("already exists") != std::string::npos) << r.cuerpo;
  BaseExterna b(datos + "/taller.db");
  EXPECT_EQ(b.texto("PRAGMA integrity_check"), "ok");
}
