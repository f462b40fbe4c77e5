#include "app/programa.hpp"

#include <ctime>
#include <tuple>

#include <fmt/format.h>

#include "carpeta_datos.hpp"
#include "embebidos.hpp"
#include "plataforma/archivos.hpp"
#include "plataforma/hora.hpp"
#include "registro/registro.hpp"
#include "server/acceso.hpp"
#include "server/plantillas.hpp"
#include "store/adjuntos.hpp"
#include "store/ajustes.hpp"
#include "store/papelera.hpp"
#include "texto.hpp"

namespace fs = std::filesystem;

namespace app {
namespace {

// A database of an older version is copied into the backups before it is
// migrated (taller-…-antes-de-actualizar.db), so that an upgrade can be
// undone from Ajustes. Written under a temporary name, renamed when whole.
Resultado<void> copiarAntesDeMigrar(const fs::path& carpeta, const std::string& rutaDB) {
  auto copias = carpeta / carpeta_datos::kCopias;
  auto destino = copias / ("taller-" + plataforma::horaLocal(std::time(nullptr), "%Y%m%d-%H%M%S") +
                           "-antes-de-actualizar.db");
  auto temporal = fs::path(destino) += ".tmp-migrar";
  std::error_code ec;
  // Made only for the copy: a first start leaves no backups folder behind.
  bool sinCarpeta = !fs::exists(copias, ec);
  fs::create_directories(copias, ec);
  fs::remove(temporal, ec);
  auto copiada = db::DB::CopiarSiHayQueMigrar(rutaDB, plataforma::texto(temporal));
  if (sinCarpeta && !(copiada && *copiada)) fs::remove(copias, ec);
  if (copiada && *copiada) {
    auto e = plataforma::sincronizarArchivo(temporal);
    if (!e) e = plataforma::renombrar(temporal, destino);
    if (e) copiada = fallo(e.message());
  }
  if (!copiada) {
    fs::remove(temporal, ec);
    return fallo(copiada.error().envuelto("copiar la base de datos antes de actualizarla"));
  }
  if (*copiada)
    registro::registrar("copia de la base de datos antes de actualizarla: " +
                        plataforma::texto(destino));
  return {};
}

}  // namespace

Resultado<std::unique_ptr<Programa>> Programa::abrir(Arranque a) {
  std::unique_ptr<Programa> p(new Programa());
  auto carpeta = plataforma::ruta(a.carpeta);

  // One program per data folder: a second one (on any port, or restoring
  // from the console) would write under the first one's feet.
  p->bloqueo_.emplace(plataforma::Bloqueo::tomar(carpeta / kArchivoBloqueo));
  if (p->bloqueo_->estado() == plataforma::Bloqueo::Estado::Ocupado) {
    Error e{"otro Brevion ya está abierto con la carpeta de datos " + citado(a.carpeta) +
            ": ciérralo primero"};
    e.rechazo = true;
    return fallo(e);
  }
  if (p->bloqueo_->estado() == plataforma::Bloqueo::Estado::Error)
    return fallo("no se pudo bloquear la carpeta de datos " + citado(a.carpeta));
  copias::Restaurador::ordenarRestos(carpeta);

  // The database, closed by the tear-down on every path from here on.
  p->rutaDB_ = plataforma::texto(carpeta / carpeta_datos::kBase);
  if (auto r = copiarAntesDeMigrar(carpeta, p->rutaDB_); !r) return fallo(r.error());
  auto base = db::DB::Open(p->rutaDB_);
  if (!base) return fallo(base.error());
  p->base_ = std::move(*base);

  // The shop name given at start fills an empty stored name; a failure here
  // never stops start-up.
  store::Ajustes ajustes(*p->base_);
  std::ignore = store::sembrarNombre(ajustes, a.nombreInicial);

  // The attachments folder and its store, cleared of what a crash left.
  auto carpetaAdjuntos = carpeta / carpeta_datos::kAdjuntos;
  std::error_code ec;
  fs::create_directories(carpetaAdjuntos, ec);
  if (ec)
    return fallo(fmt::format("crear carpeta de adjuntos {}: {}",
                             citado(plataforma::texto(carpetaAdjuntos)), ec.message()));
  store::Adjuntos adjuntos(*p->base_, carpetaAdjuntos);
  auto limpieza = adjuntos.Limpiar();
  if (limpieza.parciales)
    registro::registrar(fmt::format("{} subidas incompletas borradas", limpieza.parciales));
  if (limpieza.huerfanos)
    registro::registrar(
        fmt::format("{} archivos de adjuntos sin registro borrados", limpieza.huerfanos));
  if (auto vencidas = store::Papelera(*p->base_, carpetaAdjuntos).Purgar(); vencidas && *vencidas)
    registro::registrar(
        fmt::format("{} registros de la papelera borrados para siempre", *vencidas));

  // Copias, on the timer and on request.
  if (a.conCopias) {
    p->copias_ =
        std::make_unique<copias::Gestor>(plataforma::texto(carpeta / carpeta_datos::kCopias),
                                         *p->base_, a.copiasGuardadas, a.reservaLibre);
    if (auto extra = ajustes.CarpetaCopias()) p->copias_->ponerCarpetaExtra(*extra);
    if (!a.soloRestaurar) p->copias_->Programar(a.intervaloCopias);
  }

  // The key file and the field cipher; without them values are kept plain.
  auto clave = a.clave ? Resultado<cripto::Clave>(*a.clave)
                       : cripto::CargarClave(carpeta / carpeta_datos::kClave);
  if (!clave) {
    registro::registrar(fmt::format(
        "aviso: no se pudo preparar el cifrado ({}); se guardará sin cifrar", clave.error().texto));
  } else if (auto c = cripto::Nuevo(*clave)) {
    p->cifrador_ = std::move(*c);
  }

  if (a.soloRestaurar) {
    p->arranque_ = std::move(a);
    return p;
  }

  // The embedded web client and the document templates, parsed once: a
  // broken one stops start-up here.
  auto estaticos = embebidos::web();
  if (!embebidos::buscar(estaticos, "index.html"))
    return fallo("preparar el frontend embebido: falta index.html");
  auto plantillas = server::documentos::Plantillas::Preparar(embebidos::plantillas());
  if (!plantillas) return fallo(plantillas.error().envuelto("preparar las plantillas"));

  // The access code: the stored one, or a new one stored for the next start.
  std::string codigo;
  if (a.codigoAcceso) {
    codigo = *a.codigoAcceso;
  } else {
    if (auto guardado = ajustes.CodigoAcceso()) codigo = *guardado;
    if (codigo.empty()) {
      codigo = server::generarCodigoAcceso();
      std::ignore = ajustes.GuardarCodigoAcceso(codigo);  // live for this run anyway
    }
  }

  server::Config cfg;
  cfg.db = p->base_.get();
  cfg.carpetaDatos = a.carpeta;
  cfg.cifrador = p->cifrador_;
  cfg.estaticos = estaticos;
  cfg.info = a.info;
  cfg.info.CarpetaDatos = plataforma::texto(fs::absolute(carpeta, ec));
  cfg.codigoAcceso = std::move(codigo);
  cfg.copias = p->copias_.get();
  cfg.plantillas = *plantillas;
  cfg.reservaLibre = a.reservaLibre;
  cfg.copiasPorVentana = a.copiasPorVentana;
  cfg.primeraEsperaCodigo = a.primeraEsperaCodigo;
  p->servidor_ = std::make_unique<server::Server>(std::move(cfg), std::move(adjuntos));
  p->http_ = server::construirHTTP(*p->servidor_, a.conexionesAjenas);
  p->arranque_ = std::move(a);
  return p;
}

int Programa::enlazar(const std::string& host, int puerto) {
  if (!http_ || puerto < 0 || puerto > 65535) return -1;
  return http_->enlazar(host, puerto);
}

void Programa::servir(std::function<void(bool ok)> alTerminar) {
  if (!http_ || hilo_.joinable()) return;
  auto terminado = std::make_shared<std::atomic<bool>>(false);
  hilo_ = std::thread([this, terminado, alTerminar = std::move(alTerminar)] {
    bool ok = http_->listen_after_bind();
    *terminado = true;
    if (!cerrando_ && alTerminar) alTerminar(ok);
  });
  while (!http_->is_running() && !*terminado)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

Resultado<void> Programa::cerrar() {
  if (cerrado_) return resultadoCierre_;
  cerrado_ = true;
  cerrando_ = true;
  if (http_) {
    // Stop accepting, then give the requests in progress their time.
    http_->stop();
    auto limite = std::chrono::steady_clock::now() + arranque_.drenaje;
    while (servidor_->enCurso() > 0) {
      if (std::chrono::steady_clock::now() >= limite) {
        resultadoCierre_ = fallo("el cierre no terminó a tiempo: quedaron peticiones en curso");
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // No copy is running, nor can one start.
  if (copias_) copias_->cerrar();
  // The database.
  if (base_) base_->Close();
  return resultadoCierre_;
}

Programa::~Programa() {
  std::ignore = cerrar();
  // Requests that outlived the drain still use the service object.
  if (hilo_.joinable()) hilo_.join();
}

copias::ResultadoRestaurar Programa::restaurar(const fs::path& archivo) {
  if (!copias_)
    return std::unexpected(copias::ErrorRestaurar{copias::ErrorRestaurar::Motivo::Fallo,
                                                  "las copias no están disponibles"});
  db::Espacio espacio(plataforma::ruta(arranque_.carpeta), arranque_.reservaLibre);
  copias::Restaurador r(*base_, plataforma::ruta(arranque_.carpeta), cifrador_, *copias_, espacio);
  return r.DesdeArchivo(archivo);
}

std::string Programa::codigoAcceso() const {
  return servidor_ ? servidor_->codigoAcceso() : std::string();
}

}  // namespace app
