#pragma once
// The view model of an order's two documents (ticket and A4 sheet), how it is
// read from the stores, and the data each template receives.
#include <cstdint>
#include <string>
#include <vector>

#include "error.hpp"
#include "models/orden.hpp"
#include "models/taller.hpp"
#include "server/documentos.hpp"
#include "store/ajustes.hpp"
#include "store/clientes.hpp"
#include "store/ordenes.hpp"
#include "store/pagos.hpp"

namespace server::documentos {

struct ComprobanteVM {
  models::TallerInfo Taller;
  models::Orden O;
  std::string ClienteTel;
  std::string EquipoTxt;
  std::string EstadoTxt;
  std::string Fecha;
  double Saldo = 0;
  URLSegura LogoURI;
  URLSegura FirmaURI;
  HTMLSeguro PatronSVG;
  std::string PatronTexto;
  std::string PatronCap;
  bool EsDevuelto = false;
  std::vector<models::Pago> Pagos;  // oldest first
};

// The stores the order documents read.
struct Fuentes {
  store::Ordenes& ordenes;
  store::Ajustes& ajustes;
  store::Clientes& clientes;
  store::Pagos& pagos;
};

// Its error text is shown to the user: "orden no encontrada" or "no se
// pudieron leer los datos del taller". A missing logo, signature or client
// never fails it.
Resultado<ComprobanteVM> vmComprobante(const Fuentes& f, int64_t id);

// The fields computed from the order alone: pattern, device, state, date,
// balance and return flag.
void completarDesdeOrden(ComprobanteVM& vm);

// What the ticket receives, and what the A4 sheet receives: the same under
// `VM`, with the two copy labels in `Copias`, customer first.
mustache::data datosComprobante(const ComprobanteVM& vm);
mustache::data datosA4(const ComprobanteVM& vm);
// The label stuck on the device: its number, a QR of `direccion` (where the
// order opens in the web client), the client, the device, the day in and the
// fault in a few words; `tamano` "50x25" or "58" (the ticket's roll).
mustache::data datosEtiqueta(const ComprobanteVM& vm, std::string_view direccion,
                             std::string_view tamano);

}  // namespace server::documentos
