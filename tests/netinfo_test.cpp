/*
 * Runs tables of cases against the choice of a LAN address and the drawing of a QR code as text.
 * Most address cases use interface lists built by hand, so their results do not depend on the
 * machine; one test asks the real system. Drawings are parsed back into rows of light and dark
 * modules, and those rows feed both the size and level checks and a bitmap that an external reader
 * decodes when it is installed.
 */
#include "netinfo/netinfo.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using netinfo::Direccion;
using netinfo::Interfaz;

// A colon in the text selects IPv6. inet_pton writes the address in network order at the start of
// d.bytes, 4 bytes for IPv4 and 16 for IPv6. A bad literal fails the test but still returns d, so
// the table keeps running.
Direccion ip(const char* texto, bool conMascara = true) {
  Direccion d;
  d.conMascara = conMascara;
  d.ipv6 = std::string_view(texto).find(':') != std::string_view::npos;
  EXPECT_EQ(inet_pton(d.ipv6 ? AF_INET6 : AF_INET, texto, d.bytes.data()), 1) << texto;
  return d;
}

// The two flags are positional: first up, then loopback, as the rows for a fallen interface
// {false, false} and a skipped loopback {true, true} show. Both are plain booleans, so swapping
// them would still compile.
Interfaz activa(std::vector<Direccion> dirs) {
  return Interfaz{true, false, std::move(dirs)};
}

