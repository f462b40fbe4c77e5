// Return of an order without repair.
#include "server/json_http.hpp"
#include "server/server.hpp"
#include "texto.hpp"

namespace server {
namespace {

struct DevolucionReq {
  std::string motivo;   // required
  std::string detalle;  // printed on the ticket
  bool cobrar = false;  // whether the diagnosis or review is charged
  double monto = 0;     // used only when cobrar
  std::string metodo;   // how the refund goes back; cash when absent

  static constexpr const char* tipo = "devolucionReq";
  static constexpr const char* paquete = "server";
  static constexpr auto campos = std::make_tuple(
      json::campo("motivo", &DevolucionReq::motivo),
      json::campo("detalle", &DevolucionReq::detalle),
      json::campo("cobrar", &DevolucionReq::cobrar), json::campo("monto", &DevolucionReq::monto),
      json::campoOmitible("metodo", &DevolucionReq::metodo));
};

}  // namespace

void Server::devolverOrden(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirError(res, 400, "id inválido");
  DevolucionReq d;
  if (auto r = leerJSON(p, d); !r) return escribirError(res, 400, r.error().texto);
  if (!cifrasValidas(res, {{"monto", d.monto}})) return;
  auto motivo = recortado(d.motivo);
  if (motivo.empty()) return escribirError(res, 400, "indica el motivo de la devolución");
  double cobro = d.cobrar && d.monto > 0 ? d.monto : 0;
  auto o = Ordenes.Devolver(*id, motivo, recortado(d.detalle), cobro, d.metodo);
  if (!o) return manejarErrStore(res, o.error());
  escribirJSON(res, 200, *o);
}

}  // namespace server
