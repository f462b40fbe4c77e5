// The program when what it stands on misbehaves: a database file held
// locked by another process, a disk that fills up.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "fallos.hpp"
#include "proceso.hpp"
#include "servidor_fixture.hpp"

TEST(FallosRecursos, BaseBloqueadaPorOtroProcesoEsperaYResponde) {
  CarpetaTemporal t;
  auto datos = (t.ruta / "datos").string();
  int puerto = puertoLibre();
  Proceso p({"-port", std::to_string(puerto), "-data", datos, "-abrir=false"}, t.ruta.string());
  ASSERT_TRUE(esperarPuerto(puerto)) << leerArchivo(p.errores);
  auto r = pedirCrudo(puerto, peticionHTTP("POST", "/api/productos",
                                           R"({"nombre":"Batería","stock":10,"precio":20})"));
  ASSERT_EQ(r.status, 201) << r.cuerpo;

  // Another process takes the write lock, writes, and holds it for two seconds.
  int tubo[2];
  ASSERT_EQ(pipe(tubo), 0);
  pid_t hijo = fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    sqlite3* db = nullptr;
    sqlite3_open((datos + "/taller.db").c_str(), &db);
    int ok = sqlite3_exec(db,
                          "BEGIN EXCLUSIVE; INSERT INTO productos (nombre) VALUES ('del otro "
                          "proceso')",
                          nullptr, nullptr, nullptr) == SQLITE_OK;
    char c = ok ? '1' : '0';
    if (write(tubo[1], &c, 1) != 1) _exit(1);
    sleep(2);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(tubo[0], &c, 1), 1);
  ASSERT_EQ(c, '1') << "el otro proceso no tomó el bloqueo";

  // Reads go on; writes wait for the lock and then succeed after the other
  // process's row.
  RespuestaCruda lista, nuevo, venta;
  std::thread t1([&] { lista = pedirCrudo(puerto, peticionHTTP("GET", "/api/productos/1")); });
  std::thread t2([&] {
    nuevo = pedirCrudo(puerto, peticionHTTP("POST", "/api/productos", R"({"nombre":"Cable"})"));
  });
  std::thread t3([&] {
    venta = pedirCrudo(puerto, peticionHTTP("POST", "/api/ventas",
                                            R"({"items":[{"producto_id":1,"cantidad":2}]})"));
  });
  t1.join();
  t2.join();
  t3.join();
  int estado = 0;
  waitpid(hijo, &estado, 0);
  close(tubo[0]);
  close(tubo[1]);

  EXPECT_EQ(lista.status, 200) << lista.cuerpo;
  EXPECT_EQ(nuevo.status, 201) << nuevo.cuerpo;
  EXPECT_EQ(venta.status, 201) << venta.cuerpo;
  BaseExterna b(datos + "/taller.db");
  EXPECT_EQ(b.entero("SELECT id FROM productos WHERE nombre = 'del otro proceso'"), 2);
  EXPECT_EQ(b.entero("SELECT id FROM productos WHERE nombre = 'Cable'"), 3);
  EXPECT_EQ(b.entero("SELECT stock FROM productos WHERE id = 1"), 8);
  EXPECT_EQ(b.texto("PRAGMA integrity_check"), "ok");
}

// A data folder on a small file system of its own, unmounted at the end.
struct DiscoPequeno {
  fs::path ruta;
  bool montado = false;
  explicit DiscoPequeno(fs::path r) : ruta(std::move(r)) {
    fs::create_directories(ruta);
    montado = mount("tmpfs", ruta.c_str(), "tmpfs", 0, "size=8m") == 0;
  }
  ~DiscoPequeno() {
    if (montado) umount2(ruta.c_str(), MNT_DETACH);
  }
};

