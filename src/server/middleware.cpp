#include "server/middleware.hpp"

#include <fmt/format.h>

#include "server/acceso.hpp"
#include "server/json_http.hpp"
#include "server/server.hpp"

namespace server {

std::string duracionGo(std::chrono::nanoseconds d) {
  int64_t ms = (d.count() + 500'000) / 1'000'000;
  if (ms == 0) return "0s";
  if (ms < 1000) return fmt::format("{}ms", ms);
  std::string out;
  int64_t h = ms / 3'600'000, m = ms / 60'000 % 60, s = ms / 1000 % 60, frac = ms % 1000;
  if (h) out += fmt::format("{}h", h);
  if (h || m) out += fmt::format("{}m", m);
  out += std::to_string(s);
  if (frac) {
    auto f = fmt::format("{:03}", frac);
    while (f.back() == '0') f.pop_back();
    out += "." + f;
  }
  return out + "s";
}

void redirigir(Response& res, int status, const std::string& destino) {
  std::string href;
  for (char c : destino) {
    switch (c) {
      case '<':
        href += "&lt;";
        break;
      case '>':
        href += "&gt;";
        break;
      case '&':
        href += "&amp;";
        break;
      case '"':
        href += "&#34;";
        break;
      case '\'':
        href += "&#39;";
        break;
      default:
        href += c;
    }
  }
  res.status = status;
  res.set_header("Location", destino);
  const char* texto = status == 301 ? "Moved Permanently" : "Found";
  res.set_content(fmt::format("<a href=\"{}\">{}</a>.\n\n", href, texto),
                  "text/html; charset=utf-8");
}

bool descargaDeOtroSitio(const Peticion& p) {
  auto sitio = p.cabecera("Sec-Fetch-Site");
  if (!sitio.empty() && sitio != "same-origin" && sitio != "none") return true;
  auto origen = p.cabecera("Origin");
  return !origen.empty() && origen != "http://" + p.cabecera("Host");
}

// Between the logger and the router: the PC, holders of the cookie and the
// entry page pass; a page load is sent to the entry page, anything else gets
// 401, and a write sent from another site's page gets 403.
bool Server::gateAcceso(const httplib::Request& req, Response& res) {
  switch (decidirAcceso(req, codigoAcceso())) {
    case Decision::Pasar:
      return true;
    case Decision::AEntrar:
      redirigir(res, 302, kRutaEntrar);
      break;
    case Decision::OrigenAjeno:
      escribirError(res, 403, "origen no permitido");
      break;
    case Decision::NoAutorizado:
      escribirError(res, 401, "Acceso no autorizado. Escanea el QR o pide el código al encargado.");
      break;
  }
  return false;
}

}  // namespace server
