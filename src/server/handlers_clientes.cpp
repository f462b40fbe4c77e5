// Clients: list and search, read, create, update, delete, and their orders.
#include "server/json_http.hpp"
#include "server/server.hpp"
#include "texto.hpp"

namespace server {
namespace {

// The body of a create or update, its name trimmed and required. Writes the
// 400 itself when the body is refused.
std::optional<models::Cliente> leerCliente(Peticion& p, Response& res) {
  models::Cliente c;
  if (auto r = leerJSON(p, c); !r) {
    escribirError(res, 400, r.error().texto);
    return std::nullopt;
  }
  c.nombre = recortado(c.nombre);
  if (c.nombre.empty()) {
    escribirError(res, 400, "el nombre es obligatorio");
    return std::nullopt;
  }
  return c;
}

}  // namespace

// Without `limite`, `despues` or `buscar` every client (the plain
// form callers rely on); with any of them one page (see leerPagina) wrapped with its cursor. With
// `telefono`, the clients who have that phone however it was written (but
// the client `salvo`): the form asks before a second client takes a number.
void Server::listarClientes(Peticion& p, Response& res) {
  if (auto tel = recortado(p.consulta("telefono")); !tel.empty()) {
    auto salvo = p.consulta("salvo");
    auto id = salvo.empty() ? std::optional<int64_t>(0) : enteroPositivo(salvo);
    if (!id) return escribirError(res, 400, "id inválido");
    auto lista = Clientes.ConTelefono(tel, *id);
    if (!lista) return manejarErrStore(res, lista.error());
    return escribirJSON(res, 200, *lista);
  }
  if (esPaginada(p, "despues")) {
    auto pag = leerPagina(p, res, "despues");
    if (!pag) return;
    auto pagina = Clientes.Pagina(pag->buscar, pag->cursor, pag->limite);
    if (!pagina && pagina.error().noEncontrado) return escribirError(res, 400, "cursor inválido");
    if (!pagina) return manejarErrStore(res, pagina.error());
    return escribirJSON(res, 200, *pagina);
  }
  auto lista = Clientes.Listar(recortado(p.consulta("q")));
  if (!lista) return manejarErrStore(res, lista.error());
  escribirJSON(res, 200, *lista);
}

void Server::obtenerCliente(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirError(res, 400, "id inválido");
  auto c = Clientes.Obtener(*id);
  if (!c) return manejarErrStore(res, c.error());
  escribirJSON(res, 200, *c);
}

// The client's record lists their orders; a long-standing client's history
// is cut at the newest ones, like every answer a phone reads.
void Server::listarOrdenesCliente(Peticion& p, Response& res) {
  constexpr int64_t kLimite = 200;
  auto id = idDeRuta(p);
  if (!id) return escribirError(res, 400, "id inválido");
  if (auto c = Clientes.Obtener(*id); !c) return manejarErrStore(res, c.error());
  auto lista = Ordenes.DeCliente(*id, kLimite);
  if (!lista) return manejarErrStore(res, lista.error());
  escribirJSON(res, 200, *lista);
}

void Server::crearCliente(Peticion& p, Response& res) {
  auto c = leerCliente(p, res);
  if (!c) return;
  auto guardado = Clientes.Crear(*c);
  if (!guardado) return manejarErrStore(res, guardado.error());
  escribirJSON(res, 201, *guardado);
}

void Server::actualizarCliente(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirError(res, 400, "id inválido");
  auto c = leerCliente(p, res);
  if (!c) return;
  auto guardado = Clientes.Actualizar(*id, *c);
  if (!guardado) return manejarErrStore(res, guardado.error());
  escribirJSON(res, 200, *guardado);
}

void Server::eliminarCliente(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirError(res, 400, "id inválido");
  if (auto r = Clientes.Eliminar(*id); !r) return manejarErrStore(res, r.error());
  res.status = 204;
}

}  // namespace server
