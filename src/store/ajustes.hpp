#pragma once
// The single settings row of `taller_info`: the shop's details, its logo and
// the stored access code.
#include <string>

#include "db/db.hpp"
#include "error.hpp"
#include "models/taller.hpp"

namespace store {

struct Logo {
  std::string bytes;
  std::string mime;  // as given at upload; may be empty
};

class Ajustes {
 public:
  explicit Ajustes(db::DB& d) : db_(d) {}

  Resultado<models::TallerInfo> Obtener();
  // Replaces the eight texts; the logo and the access code stay as they are.
  // A save by a person leaves a history line naming what changed.
  Resultado<models::TallerInfo> Guardar(const models::TallerInfo& t, bool anotarCambios = true);

  // The not-found error when no logo is stored.
  Resultado<Logo> ObtenerLogo();
  Resultado<void> GuardarLogo(std::string_view bytes, std::string_view mime);
  Resultado<void> BorrarLogo();

  Resultado<std::string> CodigoAcceso();
  Resultado<void> GuardarCodigoAcceso(std::string_view codigo);

  // The first-run setup was saved or skipped: it is not offered again.
  Resultado<void> MarcarConfigurado();

  // The second folder every automatic copy also goes to; empty when none.
  Resultado<std::string> CarpetaCopias();
  Resultado<void> GuardarCarpetaCopias(std::string_view carpeta);

 private:
  db::DB& db_;
};

// Start-up: the shop name given at start fills an empty stored name, so a
// name cleared through the settings comes back at the next start.
Resultado<void> sembrarNombre(Ajustes& a, std::string_view nombre);

}  // namespace store