TEST(FallosRecursos, DiscoLlenoDuranteUnaSubida) {
  CarpetaTemporal t;
  DiscoPequeno disco(t.ruta / "datos");
  if (!disco.montado) GTEST_SKIP() << "no se puede montar un tmpfs aquí";
  auto datos = disco.ruta.string();
  int puerto = puertoLibre();
  Proceso p({"-port", std::to_string(puerto), "-data", datos, "-abrir=false"}, t.ruta.string());
  ASSERT_TRUE(esperarPuerto(puerto)) << leerArchivo(p.errores);
  auto r = pedirCrudo(puerto, peticionHTTP("POST", "/api/ordenes", R"({"equipo":"Tablet"})"));
  ASSERT_EQ(r.status, 201) << r.cuerpo;

  // 16 MiB into 8: refused before a byte is written, keeping the database's
  // reserve, and answered without waiting for the body (the client reads
  // while it sends).
  r = enviarHastaRespuesta(puerto,
                           "POST /api/ordenes/1/adjuntos?nombre=v.mp4 HTTP/1.1\r\nHost: "
                           "127.0.0.1\r\nContent-Type: video/mp4\r\nContent-Length: " +
                               std::to_string(16 << 20) + "\r\n\r\n",
                           16 << 20)
          .r;
  EXPECT_EQ(r.status, 507);
  EXPECT_EQ(r.cuerpo,
            "{\"error\":\"no queda espacio suficiente en el disco para guardar el archivo\"}\n");
  EXPECT_TRUE(fs::is_empty(disco.ruta / "adjuntos")) << "quedó un archivo de la subida rechazada";

  // 3 MiB fit, but another program fills the disk while they arrive.
  int s = conectarLocal(puerto);
  ASSERT_GE(s, 0);
  ASSERT_TRUE(enviarTodo(s,
                         "POST /api/ordenes/1/adjuntos?nombre=v.mp4 HTTP/1.1\r\nHost: "
                         "127.0.0.1\r\nContent-Type: video/mp4\r\nContent-Length: " +
                             std::to_string(3 << 20) + "\r\n\r\n" + std::string(1 << 20, 'v')));
  auto subiendo = [&] {
    for (const auto& f : fs::directory_iterator(disco.ruta / "adjuntos"))
      if (f.path().string().ends_with(".subiendo")) return true;
    return false;
  };
  auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!subiendo() && std::chrono::steady_clock::now() < limite) std::this_thread::yield();
  ASSERT_TRUE(subiendo()) << "la subida no empezó a escribirse";
  auto relleno = disco.ruta / "relleno";
  {
    std::ofstream f(relleno, std::ios::binary);
    std::string mega(1 << 20, 'r');
    while (f.write(mega.data(), static_cast<std::streamsize>(mega.size()))) {
    }
  }
  // The rest, while the answer is read: the server stops reading once it fails.
  std::thread resto([s] { enviarTodo(s, std::string(2 << 20, 'v')); });
  r = leerRespuesta(s);
  shutdown(s, SHUT_RDWR);
  resto.join();
  close(s);
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(r.cuerpo.starts_with(R"({"error":"error interno: )")) << r.cuerpo;
  EXPECT_TRUE(fs::is_empty(disco.ruta / "adjuntos")) << "quedó un archivo de la subida fallida";
  EXPECT_EQ(pedirCrudo(puerto, peticionHTTP("GET", "/api/ordenes/1/adjuntos")).cuerpo, "[]\n");
  fs::remove(relleno);

  // The space came back: the program goes on serving and storing.
  EXPECT_EQ(pedirCrudo(puerto, peticionHTTP("GET", "/api/ordenes/1")).status, 200);
  r = pedirCrudo(puerto, peticionHTTP("POST", "/api/ordenes/1/adjuntos?nombre=f.jpg",
                                      std::string(4096, 'j'), "image/jpeg"));
  EXPECT_EQ(r.status, 201) << r.cuerpo;
  p.senal(SIGKILL);
  p.esperar();
  BaseExterna b(datos + "/taller.db");
  EXPECT_EQ(b.texto("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(b.entero("SELECT count(*) FROM adjuntos"), 1);
}
