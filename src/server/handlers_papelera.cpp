// The bin: what was deleted in the last days, put back or let go for good.
#include "server/json_http.hpp"
#include "server/server.hpp"

namespace server {

// Entries past their days go before the owner looks.
void Server::listarPapelera(Peticion& p, Response& res) {
  auto pag = leerPagina(p, res, "antes");
  if (!pag) return;
  if (auto r = Papelera.Purgar(); !r) return manejarErrStore(res, r.error());
  auto pagina = Papelera.Pagina(pag->cursor, pag->limite);
  if (!pagina) return manejarErrStore(res, pagina.error());
  escribirJSON(res, 200, *pagina);
}

void Server::restaurarDePapelera(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirError(res, 400, "id inválido");
  auto vuelto = Papelera.Restaurar(*id);
  if (!vuelto) return manejarErrStore(res, vuelto.error());
  escribirJSON(res, 200, *vuelto);
}

void Server::eliminarDePapelera(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirError(res, 400, "id inválido");
  if (auto r = Papelera.Eliminar(*id); !r) return manejarErrStore(res, r.error());
  res.status = 204;
}

void Server::vaciarPapelera(Peticion&, Response& res) {
  if (auto r = Papelera.Vaciar(); !r) return manejarErrStore(res, r.error());
  res.status = 204;
}

}  // namespace server
