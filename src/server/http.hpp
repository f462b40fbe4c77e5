#pragma once
// The HTTP server that carries requests to a `Server`.
#include <httplib.h>

#include <memory>

#include "server/server.hpp"

namespace server {

// Every request goes to `s.atender`; connections get a thread each (up to a
// cap) so that phones holding idle keep-alive connections never delay a new
// request; reading a request's header may take at most 10 seconds.
std::unique_ptr<httplib::Server> construirHTTP(Server& s);

}  // namespace server
