// The counter's one-tap actions: a new state for an order, and delivery, where
// the device goes back to its owner and the balance due is collected in the
// same step.
#include "server/json_http.hpp"
#include "server/server.hpp"

namespace server {
namespace {

struct EntregaReq {
  double cobro = 0;    // collected now; 0 when nothing is owed or it is paid later
  std::string metodo;  // how; cash when absent

  static constexpr const char* tipo = "entregaReq";
  static constexpr const char* paquete = "server";
  static constexpr auto campos = std::make_tuple(
      json::campo("cobro", &EntregaReq::cobro), json::campoOmitible("metodo", &EntregaReq::metodo));
};

struct EstadoReq {
  std::string estado;

  static constexpr const char* tipo = "estadoReq";
  static constexpr const char* paquete = "server";
  static constexpr auto campos = std::make_tuple(json::campo("estado", &EstadoReq::estado));
};

}  // namespace

// Delivery and return carry money and a reason: each has its own action.
void Server::cambiarEstadoOrden(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirError(res, 400, "id inválido");
  EstadoReq e;
  if (auto r = leerJSON(p, e); !r) return escribirError(res, 400, r.error().texto);
  if (!models::esEstadoValido(e.estado)) return escribirError(res, 400, "estado inválido");
  if (e.estado == models::kEstadoEntregado || e.estado == models::kEstadoDevuelto)
    return escribirError(res, 400, "usa la entrega o la devolución para ese estado");
  if (auto r = Ordenes.CambiarEstado(*id, e.estado); !r) return manejarErrStore(res, r.error());
  auto o = Ordenes.Obtener(*id);
  if (!o) return manejarErrStore(res, o.error());
  escribirJSON(res, 200, *o);
}

void Server::entregarOrden(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirError(res, 400, "id inválido");
  EntregaReq e;
  if (auto r = leerJSON(p, e); !r) return escribirError(res, 400, r.error().texto);
  if (!cifrasValidas(res, {{"cobro", e.cobro}})) return;
  if (e.cobro < 0) return escribirError(res, 400, "cobro inválido");
  auto hecha = Ordenes.Entregar(*id, e.cobro, e.metodo);
  if (!hecha) return manejarErrStore(res, hecha.error());
  using E = store::Ordenes::Entrega;
  if (*hecha == E::devuelta)
    return escribirError(res, 400, "la orden fue devuelta sin reparar; no se entrega");
  if (*hecha == E::excede) return escribirError(res, 400, "el cobro supera el saldo");
  auto o = Ordenes.Obtener(*id);
  if (!o) return manejarErrStore(res, o.error());
  escribirJSON(res, 200, *o);
}

}  // namespace server
