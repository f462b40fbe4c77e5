// Start-up's share of the access code and the backups, through the real program.
#include <gtest/gtest.h>

#include <httplib.h>
#include <sqlite3.h>
#include <algorithm>

#include <fstream>
#include <regex>

#include "archivo_db.hpp"
#include "copias/gestor.hpp"
#include "proceso.hpp"
#include "servidor_fixture.hpp"
#include "store/ajustes.hpp"

namespace {

using namespace std::chrono_literals;

// The captured group is six capitals or digits between two spaces and one space, as the banner
// prints them. No match gives an empty string, which the caller's length check of 6 turns into a
// failure.
std::string codigoDelBanner(const std::string& banner) {
  std::smatch m;
  return std::regex_search(banner, m, std::regex("Código de acceso:  ([A-Z0-9]{6}) ")) ? m[1].str()
                                                                                       : "";
}

// Opens the database file directly, without the program. An error comes back inside angle
// brackets, which no printed code can contain, so a comparison fails and shows the cause.
std::string codigoGuardado(const fs::path& datos) {
  auto d = db::DB::Open((datos / "taller.db").string());
  if (!d) return "<" + d.error().texto + ">";
  auto c = store::Ajustes(**d).CodigoAcceso();
  return c ? *c : "<" + c.error().texto + ">";
}

// Directory order is unspecified, so the names are sorted before tests use front() or compare
// lists. A folder that does not exist yet gives an empty list through ec, which lets
// esperarTemporal poll before the first copy creates it.
std::vector<std::string> archivos(const fs::path& carpeta) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(carpeta, ec)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// One run of the real program. The port is a default member initializer, so it is set before the
// constructor body puts it in the arguments.
struct Instancia {
  int puerto = puertoLibre();
  std::unique_ptr<Proceso> p;
  Instancia(const fs::path& datos, const fs::path& salida, std::vector<std::string> mas = {}) {
    std::vector<std::string> args = {"-port", std::to_string(puerto), "-data", datos.string(),
                                     "-abrir=false"};
    args.insert(args.end(), mas.begin(), mas.end());
    p = std::make_unique<Proceso>(args, salida.string());
  }
  // This text is the banner's last line, so once it has appeared banner() can read the code
  // printed above it.
  bool lista() { return p->esperarTexto(p->salida, "Ctrl+C para cerrar."); }
  std::string banner() { return leerArchivo(p->salida); }
  int cerrar() {
    p->senal(SIGTERM);
    return p->esperar();
  }
};

// The first run has its own block and has exited before the database file is opened here and
// before a second run uses the same folder.
TEST(ArranqueAcceso, ElCodigoSeCreaUnaVezYSeConserva) {
  CarpetaTemporal t;
  auto datos = t.ruta / "datos";
  std::string primero;
  {
    Instancia a(datos, t.ruta, {"-backup-horas", "0"});
    ASSERT_TRUE(a.lista()) << leerArchivo(a.p->errores);
    primero = codigoDelBanner(a.banner());
    ASSERT_EQ(primero.size(), 6u) << a.banner();
    EXPECT_EQ(a.cerrar(), 0);
  }
  EXPECT_EQ(codigoGuardado(datos), primero);
  Instancia b(datos, t.ruta, {"-backup-horas", "0"});
  ASSERT_TRUE(b.lista());
  EXPECT_EQ(codigoDelBanner(b.banner()), primero);
  // The running program admits a phone by that code.
  httplib::Client c("127.0.0.1", b.puerto);
  auto r = c.Get("/api/info", {{"Host", "brevion.test"}, {"Cookie", "brevion_acceso=" + primero}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(b.cerrar(), 0);
}

TEST(ArranqueAcceso, BackupHoras0NoCopiaYBackupMax0Conserva14) {
  CarpetaTemporal t;
  auto datos = t.ruta / "datos";
  Instancia a(datos, t.ruta, {"-backup-horas", "0", "-backup-max", "0"});
  ASSERT_TRUE(a.lista()) << leerArchivo(a.p->errores);
  EXPECT_FALSE(fs::exists(datos / "backups")) << "sin copia al arrancar";

  fs::create_directories(datos / "backups");
  // Fifteen of the timer's; the copy asked for below is counted apart.
  for (int i = 10; i < 25; ++i)
    std::ofstream(datos / "backups" / ("taller-20240101-0000" + std::to_string(i) + ".db")) << "x";
  httplib::Client c("127.0.0.1", a.puerto);
  auto r = c.Post("/api/backup", "", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 201) << r->body;
  auto quedan = archivos(datos / "backups");
  // Fifteen timer copies are cut to 14, dropping 000010, and the manual one is added: 14 + 1 = 15
  // files, with 000011 now the oldest.
  EXPECT_EQ(quedan.size(), 15u);
  EXPECT_EQ(quedan.front(), "taller-20240101-000011.db") << "la más vieja salió";
  EXPECT_EQ(std::count_if(quedan.begin(), quedan.end(),
                          [](const std::string& n) { return n.ends_with("-manual.db"); }),
            1);
  EXPECT_EQ(a.cerrar(), 0);
}

// A database large enough that its copy is still being written when the
// program is stopped.
fs::path datosGrandes(const fs::path& raiz) {
  auto datos = raiz / "datos";
  fs::create_directories(datos);
  auto d = db::DB::Open((datos / "taller.db").string());
  // An ASSERT cannot be used in a function that returns a value, hence the EXPECT followed by a
  // plain return.
  EXPECT_TRUE(d);
  if (!d) return datos;
  auto c = (*d)->tomar();
  EXPECT_TRUE(c);
  // 1600 rows of 65536 random bytes come to 100 MiB.
  EXPECT_TRUE(
      c->script("CREATE TABLE relleno(b BLOB);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1600) "
                "INSERT INTO relleno SELECT randomblob(65536) FROM n;"));
  return datos;
}

// Waits for a copy in progress other than the leftovers named.
bool esperarTemporal(const fs::path& carpeta, const std::vector<std::string>& viejos = {}) {
  // Gives up after 20 seconds. The 2 ms pause is short because the temporary name exists only
  // while the copy is being written.
  auto fin = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < fin) {
    for (const auto& n : archivos(carpeta))
      if (n.find(".db.tmp-") != std::string::npos &&
          std::find(viejos.begin(), viejos.end(), n) == viejos.end())
        return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

TEST(ArranqueAcceso, DetenerDuranteUnaCopiaNoDejaUnDBAMedias) {
  CarpetaTemporal t;
  auto datos = datosGrandes(t.ruta);
  auto dir = datos / "backups";

  // Killed outright: a temporary file may be left, and a .db only if the copy
  // got to finish before the kill, whole.
  {
    Instancia a(datos, t.ruta, {"-backup-horas", "1"});
    ASSERT_TRUE(esperarTemporal(dir)) << leerArchivo(a.p->errores);
    // SIGKILL cannot be handled, so the program gets no chance to tidy up. Waiting for it to end
    // keeps the listing below from racing with a live writer.
    a.p->senal(SIGKILL);
    a.p->esperar();
  }
  auto restos = archivos(dir);
  EXPECT_FALSE(restos.empty());
  auto copiasEnteras = [&](const std::vector<std::string>& nombres) {
    size_t n = 0;
    for (const auto& nombre : nombres)
      if (nombre.ends_with(".db")) {
        EXPECT_EQ(integridad(dir / nombre), "ok") << nombre;
        ++n;
      }
    return n;
  };
  // Normally 0, or 1 if the first copy was completed before the kill.
  auto antes = copiasEnteras(restos);

  // Stopped with a signal: the copy in progress is finished whole first, and
  // the leftover of the killed run is gone.
  Instancia b(datos, t.ruta, {"-backup-horas", "1"});
  // Passing restos matters: the killed run's leftover also has a temporary name and would end the
  // wait before the new copy had begun.
  ASSERT_TRUE(esperarTemporal(dir, restos)) << leerArchivo(b.p->errores);
  EXPECT_EQ(b.cerrar(), 0);
  auto quedan = archivos(dir);
  // Exactly one more whole copy than before, the one under way when SIGTERM arrived: 0 becomes 1,
  // or 1 becomes 2.
  EXPECT_EQ(copiasEnteras(quedan), antes + 1) << ::testing::PrintToString(quedan);
  for (const auto& n : quedan) EXPECT_TRUE(n.ends_with(".db")) << n;
}

}  // namespace
