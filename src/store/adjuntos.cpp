#include "store/adjuntos.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "cripto/cripto.hpp"
#include "imagen/reducir.hpp"
#include "plataforma/archivos.hpp"
#include "store/historial.hpp"

namespace fs = std::filesystem;

namespace store {
namespace {

constexpr size_t kBufferEscritura = size_t{1} << 20;
// The name an upload has until it is whole.
constexpr std::string_view kSufijoParcial = ".subiendo";

// What happened to a photo or a video, for the history's line.
std::string queEs(std::string_view mime, std::string_view accion) {
  return mime.starts_with("video/") ? "Video " + std::string(accion) + "o"
                                    : "Foto " + std::string(accion) + "a";
}
std::string nombreEntre(std::string_view nombre) {
  return nombre.empty() ? "" : ": " + std::string(nombre);
}

std::string errorSistema(std::string_view contexto) {
  return std::string(contexto) + ": " + std::generic_category().message(errno);
}

// Closes and removes a partial file on every early return.
struct Parcial {
  fs::path ruta;
  bool conservar = false;
  ~Parcial() {
    if (conservar) return;
    std::error_code ec;
    fs::remove(ruta, ec);
  }
};

}  // namespace

bool esNombreDeAdjunto(std::string_view nombre) {
  // 32 lowercase hex digits, a dot, and the extension extensionDe gives: a
  // few bytes with no dot, separator or character a file system refuses.
  if (nombre.size() < 34 || nombre.size() > 32 + kExtensionMax || nombre[32] != '.') return false;
  auto hex = nombre.substr(0, 32), ext = nombre.substr(33);
  return std::all_of(hex.begin(), hex.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }) &&
         ext.back() != ' ' && std::all_of(ext.begin(), ext.end(), [](char c) {
           auto b = static_cast<unsigned char>(c);
           return b >= 0x20 && b != 0x7F && std::strchr("<>:\"|?*/\\.", c) == nullptr;
         });
}

// The reduced copy of a stored name: the same checked name, in its own folder.
std::optional<fs::path> rutaDeChica(const fs::path& carpeta, std::string_view nombre) {
  return rutaDeAdjunto(carpeta / plataforma::ruta(std::string(kCarpetaChicas)), nombre);
}

std::optional<fs::path> rutaDeAdjunto(const fs::path& carpeta, std::string_view nombre) {
  if (!esNombreDeAdjunto(nombre)) return std::nullopt;
  return carpeta / plataforma::ruta(std::string(nombre));
}

std::string nombreAleatorio() {
  std::array<unsigned char, 16> b{};
  cripto::bytesAleatorios(b);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  for (unsigned char x : b) {
    s += kHex[x >> 4];
    s += kHex[x & 0xF];
  }
  return s;
}

Resultado<std::vector<models::Adjunto>> Adjuntos::Listar(int64_t ordenId) {
  return db_.lista(
      "SELECT id, orden_id, nombre, mime, archivo, tamano, creado_en FROM adjuntos "
      "WHERE orden_id = ? ORDER BY id DESC",
      [](const db::Sentencia& st) {
        return models::Adjunto{st.entero(0), st.entero(1), st.texto(2), st.texto(3),
                               st.texto(4),  st.entero(5), st.texto(6)};
      },
      ordenId);
}

Resultado<std::string> Adjuntos::nombreLibre(const std::string& extension) {
  for (int intento = 0; intento < 100; ++intento) {
    auto nombre = nombreAleatorio() + extension;
    std::error_code ec;
    if (!fs::exists(carpeta_ / nombre, ec) && !ec) return nombre;
  }
  return fallo("no se encontró un nombre libre para el adjunto");
}

Resultado<void> Adjuntos::escribirArchivo(const fs::path& ruta, const Fuente& contenido,
                                          int64_t& tamano) {
  std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
  if (!f) return fallo(errorSistema("crear " + plataforma::texto(ruta)));
  // The body arrives in 4 KiB pieces and the stream writes any piece of 1 KiB
  // or more straight away: gathering them makes a few large writes instead of
  // one system call per piece.
  std::string bufer;
  bufer.reserve(kBufferEscritura);
  std::string errorDisco;
  auto volcar = [&] {
    f.write(bufer.data(), static_cast<std::streamsize>(bufer.size()));
    bufer.clear();
    if (!f) errorDisco = errorSistema("escribir " + plataforma::texto(ruta));
    return errorDisco.empty();
  };
  auto sumidero = [&](const char* datos, size_t n) {
    bufer.append(datos, n);
    tamano += static_cast<int64_t>(n);
    return bufer.size() < kBufferEscritura || volcar();
  };
  auto copia = contenido(sumidero);
  if (!errorDisco.empty()) return fallo(errorDisco);
  if (!copia) return fallo(copia.error());
  if (!volcar()) return fallo(errorDisco);
  f.close();
  if (f.fail()) return fallo(errorSistema("cerrar " + plataforma::texto(ruta)));
  return {};
}

