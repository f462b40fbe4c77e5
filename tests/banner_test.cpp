/*
 * Compares everything imprimirBanner writes, character by character, with text assembled here. The
 * single test gives both sides the same base URL, code and database path, while the port is only
 * in the expected text, since the banner has to take it from the URL. The QR drawing is obtained
 * from netinfo::QRASCII, so what is checked is its place in the banner and not the drawing itself.
 */
#include "app/banner.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "netinfo/netinfo.hpp"

namespace {

const std::string kRegla = "  ──────────────────────────────────────────────\n";

// A null qr leaves out the scanning instructions as well as the drawing.
std::string esperado(std::string_view puerto, std::string_view base, std::string_view codigo,
                     std::string_view db, const std::string* qr) {
  std::string s = "\n  Brevion 0.4.0  ·  taller en marcha\n" + kRegla;
  s += "  En esta PC:        http://localhost:" + std::string(puerto) + "\n";
  s += "  Desde el celular:  " + std::string(base) + "\n";
  s += "  Código de acceso:  " + std::string(codigo) + "   (por si entran escribiendo la IP)\n";
  s += "  Base de datos:     " + std::string(db) + "\n" + kRegla;
  if (qr) {
    s += "  Escanea este QR con la cámara del celular\n";
    s += "  (ambos en la misma red Wi-Fi). El QR ya trae el código:\n\n" + *qr;
  }
  return s + "\n  Ctrl+C para cerrar.\n\n";
}

TEST(Banner, LineaPorLinea) {
  struct Caso {
    const char* nombre;
    std::string base, conexion;
    const char* puerto;
    bool conQR;
  };
  // A URL without a port leaves nothing after "localhost:". The 3000 added letters make the
  // address too long for QRASCII, which then returns no value.
  std::vector<Caso> casos = {
      {"puerto por defecto", "http://192.168.1.20:8080", "http://192.168.1.20:8080/entrar?c=K7P2QX",
       "8080", true},
      {"sin red", "http://127.0.0.1:9000", "http://127.0.0.1:9000/entrar?c=K7P2QX", "9000", true},
      {"URL sin puerto", "http://192.168.1.20", "http://192.168.1.20/entrar?c=K7P2QX", "", true},
      {"QR imposible", "http://10.0.0.8:8080",
       "http://10.0.0.8:8080/entrar?c=" + std::string(3000, 'Z'), "8080", false},
  };
  for (const auto& c : casos) {
    std::ostringstream out;
    imprimirBanner(out, c.base, c.conexion, "K7P2QX", "/srv/brevion/datos/taller.db");
    auto qr = netinfo::QRASCII(c.conexion);
    ASSERT_EQ(qr.has_value(), c.conQR) << c.nombre;
    EXPECT_EQ(out.str(), esperado(c.puerto, c.base, "K7P2QX", "/srv/brevion/datos/taller.db",
                                  c.conQR ? &*qr : nullptr))
        << c.nombre;
  }
}

}  // namespace
