// Putting a copy back from the settings view: a backup of the list, or a
// downloaded archive sent as the raw request body.
#include <algorithm>
#include <charconv>
#include <fstream>

#include "copias/restaurar.hpp"
#include "db/reserva.hpp"
#include "registro/registro.hpp"
#include "server/json_http.hpp"
#include "server/server.hpp"

namespace server {
namespace {

// A downloaded archive holds every photo and video: allow a large one, but
// never an unbounded one.
constexpr uint64_t kLimiteSubida = uint64_t{32} << 30;
// A body of unknown length is set aside in pieces of this size as it arrives.
constexpr uint64_t kPasoReserva = uint64_t{64} << 20;
constexpr std::string_view kMuchasRestauraciones =
    "ya se hicieron varias restauraciones hace poco; espera unos minutos";

struct PedidoCopia {
  std::string Nombre;
  static constexpr const char* tipo = "PedidoCopia";
  static constexpr auto campos = std::make_tuple(json::campo("nombre", &PedidoCopia::Nombre));
};

}  // namespace

// A device that asked for too many heavy jobs waits: 429 with Retry-After.
bool Server::aRitmo(copias::Ritmo& ritmo, const Peticion& p, Response& res,
                    std::string_view texto) {
  auto espera = ritmo.tomar(p.http().remote_addr);
  if (!espera) return true;
  res.set_header("Retry-After", std::to_string(espera->count()));
  escribirError(res, 429, std::string(texto));
  return false;
}

// After the swap (or an undo) the database holds the access code and second
// folder it had when it was put aside; the live ones are written back so that
// no phone loses its admission and copies keep going where the shop sends them.
// The restored history then says what happened to it.
void Server::responderRestauracion(const copias::ResultadoRestaurar& r, Response& res,
                                   std::string_view linea) {
  using Motivo = copias::ErrorRestaurar::Motivo;
  if (!r) {
    int estado = r.error().motivo == Motivo::CopiaInvalida ? 400
                 : r.error().motivo == Motivo::EnCurso     ? 409
                 : r.error().motivo == Motivo::SinEspacio  ? 507
                                                           : 500;
    if (estado == 500) registro::registrar("restaurar: " + r.error().texto);
    return escribirError(res, estado, "no se restauró la copia: " + r.error().texto);
  }
  std::ignore = Ajustes.GuardarCodigoAcceso(codigoAcceso());
  if (Copias) std::ignore = Ajustes.GuardarCarpetaCopias(Copias->estadoExtra().Carpeta);
  std::ignore = Historial.Anotar("taller", 1, "restauracion", linea);
  escribirJSON(res, 200, *r);
}

void Server::restaurarCopia(Peticion& p, Response& res) {
  if (!Restaurador) return escribirError(res, 503, "las copias no están disponibles");
  PedidoCopia pedido;
  if (auto r = leerJSON(p, pedido); !r) return escribirError(res, 400, r.error().texto);
  if (!aRitmo(ritmoRestauraciones_, p, res, kMuchasRestauraciones)) return;
  responderRestauracion(Restaurador->DesdeCopia(pedido.Nombre), res,
                        "Copia restaurada: " + pedido.Nombre);
}

void Server::restaurarArchivo(Peticion& p, Response& res) {
  if (!Restaurador) return escribirError(res, 503, "las copias no están disponibles");
  auto declarado = p.cabecera("Content-Length");
  uint64_t largo = 0;
  auto [fin, ec] = std::from_chars(declarado.data(), declarado.data() + declarado.size(), largo);
  bool conLargo = ec == std::errc() && fin == declarado.data() + declarado.size();
  if (conLargo && largo > kLimiteSubida)
    return escribirError(res, 413, "el archivo es demasiado grande");
  if (!aRitmo(ritmoRestauraciones_, p, res, kMuchasRestauraciones)) return;
  // The bytes are set aside before they are written: all of them when the
  // length is known, else a piece at a time as they stream in.
  auto apartado = espacio_.apartar(conLargo ? largo : kPasoReserva);
  if (!apartado)
    return escribirError(res, 507, "no queda espacio suficiente en el disco para recibir la copia");

  auto ruta = Restaurador->rutaTemporal("subida");
  struct Borrar {
    std::filesystem::path r;
    ~Borrar() {
      std::error_code e;
      std::filesystem::remove(r, e);
    }
  } borrar{ruta};
  std::ofstream out(ruta, std::ios::binary | std::ios::trunc);
  if (!out) return escribirError(res, 500, "no se pudo guardar el archivo recibido");
  uint64_t total = 0;
  bool sinEspacio = false;
  auto lectura = p.leerCuerpo(static_cast<size_t>(kLimiteSubida), [&](const char* d, size_t n) {
    if (n > apartado->bytes() && !apartado->ampliar(std::max<uint64_t>(n, kPasoReserva))) {
      sinEspacio = true;
      return false;
    }
    out.write(d, static_cast<std::streamsize>(n));
    apartado->escritos(n);
    total += n;
    return static_cast<bool>(out);
  });
  out.close();
  if (sinEspacio)
    return escribirError(res, 507, "no queda espacio suficiente en el disco para recibir la copia");
  switch (lectura) {
    case Lectura::Ok:
      break;
    case Lectura::Excedido:
      return escribirError(res, 413, "el archivo es demasiado grande");
    case Lectura::Cortado:
      return escribirError(res, 400, "el archivo llegó incompleto");
    case Lectura::Rechazado:
      return escribirError(res, 500, "no se pudo guardar el archivo recibido (¿disco lleno?)");
  }
  if (!out)
    return escribirError(res, 500, "no se pudo guardar el archivo recibido (¿disco lleno?)");
  if (total == 0) return escribirError(res, 400, "no se recibió ningún archivo");
  apartado.reset();  // on the disk now: the restore sets aside what it writes next
  responderRestauracion(Restaurador->DesdeArchivo(ruta), res, "Copia restaurada desde un archivo");
}

void Server::obtenerRestauracionAnterior(Peticion&, Response& res) {
  if (!Restaurador) return escribirJSON(res, 200, copias::Anterior{});
  auto a = Restaurador->Guardado();
  if (!a) return manejarErrStore(res, a.error());
  escribirJSON(res, 200, *a);
}

// Only renames and a link: cheap, and possible only while something is kept aside.
void Server::deshacerRestauracion(Peticion&, Response& res) {
  if (!Restaurador) return escribirError(res, 503, "las copias no están disponibles");
  responderRestauracion(Restaurador->Deshacer(), res, "Restauración deshecha");
}

void Server::descartarRestauracion(Peticion&, Response& res) {
  if (!Restaurador) return escribirError(res, 503, "las copias no están disponibles");
  if (auto r = Restaurador->Descartar(); !r) return escribirError(res, 409, r.error().texto);
  res.status = 204;
}

}  // namespace server
