// The key file: read, kept aside when damaged, and written so that a crash
// never leaves a short key behind.
#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "app/plataforma.hpp"
#include "cripto/cripto.hpp"

namespace cripto {

namespace {

namespace fs = std::filesystem;
constexpr size_t kLargo = 32;

std::string citado(const fs::path& p) {
  return "\"" + p.string() + "\"";
}

std::string mensaje(int e) {
  return std::system_category().message(e);
}

Error errorDe(std::string_view contexto, const fs::path& p, int e) {
  return Error{std::string(contexto) + " " + citado(p) + ": " + mensaje(e)};
}

// Up to one byte more than a key, which is enough to tell a wrong length.
// Nothing means the file does not exist.
Resultado<std::optional<Clave>> leer(const fs::path& ruta) {
  int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<Clave>{};
    return fallo(errorDe("leer clave", ruta, errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return fallo(errorDe("leer clave", ruta, e));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fallo("leer clave " + citado(ruta) + ": no es un archivo");
  }
  Clave datos(kLargo + 1);
  size_t total = 0;
  while (total < datos.size()) {
    ssize_t n = ::read(fd, datos.data() + total, datos.size() - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return fallo(errorDe("leer clave", ruta, e));
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  ::close(fd);
  datos.resize(total);
  return std::optional<Clave>{std::move(datos)};
}

std::string marcaDeTiempo() {
  std::time_t ahora = std::time(nullptr);
  std::tm local{};
  localtime_r(&ahora, &local);
  char texto[32];
  std::strftime(texto, sizeof texto, "%Y%m%d-%H%M%S", &local);
  return texto;
}

// Renames the damaged file beside itself, never over an earlier copy.
Resultado<void> apartar(const fs::path& ruta) {
  fs::path base = ruta;
  base += ".invalida-" + marcaDeTiempo();
  fs::path destino = base;
  std::error_code ec;
  for (int i = 2; fs::exists(destino, ec) || ec; ++i) {
    if (ec || i > 100)
      return fallo("apartar clave inválida " + citado(ruta) + ": sin nombre libre");
    destino = base;
    destino += "-" + std::to_string(i);
  }
  if (::rename(ruta.c_str(), destino.c_str()) != 0) {
    return fallo(errorDe("apartar clave inválida", ruta, errno));
  }
  return {};
}

Resultado<void> escribirCompleto(int fd, const Clave& clave) {
  size_t total = 0;
  while (total < clave.size()) {
    ssize_t n = ::write(fd, clave.data() + total, clave.size() - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fallo(Error{mensaje(errno)});
    total += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fallo(Error{mensaje(errno)});
  return {};
}

enum class Publicada { Nueva, YaExistia };

// The key goes to a temporary file first and only takes the final name once it
// is whole on disk. A hard link refuses to replace a key that another start of
// the program made in the meantime; where links are unsupported, rename is used.
Resultado<Publicada> publicar(const fs::path& ruta, const Clave& clave) {
  fs::path tmp = ruta;
  tmp += ".tmp-" + std::to_string(::getpid());
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fallo(errorDe("escribir clave", ruta, errno));
  auto escrito = escribirCompleto(fd, clave);
  if (::fchmod(fd, 0600) != 0 && escrito) escrito = fallo(Error{mensaje(errno)});
  if (::close(fd) != 0 && escrito) escrito = fallo(Error{mensaje(errno)});
  if (!escrito) {
    ::unlink(tmp.c_str());
    return fallo(escrito.error().envuelto("escribir clave " + citado(ruta)));
  }
  Publicada r = Publicada::Nueva;
  if (::link(tmp.c_str(), ruta.c_str()) != 0) {
    int e = errno;
    if (e == EEXIST) {
      r = Publicada::YaExistia;
    } else if (::rename(tmp.c_str(), ruta.c_str()) != 0) {
      e = errno;
      ::unlink(tmp.c_str());
      return fallo(errorDe("escribir clave", ruta, e));
    }
  }
  ::unlink(tmp.c_str());
  app::sincronizarCarpeta(ruta.has_parent_path() ? ruta.parent_path().string() : ".");
  return r;
}

}  // namespace

Resultado<Clave> CargarClave(const fs::path& ruta) {
  auto leida = leer(ruta);
  if (!leida) return fallo(leida.error());
  if (*leida && (*leida)->size() == kLargo) return std::move(**leida);
  if (*leida) {
    if (auto a = apartar(ruta); !a) return fallo(a.error());
  }
  Clave clave(kLargo);
  if (RAND_bytes(clave.data(), static_cast<int>(clave.size())) != 1) {
    return fallo("generar clave: el generador aleatorio falló");
  }
  auto publicada = publicar(ruta, clave);
  if (!publicada) return fallo(publicada.error());
  if (*publicada == Publicada::YaExistia) {
    // Another start won the race: use its key, which must itself be whole.
    auto otra = leer(ruta);
    if (!otra) return fallo(otra.error());
    if (!*otra || (*otra)->size() != kLargo)
      return fallo("leer clave " + citado(ruta) + ": largo inválido");
    return std::move(**otra);
  }
  return clave;
}

}  // namespace cripto
