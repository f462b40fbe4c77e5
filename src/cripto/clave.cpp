// The key file: read, kept aside when damaged, and written so that a crash
// never leaves a short key behind.
#include <ctime>
#include <system_error>

#include "cripto/cripto.hpp"
#include "plataforma/archivos.hpp"
#include "plataforma/cifrado.hpp"
#include "plataforma/hora.hpp"
#include "plataforma/proceso.hpp"
#include "texto.hpp"

namespace cripto {

namespace {

namespace fs = std::filesystem;
constexpr size_t kLargo = 32;

Error errorArchivo(std::string_view contexto, const fs::path& p, std::error_code e) {
  return Error{std::string(contexto) + " " + citado(plataforma::texto(p)) + ": " + e.message()};
}

// Up to one byte more than a key, which is enough to tell a wrong length.
// Nothing means the file does not exist.
Resultado<std::optional<Clave>> leer(const fs::path& ruta) {
  auto r = plataforma::leerArchivoChico(ruta, kLargo + 1);
  switch (r.estado) {
    case plataforma::ArchivoLeido::Estado::Leido:
      return std::optional<Clave>{std::move(r.datos)};
    case plataforma::ArchivoLeido::Estado::NoExiste:
      return std::optional<Clave>{};
    case plataforma::ArchivoLeido::Estado::NoEsArchivo:
      return fallo("leer clave " + citado(plataforma::texto(ruta)) + ": no es un archivo");
    case plataforma::ArchivoLeido::Estado::Error:
      break;
  }
  return fallo(errorArchivo("leer clave", ruta, r.error));
}

std::string marcaDeTiempo() {
  return plataforma::horaLocal(std::time(nullptr), "%Y%m%d-%H%M%S");
}

// Renames the damaged file beside itself, never over an earlier copy.
Resultado<void> apartar(const fs::path& ruta) {
  fs::path base = ruta;
  base += ".invalida-" + marcaDeTiempo();
  fs::path destino = base;
  std::error_code ec;
  for (int i = 2; fs::exists(destino, ec) || ec; ++i) {
    if (ec || i > 100)
      return fallo("apartar clave inválida " + citado(plataforma::texto(ruta)) +
                   ": sin nombre libre");
    destino = base;
    destino += "-" + std::to_string(i);
  }
  if (auto e = plataforma::renombrar(ruta, destino)) {
    return fallo(errorArchivo("apartar clave inválida", ruta, e));
  }
  return {};
}

enum class Publicada { Nueva, YaExistia };

// The key goes to a temporary file first and only takes the final name once it
// is whole on disk, without replacing a key that another start of the program
// made in the meantime.
Resultado<Publicada> publicar(const fs::path& ruta, const Clave& clave) {
  fs::path tmp = ruta;
  tmp += ".tmp-" + std::to_string(plataforma::idProceso());
  std::error_code ec;
  fs::remove(tmp, ec);
  if (auto e = plataforma::crearArchivoPrivado(tmp, clave)) {
    fs::remove(tmp, ec);
    return fallo(errorArchivo("escribir clave", ruta, e));
  }
  Publicada r = Publicada::Nueva;
  if (auto e = plataforma::publicarSinReemplazar(tmp, ruta)) {
    if (e != std::errc::file_exists) {
      fs::remove(tmp, ec);
      return fallo(errorArchivo("escribir clave", ruta, e));
    }
    r = Publicada::YaExistia;
  }
  fs::remove(tmp, ec);
  plataforma::sincronizarCarpeta(ruta.has_parent_path() ? ruta.parent_path() : fs::path("."));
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
  if (!plataforma::bytesSeguros(clave)) {
    return fallo("generar clave: el generador aleatorio falló");
  }
  auto publicada = publicar(ruta, clave);
  if (!publicada) return fallo(publicada.error());
  if (*publicada == Publicada::YaExistia) {
    // Another start won the race: use its key, which must itself be whole.
    auto otra = leer(ruta);
    if (!otra) return fallo(otra.error());
    if (!*otra || (*otra)->size() != kLargo)
      return fallo("leer clave " + citado(plataforma::texto(ruta)) + ": largo inválido");
    return std::move(**otra);
  }
  return clave;
}

}  // namespace cripto
