// Database copies: naming, listing, pruning, the timer's first decision, the
// two endpoints, and that no partial copy is ever left as a .db file.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <fstream>
#include <limits>
#include <mutex>
#include <regex>
#include <thread>

#include "archivo_db.hpp"
#include "copias/gestor.hpp"
#include "plataforma/hora.hpp"
#include "proceso.hpp"
#include "servidor_fixture.hpp"

namespace {

using namespace std::chrono_literals;

// Tests the copy manager at two levels: a Gestor built directly over a database in a temporary
// folder, then the HTTP endpoints of a running server. The direct tests plant files in the backups
// folder with the helpers below, call Hacer, Listar or Programar, and compare the names left
// there, so the folder is the state that test and manager share. The HTTP fixtures hold start-up
// settings that subclasses change in their constructors, before ajustarArranque hands them to the
// server.
void escribir(const fs::path& ruta, const std::string& contenido = "x") {
  std::ofstream(ruta, std::ios::binary) << contenido;
}

// The error_code overload turns a missing folder into an empty list instead of an exception, which
// lets a test ask for names when no copy was made.
std::vector<std::string> nombres(const fs::path& carpeta) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(carpeta, ec)) out.push_back(e.path().filename());
  // Sorting through reverse iterators leaves the names in descending order: zeta.db, then the
  // taller- copies from newest to oldest, then notes.db. The expected lists are written in that
  // order.
  std::sort(out.rbegin(), out.rend());
  return out;
}

// The name a copy started `mas` seconds from now would take, in local time: 14:07:09 on 5 March
// 2024 gives taller-20240305-140709.db.
std::string nombreAhora(std::chrono::seconds mas = 0s) {
  return "taller-" + plataforma::horaLocal(std::time(nullptr) + mas.count(), "%Y%m%d-%H%M%S") +
         ".db";
}

// Members are destroyed in reverse order, so the database goes before the temporary folder that
// holds its file.
class Copias : public ::testing::Test {
 protected:
  CarpetaTemporal carpeta;
  std::unique_ptr<db::DB> base;
  fs::path dir;

  void SetUp() override { abrir(carpeta.ruta); }
  // A test may call this again to move to another folder; the assignment to base then destroys the
  // earlier database. A failed ASSERT here leaves this method, not the test that called it.
  void abrir(const fs::path& datos) {
    fs::create_directories(datos);
    auto d = db::DB::Open((datos / "taller.db").string());
    ASSERT_TRUE(d) << d.error().texto;
    base = std::move(*d);
    // The folder is named but not created, so a test that needs files in it must create it first.
    dir = datos / "backups";
  }
};

