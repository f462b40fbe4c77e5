#pragma once
// Photos and videos of orders: one file per attachment in the attachments
// folder, one row of description per file. Files are streamed in and never
// held in memory.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "error.hpp"
#include "models/adjunto.hpp"
#include "store/extension.hpp"

namespace store {

// Takes each chunk of an upload; answers false when the chunk could not be stored.
using Sumidero = std::function<bool(const char*, size_t)>;
// Pumps the whole content into the sink; an error when the content could not
// be read whole (too large, cut off).
using Fuente = std::function<Resultado<void>(const Sumidero&)>;

// A fresh file-name stem: 16 random bytes as 32 lowercase hex digits.
std::string nombreAleatorio();

// The longest extension a stored name carries, with its dot.
inline constexpr size_t kExtensionMax = 7;
// Whether a stored name is of the shape this store gives (the stem, a dot and
// an extension): only such a name ever becomes a path.
bool esNombreDeAdjunto(std::string_view nombre);
// Whether an upload key is of the shape devices make: 16 to 64 letters,
// digits, "-" or "_".
bool esClaveDeSubida(std::string_view clave);
// The one way from a stored name to a file: inside `carpeta`, or nothing for
// a name of any other shape (a path, "..", a drive, a stream).
std::optional<std::filesystem::path> rutaDeAdjunto(const std::filesystem::path& carpeta,
                                                   std::string_view nombre);

// The folder of the attachments' folder that holds their reduced copies,
// each under the same name as its original (the content is always a JPEG).
inline constexpr std::string_view kCarpetaChicas = "chicas";
// Where the reduced copy of a stored name lies (rutaDeAdjunto's rule).
std::optional<std::filesystem::path> rutaDeChica(const std::filesystem::path& carpeta,
                                                 std::string_view nombre);
// Removes a stored attachment's file and its reduced copy from `carpeta`;
// failures (already gone, locked) are ignored.
void quitarArchivosDeAdjunto(const std::filesystem::path& carpeta, std::string_view nombre);

class Adjuntos {
 public:
  Adjuntos(db::DB& db, std::filesystem::path carpeta)
      : db_(db), carpeta_(std::move(carpeta)), reduciendo_(std::make_unique<std::mutex>()) {}

  // The order's attachments, newest first; empty for an order that does not exist.
  Resultado<std::vector<models::Adjunto>> Listar(int64_t ordenId);
  // Writes the file, then the row. A failure leaves neither behind. The
  // creation time is not read back. With a `clave` already stored for the
  // order (a retry racing its first try), the file goes and that one answers.
  Resultado<models::Adjunto> Crear(int64_t ordenId, std::string nombre, std::string mime,
                                   const Fuente& contenido, std::string_view clave = {});
  // The order's attachment stored under the device's upload key, if any.
  Resultado<std::optional<models::Adjunto>> PorClave(int64_t ordenId, std::string_view clave);

  struct Archivo {
    std::filesystem::path ruta;
    std::string mime;
  };
  // Where the file of the attachment with both ids lies, and its media type.
  Resultado<Archivo> Ruta(int64_t ordenId, int64_t id);
  // The reduced copy of a photo, made the first time it is asked for and
  // kept beside the original; the original itself when the file cannot be
  // reduced (not a JPEG or PNG, too large, already small, damaged).
  Resultado<Archivo> RutaChica(int64_t ordenId, int64_t id);
  // Removes the file (a failure to do so is ignored), then the row.
  Resultado<void> Eliminar(int64_t ordenId, int64_t id);

  struct Limpieza {
    int parciales = 0;  // uploads a stop or a power cut left half-written
    int huerfanos = 0;  // whole files whose row was never written
  };
  // Deletes the files no attachment will ever name: half-written uploads, and
  // files of this store's own naming that have no row, live or in the bin (a
  // stop between the rename and the row). Other files are left alone, and nothing without a
  // row is deleted when the rows cannot be read. For start-up, before any
  // upload can be under way.
  Limpieza Limpiar();

  const std::filesystem::path& carpeta() const { return carpeta_; }

 private:
  Resultado<void> escribirArchivo(const std::filesystem::path& ruta, const Fuente& contenido,
                                  int64_t& tamano);
  Resultado<std::string> nombreLibre(const std::string& extension);
  bool hacerChica(const std::filesystem::path& original, const std::filesystem::path& chica);

  db::DB& db_;
  std::filesystem::path carpeta_;
  // One photo decoded at a time: each holds all its pixels in memory.
  std::unique_ptr<std::mutex> reduciendo_;
};

}  // namespace store
