// A device's earlier orders by IMEI/serial, and the devices a client brought.
#include "server/json_http.hpp"
#include "server/server.hpp"
#include "texto.hpp"

namespace server {

void Server::historialEquipo(Peticion& p, Response& res) {
  auto imei = recortado(p.consulta("imei"));
  // A few characters match too much to mean the same device.
  if (imei.size() < 4 || imei.size() > 64)
    return escribirJSON(res, 200, std::vector<store::OrdenPrevia>{});
  int64_t excluir = 0;
  if (auto e = p.consulta("excluir"); !e.empty()) {
    auto v = enteroPositivo(e);
    if (!v) return escribirError(res, 400, "id inválido");
    excluir = *v;
  }
  auto lista = Equipos.Historial(imei, excluir);
  if (!lista) return manejarErrStore(res, lista.error());
  escribirJSON(res, 200, *lista);
}

void Server::equiposDeCliente(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirError(res, 400, "id inválido");
  if (auto c = Clientes.Obtener(*id); !c) return manejarErrStore(res, c.error());
  auto lista = Equipos.DeCliente(*id);
  if (!lista) return manejarErrStore(res, lista.error());
  escribirJSON(res, 200, *lista);
}

}  // namespace server
