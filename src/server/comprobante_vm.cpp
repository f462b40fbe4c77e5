/*
 * Gathers an order and what belongs to it from the stores into one view model, then turns that
 * model into the template data for the ticket, the A4 sheet and the device label. vmComprobante
 * does the reading and has completarDesdeOrden work out the derived fields, so it comes first. The
 * datos functions read only the model and their arguments, never the stores. datosA4 wraps the
 * ticket's data instead of building its own, so a field added to datosComprobante reaches both
 * documents. Images and drawings travel under `seguro`, apart from the plain texts.
 */
#include "server/comprobante_vm.hpp"

#include "server/comprobante.hpp"
#include "texto.hpp"

namespace server::documentos {
namespace {

mustache::data datosOrden(const models::Orden& o) {
  mustache::data d;
  d.set("ID", std::to_string(o.id));
  d.set("ClienteNombre", datoTexto(o.cliente_nombre));
  d.set("IMEI", datoTexto(o.imei));
  d.set("Problema", datoTexto(o.problema));
  d.set("Diagnostico", datoTexto(o.diagnostico));
  d.set("PIN", datoTexto(o.pin));
  d.set("Notas", datoTexto(o.notas));
  d.set("DevolucionMotivo", datoTexto(o.devolucion_motivo));
  d.set("DevolucionDetalle", datoTexto(o.devolucion_detalle));
  // An optional that is not set becomes an empty text, so the key is there either way.
  d.set("Accesorios", datoTexto(o.accesorios.value_or("")));
  d.set("Condicion", datoTexto(o.condicion.value_or("")));
  return d;
}

// One line per payment: when, why, how and how much.
mustache::data datosPagos(const std::vector<models::Pago>& pagos, const Moneda& moneda) {
  mustache::data lista{mustache::data::type::list};
  for (const auto& p : pagos) {
    mustache::data d;
    d.set("Fecha", datoTexto(formatoFecha(p.creado_en)));
    d.set("Motivo", datoTexto(std::string(models::etiquetaMotivo(p.motivo))));
    d.set("Metodo", datoTexto(p.metodo));
    d.set("Monto", documentos::money(p.monto, moneda));
    lista.push_back(d);
  }
  return lista;
}

}  // namespace

// Needs only vm.O to be filled in and touches no store. Call it again after changing the order, or
// the derived fields go stale.
void completarDesdeOrden(ComprobanteVM& vm) {
  const auto& o = vm.O;
  auto patron = vistaPatron(o.patron);
  vm.PatronSVG = HTMLSeguro{std::move(patron.svgSeguro)};
  vm.PatronCap = std::move(patron.caption);
  vm.PatronTexto = std::move(patron.texto);
  vm.EquipoTxt = equipoTxt(o.equipo, o.marca, o.modelo);
  vm.EstadoTxt = estadoTxt(o.estado);
  vm.Fecha = formatoFecha(o.creado_en);
  // The balance is not held at zero: a cost of 100 with 130 paid gives -30.
  vm.Saldo = o.costo - o.abono;
  vm.EsDevuelto = o.estado == models::kEstadoDevuelto;
}

Resultado<ComprobanteVM> vmComprobante(const Fuentes& f, int64_t id) {
  ComprobanteVM vm;
  auto orden = f.ordenes.Obtener(id);
  // Only the order and the shop's data are indispensable; what is read after them may be absent
  // and leaves its field empty.
  if (!orden) return fallo("orden no encontrada");
  vm.O = std::move(*orden);
  auto taller = f.ajustes.Obtener();
  if (!taller) return fallo("no se pudieron leer los datos del taller");
  vm.Taller = std::move(*taller);
  vm.LogoURI = logoURI(f.ajustes);
  if (auto firma = f.ordenes.ObtenerFirma(id))
    vm.FirmaURI = URLSegura{dataURI("image/png", *firma)};
  // This has to follow the move into vm.O above, since all its results come from there.
  completarDesdeOrden(vm);
  // If the payments cannot be read the list stays empty, and the document is then built as for an
  // order without payments.
  if (auto pagos = f.pagos.DeOrden(id)) vm.Pagos = std::move(*pagos);
  // The phone written on the order wins; the client's record is consulted only when that is empty
  // and the order is linked to a client.
  vm.ClienteTel = vm.O.cliente_tel;
  if (vm.ClienteTel.empty() && vm.O.cliente_id) {
    if (auto c = f.clientes.Obtener(*vm.O.cliente_id)) vm.ClienteTel = c->telefono;
  }
  return vm;
}

mustache::data datosComprobante(const ComprobanteVM& vm) {
  // This local hides the function of the same name, which is why the calls below spell out
  // documentos::money.
  mustache::data money;
  const auto moneda = vm.Taller.moneda();
  money.set("Costo", documentos::money(vm.O.costo, moneda));
  money.set("Abono", documentos::money(vm.O.abono, moneda));
  money.set("Saldo", documentos::money(vm.Saldo, moneda));
  money.set("DevolucionReembolso", documentos::money(vm.O.devolucion_reembolso, moneda));
  mustache::data seguro;
  seguro.set("LogoURI", datoTexto(vm.LogoURI.texto));
  seguro.set("FirmaURI", datoTexto(vm.FirmaURI.texto));
  seguro.set("PatronSVG", datoTexto(vm.PatronSVG.texto));
  // The order number as a QR, for finding the order at pickup.
  if (auto qr = svgQR(std::to_string(vm.O.id))) seguro.set("QR", *qr);

  mustache::data d;
  d.set("Taller", datosTaller(vm.Taller));
  d.set("O", datosOrden(vm.O));
  d.set("ClienteTel", datoTexto(vm.ClienteTel));
  d.set("EquipoTxt", datoTexto(vm.EquipoTxt));
  d.set("EstadoTxt", datoTexto(vm.EstadoTxt));
  d.set("Fecha", datoTexto(vm.Fecha));
  d.set("PatronTexto", datoTexto(vm.PatronTexto));
  d.set("PatronCap", datoTexto(vm.PatronCap));
  d.set("EsDevuelto", mustache::data(vm.EsDevuelto));
  // The ticket's unlock section shows when any of the three has something.
  d.set("HayDesbloqueo", mustache::data(!vm.PatronSVG.texto.empty() || !vm.PatronTexto.empty() ||
                                        !vm.O.pin.empty()));
  // The ticket is the client's copy: the unlock code goes on it only when the
  // shop asked for it.
  d.set("ConClave", mustache::data(vm.Taller.clave_copia_cliente));
  d.set("EsEntregado", mustache::data(vm.O.estado == models::kEstadoEntregado));
  // The day promised matters while the device is still the shop's to hand back.
  if (vm.O.fecha_prometida && vm.O.estado != models::kEstadoEntregado && !vm.EsDevuelto)
    d.set("FechaPrometida", datoTexto(fechaMasDias(*vm.O.fecha_prometida, 0)));
  // The moment of delivery as it was recorded, never the last edit; the
  // warranty runs from its day.
  d.set("FechaEntrega", datoTexto(formatoFecha(vm.O.entregado_en)));
  // Without a warranty period or a recorded delivery the key is left out altogether. A delivery on
  // 2024-03-10 with 30 days gives 09/04/2024.
  if (vm.Taller.garantia_dias > 0 && !vm.O.entregado_en.empty())
    d.set("GarantiaHasta", datoTexto(fechaMasDias(vm.O.entregado_en, vm.Taller.garantia_dias)));
  if (!vm.O.devuelto_en.empty())
    d.set("FechaDevolucion", datoTexto(formatoFecha(vm.O.devuelto_en)));
  d.set("money", money);
  d.set("seguro", seguro);
  d.set("Pagos", datosPagos(vm.Pagos, moneda));
  // A Mustache section over the list repeats for each payment, so a heading that should appear
  // once needs a flag of its own.
  d.set("HayPagos", mustache::data(!vm.Pagos.empty()));
  return d;
}

mustache::data datosA4(const ComprobanteVM& vm) {
  mustache::data copias{mustache::data::type::list};
  // The customer's copy follows the shop's setting for the unlock code, while the workshop's copy
  // always has the flag on.
  for (auto [etiqueta, conClave] : {std::pair{"COPIA CLIENTE", vm.Taller.clave_copia_cliente},
                                    std::pair{"COPIA TALLER", true}}) {
    mustache::data copia;
    copia.set("Etiqueta", etiqueta);
    copia.set("ConClave", mustache::data(conClave));
    copias.push_back(copia);
  }
  mustache::data d;
  d.set("VM", datosComprobante(vm));
  d.set("Copias", copias);
  return d;
}

namespace {

// A few words of a text: cut at a word before `max` bytes, never inside a character.
std::string enPocasPalabras(std::string_view texto, size_t max) {
  std::string t = recortado(texto);
  if (t.size() <= max) return t;
  // `corte` is a byte index. The loop steps back over UTF-8 continuation bytes: with `max` 34 and
  // a two-byte character at 33 and 34, the cut moves to 33.
  size_t corte = max;
  while (corte > 0 && (static_cast<unsigned char>(t[corte]) & 0xC0) == 0x80) --corte;
  // A space counts only in the second half. With `max` 34 one at 17 or earlier is ignored and the
  // word is cut instead, so a long word cannot leave the label almost empty.
  if (auto espacio = t.rfind(' ', corte); espacio != std::string::npos && espacio > max / 2)
    corte = espacio;
  // The ellipsis is added after the cut, so the result can be slightly longer than `max` bytes.
  return recortado(std::string_view(t).substr(0, corte)) + "…";
}

std::string primerNombre(std::string_view nombre) {
  std::string n = recortado(nombre);
  // Without a space find gives npos, and substr then takes the whole name.
  return n.substr(0, n.find(' '));
}

}  // namespace

mustache::data datosEtiqueta(const ComprobanteVM& vm, std::string_view direccion,
                             std::string_view tamano) {
  // Any size other than "58" gets the small label, so an unknown value still produces one. The
  // choice sets the class, the page size and the room for the fault text together.
  const bool rollo = tamano == "58";
  mustache::data seguro;
  // When the address cannot be encoded the label goes out without its QR.
  if (auto qr = svgQR(direccion)) seguro.set("QR", *qr);
  mustache::data d;
  d.set("Numero", std::to_string(vm.O.id));
  d.set("Cliente", datoTexto(primerNombre(vm.O.cliente_nombre)));
  d.set("ClienteTel", datoTexto(vm.ClienteTel));
  // Brand and model tell two phones apart on a shelf; the kind, when that is all there is.
  auto marcaModelo = recortado(vm.O.marca + " " + vm.O.modelo);
  d.set("EquipoTxt", datoTexto(marcaModelo.empty() ? vm.EquipoTxt : marcaModelo));
  // The first ten characters of "DD/MM/YYYY HH:MM" are the day. A shorter or empty text is taken
  // whole, since substr from 0 cannot throw.
  d.set("Fecha", datoTexto(vm.Fecha.substr(0, 10)));
  d.set("Falla", datoTexto(enPocasPalabras(vm.O.problema, rollo ? 48 : 34)));
  d.set("Clase", rollo ? "rollo" : "chica");
  d.set("Pagina", rollo ? "58mm 40mm" : "50mm 25mm");
  d.set("seguro", seguro);
  return d;
}

}  // namespace server::documentos
