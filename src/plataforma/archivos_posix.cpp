#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "plataforma/archivos.hpp"

namespace fs = std::filesystem;

namespace plataforma {
namespace {

std::error_code deErrno(int e) {
  return {e, std::system_category()};
}

// Closes the descriptor keeping the first error that came before.
std::error_code cerrar(int fd, std::error_code antes) {
  if (::close(fd) != 0 && !antes) return deErrno(errno);
  return antes;
}

}  // namespace

std::error_code sincronizarArchivo(const fs::path& ruta) {
  int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return deErrno(errno);
  std::error_code e;
  if (::fsync(fd) != 0) e = deErrno(errno);
  ::close(fd);  // the caller reports fsync's error, not close's
  return e;
}

void sincronizarCarpeta(const fs::path& carpeta) {
  int fd = ::open(carpeta.empty() ? "." : carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::error_code renombrar(const fs::path& desde, const fs::path& hacia) {
  if (::rename(desde.c_str(), hacia.c_str()) != 0) return deErrno(errno);
  return {};
}

ArchivoLeido leerArchivoChico(const fs::path& ruta, size_t maximo) {
  ArchivoLeido r;
  int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) r.estado = ArchivoLeido::Estado::NoExiste;
    r.error = deErrno(errno);
    return r;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    r.error = cerrar(fd, deErrno(errno));
    return r;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    r.estado = ArchivoLeido::Estado::NoEsArchivo;
    return r;
  }
  r.datos.resize(maximo);
  size_t total = 0;
  while (total < r.datos.size()) {
    ssize_t n = ::read(fd, r.datos.data() + total, r.datos.size() - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.error = cerrar(fd, deErrno(errno));
      r.datos.clear();
      return r;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  ::close(fd);
  r.datos.resize(total);
  r.estado = ArchivoLeido::Estado::Leido;
  return r;
}

std::error_code crearArchivoPrivado(const fs::path& ruta, std::span<const unsigned char> datos) {
  int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return deErrno(errno);
  std::error_code e;
  size_t total = 0;
  while (!e && total < datos.size()) {
    ssize_t n = ::write(fd, datos.data() + total, datos.size() - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      e = deErrno(errno);
    else
      total += static_cast<size_t>(n);
  }
  // The creation mode is narrowed by the umask; the owner must keep read and write.
  if (!e && ::fchmod(fd, 0600) != 0) e = deErrno(errno);
  if (!e && ::fsync(fd) != 0) e = deErrno(errno);
  return cerrar(fd, e);
}

// A hard link refuses to replace an existing name; where links are
// unsupported, rename is used.
std::error_code publicarSinReemplazar(const fs::path& desde, const fs::path& hacia) {
  if (::link(desde.c_str(), hacia.c_str()) == 0) return {};
  int e = errno;
  if (e == EEXIST) return std::make_error_code(std::errc::file_exists);
  if (::rename(desde.c_str(), hacia.c_str()) != 0) return deErrno(errno);
  return {};
}

Bloqueo Bloqueo::tomar(const fs::path& archivo) {
  int fd = ::open(archivo.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Bloqueo(Estado::Error, kNinguno);
  // flock belongs to this open file: a second open in the same process is
  // refused too, unlike a record lock.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    bool ocupado = errno == EWOULDBLOCK;
    ::close(fd);
    return Bloqueo(ocupado ? Estado::Ocupado : Estado::Error, kNinguno);
  }
  return Bloqueo(Estado::Tomado, fd);
}

Bloqueo::~Bloqueo() {
  if (h_ != kNinguno) ::close(static_cast<int>(h_));
}

}  // namespace plataforma
