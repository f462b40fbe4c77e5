#include "netinfo/netinfo.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <qrcodegen/qrcodegen.hpp>

namespace netinfo {

namespace {

// An IPv4 address as its four bytes, also when written in the mapped IPv6 form
// ::ffff:a.b.c.d; nothing for any other IPv6 address.
std::optional<std::array<unsigned char, 4>> comoIPv4(const Direccion& d) {
  const auto& b = d.bytes;
  if (d.ipv6) {
    bool mapeada = std::all_of(b.begin(), b.begin() + 10, [](unsigned char c) { return c == 0; }) &&
                   b[10] == 0xff && b[11] == 0xff;
    if (!mapeada) return std::nullopt;
    return std::array<unsigned char, 4>{b[12], b[13], b[14], b[15]};
  }
  return std::array<unsigned char, 4>{b[0], b[1], b[2], b[3]};
}

// 10.0.0.0/8, 172.16.0.0/12 and 192.168.0.0/16.
bool esPrivada(const std::array<unsigned char, 4>& ip) {
  return ip[0] == 10 || (ip[0] == 172 && (ip[1] & 0xf0) == 16) || (ip[0] == 192 && ip[1] == 168);
}

std::string enTexto(const std::array<unsigned char, 4>& ip) {
  return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
         std::to_string(ip[3]);
}

// Quiet zone around the symbol, in modules.
constexpr int kMargen = 4;

std::string dibujar(const qrcodegen::QrCode& qr) {
  const int lado = qr.getSize() + 2 * kMargen;
  // getModule answers light outside the symbol, which draws the quiet zone.
  auto clara = [&](int x, int y) { return !qr.getModule(x - kMargen, y - kMargen); };
  std::string out;
  for (int y = 0; y < lado; y += 2) {
    for (int x = 0; x < lado; ++x) {
      bool arriba = clara(x, y);
      if (y + 1 == lado) {
        out += arriba ? "▀" : " ";
        continue;
      }
      bool abajo = clara(x, y + 1);
      if (arriba && abajo)
        out += "█";
      else if (arriba)
        out += "▀";
      else if (abajo)
        out += "▄";
      else
        out += " ";
    }
    out += '\n';
  }
  return out;
}

}  // namespace

std::string primeraIPPrivada(std::span<const Interfaz> interfaces) {
  for (const auto& itf : interfaces) {
    if (!itf.activa || itf.loopback) continue;
    for (const auto& d : itf.direcciones) {
      if (!d.conMascara) continue;
      auto ip = comoIPv4(d);
      if (ip && esPrivada(*ip)) return enTexto(*ip);
    }
  }
  return "";
}

std::string elegirLANIP(const std::optional<std::string>& porRuta, std::string_view privada) {
  if (porRuta && !porRuta->empty()) return *porRuta;
  if (!privada.empty()) return std::string(privada);
  return "127.0.0.1";
}

std::string LANIP() {
  auto porRuta = plataforma::direccionPorRuta();
  return elegirLANIP(porRuta, porRuta ? std::string() : primeraIPPrivada());
}

std::string primeraIPPrivada() {
  return primeraIPPrivada(plataforma::interfacesDelSistema());
}

Resultado<std::string> QRASCII(std::string_view texto) {
  using qrcodegen::QrCode;
  using qrcodegen::QrSegment;
  try {
    std::string t(texto);
    // A text with a NUL byte cannot go through the C-string segmenter.
    auto segs = t.find('\0') == std::string::npos
                    ? QrSegment::makeSegments(t.c_str())
                    : std::vector<QrSegment>{QrSegment::makeBytes({t.begin(), t.end()})};
    // The level must stay L: the encoder's default would raise it when it fits.
    auto qr = QrCode::encodeSegments(segs, QrCode::Ecc::LOW, 1, 40, -1, /*boostEcl=*/false);
    return dibujar(qr);
  } catch (const std::exception& e) {
    return fallo(std::string("codificar QR: ") + e.what());
  }
}

}  // namespace netinfo
