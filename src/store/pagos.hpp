#pragma once
// Payments. Every money event of an order or a sale writes one row here in
// the transaction of the event itself; the order's `abono` follows from the
// rows (db triggers). Amounts are whole cents from the moment they come in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "error.hpp"
#include "models/pago.hpp"

namespace store {

// An amount as whole cents, half a cent away from zero.
int64_t aCentavos(double monto);

struct Movimiento {
  std::optional<int64_t> orden;
  std::optional<int64_t> venta;
  int64_t centavos = 0;
  std::string_view metodo;  // empty: cash
  std::string_view motivo;
};

// The methods as stored, one per line, and back.
std::vector<std::string> metodosDeTexto(std::string_view texto);
std::string textoDeMetodos(const std::vector<std::string>& metodos);
// The shop's payment methods, cash among them.
Resultado<std::vector<std::string>> metodosDePago(db::Conexion& c);
// The method as stored: cash when empty, refused when the shop has no such method.
Resultado<std::string> metodoValido(db::Conexion& c, std::string_view metodo);
// Writes one payment by the current author; nothing for zero cents.
Resultado<void> registrarMovimiento(db::Conexion& c, const Movimiento& m);
// The payments of an order, in the order they were made.
Resultado<std::vector<models::Pago>> pagosDeOrden(db::Conexion& c, int64_t ordenId);

// Records that came from before payments were rows (a restored copy, a bin
// entry) get theirs as the migration made them: the deposit one cash payment
// on the day the order came in, a refund another, a sale one of its total.
Resultado<void> pagosQueFaltan(db::Conexion& c);

class Pagos {
 public:
  explicit Pagos(db::DB& d) : db_(d) {}

  Resultado<std::vector<models::Pago>> DeOrden(int64_t ordenId);
  Resultado<std::vector<models::Pago>> DeVenta(int64_t ventaId);
  // A payment on an order after intake; never on a returned order, and never
  // more than the balance of an order that has a price.
  Resultado<models::Pago> Registrar(int64_t ordenId, double monto, std::string_view metodo);

 private:
  db::DB& db_;
};

}  // namespace store
