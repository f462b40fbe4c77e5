#pragma once
// The HTTP service object: what start-up built, read by every request. Each
// handler is a method; the route table (rutas.cpp) names them all.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "copias/descarga.hpp"
#include "copias/gestor.hpp"
#include "copias/restaurar.hpp"
#include "cripto/cripto.hpp"
#include "db/db.hpp"
#include "db/reserva.hpp"
#include "embebidos.hpp"
#include "json/campos.hpp"
#include "server/acceso.hpp"
#include "server/guardia.hpp"
#include "server/peticion.hpp"
#include "server/router.hpp"
#include "store/adjuntos.hpp"
#include "store/ajustes.hpp"
#include "store/caja.hpp"
#include "store/clientes.hpp"
#include "store/dispositivos.hpp"
#include "store/equipos.hpp"
#include "store/exportar.hpp"
#include "store/gastos.hpp"
#include "store/historial.hpp"
#include "store/ordenes.hpp"
#include "store/pagos.hpp"
#include "store/papelera.hpp"
#include "store/productos.hpp"
#include "store/reportes.hpp"
#include "store/ventas.hpp"

namespace server {

namespace documentos {
class Plantillas;
struct ComprobanteVM;
}  // namespace documentos

// Application facts served at /api/info.
struct Info {
  std::string App = "Brevion";
  std::string Version = BREVION_VERSION;
  std::string Taller;
  std::string URL;
  std::string IP;
  int Puerto = 0;
  // Filled for each answer.
  std::vector<std::string> Estados;
  std::string CodigoAcceso;
  std::string URLConexion;
  std::string CarpetaDatos;  // shown in the settings: where the shop's data lives

  static constexpr const char* tipo = "Info";
  static constexpr auto campos = std::make_tuple(
      json::campo("app", &Info::App), json::campo("version", &Info::Version),
      json::campo("taller", &Info::Taller), json::campo("url", &Info::URL),
      json::campo("ip", &Info::IP), json::campo("puerto", &Info::Puerto),
      json::campo("estados", &Info::Estados), json::campo("codigo_acceso", &Info::CodigoAcceso),
      json::campo("url_conexion", &Info::URLConexion),
      json::campo("carpeta_datos", &Info::CarpetaDatos));
};

// What start-up hands to the service object; the stores are built from it.
// The owner of the running program (app::Programa) fills it.
struct Config {
  db::DB* db = nullptr;
  std::string carpetaDatos;   // holds taller.db, adjuntos, backups, clave.bin
  cripto::Cifrador cifrador;  // without a key it leaves values plain
  std::span<const embebidos::Archivo> estaticos;
  Info info;
  std::string codigoAcceso;
  copias::Gestor* copias = nullptr;                          // none: no copies on request
  std::shared_ptr<const documentos::Plantillas> plantillas;  // parsed at start-up
  // The free space kept on the data folder's disk (absent: the one for that
  // disk, db::reservaPara) and how many copies may be asked for in ten minutes.
  std::optional<std::uintmax_t> reservaLibre;
  int copiasPorVentana = 3;
  // The first wait imposed on a device past its free wrong codes; each next
  // one doubles it.
  std::chrono::seconds primeraEsperaCodigo{1};
};

class Server;
using Handler = void (Server::*)(Peticion&, Response&);

// The service object: every request runs through `atender`, which reaches
// the handlers below through the route table (rutas.cpp). The stores are
// its own; nothing outside reaches them.
class Server {
 public:
  Server(Config cfg, store::Adjuntos adjuntos);

  // Application facts, as served at /api/info.
  const Info& info() const { return info_; }
  // The live access code, read and replaced under a lock.
  std::string codigoAcceso() const;
  void cambiarCodigoAcceso(std::string codigo);
  // What the request proves: the PC, a named device's session, the live code.
  Credencial credencial(const httplib::Request& req);
  // Addresses where a named device was seen lately: their connections are
  // admitted from a pool that strangers cannot fill.
  const DireccionesConocidas& direccionesConocidas() const { return conocidas_; }
  bool autorizado(const httplib::Request& req);
  // The base URL, then "/entrar?c=" and the live code when there is one.
  std::string urlConexion() const;

  // Runs one request through logger, gate and router.
  void atender(const httplib::Request& req, Response& res, const httplib::ContentReader* lector);
  // Requests in progress, so that shutdown can wait for them.
  int enCurso() const { return enCurso_.load(); }

