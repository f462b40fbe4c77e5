// The home's work board and the list behind its money owed.
#include "server/json_http.hpp"
#include "server/server.hpp"
#include "texto.hpp"

namespace server {
namespace {

// Each list of the board is a glance, not a report.
constexpr int64_t kLimiteTablero = 50;
// The owed list is read on a phone: bounded like every answer.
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

}  // namespace

void Server::getTablero(Peticion& p, Response& res) {
  auto estado = leerEstado(p, res);
  if (!estado) return;
  int64_t dias = kDiasAtrasoPorDefecto;
  if (auto texto = p.consulta("dias"); !texto.empty()) {
    auto d = enteroPositivo(texto);
    if (!d || *d > 3650) return escribirError(res, 400, "días inválidos");
    dias = *d;
  }
  auto t = Ordenes.Tablero(*estado, dias, kLimiteTablero);
  if (!t) return manejarErrStore(res, t.error());
  escribirJSON(res, 200, *t);
}

void Server::listarPorCobrar(Peticion& p, Response& res) {
  auto estado = leerEstado(p, res);
  if (!estado) return;
  auto lista = Ordenes.PorCobrar(*estado, kLimitePorCobrar);
  if (!lista) return manejarErrStore(res, lista.error());
  escribirJSON(res, 200, *lista);
}

}  // namespace server
