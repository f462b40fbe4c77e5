/*
 * Does the bounded socket work with Winsock, where WSAPoll keeps the time. enviarTodo makes the
 * socket non-blocking and it stays so, which is why reads here come after a wait and treat "would
 * block" as time run out. Lengths arrive as size_t but Winsock takes int, so they are cut to fit
 * and the sending loop covers the rest.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "plataforma/conexion.hpp"

namespace plataforma {
namespace {

SOCKET sk(SocketConexion s) {
  return static_cast<SOCKET>(s);
}

// Waits for the events; false on timeout or error.
bool esperar(SocketConexion s, short eventos, std::chrono::milliseconds espera) {
  WSAPOLLFD p{sk(s), eventos, 0};
  // A negative timeout would wait for ever and one above INT32_MAX would not fit an int, so both
  // ends are clamped.
  int ms = static_cast<int>(std::clamp<int64_t>(espera.count(), 0, INT32_MAX));
  return ::WSAPoll(&p, 1, ms) > 0;
}

// Sends never block past their bounded wait: the socket is switched to
// non-blocking once, and reads only follow a wait that saw bytes.
void sinBloqueo(SocketConexion s) {
  u_long si = 1;
  ::ioctlsocket(sk(s), FIONBIO, &si);
}

int acotado(size_t n) {
  return static_cast<int>(std::min<size_t>(n, INT32_MAX));
}

Extremo extremo(SocketConexion s, bool remoto) {
  sockaddr_storage a{};
  int n = sizeof a;
  auto* sa = reinterpret_cast<sockaddr*>(&a);
  Extremo e;
  if ((remoto ? ::getpeername(sk(s), sa, &n) : ::getsockname(sk(s), sa, &n)) != 0) return e;
  char host[NI_MAXHOST], serv[NI_MAXSERV];
  // Numeric output only: no name lookup that could block, and a port that atoi can read.
  if (::getnameinfo(sa, static_cast<socklen_t>(n), host, sizeof host, serv, sizeof serv,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return e;
  e.ip = host;
  e.puerto = std::atoi(serv);
  return e;
}

}  // namespace

Recepcion recibir(SocketConexion s, char* destino, size_t n, std::chrono::milliseconds espera,
                  size_t& leidos) {
  leidos = 0;
  if (!esperar(s, POLLRDNORM, espera)) return Recepcion::Vencida;
  int r = ::recv(sk(s), destino, acotado(n), 0);
  if (r > 0) {
    leidos = static_cast<size_t>(r);
    return Recepcion::Datos;
  }
  if (r == 0) return Recepcion::Cerrada;
  // A wait may see the socket ready and recv still find nothing; the connection is intact, so the
  // caller may try again.
  return ::WSAGetLastError() == WSAEWOULDBLOCK ? Recepcion::Vencida : Recepcion::Fallida;
}

bool hayDatos(SocketConexion s) {
  return esperar(s, POLLRDNORM, std::chrono::milliseconds(0));
}

bool escribible(SocketConexion s, std::chrono::milliseconds espera) {
  return esperar(s, POLLWRNORM, espera);
}

bool enviarTodo(SocketConexion s, const char* datos, size_t n, std::chrono::milliseconds espera) {
  sinBloqueo(s);
  while (n > 0) {
    int r = ::send(sk(s), datos, acotado(n), 0);
    if (r > 0) {
      datos += r;
      n -= static_cast<size_t>(r);
      continue;
    }
    // Only a full send buffer is worth a retry, and `espera` starts afresh at each stall.
    if (r < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK && esperar(s, POLLWRNORM, espera)) continue;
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
  ::shutdown(sk(s), SD_SEND);
  auto fin = std::chrono::steady_clock::now() + espera;
  char buf[16384];
  size_t total = 0;
  while (total < tope) {
    auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(
        fin - std::chrono::steady_clock::now());
    // The time left shrinks on every turn: with 1000 ms given and 700 used, the next wait gets at
    // most 300, so a client that trickles bytes cannot hold the socket open.
    if (resta.count() <= 0 || !esperar(s, POLLRDNORM, resta)) break;
    int r = ::recv(sk(s), buf, sizeof buf, 0);
    // The peer's end of stream and an error both stop the drain; the socket is closed either way.
    if (r <= 0) break;
    total += static_cast<size_t>(r);
  }
  ::closesocket(sk(s));
}

}  // namespace plataforma
