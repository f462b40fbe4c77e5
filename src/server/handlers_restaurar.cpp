// Putting a copy back from the settings view: a backup of the list, or a
// downloaded archive sent as the raw request body.
#include <charconv>
#include <fstream>

#include "backup/restaurar.hpp"
#include "db/reserva.hpp"
#include "server/json_http.hpp"
#include "server/server.hpp"

namespace server {
namespace {

// A downloaded archive holds every photo and video: allow a large one, but
// never an unbounded one.
constexpr uint64_t kLimiteSubida = uint64_t{32} << 30;

struct PedidoCopia {
  std::string Nombre;
  static constexpr const char* tipo = "PedidoCopia";
  static constexpr auto campos = std::make_tuple(json::campo("nombre", &PedidoCopia::Nombre));
};

}  // namespace

// After the swap the restored file carries the access code and second folder
// it had when it was copied; the live ones are written back so that no phone
// loses its admission and copies keep going where the shop sends them.
void Server::responderRestauracion(const backup::ResultadoRestaurar& r, Response& res) {
  using Motivo = backup::ErrorRestaurar::Motivo;
  if (!r) {
    int estado = r.error().motivo == Motivo::CopiaInvalida ? 400
                 : r.error().motivo == Motivo::EnCurso     ? 409
                                                           : 500;
    return escribirError(res, estado, "no se restauró la copia: " + r.error().texto);
  }
  std::ignore = Ajustes.GuardarCodigoAcceso(codigoAcceso());
  if (Backups) std::ignore = Ajustes.GuardarCarpetaCopias(Backups->estadoExtra().Carpeta);
  escribirJSON(res, 200, *r);
}

void Server::restaurarCopia(Peticion& p, Response& res) {
  if (!Restaurador) return escribirError(res, 503, "las copias no están disponibles");
  PedidoCopia pedido;
  if (auto r = leerJSON(p, pedido); !r) return escribirError(res, 400, r.error().texto);
  responderRestauracion(Restaurador->DesdeCopia(pedido.Nombre), res);
}

void Server::restaurarArchivo(Peticion& p, Response& res) {
  if (!Restaurador) return escribirError(res, 503, "las copias no están disponibles");
  auto declarado = p.cabecera("Content-Length");
  uint64_t largo = 0;
  auto [fin, ec] = std::from_chars(declarado.data(), declarado.data() + declarado.size(), largo);
  if (ec == std::errc() && fin == declarado.data() + declarado.size() && largo > kLimiteSubida)
    return escribirError(res, 413, "el archivo es demasiado grande");
  if (!db::cabe(std::filesystem::path(Restaurador->rutaTemporal("subida")).parent_path(), largo,
                reservaLibre_))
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
  auto lectura = p.leerCuerpo(static_cast<size_t>(kLimiteSubida), [&](const char* d, size_t n) {
    out.write(d, static_cast<std::streamsize>(n));
    total += n;
    return static_cast<bool>(out);
  });
  out.close();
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
  responderRestauracion(Restaurador->DesdeArchivo(ruta), res);
}

}  // namespace server
