// The period report: repairs and counter sales between two dates.
#include "server/json_http.hpp"
#include "server/server.hpp"
#include "store/periodo.hpp"
#include "texto.hpp"

namespace server {
// Settles a period from two optional dates, asks the store for its report, and zeroes expenses and
// profits for a caller without the owner's view.
void Server::obtenerReportes(Peticion& p, Response& res) {
  std::string desde = recortado(p.consulta("desde")), hasta = recortado(p.consulta("hasta"));
  if (!store::fechaValida(desde) || !store::fechaValida(hasta)) {
    auto [primero, hoy] = Reportes.MesEnCurso();
    // Each end falls back alone: a valid `hasta` stays when only `desde` is missing.
    if (!store::fechaValida(desde)) desde = primero;
    if (!store::fechaValida(hasta)) hasta = hoy;
  }
  auto r = Reportes.Reporte(desde, hasta);
  if (!r) return manejarErrStore(res, r.error());
  if (!veLoDelDueno(p)) {
    r->gastos = r->ganancia = r->ganancia_ventas = r->ganancia_total = 0;
    // Monthly profits go too, or they would reveal the hidden total.
    for (auto& m : r->por_mes) m.ganancia = 0;
  }
  escribirJSON(res, 200, *r);
}

}  // namespace server
