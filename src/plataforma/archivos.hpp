#pragma once
// File paths as text, and the files the data folder relies on: durable
// writes, renames and the key file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace plataforma {

// Paths travel as UTF-8 text inside the program. A path made from a narrow
// string would be read in the system's code page on Windows, so conversions
// between the two go through here.
inline std::filesystem::path ruta(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string texto(const std::filesystem::path& p) {
  auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

// Waits until a written file is on the disk itself, so that a power cut after
// it takes its final name never leaves a short file under that name.
std::error_code sincronizarArchivo(const std::filesystem::path& ruta);

// The same for a folder's list of names: a rename into it survives a power cut.
void sincronizarCarpeta(const std::filesystem::path& carpeta);

// Gives the file its new name, replacing a file there, with the change of
// name itself written through to the disk where the system allows it.
std::error_code renombrar(const std::filesystem::path& desde, const std::filesystem::path& hacia);

struct ArchivoLeido {
  enum class Estado { Leido, NoExiste, NoEsArchivo, Error } estado = Estado::Error;
  std::vector<unsigned char> datos;
  std::error_code error;  // set for Estado::Error
};

// At most `maximo` bytes from the start of a regular file.
ArchivoLeido leerArchivoChico(const std::filesystem::path& ruta, size_t maximo);

// Makes a new file (never over an existing one) readable only by its owner,
// writes all of `datos` and waits until they are on the disk.
std::error_code crearArchivoPrivado(const std::filesystem::path& ruta,
                                    std::span<const unsigned char> datos);

// Gives `desde`'s file the name `hacia` as well, refusing with
// std::errc::file_exists when that name is taken, whatever the other file is.
// `desde` may or may not keep its name afterwards; callers remove it.
std::error_code publicarSinReemplazar(const std::filesystem::path& desde,
                                      const std::filesystem::path& hacia);

// An exclusive lock on a file, held by this object (and only by it, even
// within one process) until it is destroyed or the process ends: one running
// program per data folder.
class Bloqueo {
 public:
  enum class Estado { Tomado, Ocupado, Error };
  static Bloqueo tomar(const std::filesystem::path& archivo);
  Bloqueo(Bloqueo&& o) noexcept : estado_(o.estado_), h_(o.h_) { o.h_ = kNinguno; }
  Bloqueo& operator=(Bloqueo&&) = delete;
  Bloqueo(const Bloqueo&) = delete;
  ~Bloqueo();
  Estado estado() const { return estado_; }

 private:
  static constexpr std::intptr_t kNinguno = -1;
  Bloqueo(Estado e, std::intptr_t h) : estado_(e), h_(h) {}
  Estado estado_;
  std::intptr_t h_;
};

}  // namespace plataforma
