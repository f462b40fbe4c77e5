/*
 * Works out who sends a request and lets it through or answers it with a redirect or an error.
 * gateAcceso first asks freno_ whether the sender must wait, then builds a Credencial from the
 * cookie and the remote address, and decidirAcceso turns that into a Decision. entrar checks a
 * submitted code and hands it back as a cookie, which later requests show to the gate. The rest
 * covers address and cookie parsing, codes, tokens and PIN records, and the timers of ModoDueno
 * and FrenoCodigos, which lock their own mutex.
 */
#include "server/acceso.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "cripto/cripto.hpp"
#include "plataforma/cifrado.hpp"
#include "registro/registro.hpp"
#include "server/json_http.hpp"
#include "server/middleware.hpp"
#include "server/server.hpp"
#include "store/ajustes.hpp"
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
    // The scan stops after four digits, so valor cannot overflow and a part that is too long shows
    // up as n > 3. "0" passes, "01" does not.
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
  // antes collects the bytes before "::" and despues those after it; without "::" everything lands
  // in antes.
  std::vector<unsigned char> antes, despues;
  bool hueco = false;
  if (s.starts_with("::")) {
    hueco = true;
    s.remove_prefix(2);
  }
  auto* destino = hueco ? &despues : &antes;
  while (!s.empty()) {
    // Tried before the hex scan, which would take the first decimal part for a group. The address
    // must be the whole remaining text, so it can only come last.
    if (auto v4 = parsearIPv4(s); v4 && s.find(':') == std::string_view::npos) {
      destino->insert(destino->end(), v4->begin(), v4->end());
      s = {};
      break;
    }
    size_t n = 0;
    int valor = 0;
    while (n < s.size() && n < 5 && hex(s[n]) >= 0) valor = valor * 16 + hex(s[n++]);
    // As in parsearIPv4, one digit more than allowed is scanned so that a group of five is refused
    // instead of split.
    if (n == 0 || n > 4) return std::nullopt;
    destino->push_back(static_cast<unsigned char>(valor >> 8));
    destino->push_back(static_cast<unsigned char>(valor & 0xff));
    s.remove_prefix(n);
    if (s.empty()) break;
    // Anything but a colon after a group ends the parse, so an address with a zone suffix such as
    // "%eth0" is refused.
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
  // Without "::" the groups must fill all 16 bytes; with it they must leave room for at least one
  // group of zeros.
  if (total > 16 || (!hueco && total != 16) || (hueco && total == 16)) return std::nullopt;
  std::array<unsigned char, 16> out{};
  std::copy(antes.begin(), antes.end(), out.begin());
  // Aligned to the end, which leaves the gap as zeros: "1::2" gives 00 01, twelve zero bytes, then
  // 00 02.
  std::copy(despues.begin(), despues.end(), out.end() - static_cast<long>(despues.size()));
  return out;
}

bool esMetodoDeEscritura(std::string_view m) {
  return m == "POST" || m == "PUT" || m == "DELETE";
}

// A write whose Origin names another site than the one it was sent to.
bool origenAjeno(const httplib::Request& req) {
  // A request without Origin is not judged foreign, so clients that do not send the header can
  // still write.
  if (!esMetodoDeEscritura(req.method) || !req.has_header("Origin")) return false;
  auto origen = req.get_header_value("Origin");
  auto host = req.get_header_value("Host");
  return host.empty() || !igualSinMayusculas(origen, "http://" + host);
}

}  // namespace

// IPv4 is returned in its IPv6-mapped form (ten zero bytes, ff ff, then the four parts), so an
// address gives the same 16 bytes whether it arrives as plain IPv4 or already mapped.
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

// "localhost:8080" gives "localhost" and "[::1]:8080" gives "::1"; an opening bracket that is
// never closed gives an empty host. The result points into the argument, whose text must outlive
// it.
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

