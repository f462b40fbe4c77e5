// One data folder used in turn by the Linux program and by the Windows one
// (under Wine): the database and the key file written by either open on the
// other, sealed fields included. The folder's name has a non-ASCII letter and
// a space, as a shop's Windows user folder does.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "proceso.hpp"
#include "servidor_fixture.hpp"

namespace {

using nlohmann::json;

struct Programa {
  const char* nombre;
  std::string bin;
};

// Starts the program on the folder, runs `hacer` against it and stops it.
void conPrograma(const Programa& prog, const fs::path& datos, const fs::path& trabajo,
                 const std::function<void(httplib::Client&)>& hacer) {
  fs::create_directories(trabajo);
  int puerto = puertoLibre();
  Proceso p({"-port", std::to_string(puerto), "-data", datos.string(), "-abrir=false"},
            trabajo.string(), prog.bin);
  // The first start under Wine may have to build its prefix first.
  ASSERT_TRUE(p.esperarTexto(p.salida, "Ctrl+C para cerrar.", std::chrono::seconds(90)))
      << prog.nombre << ": " << leerArchivo(p.errores);
  httplib::Client c("127.0.0.1", puerto);
  c.set_read_timeout(30, 0);
  hacer(c);
  p.senal(SIGTERM);
  EXPECT_NE(p.esperar(std::chrono::seconds(30)), -1) << prog.nombre << " no terminó";
}

int64_t crearOrden(httplib::Client& c, const std::string& pin, const char* quien) {
  auto r = c.Post(
      "/api/ordenes",
      json{{"equipo", "Celular"}, {"problema", "Pantalla"}, {"pin", pin}, {"patron", "1-5-9"}}
          .dump(),
      "application/json");
  EXPECT_TRUE(r) << quien;
  if (!r) return 0;
  EXPECT_EQ(r->status, 201) << quien << ": " << r->body;
  return json::parse(r->body, nullptr, false).value("id", int64_t{0});
}

std::string pinDe(httplib::Client& c, int64_t id, const char* quien) {
  auto r = c.Get("/api/ordenes/" + std::to_string(id));
  EXPECT_TRUE(r) << quien;
  if (!r || r->status != 200) return "(sin respuesta)";
  return json::parse(r->body, nullptr, false).value("pin", "");
}

std::string contenido(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

TEST(EntreSistemas, LosDatosYLaClavePasanDeUnSistemaAlOtro) {
  const char* windows = std::getenv("BREVION_WINDOWS");
  if (!windows || !*windows)
    GTEST_SKIP() << "sin BREVION_WINDOWS (el lanzador de brevion.exe bajo Wine); "
                    "make test-windows lo pone";
  Programa linux{"Linux", BREVION_BIN}, win{"Windows", windows};
  CarpetaTemporal t;
  auto datos = t.ruta / "Taller de José" / "datos";
  const std::string pinLinux = "PIN-linux-José-4711", pinWindows = "PIN-windows-Ñandú-0815";

  int64_t deLinux = 0, deWindows = 0;
  conPrograma(linux, datos, t.ruta / "1",
              [&](httplib::Client& c) { deLinux = crearOrden(c, pinLinux, "Linux"); });
  ASSERT_GT(deLinux, 0);
  auto clave = contenido(datos / "clave.bin");
  ASSERT_EQ(clave.size(), 32u);

  conPrograma(win, datos, t.ruta / "2", [&](httplib::Client& c) {
    EXPECT_EQ(pinDe(c, deLinux, "Windows"), pinLinux) << "lo sellado en Linux, leído en Windows";
    deWindows = crearOrden(c, pinWindows, "Windows");
  });
  ASSERT_GT(deWindows, 0);
  EXPECT_EQ(contenido(datos / "clave.bin"), clave) << "Windows no debe cambiar la clave";

  conPrograma(linux, datos, t.ruta / "3", [&](httplib::Client& c) {
    EXPECT_EQ(pinDe(c, deWindows, "Linux"), pinWindows) << "lo sellado en Windows, leído en Linux";
    EXPECT_EQ(pinDe(c, deLinux, "Linux"), pinLinux);
  });
  // Sealed on the disk: neither text is stored as it was typed.
  auto base = contenido(datos / "taller.db") + contenido(datos / "taller.db-wal");
  EXPECT_EQ(base.find("PIN-"), std::string::npos);
}

}  // namespace
