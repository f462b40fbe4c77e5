#include "server/http.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>

#include "plataforma/conexion.hpp"
#include "registro/registro.hpp"
#include "server/cabeza.hpp"

namespace server {
namespace {

using std::chrono::milliseconds;
namespace pl = plataforma;

constexpr milliseconds kEsperaLectura{10'000};  // a body that stops arriving
constexpr milliseconds kEsperaEscritura{30'000};
constexpr milliseconds kEsperaInactiva{5'000};  // before a connection's next request

// Set when the answer just written says "Connection: close"; the connection
// loop then ends. The library writes and logs in the connection's thread.
thread_local bool tlCerrar = false;

// The connection as the library reads and writes it. Bytes read past one
// request stay here for the next: a client may send several at once.
class Conexion final : public httplib::Stream {
 public:
  explicit Conexion(socket_t s) : s_(s) {
    remoto_ = pl::extremoRemoto(s_);
    local_ = pl::extremoLocal(s_);
  }

  enum class Cabeza { Lista, Inactiva, Vencida, Grande, Malformada };

  // Waits for the next request's head, whole within kPlazoCabeza of its first
  // byte, and leaves it checked and rewritten at the front of the buffer.
  Cabeza leerCabeza(int& rechazo) {
    compactar();
    auto limite = Reloj::now() + kEsperaInactiva;
    bool empezada = pos_ < buf_.size();
    if (empezada) limite = Reloj::now() + kPlazoCabeza;
    for (;;) {
      std::string_view pendiente(buf_.data() + pos_, buf_.size() - pos_);
      size_t fin = finDeCabeza(pendiente);
      if (fin == std::string_view::npos) return Cabeza::Malformada;
      if (fin > 0) {
        auto revisada = revisarCabeza(pendiente.substr(0, fin));
        if (revisada.rechazo) {
          rechazo = revisada.rechazo;
          return Cabeza::Malformada;
        }
        buf_ = revisada.texto + buf_.substr(pos_ + fin);
        pos_ = 0;
        return Cabeza::Lista;
      }
      if (pendiente.size() > kCabezaMaxima) return Cabeza::Grande;
      auto resta = std::chrono::duration_cast<milliseconds>(limite - Reloj::now());
      if (resta.count() <= 0) return empezada ? Cabeza::Vencida : Cabeza::Inactiva;
      char trozo[8192];
      size_t n = 0;
      auto r = pl::recibir(s_, trozo, sizeof trozo, resta, n);
      if (r == pl::Recepcion::Vencida) return empezada ? Cabeza::Vencida : Cabeza::Inactiva;
      if (r != pl::Recepcion::Datos) return Cabeza::Inactiva;
      buf_.append(trozo, n);
      if (!empezada) {
        empezada = true;
        limite = Reloj::now() + kPlazoCabeza;
      }
    }
  }

  // A read that failed or timed out: the rest of the request is unknown.
  bool rota() const { return rota_; }

  bool is_readable() const override { return pos_ < buf_.size() || pl::hayDatos(s_); }
  bool is_writable() const override { return pl::escribible(s_, kEsperaEscritura); }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ < buf_.size()) {
      size_t n = std::min(size, buf_.size() - pos_);
      std::memcpy(ptr, buf_.data() + pos_, n);
      pos_ += n;
      return static_cast<ssize_t>(n);
    }
    if (rota_) return -1;
    size_t n = 0;
    auto r = pl::recibir(s_, ptr, size, kEsperaLectura, n);
    if (r == pl::Recepcion::Datos) return static_cast<ssize_t>(n);
    rota_ = true;
    return r == pl::Recepcion::Cerrada ? 0 : -1;
  }

  ssize_t write(const char* ptr, size_t size) override {
    return pl::enviarTodo(s_, ptr, size, kEsperaEscritura) ? static_cast<ssize_t>(size) : -1;
  }

  void get_remote_ip_and_port(std::string& ip, int& puerto) const override {
    ip = remoto_.ip;
    puerto = remoto_.puerto;
  }
  void get_local_ip_and_port(std::string& ip, int& puerto) const override {
    ip = local_.ip;
    puerto = local_.puerto;
  }
  socket_t socket() const override { return s_; }

  const std::string& ipRemota() const { return remoto_.ip; }

 private:
  void compactar() {
    if (pos_ == 0) return;
    buf_.erase(0, pos_);
    pos_ = 0;
  }

  socket_t s_;
  pl::Extremo remoto_, local_;
  std::string buf_;
  size_t pos_ = 0;
  bool rota_ = false;
};

// An answer written by us before the library has parsed anything.
void responderYCerrar(Conexion& c, int status, std::string_view razon, std::string_view tipo,
                      std::string_view cuerpo, std::string_view extra = {}) {
  auto texto = fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n{}\r\n{}",
      status, razon, tipo, cuerpo.size(), extra, cuerpo);
  c.write(texto.data(), texto.size());
}

// One thread per connection up to a cap, then a queue. The library's fixed
// pool would let a handful of idle keep-alive connections block everyone else.
class HiloPorConexion : public httplib::TaskQueue {
 public:
  explicit HiloPorConexion(size_t maximo) : maximo_(maximo) {}

