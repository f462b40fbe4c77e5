// The shop's settings and its logo.
#include <algorithm>
#include <array>

#include "moneda.hpp"
#include "server/json_http.hpp"
#include "server/server.hpp"
#include "texto.hpp"

namespace server {
namespace {

constexpr size_t kLimiteLogo = 2 * 1024 * 1024;
// The declared type alone decides, matched exactly (letter case included).
constexpr std::array<std::string_view, 4> kTiposLogo = {"image/png", "image/jpeg", "image/webp",
                                                        "image/gif"};

void recortarAjustes(models::TallerInfo& t) {
  for (auto* s : {&t.nombre, &t.direccion, &t.telefono, &t.ruc, &t.codigo_pais, &t.horario,
                  &t.garantia, &t.pie})
    *s = recortado(*s);
  if (t.moneda_simbolo) *t.moneda_simbolo = recortado(*t.moneda_simbolo);
}

// The way of writing amounts after this save: the fields it brings over the
// stored ones, so that the marks are checked together even when one comes alone.
Resultado<Moneda> monedaTrasGuardar(const models::TallerInfo& t, store::Ajustes& ajustes) {
  Moneda m;
  if (!t.moneda_simbolo || !t.moneda_decimales || !t.moneda_miles || !t.moneda_decimal ||
      !t.moneda_espacio) {
    auto guardado = ajustes.Obtener();
    if (!guardado) return fallo(guardado.error());
    m = guardado->moneda();
  }
  return Moneda{t.moneda_simbolo.value_or(m.simbolo), t.moneda_decimales.value_or(m.decimales),
                t.moneda_miles.value_or(m.miles), t.moneda_decimal.value_or(m.decimal),
                t.moneda_espacio.value_or(m.espacio)};
}

// Each method trimmed, named once, short enough for a ticket line; cash
// always among them (the till counts it).
std::optional<std::string> metodosInvalidos(std::vector<std::string>& metodos) {
  for (auto& m : metodos) m = recortado(m);
  std::erase(metodos, std::string());
  if (metodos.size() > 12) return "hay más de 12 métodos de pago";
  for (size_t i = 0; i < metodos.size(); ++i) {
    if (metodos[i].size() > 40 || metodos[i].find('\n') != std::string::npos)
      return "el nombre de un método de pago es demasiado largo";
    if (std::find(metodos.begin(), metodos.begin() + i, metodos[i]) != metodos.begin() + i)
      return "el método de pago " + metodos[i] + " está repetido";
  }
  if (std::find(metodos.begin(), metodos.end(), "Efectivo") == metodos.end())
    return "los métodos de pago incluyen siempre Efectivo";
  return std::nullopt;
}

}  // namespace

void Server::obtenerAjustes(Peticion&, Response& res) {
  auto t = Ajustes.Obtener();
  if (!t) return manejarErrStore(res, t.error());
  escribirJSON(res, 200, *t);
}

void Server::actualizarAjustes(Peticion& p, Response& res) {
  models::TallerInfo t;
  if (auto r = leerJSON(p, t); !r) return escribirError(res, 400, r.error().texto);
  recortarAjustes(t);
  if (t.garantia_dias < 0 || t.garantia_dias > 3650)
    return escribirError(res, 400, "los días de garantía van de 0 a 3650");
  if (t.etiqueta && *t.etiqueta != "50x25" && *t.etiqueta != "58")
    return escribirError(res, 400, "el tamaño de etiqueta es 50x25 o 58");
  if (t.metodos_pago)
    if (auto mal = metodosInvalidos(*t.metodos_pago)) return escribirError(res, 400, *mal);
  auto moneda = monedaTrasGuardar(t, Ajustes);
  if (!moneda) return manejarErrStore(res, moneda.error());
  if (auto problema = problemaMoneda(*moneda); !problema.empty())
    return escribirError(res, 400, problema);
  auto guardado = Ajustes.Guardar(t);
  if (!guardado) return manejarErrStore(res, guardado.error());
  escribirJSON(res, 200, *guardado);
}

// The first-run setup ends once, saved or skipped; the settings it saved
// went through actualizarAjustes first.
void Server::marcarConfigurado(Peticion&, Response& res) {
  if (auto r = Ajustes.MarcarConfigurado(); !r) return manejarErrStore(res, r.error());
  res.status = 204;
}

void Server::obtenerLogo(Peticion&, Response& res) {
  auto logo = Ajustes.ObtenerLogo();
  if (!logo) return noEncontradoPlano(res);
  res.status = 200;
  res.set_header("Cache-Control", "no-store");
  // The type is the one declared at upload: never let a browser guess another.
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(std::move(logo->bytes),
                  logo->mime.empty() ? "application/octet-stream" : logo->mime);
}

void Server::subirLogo(Peticion& p, Response& res) {
  std::string cabecera = p.cabecera("Content-Type");
  std::string tipo = recortado(std::string_view(cabecera).substr(0, cabecera.find(';')));
  if (std::find(kTiposLogo.begin(), kTiposLogo.end(), tipo) == kTiposLogo.end())
    return escribirError(res, 415, "el logo debe ser PNG, JPG, WEBP o GIF");
  std::string bytes;
  if (p.leerCuerpo(kLimiteLogo, bytes) != Lectura::Ok)
    return escribirError(res, 400, "la imagen es demasiado grande (máx. 2 MB)");
  if (bytes.empty()) return escribirError(res, 400, "no se recibió ninguna imagen");
  if (auto r = Ajustes.GuardarLogo(bytes, tipo); !r) return manejarErrStore(res, r.error());
  std::ignore = Historial.Anotar("taller", 1, "ajustes", "Logo cambiado");
  res.status = 204;
}

void Server::eliminarLogo(Peticion&, Response& res) {
  if (auto r = Ajustes.BorrarLogo(); !r) return manejarErrStore(res, r.error());
  std::ignore = Historial.Anotar("taller", 1, "ajustes", "Logo quitado");
  res.status = 204;
}

}  // namespace server
