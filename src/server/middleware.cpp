#include "server/middleware.hpp"

#include <fmt/format.h>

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

// Every request is admitted until the access code arrives with its gate.
bool Server::gateAcceso(const httplib::Request&, Response&) {
  return true;
}

}  // namespace server
