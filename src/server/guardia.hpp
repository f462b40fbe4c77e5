#pragma once
// Bounds on what one device of the shop's Wi-Fi can take: how many
// connections it holds at once, and how fast it may try access codes. The
// PC (loopback) is never counted. Both remember a bounded number of devices.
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

// Wrong access codes per device. A few are free (a person mistypes); after
// them each new try waits twice as long as the one before, up to a ceiling,
// so guessing the whole code space from one device takes thousands of years.
// A repeated wrong value is not a new guess (a phone still holding the cookie
// of a replaced code sends it with every request) and is not counted.
class FrenoCodigos {
 public:
  static constexpr int kGratis = 5;
  static constexpr std::chrono::seconds kEsperaMaxima{15 * 60};
  static constexpr size_t kEquiposMax = 4096;

  explicit FrenoCodigos(std::chrono::seconds primeraEspera = std::chrono::seconds(1))
      : primeraEspera_(primeraEspera) {}

  // Before a code of the device is looked at: how long it must still wait
  // (the try is then refused unseen), or zero when it may try now. Past the
  // free tries, a try let through is charged at once, so that parallel
  // connections cannot all try in the same turn. Loopback never waits.
  std::chrono::milliseconds turno(std::string_view remota, Reloj::time_point ahora = Reloj::now());

  // A wrong code. When it counts, returns the line for the log, which also
  // carries the tries refused while waiting since the last line.
  std::optional<std::string> fallo(std::string_view remota, std::string_view valor,
                                   Reloj::time_point ahora = Reloj::now());

  // The right code: the device starts afresh.
  void acierto(std::string_view remota);

 private:
  struct Equipo {
    int fallos = 0;
    int adelantados = 0;  // tries charged by `turno` before their outcome
    Reloj::time_point ultimo{};
    int64_t enEspera = 0;
    std::array<uint64_t, 4> recientes{};  // hashes of the last wrong values
    size_t siguiente = 0;
  };
  static std::optional<IP> vigilado(std::string_view remota);
  std::chrono::milliseconds esperaTras(int fallos) const;

  std::chrono::seconds primeraEspera_;
  std::mutex mu_;
  std::map<IP, Equipo> equipos_;
};

}  // namespace server