 private:
  // Entry, app info, QR, manifest (acceso.cpp, handlers_info.cpp, handlers_manifest.cpp).
  void entrar(Peticion& p, Response& res);
  void regenerarAcceso(Peticion& p, Response& res);
  // Named devices and owner mode (handlers_dispositivos.cpp).
  void obtenerSesion(Peticion& p, Response& res);
  void crearDispositivo(Peticion& p, Response& res);
  void listarDispositivos(Peticion& p, Response& res);
  void quitarDispositivo(Peticion& p, Response& res);
  void entrarModoDueno(Peticion& p, Response& res);
  void salirModoDueno(Peticion& p, Response& res);
  void guardarPinDueno(Peticion& p, Response& res);
  void obtenerInfo(Peticion& p, Response& res);
  void obtenerQR(Peticion& p, Response& res);
  void obtenerManifest(Peticion& p, Response& res);
  // Copias, their second folder, downloads and restores (handlers_copias.cpp,
  // handlers_restaurar.cpp).
  void listarCopias(Peticion& p, Response& res);
  void crearCopia(Peticion& p, Response& res);
  void obtenerCarpetaCopias(Peticion& p, Response& res);
  void guardarCarpetaCopias(Peticion& p, Response& res);
  void prepararDescarga(Peticion& p, Response& res);
  void estadoDescarga(Peticion& p, Response& res);
  void descargarCopia(Peticion& p, Response& res);
  void restaurarCopia(Peticion& p, Response& res);
  void restaurarArchivo(Peticion& p, Response& res);
  void obtenerRestauracionAnterior(Peticion& p, Response& res);
  void deshacerRestauracion(Peticion& p, Response& res);
  void descartarRestauracion(Peticion& p, Response& res);
  void responderRestauracion(const copias::ResultadoRestaurar& r, Response& res,
                             std::string_view linea);
  // The records as CSV for a spreadsheet.
  void exportarCSV(Peticion& p, Response& res);
  // A device's earlier orders, and a client's devices.
  void historialEquipo(Peticion& p, Response& res);
  void equiposDeCliente(Peticion& p, Response& res);
  // The change history: one order's, and the shop's (owner only).
  void historialOrden(Peticion& p, Response& res);
  void historialTaller(Peticion& p, Response& res);
  void listarPapelera(Peticion& p, Response& res);
  void restaurarDePapelera(Peticion& p, Response& res);
  void eliminarDePapelera(Peticion& p, Response& res);
  void vaciarPapelera(Peticion& p, Response& res);
  // Static files of the embedded web folder.
  void servirEstatico(Peticion& p, Response& res);
  // The home page with the start-up's first answers for this request in it.
  void servirInicio(Peticion& p, Response& res, std::string_view pagina);
  std::string respuestasIniciales(const Peticion& p);
  // Clients.
  void listarClientes(Peticion& p, Response& res);
  void obtenerCliente(Peticion& p, Response& res);
  void crearCliente(Peticion& p, Response& res);
  void actualizarCliente(Peticion& p, Response& res);
  void eliminarCliente(Peticion& p, Response& res);
  void listarOrdenesCliente(Peticion& p, Response& res);
  // Work orders, their delivery, return without repair and signature, counts,
  // the work board and catalogue.
  void listarOrdenes(Peticion& p, Response& res);
  void obtenerOrden(Peticion& p, Response& res);
  void crearOrden(Peticion& p, Response& res);
  void actualizarOrden(Peticion& p, Response& res);
  void eliminarOrden(Peticion& p, Response& res);
  void devolverOrden(Peticion& p, Response& res);
  void entregarOrden(Peticion& p, Response& res);
  void cambiarEstadoOrden(Peticion& p, Response& res);
  void obtenerTablero(Peticion& p, Response& res);
  void listarPorCobrar(Peticion& p, Response& res);
  void listarListos(Peticion& p, Response& res);
  void listarAtrasadas(Peticion& p, Response& res);
  void listarVencidas(Peticion& p, Response& res);
  void obtenerFirma(Peticion& p, Response& res);
  void subirFirma(Peticion& p, Response& res);
  void eliminarFirma(Peticion& p, Response& res);
  void obtenerResumen(Peticion& p, Response& res);
  void obtenerCatalogo(Peticion& p, Response& res);
  // Order attachments.
  void listarAdjuntos(Peticion& p, Response& res);
  void subirAdjunto(Peticion& p, Response& res);
  void obtenerAdjunto(Peticion& p, Response& res);
  void eliminarAdjunto(Peticion& p, Response& res);
  // Settings and logo (handlers_ajustes.cpp).
  void obtenerAjustes(Peticion& p, Response& res);
  void actualizarAjustes(Peticion& p, Response& res);
  void marcarConfigurado(Peticion& p, Response& res);
  void obtenerLogo(Peticion& p, Response& res);
  void subirLogo(Peticion& p, Response& res);
  void eliminarLogo(Peticion& p, Response& res);
  // Products and stock (handlers_productos.cpp).
  void listarProductos(Peticion& p, Response& res);
  void crearProducto(Peticion& p, Response& res);
  void obtenerProducto(Peticion& p, Response& res);
  void actualizarProducto(Peticion& p, Response& res);
  void eliminarProducto(Peticion& p, Response& res);
  void ajustarStock(Peticion& p, Response& res);
  std::optional<models::Producto> leerProducto(Peticion& p, Response& res);
  // Repair expenses (handlers_gastos.cpp).
  void listarGastos(Peticion& p, Response& res);
  void crearGasto(Peticion& p, Response& res);
  void eliminarGasto(Peticion& p, Response& res);
  // Payments of an order (handlers_pagos.cpp).
  void listarPagosOrden(Peticion& p, Response& res);
  void registrarPago(Peticion& p, Response& res);
  // Counter sales (handlers_ventas.cpp) and the period report (handlers_reportes.cpp).
  void listarVentas(Peticion& p, Response& res);
  void crearVenta(Peticion& p, Response& res);
  void obtenerReportes(Peticion& p, Response& res);
  // The till close and its 58 mm ticket (handlers_caja.cpp).
  void obtenerCaja(Peticion& p, Response& res);
  void cerrarCaja(Peticion& p, Response& res);
  void listarCierres(Peticion& p, Response& res);
  void obtenerTicketCierre(Peticion& p, Response& res);
  // Printable pages: an order's ticket and A4 sheet, a sale's receipt
  // (handlers_comprobante.cpp, handlers_recibo.cpp).
  void obtenerComprobante(Peticion& p, Response& res);
  void obtenerHojaA4(Peticion& p, Response& res);
  void obtenerEtiqueta(Peticion& p, Response& res);
  void obtenerReciboVenta(Peticion& p, Response& res);

