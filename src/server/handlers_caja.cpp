// The till close: the open period, a close, the past closes and a close's
// 58 mm ticket. Any admitted device may close: staff close the till, and a
// close only adds a record.
#include "server/comprobante.hpp"
#include "server/documentos.hpp"
#include "server/json_http.hpp"
#include "server/server.hpp"
#include "texto.hpp"

namespace server {
namespace {

namespace mustache = kainjow::mustache;

constexpr size_t kMaxNota = 500;

// Counts UTF-8 code points by skipping continuation bytes, those of the form 10xxxxxx: "año" takes
// 4 bytes and counts as 3. Counting bytes would shorten the limit for notes with accents.
size_t caracteres(std::string_view s) {
  size_t n = 0;
  for (unsigned char b : s) n += (b & 0xC0) != 0x80;
  return n;
}

// Builds the values the "cierre" template reads. Amounts are turned into text here, all in the
// currency of `t`, so the template gets no raw numbers.
mustache::data datosCierre(const models::CierreCaja& k, const models::TallerInfo& t,
                           const documentos::URLSegura& logo) {
  const auto moneda = t.moneda();
  auto m = [&](double v) { return documentos::money(v, moneda); };
  mustache::data metodos{mustache::data::type::list};
  for (const auto& x : k.metodos) {
    mustache::data fila;
    fila.set("Metodo", documentos::datoTexto(x.metodo));
    fila.set("Monto", m(x.monto));
    metodos.push_back(fila);
  }
  mustache::data seguro, d;
  seguro.set("LogoURI", documentos::datoTexto(logo.texto));
  d.set("seguro", seguro);
  d.set("Taller", documentos::datosTaller(t));
  d.set("ID", std::to_string(k.id));
  // An empty `desde` prints as blank and is never passed to the date formatter; `creado_en` has no
  // such check.
  d.set("Desde", documentos::datoTexto(k.desde.empty() ? "" : documentos::formatoFecha(k.desde)));
  d.set("Hasta", documentos::formatoFecha(k.creado_en));
  d.set("Pagos", std::to_string(k.pagos));
  d.set("Metodos", metodos);
  d.set("Entra", m(k.efectivo_entra));
  // The sign is flipped for print: an `efectivo_sale` of 20 is formatted as -20, while
  // `efectivo_entra` keeps its sign.
  d.set("Sale", m(-k.efectivo_sale));
  d.set("Fondo", m(k.fondo));
  d.set("Esperado", m(k.esperado));
  d.set("Contado", m(k.contado));
  d.set("Diferencia", m(k.diferencia));
  d.set("Nota", documentos::datoTexto(k.nota));
  d.set("Dispositivo", documentos::datoTexto(k.dispositivo));
  return d;
}

}  // namespace

void Server::obtenerCaja(Peticion&, Response& res) {
  auto caja = Caja.Abierta();
  if (!caja) return manejarErrStore(res, caja.error());
  escribirJSON(res, 200, *caja);
}

// Every check comes before `Caja.Cerrar`, so a refused body records no close. `cifrasValidas`
// writes its own refusal, hence the bare return.
void Server::cerrarCaja(Peticion& p, Response& res) {
  models::CierreNuevo n;
  if (auto r = leerJSON(p, n); !r) return escribirError(res, 400, r.error().texto);
  if (!cifrasValidas(res, {{"fondo", n.fondo}, {"contado", n.contado}}, true)) return;
  // Trimmed before it is counted, so blanks around the note don't use up the limit: 500 characters
  // pass, 501 are refused.
  n.nota = recortado(n.nota);
  if (caracteres(n.nota) > kMaxNota)
    return escribirError(res, 400, "la nota no puede pasar de 500 caracteres");
  // Both amounts go through `aCentavos` before they reach the store.
  auto k = Caja.Cerrar(store::aCentavos(n.fondo), store::aCentavos(n.contado), n.nota);
  if (!k) return manejarErrStore(res, k.error());
  escribirJSON(res, 201, *k);
}

void Server::listarCierres(Peticion& p, Response& res) {
  auto pag = leerPagina(p, res, "antes");
  if (!pag) return;
  auto pagina = Caja.Pagina(pag->limite, pag->cursor);
  if (!pagina) return manejarErrStore(res, pagina.error());
  escribirJSON(res, 200, *pagina);
}

// Errors are plain text, not JSON as in the other handlers here, since this route answers with a
// page.
void Server::obtenerTicketCierre(Peticion& p, Response& res) {
  auto id = idDeRuta(p);
  if (!id) return escribirTexto(res, 400, "id inválido");
  auto k = Caja.Obtener(*id);
  // Must come before the general check below, which would turn a missing close into a 500.
  if (!k && k.error().noEncontrado) return escribirTexto(res, 404, "cierre no encontrado");
  if (!k) return escribirTexto(res, 500, "error interno: " + detallePublico(k.error().texto));
  models::TallerInfo taller;
  // Without the settings the ticket still prints, with its defaults.
  if (auto t = Ajustes.Obtener()) taller = std::move(*t);
  documentos::escribirPagina(
      res, plantillas->render("cierre", datosCierre(*k, taller, documentos::logoURI(Ajustes))));
}

}  // namespace server
