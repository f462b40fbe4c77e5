// Brevion's entry: options, start-up in a fixed order, serving, shutdown.
#include <algorithm>
#include <atomic>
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
#include "backup/backup.hpp"
#include "backup/restaurar.hpp"
#include "cripto/cripto.hpp"
#include "db/db.hpp"
#include "embebidos.hpp"
#include "error.hpp"
#include "netinfo/netinfo.hpp"
#include "plataforma/archivos.hpp"
#include "plataforma/proceso.hpp"
#include "plataforma/rutas.hpp"
#include "registro/registro.hpp"
#include "server/acceso.hpp"
#include "server/http.hpp"
#include "server/plantillas.hpp"
#include "server/server.hpp"
#include "store/adjuntos.hpp"
#include "store/ajustes.hpp"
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

// Stops accepting and waits at most five seconds for requests in progress.
Resultado<void> apagar(httplib::Server& http, const server::Server& s) {
  http.stop();
  auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (s.enCurso() > 0) {
    if (std::chrono::steady_clock::now() >= limite) return fallo("context deadline exceeded");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

// -restaurar: the checks and the swap of the settings view, from the console.
// A running Brevion keeps its own connection to the file, so the copy is
// refused while one holds the port rather than swapped under it.
Resultado<void> restaurar(const app::Opciones& o, const std::string& carpeta, db::DB& d,
                          const cripto::Cifrador& cifrador, backup::Manager& copias) {
  if (server::ServidorHTTP prueba;
      o.port < 0 || o.port > 65535 || prueba.enlazar("0.0.0.0", static_cast<int>(o.port)) < 0)
    return fallo(fmt::format(
        "Brevion está en ejecución (puerto {} ocupado): ciérralo o restaura desde Ajustes",
        o.port));
  backup::Restaurador r(d, carpeta, cifrador, copias);
  auto n = r.DesdeArchivo(fs::path(o.restaurar));
  if (!n) return fallo(n.error().texto);
  std::cout << fmt::format("Copia restaurada en {}: {} órdenes, {} clientes, {} ventas.\n", carpeta,
                           n->Ordenes, n->Clientes, n->Ventas);
  return {};
}

Resultado<void> ejecutar(const app::Opciones& o) {
  // 1-2. The data folder.
  std::string carpeta =
      o.data.empty() ? plataforma::texto(plataforma::dirEjecutable() / "data") : o.data;
  std::error_code ec;
  fs::create_directories(plataforma::ruta(carpeta), ec);
  if (ec) return fallo(fmt::format("crear carpeta de datos {}: {}", citado(carpeta), ec.message()));
  // Started without a console (a double click on Windows), the log is kept
  // where it can be read afterwards.
  if (!plataforma::salidaVisible())
    registro::tambienEnArchivo(plataforma::ruta(carpeta) / "brevion.log");

  // 3. The database, closed on every path from here on.
  auto rutaDB = plataforma::texto(plataforma::ruta(carpeta) / "taller.db");
  auto base = db::DB::Open(rutaDB);
  if (!base) return fallo(base.error());
  std::unique_ptr<db::DB> d = std::move(*base);

  // 4. The shop name given at start fills an empty stored name; a failure
  // here never stops start-up.
  store::Ajustes ajustes(*d);
  std::ignore = store::sembrarNombre(ajustes, o.taller);

  // 5-6. The attachments folder and its store.
  auto carpetaAdjuntos = plataforma::ruta(carpeta) / "adjuntos";
  fs::create_directories(carpetaAdjuntos, ec);
  if (ec)
    return fallo(fmt::format("crear carpeta de adjuntos {}: {}",
                             citado(plataforma::texto(carpetaAdjuntos)), ec.message()));
  store::Adjuntos adjuntos(*d, carpetaAdjuntos);
  auto limpieza = adjuntos.Limpiar();
  if (limpieza.parciales)
    registro::registrar(fmt::format("{} subidas incompletas borradas", limpieza.parciales));
  if (limpieza.huerfanos)
    registro::registrar(
        fmt::format("{} archivos de adjuntos sin registro borrados", limpieza.huerfanos));

  // 7. Backups, on the timer and on request. The manager outlives the
  // serving and lets a copy in progress finish before the database closes.
  int copias = o.backupMax < 1 ? 14 : static_cast<int>(std::min<int64_t>(o.backupMax, INT32_MAX));
  auto backups = std::make_unique<backup::Manager>(
      plataforma::texto(plataforma::ruta(carpeta) / "backups"), *d, copias);
  if (auto extra = ajustes.CarpetaCopias()) backups->ponerCarpetaExtra(*extra);
  if (o.restaurar.empty())
    backups->Programar(std::chrono::hours(std::min<int64_t>(o.backupHoras, kHorasMax)));

  // 8-9. The key file and the field cipher; without them values are kept plain.
  cripto::Cifrador cifrador;
  if (auto clave = cripto::CargarClave(plataforma::ruta(carpeta) / "clave.bin"); !clave) {
    registro::registrar(fmt::format(
        "aviso: no se pudo preparar el cifrado ({}); se guardará sin cifrar", clave.error().texto));
  } else if (auto c = cripto::Nuevo(*clave)) {
    cifrador = std::move(*c);
  }

  if (!o.restaurar.empty()) return restaurar(o, carpeta, *d, cifrador, *backups);

  // 10. The embedded web client.
  auto estaticos = embebidos::web();
  if (!embebidos::buscar(estaticos, "index.html"))
    return fallo("preparar el frontend embebido: falta index.html");
  // The document templates, parsed once: a broken one stops start-up here.
  auto plantillas = server::documentos::Plantillas::Preparar(embebidos::plantillas());
  if (!plantillas) return fallo(plantillas.error().envuelto("preparar las plantillas"));

  // 11-12. Address and access code.
  std::string ip = netinfo::LANIP();
  std::string urlBase = fmt::format("http://{}:{}", ip, o.port);
  std::string codigo;
  if (auto guardado = ajustes.CodigoAcceso()) codigo = *guardado;
  if (codigo.empty()) {
    codigo = server::generarCodigoAcceso();
    std::ignore = ajustes.GuardarCodigoAcceso(codigo);  // live for this run anyway
  }

  // 13. The service object with its stores.
  server::Info info;
  info.Taller = o.taller;
  info.URL = urlBase;
  info.IP = ip;
  info.Puerto = static_cast<int>(o.port);
  server::Config cfg;
  cfg.db = d.get();
  cfg.carpetaDatos = carpeta;
  cfg.cifrador = std::move(cifrador);
  cfg.estaticos = estaticos;
  cfg.info = info;
  cfg.codigoAcceso = codigo;
  cfg.adjuntos.emplace(std::move(adjuntos));
  cfg.plantillas = *plantillas;
  cfg.backups = backups.get();
  auto* s = new server::Server(std::move(cfg));

  // 14-15. The port, then the HTTP server. A taken port means another
  // instance serves: show it and end quietly.
  auto* http = server::construirHTTP(*s).release();
  if (o.port < 0 || o.port > 65535 || http->enlazar("0.0.0.0", static_cast<int>(o.port)) < 0) {
    registro::registrar(fmt::format(
        "Brevion ya está en ejecución (puerto {} ocupado): abriendo el navegador.", o.port));
    if (o.abrir) plataforma::abrirNavegador(fmt::format("http://localhost:{}", o.port));
    return {};
  }

  // 16. The banner.
  auto urlConexion = urlBase + "/entrar?c=" + codigo;
  imprimirBanner(std::cout, urlBase, urlConexion, codigo, rutaDB);
  std::cout.flush();

  // 17-19. Serve, open the browser, wait.
  Evento evento;
  std::atomic<bool> apagando = false;
  plataforma::alRecibirSenal([&] {
    apagando = true;
    evento.senal();
  });
  std::thread([http, &evento, &apagando] {
    bool ok = http->listen_after_bind();
    if (!apagando)
      evento.errorServir(
          Error{ok ? "el servidor HTTP se detuvo" : "servir: error al aceptar conexiones"});
  }).detach();
  if (o.abrir) {
    std::thread([port = o.port] {
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      plataforma::abrirNavegador(fmt::format("http://localhost:{}", port));
    }).detach();
  }
  if (auto e = evento.esperar()) return fallo(*e);

  registro::registrar("cerrando Brevion...");
  return apagar(*http, *s);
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
  auto e = ejecutar(r.opciones);
  // The database is closed: a session end waiting on the shutdown may go on.
  plataforma::cierreTerminado();
  if (!e) {
    registro::registrar((r.opciones.restaurar.empty() ? "Brevion no pudo arrancar: "
                                                      : "No se pudo restaurar la copia: ") +
                        e.error().texto);
    plataforma::terminar(1);
  }
  plataforma::terminar(0);
}
