/*
 * Turns request text into checked numbers and page settings, and failures into the answers
 * handlers send. The number parsers return nullopt and leave the answer to their caller, while
 * cifrasValidas and leerPagina write the 400 themselves, so the caller just returns. Store errors
 * go through manejarErrStore, which picks the status and passes the text of a 500 through
 * detallePublico.
 */
#include "server/json_http.hpp"

#include <charconv>
#include <cmath>
#include <map>

#include "registro/registro.hpp"
#include "texto.hpp"

namespace server {

void escribirError(Response& res, int status, std::string_view texto) {
  escribirJSON(res, status, std::map<std::string, std::string>{{"error", std::string(texto)}});
}

std::string detallePublico(std::string_view detalle) {
  if (detalle.find_first_of("/\\") == std::string_view::npos) return std::string(detalle);
  registro::registrar("error interno: " + std::string(detalle));
  return "no se pudo completar la operación (el detalle quedó en el registro del programa)";
}

// The first flag set decides the status. The 400 and 409 texts reach the client as they are; only
// the 500 text is filtered.
void manejarErrStore(Response& res, const Error& e) {
  if (e.noEncontrado) return escribirError(res, 404, "no encontrado");
  if (e.rechazo) return escribirError(res, 400, e.texto);
  if (e.conflicto) return escribirError(res, 409, e.texto);
  escribirError(res, 500, "error interno: " + detallePublico(e.texto));
}

std::optional<int64_t> enteroPositivo(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // from_chars takes no plus sign, so one is stripped above: "+7" gives 7, "++7" is refused.
  if (s.empty() || s.front() == '+') return std::nullopt;
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end check refuses "12a", ec catches an empty number or an overflow, and v < 1 drops 0 and
  // negatives.
  if (ec != std::errc() || ptr != s.data() + s.size() || v < 1) return std::nullopt;
  return v;
}

std::optional<int64_t> idDeRuta(const Peticion& p, std::string_view nombre) {
  return enteroPositivo(p.parametro(nombre));
}

std::optional<int64_t> enteroDeRuta(const Peticion& p, std::string_view nombre) {
  auto texto = p.parametro(nombre);
  std::string_view s = texto;
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    // Without this, "+-5" would be read as -5.
    if (s.starts_with('-')) return std::nullopt;
  }
  int64_t v = 0;
  auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || fin != s.data() + s.size()) return std::nullopt;
  return v;
}

bool cifraValida(double v) {
  return std::isfinite(v) && std::fabs(v) <= kCifraMaxima;
}

bool cifrasValidas(Response& res, std::initializer_list<std::pair<std::string_view, double>> campos,
                   bool sinSigno) {
  for (const auto& [nombre, valor] : campos) {
    if (!cifraValida(valor)) {
      escribirError(res, 400, "el valor de " + std::string(nombre) + " está fuera de rango");
      return false;
    }
    if (sinSigno && valor < 0) {
      escribirError(res, 400, "el valor de " + std::string(nombre) + " no puede ser negativo");
      return false;
    }
  }
  return true;
}

void respuestaSinForma(Response& res, const Error& e) {
  // The body below is a literal because escribirJSON calls this function when encoding fails.
  registro::registrar("codificar la respuesta: " + e.texto);
  res.status = 500;
  res.set_content(R"({"error":"error interno: la respuesta no se pudo codificar"})"
                  "\n",
                  kTipoJSON);
}

bool esPaginada(const Peticion& p, const std::string& cursor) {
  const auto& h = p.http();
  // A lone `q` does not count as paging, though leerPagina reads it.
  return h.has_param("limite") || h.has_param(cursor) || h.has_param("buscar");
}

namespace {

// Digits only: a cursor is an id the server handed out, never "+7" or " 7".
std::optional<int64_t> soloDigitos(std::string_view s) {
  // Eighteen digits always fit in an int64_t; "0" passes here but enteroPositivo refuses it.
  if (s.empty() || s.size() > 18) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  return enteroPositivo(s);
}

}  // namespace

std::optional<Paginado> leerPagina(const Peticion& p, Response& res, const std::string& cursor) {
  Paginado pag;
  const auto& h = p.http();
  if (h.has_param("limite")) {
    auto n = soloDigitos(p.consulta("limite"));
    if (!n || *n > kMaxLimite) {
      escribirError(res, 400, "limite inválido");
      return std::nullopt;
    }
    pag.limite = static_cast<int>(*n);
  }
  // A cursor that is present but unreadable is a 400, never a silent return to the first page.
  if (h.has_param(cursor)) {
    pag.cursor = soloDigitos(p.consulta(cursor));
    if (!pag.cursor) {
      escribirError(res, 400, "cursor inválido");
      return std::nullopt;
    }
  }
  // A `buscar` that is present but empty still wins over `q`.
  pag.buscar = recortado(p.consulta(h.has_param("buscar") ? "buscar" : "q"));
  // Counts bytes after trimming, so an accented letter in UTF-8 takes two.
  if (pag.buscar.size() > kMaxBuscar) {
    escribirError(res, 400, "búsqueda demasiado larga");
    return std::nullopt;
  }
  return pag;
}

void escribirTexto(Response& res, int status, std::string_view texto) {
  res.status = status;
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(std::string(texto) + "\n", "text/plain; charset=utf-8");
}

void noEncontradoPlano(Response& res) {
  escribirTexto(res, 404, "404 page not found");
}

}  // namespace server
