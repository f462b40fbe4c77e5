// The access code: the entry page that turns a code into the cookie, and the
// replacement of the code from an admitted browser.
#include <fmt/format.h>

#include <chrono>

#include "registro/registro.hpp"
#include "server/acceso.hpp"
#include "server/json_http.hpp"
#include "server/middleware.hpp"
#include "server/server.hpp"
#include "store/ajustes.hpp"
#include "texto.hpp"

namespace server {
namespace {

// Self-contained on purpose: a browser that is not admitted yet cannot load
// the client's stylesheet or scripts.
// `aviso`: the line shown above the field after a refused code, if any.
std::string paginaEntrar(std::string_view taller, std::string_view aviso) {
  auto nombre = escaparHTML(taller.empty() ? "Brevion" : taller);
  std::string error =
      aviso.empty()
          ? ""
          : fmt::format("<p style=\"margin:0 0 14px;color:#c0362c;font-size:14px\">{}</p>\n",
                        escaparHTML(aviso));
  return fmt::format(R"(<!DOCTYPE html>
<html lang="es">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Acceso · {0}</title>
</head>
<body style="margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;padding:16px;box-sizing:border-box;background:#eceff3;color:#14181f;font-family:system-ui,-apple-system,'Segoe UI',Roboto,Helvetica,Arial,sans-serif">
<form method="get" action="/entrar" style="width:100%;max-width:360px;box-sizing:border-box;padding:28px 24px;background:#fff;border-radius:16px;box-shadow:0 10px 30px rgba(20,24,31,.12);text-align:center">
<div style="font-size:22px;font-weight:800"><span style="color:#14181f">B</span><span style="color:#f5a300">revion</span></div>
<p style="margin:4px 0 20px;color:#5f6b7a;font-size:14px">{0}</p>
{1}<label for="c" style="display:block;margin:0 0 6px;text-align:left;font-size:13px;font-weight:700;color:#3a4a5c">Código de acceso</label>
<input id="c" name="c" type="text" autocomplete="off" autocapitalize="characters" autofocus maxlength="8" placeholder="––––––" style="display:block;width:100%;height:52px;box-sizing:border-box;margin:0 0 14px;border:1px solid #cbd2db;border-radius:10px;font-size:22px;text-align:center;letter-spacing:4px;text-transform:uppercase">
<button type="submit" style="display:block;width:100%;height:48px;border:none;border-radius:10px;background:#f5a300;color:#2a1c00;font-size:16px;font-weight:800;cursor:pointer">Entrar</button>
<p style="margin:16px 0 0;color:#8a94a3;font-size:12px">Escanea el QR del local para entrar sin código.</p>
</form>
</body>
</html>
)",
                     nombre, error);
}

// "Espera 8 segundos": seconds under a minute, then minutes, rounded up.
std::string textoEspera(std::chrono::milliseconds espera) {
  auto s = std::chrono::ceil<std::chrono::seconds>(espera).count();
  if (s < 60) return fmt::format("{} segundo{}", s, s == 1 ? "" : "s");
  auto m = (s + 59) / 60;
  return fmt::format("{} minuto{}", m, m == 1 ? "" : "s");
}

struct CodigoNuevo {
  std::string codigo_acceso;
  std::string url_conexion;
  static constexpr auto campos =
      std::make_tuple(json::campo("codigo_acceso", &CodigoNuevo::codigo_acceso),
                      json::campo("url_conexion", &CodigoNuevo::url_conexion));
};

}  // namespace

bool Server::autorizado(const httplib::Request& req) const {
  return server::autorizado(req, codigoAcceso());
}

void Server::entrar(Peticion& p, Response& res) {
  auto c = recortado(p.consulta("c"));
  const auto& remota = p.http().remote_addr;
  // Any case: the field shows capitals and the alphabet has no letters that
  // differ only by case. The cookie carries the code as it is.
  const auto vivo = codigoAcceso();
  if (!c.empty() && igualSinMayusculas(c, vivo)) {
    freno_.acierto(remota);
    res.set_header("Set-Cookie", cookieAcceso(vivo));
    return redirigir(res, 302, "/");
  }
  if (!c.empty())
    if (auto linea = freno_.fallo(remota, c)) registro::registrar(*linea);
  res.status = c.empty() ? 200 : 401;
  // The name saved in the settings, like the app's own bar; the start-up
  // option only gives its first value.
  std::string taller = info_.Taller;
  if (auto t = Ajustes.Obtener(); t && !t->nombre.empty()) taller = t->nombre;
  res.set_content(paginaEntrar(taller, c.empty() ? "" : "Código incorrecto. Inténtalo de nuevo."),
                  "text/html; charset=utf-8");
}

void Server::rechazarPorIntentos(const httplib::Request& req, Response& res,
                                 std::chrono::milliseconds espera) {
  auto texto =
      fmt::format("Demasiados intentos con un código incorrecto. Espera {} y vuelve a intentarlo.",
                  textoEspera(espera));
  bool pagina = req.method == "GET" &&
                (req.path == kRutaEntrar ||
                 req.get_header_value("Accept").find("text/html") != std::string::npos);
  if (pagina) {
    res.status = 429;
    std::string taller = info_.Taller;
    if (auto t = Ajustes.Obtener(); t && !t->nombre.empty()) taller = t->nombre;
    res.set_content(paginaEntrar(taller, texto), "text/html; charset=utf-8");
  } else {
    escribirError(res, 429, texto);
  }
  res.set_header("Retry-After",
                 std::to_string(std::chrono::ceil<std::chrono::seconds>(espera).count()));
}

// The code is stored and made live under one lock, so that two regenerations
// at once leave the live code equal to the stored one.
void Server::regenerarAcceso(Peticion&, Response& res) {
  std::string codigo = generarCodigoAcceso();
  {
    std::lock_guard l(muRegenerar_);
    if (auto r = Ajustes.GuardarCodigoAcceso(codigo); !r) return manejarErrStore(res, r.error());
    cambiarCodigoAcceso(codigo);
  }
  res.set_header("Set-Cookie", cookieAcceso(codigo));
  escribirJSON(res, 200, CodigoNuevo{codigo, info_.URL + "/entrar?c=" + codigo});
}

}  // namespace server
