#pragma once
// A copy that leaves the PC: a consistent snapshot of the database, the key
// file and the attachments, sent as one tar archive built while it is sent.
// Preparing takes the snapshot and fixes the archive's layout (so its size is
// known before the download starts); the download itself reads the files.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "carpeta_datos.hpp"
#include "copias/tar.hpp"
#include "db/db.hpp"
#include "error.hpp"
#include "json/campos.hpp"

namespace copias {

// Names inside a downloaded archive: the data folder's own.
inline constexpr std::string_view kArchivoBase = carpeta_datos::kBase;
inline constexpr std::string_view kArchivoClave = carpeta_datos::kClave;
inline constexpr std::string_view kCarpetaAdjuntos = "adjuntos/";

// What the settings view shows before and during a download.
struct EstadoDescarga {
  std::string Token;
  std::string Nombre;  // file name offered to the browser
  int64_t Tamano = 0;
  int64_t Enviados = 0;

  static constexpr const char* tipo = "EstadoDescarga";
  static constexpr auto campos = std::make_tuple(
      json::campo("token", &EstadoDescarga::Token), json::campo("nombre", &EstadoDescarga::Nombre),
      json::campo("tamano", &EstadoDescarga::Tamano),
      json::campo("enviados", &EstadoDescarga::Enviados));
};

// One prepared archive. Its snapshot file goes when the last holder lets go.
class Paquete {
 public:
  Paquete(std::shared_ptr<const tar::Plan> p, std::filesystem::path archivoBase, std::string n)
      : plan(std::move(p)), instantanea(std::move(archivoBase)), nombre(std::move(n)) {}
  ~Paquete();
  Paquete(const Paquete&) = delete;
  Paquete& operator=(const Paquete&) = delete;

  std::shared_ptr<const tar::Plan> plan;
  std::filesystem::path instantanea;
  std::string nombre;
  std::chrono::steady_clock::time_point creado = std::chrono::steady_clock::now();
  std::atomic<int64_t> enviados{0};
};

class Descargas {
 public:
  // `carpetaDatos` holds taller.db, clave.bin, adjuntos and backups.
  Descargas(db::DB& base, std::filesystem::path carpetaDatos);

  // Takes the snapshot (as the automatic copies are made) and lays out the archive.
  Resultado<EstadoDescarga> Preparar();
  // The prepared archive with that token; null when unknown or expired.
  std::shared_ptr<Paquete> Buscar(const std::string& token);
  static EstadoDescarga Estado(const std::string& token, const Paquete& p);

 private:
  void olvidarViejos();  // under mu_

  db::DB& base_;
  std::filesystem::path datos_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Paquete>> paquetes_;
};

}  // namespace copias
