#pragma once
// What the printable documents share, and the sale receipt: the values that
// go in unescaped, the logo, the shop's details as template data, and the
// receipt's view model with the data its template receives.
#include <string>
#include <vector>

#include "models/pago.hpp"
#include "models/taller.hpp"
#include "models/venta.hpp"
#include "server/peticion.hpp"
#include "server/plantillas.hpp"
#include "store/ajustes.hpp"

namespace server::documentos {

// Values the program built itself (data URIs, the pattern drawing); they are
// the only ones a template inserts unescaped, under the name `seguro`.
struct URLSegura {
  std::string texto;
};
struct HTMLSeguro {
  std::string texto;
};

struct ReciboVM {
  models::TallerInfo Taller;
  models::VentaDetalle Venta;
  URLSegura LogoURI;
  std::string Fecha;
  std::vector<models::Pago> Pagos;  // how it was paid
};

// The logo as a data URI, or empty when there is none or it cannot be read.
URLSegura logoURI(store::Ajustes& ajustes);

// An empty text is false to the templates, so that {{#X}} shows a part only
// when X holds something.
mustache::data datoTexto(const std::string& s);
mustache::data datosTaller(const models::TallerInfo& t);

mustache::data datosRecibo(const ReciboVM& vm);

// A rendered page: 200, HTML, never cached (it shows live data).
void escribirPagina(Response& res, std::string html);

}  // namespace server::documentos
