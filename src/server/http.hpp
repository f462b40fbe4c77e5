#pragma once
// The HTTP server that carries requests to a `Server`.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "plataforma/red.hpp"
#include "server/guardia.hpp"
#include "server/server.hpp"

namespace server {

// Connections held at once. A device with a named session (a phone's
// browser opens about six), and all of them together, draw from their own
// pool; strangers share a small one, enough for a phone or two to enter and
// name themselves. The PC is not counted.
inline constexpr int kConexionesPorIP = 24;
inline constexpr int kConexionesConocidas = 256;
inline constexpr int kConexionesPorAjeno = 8;
inline constexpr int kConexionesAjenas = 16;
// A request's whole head (request line and headers) must arrive within this
// time of its first byte, however it trickles in.
inline constexpr std::chrono::seconds kPlazoCabeza{10};
inline constexpr size_t kCabezaMaxima = 32 * 1024;

// The library's server with a listen queue long enough for bursts (with the
// library's queue of 5, a burst of new connections overflows it, the kernel
// falls back to SYN cookies and a client's first bytes can be lost), and its
// own handling of each connection: the library reads every request's head
// per read with no overall deadline, loses a second request that arrived in
// the same packet, and keeps a connection whose body broke off.
class ServidorHTTP : public httplib::Server {
 public:
  // `conocidas`: the addresses that get the known devices' pool.
  explicit ServidorHTTP(const DireccionesConocidas* conocidas = nullptr,
                        int ajenas = kConexionesAjenas);
  // Binds like `bind_to_port` (port 0: any free port, returned), then
  // lengthens the listen queue. -1 when the port can't be had.
  int enlazar(const std::string& host, int puerto);

 protected:
  bool process_and_close_socket(socket_t sock) override;

 private:
  void atenderConexion(socket_t sock);
  // One log line now and then for the connections refused or cut off.
  void resumirRechazos();

  plataforma::Socket socketEscucha_ = 0;
  LimiteConexiones limite_;
  std::atomic<int64_t> cabezasVencidas_{0};
  std::atomic<int64_t> malformadas_{0};
  std::atomic<int64_t> ultimoResumen_{0};  // steady-clock seconds
};

// Every request goes to `s.atender`; connections get a thread each so that
// phones holding idle keep-alive connections never delay a new request.
// `ajenas` bounds the strangers' pool (tests make it small).
std::unique_ptr<ServidorHTTP> construirHTTP(Server& s, int ajenas = kConexionesAjenas);

}  // namespace server
