// Brevion's entry: options, start-up in a fixed order, serving, shutdown.
#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

#include <fmt/format.h>

#include "app/banner.hpp"
#include "app/opciones.hpp"
#include "app/programa.hpp"
#include "carpeta_datos.hpp"
#include "error.hpp"
#include "netinfo/netinfo.hpp"
#include "plataforma/archivos.hpp"
#include "plataforma/escritorio.hpp"
#include "plataforma/proceso.hpp"
#include "registro/registro.hpp"
#include "server/acceso.hpp"
#include "server/http.hpp"
#include "texto.hpp"

namespace fs = std::filesystem;

namespace {

// Longer backup intervals than ten years would overflow the timer's clock.
constexpr int64_t kHorasMax = 24 * 365 * 10;

// What ends the wait of the main task: a signal, or an error from serving.
class Evento {
 public:
  void senal() { poner(std::nullopt, true); }
  void errorServir(Error e) { poner(std::move(e), false); }
  // Blocks until the first event; an error when serving failed.
  std::optional<Error> esperar() {
    std::unique_lock l(mu_);
    cv_.wait(l, [&] { return listo_; });
    return error_;
  }

 private:
  void poner(std::optional<Error> e, bool senal) {
    std::lock_guard l(mu_);
    if (listo_) return;
    listo_ = true;
    error_ = senal ? std::nullopt : std::move(e);
    cv_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  bool listo_ = false;
  std::optional<Error> error_;
};

// Whether what holds the port is a Brevion (started at log-on, or by another
// user of the PC): it answers its facts to the PC itself.
bool esBrevion(int puerto) {
  httplib::Client c("127.0.0.1", puerto);
  c.set_connection_timeout(3, 0);
  c.set_read_timeout(5, 0);
  auto r = c.Get("/api/info");
  return r && r->status == 200 && r->body.find("\"app\":\"Brevion\"") != std::string::npos;
}

// The tray menu of the running program.
plataforma::Bandeja bandeja(app::Programa& programa, const std::string& carpeta,
                            const std::string& urlBase, int puerto, Evento& evento) {
  auto local = fmt::format("http://localhost:{}", puerto);
  plataforma::Bandeja b;
  b.consejo = "Brevion: " + urlBase;
  b.abrir = [local] { plataforma::abrirNavegador(local); };
  b.conectar = [local] { plataforma::abrirNavegador(local + "/#conectar"); };
  b.copiar = [&programa] {
    std::thread([&programa] {
      auto c = programa.copias()->Hacer();
      if (c)
        plataforma::avisarEnBandeja("Copia guardada", c->Nombre);
      else
        plataforma::avisarEnBandeja("No se pudo hacer la copia", c.error().texto);
    }).detach();
  };
  b.carpeta = [carpeta] { plataforma::abrirCarpeta(plataforma::ruta(carpeta)); };
  b.salir = [&evento] { evento.senal(); };
  return b;
}

// -restaurar: the checks and the swap of the settings view, from the console.
// A running Brevion holds the data folder's lock, so the program never gets
// here while one serves the same folder.
Resultado<void> restaurar(const app::Opciones& o, const std::string& carpeta,
                          app::Programa& programa) {
  auto n = programa.restaurar(plataforma::ruta(o.restaurar));
  if (!n) return fallo(n.error().texto);
  std::cout << fmt::format("Copia restaurada en {}: {} órdenes, {} clientes, {} ventas.\n", carpeta,
                           n->Ordenes, n->Clientes, n->Ventas);
  return {};
}

bool puertoOcupado(int64_t puerto) {
  server::ServidorHTTP prueba;
  return puerto >= 0 && puerto <= 65535 && prueba.enlazar("0.0.0.0", static_cast<int>(puerto)) < 0;
}

// Builds and runs the program. It stays in `programa` when this returns:
// `main` ends the process without freeing what a late request may still use.
// `sirviendo` tells a failed start from a failed run.
Resultado<void> ejecutar(const app::Opciones& o, std::unique_ptr<app::Programa>& programa,
                         bool& sirviendo) {
  // The data folder.
  std::string carpeta =
      o.data.empty() ? plataforma::texto(plataforma::dirEjecutable() / "data") : o.data;
  std::error_code ec;
  fs::create_directories(plataforma::ruta(carpeta), ec);
  if (ec) return fallo(fmt::format("crear carpeta de datos {}: {}", citado(carpeta), ec.message()));
  // Started without a console (a double click on Windows), the log is kept
  // where it can be read afterwards.
  if (!plataforma::salidaVisible())
    registro::tambienEnArchivo(plataforma::ruta(carpeta) / carpeta_datos::kRegistro);

  // Database, stores, attachments, backups, cipher, web client,
  // templates, access code and the service object (app::Programa::abrir).
  std::string ip = netinfo::LANIP();
  std::string urlBase = fmt::format("http://{}:{}", ip, o.port);
  app::Arranque a;
  a.carpeta = carpeta;
  a.nombreInicial = o.taller;
  a.info.Taller = o.taller;
  a.info.URL = urlBase;
  a.info.IP = ip;
  a.info.Puerto = static_cast<int>(o.port);
  a.copiasGuardadas =
      o.copiasMax < 1 ? 14 : static_cast<int>(std::min<int64_t>(o.copiasMax, INT32_MAX));
  a.intervaloCopias = std::chrono::hours(std::min<int64_t>(o.horasEntreCopias, kHorasMax));
  a.soloRestaurar = !o.restaurar.empty();
  auto abierto = app::Programa::abrir(std::move(a));
  // The folder is in use: on this port, that is the running Brevion to show.
  if (!abierto && abierto.error().rechazo && o.restaurar.empty() && puertoOcupado(o.port)) {
    registro::registrar(fmt::format(
        "Brevion ya está en ejecución (puerto {} ocupado): abriendo el navegador.", o.port));
    if (o.abrir) plataforma::abrirNavegador(fmt::format("http://localhost:{}", o.port));
    return {};
  }
  if (!abierto && abierto.error().rechazo && !o.restaurar.empty())
    return fallo(
        "Brevion está en ejecución con esta carpeta de datos: ciérralo o restaura desde "
        "Ajustes");
  if (!abierto) return fallo(abierto.error());
  programa = std::move(*abierto);

  if (!o.restaurar.empty()) return restaurar(o, carpeta, *programa);

  // The port, then the HTTP server. A taken port means another
  // instance serves: show it and end quietly.
  if (programa->enlazar("0.0.0.0", static_cast<int>(o.port)) < 0) {
    if (!esBrevion(static_cast<int>(o.port)))
      return fallo(
          fmt::format("el puerto {} lo usa otro programa. Ciérrelo y vuelva a abrir "
                      "Brevion, o elija otro puerto con la opción -port",
                      o.port));
    registro::registrar(fmt::format(
        "Brevion ya está en ejecución (puerto {} ocupado): abriendo el navegador.", o.port));
    if (o.abrir) plataforma::abrirNavegador(fmt::format("http://localhost:{}", o.port));
    return {};
  }

  // The banner.
  auto codigo = programa->codigoAcceso();
  auto urlConexion = server::urlEntrada(urlBase, codigo);
  imprimirBanner(std::cout, urlBase, urlConexion, codigo, programa->rutaDB());
  std::cout.flush();

  // Serve, open the browser, wait.
  // The tray's "Salir" may come while `main` is already ending.
  static Evento evento;
  plataforma::alRecibirSenal([] { evento.senal(); });
  programa->servir([](bool ok) {
    evento.errorServir(
        Error{ok ? "el servidor HTTP se detuvo" : "servir: error al aceptar conexiones"});
  });
  if (o.abrir) {
    std::thread([port = o.port] {
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      plataforma::abrirNavegador(fmt::format("http://localhost:{}", port));
    }).detach();
  }
  sirviendo = true;
  plataforma::mostrarBandeja(
      bandeja(*programa, carpeta, urlBase, static_cast<int>(o.port), evento));
  if (auto e = evento.esperar()) return fallo(*e);

  registro::registrar("cerrando Brevion...");
  return programa->cerrar();
}

// The notice of a failed start: the cause, and what the shop can do about it.
std::string queHacer(const std::string& causa) {
  std::string s = "Brevion no pudo arrancar: " + causa + ".";
  if (!causa.starts_with("el puerto "))
    s += "\n\nRevise que la carpeta de datos exista y que pueda escribir en ella; "
         "el archivo brevion.log de esa carpeta tiene el detalle.";
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  plataforma::bloquearSenales();
  plataforma::prepararConsola();
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string programa = argc > 0 ? argv[0] : "brevion";
  auto r = app::leerOpciones(programa, args);
  if (r.fin != app::ResultadoOpciones::Fin::Seguir) {
    std::cerr << r.mensaje;
    plataforma::terminar(r.fin == app::ResultadoOpciones::Fin::Ayuda ? 0 : 2);
  }
  std::unique_ptr<app::Programa> enMarcha;
  bool sirviendo = false;
  auto e = ejecutar(r.opciones, enMarcha, sirviendo);
  // The database is closed: a session end waiting on the shutdown may go on.
  if (enMarcha) std::ignore = enMarcha->cerrar();
  plataforma::quitarBandeja();
  plataforma::cierreTerminado();
  if (!e) {
    registro::registrar((r.opciones.restaurar.empty() ? "Brevion no pudo arrancar: "
                                                      : "No se pudo restaurar la copia: ") +
                        e.error().texto);
    if (r.opciones.restaurar.empty() && !sirviendo)
      plataforma::avisarFalloArranque(queHacer(e.error().texto));
    plataforma::terminar(1);
  }
  plataforma::terminar(0);
}
