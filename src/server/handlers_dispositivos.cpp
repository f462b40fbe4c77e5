// Named devices and owner mode: who this browser is, naming it once, the list
// and removal of devices, entering and leaving owner mode, the owner PIN.
#include "registro/registro.hpp"
#include "server/json_http.hpp"
#include "server/server.hpp"
#include "texto.hpp"

namespace server {
namespace {

constexpr size_t kNombreMaximo = 80;  // bytes

// What the web client needs to know about itself.
struct EstadoSesion {
  std::string tipo;  // "pc", "dispositivo", "codigo" or "abierto"
  int64_t dispositivo_id = 0;
  std::string dispositivo;
  bool dueno = false;
  int64_t dueno_segundos = 0;
  bool pin_dueno = false;  // an owner PIN is set
  static constexpr auto campos =
      std::make_tuple(json::campo("tipo", &EstadoSesion::tipo),
                      json::campo("dispositivo_id", &EstadoSesion::dispositivo_id),
                      json::campo("dispositivo", &EstadoSesion::dispositivo),
                      json::campo("dueno", &EstadoSesion::dueno),
                      json::campo("dueno_segundos", &EstadoSesion::dueno_segundos),
                      json::campo("pin_dueno", &EstadoSesion::pin_dueno));
};

struct NombreDispositivo {
  std::string nombre;
  static constexpr const char* tipo = "NombreDispositivo";
  static constexpr auto campos = std::make_tuple(json::campo("nombre", &NombreDispositivo::nombre));
};

struct PinDueno {
  std::string pin;
  static constexpr const char* tipo = "PinDueno";
  static constexpr auto campos = std::make_tuple(json::campo("pin", &PinDueno::pin));
};

struct DispositivoListado {
  int64_t id = 0;
  std::string nombre, creado_en, visto_en, ip;
  bool actual = false;
  static constexpr auto campos =
      std::make_tuple(json::campo("id", &DispositivoListado::id),
                      json::campo("nombre", &DispositivoListado::nombre),
                      json::campo("creado_en", &DispositivoListado::creado_en),
                      json::campo("visto_en", &DispositivoListado::visto_en),
                      json::campo("ip", &DispositivoListado::ip),
                      json::campo("actual", &DispositivoListado::actual));
};

// The refusal of an owner-only route: the flag lets the web client ask for
// the PIN in place instead of showing the message.
struct RechazoDueno {
  std::string error;
  bool pin_dueno = true;
  static constexpr auto campos =
      std::make_tuple(json::campo("error", &RechazoDueno::error),
                      json::campo("pin_dueno", &RechazoDueno::pin_dueno));
};

const char* textoTipo(Credencial::Tipo t) {
  switch (t) {
    case Credencial::Tipo::PC:
      return "pc";
    case Credencial::Tipo::Dispositivo:
      return "dispositivo";
    case Credencial::Tipo::Codigo:
      return "codigo";
    default:
      return "abierto";
  }
}

// The PIN of a body, or the 400 written.
std::optional<std::string> leerPin(Peticion& p, Response& res) {
  PinDueno b;
  if (auto r = leerJSON(p, b); !r) {
    escribirError(res, 400, r.error().texto);
    return std::nullopt;
  }
  if (!pinValido(b.pin)) {
    escribirError(res, 400, "El PIN de dueño tiene de 4 a 8 dígitos.");
    return std::nullopt;
  }
  return b.pin;
}

}  // namespace

bool Server::pinPuesto() {
  auto r = Dispositivos.RegistroPin();
  // An unreadable record is treated as set: owner routes stay closed.
  return !r || !r->empty();
}

bool Server::permitidoAlDueno(Handler h, const Peticion& p, Response& res) {
  if (!soloDueno(h) || p.quien.dueno || !pinPuesto()) return true;
  escribirJSON(res, 403, RechazoDueno{"Hace falta el PIN de dueño para hacer esto."});
  return false;
}

bool Server::veLoDelDueno(const Peticion& p) {
  return p.quien.dueno || !pinPuesto();
}

namespace {
bool salioDelTaller(std::string_view estado) {
  return estado == models::kEstadoEntregado || estado == models::kEstadoDevuelto;
}
}  // namespace

void Server::ocultarClaves(models::Orden& o) {
  if (!salioDelTaller(o.estado)) return;
  o.patron.clear();
  o.pin.clear();
}

// For staff, an order that left the shop keeps its stored keys (they were not
// shown, so the form sends them blank) and its price and payments. True when
// the change may go on; otherwise the refusal was written.
bool Server::cambioDeDueno(const Peticion& p, int64_t id, models::Orden& nueva, Response& res) {
  if (veLoDelDueno(p)) return true;
  auto guardada = Ordenes.Obtener(id);
  if (!guardada || !salioDelTaller(guardada->estado)) return true;  // the update answers
  nueva.patron = guardada->patron;
  nueva.pin = guardada->pin;
  if (nueva.costo == guardada->costo && nueva.abono == guardada->abono) return true;
  escribirJSON(
      res, 403,
      RechazoDueno{
          "Hace falta el PIN de dueño para cambiar el precio o los pagos de una orden entregada."});
  return false;
}

void Server::obtenerSesion(Peticion& p, Response& res) {
  EstadoSesion e;
  e.tipo = textoTipo(p.quien.tipo);
  e.dispositivo_id = p.quien.dispositivo;
  e.dispositivo = p.quien.nombre;
  e.dueno_segundos = p.quien.dispositivo ? modoDueno_.restante(p.quien.dispositivo) : 0;
  e.dueno = e.dueno_segundos > 0;
  e.pin_dueno = pinPuesto();
  escribirJSON(res, 200, e);
}

// Names this browser: a session of its own, whose token replaces whatever
// its cookie held.
void Server::crearDispositivo(Peticion& p, Response& res) {
  NombreDispositivo b;
  if (auto r = leerJSON(p, b); !r) return escribirError(res, 400, r.error().texto);
  auto nombre = recortado(b.nombre);
  if (nombre.empty()) return escribirError(res, 400, "Escribe un nombre para este dispositivo.");
  if (nombre.size() > kNombreMaximo)
    return escribirError(res, 400, "El nombre del dispositivo es demasiado largo.");
  auto token = nuevoToken();
  auto d = Dispositivos.Crear(nombre, huellaToken(token), p.http().remote_addr);
  if (!d) return manejarErrStore(res, d.error());
  registro::registrar("acceso: dispositivo nuevo «" + nombre + "» desde " + p.http().remote_addr);
  res.set_header("Set-Cookie", cookieAcceso(token));
  escribirJSON(res, 201, *d);
}

void Server::listarDispositivos(Peticion& p, Response& res) {
  auto l = Dispositivos.Listar();
  if (!l) return manejarErrStore(res, l.error());
  std::vector<DispositivoListado> out;
  out.reserve(l->size());
  for (auto& d : *l)
    out.push_back({d.id, std::move(d.nombre), std::move(d.creado_en), std::move(d.visto_en),
                   std::move(d.ip), d.id == p.quien.dispositivo});
  escribirJSON(res, 200, out);
}

// Removed at once: the device's next request finds no session.
void Server::quitarDispositivo(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirError(res, 404, "dispositivo no encontrado");
  if (*id == store::kDispositivoPC)
    return escribirError(res, 400, "El PC del taller no se puede quitar.");
  if (auto r = Dispositivos.Quitar(*id); !r) {
    if (r.error().noEncontrado) return escribirError(res, 404, "dispositivo no encontrado");
    return manejarErrStore(res, r.error());
  }
  modoDueno_.salir(*id);
  conocidas_.olvidar(*id);
  res.status = 204;
}

void Server::entrarModoDueno(Peticion& p, Response& res) {
  const auto& remota = p.http().remote_addr;
  if (auto espera = frenoPin_.turno(remota); espera.count() > 0) {
    p.descartarResto();
    res.set_header("Retry-After",
                   std::to_string(std::chrono::ceil<std::chrono::seconds>(espera).count()));
    return escribirError(
        res, 429, "Demasiados intentos con un PIN incorrecto. Espera y vuelve a intentarlo.");
  }
  auto pin = leerPin(p, res);
  if (!pin) return;
  if (p.quien.dispositivo == 0)
    return escribirError(res, 403, "Ponle nombre a este dispositivo para entrar en modo dueño.");
  auto registro = Dispositivos.RegistroPin();
  if (!registro) return manejarErrStore(res, registro.error());
  if (registro->empty()) return escribirError(res, 409, "Todavía no hay un PIN de dueño.");
  if (!pinCoincide(*pin, *registro)) {
    if (auto linea = frenoPin_.fallo(remota, *pin)) registro::registrar(*linea);
    return escribirError(res, 403, "PIN incorrecto.");
  }
  frenoPin_.acierto(remota);
  modoDueno_.entrar(p.quien.dispositivo);
  registro::registrar("acceso: modo dueño en «" + p.quien.nombre + "»");
  p.quien.dueno = true;
  obtenerSesion(p, res);
}

void Server::salirModoDueno(Peticion& p, Response& res) {
  if (p.quien.dispositivo) modoDueno_.salir(p.quien.dispositivo);
  res.status = 204;
}

// The first PIN is set at the PC; a later one by whoever is in owner mode (the
// route table sees to that). Whoever sets it is in owner mode after.
void Server::guardarPinDueno(Peticion& p, Response& res) {
  auto pin = leerPin(p, res);
  if (!pin) return;
  auto registro = Dispositivos.RegistroPin();
  if (!registro) return manejarErrStore(res, registro.error());
  if (registro->empty() && p.quien.tipo != Credencial::Tipo::PC)
    return escribirError(res, 403,
                         "El PIN de dueño se pone por primera vez desde el PC del taller.");
  auto nuevo = registroDePin(*pin);
  if (nuevo.empty()) return escribirError(res, 500, "error interno: no se pudo guardar el PIN");
  if (auto r = Dispositivos.GuardarRegistroPin(nuevo); !r) return manejarErrStore(res, r.error());
  if (p.quien.dispositivo) modoDueno_.entrar(p.quien.dispositivo);
  registro::registrar("acceso: PIN de dueño guardado desde «" + p.quien.nombre + "»");
  obtenerSesion(p, res);
}

}  // namespace server
