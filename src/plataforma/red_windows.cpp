// winsock2 must come before windows.h.
#include <iphlpapi.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <string>

#include "plataforma/red.hpp"

namespace plataforma {
namespace {

// Winsock counts its users: every start is paired with a cleanup.
struct Winsock {
  bool ok;
  Winsock() {
    WSADATA d;
    ok = WSAStartup(MAKEWORD(2, 2), &d) == 0;
  }
  ~Winsock() {
    if (ok) WSACleanup();
  }
};

std::optional<Direccion> direccionDe(const SOCKADDR* sa) {
  if (sa == nullptr) return std::nullopt;
  Direccion d;
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    std::memcpy(d.bytes.data(), &in->sin_addr, 4);
    return d;
  }
  if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    d.ipv6 = true;
    std::memcpy(d.bytes.data(), &in6->sin6_addr, 16);
    return d;
  }
  return std::nullopt;
}

}  // namespace

// One adapter per interface, with its unicast addresses in the listed order.
std::vector<Interfaz> interfacesDelSistema() {
  ULONG largo = 16 * 1024;
  std::vector<unsigned char> bufer;
  ULONG r = ERROR_BUFFER_OVERFLOW;
  for (int intento = 0; intento < 3 && r == ERROR_BUFFER_OVERFLOW; ++intento) {
    bufer.resize(largo);
    r = GetAdaptersAddresses(
        AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
        nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(bufer.data()), &largo);
  }
  if (r != NO_ERROR) return {};
  std::vector<Interfaz> interfaces;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(bufer.data()); a != nullptr; a = a->Next) {
    Interfaz i;
    i.activa = a->OperStatus == IfOperStatusUp;
    i.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      auto d = direccionDe(u->Address.lpSockaddr);
      if (!d) continue;
      d->conMascara = u->OnLinkPrefixLength != 0xff;
      i.direcciones.push_back(*d);
    }
    interfaces.push_back(std::move(i));
  }
  return interfaces;
}

// Connecting a UDP socket sends nothing; it only makes the system pick the
// local address of the route towards the destination.
std::optional<std::string> direccionPorRuta() {
  Winsock ws;
  if (!ws.ok) return std::nullopt;
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s == INVALID_SOCKET) return std::nullopt;
  sockaddr_in destino{};
  destino.sin_family = AF_INET;
  destino.sin_port = htons(80);
  inet_pton(AF_INET, "8.8.8.8", &destino.sin_addr);
  sockaddr_in local{};
  int largo = sizeof local;
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&destino), sizeof destino) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr*>(&local), &largo) == 0 &&
            local.sin_family == AF_INET;
  closesocket(s);
  if (!ok) return std::nullopt;
  char texto[INET_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET, &local.sin_addr, texto, sizeof texto) == nullptr) return std::nullopt;
  return std::string(texto);
}

// SO_REUSEADDR on Windows would let a second process bind the same port and
// hide the first; exclusive use makes the second bind fail instead.
void prepararEscucha(Socket s) {
  BOOL si = TRUE;
  setsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
             reinterpret_cast<const char*>(&si), sizeof si);
}

void ampliarColaEscucha(Socket s) {
  ::listen(static_cast<SOCKET>(s), SOMAXCONN);
}

}  // namespace plataforma
