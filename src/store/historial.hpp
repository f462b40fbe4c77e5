#pragma once
// The change history: who wrote what, and when. A store that changes a record
// calls `anotar` on the connection it holds, inside the transaction of the
// change, so a write and its line are kept or lost together. Who writes is
// the author of the running request, set once where the gate admitted it
// (`AutorEnCurso`, one per thread); writes outside a request are the program's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "error.hpp"
#include "models/historial.hpp"

namespace store {

struct Autor {
  std::optional<int64_t> dispositivo;  // none: the code itself, or the program
  std::string nombre;
};

// The author of this thread's writes while it lives; the one before comes back after.
// It holds the author itself: the thread only points at it.
class AutorEnCurso {
 public:
  explicit AutorEnCurso(Autor autor);
  ~AutorEnCurso();
  AutorEnCurso(const AutorEnCurso&) = delete;
  AutorEnCurso& operator=(const AutorEnCurso&) = delete;

 private:
  Autor autor_;
  const Autor* anterior_;
};

// Who writes now: the request's author, or "Brevion" itself.
const Autor& autorActual();

// One line for the record `entidad` number `id`, by the current author.
Resultado<void> anotar(db::Conexion& c, std::string_view entidad, int64_t id,
                       std::string_view accion, std::string_view detalle);

// "$12.50", as the documents print money.
std::string dinero(double v);
// "antes → después" of two amounts.
std::string deA(double antes, double despues);

struct FiltroHistorial {
  std::string desde;                   // YYYY-MM-DD, included; empty: from the start
  std::string hasta;                   // YYYY-MM-DD, included; empty: up to now
  std::optional<int64_t> dispositivo;  // 0 stands for writes without a device
  std::optional<int64_t> antes;        // the last line of the previous page
  int limite = 50;
};

class Historial {
 public:
  explicit Historial(db::DB& d) : db_(d) {}
  // One line written on its own, for a change that is not a store's write
  // (a restore, the logo, the second backup folder).
  Resultado<void> Anotar(std::string_view entidad, int64_t id, std::string_view accion,
                         std::string_view detalle);
  // The lines of one order, newest first, at most `limite`.
  Resultado<std::vector<models::Evento>> DeOrden(int64_t id, int limite);
  // The shop's lines, newest first, a page along the time index.
  Resultado<models::PaginaHistorial> Pagina(const FiltroHistorial& f);

 private:
  db::DB& db_;
};

}  // namespace store
