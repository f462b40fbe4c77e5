/*
 * Turns durations into log text, encodes the two halves of a redirect target, sends the redirect
 * and tells requests from other sites apart. enrutar encodes the cleaned path and the query
 * separately, joins them and passes the result to redirigir, which escapes for HTML only the copy
 * inside the note. No state is kept between calls.
 */
#include "server/middleware.hpp"

#include <fmt/format.h>

#include "texto.hpp"

namespace server {

std::string duracionRegistro(std::chrono::nanoseconds d) {
  // Half a millisecond is added before dividing, so 999.6 ms becomes 1000 and prints as "1s".
  int64_t ms = (d.count() + 500'000) / 1'000'000;
  if (ms == 0) return "0s";
  if (ms < 1000) return fmt::format("{}ms", ms);
  std::string out;
  int64_t h = ms / 3'600'000, m = ms / 60'000 % 60, s = ms / 1000 % 60, frac = ms % 1000;
  if (h) out += fmt::format("{}h", h);
  if (h || m) out += fmt::format("{}m", m);
  out += std::to_string(s);
  if (frac) {
    // Padding keeps the leading zeros: 1050 ms leaves 50, "050", then "05", printed as 1.05s. A
    // nonzero frac ends the loop.
    auto f = fmt::format("{:03}", frac);
    while (f.back() == '0') f.pop_back();
    out += "." + f;
  }
  return out + "s";
}

namespace {

std::string codificar(std::string_view s, bool (*seQueda)(unsigned char)) {
  std::string out;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (seQueda(c))
      out += ch;
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

}  // namespace

std::string codificarRuta(std::string_view ruta) {
  return codificar(ruta, [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("/-._~!$&'()*+,;=:@").find(static_cast<char>(c)) !=
               std::string_view::npos;
  });
}

std::string codificarConsulta(std::string_view consulta) {
  return codificar(consulta, [](unsigned char c) {
    // "%" passes here, so existing escapes are not encoded twice; codificarRuta turns it into %25.
    return c > 0x20 && c < 0x7f && c != '\\' && c != '"' && c != '<' && c != '>';
  });
}

void redirigir(Response& res, int status, const std::string& destino) {
  std::string href = escaparHTML(destino);
  res.status = status;
  res.set_header("Location", destino);
  const char* texto = status == 301 ? "Moved Permanently" : "Found";
  res.set_content(fmt::format("<a href=\"{}\">{}</a>.\n\n", href, texto),
                  "text/html; charset=utf-8");
}

bool descargaDeOtroSitio(const Peticion& p) {
  auto sitio = p.cabecera("Sec-Fetch-Site");
  // "same-site", another host of the same domain, counts as another site too.
  if (!sitio.empty() && sitio != "same-origin" && sitio != "none") return true;
  auto origen = p.cabecera("Origin");
  return !origen.empty() && origen != "http://" + p.cabecera("Host");
}

}  // namespace server
