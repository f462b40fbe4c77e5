// The whole API, one route a line: method, pattern, handler. Everything no
// route takes goes to the embedded web client's files.
#include "server/server.hpp"

namespace server {

void Server::registrarRutas() {
  auto& r = router_;
  (void)r;
  r.add("GET", "/api/clientes", &Server::listarClientes);
  r.add("POST", "/api/clientes", &Server::crearCliente);
  r.add("GET", "/api/clientes/{id}", &Server::obtenerCliente);
  r.add("PUT", "/api/clientes/{id}", &Server::actualizarCliente);
  r.add("DELETE", "/api/clientes/{id}", &Server::eliminarCliente);
  r.add("GET", "/api/ordenes", &Server::listarOrdenes);
  r.add("POST", "/api/ordenes", &Server::crearOrden);
  r.add("GET", "/api/ordenes/{id}", &Server::obtenerOrden);
  r.add("PUT", "/api/ordenes/{id}", &Server::actualizarOrden);
  r.add("DELETE", "/api/ordenes/{id}", &Server::eliminarOrden);
  r.add("POST", "/api/ordenes/{id}/devolucion", &Server::devolverOrden);
  r.add("GET", "/api/ordenes/{id}/firma", &Server::getFirma);
  r.add("POST", "/api/ordenes/{id}/firma", &Server::subirFirma);
  r.add("DELETE", "/api/ordenes/{id}/firma", &Server::borrarFirma);
  r.add("GET", "/api/ordenes/{id}/adjuntos", &Server::listarAdjuntos);
  r.add("POST", "/api/ordenes/{id}/adjuntos", &Server::subirAdjunto);
  r.add("GET", "/api/ordenes/{id}/adjuntos/{adjId}", &Server::getAdjunto);
  r.add("DELETE", "/api/ordenes/{id}/adjuntos/{adjId}", &Server::borrarAdjunto);
  r.add("GET", "/api/resumen", &Server::getResumen);
  r.add("GET", "/api/catalogo", &Server::getCatalogo);
}

}  // namespace server
