/*
 * Carries out the bounded socket work with POSIX calls, keeping no state between calls. Reads poll
 * before calling recv, while writes try first and poll only once the kernel's buffer is full, so
 * both need nothing from the caller about the descriptor's blocking mode. The handle stays open
 * through all of this until cerrarConGracia closes it.
 */
#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "plataforma/conexion.hpp"

namespace plataforma {
namespace {

int fd(SocketConexion s) {
  return static_cast<int>(s);
}

// Waits for the events; false on timeout or error. Interrupted waits resume
// with what is left of the time.
bool esperar(SocketConexion s, short eventos, std::chrono::milliseconds espera) {
  auto fin = std::chrono::steady_clock::now() + espera;
  for (;;) {
    auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(
        fin - std::chrono::steady_clock::now());
    pollfd p{fd(s), eventos, 0};
    // poll takes a negative timeout as waiting for ever, so a deadline already passed becomes 0,
    // which still checks once.
    int r = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(resta.count(), 0)));
    if (r > 0) return true;
    if (r == 0 || errno != EINTR) return false;
  }
}

Extremo extremo(SocketConexion s, bool remoto) {
  sockaddr_storage a{};
  socklen_t n = sizeof a;
  auto* sa = reinterpret_cast<sockaddr*>(&a);
  Extremo e;
  if ((remoto ? ::getpeername(fd(s), sa, &n) : ::getsockname(fd(s), sa, &n)) != 0) return e;
  char host[NI_MAXHOST], serv[NI_MAXSERV];
  // The numeric flags avoid a name lookup that could block, and leave digits in `serv` for atoi.
  if (::getnameinfo(sa, n, host, sizeof host, serv, sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV) !=
      0)
    return e;
  e.ip = host;
  e.puerto = std::atoi(serv);
  return e;
}

}  // namespace

Recepcion recibir(SocketConexion s, char* destino, size_t n, std::chrono::milliseconds espera,
                  size_t& leidos) {
  leidos = 0;
  // A hang-up also makes the socket ready, so recv below is what tells an ended connection from
  // data.
  if (!esperar(s, POLLIN, espera)) return Recepcion::Vencida;
  for (;;) {
    auto r = ::recv(fd(s), destino, n, 0);
    if (r > 0) {
      leidos = static_cast<size_t>(r);
      return Recepcion::Datos;
    }
    if (r == 0) return Recepcion::Cerrada;
    if (errno != EINTR) return Recepcion::Fallida;
  }
}

bool hayDatos(SocketConexion s) {
  return esperar(s, POLLIN, std::chrono::milliseconds(0));
}

bool escribible(SocketConexion s, std::chrono::milliseconds espera) {
  return esperar(s, POLLOUT, espera);
}

bool enviarTodo(SocketConexion s, const char* datos, size_t n, std::chrono::milliseconds espera) {
  while (n > 0) {
    // MSG_DONTWAIT leaves all waiting to `esperar`; MSG_NOSIGNAL turns a vanished peer into an
    // error instead of a SIGPIPE.
    auto r = ::send(fd(s), datos, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r > 0) {
      datos += r;
      n -= static_cast<size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    // Each stall gets the full `espera` again, so three stalls may take up to three times that
    // long.
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && esperar(s, POLLOUT, espera)) continue;
    return false;
  }
  return true;
}

Extremo extremoRemoto(SocketConexion s) {
  return extremo(s, true);
}

Extremo extremoLocal(SocketConexion s) {
  return extremo(s, false);
}

void cerrarConGracia(SocketConexion s, size_t tope, std::chrono::milliseconds espera) {
  ::shutdown(fd(s), SHUT_WR);
  auto fin = std::chrono::steady_clock::now() + espera;
  char buf[16384];
  size_t total = 0;
  while (total < tope) {
    auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(
        fin - std::chrono::steady_clock::now());
    // One deadline covers the whole drain: with 2000 ms given and 1500 used, the next wait gets at
    // most 500.
    if (resta.count() <= 0 || !esperar(s, POLLIN, resta)) break;
    auto r = ::recv(fd(s), buf, sizeof buf, 0);
    if (r <= 0 && !(r < 0 && errno == EINTR)) break;
    if (r > 0) total += static_cast<size_t>(r);
  }
  ::close(fd(s));
}

}  // namespace plataforma
