#include "server/http.hpp"

#include <condition_variable>
#include <deque>
#include <thread>

namespace server {
namespace {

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
}

}  // namespace

ServidorHTTP::ServidorHTTP() {
  // Address reuse only: the library's default also shares the port with any
  // other process, which would hide a second instance instead of finding it.
  set_socket_options([this](socket_t sock) {
    int si = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&si), sizeof si);
    socketEscucha_ = sock;
  });
}

int ServidorHTTP::enlazar(const std::string& host, int puerto) {
  if (puerto == 0) {
    puerto = bind_to_any_port(host);
    if (puerto <= 0) return -1;
  } else if (!bind_to_port(host, puerto)) {
    return -1;
  }
  // Listening again on a listening socket only changes its queue length.
  ::listen(socketEscucha_, SOMAXCONN);
  return puerto;
}

std::unique_ptr<ServidorHTTP> construirHTTP(Server& s) {
  auto http = std::make_unique<ServidorHTTP>();
  http->new_task_queue = [] { return new HiloPorConexion(512); };
  http->set_read_timeout(10, 0);
  http->set_write_timeout(30, 0);
  http->set_keep_alive_timeout(5);
  http->set_keep_alive_max_count(1000);
  // The head and the body go out in separate writes: with Nagle's algorithm
  // the body would wait for the client's delayed ACK, 40 ms on every answer.
  http->set_tcp_nodelay(true);

  http->set_error_handler(cuerpoDeRechazo);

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
