#include "server/acceso.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "cripto/cripto.hpp"
#include "texto.hpp"

namespace server {
namespace {

// Dotted IPv4 with four decimal parts of at most 255 and no leading zeros.
std::optional<std::array<unsigned char, 4>> parsearIPv4(std::string_view s) {
  std::array<unsigned char, 4> out{};
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (s.empty() || s.front() != '.') return std::nullopt;
      s.remove_prefix(1);
    }
    size_t n = 0;
    int valor = 0;
    while (n < s.size() && n < 4 && s[n] >= '0' && s[n] <= '9') valor = valor * 10 + (s[n++] - '0');
    if (n == 0 || n > 3 || valor > 255 || (n > 1 && s.front() == '0')) return std::nullopt;
    out[i] = static_cast<unsigned char>(valor);
    s.remove_prefix(n);
  }
  if (!s.empty()) return std::nullopt;
  return out;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// IPv6 text: groups of up to four hex digits, one "::" at most, and an IPv4
// address allowed in place of the last two groups.
std::optional<std::array<unsigned char, 16>> parsearIPv6(std::string_view s) {
  std::vector<unsigned char> antes, despues;
  bool hueco = false;
  if (s.starts_with("::")) {
    hueco = true;
    s.remove_prefix(2);
  }
  auto* destino = hueco ? &despues : &antes;
  while (!s.empty()) {
    if (auto v4 = parsearIPv4(s); v4 && s.find(':') == std::string_view::npos) {
      destino->insert(destino->end(), v4->begin(), v4->end());
      s = {};
      break;
    }
    size_t n = 0;
    int valor = 0;
    while (n < s.size() && n < 5 && hex(s[n]) >= 0) valor = valor * 16 + hex(s[n++]);
    if (n == 0 || n > 4) return std::nullopt;
    destino->push_back(static_cast<unsigned char>(valor >> 8));
    destino->push_back(static_cast<unsigned char>(valor & 0xff));
    s.remove_prefix(n);
    if (s.empty()) break;
    if (s.front() != ':') return std::nullopt;
    s.remove_prefix(1);
    if (!s.empty() && s.front() == ':') {
      if (hueco) return std::nullopt;
      hueco = true;
      destino = &despues;
      s.remove_prefix(1);
    } else if (s.empty()) {
      return std::nullopt;  // a lone trailing colon
    }
  }
  size_t total = antes.size() + despues.size();
  if (total > 16 || (!hueco && total != 16) || (hueco && total == 16)) return std::nullopt;
  std::array<unsigned char, 16> out{};
  std::copy(antes.begin(), antes.end(), out.begin());
  std::copy(despues.begin(), despues.end(), out.end() - static_cast<long>(despues.size()));
  return out;
}

bool esMetodoDeEscritura(std::string_view m) {
  return m == "POST" || m == "PUT" || m == "DELETE";
}

// A write whose Origin names another site than the one it was sent to.
bool origenAjeno(const httplib::Request& req) {
  if (!esMetodoDeEscritura(req.method) || !req.has_header("Origin")) return false;
  auto origen = req.get_header_value("Origin");
  auto host = req.get_header_value("Host");
  return host.empty() || !igualSinMayusculas(origen, "http://" + host);
}

}  // namespace

std::optional<std::array<unsigned char, 16>> parsearIP(std::string_view texto) {
  if (auto v4 = parsearIPv4(texto)) {
    std::array<unsigned char, 16> out{};
    out[10] = out[11] = 0xff;
    std::copy(v4->begin(), v4->end(), out.begin() + 12);
    return out;
  }
  if (texto.find(':') == std::string_view::npos) return std::nullopt;
  return parsearIPv6(texto);
}

bool esLoopback(const std::array<unsigned char, 16>& ip) {
  bool ceros10 = std::all_of(ip.begin(), ip.begin() + 10, [](unsigned char c) { return c == 0; });
  if (ceros10 && ip[10] == 0xff && ip[11] == 0xff) return ip[12] == 127;  // 127.0.0.0/8
  return ceros10 && ip[10] == 0 && ip[11] == 0 && ip[12] == 0 && ip[13] == 0 && ip[14] == 0 &&
         ip[15] == 1;  // ::1
}

std::string_view hostDe(std::string_view h) {
  if (h.starts_with('[')) {
    auto cierre = h.find(']');
    return cierre == std::string_view::npos ? std::string_view{} : h.substr(1, cierre - 1);
  }
  auto dosPuntos = h.rfind(':');
  // More than one colon without brackets is a bare IPv6 literal, not host:port.
  if (dosPuntos != std::string_view::npos && h.find(':') == dosPuntos)
    return h.substr(0, dosPuntos);
  return h;
}

std::optional<std::string> cookie(const httplib::Request& req, std::string_view nombre) {
  size_t n = req.get_header_value_count("Cookie");
  for (size_t i = 0; i < n; ++i) {
    std::string cabecera = req.get_header_value("Cookie", i);
    std::string_view linea = cabecera;
    while (!linea.empty()) {
      auto fin = linea.find(';');
      auto parte = linea.substr(0, fin);
      linea = fin == std::string_view::npos ? std::string_view{} : linea.substr(fin + 1);
      while (!parte.empty() && (parte.front() == ' ' || parte.front() == '\t'))
        parte.remove_prefix(1);
      while (!parte.empty() && (parte.back() == ' ' || parte.back() == '\t'))
        parte.remove_suffix(1);
      auto igual = parte.find('=');
      if (igual == std::string_view::npos || parte.substr(0, igual) != nombre) continue;
      auto valor = parte.substr(igual + 1);
      if (valor.size() >= 2 && valor.front() == '"' && valor.back() == '"')
        valor = valor.substr(1, valor.size() - 2);
      bool valido = std::all_of(valor.begin(), valor.end(), [](char c) {
        return c >= 0x20 && c < 0x7f && c != '"' && c != ';' && c != '\\';
      });
      if (valido) return std::string(valor);
    }
  }
  return std::nullopt;
}

bool autorizado(const httplib::Request& req, std::string_view codigo) {
  if (codigo.empty()) return true;
  auto remota = parsearIP(req.remote_addr);
  if (remota && esLoopback(*remota)) {
    auto cabecera = req.get_header_value("Host");
    auto host = hostDe(cabecera);
    if (igualSinMayusculas(host, "localhost") || parsearIP(host)) return true;
  }
  auto valor = cookie(req, kCookieAcceso);
  return valor && *valor == codigo;
}

Decision decidirAcceso(const httplib::Request& req, std::string_view codigo) {
  if (origenAjeno(req)) return Decision::OrigenAjeno;
  if (req.path == kRutaEntrar || autorizado(req, codigo)) return Decision::Pasar;
  if (req.method == "GET" && req.get_header_value("Accept").find("text/html") != std::string::npos)
    return Decision::AEntrar;
  return Decision::NoAutorizado;
}

std::string cookieAcceso(std::string_view codigo) {
  return std::string(kCookieAcceso) + "=" + std::string(codigo) +
         "; Path=/; Max-Age=31536000; HttpOnly; SameSite=Lax";
}

std::string generarCodigoAcceso() {
  static constexpr char kAlfabeto[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::array<unsigned char, 6> b;
  cripto::bytesAleatorios(b);
  std::string c;
  for (unsigned char x : b) c += kAlfabeto[x % 32];
  return c;
}

}  // namespace server
