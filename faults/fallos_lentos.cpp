// Fault tests that take minutes: make faults. Same helpers as the quick ones
// in tests/, more rounds and the waits that the HTTP time limits impose.
#include <gtest/gtest.h>

#include <atomic>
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

TEST(FallosLentos, CuerpoQueSeRompeAlDescartarloNoCambiaLaRespuesta) {
  Servidor s;
  ASSERT_TRUE(esperarPuerto(s.puerto));
  // A chunk whose size is no number: the library waits for the rest until its
  // read limit, then fails the drain; the file server's answer stands.
  auto r = pedirCrudo(s.puerto,
                      "POST /nada HTTP/1.1\r\nTransfer-Encoding: chunked\r\nConnection: "
                      "close\r\n\r\nzz\r\n");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.cuerpo, "404 page not found\n");
}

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
      if (leerRespuesta(c).status == 200) ++lentosBien;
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
