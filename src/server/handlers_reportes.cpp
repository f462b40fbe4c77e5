// The period report: repairs and counter sales between two dates.
#include "server/json_http.hpp"
#include "server/server.hpp"
#include "store/periodo.hpp"
#include "texto.hpp"

namespace server {
void Server::getReportes(Peticion& p, Response& res) {
  std::string desde = recortado(p.consulta("desde")), hasta = recortado(p.consulta("hasta"));
  if (!store::fechaValida(desde) || !store::fechaValida(hasta)) {
    auto [primero, hoy] = Reportes.MesEnCurso();
    if (!store::fechaValida(desde)) desde = primero;
    if (!store::fechaValida(hasta)) hasta = hoy;
  }
  auto r = Reportes.Reporte(desde, hasta);
  if (!r) return manejarErrStore(res, r.error());
  auto v = Ventas.ResumenEntre(desde, hasta);
  if (!v) return manejarErrStore(res, v.error());
  r->sumarVentas(v->ventas, v->total, v->costo);
  // A period longer than a month gets its month-by-month figures for the chart.
  if (desde.substr(0, 7) != hasta.substr(0, 7) && desde < hasta) {
    auto meses = Reportes.PorMes(desde, hasta);
    if (!meses) return manejarErrStore(res, meses.error());
    r->por_mes = std::move(*meses);
  }
  if (!veLoDelDueno(p)) {
    r->gastos = r->ganancia = r->ganancia_ventas = r->ganancia_total = 0;
    for (auto& m : r->por_mes) m.ganancia = 0;
  }
  escribirJSON(res, 200, *r);
}

}  // namespace server
