#pragma once
// Work orders. The unlock pattern and PIN are encrypted on every write and
// decrypted on every read; the signature image is read and written apart from
// the order, so listing never loads it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cripto/cripto.hpp"
#include "db/db.hpp"
#include "error.hpp"
#include "models/orden.hpp"
#include "models/tablero.hpp"

namespace store {

class Ordenes {
 public:
  Ordenes(db::DB& db, cripto::Cifrador cifrador) : db_(db), cifrador_(std::move(cifrador)) {}

  // Newest first. A non-empty `estado` must match exactly; a non-empty `q` is
  // looked for (LIKE %q%) in device kind, brand, model, IMEI and client name.
  Resultado<std::vector<models::Orden>> Listar(std::string_view estado, std::string_view q);
  // A page of at most `limite` orders older than `antes` (all when absent),
  // newest first. `buscar` is looked for word by word in the folded search
  // index (device, brand, model, IMEI, fault, client name and phone), every
  // word in some field; when it is an order number that order comes first on
  // the first page, beside the page rather than in it.
  Resultado<models::PaginaOrdenes> Pagina(std::string_view estado, std::string_view buscar,
                                          std::optional<int64_t> antes, int limite);
  Resultado<models::Orden> Obtener(int64_t id);
  // Stores the thirteen editable fields and reads the order back.
  Resultado<models::Orden> Crear(const models::Orden& o);
  // Rewrites the thirteen editable fields; signature and return fields stay.
  // With a version, only the order of that version: one changed meanwhile
  // (delivered, paid, returned, moved on) is a conflict and stays as it is.
  // The signature is saved apart and leaves the version alone: the form that
  // drew it saves its fields from the version it read.
  Resultado<models::Orden> Actualizar(int64_t id, const models::Orden& o);
  // Attachment and expense rows go with the order (cascade); files are the caller's.
  Resultado<void> Eliminar(int64_t id);

  // The stored bytes; not found when the order is missing or has no signature.
  Resultado<std::string> ObtenerFirma(int64_t id);
  Resultado<void> GuardarFirma(int64_t id, std::string_view bytes);
  // Clears the signature; a missing order is not an error.
  Resultado<void> EliminarFirma(int64_t id);

  // Return without repair, charging `monto` (negative counts as 0): the price
  // becomes the charge, the shop keeps at most that much of the deposit and
  // hands back the rest (one payment of its own, by `metodo`).
  Resultado<models::Orden> Devolver(int64_t id, std::string_view motivo, std::string_view detalle,
                                    double monto, std::string_view metodo = {});

  // What a delivery did: done, refused for a returned order, or refused
  // because the amount collected is more than the balance.
  enum class Entrega { hecha, devuelta, excede };
  // Delivery at the counter: the state becomes "entregado" and `cobro` (not
  // negative) is added to what was paid, checked and written under one hold
  // of the connection so that a payment from another device is never lost.
  Resultado<Entrega> Entregar(int64_t id, double cobro, std::string_view metodo = {});

  // The state alone, for the quick action of an order card; the rest of the
  // order (maybe being edited on another device) is left as it is.
  Resultado<void> CambiarEstado(int64_t id, std::string_view estado);

  // The orders of one client, newest first, at most `limite`.
  Resultado<std::vector<models::Orden>> DeCliente(int64_t clienteId, int64_t limite);

  // The work board. A non-empty `estado` narrows the money owed to that state
  // (the figure follows the home's filter); `dias` is the age that makes an
  // order still in repair late; the two lists hold at most `limite` each (0:
  // none, only their counts). Figures come from cifras_estado and indexes.
  Resultado<models::Tablero> Tablero(std::string_view estado, int64_t dias, int64_t limite);
  // The orders that owe something (returned ones never do), newest first, at
  // most `limite`; a non-empty `estado` narrows them like the board's figure.
  Resultado<std::vector<models::Orden>> PorCobrar(std::string_view estado, int64_t limite);
  // The same as pages older than `antes`, like the orders' pages.
  Resultado<models::PaginaOrdenes> PaginaPorCobrar(std::string_view estado,
                                                   std::optional<int64_t> antes, int limite);
  // Where a board list resumes: the time it is ordered by and the last id given.
  struct Posicion {
    std::string cuando;
    int64_t id = 0;
  };
  // Ready for pickup, waiting longest first, after `despues`.
  Resultado<models::PaginaTablero> PaginaListos(std::optional<Posicion> despues, int limite);
  // In the shop's hands for more than `dias`, oldest first, after `despues`.
  Resultado<models::PaginaTablero> PaginaAtrasadas(int64_t dias, std::optional<Posicion> despues,
                                                   int limite);

  // Promised for today or earlier and still open, the earliest promise first,
  // after `despues` (its `cuando` is the promised day).
  Resultado<models::PaginaTablero> PaginaVencidas(std::optional<Posicion> despues, int limite);

  // Money still owed over every order (an overpaid one adds nothing) and the
  // orders taken in on the day `hoy` (YYYY-MM-DD).
  // Number of orders per stored state; states without orders are absent.
  // Read from cifras_estado, which the triggers keep.
  Resultado<std::map<std::string, int64_t>> Conteos();
  // Brands and brand/model pairs typed so far, by brand then model ignoring ASCII case.
  Resultado<models::Catalogo> Catalogo();

 private:
  models::Orden scanOrden(const db::Sentencia& st) const;
  // A row of kSelect with the pattern and PIN readable.
  models::Orden leerOrden(const db::Sentencia& st) const;

  db::DB& db_;
  cripto::Cifrador cifrador_;
};

}  // namespace store
