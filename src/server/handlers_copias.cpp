// Copies of the database on request, the list the settings view shows, and
// the archive that takes a whole copy off the PC.
#include <algorithm>
#include <vector>

#include "copias/gestor.hpp"
#include "plataforma/archivos.hpp"
#include "registro/registro.hpp"
#include "server/json_http.hpp"
#include "server/middleware.hpp"
#include "server/server.hpp"
#include "texto.hpp"

namespace server {
namespace {

// Reads of the archive go out in chunks of this size: large enough for the
// disk and the socket to keep pace, small enough to bound memory per download.
constexpr size_t kTrozo = 256 * 1024;

bool tokenValido(const std::string& t) {
  return t.size() == 32 && std::all_of(t.begin(), t.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The second backup folder as the settings view shows it.
struct CarpetaCopias {
  std::string Carpeta;
  std::string Error;   // why copies do not reach it; empty when they do
  std::string Ultima;  // the last copy that reached it
  static constexpr const char* tipo = "CarpetaCopias";
  static constexpr auto campos = std::make_tuple(json::campo("carpeta", &CarpetaCopias::Carpeta),
                                                 json::campo("error", &CarpetaCopias::Error),
                                                 json::campo("ultima", &CarpetaCopias::Ultima));
};

struct PedidoCarpeta {
  std::string Carpeta;
  static constexpr const char* tipo = "PedidoCarpeta";
  static constexpr auto campos = std::make_tuple(json::campo("carpeta", &PedidoCarpeta::Carpeta));
};

// A folder that is missing right now is reported at once, before the next
// copy finds out.
CarpetaCopias estadoCarpeta(const copias::Gestor& m) {
  auto e = m.estadoExtra();
  CarpetaCopias c{e.Carpeta, e.Error, e.Ultima};
  std::error_code ec;
  if (!c.Carpeta.empty() && !std::filesystem::is_directory(plataforma::ruta(c.Carpeta), ec))
    c.Error = "no se encontró la carpeta " + c.Carpeta;
  return c;
}

}  // namespace

void Server::obtenerCarpetaCopias(Peticion&, Response& res) {
  if (!Copias) return escribirError(res, 503, "las copias no están disponibles");
  escribirJSON(res, 200, estadoCarpeta(*Copias));
}

void Server::guardarCarpetaCopias(Peticion& p, Response& res) {
  if (!Copias) return escribirError(res, 503, "las copias no están disponibles");
  PedidoCarpeta pedido;
  if (auto r = leerJSON(p, pedido); !r) return escribirError(res, 400, r.error().texto);
  auto carpeta = recortado(pedido.Carpeta);
  if (!carpeta.empty() && !std::filesystem::path(carpeta).is_absolute())
    return escribirError(res, 400,
                         "escribe la ruta completa de la carpeta (por ejemplo E:\\Copias)");
  if (auto r = Ajustes.GuardarCarpetaCopias(carpeta); !r) return manejarErrStore(res, r.error());
  std::ignore = Historial.Anotar("taller", 1, "ajustes",
                                 carpeta.empty() ? "Segunda carpeta de copias quitada"
                                                 : "Segunda carpeta de copias: " + carpeta);
  Copias->ponerCarpetaExtra(carpeta);
  escribirJSON(res, 200, estadoCarpeta(*Copias));
}

void Server::listarCopias(Peticion&, Response& res) {
  if (!Copias) return escribirJSON(res, 200, std::vector<copias::Copia>{});
  auto lista = Copias->Listar();
  if (!lista) return escribirError(res, 500, "no se pudieron listar las copias");
  escribirJSON(res, 200, *lista);
}

// A copy asked for is kept apart from the timer's: no number of them pushes
// a daily copy out.
void Server::crearCopia(Peticion& p, Response& res) {
  if (!Copias) return escribirError(res, 503, "las copias no están disponibles");
  std::unique_lock enMarcha(muCopia_, std::try_to_lock);
  if (!enMarcha)
    return escribirError(res, 429, "ya se está haciendo una copia; espera a que termine");
  if (!Copias->cabeOtra())
    return escribirError(res, 507, "no queda espacio suficiente en el disco para otra copia");
  if (!aRitmo(ritmoCopias_, p, res, "ya se hicieron varias copias hace poco; espera unos minutos"))
    return;
  auto copia = Copias->Hacer(copias::kEtiquetaManual);
  if (!copia)
    return escribirError(res, 500,
                         "no se pudo crear la copia: " + detallePublico(copia.error().texto));
  escribirJSON(res, 201, *copia);
}

// The snapshot is a copy of the database: the same one-at-a-time rule and
// disk reserve as a copy on request.
void Server::prepararDescarga(Peticion& p, Response& res) {
  if (!Descargas) return escribirError(res, 503, "las copias no están disponibles");
  std::unique_lock enMarcha(muCopia_, std::try_to_lock);
  if (!enMarcha)
    return escribirError(res, 429, "ya se está haciendo una copia; espera a que termine");
  if (Copias && !Copias->cabeOtra())
    return escribirError(res, 507, "no queda espacio suficiente en el disco para otra copia");
  if (!aRitmo(ritmoDescargas_, p, res,
              "ya se prepararon varias descargas hace poco; espera unos minutos"))
    return;
  auto estado = Descargas->Preparar();
  if (!estado)
    return escribirError(res, 500,
                         "no se pudo preparar la copia: " + detallePublico(estado.error().texto));
  escribirJSON(res, 201, *estado);
}

void Server::estadoDescarga(Peticion& p, Response& res) {
  auto token = p.parametro("token");
  auto paquete = Descargas && tokenValido(token) ? Descargas->Buscar(token) : nullptr;
  if (!paquete)
    return escribirError(res, 404, "la copia ya no está disponible; prepárala de nuevo");
  escribirJSON(res, 200, copias::Descargas::Estado(token, *paquete));
}

void Server::descargarCopia(Peticion& p, Response& res) {
  if (descargaDeOtroSitio(p)) return escribirError(res, 403, "origen no permitido");
  auto token = p.parametro("token");
  auto paquete = Descargas && tokenValido(token) ? Descargas->Buscar(token) : nullptr;
  if (!paquete)
    return escribirError(res, 404, "la copia ya no está disponible; prepárala de nuevo");
  res.set_header("Content-Disposition", "attachment; filename=\"" + paquete->nombre + "\"");
  res.set_header("Cache-Control", "no-store");
  // The reader and its buffer live as long as this answer: one chunk of memory
  // per download, whatever the size of the attachments.
  struct Envio {
    copias::tar::Lector lector;
    std::vector<char> trozo = std::vector<char>(kTrozo);
  };
  auto envio = std::make_shared<Envio>(Envio{copias::tar::Lector(paquete->plan)});
  res.set_content_provider(
      static_cast<size_t>(paquete->plan->tamano()), "application/x-tar",
      [paquete, envio](size_t offset, size_t largo, httplib::DataSink& sink) {
        auto n = envio->lector.leer(
            offset, std::span(envio->trozo.data(), std::min(largo, envio->trozo.size())));
        if (!n) {
          registro::registrar("descarga de copia: " + n.error().texto);
          return false;
        }
        if (*n == 0) return false;
        // Counted before the write: once the last byte reached the browser,
        // the progress it asks for is never short of the whole.
        paquete->enviados += static_cast<int64_t>(*n);
        return sink.write(envio->trozo.data(), *n);
      });
}

}  // namespace server