// A missing folder means no copies yet, which is not an error, and listing must not create the
// folder as a side effect.
TEST_F(Copias, SinCarpetaLaListaEstaVacia) {
  copias::Gestor m(dir.string(), *base, 14);
  auto l = m.Listar();
  ASSERT_TRUE(l) << l.error().texto;
  EXPECT_TRUE(l->empty());
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(Copias, ListarSoloArchivosDB) {
  // A directory with a .db name shows that the extension is not enough to be listed.
  fs::create_directories(dir / "carpeta.db");
  escribir(dir / "taller-20240101-000000.db", "12345");
  escribir(dir / "notas.txt");
  // Here .db stands in the middle of the name, so a search for it anywhere would wrongly list an
  // unfinished copy.
  escribir(dir / "taller-20240101-000000.db.tmp-00000000");
  copias::Gestor m(dir.string(), *base, 14);
  auto l = m.Listar();
  ASSERT_TRUE(l);
  ASSERT_EQ(l->size(), 1u);
  EXPECT_EQ((*l)[0].Nombre, "taller-20240101-000000.db");
  EXPECT_EQ((*l)[0].Tamano, 5);
  EXPECT_TRUE(std::regex_match((*l)[0].Fecha, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
}

TEST_F(Copias, PodaPorNombre) {
  struct Caso {
    const char* nombre;
    int max;
    std::vector<std::string> antes;
    std::vector<std::string> quedan;  // "NUEVA" is the copy just made
  };
  std::vector<Caso> casos = {
      {"max 3 con 3 copias: sale la más vieja",
       3,
       {"taller-20240101-000001.db", "taller-20240101-000002.db", "taller-20240101-000003.db"},
       {"NUEVA", "taller-20240101-000003.db", "taller-20240101-000002.db"}},
      {"los nombres que no son de una copia nunca salen",
       3,
       {"notes.db", "zeta.db", "taller-20240101-000001.db"},
       {"zeta.db", "NUEVA", "taller-20240101-000001.db", "notes.db"}},
      {"max 1: la copia nueva queda", 1, {"zeta.db"}, {"zeta.db", "NUEVA"}},
      {"max 0 no poda",
       0,
       {"taller-20240101-000001.db", "notes.db"},
       {"NUEVA", "taller-20240101-000001.db", "notes.db"}},
  };
  for (const auto& c : casos) {
    // Copies from the previous case would count towards this one's limit, and one made within the
    // same second would already hold the new copy's name.
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& n : c.antes) escribir(dir / n);
    copias::Gestor m(dir.string(), *base, c.max);
    auto hecha = m.Hacer();
    ASSERT_TRUE(hecha) << c.nombre << ": " << hecha.error().texto;
    // The new copy's name depends on the clock, so its placeholder is swapped for the name Hacer
    // returned before comparing.
    auto esperados = c.quedan;
    for (auto& n : esperados)
      if (n == "NUEVA") n = hecha->Nombre;
    EXPECT_EQ(nombres(dir), esperados) << c.nombre;
  }
}

TEST_F(Copias, CopiaCompletaEnCarpetaConComillaMientrasSeEscribe) {
  // Spaces and both kinds of quotes in the path would break an SQL statement that held it without
  // escaping.
  abrir(carpeta.ruta / "it's \"datos\"");
  {
    // The inner block gives this connection back before the writer and the copy ask for theirs.
    auto c = base->tomar();
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->script("CREATE TABLE relleno(n INTEGER, b BLOB)"));
  }
  std::atomic<bool> seguir = true;
  std::atomic<int> escritas = 0;
  std::atomic<bool> terminado = false;
  std::thread escritor([&] {
    // The bound ends the writer by itself after 2000 rows, about 8 MB, and a failed insert is not
    // counted in escritas.
    for (int i = 0; seguir && i < 2000; ++i) {
      auto c = base->tomar();
      if (c && c->ejecutar("INSERT INTO relleno VALUES (?, zeroblob(4000))", i)) ++escritas;
    }
    // Ends the wait below even when inserts failed and escritas stayed under 20.
    terminado = true;
  });
  // The copy starts once rows are committed, and while more keep coming.
  while (escritas < 20 && !terminado) std::this_thread::yield();
  copias::Gestor m(dir.string(), *base, 14);
  auto hecha = m.Hacer();
  // The writer is stopped and joined before the first ASSERT: leaving the test with a joinable
  // std::thread would end the whole process.
  seguir = false;
  escritor.join();
  ASSERT_TRUE(hecha) << hecha.error().texto;
  EXPECT_TRUE(std::regex_match(hecha->Nombre, std::regex(R"(taller-\d{8}-\d{6}\.db)")));
  EXPECT_EQ(hecha->Tamano, static_cast<int64_t>(fs::file_size(dir / hecha->Nombre)));
  auto copia = dir / hecha->Nombre;
  EXPECT_EQ(integridad(copia), "ok");
  // How many rows the copy caught depends on timing, so the test asks just for some.
  EXPECT_GT(filas(copia, "relleno"), 0);
  EXPECT_EQ(nombres(dir), std::vector<std::string>{hecha->Nombre}) << "sin temporales";
}

TEST_F(Copias, NombreOcupadoFallaSinDejarTemporal) {
  fs::create_directories(dir);
  // The copy's name is taken whichever of these seconds it starts in.
  for (auto s : {0s, 1s, 2s}) escribir(dir / nombreAhora(s), "ocupado");
  auto antes = nombres(dir);
  copias::Gestor m(dir.string(), *base, 14);
  auto hecha = m.Hacer();
  ASSERT_FALSE(hecha);
  // The HTTP endpoint passes this same text on after its own prefix, as a later test checks.
  EXPECT_EQ(hecha.error().texto, "output file already exists");
  // Equal lists mean no temporary was left behind and no occupied name was lost; the loop then
  // reads the contents to show that nothing was overwritten.
  EXPECT_EQ(nombres(dir), antes);
  for (const auto& n : antes) {
    std::ifstream f(dir / n);
    std::string contenido((std::istreambuf_iterator<char>(f)), {});
    EXPECT_EQ(contenido, "ocupado") << n;
  }
}

TEST_F(Copias, LaSiguienteCopiaBorraLosTemporalesHuerfanos) {
  fs::create_directories(dir);
  escribir(dir / "taller-20240101-000000.db.tmp-0badf00d", "a medias");
  // A .tmp file without the copy's naming belongs to someone else and must survive the sweep.
  escribir(dir / "otro.tmp", "ajeno");
  copias::Gestor m(dir.string(), *base, 14);
  auto hecha = m.Hacer();
  ASSERT_TRUE(hecha) << hecha.error().texto;
  EXPECT_EQ(nombres(dir), (std::vector<std::string>{hecha->Nombre, "otro.tmp"}));
}

// Text that cannot be read as a date counts as old, so a doubtful date leads to one copy too many
// rather than one too few. A date in the future is not old.
TEST(Vieja, Fechas) {
  struct Caso {
    std::string fecha;
    std::chrono::nanoseconds lapso;
    bool vieja;
  };
  // Writes the local time `s` ago as date text; a negative value such as -1h gives a time still to
  // come.
  auto hace = [](std::chrono::seconds s) {
    return plataforma::horaLocal(std::time(nullptr) - s.count(), "%Y-%m-%d %H:%M:%S");
  };
  for (const auto& c : std::vector<Caso>{{"", 1h, true},
                                         {"ayer", 1h, true},
                                         {"2024-02-30 10:00:00", 1h, true},
                                         {"2024-01-01T10:00:00", 1h, true},
                                         {"2000-01-01 00:00:00", 12h, true},
                                         {hace(2h), 1h, true},
                                         {hace(10min), 1h, false},
                                         {hace(-1h), 1h, false}}) {
    EXPECT_EQ(copias::vieja(c.fecha, c.lapso), c.vieja) << c.fecha;
  }
}

// The timer's first step runs before the Gestor can be stopped, so its
// decision is known once the Gestor is gone.
TEST_F(Copias, ProgramarDecideSiCopiarAlArrancar) {
  struct Caso {
    const char* nombre;
    std::chrono::nanoseconds intervalo;
    // Without a value the folder is not created either, so the timer starts with nothing to find.
    std::optional<std::chrono::hours> edadZeta;  // zeta.db's age, when there is one
    bool copia;
  };
  // With a 1 h interval the threshold is 30 minutes: a file 2 h old leads to a copy and one just
  // written does not. zeta.db counts as the newest here although pruning would not take it for a
  // copy.
  for (const auto& c : std::vector<Caso>{{"sin copias", 1h, std::nullopt, true},
                                         {"la más nueva es reciente", 1h, 0h, false},
                                         {"la más nueva pasa de medio intervalo", 1h, 2h, true},
                                         {"intervalo 0", 0h, std::nullopt, false}}) {
    fs::remove_all(dir);
    if (c.edadZeta) {
      fs::create_directories(dir);
      escribir(dir / "zeta.db");
      // Moving the modification time back gives the file its age without waiting.
      fs::last_write_time(dir / "zeta.db", fs::file_time_type::clock::now() - *c.edadZeta);
    }
    {
      copias::Gestor m(dir.string(), *base, 14);
      m.Programar(c.intervalo);
    }
    size_t copias = 0;
    // Adds 1 for a name with the prefix and 0 otherwise, which leaves zeta.db out of the count.
    for (const auto& n : nombres(dir)) copias += n.starts_with("taller-");
    EXPECT_EQ(copias, c.copia ? 1u : 0u) << c.nombre;
  }
}

// These fields are read while the server is being set up, so a change made in a test body comes
// too late; a variant needs a subclass that sets them in its constructor.
class CopiasHTTP : public ServidorTest {
 protected:
  bool conManager = true;
  std::optional<std::uintmax_t> reserva;
  int copiasPorVentana = 3;
  void ajustarArranque(app::Arranque& a) override {
    a.reservaLibre = reserva;
    a.copiasPorVentana = copiasPorVentana;
    a.conCopias = conManager;
  }
  // Needs conManager to be true, since it dereferences the program's pointer to the Gestor.
  copias::Gestor& manager() { return *programa->copias(); }
};

TEST_F(CopiasHTTP, CrearYListar) {
  auto vacia = get("/api/backups");
  ASSERT_TRUE(vacia);
  EXPECT_EQ(vacia->status, 200);
  EXPECT_EQ(vacia->body, "[]\n");

  auto r = post("/api/backup", "");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 201) << r->body;
  auto copia = nlohmann::json::parse(r->body);
  // Looks at the raw text because a parsed nlohmann::json object sorts its keys and would hide the
  // order in which they were sent.
  EXPECT_EQ(r->body.find("{\"nombre\":"), 0u) << r->body;
  EXPECT_GT(copia["tamano"].get<int64_t>(), 0);

  auto lista = nlohmann::json::parse(get("/api/backups")->body);
  ASSERT_EQ(lista.size(), 1u);
  EXPECT_EQ(lista[0]["nombre"], copia["nombre"]);
  EXPECT_EQ(lista[0]["tamano"], copia["tamano"]);
}

