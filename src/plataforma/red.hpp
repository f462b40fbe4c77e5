#pragma once
// The network as the system lists it, and the listening socket's options.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plataforma {

// One address of a network interface, as the system lists it.
struct Direccion {
  bool ipv6 = false;
  std::array<unsigned char, 16> bytes{};  // an IPv4 address uses the first 4
  bool conMascara = true;
};

struct Interfaz {
  bool activa = false;
  bool loopback = false;
  std::vector<Direccion> direcciones;
};

// The interfaces in listing order.
std::vector<Interfaz> interfacesDelSistema();

// The local address that the route to a public address would use (no packet
// is sent).
std::optional<std::string> direccionPorRuta();

// A listening socket as the system's handle (a descriptor or a SOCKET).
using Socket = std::uintptr_t;

// Before bind: the port can be taken again right after a restart, but never
// while another process listens on it, so a second start finds the first.
void prepararEscucha(Socket s);

// After listen: a queue long enough for a burst of phones.
void ampliarColaEscucha(Socket s);

}  // namespace plataforma
