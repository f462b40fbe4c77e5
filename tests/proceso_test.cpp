// The program as a person runs it: banner, log, signals, a second start.
#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <regex>

#include "proceso.hpp"
#include "servidor_fixture.hpp"

// Starts the built program as a child process and judges it from outside, by its exit status, its
// HTTP answers and the text it leaves in the stdout and stderr files of a temporary folder.
// Spawning returns at once, so tests that talk to the server first wait for the banner's last
// words in stdout. Tests that read the output of a finished run call esperar before opening the
// files. The statuses checked are 0 for a normal end, 1 for a failed start or close and 2 for bad
// options.
TEST(Proceso, ArrancaSirveYCierraConSenal) {
  CarpetaTemporal t;
  int puerto = puertoLibre();
  auto datos = (t.ruta / "datos").string();
  Proceso p({"-port", std::to_string(puerto), "-data", datos, "-abrir=false"}, t.ruta.string());
  ASSERT_TRUE(p.esperarTexto(p.salida, "Ctrl+C para cerrar.")) << leerArchivo(p.errores);
  auto banner = leerArchivo(p.salida);
  EXPECT_NE(banner.find("  En esta PC:        http://localhost:" + std::to_string(puerto) + "\n"),
            std::string::npos)
      << banner;
  EXPECT_NE(banner.find("  Base de datos:     " + datos + "/taller.db\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(t.ruta / "datos" / "taller.db"));

  httplib::Client c("127.0.0.1", puerto);
  auto r = c.Get("/nada/por/aqui");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  // One log line per request: date, time, method, path, status, duration.
  ASSERT_TRUE(p.esperarTexto(p.errores, "GET /nada/por/aqui 404 "));
  auto log = leerArchivo(p.errores);
  // Taking the text up to the first newline also demands that the request is the first thing
  // logged: a start-up message on stderr would fail the match.
  auto linea = log.substr(0, log.find('\n'));
  // regex_match must cover the whole line, so nothing may follow the duration. "0s" and "12ms"
  // pass, "1.5ms" does not.
  EXPECT_TRUE(std::regex_match(
      linea, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d GET /nada/por/aqui 404 (0s|\d+ms))")))
      << linea;

  // A second start on the taken port ends at once, quietly, with status 0.
  CarpetaTemporal t2;
  // It gets a folder of its own because Proceso truncates stdout.txt and stderr.txt, which would
  // wipe the files the first process is still writing.
  Proceso segundo({"-port", std::to_string(puerto), "-data", datos, "-abrir=false"},
                  t2.ruta.string());
  EXPECT_EQ(segundo.esperar(), 0);
  EXPECT_EQ(leerArchivo(segundo.salida), "");
  EXPECT_NE(leerArchivo(segundo.errores)
                .find("Brevion ya está en ejecución (puerto " + std::to_string(puerto) +
                      " ocupado): abriendo el navegador."),
            std::string::npos);

  p.senal(SIGTERM);
  // A process killed by the signal itself would give 128 + 15 = 143, so 0 shows that SIGTERM was
  // handled and the program ended by itself.
  EXPECT_EQ(p.esperar(), 0);
  EXPECT_NE(leerArchivo(p.errores).find("cerrando Brevion...\n"), std::string::npos);
}

// A port held by a program that is not Brevion is a failed start, named with
// what to do, not a quiet "already running".
TEST(Proceso, UnPuertoDeOtroProgramaEsUnArranqueFallido) {
  CarpetaTemporal t;
  httplib::Server otro;
  // The port's holder answers /api/info with valid JSON but another app name, so an HTTP answer
  // alone must not pass for a running Brevion.
  otro.Get("/api/info", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"app\":\"Otro\"}", "application/json");
  });
  int puerto = otro.bind_to_any_port("0.0.0.0");
  ASSERT_GT(puerto, 0);
  // The port is already bound, so the child finds it taken however late this thread runs. Only
  // EXPECT checks stand between here and join: an early return would destroy a joinable thread and
  // end the test program.
  std::thread sirve([&] { otro.listen_after_bind(); });
  Proceso p({"-port", std::to_string(puerto), "-data", (t.ruta / "d").string(), "-abrir=false"},
            t.ruta.string());
  EXPECT_EQ(p.esperar(std::chrono::seconds(60)), 1);
  EXPECT_EQ(leerArchivo(p.salida), "");
  EXPECT_NE(leerArchivo(p.errores).find(
                "Brevion no pudo arrancar: el puerto " + std::to_string(puerto) +
                " lo usa otro programa. Ciérrelo y vuelva a abrir Brevion, o elija otro "
                "puerto con la opción -port"),
            std::string::npos)
      << leerArchivo(p.errores);
  // listen_after_bind returns only once the server is stopped, so stop has to come before join.
  otro.stop();
  sirve.join();
}

TEST(Proceso, UnaPeticionQueNoTerminaHaceFallarElCierre) {
  CarpetaTemporal t;
  int puerto = puertoLibre();
  Proceso p({"-port", std::to_string(puerto), "-data", (t.ruta / "d").string(), "-abrir=false"},
            t.ruta.string());
  ASSERT_TRUE(p.esperarTexto(p.salida, "Ctrl+C para cerrar."));
  // A body that never arrives keeps its request in progress.
  std::promise<void> enviado;
  std::thread lento([puerto, &enviado] {
    httplib::Client c("127.0.0.1", puerto);
    c.set_write_timeout(20, 0);
    c.set_read_timeout(20, 0);
    c.Post(
        "/api/clientes", 100,
        [&enviado](size_t, size_t, httplib::DataSink& sink) {
          // Five of the 100 announced bytes are sent, so the server keeps waiting for the other
          // 95.
          sink.write("{\"nom", 5);
          enviado.set_value();
          std::this_thread::sleep_for(std::chrono::seconds(8));
          // Returning false cancels the request, so this provider is not called again and the
          // promise is set just once.
          return false;
        },
        "application/json");
  });
  // The slow request's head is sent; one more answered request means the
  // server has taken in the connections before it.
  enviado.get_future().wait();
  ASSERT_TRUE(httplib::Client("127.0.0.1", puerto).Get("/api/info"));
  p.senal(SIGINT);
  // An unhandled SIGINT would give 128 + 2 = 130; 1 means the program noticed the signal and
  // reported the unfinished close itself.
  EXPECT_EQ(p.esperar(std::chrono::seconds(12)), 1);
  auto log = leerArchivo(p.errores);
  EXPECT_NE(log.find("cerrando Brevion..."), std::string::npos) << log;
  EXPECT_NE(
      log.find(
          "Brevion no pudo arrancar: el cierre no terminó a tiempo: quedaron peticiones en curso"),
      std::string::npos)
      << log;
  lento.join();
}

TEST(Proceso, OpcionesMalasYAyuda) {
  CarpetaTemporal t;
  struct Caso {
    std::vector<std::string> args;
    int estado;
    const char* texto;
  };
  for (const auto& c :
       std::vector<Caso>{{{"-h"}, 0, "  -port int\n    \tpuerto del servidor (default 8080)"},
                         {{"-help"}, 0, "  -backup-max int"},
                         {{"-puerto", "1"}, 2, "flag provided but not defined: -puerto"},
                         {{"-port=x"}, 2, "invalid value \"x\" for flag -port"}}) {
    // The cases share one folder: each start truncates both files, and the previous process has
    // been waited for, so a case reads its own output.
    Proceso p(c.args, t.ruta.string());
    EXPECT_EQ(p.esperar(), c.estado) << c.args[0];
    auto errores = leerArchivo(p.errores);
    std::erase(errores, '\r');  // the Windows program ends its lines with CR LF
    EXPECT_NE(errores.find(c.texto), std::string::npos) << c.args[0];
  }
}

TEST(Proceso, UnaCarpetaDeDatosImposibleTerminaConEstado1) {
  CarpetaTemporal t;
  // The temporary stream closes at the end of the statement, so the file exists before the start.
  // A folder "d" cannot be made below a regular file.
  std::ofstream(t.ruta / "archivo") << "x";
  Proceso p({"-port", std::to_string(puertoLibre()), "-data", (t.ruta / "archivo" / "d").string(),
             "-abrir=false"},
            t.ruta.string());
  EXPECT_EQ(p.esperar(), 1);
  auto log = leerArchivo(p.errores);
  EXPECT_NE(log.find("Brevion no pudo arrancar: crear carpeta de datos \""), std::string::npos)
      << log;
  EXPECT_EQ(leerArchivo(p.salida), "");
}
