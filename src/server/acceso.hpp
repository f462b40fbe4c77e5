#pragma once
// Who may use the service, in one place: the credential a request carries and
// the one function that judges it, the gate's decision, the brake on wrong
// codes and PINs, and the secrets behind device sessions and the owner PIN.
// The shop PC is admitted by its loopback address; any other browser by the
// access cookie, which holds either a named device's session token or, as
// callers have always sent it, the access code itself.
#include <httplib.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "server/guardia.hpp"

namespace server {

inline constexpr const char* kCookieAcceso = "brevion_acceso";
inline constexpr const char* kRutaEntrar = "/entrar";

// An address in 16-byte form (IPv4 as ::ffff:a.b.c.d); nothing when the text
// is not an IP literal.
std::optional<std::array<unsigned char, 16>> parsearIP(std::string_view texto);
bool esLoopback(const std::array<unsigned char, 16>& ip);

// The host part of a Host header: "a:80" -> "a", "[::1]:80" -> "::1".
std::string_view hostDe(std::string_view cabeceraHost);

// The value of the first cookie of that name, if any.
std::optional<std::string> cookie(const httplib::Request& req, std::string_view nombre);

// What a request proves about who sends it.
struct Credencial {
  enum class Tipo {
    Ninguna,      // nothing valid: refused
    Abierto,      // no live code: everyone is admitted
    PC,           // the shop PC, by its address
    Codigo,       // the access code itself in the cookie
    Dispositivo,  // a named device's session token in the cookie
  };
  Tipo tipo = Tipo::Ninguna;
  int64_t dispositivo = 0;  // the device's row (the PC's is 1); 0 for none
  std::string nombre;       // the device's name
  bool dueno = false;       // in owner mode now
  bool admitida() const { return tipo != Tipo::Ninguna; }
};

// A named device found by its token; nothing when no session holds it.
struct Sesion {
  int64_t id = 0;
  std::string nombre;
};
using BuscarSesion = std::function<std::optional<Sesion>(std::string_view token)>;

// The one judgement of a presented value: a session token that `buscar`
// finds, or the live code byte for byte (compared in constant time). An
// empty live code admits everything.
Credencial validarCredencial(std::string_view valor, std::string_view codigo,
                             const BuscarSesion& buscar);
// A request's credential: its cookie judged as above, or else the PC itself
// (loopback, asked for by localhost or an IP, so that a rebound domain name is
// not the PC).
Credencial credencialDe(const httplib::Request& req, std::string_view codigo,
                        const BuscarSesion& buscar = {});

enum class Decision {
  Pasar,         // on to the router
  AEntrar,       // 302 to the entry page
  NoAutorizado,  // 401 JSON
  OrigenAjeno    // 403 JSON: a write sent by another site's page
};

Decision decidirAcceso(const httplib::Request& req, const Credencial& c);
// The decision by the live code alone, for callers without sessions.
Decision decidirAcceso(const httplib::Request& req, std::string_view codigo);

// "brevion_acceso=VALUE; Path=/; Max-Age=31536000; HttpOnly; SameSite=Lax".
std::string cookieAcceso(std::string_view valor);

// A new access code: six characters, each a random byte modulo 32 picking from
// an alphabet without the look-alikes 0/O and 1/I.
std::string generarCodigoAcceso();
// The address a device opens to come in with the code, as the QR and the
// banner show it; the base URL alone when there is no code.
std::string urlEntrada(std::string_view base, std::string_view codigo);

// A new session token (32 random bytes as 64 hex digits) and the SHA-256 that
// is all the database keeps of it.
std::string nuevoToken();
std::array<unsigned char, 32> huellaToken(std::string_view token);

// The owner PIN: 4 to 8 digits, kept as PBKDF2-HMAC-SHA256 with a random salt,
// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".
bool pinValido(std::string_view pin);
std::string registroDePin(std::string_view pin);
bool pinCoincide(std::string_view pin, std::string_view registro);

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

  // `que` names what is guessed in the log line; `vigilaPC` counts the PC too
  // (the owner PIN is guessed at the shop's own counter as well).
  explicit FrenoCodigos(std::chrono::seconds primeraEspera = std::chrono::seconds(1),
                        std::string que = "código", bool vigilaPC = false)
      : primeraEspera_(primeraEspera), que_(std::move(que)), vigilaPC_(vigilaPC) {}

  // Before a code of the device is looked at: how long it must still wait
  // (the try is then refused unseen), or zero when it may try now. Past the
  // free tries, a try let through is charged at once, so that parallel
  // connections cannot all try in the same turn. Loopback waits only when watched.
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
  std::optional<IP> vigilado(std::string_view remota) const;
  std::chrono::milliseconds esperaTras(int fallos) const;

  std::chrono::seconds primeraEspera_;
  std::string que_;
  bool vigilaPC_;
  std::mutex mu_;
  std::map<IP, Equipo> equipos_;
};

// Which devices are in owner mode, and until when. Kept in memory: a restart
// asks for the PIN again.
class ModoDueno {
 public:
  static constexpr std::chrono::minutes kDuracion{15};
  void entrar(int64_t dispositivo, Reloj::time_point ahora = Reloj::now());
  void salir(int64_t dispositivo);
  // Seconds left; zero when not in owner mode.
  int64_t restante(int64_t dispositivo, Reloj::time_point ahora = Reloj::now()) const;

 private:
  mutable std::mutex mu_;
  std::map<int64_t, Reloj::time_point> hasta_;
};

}  // namespace server
