#include "app/banner.hpp"

#include <algorithm>
#include <string>

#include "netinfo/netinfo.hpp"

namespace {

// The port of "http://host:port": the digits after the last colon, or nothing
// when the URL names none (the scheme's colon is not a port).
std::string_view puertoDe(std::string_view urlBase) {
  auto dosPuntos = urlBase.rfind(':');
  if (dosPuntos == std::string_view::npos) return {};
  auto puerto = urlBase.substr(dosPuntos + 1);
  bool digitos = !puerto.empty() && std::all_of(puerto.begin(), puerto.end(),
                                                [](char c) { return c >= '0' && c <= '9'; });
  return digitos ? puerto : std::string_view{};
}

std::string regla() {
  std::string r = "  ";
  for (int i = 0; i < 46; ++i) r += "─";
  return r + "\n";
}

}  // namespace

void imprimirBanner(std::ostream& out, std::string_view urlBase, std::string_view urlConexion,
                    std::string_view codigo, std::string_view rutaDB) {
  std::string b;
  b += "\n";
  b += "  Brevion " BREVION_VERSION "  ·  taller en marcha\n";
  b += regla();
  b += "  En esta PC:        http://localhost:" + std::string(puertoDe(urlBase)) + "\n";
  b += "  Desde el celular:  " + std::string(urlBase) + "\n";
  b += "  Código de acceso:  " + std::string(codigo) + "   (por si entran escribiendo la IP)\n";
  b += "  Base de datos:     " + std::string(rutaDB) + "\n";
  b += regla();
  if (auto qr = netinfo::QRASCII(urlConexion)) {
    b += "  Escanea este QR con la cámara del celular\n";
    b += "  (ambos en la misma red Wi-Fi). El QR ya trae el código:\n";
    b += "\n";
    b += *qr;
  }
  b += "\n";
  b += "  Ctrl+C para cerrar.\n";
  b += "\n";
  out << b << std::flush;
  out.clear();  // without a console the banner goes nowhere, and that is fine
}