TEST_F(CopiasHTTP, NombreOcupadoResponde500ConElMotivo) {
  fs::create_directories(carpeta.ruta / "backups");
  // A copy asked for carries its label after the time.
  for (auto s : {0s, 1s, 2s}) {
    auto nombre = nombreAhora(s);
    // Swaps the last three characters for the labelled ending: taller-20240305-140709.db becomes
    // taller-20240305-140709-manual.db.
    escribir(carpeta.ruta / "backups" / nombre.replace(nombre.size() - 3, 3, "-manual.db"),
             "ocupado");
  }
  auto r = post("/api/backup", "");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->body, "{\"error\":\"no se pudo crear la copia: output file already exists\"}\n");
}

TEST_F(CopiasHTTP, CarpetaIlegibleResponde500) {
  // A plain file where the folder should be makes listing fail, unlike a missing folder, which
  // gives an empty list.
  escribir(carpeta.ruta / "backups", "no es una carpeta");
  auto r = get("/api/backups");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->body, "{\"error\":\"no se pudieron listar las copias\"}\n");
}

// A copy asked for while another runs is refused at once, not queued.
TEST_F(CopiasHTTP, UnaCopiaALaVez) {
  std::vector<httplib::Result> respuestas;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::thread> hilos;
  {
    // The connection held here keeps the first copy waiting inside its run.
    auto c = base->tomar();
    ASSERT_TRUE(c.has_value());
    // Whichever request starts its copy first waits for the connection held above, so the first
    // answer to arrive has to be the other one's refusal.
    for (int i = 0; i < 2; ++i)
      hilos.emplace_back([&] {
        auto r = post("/api/backup", "");
        std::lock_guard l(mu);
        respuestas.push_back(std::move(r));
        cv.notify_all();
      });
    std::unique_lock l(mu);
    // The predicate covers an answer that arrived before this wait began. At the end of the block
    // the lock goes before the connection, so the waiting copy can finish and its thread can
    // record the answer.
    cv.wait(l, [&] { return !respuestas.empty(); });
    ASSERT_TRUE(respuestas[0]);
    EXPECT_EQ(respuestas[0]->status, 429);
    EXPECT_EQ(respuestas[0]->body,
              "{\"error\":\"ya se está haciendo una copia; espera a que termine\"}\n");
  }
  // After the joins no other thread touches respuestas, so it is read without the lock.
  for (auto& h : hilos) h.join();
  ASSERT_EQ(respuestas.size(), 2u);
  ASSERT_TRUE(respuestas[1]);
  EXPECT_EQ(respuestas[1]->status, 201) << respuestas[1]->body;
}

