// The records as CSV files for a spreadsheet, streamed a page at a time.
#include "server/json_http.hpp"
#include "server/middleware.hpp"
#include "server/server.hpp"

namespace server {
namespace {

// YYYY-MM-DD with digits where digits go; the comparison is on the text.
bool fechaValida(std::string_view f) {
  if (f.size() != 10 || f[4] != '-' || f[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (f[i] < '0' || f[i] > '9') return false;
  return true;
}

}  // namespace

void Server::exportarCSV(Peticion& p, Response& res) {
  if (descargaDeOtroSitio(p)) return escribirError(res, 403, "origen no permitido");
  auto tipo = p.parametro("tipo");
  if (!tipo.ends_with(".csv") || !store::Exportar::Existe(tipo.substr(0, tipo.size() - 4)))
    return escribirError(res, 404, "no encontrado");
  tipo.resize(tipo.size() - 4);
  auto desde = p.consulta("desde"), hasta = p.consulta("hasta");
  if ((!desde.empty() && !fechaValida(desde)) || (!hasta.empty() && !fechaValida(hasta)))
    return escribirError(res, 400, "las fechas van como AAAA-MM-DD");
  std::string nombre = "brevion-" + tipo;
  if (!desde.empty()) nombre += "-desde-" + desde;
  if (!hasta.empty()) nombre += "-hasta-" + hasta;
  if (desde.empty()) desde = "0000-00-00";
  if (hasta.empty()) hasta = "9999-99-99";
  // Read once, so that a change of settings halfway never mixes two forms in one file.
  auto taller = Ajustes.Obtener();
  if (!taller) return manejarErrStore(res, taller.error());
  res.set_header("Content-Disposition", "attachment; filename=\"" + nombre + ".csv\"");
  res.set_header("Cache-Control", "no-store");

  struct Estado {
    std::string tipo, desde, hasta;
    Moneda moneda;
    int64_t ultimo = 0;
    bool cabecera = false;
  };
  auto e = std::make_shared<Estado>(Estado{tipo, desde, hasta, taller->moneda()});
  res.set_chunked_content_provider(
      "text/csv; charset=utf-8", [this, e](size_t, httplib::DataSink& sink) {
        std::string trozo;
        if (!e->cabecera) {
          trozo = store::Exportar::Cabecera(e->tipo);
          e->cabecera = true;
        }
        auto ultimo = Exportar.Pagina(e->tipo, e->desde, e->hasta, e->ultimo, e->moneda, trozo);
        if (!ultimo)
          return false;  // the client sees a cut answer, never a short file that looks whole
        if (!trozo.empty() && !sink.write(trozo.data(), trozo.size())) return false;
        if (!*ultimo)
          sink.done();
        else
          e->ultimo = **ultimo;
        return true;
      });
}

}  // namespace server
