// Fault tests that take minutes: make faults. Same helpers as the quick ones
// in tests/, more rounds and the waits that the HTTP time limits impose.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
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

// A network namespace joined to this machine by a veth pair: a device of its
// own on a network of its own, whose traffic never leaves the machine.
class EquipoAjeno {
 public:
  EquipoAjeno() {
    nombre_ = "brevion-ajeno-" + std::to_string(getpid());
    anfitrion_ = "10.231." + std::to_string(getpid() % 250 + 1) + ".1";
    ip_ = anfitrion_.substr(0, anfitrion_.size() - 1) + "2";
    auto lado = "brv" + std::to_string(getpid());
    lado_ = lado + "n";
    listo_ = ejecutar("ip netns add " + nombre_) &&
             ejecutar("ip link add " + lado + "h type veth peer name " + lado + "n") &&
             ejecutar("ip link set " + lado + "n netns " + nombre_) &&
             ejecutar("ip addr add " + anfitrion_ + "/24 dev " + lado + "h") &&
             ejecutar("ip link set " + lado + "h up") &&
             ejecutar("ip -n " + nombre_ + " addr add " + ip_ + "/24 dev " + lado + "n") &&
             ejecutar("ip -n " + nombre_ + " link set " + lado + "n up") &&
             ejecutar("ip -n " + nombre_ + " link set lo up");
  }
  ~EquipoAjeno() { ejecutar("ip netns del " + nombre_); }  // takes the veth pair with it
  EquipoAjeno(const EquipoAjeno&) = delete;
  EquipoAjeno& operator=(const EquipoAjeno&) = delete;

  bool listo() const { return listo_; }

  // `n` more addresses for the namespace, each a device of its own to the
  // server; empty when they could not be added.
  std::vector<std::string> direcciones(int n) {
    std::vector<std::string> out;
    auto red = ip_.substr(0, ip_.size() - 1);
    for (int i = 0; i < n; ++i) {
      auto ip = red + std::to_string(10 + i);
      if (!ejecutar("ip -n " + nombre_ + " addr add " + ip + "/24 dev " + lado_)) return {};
      out.push_back(ip);
    }
    return out;
  }
  const std::string& anfitrion() const { return anfitrion_; }  // this machine, seen from there

