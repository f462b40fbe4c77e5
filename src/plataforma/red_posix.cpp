#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "plataforma/red.hpp"

namespace plataforma {

namespace {

std::optional<Direccion> direccionDe(const ifaddrs& ifa) {
  if (ifa.ifa_addr == nullptr) return std::nullopt;
  Direccion d;
  d.conMascara = ifa.ifa_netmask != nullptr;
  if (ifa.ifa_addr->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(ifa.ifa_addr);
    std::memcpy(d.bytes.data(), &in->sin_addr, 4);
    return d;
  }
  if (ifa.ifa_addr->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(ifa.ifa_addr);
    d.ipv6 = true;
    std::memcpy(d.bytes.data(), &in6->sin6_addr, 16);
    return d;
  }
  return std::nullopt;  // link-layer and other families
}

}  // namespace

// getifaddrs lists one entry per address; entries are grouped by interface name
// in the order each name first appears.
std::vector<Interfaz> interfacesDelSistema() {
  ifaddrs* lista = nullptr;
  if (getifaddrs(&lista) != 0) return {};
  std::vector<std::string> nombres;
  std::vector<Interfaz> interfaces;
  for (const ifaddrs* p = lista; p != nullptr; p = p->ifa_next) {
    std::string nombre = p->ifa_name ? p->ifa_name : "";
    auto it = std::find(nombres.begin(), nombres.end(), nombre);
    size_t i = static_cast<size_t>(it - nombres.begin());
    if (it == nombres.end()) {
      nombres.push_back(nombre);
      interfaces.push_back(
          Interfaz{(p->ifa_flags & IFF_UP) != 0, (p->ifa_flags & IFF_LOOPBACK) != 0, {}});
    }
    if (auto d = direccionDe(*p)) interfaces[i].direcciones.push_back(*d);
  }
  freeifaddrs(lista);
  return interfaces;
}

// Connecting a UDP socket sends nothing; it only makes the system pick the
// local address of the route towards the destination.
std::optional<std::string> direccionPorRuta() {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return std::nullopt;
  sockaddr_in destino{};
  destino.sin_family = AF_INET;
  destino.sin_port = htons(80);
  inet_pton(AF_INET, "8.8.8.8", &destino.sin_addr);
  sockaddr_in local{};
  socklen_t largo = sizeof local;
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&destino), sizeof destino) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr*>(&local), &largo) == 0 &&
            local.sin_family == AF_INET;
  close(s);
  if (!ok) return std::nullopt;
  char texto[INET_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET, &local.sin_addr, texto, sizeof texto) == nullptr) return std::nullopt;
  return std::string(texto);
}

void prepararEscucha(Socket s) {
  int si = 1;
  setsockopt(static_cast<int>(s), SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
}

// Listening again on a listening socket only changes its queue length.
void ampliarColaEscucha(Socket s) {
  ::listen(static_cast<int>(s), SOMAXCONN);
}

}  // namespace plataforma