// Returns the first acceptable value under that name across all Cookie headers. A match with a
// forbidden character is skipped and the search goes on, so nullopt means that no usable value was
// found.
std::optional<std::string> cookie(const httplib::Request& req, std::string_view nombre) {
  size_t n = req.get_header_value_count("Cookie");
  for (size_t i = 0; i < n; ++i) {
    std::string cabecera = req.get_header_value("Cookie", i);
    std::string_view linea = cabecera;
    while (!linea.empty()) {
      auto fin = linea.find(';');
      auto parte = linea.substr(0, fin);
      // linea moves past this part before any check, so the continue below cannot loop on the same
      // part.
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
      // Only printable ASCII passes, without quotes, semicolons or backslashes. Bytes from 0x80 up
      // fail whether char is signed or not.
      bool valido = std::all_of(valor.begin(), valor.end(), [](char c) {
        return c >= 0x20 && c < 0x7f && c != '"' && c != ';' && c != '\\';
      });
      if (valido) return std::string(valor);
    }
  }
  return std::nullopt;
}

namespace {

// Goes through every byte and gathers the differences in d, so the time taken does not tell where
// the first mismatch is. Only a difference in length returns early.
bool iguales(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char d = 0;
  for (size_t i = 0; i < a.size(); ++i)
    d |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  return d == 0;
}

// The PC is recognised by a loopback connection whose Host is "localhost" or a literal IP address.
// Any other host name is turned down even over loopback, since a page under that name could have
// been pointed at this machine.
bool esPC(const httplib::Request& req) {
  auto remota = parsearIP(req.remote_addr);
  if (!remota || !esLoopback(*remota)) return false;
  // Kept in a variable because host is a view into it.
  auto cabecera = req.get_header_value("Host");
  auto host = hostDe(cabecera);
  return igualSinMayusculas(host, "localhost") || parsearIP(host).has_value();
}

// The length of nuevoToken's result, 32 bytes as two hex digits each; both must change together.
constexpr size_t kLargoToken = 64;

}  // namespace

// The session lookup comes first, so a device keeps its identity even when no code is set. A value
// of token length that matches no session is still compared as a code. If nothing matches, tipo
// keeps its default.
Credencial validarCredencial(std::string_view valor, std::string_view codigo,
                             const BuscarSesion& buscar) {
  Credencial c;
  if (valor.size() == kLargoToken && buscar) {
    if (auto s = buscar(valor)) {
      c.tipo = Credencial::Tipo::Dispositivo;
      c.dispositivo = s->id;
      c.nombre = std::move(s->nombre);
      return c;
    }
  }
  if (codigo.empty())
    c.tipo = Credencial::Tipo::Abierto;
  else if (iguales(valor, codigo))
    c.tipo = Credencial::Tipo::Codigo;
  return c;
}

Credencial credencialDe(const httplib::Request& req, std::string_view codigo,
                        const BuscarSesion& buscar) {
  auto c = validarCredencial(cookie(req, kCookieAcceso).value_or(""), codigo, buscar);
  // A valid device token wins over the PC's identity, so a browser on the PC that holds one acts
  // as that device. Otherwise the PC is admitted whatever its cookie says.
  if (c.tipo != Credencial::Tipo::Dispositivo && esPC(req)) {
    c.tipo = Credencial::Tipo::PC;
    c.dispositivo = 1;
    c.nombre = "PC del taller";
  }
  return c;
}

Decision decidirAcceso(const httplib::Request& req, const Credencial& c) {
  // Checked before the credential: a browser may attach a valid cookie to a write started by
  // another site's page, so being admitted is not enough.
  if (origenAjeno(req)) return Decision::OrigenAjeno;
  if (req.path == kRutaEntrar || c.admitida()) return Decision::Pasar;
  // Only a page load is worth redirecting; a script calling the API needs an error status, not the
  // HTML of the entry page.
  if (req.method == "GET" && req.get_header_value("Accept").find("text/html") != std::string::npos)
    return Decision::AEntrar;
  return Decision::NoAutorizado;
}

