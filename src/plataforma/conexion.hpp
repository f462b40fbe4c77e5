#pragma once
// One accepted connection's socket as the system hands it: bounded waits for
// reading and writing, the peer's address, and a close that lets the last
// answer arrive.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace plataforma {

// An accepted socket as the system's handle (a descriptor or a SOCKET).
using SocketConexion = std::intptr_t;

// How a bounded read ended.
enum class Recepcion { Datos, Cerrada, Vencida, Fallida };

// Waits at most `espera` for bytes and reads what arrived (at most `n`).
Recepcion recibir(SocketConexion s, char* destino, size_t n, std::chrono::milliseconds espera,
                  size_t& leidos);

// Whether bytes (or the end of the connection) are waiting to be read now.
bool hayDatos(SocketConexion s);

// Sends all of it, waiting at most `espera` each time the peer stops taking bytes.
bool enviarTodo(SocketConexion s, const char* datos, size_t n, std::chrono::milliseconds espera);

// Waits at most `espera` until a write would not block.
bool escribible(SocketConexion s, std::chrono::milliseconds espera);

struct Extremo {
  std::string ip;  // numeric text: "192.168.1.20", "::1"
  int puerto = 0;
};
Extremo extremoRemoto(SocketConexion s);
Extremo extremoLocal(SocketConexion s);

// Ends the sending side, then reads and drops at most `tope` bytes for at
// most `espera` before closing: closing with unread bytes would reset the
// connection and could destroy the answer before the client reads it.
void cerrarConGracia(SocketConexion s, size_t tope, std::chrono::milliseconds espera);

}  // namespace plataforma
