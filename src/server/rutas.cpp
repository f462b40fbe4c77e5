// The whole API, one route a line: method, pattern, handler. Everything no
// route takes goes to the embedded web client's files.
#include "server/server.hpp"

namespace server {

void Server::registrarRutas() {
  auto& r = router_;
  (void)r;
}

}  // namespace server
