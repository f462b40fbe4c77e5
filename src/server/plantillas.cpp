#include "server/plantillas.hpp"

#include <array>
#include <exception>

#include <fmt/format.h>

#include "texto.hpp"

namespace server::documentos {

Resultado<std::shared_ptr<const Plantillas>> Plantillas::Preparar(
    std::span<const embebidos::Archivo> archivos) {
  static constexpr std::array<const char*, 5> kNombres{"comprobante", "a4", "recibo", "etiqueta",
                                                       "cierre"};
  auto p = std::make_shared<Plantillas>();
  for (const char* nombre : kNombres) {
    auto archivo = fmt::format("{}.html", nombre);
    const auto* a = embebidos::buscar(archivos, archivo);
    if (!a) return fallo(fmt::format("plantilla {}: falta {}", citado(nombre), archivo));
    try {
      mustache::mustache m{std::string(a->datos)};
      if (!m.is_valid())
        return fallo(fmt::format("plantilla {}: {}", citado(nombre), m.error_message()));
      p->plantillas_.emplace(nombre, std::move(m));
    } catch (const std::exception& e) {
      return fallo(fmt::format("plantilla {}: {}", citado(nombre), e.what()));
    }
  }
  return p;
}

std::string Plantillas::render(const std::string& nombre, const mustache::data& datos) const {
  auto it = plantillas_.find(nombre);
  if (it == plantillas_.end()) return {};
  // Rendering is not const in the engine; a private copy of the parsed tree
  // keeps concurrent requests apart.
  mustache::mustache copia = it->second;
  return copia.render(datos);
}

}  // namespace server::documentos