class CopiasLimitadasHTTP : public CopiasHTTP {
 protected:
  CopiasLimitadasHTTP() { copiasPorVentana = 1; }
};

TEST_F(CopiasLimitadasHTTP, DemasiadasSeguidasResponden429) {
  auto r = post("/api/backup", "");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 201) << r->body;
  r = post("/api/backup", "");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 429);
  // The status is the same as for two copies at once; the text tells the two refusals apart.
  EXPECT_EQ(r->body,
            "{\"error\":\"ya se hicieron varias copias hace poco; espera unos minutos\"}\n");
  EXPECT_EQ(nlohmann::json::parse(get("/api/backups")->body).size(), 1u);
}

// A disk without the reserve free takes neither copies nor uploads, and the
// database goes on writing.
class DiscoSinReservaHTTP : public CopiasHTTP {
 protected:
  // Half the type's maximum is far more than a disk has free, and still leaves room to add a size
  // without wrapping round to a small number.
  DiscoSinReservaHTTP() { reserva = std::numeric_limits<std::uintmax_t>::max() / 2; }
};

TEST_F(DiscoSinReservaHTTP, CopiasYSubidasResponden507) {
  auto r = post("/api/backup", "");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 507);
  EXPECT_EQ(r->body, "{\"error\":\"no queda espacio suficiente en el disco para otra copia\"}\n");
  // Calls the Gestor directly, with no endpoint in between, so the refusal has to come from Hacer
  // itself.
  EXPECT_FALSE(manager().Hacer().has_value()) << "the timer's copies keep the reserve too";
  EXPECT_EQ(get("/api/backups")->body, "[]\n");

  auto o = post("/api/ordenes", R"({"equipo":"Celular"})");
  ASSERT_EQ(o->status, 201) << o->body;
  // Sends the upload in two ways: an empty string picks a body of unknown length, sent in chunks,
  // and the other a body of 10 bytes announced in advance. Both must be refused.
  for (std::string cabecera : {"", "Content-Length"}) {
    httplib::Headers h;
    auto sube = cabecera.empty() ? cliente().Post(
                                       "/api/ordenes/1/adjuntos?nombre=f.jpg", h,
                                       [](size_t, httplib::DataSink& s) {
                                         s.write("jjjj", 4);
                                         s.done();
                                         return true;
                                       },
                                       "image/jpeg")
                                 : cliente().Post("/api/ordenes/1/adjuntos?nombre=f.jpg",
                                                  std::string(10, 'j'), "image/jpeg");
    ASSERT_TRUE(sube) << cabecera;
    EXPECT_EQ(sube->status, 507) << cabecera;
    EXPECT_EQ(sube->body,
              "{\"error\":\"no queda espacio suficiente en el disco para guardar el "
              "archivo\"}\n");
  }
  EXPECT_EQ(get("/api/ordenes/1/adjuntos")->body, "[]\n");
  // The folder may exist, but a refused upload must leave no file in it.
  EXPECT_FALSE(fs::exists(carpeta.ruta / "adjuntos") && !fs::is_empty(carpeta.ruta / "adjuntos"));
}

class SinCopiasHTTP : public CopiasHTTP {
 protected:
  SinCopiasHTTP() { conManager = false; }
};

// Without a manager the list still answers as empty, and just the request to make a copy fails.
TEST_F(SinCopiasHTTP, SinGestor) {
  auto l = get("/api/backups");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->status, 200);
  EXPECT_EQ(l->body, "[]\n");
  auto r = post("/api/backup", "");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(r->body, "{\"error\":\"las copias no están disponibles\"}\n");
}

}  // namespace