Decision decidirAcceso(const httplib::Request& req, std::string_view codigo) {
  return decidirAcceso(req, credencialDe(req, codigo));
}

// Max-Age is 365 days in seconds. HttpOnly keeps page scripts from reading the value, and
// SameSite=Lax still sends it when a link from elsewhere opens the app. The value goes in
// unescaped, so it must hold only characters that cookie() accepts.
std::string cookieAcceso(std::string_view valor) {
  return std::string(kCookieAcceso) + "=" + std::string(valor) +
         "; Path=/; Max-Age=31536000; HttpOnly; SameSite=Lax";
}

// The code is appended without URL escaping, which suits the letters and digits of
// generarCodigoAcceso. With no code the plain base address is enough.
std::string urlEntrada(std::string_view base, std::string_view codigo) {
  if (codigo.empty()) return std::string(base);
  return std::string(base) + kRutaEntrar + "?c=" + std::string(codigo);
}

std::string generarCodigoAcceso() {
  // 32 characters, without I, O, 0 and 1, which are easily confused when read aloud or copied. As
  // 256 is a multiple of 32, x % 32 picks each one equally often. Six of them give 2^30 codes.
  static constexpr char kAlfabeto[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::array<unsigned char, 6> b;
  cripto::bytesAleatorios(b);
  std::string c;
  for (unsigned char x : b) c += kAlfabeto[x % 32];
  return c;
}

namespace {

std::string hexDe(std::span<const unsigned char> b) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  for (unsigned char x : b) {
    s += kHex[x >> 4];
    s += kHex[x & 15];
  }
  return s;
}

// Takes both cases of hex digits. An odd length or any other character gives nullopt, while empty
// text gives an empty vector, so callers must check the size they need.
std::optional<std::vector<unsigned char>> bytesDeHex(std::string_view s) {
  if (s.size() % 2) return std::nullopt;
  std::vector<unsigned char> out;
  for (size_t i = 0; i < s.size(); i += 2) {
    int a = hex(s[i]), b = hex(s[i + 1]);
    if (a < 0 || b < 0) return std::nullopt;
    out.push_back(static_cast<unsigned char>(a << 4 | b));
  }
  return out;
}

// Slow on purpose: a copy of the database must not give the PIN away by
// trying the 111 million possible ones.
constexpr unsigned kIteracionesPin = 600'000;

std::optional<std::array<unsigned char, 32>> derivarPin(std::string_view pin,
                                                        std::span<const unsigned char> sal,
                                                        unsigned iteraciones) {
  std::array<unsigned char, 32> out{};
  auto secreto = std::span(reinterpret_cast<const unsigned char*>(pin.data()), pin.size());
  if (!plataforma::pbkdf2Sha256(secreto, sal, iteraciones, out)) return std::nullopt;
  return out;
}

}  // namespace

std::string nuevoToken() {
  std::array<unsigned char, 32> b;
  cripto::bytesAleatorios(b);
  return hexDe(b);
}

// No salt here, unlike the PIN: the same token must always give the same hash so that its row can
// be looked up by it. One fast hash is enough because a token is 32 random bytes, far too many to
// try.
std::array<unsigned char, 32> huellaToken(std::string_view token) {
  std::array<unsigned char, 32> h{};
  plataforma::sha256(std::span(reinterpret_cast<const unsigned char*>(token.data()), token.size()),
                     h);
  return h;
}

