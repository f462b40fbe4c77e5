// The embedded web client, served as a flat file tree at the root.
#include <fmt/format.h>

#include "server/json_http.hpp"
#include "server/middleware.hpp"
#include "server/rangos.hpp"
#include "server/server.hpp"
#include "texto.hpp"

namespace server {
namespace {

std::string tipoPorExtension(std::string_view nombre) {
  struct Tipo {
    std::string_view ext, tipo;
  };
  static constexpr Tipo tipos[] = {
      {".html", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      // compiled as it streams in only when it comes as this type
      {".wasm", "application/wasm"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
  };
  for (const auto& t : tipos)
    if (nombre.ends_with(t.ext)) return std::string(t.tipo);
  return "application/octet-stream";
}

// Serves bytes embedded in the program, honouring a single byte range. The
// whole file goes out from where it lies, without a copy per request.
void servirBytes(Peticion& p, Response& res, std::string_view datos, const std::string& tipo) {
  Rango r;
  res.set_header("Accept-Ranges", "bytes");
  switch (leerRango(p.cabecera("Range"), datos.size(), r)) {
    case ResultadoRango::Completo:
      res.status = 200;
      res.set_content_provider(datos.size(), tipo,
                               [datos](size_t desde, size_t largo, httplib::DataSink& sink) {
                                 return sink.write(datos.data() + desde, largo);
                               });
      return;
    case ResultadoRango::Parcial:
      res.status = 206;
      res.set_header("Content-Range",
                     fmt::format("bytes {}-{}/{}", r.inicio, r.inicio + r.largo - 1, datos.size()));
      res.set_content(std::string(datos.substr(r.inicio, r.largo)), tipo);
      return;
    case ResultadoRango::Insatisfacible:
      res.set_header("Content-Range", fmt::format("bytes */{}", datos.size()));
      escribirTexto(res, 416, "invalid range: failed to overlap");
      return;
  }
}

// Whether an If-None-Match list names the file, by either of its validators
// (the plain bytes' or the compressed form's).
bool coincideEtag(std::string_view lista, std::string_view etag) {
  if (etag.size() < 2 || lista.empty()) return false;
  std::string gz(etag);
  gz.insert(gz.size() - 1, "-gz");
  while (!lista.empty()) {
    auto coma = lista.find(',');
    auto parte = recortado(lista.substr(0, coma));
    lista = coma == std::string_view::npos ? std::string_view{} : lista.substr(coma + 1);
    if (parte.starts_with("W/")) parte.erase(0, 2);
    if (parte == "*" || parte == etag || parte == gz) return true;
  }
  return false;
}

}  // namespace

// The web client's files carry a validator and must be revalidated before
// use: a phone asks with If-None-Match and gets a bodiless 304 while nothing
// changed. Script, stylesheet and other texts go out compressed (at build
// time, once) to clients that take gzip; a range is always of the plain bytes.
void Server::servirEstatico(Peticion& p, Response& res) {
  std::string_view ruta = p.http().path;
  if (ruta == "/index.html") return redirigir(res, 301, "./");
  std::string_view nombre = ruta == "/" ? "index.html" : ruta.substr(1);
  const auto* archivo =
      nombre.find('/') == std::string_view::npos ? embebidos::buscar(Static, nombre) : nullptr;
  if (!archivo) return noEncontradoPlano(res);
  if (nombre == "index.html") return servirInicio(p, res, archivo->datos);
  const bool comprimido = !archivo->gzip.empty();
  if (comprimido) res.set_header("Vary", "Accept-Encoding");
  res.set_header("Cache-Control", "no-cache");
  const bool usarGzip = comprimido && p.aceptaGzip() && p.cabecera("Range").empty();
  std::string etag(archivo->etag);
  if (usarGzip && etag.size() >= 2) etag.insert(etag.size() - 1, "-gz");
  if (!etag.empty()) res.set_header("ETag", etag);
  if (coincideEtag(p.cabecera("If-None-Match"), archivo->etag)) {
    res.status = 304;
    return;
  }
  if (!usarGzip) return servirBytes(p, res, archivo->datos, tipoPorExtension(archivo->nombre));
  res.status = 200;
  res.set_header("Content-Encoding", "gzip");
  auto datos = archivo->gzip;
  res.set_content_provider(datos.size(), tipoPorExtension(archivo->nombre),
                           [datos](size_t desde, size_t largo, httplib::DataSink& sink) {
                             return sink.write(datos.data() + desde, largo);
                           });
}

}  // namespace server
