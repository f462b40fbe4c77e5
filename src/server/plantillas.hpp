#pragma once
// The printable templates, parsed once at start-up from the files the
// build embeds. A template that does not parse stops the program there.
#include <map>
#include <memory>
#include <span>
#include <string>

#include <kainjow/mustache.hpp>

#include "embebidos.hpp"
#include "error.hpp"

namespace server::documentos {

namespace mustache = kainjow::mustache;

class Plantillas {
 public:
  // "comprobante", "a4", "recibo", "etiqueta" and "cierre", each from the
  // file of that name + ".html", with the pieces it names ({{> barra}} is
  // _barra.html) joined in.
  static Resultado<std::shared_ptr<const Plantillas>> Preparar(
      std::span<const embebidos::Archivo> archivos);

  // Renders a prepared template; every {{value}} is HTML-escaped, only the
  // values under `seguro` go in as they are ({{{seguro.X}}}).
  std::string render(const std::string& nombre, const mustache::data& datos) const;

 private:
  std::map<std::string, mustache::mustache, std::less<>> plantillas_;
};

}  // namespace server::documentos