// Lengths 4 to 8 allow 10^4 + 10^5 + 10^6 + 10^7 + 10^8 = 111,110,000 PINs, the figure behind
// kIteracionesPin.
bool pinValido(std::string_view pin) {
  return pin.size() >= 4 && pin.size() <= 8 &&
         std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Each record gets its own random salt, so equal PINs give different records. An empty result
// means that the derivation failed and must not be stored as a PIN; pinCoincide matches nothing
// against it.
std::string registroDePin(std::string_view pin) {
  std::array<unsigned char, 16> sal;
  cripto::bytesAleatorios(sal);
  auto h = derivarPin(pin, sal, kIteracionesPin);
  if (!h) return {};
  return fmt::format("pbkdf2-sha256${}${}${}", kIteracionesPin, hexDe(sal), hexDe(*h));
}

bool pinCoincide(std::string_view pin, std::string_view registro) {
  // pbkdf2-sha256$iterations$salt$hash
  std::array<std::string_view, 4> partes;
  // Missing parts come out empty and are refused below by the 32-byte check on the hash; text left
  // over after the fourth part is refused right after the loop.
  for (auto& p : partes) {
    auto fin = registro.find('$');
    p = registro.substr(0, fin);
    registro = fin == std::string_view::npos ? std::string_view{} : registro.substr(fin + 1);
  }
  if (partes[0] != "pbkdf2-sha256" || !registro.empty()) return false;
  unsigned iteraciones = 0;
  for (char c : partes[1]) {
    // The limit is tested before multiplying, so the largest value that can get through is
    // 100,000,009, which fits in 32 bits.
    if (c < '0' || c > '9' || iteraciones > 10'000'000) return false;
    iteraciones = iteraciones * 10 + static_cast<unsigned>(c - '0');
  }
  auto sal = bytesDeHex(partes[2]);
  auto guardado = bytesDeHex(partes[3]);
  if (!sal || !guardado || guardado->size() != 32 || iteraciones == 0) return false;
  // The count comes from the record, not from kIteracionesPin, so changing that constant leaves
  // existing PINs valid.
  auto h = derivarPin(pin, *sal, iteraciones);
  if (!h) return false;
  return iguales(std::string_view(reinterpret_cast<const char*>(h->data()), 32),
                 std::string_view(reinterpret_cast<const char*>(guardado->data()), 32));
}

void ModoDueno::entrar(int64_t dispositivo, Reloj::time_point ahora) {
  std::lock_guard l(mu_);
  // Expired entries are dropped here, on each new entry, which keeps the map from growing with
  // devices that never call salir.
  std::erase_if(hasta_, [&](const auto& e) { return e.second <= ahora; });
  // Entering again restarts the full kDuracion instead of adding to what was left.
  hasta_[dispositivo] = ahora + kDuracion;
}

void ModoDueno::salir(int64_t dispositivo) {
  std::lock_guard l(mu_);
  hasta_.erase(dispositivo);
}

int64_t ModoDueno::restante(int64_t dispositivo, Reloj::time_point ahora) const {
  std::lock_guard l(mu_);
  auto it = hasta_.find(dispositivo);
  if (it == hasta_.end() || it->second <= ahora) return 0;
  // Rounded up, so the last fraction of a second still returns 1 and 0 means strictly that the
  // mode is over.
  return std::chrono::ceil<std::chrono::seconds>(it->second - ahora).count();
}

namespace {
// A device that stopped failing this long ago is forgotten.
constexpr auto kOlvido = std::chrono::hours(24);
}  // namespace

// Returns the key under which failures are counted, or nullopt for a sender that is not slowed
// down: loopback, unless vigilaPC_ is set. Addresses that do not parse share one key, so they are
// counted too.
std::optional<IP> FrenoCodigos::vigilado(std::string_view remota) const {
  auto ip = parsearIP(remota);
  if (ip && esLoopback(*ip)) return vigilaPC_ ? std::optional<IP>(*ip) : std::nullopt;
  return ip ? claveDeIP(*ip) : IP{};
}

// The first kGratis - 1 failures cost nothing. The kGratis-th costs primeraEspera_ and each
// further one doubles it, so three more make it eight times as long, up to the cap.
std::chrono::milliseconds FrenoCodigos::esperaTras(int fallos) const {
  if (fallos < kGratis) return std::chrono::milliseconds(0);
  // Bounding the exponent keeps the shift and the product small however many failures pile up.
  int pasos = std::min(fallos - kGratis, 20);
  return std::min<std::chrono::milliseconds>(
      primeraEspera_ * (int64_t{1} << pasos),
      std::max<std::chrono::milliseconds>(kEsperaMaxima, primeraEspera_));
}

// Returns how long the sender must still wait, or zero if the attempt may go ahead. It also
// changes the counters, so call it once per attempt and before fallo or acierto.
std::chrono::milliseconds FrenoCodigos::turno(std::string_view remota, Reloj::time_point ahora) {
  auto clave = vigilado(remota);
  if (!clave) return std::chrono::milliseconds(0);
  std::lock_guard l(mu_);
  auto it = equipos_.find(*clave);
  if (it == equipos_.end()) return std::chrono::milliseconds(0);
  auto& e = it->second;
  auto hasta = e.ultimo + esperaTras(e.fallos);
  if (hasta > ahora) {
    ++e.enEspera;
    return std::chrono::ceil<std::chrono::milliseconds>(hasta - ahora);
  }
  // Past the free attempts, the failure is charged before the code is checked. Otherwise several
  // requests arriving together would all get through before the first fallo is recorded.
  // adelantados tells fallo that the charge is already made, and acierto wipes it with the rest of
  // the entry.
  if (e.fallos >= kGratis) {
    ++e.fallos;
    ++e.adelantados;
    e.ultimo = ahora;
  }
  return std::chrono::milliseconds(0);
}

// Records a wrong value and returns the log line for the caller to write, or nullopt when there is
// nothing new to report.
std::optional<std::string> FrenoCodigos::fallo(std::string_view remota, std::string_view valor,
                                               Reloj::time_point ahora) {
  auto clave = vigilado(remota);
  if (!clave) return std::nullopt;
  uint64_t huella = std::hash<std::string_view>{}(valor) | 1;  // 0 marks an empty slot
  std::lock_guard l(mu_);
  auto it = equipos_.find(*clave);
  if (it != equipos_.end() && ahora - it->second.ultimo > kOlvido) {
    equipos_.erase(it);
    it = equipos_.end();
  }
  if (it == equipos_.end()) {
    if (equipos_.size() >= kEquiposMax) {
      // Room for the new device: the one that failed longest ago goes.
      auto viejo = std::min_element(equipos_.begin(), equipos_.end(), [](auto& a, auto& b) {
        return a.second.ultimo < b.second.ultimo;
      });
      equipos_.erase(viejo);
    }
    it = equipos_.emplace(*clave, Equipo{}).first;
  }
  auto& e = it->second;
  auto& r = e.recientes;
  // The advance charge is used up before the repeat check, so that a repeated value does not leave
  // it behind for a later failure.
  bool cobrado = e.adelantados > 0;
  if (cobrado) --e.adelantados;
  // A recent value seen again adds no failure here and no log line: a browser with an outdated
  // cookie sends it on every request, and that is one mistake, not many.
  if (std::find(r.begin(), r.end(), huella) != r.end()) return std::nullopt;
  // Works as a ring: once the array is full, the newest hash replaces the oldest.
  r[e.siguiente++ % r.size()] = huella;
  if (!cobrado) {
    ++e.fallos;
    e.ultimo = ahora;
  }
  auto proxima = esperaTras(e.fallos);
  std::string linea = fmt::format("acceso: {} incorrecto desde {} ({} fallo{}", que_,
                                  textoIP(*clave), e.fallos, e.fallos == 1 ? "" : "s");
  if (e.enEspera > 0) linea += fmt::format(", {} intentos rechazados en espera", e.enEspera);
  linea += ")";
  if (proxima.count() > 0)
    linea += fmt::format("; el siguiente intento se admite en {}s",
                         std::chrono::ceil<std::chrono::seconds>(proxima).count());
  e.enEspera = 0;
  return linea;
}

// Forgets the whole history of the address, so the next wrong code starts again with the free
// attempts.
void FrenoCodigos::acierto(std::string_view remota) {
  auto clave = vigilado(remota);
  if (!clave) return;
  std::lock_guard l(mu_);
  equipos_.erase(*clave);
}

namespace {

// Self-contained on purpose: a browser that is not admitted yet cannot load
// the client's stylesheet or scripts.
// `aviso`: the line shown above the field after a refused code, if any.
std::string paginaEntrar(std::string_view taller, std::string_view aviso) {
  // Both texts are escaped because they are placed straight into the HTML.
  auto nombre = escaparHTML(taller.empty() ? "Brevion" : taller);
  std::string error =
      aviso.empty()
          ? ""
          : fmt::format("<p style=\"margin:0 0 14px;color:#c0362c;font-size:14px\">{}</p>\n",
                        escaparHTML(aviso));
  // This is a fmt format string: a literal brace, as in a style sheet or script, would have to be
  // doubled.
  return fmt::format(R"(<!DOCTYPE html>
<html lang="es">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Acceso · {0}</title>
</head>
<body style="margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;padding:16px;box-sizing:border-box;background:#eceff3;color:#14181f;font-family:system-ui,-apple-system,'Segoe UI',Roboto,Helvetica,Arial,sans-serif">
<form method="get" action="/entrar" style="width:100%;max-width:360px;box-sizing:border-box;padding:28px 24px;background:#fff;border-radius:16px;box-shadow:0 10px 30px rgba(20,24,31,.12);text-align:center">
<div style="font-size:22px;font-weight:800"><span style="color:#14181f">B</span><span style="color:#f5a300">revion</span></div>
<p style="margin:4px 0 20px;color:#5f6b7a;font-size:14px">{0}</p>
{1}<label for="c" style="display:block;margin:0 0 6px;text-align:left;font-size:13px;font-weight:700;color:#3a4a5c">Código de acceso</label>
<input id="c" name="c" type="text" autocomplete="off" autocapitalize="characters" autofocus maxlength="8" placeholder="––––––" style="display:block;width:100%;height:52px;box-sizing:border-box;margin:0 0 14px;border:1px solid #cbd2db;border-radius:10px;font-size:22px;text-align:center;letter-spacing:4px;text-transform:uppercase">
<button type="submit" style="display:block;width:100%;height:48px;border:none;border-radius:10px;background:#f5a300;color:#2a1c00;font-size:16px;font-weight:800;cursor:pointer">Entrar</button>
<p style="margin:16px 0 0;color:#8a94a3;font-size:12px">Escanea el QR del local para entrar sin código.</p>
</form>
</body>
</html>
)",
                     nombre, error);
}

// "Espera 8 segundos": seconds under a minute, then minutes, rounded up.
std::string textoEspera(std::chrono::milliseconds espera) {
  // 8.2 seconds reads as 9 segundos, 59.5 as 1 minuto, and 61 as 2 minutos.
  auto s = std::chrono::ceil<std::chrono::seconds>(espera).count();
  if (s < 60) return fmt::format("{} segundo{}", s, s == 1 ? "" : "s");
  auto m = (s + 59) / 60;
  return fmt::format("{} minuto{}", m, m == 1 ? "" : "s");
}

struct CodigoNuevo {
  std::string codigo_acceso;
  std::string url_conexion;
  static constexpr auto campos =
      std::make_tuple(json::campo("codigo_acceso", &CodigoNuevo::codigo_acceso),
                      json::campo("url_conexion", &CodigoNuevo::url_conexion));
};

}  // namespace