Adjuntos::Limpieza Adjuntos::Limpiar() {
  // The names with a row, read once: a few thousand short names. A deleted
  // order's photos wait in the bin for it to come back.
  std::unordered_set<std::string> conFila;
  auto filas = db_.cadaFila(
      "SELECT archivo FROM adjuntos UNION ALL SELECT valor FROM "
      "papelera_valores WHERE tabla = 'adjuntos' AND columna = 'archivo'",
      [&](const db::Sentencia& st) { conFila.insert(st.texto(0)); });
  Limpieza l;
  std::error_code ec;
  for (fs::directory_iterator it(carpeta_, ec), fin; !ec && it != fin; it.increment(ec)) {
    std::error_code error;
    const auto& ruta = it->path();
    auto nombre = ruta.filename().string();
    if (nombre.ends_with(kSufijoParcial)) {
      if (fs::remove(ruta, error)) ++l.parciales;
    } else if (filas && esNombreDeAdjunto(nombre) && !conFila.contains(nombre) &&
               it->is_regular_file(error)) {
      if (fs::remove(ruta, error)) ++l.huerfanos;
    }
  }
  // Reduced copies are made again when asked for: one whose original has no
  // row, or half-written, simply goes.
  auto chicas = carpeta_ / plataforma::ruta(std::string(kCarpetaChicas));
  for (fs::directory_iterator it(chicas, ec), fin; filas && !ec && it != fin; it.increment(ec)) {
    std::error_code error;
    if (!conFila.contains(plataforma::texto(it->path().filename()))) fs::remove(it->path(), error);
  }
  return l;
}

bool esClaveDeSubida(std::string_view clave) {
  if (clave.size() < 16 || clave.size() > 64) return false;
  return std::all_of(clave.begin(), clave.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           ch == '-' || ch == '_';
  });
}

Resultado<std::optional<models::Adjunto>> Adjuntos::PorClave(int64_t ordenId,
                                                             std::string_view clave) {
  auto fila = db_.una(
      "SELECT id, orden_id, nombre, mime, archivo, tamano, creado_en FROM adjuntos "
      "WHERE orden_id = ? AND clave = ?",
      [](const db::Sentencia& st) {
        return models::Adjunto{st.entero(0), st.entero(1), st.texto(2), st.texto(3),
                               st.texto(4),  st.entero(5), st.texto(6)};
      },
      ordenId, std::string(clave));
  if (fila) return std::optional(std::move(*fila));
  if (fila.error().noEncontrado) return std::optional<models::Adjunto>();
  return fallo(fila.error());
}

Resultado<models::Adjunto> Adjuntos::Crear(int64_t ordenId, std::string nombre, std::string mime,
                                           const Fuente& contenido, std::string_view clave) {
  std::error_code ec;
  fs::create_directories(carpeta_, ec);
  if (ec) return fallo("crear " + plataforma::texto(carpeta_) + ": " + ec.message());
  auto archivo = nombreLibre(extensionDe(nombre, mime));
  if (!archivo) return fallo(archivo.error());

  // The upload lands under a temporary name and takes its own only when
  // complete, so a half-written file never looks like an attachment.
  Parcial parcial{carpeta_ / (*archivo + std::string(kSufijoParcial))};
  int64_t tamano = 0;
  if (auto r = escribirArchivo(parcial.ruta, contenido, tamano); !r) return fallo(r.error());
  // On the disk before it takes its name and gets its row: after a power cut
  // a listed attachment is whole.
  if (auto e = plataforma::sincronizarArchivo(parcial.ruta))
    return fallo("guardar " + plataforma::texto(parcial.ruta) + ": " + e.message());
  Parcial final_{carpeta_ / *archivo};
  if (auto e = plataforma::renombrar(parcial.ruta, final_.ruta))
    return fallo("guardar " + plataforma::texto(final_.ruta) + ": " + e.message());
  plataforma::sincronizarCarpeta(carpeta_);

  int64_t id = 0;
  {
    auto c = db_.tomar();
    if (!c) return fallo(c.error());
    auto tx = db::Transaccion::comenzar(*c);
    if (!tx) return fallo(tx.error());
    // A key already stored (the same upload's earlier try finished first) adds no row.
    auto r = c->ejecutar(
        "INSERT INTO adjuntos (orden_id, nombre, mime, archivo, tamano, clave) "
        "VALUES (?, ?, ?, ?, ?, NULLIF(?, '')) ON CONFLICT DO NOTHING",
        ordenId, nombre, mime, *archivo, tamano, std::string(clave));
    if (!r) return fallo(r.error());
    if (c->cambios() > 0) {
      id = c->ultimoId();
      if (auto h =
              anotar(*c, "orden", ordenId, "foto", queEs(mime, "agregad") + nombreEntre(nombre));
          !h)
        return fallo(h.error());
    }
    if (auto ok = tx->commit(); !ok) return fallo(ok.error());
  }
  if (id == 0) {
    auto previo = PorClave(ordenId, clave);
    if (!previo) return fallo(previo.error());
    if (!*previo) return fallo("guardar adjunto: la clave de subida no quedó registrada");
    return std::move(**previo);
  }
  final_.conservar = true;
  return models::Adjunto{id,     ordenId, std::move(nombre), std::move(mime), std::move(*archivo),
                         tamano, ""};
}

