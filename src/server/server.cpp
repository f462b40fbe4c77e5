#include "server/server.hpp"

#include <cctype>
#include <chrono>

#include <fmt/format.h>

#include "app/registro.hpp"
#include "server/gzip.hpp"
#include "server/json_http.hpp"
#include "server/middleware.hpp"
#include "texto.hpp"

namespace server {

Server::Server(Config cfg)
    : DB(*cfg.db),
      Clientes(*cfg.db),
      Ordenes(*cfg.db, cfg.cifrador),
      Adjuntos(cfg.adjuntos ? std::move(*cfg.adjuntos)
                            : store::Adjuntos(
                                  *cfg.db, std::filesystem::path(cfg.carpetaDatos) / "adjuntos")),
      Static(cfg.estaticos),
      info(std::move(cfg.info)),
      Backups(cfg.backups),
      Descargas(cfg.carpetaDatos.empty()
                    ? nullptr
                    : std::make_unique<backup::Descargas>(*cfg.db, cfg.carpetaDatos)),
      Restaurador(cfg.carpetaDatos.empty() || !cfg.backups
                      ? nullptr
                      : std::make_unique<backup::Restaurador>(*cfg.db, cfg.carpetaDatos,
                                                              cfg.cifrador, *cfg.backups)),
      plantillas(std::move(cfg.plantillas)),
      Ajustes(*cfg.db),
      Gastos(*cfg.db),
      Productos(*cfg.db),
      Ventas(*cfg.db),
      Reportes(*cfg.db),
      Exportar(*cfg.db),
      Equipos(*cfg.db),
      codigo_(std::move(cfg.codigoAcceso)),
      reservaLibre_(cfg.reservaLibre),
      ritmoCopias_(cfg.copiasPorVentana, std::chrono::minutes(10)) {
  registrarRutas();
}

std::string Server::codigoAcceso() const {
  std::lock_guard l(muCodigo_);
  return codigo_;
}

void Server::cambiarCodigoAcceso(std::string codigo) {
  std::lock_guard l(muCodigo_);
  codigo_ = std::move(codigo);
}

namespace {

// A Content-Length, when present, is one decimal number of at most 18 digits.
bool largoValido(const httplib::Request& req) {
  if (!req.has_header("Content-Length")) return true;
  auto v = req.get_header_value("Content-Length");
  return !v.empty() && v.size() <= 18 && v.find_first_not_of("0123456789") == std::string::npos;
}

// Drains what is left of the body. One that breaks off meanwhile (a bad
// length, a broken chunk) makes the library set 400; the answer already
// decided stands.
void descartarConservando(Peticion& p, Response& res) {
  int estado = res.status;
  p.descartarResto();
  res.status = estado;
}

// Whether the client takes gzip: a "gzip" coding in Accept-Encoding whose
// weight is not zero.
bool aceptaGzip(std::string_view cabecera) {
  while (!cabecera.empty()) {
    auto coma = cabecera.find(',');
    auto parte = cabecera.substr(0, coma);
    cabecera = coma == std::string_view::npos ? std::string_view{} : cabecera.substr(coma + 1);
    auto pc = parte.find(';');
    auto nombre = recortado(parte.substr(0, pc));
    for (auto& ch : nombre) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (nombre != "gzip") continue;
    if (pc == std::string_view::npos) return true;
    auto peso = recortado(parte.substr(pc + 1));
    return !(peso.starts_with("q=0") && peso.find_first_not_of("q=0.") == std::string::npos);
  }
  return false;
}

// Long JSON answers (the order list of a shop with years of history is tens of
// megabytes) go out compressed when the client takes gzip: a phone on the
// shop's Wi-Fi receives a sixth of the bytes. Short ones are not worth it.
constexpr size_t kMinimoComprimido = 32 * 1024;

void comprimirSiConviene(Response& res, bool quiere) {
  if (!quiere || res.body.size() < kMinimoComprimido ||
      !res.get_header_value("Content-Type").starts_with("application/json"))
    return;
  auto comprimido = gzip(res.body);
  if (!comprimido) return;
  res.body = std::move(*comprimido);
  res.set_header("Content-Encoding", "gzip");
  res.set_header("Vary", "Accept-Encoding");
}

}  // namespace

void Server::atender(const httplib::Request& req, Response& res,
                     const httplib::ContentReader* lector) {
  ++enCurso_;
  auto inicio = std::chrono::steady_clock::now();
  // Ranges and compression are this program's business: the library would
  // otherwise slice or compress every answer on its own.
  auto& propia = const_cast<httplib::Request&>(req);
  propia.ranges.clear();
  bool quiereGzip = aceptaGzip(req.get_header_value("Accept-Encoding"));
  propia.headers.erase("Accept-Encoding");

  if (!largoValido(req)) {
    // No body can be framed by it: refuse before anything waits for bytes
    // that will not come, and drop the connection with its unread rest.
    res.status = 400;
    res.set_header("Connection", "close");
  } else if (gateAcceso(req, res)) {
    enrutar(req, res, lector);
  } else {
    Peticion p(req, lector, {});
    descartarConservando(p, res);  // the connection carries the next request
  }
  comprimirSiConviene(res, quiereGzip);

  int status = res.status == -1 ? 200 : res.status;
  app::registrar(fmt::format("{} {} {} {}", req.method, req.path, status,
                             duracionGo(std::chrono::steady_clock::now() - inicio)));
  --enCurso_;
}

void Server::enrutar(const httplib::Request& req, Response& res,
                     const httplib::ContentReader* lector) {
  auto limpio = limpiarRuta(req.path);
  if (limpio != req.path) {
    Peticion p(req, lector, {});
    p.descartarResto();
    auto q = req.target.find('?');
    return redirigir(res, 301, limpio + (q == std::string::npos ? "" : req.target.substr(q)));
  }
  auto c = router_.buscar(req.method, req.path);
  Peticion p(req, lector, c ? std::move(c->params) : Parametros{});
  if (c)
    (this->*(c->handler))(p, res);
  else
    servirEstatico(p, res);
  descartarConservando(p, res);
}

}  // namespace server