void Server::rechazarPorIntentos(const httplib::Request& req, Response& res,
                                 std::chrono::milliseconds espera) {
  auto texto =
      fmt::format("Demasiados intentos con un código incorrecto. Espera {} y vuelve a intentarlo.",
                  textoEspera(espera));
  // A browser opening a page gets the entry form with the notice; other callers get the error
  // through escribirError.
  bool pagina = req.method == "GET" &&
                (req.path == kRutaEntrar ||
                 req.get_header_value("Accept").find("text/html") != std::string::npos);
  if (pagina) {
    res.status = 429;
    std::string taller = info_.Taller;
    if (auto t = Ajustes.Obtener(); t && !t->nombre.empty()) taller = t->nombre;
    res.set_content(paginaEntrar(taller, texto), "text/html; charset=utf-8");
  } else {
    escribirError(res, 429, texto);
  }
  // Rounded up to whole seconds, so a client that obeys it does not come back while the wait is
  // still running.
  res.set_header("Retry-After",
                 std::to_string(std::chrono::ceil<std::chrono::seconds>(espera).count()));
}

// The gate's session lookup: the token's hash against the stored ones. The
// PC's row holds no token, so no cookie can claim it.
Credencial Server::credencial(const httplib::Request& req) {
  auto buscar = [this](std::string_view token) -> std::optional<Sesion> {
    auto d = Dispositivos.PorHuella(huellaToken(token));
    // A store error and an unknown token are treated alike, as no session; the value may still
    // pass as the code, or the sender as the PC.
    if (!d || !*d) return std::nullopt;
    return Sesion{(*d)->id, std::move((*d)->nombre)};
  };
  auto c = credencialDe(req, codigoAcceso(), buscar);
  // Owner mode hangs on a device id, so someone admitted by the shared code alone cannot have it.
  c.dueno = c.dispositivo != 0 && modoDueno_.restante(c.dispositivo) > 0;
  return c;
}

