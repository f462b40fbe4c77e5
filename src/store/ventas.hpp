#pragma once
// Counter sales. A sale is one transaction: header, lines priced from the
// products at that moment, and the stock they take.
#include <optional>
#include <string>
#include <vector>

#include "db/db.hpp"
#include "error.hpp"
#include "models/venta.hpp"

namespace store {

class Ventas {
 public:
  explicit Ventas(db::DB& d) : db_(d) {}

  // Lines with a quantity of 0 or less are skipped; a product that cannot be
  // read fails the whole sale with the not-found error.
  // The payments add up to the total to the cent (none: all in cash).
  Resultado<models::VentaResultado> Crear(std::optional<int64_t> clienteId,
                                          std::string_view clienteNombre,
                                          const std::vector<models::ItemVenta>& items,
                                          const std::vector<models::PagoNuevo>& pagos = {});
  // Newest first. With both dates, only sales whose date part lies between
  // them; a limit outside 1..500 means 100.
  Resultado<std::vector<models::VentaResumen>> Listar(std::string_view desde,
                                                      std::string_view hasta, int limite);
  Resultado<models::VentaDetalle> Obtener(int64_t id);

 private:
  db::DB& db_;
};

}  // namespace store
