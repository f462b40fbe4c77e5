#pragma once
// Putting a copy back: a backup of the list, a downloaded archive or a bare
// database file. The copy is checked (a readable, intact database of ours, a
// schema this program can read, a key that opens its patterns and PINs), its
// rows are imported into a new database of our own schema (copias/importar),
// the attachments its rows name go to a new folder, and both are swapped in
// while the program runs. What was in place before (database, key and
// attachments) is kept whole beside them until the owner drops it, so a
// restore can always be undone.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "copias/gestor.hpp"
#include "cripto/cripto.hpp"
#include "db/db.hpp"
#include "db/reserva.hpp"
#include "error.hpp"
#include "json/campos.hpp"

namespace copias {

// What a restored database holds.
struct Recuento {
  int64_t Ordenes = 0;
  int64_t Clientes = 0;
  int64_t Ventas = 0;
  // What the copy held besides our tables and was left out.
  std::vector<std::string> Ignorados;

  static constexpr const char* tipo = "Recuento";
  static constexpr auto campos = std::make_tuple(
      json::campo("ordenes", &Recuento::Ordenes), json::campo("clientes", &Recuento::Clientes),
      json::campo("ventas", &Recuento::Ventas),
      json::campoOmitible("ignorados", &Recuento::Ignorados));
};

// The state kept before the last restore, while the owner has not dropped it.
struct Anterior {
  bool Hay = false;
  std::string Fecha;  // when it was put aside, local YYYY-MM-DD HH:MM:SS
  int64_t Ordenes = 0;
  int64_t Clientes = 0;
  int64_t Ventas = 0;

  static constexpr const char* tipo = "Anterior";
  static constexpr auto campos = std::make_tuple(
      json::campo("hay", &Anterior::Hay), json::campo("fecha", &Anterior::Fecha),
      json::campo("ordenes", &Anterior::Ordenes), json::campo("clientes", &Anterior::Clientes),
      json::campo("ventas", &Anterior::Ventas));
};

// The folder of the data folder that keeps the state before a restore.
inline constexpr std::string_view kCarpetaAnterior = "antes-de-restaurar";

// Why a restore did not happen: the copy itself was refused (the user's file),
// another restore is running, or this PC failed (disk, database).
struct ErrorRestaurar {
  // EnCurso: another restore runs, or the last one is still kept for undoing.
  enum class Motivo { CopiaInvalida, EnCurso, Fallo, SinEspacio } motivo = Motivo::Fallo;
  std::string texto;
};
using ResultadoRestaurar = std::expected<Recuento, ErrorRestaurar>;
template <class T>
using ResultadoRestaurarT = std::expected<T, ErrorRestaurar>;

class Restaurador {
 public:
  // `cifrador` is the one the running program encrypts with: a copy sealed
  // under another key is re-sealed with it, so the key file never changes.
  Restaurador(db::DB& base, std::filesystem::path carpetaDatos, cripto::Cifrador cifrador,
              Gestor& copias, db::Espacio& espacio);

  // A file of the backup folder, by name as listed.
  ResultadoRestaurar DesdeCopia(const std::string& nombre);
  // A downloaded archive (tar) or a bare database file.
  ResultadoRestaurar DesdeArchivo(const std::filesystem::path& archivo);

  // What the last restore put aside, if anything.
  Resultado<Anterior> Guardado();
  // Puts back what the last restore put aside; what was in place takes its
  // place there, so undoing twice gives the restored data back.
  ResultadoRestaurar Deshacer();
  // Drops what the last restore put aside (its database and attachments).
  Resultado<void> Descartar();
  // At start-up: the leftovers of a restore a stop cut short. A put-aside
  // state that was complete is kept; half-made folders are removed.
  static void ordenarRestos(const std::filesystem::path& carpetaDatos);

  // Where an upload waits to be restored: inside the data folder, so that the
  // swap is a rename on the same disk.
  std::filesystem::path rutaTemporal(std::string_view uso) const;

 private:
  ResultadoRestaurar restaurar(const std::filesystem::path& archivo);
  // Swaps `base` and the attachments folder `adjuntos` in; what was in place
  // goes aside, replacing what was aside before.
  ResultadoRestaurar ponerEnLugar(const std::filesystem::path& base,
                                  const std::filesystem::path& adjuntos);
  std::filesystem::path carpetaAnterior() const;
  ResultadoRestaurarT<void> juntarAdjuntos(std::ifstream& in, bool esTar,
                                           const std::unordered_set<std::string>& nombres,
                                           const std::filesystem::path& carpeta);

  db::DB& base_;
  std::filesystem::path datos_;
  cripto::Cifrador cifrador_;
  Gestor& copias_;
  db::Espacio& espacio_;
  std::mutex enCurso_;  // one restore, undo or drop at a time
};

// The counts of a database file.
Resultado<Recuento> contar(db::Conexion& c);

}  // namespace copias
