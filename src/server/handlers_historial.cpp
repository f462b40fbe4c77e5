// The change history: an order's timeline and the shop's pages.
#include "server/json_http.hpp"
#include "server/server.hpp"

namespace server {
namespace {

// An order rarely has more than a few dozen lines; the timeline shows its newest.
constexpr int kLineasDeOrden = 200;

// YYYY-MM-DD, or empty.
bool esDia(std::string_view s) {
  static constexpr std::string_view kForma = "9999-99-99";
  if (s.empty()) return true;
  if (s.size() != kForma.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    bool digito = s[i] >= '0' && s[i] <= '9';
    if (kForma[i] == '9' ? !digito : s[i] != kForma[i]) return false;
  }
  return true;
}

}  // namespace

void Server::historialOrden(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirError(res, 400, "id inválido");
  auto lineas = Historial.DeOrden(*id, kLineasDeOrden);
  if (!lineas) return manejarErrStore(res, lineas.error());
  escribirJSON(res, 200, *lineas);
}

void Server::historialTaller(Peticion& p, Response& res) {
  auto pag = leerPagina(p, res, "antes");
  if (!pag) return;
  store::FiltroHistorial f;
  f.limite = pag->limite;
  f.antes = pag->cursor;
  f.desde = p.consulta("desde");
  f.hasta = p.consulta("hasta");
  if (!esDia(f.desde) || !esDia(f.hasta)) return escribirError(res, 400, "fecha inválida");
  if (p.http().has_param("dispositivo")) {
    auto d = p.consulta("dispositivo");
    if (d == "0") {
      f.dispositivo = 0;
    } else {
      f.dispositivo = enteroPositivo(d);
      if (!f.dispositivo) return escribirError(res, 400, "dispositivo inválido");
    }
  }
  auto pagina = Historial.Pagina(f);
  if (!pagina) return manejarErrStore(res, pagina.error());
  escribirJSON(res, 200, *pagina);
}

}  // namespace server