  void enqueue(std::function<void()> tarea) override {
    std::unique_lock l(mu_);
    if (activos_ >= maximo_) {
      cola_.push_back(std::move(tarea));
      return;
    }
    ++activos_;
    l.unlock();
    std::thread([this, t = std::move(tarea)]() mutable { correr(std::move(t)); }).detach();
  }

  void shutdown() override {
    std::unique_lock l(mu_);
    fin_.wait(l, [&] { return activos_ == 0; });
  }

 private:
  void correr(std::function<void()> tarea) {
    for (;;) {
      tarea();
      std::unique_lock l(mu_);
      if (cola_.empty()) {
        --activos_;
        fin_.notify_all();
        return;
      }
      tarea = std::move(cola_.front());
      cola_.pop_front();
    }
  }

  size_t maximo_;
  std::mutex mu_;
  std::condition_variable fin_;
  std::deque<std::function<void()>> cola_;
  size_t activos_ = 0;
};

// The library refuses some requests before any handler sees them (a bad
// request line, an unknown method, an oversized header): those answers get
// the plain "<code> <reason>" text that clients show for such refusals.
void cuerpoDeRechazo(const httplib::Request&, httplib::Response& res) {
  if (!res.body.empty() || res.has_header("Content-Type")) return;
  static constexpr std::pair<int, const char*> razones[] = {
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {408, "Request Timeout"},
      {413, "Request Entity Too Large"},
      {414, "Request URI Too Long"},
      {431, "Request Header Fields Too Large"}};
  std::string razon = "Bad Request";
  for (auto [codigo, texto] : razones)
    if (codigo == res.status) razon = texto;
  res.set_content(std::to_string(res.status) + " " + razon, "text/plain; charset=utf-8");
  // What follows a request the library could not read is not a request.
  if (res.status >= 400) res.set_header("Connection", "close");
}

}  // namespace

ServidorHTTP::ServidorHTTP(const DireccionesConocidas* conocidas, int ajenas)
    : limite_({kConexionesPorAjeno, ajenas}, {kConexionesPorIP, kConexionesConocidas}, conocidas) {
  // The library's default also shares the port with any other process, which
  // would hide a second instance instead of finding it.
  set_socket_options([this](socket_t sock) {
    plataforma::prepararEscucha(static_cast<plataforma::Socket>(sock));
    socketEscucha_ = static_cast<plataforma::Socket>(sock);
  });
}

int ServidorHTTP::enlazar(const std::string& host, int puerto) {
  if (puerto == 0) {
    puerto = bind_to_any_port(host);
    if (puerto <= 0) return -1;
  } else if (!bind_to_port(host, puerto)) {
    return -1;
  }
  plataforma::ampliarColaEscucha(socketEscucha_);
  return puerto;
}

bool ServidorHTTP::process_and_close_socket(socket_t sock) {
  atenderConexion(sock);
  resumirRechazos();
  return true;
}

void ServidorHTTP::atenderConexion(socket_t sock) {
  Conexion c(sock);
  auto plaza = limite_.admitir(c.ipRemota());
  if (!plaza) {
    responderYCerrar(c, 503, "Service Unavailable", "application/json; charset=utf-8",
                     "{\"error\":\"Demasiadas conexiones abiertas desde este equipo. Cierra otras "
                     "pestañas o espera un momento y vuelve a intentarlo.\"}\n",
                     "Retry-After: 5\r\n");
    pl::cerrarConGracia(sock, 64 * 1024, milliseconds(100));
    return;
  }
  for (size_t n = 0; n < keep_alive_max_count_ && svr_sock_ != INVALID_SOCKET; ++n) {
    int rechazo = 400;
    auto cabeza = c.leerCabeza(rechazo);
    if (cabeza == Conexion::Cabeza::Inactiva) break;
    if (cabeza == Conexion::Cabeza::Vencida) {
      ++cabezasVencidas_;
      responderYCerrar(c, 408, "Request Timeout", "text/plain; charset=utf-8",
                       "408 Request Timeout");
      break;
    }
    if (cabeza == Conexion::Cabeza::Grande) {
      responderYCerrar(c, 431, "Request Header Fields Too Large", "text/plain; charset=utf-8",
                       "431 Request Header Fields Too Large");
      break;
    }
    if (cabeza == Conexion::Cabeza::Malformada) {
      ++malformadas_;
      responderYCerrar(c, rechazo, "Bad Request", "text/plain; charset=utf-8", "400 Bad Request");
      break;
    }
    tlCerrar = false;
    bool cerrada = false;
    bool ok = process_request(c, n + 1 == keep_alive_max_count_, cerrada, nullptr);
    if (!ok || cerrada || tlCerrar || c.rota()) break;
  }
  pl::cerrarConGracia(sock, 256 * 1024, milliseconds(1000));
}

void ServidorHTTP::resumirRechazos() {
  auto ahora = std::chrono::duration_cast<std::chrono::seconds>(Reloj::now().time_since_epoch());
  auto antes = ultimoResumen_.load();
  if (ahora.count() - antes < 10 || !ultimoResumen_.compare_exchange_strong(antes, ahora.count()))
    return;
  auto r = limite_.tomarRechazos();
  auto vencidas = cabezasVencidas_.exchange(0);
  auto malformadas = malformadas_.exchange(0);
  if (r.total > 0)
    registro::registrar(fmt::format(
        "conexiones rechazadas por exceso: {} (la mayoría, {}, de {}; límite {} por equipo sin "
        "sesión)",
        r.total, r.delPeor, r.peorIP, kConexionesPorAjeno));
  if (vencidas > 0)
    registro::registrar(fmt::format("peticiones cortadas por tardar más de {}s en llegar: {}",
                                    kPlazoCabeza.count(), vencidas));
  if (malformadas > 0)
    registro::registrar(
        fmt::format("peticiones rechazadas por una cabecera mal formada: {}", malformadas));
}

std::unique_ptr<ServidorHTTP> construirHTTP(Server& s, int ajenas) {
  auto http = std::make_unique<ServidorHTTP>(&s.direccionesConocidas(), ajenas);
  // Refused and cut-off connections end within a second, so the threads stay
  // few even under a flood, and the PC's connections never wait in a queue.
  http->new_task_queue = [] { return new HiloPorConexion(2048); };
  http->set_read_timeout(10, 0);
  http->set_write_timeout(30, 0);
  http->set_keep_alive_timeout(5);
  http->set_keep_alive_max_count(1000);
  // The head and the body go out in separate writes: with Nagle's algorithm
  // the body would wait for the client's delayed ACK, 40 ms on every answer.
  http->set_tcp_nodelay(true);

  http->set_error_handler(cuerpoDeRechazo);
  http->set_logger([](const httplib::Request&, const httplib::Response& res) {
    if (res.get_header_value("Connection") == "close") tlCerrar = true;
  });

  auto simple = [&s](const httplib::Request& req, httplib::Response& res) {
    s.atender(req, res, nullptr);
  };
  auto conCuerpo = [&s](const httplib::Request& req, httplib::Response& res,
                        const httplib::ContentReader& lector) { s.atender(req, res, &lector); };
  http->Get(".*", simple);
  http->Options(".*", simple);
  http->Post(".*", conCuerpo);
  http->Put(".*", conCuerpo);
  http->Patch(".*", conCuerpo);
  http->Delete(".*", conCuerpo);
  return http;
}

}  // namespace server
