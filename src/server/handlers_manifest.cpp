// The web-app manifest: a phone installs the client as an app named after the shop.
#include <tuple>
#include <vector>

#include "json/escritor.hpp"
#include "server/server.hpp"
#include "store/ajustes.hpp"
#include "texto.hpp"

namespace server {
namespace {

// Keys in ascending order, as every map the program writes.
struct Icono {
  std::string purpose;
  std::string sizes;
  std::string src;
  std::string type = "image/png";
  static constexpr auto campos = std::make_tuple(
      json::campoOmitible("purpose", &Icono::purpose), json::campo("sizes", &Icono::sizes),
      json::campo("src", &Icono::src), json::campo("type", &Icono::type));
};

struct Manifiesto {
  std::string background_color = "#08111f";
  std::string display = "standalone";
  std::vector<Icono> icons;
  std::string name;
  std::string scope = "/";
  std::string short_name;
  std::string start_url = "/";
  std::string theme_color = "#08111f";
  static constexpr auto campos = std::make_tuple(
      json::campo("background_color", &Manifiesto::background_color),
      json::campo("display", &Manifiesto::display), json::campo("icons", &Manifiesto::icons),
      json::campo("name", &Manifiesto::name), json::campo("scope", &Manifiesto::scope),
      json::campo("short_name", &Manifiesto::short_name),
      json::campo("start_url", &Manifiesto::start_url),
      json::campo("theme_color", &Manifiesto::theme_color));
};

// Home screens show about twelve characters: longer names are cut by bytes
// (a cut inside a character is written as U+FFFD by the JSON writer).
std::string nombreCorto(const std::string& nombre) {
  return nombre.size() <= 12 ? nombre : recortado(std::string_view(nombre).substr(0, 12));
}

}  // namespace

void Server::obtenerManifest(Peticion&, Response& res) {
  Manifiesto m;
  auto t = Ajustes.Obtener();
  m.name = t && !recortado(t->nombre).empty() ? t->nombre : "Brevion";
  m.short_name = nombreCorto(m.name);
  if (Ajustes.ObtenerLogo()) m.icons.push_back({"", "512x512", "/api/logo"});
  m.icons.push_back({"", "192x192", "/icon-192.png"});
  m.icons.push_back({"any", "512x512", "/icon-512.png"});
  auto texto = json::escribir(m);
  res.status = 200;
  res.set_header("Cache-Control", "no-store");
  res.set_content(texto ? *texto + "\n" : std::string(),
                  "application/manifest+json; charset=utf-8");
}

}  // namespace server
