#pragma once
// Putting a copy back: a backup of the list, a downloaded archive or a bare
// database file. The copy is checked before anything changes (a readable,
// intact database of ours, a schema this program can migrate, a key that opens
// its patterns and PINs), the current database is copied first, and the swap
// happens in place while the program runs.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "backup/backup.hpp"
#include "cripto/cripto.hpp"
#include "db/db.hpp"
#include "error.hpp"
#include "json/campos.hpp"

namespace backup {

// What a restored database holds.
struct Recuento {
  int64_t Ordenes = 0;
  int64_t Clientes = 0;
  int64_t Ventas = 0;

  static constexpr const char* tipo = "Recuento";
  static constexpr auto campos = std::make_tuple(json::campo("ordenes", &Recuento::Ordenes),
                                                 json::campo("clientes", &Recuento::Clientes),
                                                 json::campo("ventas", &Recuento::Ventas));
};

// Why a restore did not happen: the copy itself was refused (the user's file),
// another restore is running, or this PC failed (disk, database).
struct ErrorRestaurar {
  enum class Motivo { CopiaInvalida, EnCurso, Fallo } motivo = Motivo::Fallo;
  std::string texto;
};
using ResultadoRestaurar = std::expected<Recuento, ErrorRestaurar>;

class Restaurador {
 public:
  // `cifrador` is the one the running program encrypts with: a copy sealed
  // under another key is re-sealed with it, so the key file never changes.
  Restaurador(db::DB& base, std::filesystem::path carpetaDatos, cripto::Cifrador cifrador,
              Manager& copias);

  // A file of the backup folder, by name as listed.
  ResultadoRestaurar DesdeCopia(const std::string& nombre);
  // A downloaded archive (tar) or a bare database file.
  ResultadoRestaurar DesdeArchivo(const std::filesystem::path& archivo);

  // Where an upload waits to be restored: inside the data folder, so that the
  // swap is a rename on the same disk.
  std::filesystem::path rutaTemporal(std::string_view uso) const;

 private:
  ResultadoRestaurar restaurar(const std::filesystem::path& archivo);

  db::DB& base_;
  std::filesystem::path datos_;
  cripto::Cifrador cifrador_;
  Manager& copias_;
  std::mutex enCurso_;  // one restore at a time
};

// The counts of a database file.
Resultado<Recuento> contar(db::Conexion& c);

}  // namespace backup
