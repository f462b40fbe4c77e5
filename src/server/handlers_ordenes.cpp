// Work orders: list, read, create, update, delete; counts by state and the
// brand/model catalogue.
#include <algorithm>

#include "server/json_http.hpp"
#include "server/server.hpp"
#include "store/periodo.hpp"
#include "texto.hpp"

namespace server {
namespace {

constexpr size_t kMaxAccesorios = 500;
constexpr size_t kMaxCondicion = 2000;

// Characters, not bytes: an accented letter counts once.
size_t caracteres(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The intake fields, when sent: trimmed, bounded, and the promised day a
// real calendar date (YYYY-MM-DD) or empty to clear it.
bool leerIngreso(models::Orden& o, Response& res) {
  for (auto* t : {&o.accesorios, &o.condicion, &o.fecha_prometida})
    if (*t) **t = recortado(**t);
  if (o.accesorios && caracteres(*o.accesorios) > kMaxAccesorios) {
    escribirError(res, 400, "los accesorios no pueden pasar de 500 caracteres");
    return false;
  }
  if (o.condicion && caracteres(*o.condicion) > kMaxCondicion) {
    escribirError(res, 400, "el estado al ingresar no puede pasar de 2000 caracteres");
    return false;
  }
  const auto& f = o.fecha_prometida;
  if (f && !f->empty() && (!store::fechaValida(*f) || *f < "2000-01-01")) {
    escribirError(res, 400, "fecha prometida inválida: usa el formato AAAA-MM-DD");
    return false;
  }
  return true;
}

// The one body reader of create and update: device fields trimmed, the device
// kind made from brand and model when missing, the state defaulted and
// checked. Writes the 400 itself when the body is refused.
std::optional<models::Orden> ordenDelCuerpo(Peticion& p, Response& res) {
  models::Orden o;
  if (auto r = leerJSON(p, o); !r) {
    escribirError(res, 400, r.error().texto);
    return std::nullopt;
  }
  o.equipo = recortado(o.equipo);
  o.marca = recortado(o.marca);
  o.modelo = recortado(o.modelo);
  if (o.equipo.empty()) o.equipo = recortado(o.marca + " " + o.modelo);
  if (o.equipo.empty()) {
    escribirError(res, 400, "indica al menos el tipo de equipo, la marca o el modelo");
    return std::nullopt;
  }
  // The price and what was collected are stored as sent: never below 0.
  if (!cifrasValidas(res, {{"costo", o.costo}, {"abono", o.abono}}, true)) return std::nullopt;
  if (!leerIngreso(o, res)) return std::nullopt;
  if (o.estado.empty()) o.estado = models::kEstadoInicial;
  if (!models::esEstadoValido(o.estado)) {
    escribirError(res, 400, "estado inválido");
    return std::nullopt;
  }
  return o;
}

}  // namespace

// Without `limite`, `antes` or `buscar` the whole list (the plain form
// callers rely on); with any of them one page (see leerPagina) wrapped with its cursor.
void Server::listarOrdenes(Peticion& p, Response& res) {
  auto estado = recortado(p.consulta("estado"));
  if (!estado.empty() && !models::esEstadoValido(estado))
    return escribirError(res, 400, "estado inválido");
  if (esPaginada(p, "antes")) {
    auto pag = leerPagina(p, res, "antes");
    if (!pag) return;
    auto pagina = Ordenes.Pagina(estado, pag->buscar, pag->cursor, pag->limite);
    if (!pagina) return manejarErrStore(res, pagina.error());
    if (!veLoDelDueno(p)) std::ranges::for_each(pagina->ordenes, ocultarClaves);
    return escribirJSON(res, 200, *pagina);
  }
  auto lista = Ordenes.Listar(estado, recortado(p.consulta("q")));
  if (!lista) return manejarErrStore(res, lista.error());
  if (!veLoDelDueno(p)) std::ranges::for_each(*lista, ocultarClaves);
  escribirJSON(res, 200, *lista);
}

void Server::obtenerOrden(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirError(res, 400, "id inválido");
  auto o = Ordenes.Obtener(*id);
  if (!o) return manejarErrStore(res, o.error());
  if (!veLoDelDueno(p)) ocultarClaves(*o);
  escribirJSON(res, 200, *o);
}

void Server::crearOrden(Peticion& p, Response& res) {
  auto o = ordenDelCuerpo(p, res);
  if (!o) return;
  auto guardada = Ordenes.Crear(*o);
  if (!guardada) return manejarErrStore(res, guardada.error());
  escribirJSON(res, 201, *guardada);
}

void Server::actualizarOrden(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirError(res, 400, "id inválido");
  auto o = ordenDelCuerpo(p, res);
  if (!o || !cambioDeDueno(p, *id, *o, res)) return;
  auto guardada = Ordenes.Actualizar(*id, *o);
  if (!guardada) return manejarErrStore(res, guardada.error());
  escribirJSON(res, 200, *guardada);
}

// To the bin, whole: the files stay until the bin lets the order go.
void Server::eliminarOrden(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirError(res, 400, "id inválido");
  if (auto r = Ordenes.Eliminar(*id); !r) return manejarErrStore(res, r.error());
  res.status = 204;
}

// Every state of the list appears, with 0 when it has no orders.
void Server::obtenerResumen(Peticion&, Response& res) {
  auto conteos = Ordenes.Conteos();
  if (!conteos) return manejarErrStore(res, conteos.error());
  for (const auto& e : models::kEstados) conteos->try_emplace(std::string(e.valor), 0);
  escribirJSON(res, 200, *conteos);
}

void Server::obtenerCatalogo(Peticion&, Response& res) {
  auto cat = Ordenes.Catalogo();
  if (!cat) return manejarErrStore(res, cat.error());
  escribirJSON(res, 200, *cat);
}

}  // namespace server
