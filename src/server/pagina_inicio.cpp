// The home page with the answers its start-up asks for written into it: a
// phone paints the first cards without waiting for more round trips.
#include <array>

#include "server/gzip.hpp"
#include "server/json_http.hpp"
#include "server/server.hpp"

namespace server {
namespace {

// What the start-up asks for first, each as the client writes its route: the
// client takes an answer from the page only for the very same route.
constexpr std::array<std::string_view, 5> kRutasIniciales = {
    "/api/ordenes?limite=60", "/api/tablero?estado=&limite=1", "/api/resumen", "/api/info",
    "/api/ajustes"};

// Where the block goes: before the entry script, which reads it.
constexpr std::string_view kAntesDe = "<script type=\"module\"";

}  // namespace

// JSON that no stored text can end early inside a <script> block: the
// characters HTML reads there, and the two line separators old parsers choke
// on, written as JSON escapes of themselves.
std::string jsonParaScript(std::string_view json) {
  std::string s;
  s.reserve(json.size() + json.size() / 16);
  for (size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (c == '<')
      s += "\\u003c";
    else if (c == '>')
      s += "\\u003e";
    else if (c == '&')
      s += "\\u0026";
    else if (c == '\xe2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
             (json[i + 2] == '\xa8' || json[i + 2] == '\xa9')) {
      s += json[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      s += c;
    }
  }
  return s;
}

// Each first answer as the API gives it to this same request (its
// credential, owner mode and headers): the handler of the route itself runs.
// An answer that is not a 200 is left out, and the client asks for it.
std::string Server::respuestasIniciales(const Peticion& p) {
  std::string json = "{";
  for (auto ruta : kRutasIniciales) {
    auto q = ruta.find('?');
    httplib::Request r = p.http();
    r.method = "GET";
    r.target = std::string(ruta);
    r.path = std::string(ruta.substr(0, q));
    r.params.clear();
    if (q != std::string_view::npos)
      httplib::detail::parse_query_text(std::string(ruta.substr(q + 1)), r.params);
    auto c = router_.buscar("GET", r.path);
    if (!c) continue;
    Peticion interna(r, nullptr, std::move(c->params));
    interna.quien = p.quien;
    Response res;
    if (!permitidoAlDueno(c->handler, interna, res)) continue;
    (this->*(c->handler))(interna, res);
    if (res.status != 200 || !res.get_header_value("Content-Type").starts_with("application/json"))
      continue;
    if (json.size() > 1) json += ',';
    json += '"';
    json += ruta;
    json += "\":";
    json += res.body;
  }
  return jsonParaScript(json + "}");
}

// Built per request and never kept (no validator, no-store): a write just
// made shows at the next load, and no shared cache holds the shop's data.
void Server::servirInicio(Peticion& p, Response& res, std::string_view pagina) {
  res.set_header("Cache-Control", "no-store");
  auto donde = pagina.find(kAntesDe);
  std::string html;
  if (donde == std::string_view::npos) {
    html = pagina;
  } else {
    html.reserve(pagina.size() + 16384);
    html.append(pagina.substr(0, donde));
    html += "<script type=\"application/json\" id=\"respuestas-iniciales\">";
    html += respuestasIniciales(p);
    html += "</script>\n";
    html.append(pagina.substr(donde));
  }
  res.status = 200;
  res.set_header("Vary", "Accept-Encoding");
  if (p.aceptaGzip()) {
    if (auto comprimido = gzip(html)) {
      res.set_header("Content-Encoding", "gzip");
      html = std::move(*comprimido);
    }
  }
  res.set_content(std::move(html), "text/html; charset=utf-8");
}

}  // namespace server
