#pragma once
// The HTTP server that carries requests to a `Server`.
#include <httplib.h>

#include <memory>
#include <string>

#include "server/server.hpp"

namespace server {

// The library's server with a listen queue long enough for bursts: with the
// library's queue of 5, a burst of new connections overflows it, the kernel
// falls back to SYN cookies and a client's first bytes can be lost.
class ServidorHTTP : public httplib::Server {
 public:
  ServidorHTTP();
  // Binds like `bind_to_port` (port 0: any free port, returned), then
  // lengthens the listen queue. -1 when the port can't be had.
  int enlazar(const std::string& host, int puerto);

 private:
  int socketEscucha_ = -1;
};

// Every request goes to `s.atender`; connections get a thread each (up to a
// cap) so that phones holding idle keep-alive connections never delay a new
// request; reading a request's header may take at most 10 seconds.
std::unique_ptr<ServidorHTTP> construirHTTP(Server& s);

}  // namespace server
