#pragma once
// Bounds on how many connections one device of the shop's Wi-Fi holds at
// once, and the pool that strangers share apart from the shop's own devices.
// The PC (loopback) is never counted.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace server {

using IP = std::array<unsigned char, 16>;
using Reloj = std::chrono::steady_clock;

// What identifies one device: its IPv4 address, or the /64 network of an
// IPv6 one (a single device can take any address of its network).
IP claveDeIP(const IP& ip);

// The peer's address as text for the log: "192.168.1.20", "fd00:1:2:3::/64".
std::string textoIP(const IP& clave);

// Addresses from which a named device's session was presented lately. A
// connection is admitted before its first request is read, so its address
// is all there is to tell a shop phone from a stranger at that moment.
class DireccionesConocidas {
 public:
  static constexpr std::chrono::hours kRecuerdo{12};  // a working day
  static constexpr size_t kMaximo = 1024;

  void anotar(std::string_view remota, int64_t dispositivo, Reloj::time_point ahora = Reloj::now());
  // A removed device's address, or all of them, stop counting at once.
  void olvidar(int64_t dispositivo);
  void olvidarTodas();
  bool conocida(const IP& clave, Reloj::time_point ahora = Reloj::now()) const;

 private:
  struct Marca {
    int64_t dispositivo = 0;
    Reloj::time_point visto{};
  };
  mutable std::mutex mu_;
  std::map<IP, Marca> marcas_;
};

// Open connections per device, capped for every peer but loopback. Known
// addresses draw from a pool of their own, so strangers filling theirs
// never turn a shop phone away.
class LimiteConexiones {
 public:
  // How many connections one device and all devices of a pool may hold.
  struct Cupo {
    int porIP = 0;
    int total = 0;
  };
  LimiteConexiones(Cupo ajenas, Cupo conocidas, const DireccionesConocidas* direcciones = nullptr)
      : ajenas_(ajenas), conocidas_(conocidas), direcciones_(direcciones) {}

  // Holds one place while the connection lives.
  class Plaza {
   public:
    Plaza() = default;
    Plaza(LimiteConexiones* l, const IP& clave, bool conocida)
        : l_(l), clave_(clave), conocida_(conocida) {}
    Plaza(Plaza&& o) noexcept
        : l_(std::exchange(o.l_, nullptr)), clave_(o.clave_), conocida_(o.conocida_) {}
    Plaza& operator=(Plaza&&) = delete;
    ~Plaza() {
      if (l_) l_->soltar(clave_, conocida_);
    }

   private:
    LimiteConexiones* l_ = nullptr;
    IP clave_{};
    bool conocida_ = false;  // the pool it was taken from
  };

  // A place for a connection from `remota` (numeric text); none when the
  // device, or all devices of its pool together, already hold as many as
  // allowed. An unreadable address counts as one stranger.
  std::optional<Plaza> admitir(std::string_view remota);

  // Refusals since the last call, with the device that had the most; the
  // caller logs them as one line.
  struct Rechazos {
    int64_t total = 0;
    std::string peorIP;
    int64_t delPeor = 0;
  };
  Rechazos tomarRechazos();

 private:
  void soltar(const IP& clave, bool conocida);

  Cupo ajenas_, conocidas_;
  const DireccionesConocidas* direcciones_;
  std::mutex mu_;
  std::map<IP, int> abiertas_;  // only devices with a connection open
  int abiertasAjenas_ = 0, abiertasConocidas_ = 0;
  std::map<IP, int64_t> rechazos_;  // bounded: cleared by tomarRechazos
  int64_t rechazosTotal_ = 0;
};

}  // namespace server
