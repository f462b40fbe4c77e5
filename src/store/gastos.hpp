#pragma once
// Repair expenses of an order. An expense that names a product takes its
// quantity from that product's stock in the same transaction.
#include <vector>

#include "db/db.hpp"
#include "error.hpp"
#include "models/gasto.hpp"

namespace store {

// What the client agreed to pay for an order and has paid so far.
struct CifrasOrden {
  double costo = 0;
  double abono = 0;
};

class Gastos {
 public:
  explicit Gastos(db::DB& d) : db_(d) {}

  // The order's agreed price and deposit; the not-found error when it is missing.
  Resultado<CifrasOrden> Orden(int64_t ordenId);
  // Newest first; `producto_id` is not read.
  Resultado<std::vector<models::Gasto>> Listar(int64_t ordenId);
  // Returns the record as given with its new id and total.
  Resultado<models::Gasto> Crear(models::Gasto g);
  Resultado<void> Eliminar(int64_t ordenId, int64_t gastoId);

 private:
  db::DB& db_;
};

}  // namespace store
