#pragma once
// Who may use the service. The shop PC is admitted by its loopback address,
// every other browser by the access cookie; the decision depends only on the
// request and the live code, so it can be checked without a network.
#include <httplib.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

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

// Admitted by the live code: no code, the PC itself (loopback, asked for by
// localhost or an IP, so that a rebound domain name is not the PC), or the
// cookie holding the code byte for byte.
bool autorizado(const httplib::Request& req, std::string_view codigo);

enum class Decision {
  Pasar,         // on to the router
  AEntrar,       // 302 to the entry page
  NoAutorizado,  // 401 JSON
  OrigenAjeno    // 403 JSON: a write sent by another site's page
};

Decision decidirAcceso(const httplib::Request& req, std::string_view codigo);

// "brevion_acceso=CODE; Path=/; Max-Age=31536000; HttpOnly; SameSite=Lax".
std::string cookieAcceso(std::string_view codigo);

// A new access code: six characters, each a random byte modulo 32 picking from
// an alphabet without the look-alikes 0/O and 1/I.
std::string generarCodigoAcceso();

}  // namespace server