bool Server::autorizado(const httplib::Request& req) {
  return credencial(req).admitida();
}

// Last seen and last address, written at most once a minute per device so
// that a phone's requests do not each cost a write.
// The PC is always there: its row is never written from a request, so that
// no request of the PC waits at the gate for the database.
void Server::anotarVisto(const Credencial& c, const std::string& ip) {
  if (c.dispositivo == 0 || c.tipo == Credencial::Tipo::PC) return;
  auto ahora = Reloj::now();
  {
    std::lock_guard l(muVisto_);
    auto& ultimo = vistoEscrito_[c.dispositivo];
    // A default time_point marks a device with no write noted yet, whose first request is written
    // at once.
    if (ultimo != Reloj::time_point{} && ahora - ultimo < std::chrono::minutes(1)) return;
    // Set before the write and under the lock, so that simultaneous requests of one device produce
    // a single write.
    ultimo = ahora;
    // Clearing bounds the memory at the cost of one early write per device. It must stay after the
    // last use of ultimo, which refers into the map.
    if (vistoEscrito_.size() > 4096) vistoEscrito_.clear();
  }
  // Done outside the lock, so a slow write does not hold up the requests of other devices.
  std::ignore = Dispositivos.Visto(c.dispositivo, ip);
}

// Between the logger and the router: the PC, named devices, holders of the
// code and the entry page pass; a page load is sent to the entry page,
// anything else gets 401, and a write sent from another site's page gets 403.
// A device that tried too many wrong codes gets 429 for a while, its cookie
// not even looked at, whether it comes in a cookie or to the entry page.
std::optional<Credencial> Server::gateAcceso(const httplib::Request& req, Response& res,
                                             bool& registrar) {
  auto codigo = codigoAcceso();
  bool enEntrar = req.path == kRutaEntrar;
  auto valor = cookie(req, kCookieAcceso);
  // An attempt is a code sent to the entry page or any access cookie elsewhere. With no code set
  // there is nothing to guess, so nothing is slowed down.
  bool prueba = !codigo.empty() &&
                (enEntrar ? !recortado(req.get_param_value("c")).empty() : valor.has_value());
  if (prueba) {
    if (auto espera = freno_.turno(req.remote_addr); espera.count() > 0) {
      registrar = false;  // counted in the next line of the device's failures
      rechazarPorIntentos(req, res, espera);
      return std::nullopt;
    }
  }
  auto c = credencial(req);
  // The entry page judges its own code.
  if (prueba && !enEntrar) {
    // Judged by the cookie's own result: being let in as the PC does not make a wrong cookie
    // right.
    bool porCookie = c.tipo == Credencial::Tipo::Codigo || c.tipo == Credencial::Tipo::Dispositivo;
    if (porCookie)
      freno_.acierto(req.remote_addr);
    else if (auto linea = freno_.fallo(req.remote_addr, *valor))
      registro::registrar(*linea);
  }
  switch (decidirAcceso(req, c)) {
    case Decision::Pasar:
      anotarVisto(c, req.remote_addr);
      // Only token holders are noted, since the shared code does not tell which device is at that
      // address.
      if (c.tipo == Credencial::Tipo::Dispositivo)
        conocidas_.anotar(req.remote_addr, c.dispositivo);
      return c;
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
  // The response is already written at this point; nullopt tells the caller to stop.
  return std::nullopt;
}

void Server::entrar(Peticion& p, Response& res) {
  auto c = recortado(p.consulta("c"));
  // Any case: the field shows capitals and the code's alphabet has no letters
  // that differ only by case. The cookie then carries the code as it is.
  for (auto& ch : c)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  const auto& remota = p.http().remote_addr;
  auto codigo = codigoAcceso();
  // No session lookup is passed, so a device token typed here is not taken for the code.
  if (!c.empty() && !codigo.empty() &&
      validarCredencial(c, codigo, {}).tipo == Credencial::Tipo::Codigo) {
    freno_.acierto(remota);
    res.set_header("Set-Cookie", cookieAcceso(c));
    // The redirect also takes the code out of the address shown by the browser.
    return redirigir(res, 302, "/");
  }
  // Opening the page without a code is not a failure and is answered with 200.
  if (!c.empty())
    if (auto linea = freno_.fallo(remota, c)) registro::registrar(*linea);
  res.status = c.empty() ? 200 : 401;
  // The name saved in the settings, like the app's own bar; the start-up
  // option only gives its first value.
  std::string taller = info_.Taller;
  if (auto t = Ajustes.Obtener(); t && !t->nombre.empty()) taller = t->nombre;
  res.set_content(paginaEntrar(taller, c.empty() ? "" : "Código incorrecto. Inténtalo de nuevo."),
                  "text/html; charset=utf-8");
}

// The code is stored and made live under one lock, so that two regenerations
// at once leave the live code equal to the stored one. Named devices keep
// their sessions unless `cerrar_sesiones=1` asks to close them all; the
// browser that asked keeps its own token, or gets the new code otherwise.
void Server::regenerarAcceso(Peticion& p, Response& res) {
  bool cerrar = p.consulta("cerrar_sesiones") == "1";
  std::string codigo = generarCodigoAcceso();
  {
    std::lock_guard l(muRegenerar_);
    // Stored first: if saving fails, the old code stays live and no session is touched.
    if (auto r = Ajustes.GuardarCodigoAcceso(codigo); !r) return manejarErrStore(res, r.error());
    cambiarCodigoAcceso(codigo);
  }
  if (cerrar) {
    if (auto r = Dispositivos.QuitarTodos(); !r) return manejarErrStore(res, r.error());
    conocidas_.olvidarTodas();
    registro::registrar("acceso: código nuevo; se cerraron las sesiones de los dispositivos");
  }
  // Whoever came in with the old code would be shut out by the change, so the answer carries the
  // new one.
  if (cerrar || p.quien.tipo != Credencial::Tipo::Dispositivo)
    res.set_header("Set-Cookie", cookieAcceso(codigo));
  escribirJSON(res, 200, CodigoNuevo{codigo, urlEntrada(info_.URL, codigo)});
}

}  // namespace server
