#pragma once
// Helpers of the fault tests: raw HTTP over loopback sockets (so that a test
// can send what no well-behaved client would), and direct reads of the
// database file as another process would make them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "proceso.hpp"
#include "servidor_fixture.hpp"

struct RespuestaCruda {
  int status = 0;  // 0: no answer at all
  std::string cabeza, cuerpo;
};

// A socket to ip:puerto (IPv4) with a receive limit; -1 when refused.
inline int conectarA(const std::string& ip, int puerto, int segundos = 20) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(puerto));
  if (inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1) {
    close(s);
    return -1;
  }
  timeval tv{segundos, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// A socket to 127.0.0.1:puerto with a receive limit; -1 when refused.
inline int conectarLocal(int puerto, int segundos = 20) {
  return conectarA("127.0.0.1", puerto, segundos);
}

inline bool enviarTodo(int s, std::string_view datos) {
  while (!datos.empty()) {
    auto n = send(s, datos.data(), datos.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    datos.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads one answer: the head, then Content-Length bytes of body (or up to
// the end of the connection when there is no length).
inline RespuestaCruda leerRespuesta(int s) {
  RespuestaCruda r;
  std::string todo;
  char buf[16384];
  size_t fin = std::string::npos, largo = std::string::npos;
  for (;;) {
    if (fin != std::string::npos && largo != std::string::npos && todo.size() >= fin + 4 + largo)
      break;
    auto n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    todo.append(buf, static_cast<size_t>(n));
    if (fin == std::string::npos && (fin = todo.find("\r\n\r\n")) != std::string::npos) {
      r.cabeza = todo.substr(0, fin);
      auto cl = r.cabeza.find("Content-Length: ");
      if (cl != std::string::npos) largo = std::stoul(r.cabeza.substr(cl + 16));
    }
  }
  if (fin == std::string::npos || todo.size() < 12 || !todo.starts_with("HTTP/1.1 ")) return r;
  r.status = std::atoi(todo.c_str() + 9);
  r.cuerpo = todo.substr(fin + 4, largo == std::string::npos ? std::string::npos : largo);
  return r;
}

// Sends the bytes on a new connection and reads the answer.
inline RespuestaCruda pedirCrudo(int puerto, std::string_view peticion) {
  int s = conectarLocal(puerto);
  if (s < 0) return {};
  RespuestaCruda r;
  if (enviarTodo(s, peticion)) r = leerRespuesta(s);
  close(s);
  return r;
}

// A client that reads while it sends, as browsers and curl do: the head,
// then `largo` bytes of body in pieces until the answer arrives. `enviados`
// tells how much of the body had gone out when the answer came.
struct RespuestaTemprana {
  RespuestaCruda r;
  size_t enviados = 0;
};
inline RespuestaTemprana enviarHastaRespuesta(int puerto, std::string_view cabeza, size_t largo) {
  RespuestaTemprana out;
  int s = conectarLocal(puerto);
  if (s < 0 || !enviarTodo(s, cabeza)) {
    if (s >= 0) close(s);
    return out;
  }
  std::atomic<bool> respondido = false;
  std::atomic<size_t> enviados = 0;
  std::thread emisor([&] {
    std::string trozo(64 * 1024, 'x');
    while (!respondido && enviados < largo) {
      size_t n = std::min(trozo.size(), largo - enviados);
      if (!enviarTodo(s, std::string_view(trozo).substr(0, n))) return;
      enviados += n;
    }
  });
  out.r = leerRespuesta(s);
  out.enviados = enviados;
  respondido = true;
  shutdown(s, SHUT_RDWR);
  emisor.join();
  close(s);
  return out;
}

// A request with a body and Connection: close.
inline std::string peticionHTTP(std::string_view metodo, std::string_view ruta,
                                std::string_view cuerpo = {},
                                std::string_view tipo = "application/json") {
  std::string p = std::string(metodo) + " " + std::string(ruta) +
                  " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (!cuerpo.empty() || metodo == "POST" || metodo == "PUT")
    p += "Content-Type: " + std::string(tipo) +
         "\r\nContent-Length: " + std::to_string(cuerpo.size()) + "\r\n";
  return p + "\r\n" + std::string(cuerpo);
}

// The database file seen from outside the server, as after a restart.
class BaseExterna {
 public:
  explicit BaseExterna(const std::string& ruta) {
    sqlite3_open_v2(ruta.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db_, 5000);
  }
  ~BaseExterna() { sqlite3_close(db_); }
  BaseExterna(const BaseExterna&) = delete;
  BaseExterna& operator=(const BaseExterna&) = delete;

  // The first column of the first row as text; empty when there is none.
  std::string texto(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      return "error: " + std::string(sqlite3_errmsg(db_));
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW && sqlite3_column_text(st, 0))
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    else if (rc != SQLITE_ROW && rc != SQLITE_DONE)
      out = "error: " + std::string(sqlite3_errmsg(db_));
    sqlite3_finalize(st);
    return out;
  }
  int64_t entero(const std::string& sql) { return std::atoll(texto(sql).c_str()); }
  bool ejecutar(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  sqlite3* crudo() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// Waits until the port accepts a connection.
inline bool esperarPuerto(int puerto, std::chrono::milliseconds limite = std::chrono::seconds(15)) {
  auto fin = std::chrono::steady_clock::now() + limite;
  while (std::chrono::steady_clock::now() < fin) {
    int s = conectarLocal(puerto, 1);
    if (s >= 0) {
      close(s);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Counter sales and expenses under crashes, shared by the quick and the slow tests.

inline constexpr int kProductos = 4;
inline constexpr double kStockInicial = 1'000'000;

// Posts counter sales and expenses that take stock until the server stops answering.
inline void venderSinParar(int puerto, int semilla, std::atomic<int>& hechas) {
  std::mt19937 rnd(semilla);
  auto producto = [&] { return std::to_string(1 + rnd() % kProductos); };
  for (int i = 0; i < 100'000; ++i) {
    std::string peticion;
    if (i % 3 == 2) {
      peticion = peticionHTTP("POST", "/api/ordenes/1/gastos",
                              R"({"descripcion":"Pantalla","cantidad":2,"costo_unit":5,)"
                              R"("producto_id":)" +
                                  producto() + "}");
    } else {
      std::string items;
      for (int l = 0, n = 2 + static_cast<int>(rnd() % 3); l < n; ++l)
        items += std::string(l ? "," : "") + R"({"producto_id":)" + producto() + R"(,"cantidad":)" +
                 std::to_string(1 + rnd() % 3) + "}";
      peticion = peticionHTTP("POST", "/api/ventas",
                              R"({"cliente_nombre":"Ana","items":[)" + items + "]}");
    }
    auto r = pedirCrudo(puerto, peticion);
    if (r.status != 201) return;
    ++hechas;
  }
}

// What must hold in the file after any crash.
inline void revisarVentas(const std::string& ruta) {
  BaseExterna b(ruta);
  EXPECT_EQ(b.texto("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(b.texto("PRAGMA foreign_key_check"), "");
  EXPECT_EQ(b.entero("SELECT count(*) FROM ventas v WHERE NOT EXISTS "
                     "(SELECT 1 FROM venta_items i WHERE i.venta_id = v.id)"),
            0)
      << "venta sin líneas";
  EXPECT_EQ(b.entero("SELECT count(*) FROM ventas v WHERE abs(v.total - (SELECT total(subtotal) "
                     "FROM venta_items i WHERE i.venta_id = v.id)) > 1e-6"),
            0)
      << "venta cuyo total no es la suma de sus líneas";
  EXPECT_EQ(b.entero("SELECT count(*) FROM productos p WHERE abs(p.stock - (" +
                     std::to_string(kStockInicial) +
                     " - (SELECT total(cantidad) FROM venta_items WHERE producto_id = p.id)"
                     " - (SELECT total(cantidad) FROM gastos WHERE producto_id = p.id))) > 1e-6"),
            0)
      << "stock que no cuadra con sus ventas y gastos";
}

// Sells with several clients and kills the program mid-way, `vueltas` times,
// checking the file after each crash.
inline void matarDuranteVentas(int vueltas) {
  CarpetaTemporal t;
  auto datos = (t.ruta / "datos").string();
  int puerto = puertoLibre();
  std::vector<std::string> args = {"-port", std::to_string(puerto), "-data", datos, "-abrir=false"};
  {
    Proceso p(args, t.ruta.string());
    ASSERT_TRUE(esperarPuerto(puerto)) << leerArchivo(p.errores);
    for (int i = 1; i <= kProductos; ++i) {
      auto r = pedirCrudo(puerto, peticionHTTP("POST", "/api/productos",
                                               R"({"nombre":"Repuesto )" + std::to_string(i) +
                                                   R"(","precio":7.5,"costo":3.25,"stock":)" +
                                                   std::to_string(kStockInicial) + "}"));
      ASSERT_EQ(r.status, 201) << r.cuerpo;
    }
    p.senal(SIGTERM);
    ASSERT_EQ(p.esperar(), 0);
  }
  {  // the order the expenses belong to
    BaseExterna b(datos + "/taller.db");
    ASSERT_TRUE(b.ejecutar("INSERT INTO ordenes (id, equipo) VALUES (1, 'Celular')"));
  }

  int total = 0;
  for (int vuelta = 0; vuelta < vueltas; ++vuelta) {
    Proceso p(args, t.ruta.string());
    ASSERT_TRUE(esperarPuerto(puerto)) << leerArchivo(p.errores);
    std::atomic<int> hechas = 0;
    std::vector<std::thread> clientes;
    for (int c = 0; c < 3; ++c)
      clientes.emplace_back(venderSinParar, puerto, vuelta * 10 + c, std::ref(hechas));
    auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (hechas < 30 * (vuelta + 1) && std::chrono::steady_clock::now() < limite)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(hechas, 30 * (vuelta + 1)) << leerArchivo(p.errores);
    p.senal(SIGKILL);
    for (auto& c : clientes) c.join();
    p.esperar();
    total += hechas;
    SCOPED_TRACE("vuelta " + std::to_string(vuelta));
    revisarVentas(datos + "/taller.db");
  }
  BaseExterna b(datos + "/taller.db");
  // Every answered sale or expense survived the kill.
  EXPECT_GE(b.entero("SELECT (SELECT count(*) FROM ventas) + (SELECT count(*) FROM gastos)"),
            total);

  // And the program starts again on the same file and sells.
  Proceso p(args, t.ruta.string());
  ASSERT_TRUE(esperarPuerto(puerto)) << leerArchivo(p.errores);
  auto r = pedirCrudo(
      puerto, peticionHTTP("POST", "/api/ventas", R"({"items":[{"producto_id":1,"cantidad":1}]})"));
  EXPECT_EQ(r.status, 201) << r.cuerpo;
}
