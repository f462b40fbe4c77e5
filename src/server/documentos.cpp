/*
 * Turns shop and sale records into the data the templates read, and sends the rendered page.
 * datosRecibo builds the receipt from its view model: it writes each amount in the shop's own
 * currency format, nests the result of datosTaller, and passes optional texts through datoTexto.
 * Nothing is kept between calls; escribirPagina comes last, once a template has been rendered.
 */
#include "server/documentos.hpp"

#include "server/comprobante.hpp"

namespace server::documentos {

URLSegura logoURI(store::Ajustes& ajustes) {
  auto logo = ajustes.ObtenerLogo();
  // The empty text left here becomes false in datosRecibo, so a receipt without a logo can leave
  // its image out.
  if (!logo) return {};
  return URLSegura{dataURI(logo->mime, logo->bytes)};
}

mustache::data datoTexto(const std::string& s) {
  if (s.empty()) return mustache::data(false);
  return mustache::data(s);
}

mustache::data datosTaller(const models::TallerInfo& t) {
  mustache::data d;
  // Only the name has a fallback; any other blank detail becomes false.
  d.set("Nombre", datoTexto(t.nombre.empty() ? models::kNombreTallerPorDefecto : t.nombre));
  d.set("Direccion", datoTexto(t.direccion));
  d.set("Telefono", datoTexto(t.telefono));
  d.set("RUC", datoTexto(t.ruc));
  d.set("Horario", datoTexto(t.horario));
  d.set("Garantia", datoTexto(t.garantia));
  d.set("Pie", datoTexto(t.pie));
  return d;
}

mustache::data datosRecibo(const ReciboVM& vm) {
  mustache::data items{mustache::data::type::list};
  const auto moneda = vm.Taller.moneda();
  for (const auto& it : vm.Venta.items) {
    mustache::data cant, money, linea;
    // The qualifier is needed: the local cant and money hide the formatting functions of the same
    // name.
    cant.set("Cantidad", documentos::cant(it.cantidad));
    money.set("PrecioUnit", documentos::money(it.precio_unit, moneda));
    money.set("Subtotal", documentos::money(it.subtotal, moneda));
    linea.set("Nombre", datoTexto(it.nombre));
    linea.set("cant", cant);
    linea.set("money", money);
    items.push_back(linea);
  }
  mustache::data venta, money, seguro, d;
  venta.set("ID", std::to_string(vm.Venta.id));
  venta.set("ClienteNombre", datoTexto(vm.Venta.cliente_nombre));
  venta.set("Items", items);
  money.set("Total", documentos::money(vm.Venta.total, moneda));
  mustache::data pagos{mustache::data::type::list};
  for (const auto& p : vm.Pagos) {
    mustache::data x;
    x.set("Metodo", datoTexto(p.metodo));
    x.set("Monto", documentos::money(p.monto, moneda));
    pagos.push_back(x);
  }
  d.set("Pagos", pagos);
  // Customer, product and payment names stay out of this group, because templates insert its
  // values unescaped.
  seguro.set("LogoURI", datoTexto(vm.LogoURI.texto));
  d.set("Taller", datosTaller(vm.Taller));
  d.set("Venta", venta);
  d.set("Fecha", datoTexto(vm.Fecha));
  d.set("money", money);
  d.set("seguro", seguro);
  return d;
}

void escribirPagina(Response& res, std::string html) {
  res.status = 200;
  res.set_header("Cache-Control", "no-store");
  res.set_content(std::move(html), "text/html; charset=utf-8");
}

}  // namespace server::documentos