// A row whose name is not of our shape names no file: it reads as not found,
// so nothing outside the folder is ever served or deleted.
Resultado<Adjuntos::Archivo> Adjuntos::Ruta(int64_t ordenId, int64_t id) {
  auto fila = db_.una(
      "SELECT archivo, mime FROM adjuntos WHERE id = ? AND orden_id = ?",
      [&](const db::Sentencia& st) { return std::pair(st.texto(0), st.texto(1)); }, id, ordenId);
  if (!fila) return fallo(fila.error());
  auto ruta = rutaDeAdjunto(carpeta_, fila->first);
  if (!ruta) return fallo(noEncontrado());
  return Archivo{*ruta, fila->second};
}

// Enough of a file's start to hold the size of a JPEG (after its EXIF and
// embedded preview) or a PNG, so that a file that will not be reduced is
// never read whole.
constexpr size_t kCabeceraImagen = size_t{256} << 10;
// No upload is larger; a larger file is not ours to decode.
constexpr size_t kImagenMax = size_t{64} << 20;

Resultado<Adjuntos::Archivo> Adjuntos::RutaChica(int64_t ordenId, int64_t id) {
  auto original = Ruta(ordenId, id);
  if (!original || !original->mime.starts_with("image/")) return original;
  auto chica = rutaDeChica(carpeta_, plataforma::texto(original->ruta.filename()));
  std::error_code ec;
  if (!chica) return original;
  if (!fs::exists(*chica, ec)) {
    std::lock_guard l(*reduciendo_);
    // Another request may have made it while this one waited.
    if (!fs::exists(*chica, ec) && !hacerChica(original->ruta, *chica)) return original;
  }
  return Archivo{*chica, "image/jpeg"};
}

bool Adjuntos::hacerChica(const fs::path& original, const fs::path& chica) {
  auto cabecera = plataforma::leerArchivoChico(original, kCabeceraImagen);
  if (cabecera.estado != plataforma::ArchivoLeido::Estado::Leido) return false;
  auto m = imagen::medidas(cabecera.datos);
  if (!m || uint64_t(m->ancho) * uint64_t(m->alto) > imagen::kPixelesMax ||
      (m->ancho <= imagen::kLadoChico && m->alto <= imagen::kLadoChico))
    return false;
  auto entera = plataforma::leerArchivoChico(original, kImagenMax);
  if (entera.estado != plataforma::ArchivoLeido::Estado::Leido) return false;
  auto jpeg = imagen::reducir(entera.datos);
  if (!jpeg) return false;
  std::error_code ec;
  fs::create_directories(chica.parent_path(), ec);
  // Whole or not at all under its name: written aside, then renamed.
  Parcial parcial{fs::path(chica) += std::string(kSufijoParcial)};
  {
    std::ofstream f(parcial.ruta, std::ios::binary | std::ios::trunc);
    f.write(jpeg->data(), static_cast<std::streamsize>(jpeg->size()));
    f.close();
    if (f.fail()) return false;
  }
  if (plataforma::sincronizarArchivo(parcial.ruta) || plataforma::renombrar(parcial.ruta, chica))
    return false;
  return true;
}

void quitarArchivosDeAdjunto(const fs::path& carpeta, std::string_view nombre) {
  std::error_code ec;
  if (auto ruta = rutaDeAdjunto(carpeta, nombre)) fs::remove(*ruta, ec);
  if (auto ruta = rutaDeChica(carpeta, nombre)) fs::remove(*ruta, ec);
}

Resultado<void> Adjuntos::Eliminar(int64_t ordenId, int64_t id) {
  std::string archivo;
  {
    auto c = db_.tomar();
    if (!c) return fallo(c.error());
    auto tx = db::Transaccion::comenzar(*c);
    if (!tx) return fallo(tx.error());
    auto fila = c->una(
        "SELECT archivo, nombre, mime FROM adjuntos WHERE id = ? AND orden_id = ?",
        [](const db::Sentencia& st) {
          return std::array{st.texto(0), st.texto(1), st.texto(2)};
        },
        id, ordenId);
    if (!fila) return fallo(fila.error());
    auto r = c->ejecutar("DELETE FROM adjuntos WHERE id = ? AND orden_id = ?", id, ordenId);
    if (!r) return r;
    auto h = anotar(*c, "orden", ordenId, "foto_quitada",
                    queEs((*fila)[2], "quitad") + nombreEntre((*fila)[1]));
    if (!h) return h;
    if (auto ok = tx->commit(); !ok) return ok;
    archivo = std::move((*fila)[0]);
  }
  // The files go once the row is gone for good.
  quitarArchivosDeAdjunto(carpeta_, archivo);
  return {};
}

}  // namespace store
