#pragma once
// Bounds on how many connections one device of the shop's Wi-Fi holds at
// once. The PC (loopback) is never counted.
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
IP claveDeEquipo(const IP& ip);

// The peer's address as text for the log: "192.168.1.20", "fd00:1:2:3::/64".
std::string textoEquipo(const IP& clave);

// Open connections per device, capped for every peer but loopback.
class LimiteConexiones {
 public:
  LimiteConexiones(int porEquipo, int total) : porEquipo_(porEquipo), total_(total) {}

  // Holds one place while the connection lives.
  class Plaza {
   public:
    Plaza() = default;
    Plaza(LimiteConexiones* l, const IP& clave) : l_(l), clave_(clave) {}
    Plaza(Plaza&& o) noexcept : l_(std::exchange(o.l_, nullptr)), clave_(o.clave_) {}
    Plaza& operator=(Plaza&&) = delete;
    ~Plaza() {
      if (l_) l_->soltar(clave_);
    }

   private:
    LimiteConexiones* l_ = nullptr;
    IP clave_{};
  };

  // A place for a connection from `remota` (numeric text); none when the
  // device, or all devices together, already hold as many as allowed. An
  // unreadable address counts as one device.
  std::optional<Plaza> admitir(std::string_view remota);

  // Refusals since the last call, with the device that had the most; the
  // caller logs them as one line.
  struct Rechazos {
    int64_t total = 0;
    std::string peorEquipo;
    int64_t delPeor = 0;
  };
  Rechazos tomarRechazos();

 private:
  void soltar(const IP& clave);

  int porEquipo_, total_;
  std::mutex mu_;
  std::map<IP, int> abiertas_;  // only devices with a connection open
  int abiertasTotal_ = 0;
  std::map<IP, int64_t> rechazos_;  // bounded: cleared by tomarRechazos
  int64_t rechazosTotal_ = 0;
};

}  // namespace server
