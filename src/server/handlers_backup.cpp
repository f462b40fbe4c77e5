// Copies of the database on request, and the list the settings view shows.
#include "backup/backup.hpp"
#include "server/json_http.hpp"
#include "server/server.hpp"

namespace server {

// When `Backups` is null the answer is 200 with an empty array, so the caller still gets a list;
// only a failed `Listar` becomes a 500.
void Server::listarBackups(Peticion&, Response& res) {
  if (!Backups) return escribirJSON(res, 200, std::vector<backup::Info>{});
  auto lista = Backups->Listar();
  if (!lista) return escribirError(res, 500, "no se pudieron listar las copias");
  escribirJSON(res, 200, *lista);
}

void Server::crearBackup(Peticion&, Response& res) {
  if (!Backups) return escribirError(res, 503, "las copias no están disponibles");
  // A second request is refused at once instead of waiting. The lock is held until the method
  // returns, so it covers the space check and the copy itself.
  std::unique_lock enMarcha(muCopia_, std::try_to_lock);
  if (!enMarcha)
    return escribirError(res, 429, "ya se está haciendo una copia; espera a que termine");
  if (!Backups->cabeOtra())
    return escribirError(res, 507, "no queda espacio suficiente en el disco para otra copia");
  // Asked last, so a request refused for a running copy or a full disk never reaches the limiter.
  if (!ritmoCopias_.tomar())
    return escribirError(res, 429, "ya se hicieron varias copias hace poco; espera unos minutos");
  auto copia = Backups->Hacer();
  if (!copia) return escribirError(res, 500, "no se pudo crear la copia: " + copia.error().texto);
  escribirJSON(res, 201, *copia);
}

}  // namespace server
