// The whole API, one route a line: method, pattern, handler. Everything no
// route takes goes to the embedded web client's files.
#include "server/server.hpp"

namespace server {

void Server::registrarRutas() {
  auto& r = router_;
  (void)r;
  r.add("GET", "/api/info", &Server::getInfo);
  r.add("GET", "/qr.png", &Server::getQR);
  r.add("GET", "/manifest.webmanifest", &Server::getManifest);
  r.add("GET", "/entrar", &Server::entrar);
  r.add("POST", "/api/acceso/regenerar", &Server::regenerarAcceso);
  r.add("GET", "/api/backups", &Server::listarBackups);
  r.add("POST", "/api/backup", &Server::crearBackup);
}

}  // namespace server