  // Moves the calling thread into the namespace: its sockets are the device's.
  bool entrar() const {
    int fd = open(("/var/run/netns/" + nombre_).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    return ok;
  }

 private:
  static bool ejecutar(const std::string& orden) {
    return std::system((orden + " 2>/dev/null").c_str()) == 0;
  }
  std::string nombre_, anfitrion_, ip_, lado_;
  bool listo_ = false;
};

// Median time of the PC's requests while `mientras` holds.
struct LatenciasPC {
  std::vector<double> ms;
  int fallidas = 0;
  double mediana() {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
  }
};

LatenciasPC medirPC(int puerto, int peticiones) {
  LatenciasPC l;
  for (int i = 0; i < peticiones; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = pedirCrudo(puerto, peticionHTTP("GET", "/api/productos"));
    auto t1 = std::chrono::steady_clock::now();
    if (r.status != 200) {
      ++l.fallidas;
      continue;
    }
    l.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return l;
}

// 600 connections from one device of the Wi-Fi, each sending one header line
// every 5 seconds and coming back as soon as it is cut off, or repeating
// GET /entrar on a kept-alive connection: the PC is served as if they were
// not there.
TEST(FallosLentos, SeiscientasConexionesDeUnEquipoNoDetienenAlPC) {
  if (geteuid() != 0) GTEST_SKIP() << "crear un espacio de red pide ser root";
  EquipoAjeno equipo;
  ASSERT_TRUE(equipo.listo()) << "no se pudo crear el espacio de red";
  Servidor s;
  ASSERT_TRUE(esperarPuerto(s.puerto));
  constexpr int kConexiones = 600;

  for (bool vivas : {false, true}) {
    SCOPED_TRACE(vivas ? "GET /entrar repetido" : "una línea cada 5 s");
    std::atomic<bool> fin = false;
    std::atomic<int64_t> rechazos = 0, abiertas = 0;
    std::thread atacante([&] {
      if (!equipo.entrar()) return;
      struct Ranura {
        int fd = -1;
        std::chrono::steady_clock::time_point proxima{};
      };
      std::vector<Ranura> r(kConexiones);
      const std::string entrar = "GET /entrar HTTP/1.1\r\nHost: x\r\n\r\n";
      char buf[4096];
      while (!fin) {
        auto ahora = std::chrono::steady_clock::now();
        for (auto& x : r) {
          if (x.fd < 0 && ahora >= x.proxima) {
            x.fd = conectarA(equipo.anfitrion(), s.puerto, 1);
            if (x.fd < 0) continue;
            ++abiertas;
            fcntl(x.fd, F_SETFL, O_NONBLOCK);
            send(x.fd, vivas ? entrar.data() : "GET /entrar HTTP/1.1\r\n",
                 vivas ? entrar.size() : 22, MSG_NOSIGNAL);
            x.proxima = ahora + std::chrono::seconds(5);
          }
          if (x.fd < 0) continue;
          auto n = recv(x.fd, buf, sizeof buf, 0);
          if (n > 0 && std::string_view(buf, static_cast<size_t>(n)).starts_with("HTTP/1.1 503"))
            ++rechazos;
          if (n > 0 && vivas) send(x.fd, entrar.data(), entrar.size(), MSG_NOSIGNAL);
          if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            close(x.fd);
            x.fd = -1;
            x.proxima = ahora + std::chrono::milliseconds(200);
            continue;
          }
          if (!vivas && ahora >= x.proxima) {
            send(x.fd, "X-Lento: 1\r\n", 12, MSG_NOSIGNAL);
            x.proxima = ahora + std::chrono::seconds(5);
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      for (auto& x : r)
        if (x.fd >= 0) close(x.fd);
    });
    // The flood first takes hold.
    for (int i = 0; i < 500 && abiertas < kConexiones; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto pc = medirPC(s.puerto, 120);
    fin = true;
    atacante.join();
    std::fprintf(stderr, "%s: mediana del PC %.1f ms (%zu respondidas, %d fallidas), %lld 503\n",
                 vivas ? "keep-alive" : "lentas", pc.mediana(), pc.ms.size(), pc.fallidas,
                 static_cast<long long>(rechazos.load()));
    EXPECT_GE(abiertas.load(), kConexiones);
    EXPECT_GT(rechazos.load(), 0) << "el equipo no fue limitado";
    EXPECT_EQ(pc.fallidas, 0);
    EXPECT_LT(pc.mediana(), 50.0);
  }
  EXPECT_EQ(s.p.esperar(std::chrono::milliseconds(0)), -1) << "el programa terminó";
}

// A connection from `origen` (an address of the calling thread's namespace).
int conectarDesde(const std::string& origen, const std::string& destino, int puerto, int segundos) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, origen.c_str(), &a.sin_addr);
  sockaddr_in b{};
  b.sin_family = AF_INET;
  b.sin_port = htons(static_cast<uint16_t>(puerto));
  inet_pton(AF_INET, destino.c_str(), &b.sin_addr);
  timeval tv{segundos, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      connect(s, reinterpret_cast<sockaddr*>(&b), sizeof b) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// Connections that come back as soon as they are closed: each stranger
// repeats GET /entrar on its kept-alive connections, and one more device
// holds `lentas` connections that send a header line every 5 seconds.
void inundar(const std::vector<std::string>& extranos, int porExtrano, const std::string& lento,
             int lentas, const std::string& destino, int puerto, const std::atomic<bool>& fin,
             std::atomic<int64_t>& abiertas, std::atomic<int64_t>& rechazos) {
  struct Ranura {
    std::string origen;
    bool viva;
    int fd = -1;
    std::chrono::steady_clock::time_point proxima{};
  };
  std::vector<Ranura> r;
  for (const auto& e : extranos)
    for (int i = 0; i < porExtrano; ++i) r.push_back({e, true});
  for (int i = 0; i < lentas; ++i) r.push_back({lento, false});
  const std::string entrar = "GET /entrar HTTP/1.1\r\nHost: x\r\n\r\n";
  char buf[4096];
  while (!fin) {
    auto ahora = std::chrono::steady_clock::now();
    for (auto& x : r) {
      if (x.fd < 0 && ahora >= x.proxima) {
        x.fd = conectarDesde(x.origen, destino, puerto, 1);
        if (x.fd < 0) continue;
        ++abiertas;
        fcntl(x.fd, F_SETFL, O_NONBLOCK);
        if (x.viva)
          send(x.fd, entrar.data(), entrar.size(), MSG_NOSIGNAL);
        else
          send(x.fd, "GET /entrar HTTP/1.1\r\n", 22, MSG_NOSIGNAL);
        x.proxima = ahora + std::chrono::seconds(5);
      }
      if (x.fd < 0) continue;
      auto n = recv(x.fd, buf, sizeof buf, 0);
      if (n > 0 && std::string_view(buf, static_cast<size_t>(n)).starts_with("HTTP/1.1 503"))
        ++rechazos;
      if (n > 0 && x.viva) send(x.fd, entrar.data(), entrar.size(), MSG_NOSIGNAL);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        close(x.fd);
        x.fd = -1;
        x.proxima = ahora + std::chrono::milliseconds(200);
        continue;
      }
      if (!x.viva && ahora >= x.proxima) {
        send(x.fd, "X-Lento: 1\r\n", 12, MSG_NOSIGNAL);
        x.proxima = ahora + std::chrono::seconds(5);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (auto& x : r)
    if (x.fd >= 0) close(x.fd);
}

// One request on a connection of its own; the status, or 0 for none.
int pedirDesde(const std::string& origen, const std::string& destino, int puerto,
               const std::string& peticion, std::string* cabeza = nullptr) {
  int c = conectarDesde(origen, destino, puerto, 5);
  if (c < 0) return 0;
  RespuestaCruda r;
  if (enviarTodo(c, peticion)) r = leerRespuesta(c);
  close(c);
  if (cabeza) *cabeza = r.cabeza;
  return r.status;
}

// Eleven strangers with 24 kept-alive connections each, and 600 slow
// connections from one more: a phone with a name and the PC are served all
// the same. Prints the medians; the target is under 50 ms for both.
TEST(FallosLentos, UnTelefonoConNombreNoSeQuedaSinConexiones) {
  if (geteuid() != 0) GTEST_SKIP() << "crear un espacio de red pide ser root";
  EquipoAjeno equipo;
  ASSERT_TRUE(equipo.listo()) << "no se pudo crear el espacio de red";
  auto dir = equipo.direcciones(13);
  ASSERT_EQ(dir.size(), 13u) << "no se pudieron añadir direcciones";
  const std::vector<std::string> extranos(dir.begin(), dir.begin() + 11);
  const std::string lento = dir[11], telefono = dir[12];
  Servidor s;
  ASSERT_TRUE(esperarPuerto(s.puerto));
  auto info = pedirCrudo(s.puerto, peticionHTTP("GET", "/api/info")).cuerpo;
  auto i = info.find("\"codigo_acceso\":\"");
  ASSERT_NE(i, std::string::npos) << info;
  auto codigo = info.substr(i + 17, 6);
  const std::string host = "Host: " + equipo.anfitrion() + ":" + std::to_string(s.puerto) + "\r\n";

  // The phone enters with the code, names itself and is in use before the flood.
  std::string token;
  std::thread([&] {
    if (!equipo.entrar()) return;
    std::string cabeza;
    const std::string nombre = R"({"nombre":"Celular de Ana"})";
    pedirDesde(telefono, equipo.anfitrion(), s.puerto,
               "POST /api/dispositivos HTTP/1.1\r\n" + host + "Cookie: brevion_acceso=" + codigo +
                   "\r\nContent-Type: application/json\r\nContent-Length: " +
                   std::to_string(nombre.size()) + "\r\nConnection: close\r\n\r\n" + nombre,
               &cabeza);
    auto c = cabeza.find("brevion_acceso=");
    if (c != std::string::npos) token = cabeza.substr(c + 15, 64);
  }).join();
  ASSERT_EQ(token.size(), 64u) << "el teléfono no pudo nombrarse";
  const std::string pedidoTelefono = "GET /api/productos HTTP/1.1\r\n" + host +
                                     "Cookie: brevion_acceso=" + token +
                                     "\r\nConnection: close\r\n\r\n";
  std::thread([&] {
    if (equipo.entrar()) pedirDesde(telefono, equipo.anfitrion(), s.puerto, pedidoTelefono);
  }).join();

  std::atomic<bool> fin = false;
  std::atomic<int64_t> abiertas = 0, rechazos = 0;
  constexpr int kPorExtrano = 24, kLentas = 600;
  std::thread atacante([&] {
    if (equipo.entrar())
      inundar(extranos, kPorExtrano, lento, kLentas, equipo.anfitrion(), s.puerto, fin, abiertas,
              rechazos);
  });
  const int64_t kTodas = int64_t{kPorExtrano} * 11 + kLentas;
  for (int n = 0; n < 500 && abiertas < kTodas; ++n)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

  LatenciasPC tel;
  std::thread medirTelefono([&] {
    if (!equipo.entrar()) return;
    for (int n = 0; n < 120; ++n) {
      auto t0 = std::chrono::steady_clock::now();
      int st = pedirDesde(telefono, equipo.anfitrion(), s.puerto, pedidoTelefono);
      auto t1 = std::chrono::steady_clock::now();
      if (st != 200) {
        ++tel.fallidas;
        continue;
      }
      tel.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  auto pc = medirPC(s.puerto, 120);
  medirTelefono.join();
  fin = true;
  atacante.join();
  std::fprintf(stderr,
               "teléfono con nombre: mediana %.1f ms (%zu respondidas, %d fallidas); PC: mediana "
               "%.1f ms (%zu respondidas, %d fallidas); extraños: %lld conexiones, %lld 503\n",
               tel.mediana(), tel.ms.size(), tel.fallidas, pc.mediana(), pc.ms.size(), pc.fallidas,
               static_cast<long long>(abiertas.load()), static_cast<long long>(rechazos.load()));
  EXPECT_GE(abiertas.load(), kTodas);
  EXPECT_GT(rechazos.load(), 0) << "los extraños no fueron limitados";
  EXPECT_EQ(tel.fallidas, 0);
  EXPECT_EQ(pc.fallidas, 0);
  EXPECT_EQ(s.p.esperar(std::chrono::milliseconds(0)), -1) << "el programa terminó";
}

// A body that stops arriving: after the read time limit the answer is 400
// and the connection closes, so that bytes sent later are never read as a
// request of their own.
TEST(FallosLentos, CuerpoDetenidoCierraLaConexion) {
  Servidor s;
  ASSERT_TRUE(esperarPuerto(s.puerto));
  int c = conectarLocal(s.puerto, 30);
  ASSERT_GE(c, 0);
  ASSERT_TRUE(enviarTodo(c,
                         "POST /api/productos HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                         "application/json\r\nContent-Length: 100\r\n\r\n{\"nombre\""));
  auto r = leerRespuesta(c);
  EXPECT_EQ(r.status, 400) << r.cuerpo;
  // Sent after the answer: a whole request that must not be answered.
  enviarTodo(c, peticionHTTP("GET", "/api/info"));
  auto despues = leerRespuesta(c);
  close(c);
  EXPECT_EQ(despues.status, 0) << "la conexión siguió leyendo: " << despues.cabeza;
}

// A device guessing access codes on the entry page with 8 connections for
// 20 seconds: only a handful of its codes are ever looked at.
TEST(FallosLentos, AdivinarElCodigoDesdeUnEquipo) {
  if (geteuid() != 0) GTEST_SKIP() << "crear un espacio de red pide ser root";
  EquipoAjeno equipo;
  ASSERT_TRUE(equipo.listo()) << "no se pudo crear el espacio de red";
  Servidor s;
  ASSERT_TRUE(esperarPuerto(s.puerto));
  std::atomic<int64_t> mirados = 0, frenados = 0;
  auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<std::thread> hilos;
  for (int h = 0; h < 8; ++h) {
    hilos.emplace_back([&, h] {
      if (!equipo.entrar()) return;
      int c = -1;
      for (int i = 0; std::chrono::steady_clock::now() < hasta; ++i) {
        if (c < 0) c = conectarA(equipo.anfitrion(), s.puerto, 5);
        if (c < 0) continue;
        char codigo[16];
        std::snprintf(codigo, sizeof codigo, "Q%d%04d", h, i % 10000);
        std::string pet = std::string("GET /entrar?c=") + codigo + " HTTP/1.1\r\nHost: x\r\n\r\n";
        RespuestaCruda r;
        if (enviarTodo(c, pet)) r = leerRespuesta(c);
        if (r.status == 401) ++mirados;
        if (r.status == 429) ++frenados;
        if (r.status == 0 || r.cabeza.find("Connection: close") != std::string::npos) {
          close(c);
          c = -1;
        }
      }
      if (c >= 0) close(c);
    });
  }
  for (auto& h : hilos) h.join();
  std::fprintf(stderr, "códigos mirados en 20 s: %lld (%.1f por segundo); frenados: %lld\n",
               static_cast<long long>(mirados.load()), mirados.load() / 20.0,
               static_cast<long long>(frenados.load()));
  // Five free, then waits of 1, 2, 4, 8 s: about nine tries fit in 20 s, a
  // few more when parallel connections land in the same instant.
  EXPECT_LE(mirados.load(), 20);
  EXPECT_GT(frenados.load(), 1000);
  // The log holds a line per looked-at code, not one per refused try.
  auto log = leerArchivo(s.p.errores);
  EXPECT_LT(std::count(log.begin(), log.end(), '\n'), 100) << log.substr(0, 2000);
}
