#include "server/server.hpp"

#include <cctype>
#include <chrono>

#include <fmt/format.h>

#include "plataforma/archivos.hpp"
#include "registro/registro.hpp"
#include "server/cabeza.hpp"
#include "server/gzip.hpp"
#include "server/json_http.hpp"
#include "server/middleware.hpp"
#include "texto.hpp"

namespace server {

Server::Server(Config cfg, store::Adjuntos adjuntos)
    : Clientes(*cfg.db),
      Ordenes(*cfg.db, cfg.cifrador),
      Adjuntos(std::move(adjuntos)),
      Ajustes(*cfg.db),
      Gastos(*cfg.db),
      Pagos(*cfg.db),
      Caja(*cfg.db),
      Productos(*cfg.db),
      Ventas(*cfg.db),
      Reportes(*cfg.db),
      Exportar(*cfg.db),
      Equipos(*cfg.db),
      Dispositivos(*cfg.db),
      Historial(*cfg.db),
      Papelera(*cfg.db, Adjuntos.carpeta()),
      Static(cfg.estaticos),
      info_(std::move(cfg.info)),
      Copias(cfg.copias),
      Descargas(cfg.carpetaDatos.empty()
                    ? nullptr
                    : std::make_unique<copias::Descargas>(*cfg.db, cfg.carpetaDatos)),
      espacio_(cfg.carpetaDatos.empty() ? Adjuntos.carpeta() : plataforma::ruta(cfg.carpetaDatos),
               cfg.reservaLibre),
      Restaurador(cfg.carpetaDatos.empty() || !cfg.copias
                      ? nullptr
                      : std::make_unique<copias::Restaurador>(*cfg.db, cfg.carpetaDatos,
                                                              cfg.cifrador, *cfg.copias, espacio_)),
      plantillas(std::move(cfg.plantillas)),
      codigo_(std::move(cfg.codigoAcceso)),
      freno_(cfg.primeraEsperaCodigo),
      frenoPin_(cfg.primeraEsperaCodigo, "PIN de dueño", true),
      reservaLibre_(cfg.reservaLibre),
      ritmoCopias_(cfg.copiasPorVentana, std::chrono::minutes(10)),
      ritmoDescargas_(cfg.copiasPorVentana, std::chrono::minutes(10)),
      ritmoRestauraciones_(cfg.copiasPorVentana, std::chrono::minutes(10)) {
  registrarRutas();
  // After a restart the shop's phones keep their pool from the first
  // connection, before any of them has sent a request.
  if (auto vistos = Dispositivos.VistosDesde(DireccionesConocidas::kRecuerdo))
    for (const auto& d : *vistos) conocidas_.anotar(d.ip, d.id);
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

// The connection closes after this answer: what is left of the request on it
// was not read. Asked for as the client would, so that the library writes
// "Connection: close" (once) and the connection loop ends.
// Who the history names for a credential.
store::Autor autorDe(const Credencial& c) {
  switch (c.tipo) {
    case Credencial::Tipo::PC:
    case Credencial::Tipo::Dispositivo:
      return {c.dispositivo, c.nombre};
    case Credencial::Tipo::Codigo:
      return {std::nullopt, "Código de acceso"};
    default:
      return {std::nullopt, "Acceso sin código"};
  }
}

void cerrarTrasResponder(httplib::Request& req) {
  req.headers.erase("Connection");
  req.headers.emplace("Connection", "close");
}

// A refusal to a peer that holds no session: its connection is not kept for
// it, so that a stranger cannot sit on the connections it was refused on.
bool cierraTrasRechazo(int status, const std::optional<Credencial>& quien) {
  bool sesion = quien && (quien->tipo == Credencial::Tipo::Dispositivo ||
                          quien->tipo == Credencial::Tipo::PC);
  return !sesion && (status == 401 || status == 403 || status == 429);
}

// No page of ours may be shown inside another site's page, where a click
// meant for it would land on ours; our own pages may frame each other. An
// answer with a policy of its own (an attachment's sandbox) keeps it: the
// older header covers it.
void negarMarcoAjeno(Response& res) {
  res.set_header("X-Frame-Options", "SAMEORIGIN");
  if (!res.has_header("Content-Security-Policy"))
    res.set_header("Content-Security-Policy", "frame-ancestors 'self'");
}

}  // namespace

void Server::atender(const httplib::Request& req, Response& res,
                     const httplib::ContentReader* lector) {
  ++enCurso_;
  auto inicio = std::chrono::steady_clock::now();
  // Ranges and compression are this program's business: the library would
  // otherwise slice or compress every answer on its own. The connection
  // hands the Range header over under another name so that the library
  // does not answer a bad one before the log and the gate.
  auto& propia = const_cast<httplib::Request&>(req);
  propia.ranges.clear();
  if (req.has_header(kCabeceraRango)) {
    auto rango = req.get_header_value(kCabeceraRango);
    propia.headers.erase(kCabeceraRango);
    propia.headers.emplace("Range", rango);
  }
  bool quiereGzip = aceptaGzip(req.get_header_value("Accept-Encoding"));
  propia.headers.erase("Accept-Encoding");

  bool registrar = true;
  std::optional<Credencial> quien;
  if (!largoValido(req)) {
    // No body can be framed by it: refuse before anything waits for bytes
    // that will not come, and drop the connection with its unread rest.
    res.status = 400;
    cerrarTrasResponder(propia);
  } else if ((quien = gateAcceso(req, res, registrar))) {
    enrutar(req, res, lector, quiereGzip, *quien);
  } else {
    // A refused request is answered at once: its body is not worth reading.
    Peticion p(req, lector, {});
    descartarConservando(p, res);
    if (p.sinTerminar()) cerrarTrasResponder(propia);
  }
  if (cierraTrasRechazo(res.status, quien)) cerrarTrasResponder(propia);
  comprimirSiConviene(res, quiereGzip);
  negarMarcoAjeno(res);

  int status = res.status == -1 ? 200 : res.status;
  if (registrar)
    registro::registrar(fmt::format("{} {} {} {}", req.method, req.path, status,
                                    duracionRegistro(std::chrono::steady_clock::now() - inicio)));
  --enCurso_;
}

void Server::enrutar(const httplib::Request& req, Response& res,
                     const httplib::ContentReader* lector, bool gzipAceptado, Credencial quien) {
  auto& propia = const_cast<httplib::Request&>(req);
  auto limpio = limpiarRuta(req.path);
  if (limpio != req.path) {
    Peticion p(req, lector, {});
    p.descartarResto();
    if (p.sinTerminar()) cerrarTrasResponder(propia);
    auto q = req.target.find('?');
    // The path was decoded: encoded again, an escaped "?" or backslash stays a
    // character of the path instead of starting a query or another host.
    return redirigir(res, 301,
                     codificarRuta(limpio) +
                         (q == std::string::npos ? "" : codificarConsulta(req.target.substr(q))));
  }
  auto c = router_.buscar(req.method, req.path);
  Peticion p(req, lector, c ? std::move(c->params) : Parametros{}, gzipAceptado);
  p.quien = std::move(quien);
  // Every write of this request is written in the history under its sender.
  store::AutorEnCurso autor(autorDe(p.quien));
  if (c) {
    if (permitidoAlDueno(c->handler, p, res)) (this->*(c->handler))(p, res);
  } else {
    servirEstatico(p, res);
  }
  descartarConservando(p, res);
  if (p.sinTerminar()) cerrarTrasResponder(propia);
}

}  // namespace server