  void registrarRutas();
  // Whether the route's handler needs owner mode once an owner PIN is set
  // (the table beside the routes, rutas.cpp).
  static bool soloDueno(Handler h);
  // Answers 403 and says false when the route needs owner mode that the
  // request does not hold.
  bool permitidoAlDueno(Handler h, const Peticion& p, Response& res);
  bool pinPuesto();
  // Once a PIN is set, staff do not see the profit and expense figures nor the
  // unlock pattern and PIN of an order that left the shop, and do not change
  // the price or payments of a delivered one; the owner does.
  bool veLoDelDueno(const Peticion& p);
  static void ocultarClaves(models::Orden& o);
  Resultado<documentos::ComprobanteVM> comprobanteDe(const Peticion& p, int64_t id);
  bool cambioDeDueno(const Peticion& p, int64_t id, models::Orden& nueva, Response& res);
  // The access gate: the request's credential when it may go on; otherwise
  // it answered. `registrar` turns false for an answer that the log counts in
  // summary.
  std::optional<Credencial> gateAcceso(const httplib::Request& req, Response& res, bool& registrar);
  void anotarVisto(const Credencial& c, const std::string& ip);
  // 429 to a device that tried too many wrong codes: the entry page for a
  // page load, JSON otherwise.
  void rechazarPorIntentos(const httplib::Request& req, Response& res,
                           std::chrono::milliseconds espera);
  void enrutar(const httplib::Request& req, Response& res, const httplib::ContentReader* lector,
               bool gzipAceptado, Credencial quien);

  store::Clientes Clientes;
  store::Ordenes Ordenes;
  store::Adjuntos Adjuntos;
  store::Ajustes Ajustes;
  store::Gastos Gastos;
  store::Pagos Pagos;
  store::Caja Caja;
  store::Productos Productos;
  store::Ventas Ventas;
  store::Reportes Reportes;
  store::Exportar Exportar;
  store::Equipos Equipos;
  store::Dispositivos Dispositivos;
  store::Historial Historial;
  store::Papelera Papelera;
  std::span<const embebidos::Archivo> Static;
  Info info_;
  copias::Gestor* Copias;  // may be absent
  // Archives of a whole copy being downloaded; absent without a data folder.
  std::unique_ptr<copias::Descargas> Descargas;
  // The data folder's disk, shared by every write that streams to it.
  db::Espacio espacio_;
  // Restores in place; absent without backups.
  std::unique_ptr<copias::Restaurador> Restaurador;
  std::shared_ptr<const documentos::Plantillas> plantillas;

  Router<Handler> router_;
  mutable std::mutex muCodigo_;
  std::string codigo_;
  std::mutex muRegenerar_;  // a regeneration stores and replaces the code as one step
  FrenoCodigos freno_;      // wrong codes per device
  FrenoCodigos frenoPin_;   // wrong owner PINs per device, the PC's too
  ModoDueno modoDueno_;
  DireccionesConocidas conocidas_;
  std::mutex muVisto_;
  std::map<int64_t, Reloj::time_point> vistoEscrito_;
  std::atomic<int> enCurso_{0};
  std::optional<std::uintmax_t> reservaLibre_;
  std::mutex muCopia_;  // held by the copy asked for over HTTP while it runs
  // Heavy jobs each device may ask for in ten minutes.
  copias::Ritmo ritmoCopias_;
  copias::Ritmo ritmoDescargas_;
  copias::Ritmo ritmoRestauraciones_;
  // 429 with Retry-After when the device asked for too many of these jobs.
  bool aRitmo(copias::Ritmo& ritmo, const Peticion& p, Response& res, std::string_view texto);
};

}  // namespace server
