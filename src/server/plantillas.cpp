#include "server/plantillas.hpp"

#include <array>
#include <exception>

#include <fmt/format.h>

#include "texto.hpp"

namespace server::documentos {
namespace {

// A template takes a shared piece with {{> nombre}}: the file _nombre.html,
// joined in as it is before the template is parsed. Pieces hold no pieces.
Resultado<std::string> conPiezas(std::string_view texto,
                                 std::span<const embebidos::Archivo> archivos) {
  std::string unido;
  for (size_t desde = 0;;) {
    auto abre = texto.find("{{>", desde);
    if (abre == std::string_view::npos) return unido.append(texto.substr(desde));
    auto cierra = texto.find("}}", abre);
    if (cierra == std::string_view::npos) return fallo("pieza sin cerrar");
    auto nombre = recortado(texto.substr(abre + 3, cierra - abre - 3));
    const auto* pieza = embebidos::buscar(archivos, fmt::format("_{}.html", nombre));
    if (!pieza) return fallo(fmt::format("falta la pieza {}", citado(nombre)));
    std::string_view datos = pieza->datos;
    if (datos.ends_with('\n')) datos.remove_suffix(1);  // the line of {{> }} ends it
    unido.append(texto.substr(desde, abre - desde)).append(datos);
    desde = cierra + 2;
  }
}

}  // namespace

Resultado<std::shared_ptr<const Plantillas>> Plantillas::Preparar(
    std::span<const embebidos::Archivo> archivos) {
  static constexpr std::array<const char*, 5> kNombres{"comprobante", "a4", "recibo", "etiqueta",
                                                       "cierre"};
  auto p = std::make_shared<Plantillas>();
  for (const char* nombre : kNombres) {
    auto archivo = fmt::format("{}.html", nombre);
    const auto* a = embebidos::buscar(archivos, archivo);
    if (!a) return fallo(fmt::format("plantilla {}: falta {}", citado(nombre), archivo));
    auto texto = conPiezas(a->datos, archivos);
    if (!texto) return fallo(fmt::format("plantilla {}: {}", citado(nombre), texto.error().texto));
    try {
      mustache::mustache m{*texto};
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