TEST(PrimeraIPPrivada, EligeLaPrimeraPrivadaDeUnaInterfazActiva) {
  struct Caso {
    const char* nombre;
    std::vector<Interfaz> interfaces;
    std::string esperada;
  };
  std::vector<Caso> casos = {
      {"sin interfaces", {}, ""},
      {"172.20 junto a un enlace local v6",
       {activa({ip("fe80::1"), ip("172.20.5.9")})},
       "172.20.5.9"},
      {"v6 primero no estorba", {activa({ip("172.20.5.9"), ip("fe80::1")})}, "172.20.5.9"},
      {"ninguna privada", {activa({ip("172.32.0.1"), ip("100.64.0.1")})}, ""},
      {"bordes de 172.16/12 dentro",
       {activa({ip("172.15.255.255"), ip("172.31.255.255")})},
       "172.31.255.255"},
      {"172.16.0.0 es privada", {activa({ip("172.16.0.0")})}, "172.16.0.0"},
      {"vecinas de 10/8 y 192.168/16",
       {activa({ip("11.0.0.1"), ip("9.255.255.255"), ip("192.169.0.1"), ip("192.167.1.1")})},
       ""},
      {"10/8 y 192.168/16",
       {activa({ip("8.8.8.8"), ip("10.255.0.1"), ip("192.168.0.2")})},
       "10.255.0.1"},
      {"interfaz caída",
       {Interfaz{false, false, {ip("192.168.1.2")}}, activa({ip("10.0.0.5")})},
       "10.0.0.5"},
      {"loopback saltada", {Interfaz{true, true, {ip("10.0.0.1")}}}, ""},
      {"dirección sin máscara",
       {activa({ip("192.168.1.9", false), ip("192.168.1.10")})},
       "192.168.1.10"},
      {"forma v6 mapeada cuenta como v4", {activa({ip("::ffff:192.168.0.7")})}, "192.168.0.7"},
      {"v6 no mapeada", {activa({ip("fd00::c0a8:1"), ip("::c0a8:1")})}, ""},
      {"el orden de las interfaces manda",
       {activa({ip("8.8.4.4"), ip("192.168.1.3")}), activa({ip("10.1.1.1")})},
       "192.168.1.3"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(netinfo::primeraIPPrivada(c.interfaces), c.esperada) << c.nombre;
  }
}

TEST(LANIP, CaeALaPrivadaYLuegoALoopback) {
  struct Caso {
    const char* nombre;
    std::optional<std::string> porRuta;
    const char* privada;
    const char* esperada;
  };
  // Precedence is route, then private address, then loopback. A missing route is nullopt, while a
  // missing private address is an empty string.
  std::vector<Caso> casos = {
      {"sin red", std::nullopt, "", "127.0.0.1"},
      {"sin ruta, con privada", std::nullopt, "192.168.1.4", "192.168.1.4"},
      {"la ruta gana aunque no sea privada", "100.64.3.2", "192.168.1.4", "100.64.3.2"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(netinfo::elegirLANIP(c.porRuta, c.privada), c.esperada) << c.nombre;
  }
}

TEST(LANIP, DelSistemaEsUnaIPv4) {
  auto lan = netinfo::LANIP();
  in_addr a{};
  EXPECT_EQ(inet_pton(AF_INET, lan.c_str(), &a), 1) << lan;
}

// The drawing read back into module rows (true = light). Two rows per line; the
// last line carries one.
std::vector<std::vector<bool>> leerDibujo(const std::string& dibujo) {
  std::vector<std::vector<bool>> filas;
  EXPECT_TRUE(!dibujo.empty() && dibujo.back() == '\n') << "cada línea termina en salto";
  std::vector<std::string> lineas;
  // j is set in the body before the loop header reads it, and j + 1 steps over the newline.
  for (size_t i = 0, j; i < dibujo.size(); i = j + 1) {
    j = dibujo.find('\n', i);
    if (j == std::string::npos) j = dibujo.size();
    lineas.push_back(dibujo.substr(i, j - i));
  }
  for (size_t n = 0; n < lineas.size(); ++n) {
    bool ultima = n + 1 == lineas.size();
    std::vector<bool> arriba, abajo;
    const std::string& l = lineas[n];
    // The header does not advance i; a successful es does. The block characters take three bytes
    // in UTF-8 and the space takes one, so a fixed step would land inside a character.
    for (size_t i = 0; i < l.size();) {
      std::string_view resto(l.data() + i, l.size() - i);
      // A match consumes the character as a side effect. The else-if chain stops at the first
      // match, so resto is not read again after i has moved.
      auto es = [&](std::string_view c) {
        return resto.starts_with(c) ? (i += c.size(), true) : false;
      };
      if (es(" "))
        arriba.push_back(false), abajo.push_back(false);
      else if (es("▀"))
        arriba.push_back(true), abajo.push_back(false);
      else if (!ultima && es("█"))
        arriba.push_back(true), abajo.push_back(true);
      else if (!ultima && es("▄"))
        arriba.push_back(false), abajo.push_back(true);
      else {
        ADD_FAILURE() << "carácter inesperado en la línea " << n;
        // The empty result makes the caller's row count check fail as well, before anything
        // indexes into the rows.
        return {};
      }
    }
    filas.push_back(arriba);
    if (!ultima) filas.push_back(abajo);
  }
  return filas;
}

// The level is in the format bits beside the top-left finder (row 8, columns 0
// and 1 of the symbol), masked with 0x5412: 01 is L, 00 M, 11 Q, 10 H.
int nivelECC(const std::vector<std::vector<bool>>& filas) {
  // The 4 skips the quiet zone, so row 8 of the symbol is filas[12]. Dark modules are ones and the
  // rows store light as true, hence the negation. Callers must have checked the size first.
  bool b14 = !filas[4 + 8][4 + 0];
  bool b13 = !filas[4 + 8][4 + 1];
  // The top two bits of the 15-bit mask are 1 and 0. Level L is drawn as 1,1, which gives 1^1 = 0
  // and 1^0 = 1, that is 01, or 1.
  return ((b14 ? 1 : 0) ^ 1) << 1 | ((b13 ? 1 : 0) ^ 0);
}

TEST(QRASCII, DibujaElSimboloMasPequenoConNivelL) {
  struct Caso {
    const char* nombre;
    std::string texto;
    size_t lineas;
  };
  // Version v has 17 + 4v modules per side, plus 8 of quiet zone. Version 1 gives 29 rows, which
  // is 15 lines because 2 * 15 - 1 = 29. The capital Q row fits 25 characters where byte mode
  // stops at 17.
  std::vector<Caso> casos = {
      {"vacío", "", 15},
      {"un byte, que otro nivel cabría", "a", 15},
      {"17 bytes llenan la versión 1", std::string(17, 'q'), 15},
      {"18 bytes piden la versión 2", std::string(18, 'q'), 17},
      {"32 bytes llenan la versión 2", std::string(32, 'q'), 17},
      {"33 bytes piden la versión 3", std::string(33, 'q'), 19},
      {"25 alfanuméricos en la versión 1", std::string(25, 'Q'), 15},
  };
  for (const auto& c : casos) {
    auto dibujo = netinfo::QRASCII(c.texto);
    ASSERT_TRUE(dibujo.has_value()) << c.nombre << ": " << dibujo.error().texto;
    auto filas = leerDibujo(*dibujo);
    ASSERT_EQ(filas.size(), 2 * c.lineas - 1) << c.nombre;
    for (const auto& f : filas) ASSERT_EQ(f.size(), filas.size()) << c.nombre << ": no es cuadrado";
    // The search starts just before the final newline, so it finds the end of the line before the
    // last one.
    auto ultima = dibujo->substr(dibujo->rfind('\n', dibujo->size() - 2) + 1);
    std::string todoArriba;
    for (size_t i = 0; i < filas.size(); ++i) todoArriba += "▀";
    EXPECT_EQ(ultima, todoArriba + "\n") << c.nombre << ": la zona de silencio inferior";
    EXPECT_EQ(nivelECC(filas), 1) << c.nombre << ": nivel de corrección";
  }
}

TEST(QRASCII, TextoQueNoCabeEnNingunaVersion) {
  // The largest symbol, version 40 at level L, holds 2953 bytes.
  auto dibujo = netinfo::QRASCII(std::string(3000, 'x'));
  ASSERT_FALSE(dibujo.has_value());
  EXPECT_TRUE(dibujo.error().texto.starts_with("codificar QR: ")) << dibujo.error().texto;
}

bool hayZbarimg() {
  return std::system("command -v zbarimg >/dev/null 2>&1") == 0;
}

// Dark modules as black pixels, four pixels per module.
void escribirPBM(const std::filesystem::path& ruta, const std::vector<std::vector<bool>>& filas) {
  constexpr size_t k = 4;
  std::ofstream f(ruta);
  f << "P1\n" << filas.size() * k << ' ' << filas.size() * k << '\n';
  // Width and height both come from the row count, so the drawing must be square. In P1 a 1 is
  // black.
  for (const auto& fila : filas) {
    for (size_t r = 0; r < k; ++r) {
      for (bool clara : fila) {
        for (size_t c = 0; c < k; ++c) f << (clara ? "0 " : "1 ");
      }
      f << '\n';
    }
  }
}

std::string leerConZbar(const std::filesystem::path& ruta) {
  std::string cmd = "zbarimg --raw -q '" + ruta.string() + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return "";
  std::string salida;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) salida.append(buf, n);
  pclose(p);
  if (!salida.empty() && salida.back() == '\n') salida.pop_back();
  return salida;
}

TEST(QRASCII, UnLectorDeQRLeeElTextoDibujado) {
  if (!hayZbarimg()) GTEST_SKIP() << "zbarimg no está instalado";
  // The process id keeps test processes that run at the same time from overwriting each other's
  // images.
  auto dir = std::filesystem::temp_directory_path() / ("netinfo_qr_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // Besides mixed text, the list has one string of capitals and one of digits, which QR can pack
  // more tightly, and one of 231 bytes that needs a much larger symbol.
  std::vector<std::string> textos = {
      "http://192.168.1.50:8080/entrar?c=AB12CD",
      "HTTP://10.0.0.2:8080",
      "0123456789",
      "http://127.0.0.1:8080/entrar?c=" + std::string(200, 'z'),
  };
  for (size_t i = 0; i < textos.size(); ++i) {
    auto dibujo = netinfo::QRASCII(textos[i]);
    ASSERT_TRUE(dibujo.has_value()) << textos[i];
    auto ruta = dir / ("qr" + std::to_string(i) + ".pbm");
    escribirPBM(ruta, leerDibujo(*dibujo));
    EXPECT_EQ(leerConZbar(ruta), textos[i]);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
