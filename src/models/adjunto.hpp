#pragma once
// A photo or video of an order. The file lies in the attachments folder; the
// database keeps only this description of it.
#include <cstdint>
#include <string>
#include <tuple>

#include "json/campos.hpp"

namespace models {

struct Adjunto {
  int64_t id = 0;
  int64_t orden_id = 0;
  std::string nombre;   // the name the user's device gave, for display only
  std::string mime;     // media type declared at upload
  std::string archivo;  // file name inside the attachments folder; never sent
  int64_t tamano = 0;
  std::string creado_en;

  static constexpr const char* tipo = "Adjunto";
  static constexpr auto campos = std::make_tuple(
      json::campo("id", &Adjunto::id), json::campo("orden_id", &Adjunto::orden_id),
      json::campo("nombre", &Adjunto::nombre), json::campo("mime", &Adjunto::mime),
      json::campo("tamano", &Adjunto::tamano), json::campo("creado_en", &Adjunto::creado_en));
};

// How the API gives an attachment: its description plus where to fetch it and
// what kind of media it is.
struct AdjuntoResp {
  int64_t id = 0;
  int64_t orden_id = 0;
  std::string nombre;
  std::string mime;
  int64_t tamano = 0;
  std::string creado_en;
  std::string url;
  bool es_imagen = false;
  bool es_video = false;

  static constexpr const char* tipo = "adjuntoResp";
  static constexpr const char* paquete = "server";
  static constexpr auto campos = std::make_tuple(
      json::campo("id", &AdjuntoResp::id), json::campo("orden_id", &AdjuntoResp::orden_id),
      json::campo("nombre", &AdjuntoResp::nombre), json::campo("mime", &AdjuntoResp::mime),
      json::campo("tamano", &AdjuntoResp::tamano),
      json::campo("creado_en", &AdjuntoResp::creado_en), json::campo("url", &AdjuntoResp::url),
      json::campo("es_imagen", &AdjuntoResp::es_imagen),
      json::campo("es_video", &AdjuntoResp::es_video));
};

// The API form of a stored attachment.
inline AdjuntoResp adjuntoResp(const Adjunto& a) {
  AdjuntoResp r{a.id, a.orden_id, a.nombre, a.mime, a.tamano, a.creado_en, {}, false, false};
  r.url = "/api/ordenes/" + std::to_string(a.orden_id) + "/adjuntos/" + std::to_string(a.id);
  r.es_imagen = a.mime.starts_with("image/");
  r.es_video = a.mime.starts_with("video/");
  return r;
}

}  // namespace models
