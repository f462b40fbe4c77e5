// The home's work board and the lists behind its figures.
#include <algorithm>

#include "server/json_http.hpp"
#include "server/server.hpp"
#include "store/periodo.hpp"
#include "texto.hpp"

namespace server {
namespace {

// Each list of the board is a glance, not a report: without `limite` the
// board carries the first 50 of each.
constexpr int64_t kLimiteTablero = 50;
// The owed list without `limite`: a plain list, bounded like every answer.
constexpr int64_t kLimitePorCobrar = 500;
constexpr int64_t kDiasAtrasoPorDefecto = 7;

// The state filter of the home, checked like the list's; writes the 400 itself.
std::optional<std::string> leerEstado(Peticion& p, Response& res) {
  auto estado = recortado(p.consulta("estado"));
  if (!estado.empty() && !models::esEstadoValido(estado)) {
    escribirError(res, 400, "estado inválido");
    return std::nullopt;
  }
  return estado;
}

// The age that makes an order late (`dias`, 1 to ten years); writes the 400 itself.
std::optional<int64_t> leerDias(Peticion& p, Response& res) {
  auto texto = p.consulta("dias");
  if (texto.empty()) return kDiasAtrasoPorDefecto;
  auto d = enteroPositivo(texto);
  if (!d || *d > 3650) {
    escribirError(res, 400, "días inválidos");
    return std::nullopt;
  }
  return *d;
}

bool esFechaHora(std::string_view s) {
  static constexpr std::string_view kForma = "9999-99-99 99:99:99";
  if (s.size() != kForma.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    bool digito = s[i] >= '0' && s[i] <= '9';
    if (kForma[i] == '9' ? !digito : s[i] != kForma[i]) return false;
  }
  return true;
}

// A timed board list's page: `limite` as the orders' pages, and `despues`,
// the cursor the previous page gave ("id,YYYY-MM-DD HH:MM:SS", or
// "id,YYYY-MM-DD" for the list kept by day). Writes the 400 itself.
struct PaginaTiempo {
  int limite = kLimitePorDefecto;
  std::optional<store::Ordenes::Posicion> despues;
};
std::optional<PaginaTiempo> leerPaginaTiempo(Peticion& p, Response& res, bool porDia = false) {
  PaginaTiempo pag;
  auto base = leerPagina(p, res, "");
  if (!base) return std::nullopt;
  pag.limite = base->limite;
  if (!p.http().has_param("despues")) return pag;
  auto texto = p.consulta("despues");
  // A "+" in a query is a space, whichever way the query was decoded.
  std::replace(texto.begin(), texto.end(), '+', ' ');
  auto coma = texto.find(',');
  auto id = coma == std::string::npos ? std::nullopt : enteroPositivo(texto.substr(0, coma));
  if (!id || texto.substr(0, coma).find_first_not_of("0123456789") != std::string::npos ||
      !(porDia ? store::fechaValida(std::string_view(texto).substr(coma + 1))
               : esFechaHora(std::string_view(texto).substr(coma + 1)))) {
    escribirError(res, 400, "cursor inválido");
    return std::nullopt;
  }
  pag.despues = store::Ordenes::Posicion{texto.substr(coma + 1), *id};
  return pag;
}

}  // namespace

// `limite` (0 to 200) sizes the two lists; 0 gives the figures and counts alone.
void Server::obtenerTablero(Peticion& p, Response& res) {
  auto estado = leerEstado(p, res);
  if (!estado) return;
  auto dias = leerDias(p, res);
  if (!dias) return;
  int64_t limite = kLimiteTablero;
  if (p.http().has_param("limite")) {
    auto texto = p.consulta("limite");
    auto n = texto == "0" ? std::optional<int64_t>(0) : enteroPositivo(texto);
    if (!n || *n > kMaxLimite || texto.find_first_not_of("0123456789") != std::string::npos)
      return escribirError(res, 400, "limite inválido");
    limite = *n;
  }
  auto t = Ordenes.Tablero(*estado, *dias, limite);
  if (!t) return manejarErrStore(res, t.error());
  escribirJSON(res, 200, *t);
}

// Without `limite` or `antes` the first 500 as a plain list; with either, one page wrapped with its
// cursor, like the orders.
void Server::listarPorCobrar(Peticion& p, Response& res) {
  auto estado = leerEstado(p, res);
  if (!estado) return;
  if (p.http().has_param("limite") || p.http().has_param("antes")) {
    auto pag = leerPagina(p, res, "antes");
    if (!pag) return;
    auto pagina = Ordenes.PaginaPorCobrar(*estado, pag->cursor, pag->limite);
    if (!pagina) return manejarErrStore(res, pagina.error());
    return escribirJSON(res, 200, *pagina);
  }
  auto lista = Ordenes.PorCobrar(*estado, kLimitePorCobrar);
  if (!lista) return manejarErrStore(res, lista.error());
  escribirJSON(res, 200, *lista);
}

void Server::listarListos(Peticion& p, Response& res) {
  auto pag = leerPaginaTiempo(p, res);
  if (!pag) return;
  auto pagina = Ordenes.PaginaListos(pag->despues, pag->limite);
  if (!pagina) return manejarErrStore(res, pagina.error());
  escribirJSON(res, 200, *pagina);
}

void Server::listarVencidas(Peticion& p, Response& res) {
  auto pag = leerPaginaTiempo(p, res, true);
  if (!pag) return;
  auto pagina = Ordenes.PaginaVencidas(pag->despues, pag->limite);
  if (!pagina) return manejarErrStore(res, pagina.error());
  escribirJSON(res, 200, *pagina);
}

void Server::listarAtrasadas(Peticion& p, Response& res) {
  auto dias = leerDias(p, res);
  if (!dias) return;
  auto pag = leerPaginaTiempo(p, res);
  if (!pag) return;
  auto pagina = Ordenes.PaginaAtrasadas(*dias, pag->despues, pag->limite);
  if (!pagina) return manejarErrStore(res, pagina.error());
  escribirJSON(res, 200, *pagina);
}

}  // namespace server
