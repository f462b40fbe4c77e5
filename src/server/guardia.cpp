/*
 * Decides whether a new connection may stay open, by counting open ones per device and per pool.
 * admitir asks DireccionesConocidas which pool an address draws from, checks both caps and hands
 * out a Plaza, whose destructor gives the place back through soltar. Each class guards its state
 * with its own mutex, and admitir finishes the lookup before taking its own, so it never holds
 * both.
 */
#include "server/guardia.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "server/acceso.hpp"

namespace server {
namespace {

// Past this many distinct addresses, a new one adds only to the total of refusals.
constexpr size_t kRechazosPorIPMax = 1024;

// An IPv4 address is held in mapped form, ten zero bytes, then ff ff, then its four bytes.
bool esIPv4(const IP& ip) {
  return std::all_of(ip.begin(), ip.begin() + 10, [](unsigned char c) { return c == 0; }) &&
         ip[10] == 0xff && ip[11] == 0xff;
}

}  // namespace

IP claveDeIP(const IP& ip) {
  if (esIPv4(ip)) return ip;
  // Keeping the first 8 bytes gives fd00:1:2:3::5 and fd00:1:2:3::9 the same key.
  IP red = ip;
  std::fill(red.begin() + 8, red.end(), 0);
  return red;
}

std::string textoIP(const IP& c) {
  if (esIPv4(c)) return fmt::format("{}.{}.{}.{}", c[12], c[13], c[14], c[15]);
  if (c == IP{}) return "(dirección ilegible)";
  return fmt::format("{:x}:{:x}:{:x}:{:x}::/64", c[0] << 8 | c[1], c[2] << 8 | c[3],
                     c[4] << 8 | c[5], c[6] << 8 | c[7]);
}

void DireccionesConocidas::anotar(std::string_view remota, int64_t dispositivo,
                                  Reloj::time_point ahora) {
  auto ip = parsearIP(remota);
  if (!ip || esLoopback(*ip)) return;
  std::lock_guard l(mu_);
  // Marking a known address again needs no room. For a new one, expired marks go first, and the
  // one seen longest ago only if the map is still full.
  if (marcas_.size() >= kMaximo && !marcas_.contains(claveDeIP(*ip))) {
    std::erase_if(marcas_, [&](const auto& m) { return ahora - m.second.visto > kRecuerdo; });
    if (marcas_.size() >= kMaximo) {
      auto viejo = std::min_element(marcas_.begin(), marcas_.end(), [](auto& a, auto& b) {
        return a.second.visto < b.second.visto;
      });
      marcas_.erase(viejo);
    }
  }
  marcas_[claveDeIP(*ip)] = Marca{dispositivo, ahora};
}

void DireccionesConocidas::olvidar(int64_t dispositivo) {
  std::lock_guard l(mu_);
  std::erase_if(marcas_, [&](const auto& m) { return m.second.dispositivo == dispositivo; });
}

void DireccionesConocidas::olvidarTodas() {
  std::lock_guard l(mu_);
  marcas_.clear();
}

bool DireccionesConocidas::conocida(const IP& clave, Reloj::time_point ahora) const {
  std::lock_guard l(mu_);
  auto it = marcas_.find(clave);
  // Age is checked here too, since anotar drops expired marks only when the map is full.
  return it != marcas_.end() && ahora - it->second.visto <= kRecuerdo;
}

std::optional<LimiteConexiones::Plaza> LimiteConexiones::admitir(std::string_view remota) {
  auto ip = parsearIP(remota);
  if (ip && esLoopback(*ip)) return Plaza{};
  IP clave = ip ? claveDeIP(*ip) : IP{};
  bool conocida = ip && direcciones_ && direcciones_->conocida(clave);
  std::lock_guard l(mu_);
  auto it = abiertas_.find(clave);
  int delIP = it == abiertas_.end() ? 0 : it->second;
  int& delGrupo = conocida ? abiertasConocidas_ : abiertasAjenas_;
  const Cupo& cupo = conocida ? conocidas_ : ajenas_;
  // Both caps are tested before any count changes, so a refusal leaves nothing to release. With
  // porIP at 2, a device's third connection is refused.
  if (delIP >= cupo.porIP || delGrupo >= cupo.total) {
    ++rechazosTotal_;
    if (auto r = rechazos_.find(clave); r != rechazos_.end())
      ++r->second;
    else if (rechazos_.size() < kRechazosPorIPMax)
      rechazos_.emplace(clave, 1);
    return std::nullopt;
  }
  ++abiertas_[clave];
  ++delGrupo;
  return Plaza{this, clave, conocida};
}

void LimiteConexiones::soltar(const IP& clave, bool conocida) {
  std::lock_guard l(mu_);
  auto it = abiertas_.find(clave);
  if (it == abiertas_.end()) return;
  // The pool is the one noted at admission: an address may become known or expire while its
  // connection is open.
  --(conocida ? abiertasConocidas_ : abiertasAjenas_);
  if (--it->second == 0) abiertas_.erase(it);
}

LimiteConexiones::Rechazos LimiteConexiones::tomarRechazos() {
  std::lock_guard l(mu_);
  Rechazos r;
  r.total = std::exchange(rechazosTotal_, 0);
  for (const auto& [clave, n] : rechazos_) {
    if (n > r.delPeor) {
      r.delPeor = n;
      r.peorIP = textoIP(clave);
    }
  }
  rechazos_.clear();
  return r;
}

}  // namespace server
