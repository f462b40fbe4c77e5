// Photos and videos of an order: list, upload (streamed to disk), serve (from
// disk, with ranges, whole or as a reduced copy) and delete.
#include <algorithm>
#include <charconv>

#include "db/reserva.hpp"

#include "server/json_http.hpp"
#include "server/server.hpp"
#include "server/servir_archivo.hpp"
#include "texto.hpp"

namespace server {
namespace {

constexpr size_t kLimiteAdjunto = size_t{64} << 20;  // 67,108,864 bytes
constexpr std::string_view kDemasiadoGrande = "http: request body too large";

// The declared media type: the header up to its first ";", trimmed.
std::string tipoDeclarado(const Peticion& p) {
  auto h = p.cabecera("Content-Type");
  return recortado(std::string_view(h).substr(0, h.find(';')));
}

// The declared Content-Length, when there is a readable one.
std::optional<uint64_t> largoDeclarado(const Peticion& p) {
  auto declarado = p.cabecera("Content-Length");
  uint64_t largo = 0;
  auto [fin, ec] = std::from_chars(declarado.data(), declarado.data() + declarado.size(), largo);
  if (ec != std::errc() || fin != declarado.data() + declarado.size()) return std::nullopt;
  return largo;
}

// What an upload may write: its declared length, else the most it may be.
uint64_t largoEsperado(const Peticion& p) {
  return std::min<uint64_t>(largoDeclarado(p).value_or(kLimiteAdjunto), kLimiteAdjunto);
}

// The request body as the store's content, bounded by the upload limit; each
// piece written is taken off what the upload set aside.
store::Fuente cuerpoLimitado(Peticion& p, db::Espacio::Apartado& apartado) {
  return [&p, &apartado](const store::Sumidero& sumidero) -> Resultado<void> {
    auto escribir = [&](const char* d, size_t n) {
      apartado.escritos(n);
      return sumidero(d, n);
    };
    // A body announced as too large is refused before a byte reaches the disk.
    if (largoDeclarado(p).value_or(0) > kLimiteAdjunto)
      return fallo(rechazo(std::string(kDemasiadoGrande)));
    switch (p.leerCuerpo(kLimiteAdjunto, escribir)) {
      case Lectura::Ok:
        return {};
      case Lectura::Excedido:
        return fallo(rechazo(std::string(kDemasiadoGrande)));
      case Lectura::Cortado:
        return fallo("unexpected EOF");
      case Lectura::Rechazado:
        break;
    }
    return fallo("no se pudo guardar el archivo");
  };
}

}  // namespace

void Server::listarAdjuntos(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirError(res, 400, "id inválido");
  auto lista = Adjuntos.Listar(*id);
  if (!lista) return manejarErrStore(res, lista.error());
  std::vector<models::AdjuntoResp> resp;
  resp.reserve(lista->size());
  for (const auto& a : *lista) resp.push_back(models::adjuntoResp(a));
  escribirJSON(res, 200, resp);
}

void Server::subirAdjunto(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirError(res, 400, "id inválido");
  if (auto o = Ordenes.Obtener(*id); !o) return manejarErrStore(res, o.error());
  auto tipo = tipoDeclarado(p);
  if (!tipo.starts_with("image/") && !tipo.starts_with("video/"))
    return escribirError(res, 415, "solo se permiten imágenes o videos");
  // A device retrying an upload whose answer it never got sends the same key:
  // what was stored then is the answer, and the body is not stored again.
  auto clave = p.consulta("clave");
  if (!clave.empty() && !store::esClaveDeSubida(clave))
    return escribirError(res, 400, "clave de subida inválida");
  if (!clave.empty()) {
    auto previo = Adjuntos.PorClave(*id, clave);
    if (!previo) return manejarErrStore(res, previo.error());
    if (*previo) return escribirJSON(res, 200, models::adjuntoResp(**previo));
  }
  // Set aside before a byte is written: uploads that run at once can never
  // together eat into the reserve, with or without a declared length.
  auto apartado = espacio_.apartar(largoEsperado(p));
  if (!apartado)
    return escribirError(res, 507,
                         "no queda espacio suficiente en el disco para guardar el archivo");
  auto a = Adjuntos.Crear(*id, recortado(p.consulta("nombre")), tipo, cuerpoLimitado(p, *apartado),
                          clave);
  // The one refusal the content can cause: a body over the limit.
  if (!a && a.error().rechazo)
    return escribirError(res, 413, "el archivo supera el límite de 64 MB");
  if (!a) return manejarErrStore(res, a.error());
  escribirJSON(res, 201, models::adjuntoResp(*a));
}

// What users uploaded is served as inert content: the declared type is never
// second-guessed and a document opened in a tab cannot run script on our origin.
void Server::obtenerAdjunto(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  auto adjId = enteroDeRuta(p, "adjId");
  if (!id || !adjId) return noEncontradoPlano(res);
  // ?tam=chico: the reduced copy for cards and lists (the original when the
  // file cannot be reduced); without it, the file as uploaded.
  auto archivo =
      p.consulta("tam") == "chico" ? Adjuntos.RutaChica(*id, *adjId) : Adjuntos.Ruta(*id, *adjId);
  if (!archivo) return noEncontradoPlano(res);
  servirArchivo(p, res, archivo->ruta, archivo->mime);
  if (res.status == 404) return;
  res.set_header("Cache-Control", "private, max-age=3600");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Content-Security-Policy", "sandbox");
}

void Server::eliminarAdjunto(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  auto adjId = enteroDeRuta(p, "adjId");
  if (!id || !adjId) return escribirError(res, 400, "id inválido");
  if (auto r = Adjuntos.Eliminar(*id, *adjId); !r) return manejarErrStore(res, r.error());
  res.status = 204;
}

}  // namespace server
