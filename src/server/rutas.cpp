// The whole API, one route a line: method, pattern, handler. Everything no
// route takes goes to the embedded web client's files. Below it, the routes
// that need owner mode.
#include <algorithm>
#include <array>

#include "server/server.hpp"

namespace server {

// The constructor runs this once: add appends to the router's vector without a lock, so the table
// has to be complete before requests search it. Duplicates are not detected: when two patterns
// match with the same number of literals, buscar keeps the one added first, and a repeated line
// would never run.
void Server::registrarRutas() {
  auto& r = router_;
  r.add("GET", "/api/clientes", &Server::listarClientes);
  // The method is part of the match, not a later check: PUT on /api/clientes finds no route and
  // goes to servirEstatico, as an unknown path does.
  r.add("POST", "/api/clientes", &Server::crearCliente);
  // {id} takes any non-empty segment as text: /api/clientes/abc reaches this handler too, with
  // "abc" as the value.
  r.add("GET", "/api/clientes/{id}", &Server::obtenerCliente);
  r.add("PUT", "/api/clientes/{id}", &Server::actualizarCliente);
  r.add("DELETE", "/api/clientes/{id}", &Server::eliminarCliente);
  r.add("GET", "/api/clientes/{id}/ordenes", &Server::listarOrdenesCliente);
  // respuestasIniciales looks up this path, and those of tablero, resumen, info and ajustes, and
  // runs their handlers for the home page without a body reader. If one changes here but not in
  // kRutasIniciales, its answer silently drops out of the page.
  r.add("GET", "/api/ordenes", &Server::listarOrdenes);
  r.add("POST", "/api/ordenes", &Server::crearOrden);
  r.add("GET", "/api/ordenes/{id}", &Server::obtenerOrden);
  r.add("PUT", "/api/ordenes/{id}", &Server::actualizarOrden);
  r.add("DELETE", "/api/ordenes/{id}", &Server::eliminarOrden);
  r.add("POST", "/api/ordenes/{id}/devolucion", &Server::devolverOrden);
  r.add("POST", "/api/ordenes/{id}/entrega", &Server::entregarOrden);
  r.add("POST", "/api/ordenes/{id}/estado", &Server::cambiarEstadoOrden);
  r.add("GET", "/api/ordenes/{id}/firma", &Server::obtenerFirma);
  r.add("POST", "/api/ordenes/{id}/firma", &Server::subirFirma);
  r.add("DELETE", "/api/ordenes/{id}/firma", &Server::eliminarFirma);
  r.add("GET", "/api/ordenes/{id}/adjuntos", &Server::listarAdjuntos);
  r.add("POST", "/api/ordenes/{id}/adjuntos", &Server::subirAdjunto);
  // The two wildcards need different names: parametro returns the first pair with the name asked
  // for, so a second {id} could not be read through it. A name the pattern lacks gives an empty
  // string, not an error.
  r.add("GET", "/api/ordenes/{id}/adjuntos/{adjId}", &Server::obtenerAdjunto);
  r.add("DELETE", "/api/ordenes/{id}/adjuntos/{adjId}", &Server::eliminarAdjunto);
  r.add("GET", "/api/resumen", &Server::obtenerResumen);
  r.add("GET", "/api/tablero", &Server::obtenerTablero);
  r.add("GET", "/api/tablero/por-cobrar", &Server::listarPorCobrar);
  r.add("GET", "/api/tablero/listos", &Server::listarListos);
  r.add("GET", "/api/tablero/atrasadas", &Server::listarAtrasadas);
  r.add("GET", "/api/tablero/vencidas", &Server::listarVencidas);
  r.add("GET", "/api/catalogo", &Server::obtenerCatalogo);
  r.add("GET", "/api/ordenes/{id}/gastos", &Server::listarGastos);
  r.add("POST", "/api/ordenes/{id}/gastos", &Server::crearGasto);
  r.add("DELETE", "/api/ordenes/{id}/gastos/{gastoId}", &Server::eliminarGasto);
  r.add("GET", "/api/ordenes/{id}/pagos", &Server::listarPagosOrden);
  r.add("POST", "/api/ordenes/{id}/pagos", &Server::registrarPago);
  r.add("GET", "/api/reportes", &Server::obtenerReportes);
  r.add("GET", "/api/caja", &Server::obtenerCaja);
  r.add("POST", "/api/caja/cierres", &Server::cerrarCaja);
  r.add("GET", "/api/caja/cierres", &Server::listarCierres);
  r.add("GET", "/api/productos", &Server::listarProductos);
  r.add("POST", "/api/productos", &Server::crearProducto);
  r.add("GET", "/api/productos/{id}", &Server::obtenerProducto);
  r.add("PUT", "/api/productos/{id}", &Server::actualizarProducto);
  r.add("DELETE", "/api/productos/{id}", &Server::eliminarProducto);
  r.add("POST", "/api/productos/{id}/stock", &Server::ajustarStock);
  r.add("GET", "/api/ventas", &Server::listarVentas);
  r.add("POST", "/api/ventas", &Server::crearVenta);
  r.add("GET", "/api/ajustes", &Server::obtenerAjustes);
  r.add("PUT", "/api/ajustes", &Server::actualizarAjustes);
  r.add("POST", "/api/ajustes/configurado", &Server::marcarConfigurado);
  r.add("GET", "/api/logo", &Server::obtenerLogo);
  r.add("POST", "/api/logo", &Server::subirLogo);
  r.add("DELETE", "/api/logo", &Server::eliminarLogo);
  // Paths outside /api/ are reached in the same way as the others: gateAcceso has let the request
  // through before enrutar looks for a route.
  r.add("GET", "/orden/{id}/comprobante", &Server::obtenerComprobante);
  r.add("GET", "/orden/{id}/a4", &Server::obtenerHojaA4);
  r.add("GET", "/orden/{id}/etiqueta", &Server::obtenerEtiqueta);
  r.add("GET", "/venta/{id}/recibo", &Server::obtenerReciboVenta);
  r.add("GET", "/caja/{id}/ticket", &Server::obtenerTicketCierre);
  r.add("GET", "/api/info", &Server::obtenerInfo);
  r.add("GET", "/qr.png", &Server::obtenerQR);
  r.add("GET", "/manifest.webmanifest", &Server::obtenerManifest);
  r.add("GET", "/entrar", &Server::entrar);
  r.add("POST", "/api/acceso/regenerar", &Server::regenerarAcceso);
  r.add("GET", "/api/sesion", &Server::obtenerSesion);
  r.add("GET", "/api/dispositivos", &Server::listarDispositivos);
  r.add("POST", "/api/dispositivos", &Server::crearDispositivo);
  r.add("DELETE", "/api/dispositivos/{id}", &Server::quitarDispositivo);
  // Left out of soloDueno, unlike the PIN route below: a device that is not in owner mode yet must
  // be able to reach it.
  r.add("POST", "/api/dueno", &Server::entrarModoDueno);
  r.add("DELETE", "/api/dueno", &Server::salirModoDueno);
  r.add("PUT", "/api/dueno/pin", &Server::guardarPinDueno);
  r.add("GET", "/api/backups", &Server::listarCopias);
  r.add("POST", "/api/backup", &Server::crearCopia);
  r.add("GET", "/api/backups/carpeta", &Server::obtenerCarpetaCopias);
  r.add("PUT", "/api/backups/carpeta", &Server::guardarCarpetaCopias);
  r.add("POST", "/api/copia", &Server::prepararDescarga);
  // Preparing, fetching and asking for the state of a download are all in soloDueno, so holding
  // the token does not replace owner mode.
  r.add("GET", "/api/copia/{token}", &Server::descargarCopia);
  r.add("GET", "/api/copia/{token}/estado", &Server::estadoDescarga);
  r.add("POST", "/api/restaurar", &Server::restaurarArchivo);
  r.add("POST", "/api/restaurar/copia", &Server::restaurarCopia);
  // soloDueno lists the DELETE of this path but not this GET.
  r.add("GET", "/api/restaurar/anterior", &Server::obtenerRestauracionAnterior);
  r.add("POST", "/api/restaurar/deshacer", &Server::deshacerRestauracion);
  r.add("DELETE", "/api/restaurar/anterior", &Server::descartarRestauracion);
  r.add("GET", "/api/exportar/{tipo}", &Server::exportarCSV);
  r.add("GET", "/api/equipos/historial", &Server::historialEquipo);
  r.add("GET", "/api/clientes/{id}/equipos", &Server::equiposDeCliente);
  r.add("GET", "/api/ordenes/{id}/historial", &Server::historialOrden);
  r.add("GET", "/api/historial", &Server::historialTaller);
  r.add("GET", "/api/papelera", &Server::listarPapelera);
  r.add("POST", "/api/papelera/{id}/restaurar", &Server::restaurarDePapelera);
  r.add("DELETE", "/api/papelera/{id}", &Server::eliminarDePapelera);
  // An empty id cannot turn a single deletion into this one: "/api/papelera/" keeps its slash in
  // limpiarRuta and splits into "api", "papelera" and "". That is one segment too many for this
  // pattern, and {id} refuses an empty segment, so neither DELETE runs.
  r.add("DELETE", "/api/papelera", &Server::vaciarPapelera);
}

// Once an owner PIN is set, these need a device in owner mode: what can undo
// the shop's data, give it away or lock others out. Without a PIN everything
// stays open, as it was.
bool Server::soloDueno(Handler h) {
  // A handler missing from this list is not held to owner mode, so a new route that needs it takes
  // a line here as well as in registrarRutas. The array deduces its element type, which works only
  // while all the entries share one signature.
  static const std::array kSoloDueno = {
      &Server::restaurarArchivo,     &Server::restaurarCopia,
      &Server::deshacerRestauracion, &Server::descartarRestauracion,
      &Server::prepararDescarga,     &Server::estadoDescarga,
      &Server::descargarCopia,       &Server::guardarCarpetaCopias,
      &Server::exportarCSV,          &Server::regenerarAcceso,
      &Server::quitarDispositivo,    &Server::guardarPinDueno,
      &Server::actualizarAjustes,    &Server::subirLogo,
      &Server::eliminarLogo,         &Server::eliminarOrden,
      &Server::eliminarCliente,      &Server::eliminarProducto,
      &Server::eliminarAdjunto,      &Server::eliminarGasto,
      &Server::historialTaller,      &Server::listarPapelera,
      &Server::restaurarDePapelera,  &Server::eliminarDePapelera,
      &Server::vaciarPapelera,
  };
  // The comparison is by handler, not by path or method: a listed handler registered under a
  // second path keeps its restriction.
  return std::find(kSoloDueno.begin(), kSoloDueno.end(), h) != kSoloDueno.end();
}

}  // namespace server
