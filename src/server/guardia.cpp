#include "server/guardia.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "server/acceso.hpp"

namespace server {
namespace {

constexpr size_t kRechazosPorEquipoMax = 1024;
// A device that stopped failing this long ago is forgotten.
constexpr auto kOlvido = std::chrono::hours(24);

bool esIPv4(const IP& ip) {
  return std::all_of(ip.begin(), ip.begin() + 10, [](unsigned char c) { return c == 0; }) &&
         ip[10] == 0xff && ip[11] == 0xff;
}

}  // namespace

IP claveDeEquipo(const IP& ip) {
  if (esIPv4(ip)) return ip;
  IP red = ip;
  std::fill(red.begin() + 8, red.end(), 0);
  return red;
}

std::string textoEquipo(const IP& c) {
  if (esIPv4(c)) return fmt::format("{}.{}.{}.{}", c[12], c[13], c[14], c[15]);
  if (c == IP{}) return "(dirección ilegible)";
  return fmt::format("{:x}:{:x}:{:x}:{:x}::/64", c[0] << 8 | c[1], c[2] << 8 | c[3],
                     c[4] << 8 | c[5], c[6] << 8 | c[7]);
}

std::optional<LimiteConexiones::Plaza> LimiteConexiones::admitir(std::string_view remota) {
  auto ip = parsearIP(remota);
  if (ip && esLoopback(*ip)) return Plaza{};
  IP clave = ip ? claveDeEquipo(*ip) : IP{};
  std::lock_guard l(mu_);
  auto it = abiertas_.find(clave);
  int delEquipo = it == abiertas_.end() ? 0 : it->second;
  if (delEquipo >= porEquipo_ || abiertasTotal_ >= total_) {
    ++rechazosTotal_;
    if (auto r = rechazos_.find(clave); r != rechazos_.end())
      ++r->second;
    else if (rechazos_.size() < kRechazosPorEquipoMax)
      rechazos_.emplace(clave, 1);
    return std::nullopt;
  }
  ++abiertas_[clave];
  ++abiertasTotal_;
  return Plaza{this, clave};
}

void LimiteConexiones::soltar(const IP& clave) {
  std::lock_guard l(mu_);
  auto it = abiertas_.find(clave);
  if (it == abiertas_.end()) return;
  --abiertasTotal_;
  if (--it->second == 0) abiertas_.erase(it);
}

LimiteConexiones::Rechazos LimiteConexiones::tomarRechazos() {
  std::lock_guard l(mu_);
  Rechazos r;
  r.total = std::exchange(rechazosTotal_, 0);
  for (const auto& [clave, n] : rechazos_) {
    if (n > r.delPeor) {
      r.delPeor = n;
      r.peorEquipo = textoEquipo(clave);
    }
  }
  rechazos_.clear();
  return r;
}

std::optional<IP> FrenoCodigos::vigilado(std::string_view remota) {
  auto ip = parsearIP(remota);
  if (ip && esLoopback(*ip)) return std::nullopt;
  return ip ? claveDeEquipo(*ip) : IP{};
}

std::chrono::milliseconds FrenoCodigos::esperaTras(int fallos) const {
  if (fallos < kGratis) return std::chrono::milliseconds(0);
  int pasos = std::min(fallos - kGratis, 20);
  return std::min<std::chrono::milliseconds>(
      primeraEspera_ * (int64_t{1} << pasos),
      std::max<std::chrono::milliseconds>(kEsperaMaxima, primeraEspera_));
}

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
  if (e.fallos >= kGratis) {
    ++e.fallos;
    ++e.adelantados;
    e.ultimo = ahora;
  }
  return std::chrono::milliseconds(0);
}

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
  bool cobrado = e.adelantados > 0;
  if (cobrado) --e.adelantados;
  if (std::find(r.begin(), r.end(), huella) != r.end()) return std::nullopt;
  r[e.siguiente++ % r.size()] = huella;
  if (!cobrado) {
    ++e.fallos;
    e.ultimo = ahora;
  }
  auto proxima = esperaTras(e.fallos);
  std::string linea = fmt::format("acceso: código incorrecto desde {} ({} fallo{}",
                                  textoEquipo(*clave), e.fallos, e.fallos == 1 ? "" : "s");
  if (e.enEspera > 0) linea += fmt::format(", {} intentos rechazados en espera", e.enEspera);
  linea += ")";
  if (proxima.count() > 0)
    linea += fmt::format("; el siguiente intento se admite en {}s",
                         std::chrono::ceil<std::chrono::seconds>(proxima).count());
  e.enEspera = 0;
  return linea;
}

void FrenoCodigos::acierto(std::string_view remota) {
  auto clave = vigilado(remota);
  if (!clave) return;
  std::lock_guard l(mu_);
  equipos_.erase(*clave);
}

}  // namespace server
