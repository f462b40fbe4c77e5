/*
 * Replaces the live database with the one held in a tar archive or a bare database file. Both
 * entry points lead to restaurar, which works on a temporary file in the data folder: it extracts,
 * checks, migrates and re-seals that file, backs up the current database, adds missing attachments
 * and only then swaps. A failure before the swap returns without having replaced the live
 * database. Errors come in two kinds, rechazo for a copy that is refused and averia for a failure
 * of this machine, and enCurso_ admits one restore at a time.
 */
#include "backup/restaurar.hpp"

#include <sqlite3.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <optional>

#include <fmt/format.h>

#include "backup/descarga.hpp"
#include "backup/tar.hpp"
#include "plataforma/archivos.hpp"
#include "plataforma/rutas.hpp"

namespace fs = std::filesystem;

namespace backup {
namespace {

using Motivo = ErrorRestaurar::Motivo;

std::unexpected<ErrorRestaurar> rechazo(std::string texto) {
  return std::unexpected(ErrorRestaurar{Motivo::CopiaInvalida, std::move(texto)});
}
std::unexpected<ErrorRestaurar> averia(std::string texto) {
  return std::unexpected(ErrorRestaurar{Motivo::Fallo, std::move(texto)});
}

// A file that is removed, with its database companions, unless kept.
struct Temporal {
  // The companions are removed too because SQLite opens this file for migration and may leave them
  // beside it. Names that do not exist are no error here.
  fs::path ruta;
  ~Temporal() {
    std::error_code ec;
    for (const char* s : {"", "-wal", "-shm", "-journal"}) fs::remove(fs::path(ruta) += s, ec);
  }
};

// A read-only look at a database file, closed on every path.
class Lectura {
 public:
  explicit Lectura(const fs::path& ruta) {
    if (sqlite3_open_v2(plataforma::texto(ruta).c_str(), &c_, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
      // SQLite usually hands back a handle even when opening fails, and it must be closed. The
      // null left here makes fila return nothing, and closing null does nothing.
      sqlite3_close(c_);
      c_ = nullptr;
    }
  }
  ~Lectura() { sqlite3_close(c_); }
  Lectura(const Lectura&) = delete;
  Lectura& operator=(const Lectura&) = delete;

  // The first row's columns of a query, or nothing when it fails or has no row.
  std::optional<std::array<std::string, 2>> fila(const char* sql) {
    // Reads at most two columns, as text. A NULL column or one the query lacks becomes an empty
    // string, so callers compare text such as "ok" or "4". The statement is finalized on failure
    // as well.
    if (!c_) return std::nullopt;
    sqlite3_stmt* st = nullptr;
    std::optional<std::array<std::string, 2>> out;
    if (sqlite3_prepare_v2(c_, sql, -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      out.emplace();
      for (int i = 0; i < std::min(2, sqlite3_column_count(st)); ++i) {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        (*out)[static_cast<size_t>(i)] = p ? p : "";
      }
    }
    sqlite3_finalize(st);
    return out;
  }

 private:
  sqlite3* c_ = nullptr;
};

// Whether the cipher opens an encrypted pattern or PIN (an empty one is not encrypted).
bool abre(const cripto::Cifrador& c, const std::array<std::string, 2>& muestra) {
  // Values without the "enc:" prefix pass, so a sample of two empty strings passes with whichever
  // key. An encrypted value that comes out empty means the key does not open it.
  return std::all_of(muestra.begin(), muestra.end(), [&](const std::string& v) {
    return !v.starts_with("enc:") || !c.Descifrar(v).empty();
  });
}

// An attachment's name as the store makes them: one plain file name.
bool nombreAdjuntoValido(std::string_view n) {
  // Letters, digits, dot, underscore and hyphen only, with no leading dot: neither a path
  // separator nor ".." gets through to the path built from the name.
  return !n.empty() && n.size() <= 100 && n.front() != '.' &&
         std::all_of(n.begin(), n.end(), [](char ch) {
           return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                  (ch >= '0' && ch <= '9') || ch == '.' || ch == '_' || ch == '-';
         });
}

// A database file starts with this header whatever is damaged after it.
bool pareceSQLite(const fs::path& ruta) {
  std::array<char, 16> b{};
  std::ifstream in(ruta, std::ios::binary);
  in.read(b.data(), b.size());
  // The explicit length of 16 takes in the header's closing zero byte, which a plain C string
  // comparison would stop at.
  return in.gcount() == 16 &&
         std::string_view(b.data(), 16) == std::string_view("SQLite format 3\0", 16);
}

using Leer = std::function<Resultado<std::string_view>()>;

// Writes the chunks that leer hands out until an empty one marks the end. The destination is
// truncated first, and on failure the partial file is left for the caller to remove.
Resultado<void> volcar(const Leer& leer, const fs::path& destino) {
  std::ofstream out(destino, std::ios::binary | std::ios::trunc);
  if (!out) return fallo("no se pudo crear " + plataforma::texto(destino));
  for (;;) {
    auto trozo = leer();
    if (!trozo) return fallo(trozo.error());
    if (trozo->empty()) break;
    out.write(trozo->data(), static_cast<std::streamsize>(trozo->size()));
    if (!out)
      return fallo("no se pudo escribir " + plataforma::texto(destino) + " (¿disco lleno?)");
  }
  // Buffered data may only fail to reach the disk on close, so the stream is checked again after
  // it.
  out.close();
  if (!out || plataforma::sincronizarArchivo(destino))
    return fallo("no se pudo escribir " + plataforma::texto(destino));
  return {};
}

// Re-seals every encrypted pattern and PIN of the file with the running key,
// in batches so that ten years of orders are never held in memory.
Resultado<void> resellar(db::DB& d, const cripto::Cifrador& de, const cripto::Cifrador& a) {
  // One transaction covers all batches, and an error returns before the commit, so the file is not
  // committed with some rows under one key and some under the other.
  auto c = d.tomar();
  if (!c) return fallo(c.error());
  auto tx = db::Transaccion::comenzar(*c);
  if (!tx) return fallo(tx.error());
  // Progress depends on the last id handled: a re-sealed row still begins with "enc:" and would
  // match again. With 1200 such rows the batches are 500, 500 and 200, and an empty one ends the
  // loop.
  int64_t desde = 0;
  for (;;) {
    std::vector<std::tuple<int64_t, std::string, std::string>> lote;
    {
      // The rows are gathered and the query's scope closed before the updates touch the same
      // table.
      auto st = c->consulta(
          "SELECT id, patron, pin FROM ordenes WHERE id > ?1 AND (patron LIKE 'enc:%' OR pin "
          "LIKE 'enc:%') ORDER BY id LIMIT 500",
          desde);
      if (!st) return fallo(st.error());
      for (;;) {
        auto f = st->paso();
        if (!f) return fallo(f.error());
        if (!*f) break;
        lote.emplace_back(st->entero(0), st->texto(1), st->texto(2));
      }
    }
    if (lote.empty()) break;
    for (auto& [id, patron, pin] : lote) {
      auto r = c->ejecutar("UPDATE ordenes SET patron = ?1, pin = ?2 WHERE id = ?3",
                           a.Cifrar(de.Descifrar(patron)), a.Cifrar(de.Descifrar(pin)), id);
      if (!r) return fallo(r.error());
      desde = id;
    }
  }
  return tx->commit();
}

}  // namespace

Resultado<Recuento> contar(db::Conexion& c) {
  // One statement yields the three counts, so they describe the same moment.
  auto f = c.unaFila(
      "SELECT (SELECT count(*) FROM ordenes), (SELECT count(*) FROM clientes), "
      "(SELECT count(*) FROM ventas)");
  if (!f) return fallo(f.error());
  return Recuento{f->entero(0), f->entero(1), f->entero(2)};
}

// The database and the backup manager are held by reference and must outlive this object.
Restaurador::Restaurador(db::DB& base, fs::path carpetaDatos, cripto::Cifrador cifrador,
                         Manager& copias)
    : base_(base),
      datos_(std::move(carpetaDatos)),
      cifrador_(std::move(cifrador)),
      copias_(copias) {}

// Only makes up a name, with 8 random bytes as 16 hex digits; the caller creates the file and
// removes it.
fs::path Restaurador::rutaTemporal(std::string_view uso) const {
  std::array<unsigned char, 8> b{};
  cripto::bytesAleatorios(b);
  std::string hex;
  for (auto x : b) hex += fmt::format("{:02x}", x);
  return datos_ / fmt::format("{}-{}.tmp", uso, hex);
}

// The name has to equal one in the list before it is joined to the folder. Listed names are bare
// file names, so one with a path in it is refused.
ResultadoRestaurar Restaurador::DesdeCopia(const std::string& nombre) {
  auto lista = copias_.Listar();
  if (!lista) return averia("no se pudieron listar las copias");
  bool existe =
      std::any_of(lista->begin(), lista->end(), [&](const Copia& i) { return i.Nombre == nombre; });
  if (!existe) return rechazo("esa copia no existe");
  return restaurar(fs::path(copias_.dir()) / nombre);
}

ResultadoRestaurar Restaurador::DesdeArchivo(const fs::path& archivo) {
  return restaurar(archivo);
}

ResultadoRestaurar Restaurador::restaurar(const fs::path& archivo) {
  // Does not wait: a second restore gets EnCurso at once.
  std::unique_lock turno(enCurso_, std::try_to_lock);
  if (!turno)
    return std::unexpected(
        ErrorRestaurar{Motivo::EnCurso, "ya hay una restauración en curso; espera a que termine"});

  // 1. The database of the copy, taken out to a file of its own.
  Temporal base{rutaTemporal("restaurando")};
  // Stays open to the end, since the attachments are read from it in a second pass.
  std::ifstream in(archivo, std::ios::binary);
  if (!in) return averia("no se pudo abrir el archivo de la copia");
  bool esTar = tar::pareceTar(in);
  std::optional<std::string> clave;
  bool hayBase = false;
  size_t adjuntos = 0;
  if (esTar) {
    // Keeps an error raised while extracting the database, so that it is returned as averia; other
    // errors of this pass become rechazo.
    Error escritura;
    auto r =
        tar::recorrer(in, [&](const tar::EntradaLeida& e, const Leer& leer) -> Resultado<void> {
          if (!e.archivo) return {};
          if (e.nombre == kArchivoBase) {
            if (auto v = volcar(leer, base.ruta); !v) {
              escritura = v.error();
              return fallo(v.error());
            }
            hayBase = true;
          } else if (e.nombre == kArchivoClave) {
            // The size is checked from the entry's header, before its content is read.
            if (e.tamano != 32) return fallo("la clave (clave.bin) no tiene 32 bytes");
            auto t = leer();
            if (!t) return fallo(t.error());
            clave = std::string(*t);
          } else if (e.nombre.starts_with(kCarpetaAdjuntos)) {
            // Only counted in this pass; the attachments are written once the copy has been
            // accepted and the current database backed up.
            ++adjuntos;
          }
          return {};
        });
    if (!escritura.texto.empty()) return averia(escritura.texto);
    if (!r) return rechazo("el archivo de copia está dañado: " + r.error().texto);
    if (!hayBase) return rechazo("el archivo no contiene la base de datos (taller.db)");
  } else {
    std::error_code ec;
    // A bare file is copied as well: the migration and re-sealing below rewrite the file they work
    // on, and the pruning inside Hacer may delete the listed copy being restored.
    fs::copy_file(archivo, base.ruta, ec);
    if (ec) return averia("no se pudo copiar el archivo: " + ec.message());
  }

  // 2. Checked before anything changes.
  std::array<std::string, 2> muestra;
  {
    Lectura l(base.ruta);
    if (!l.fila("SELECT count(*) FROM sqlite_master"))
      return rechazo(pareceSQLite(base.ruta) ? "la copia está dañada (no se puede leer)"
                                             : "el archivo no es una copia de Brevion");
    auto integridad = l.fila("PRAGMA integrity_check");
    if (!integridad || (*integridad)[0] != "ok")
      return rechazo("la copia está dañada (la revisión de integridad falló)");
    // All four tables must be there; a database with three of them gives "3" and is refused.
    auto tablas = l.fila(
        "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
        "('ordenes', 'clientes', 'ventas', 'taller_info')");
    if (!tablas || (*tablas)[0] != "4") return rechazo("el archivo no es una copia de Brevion");
    auto version = l.fila("PRAGMA user_version");
    // An equal or lower version is accepted and migrated below. If this program were at 7, a copy
    // at 7 or 5 would pass and one at 8 would not.
    if (!version || std::strtoll((*version)[0].c_str(), nullptr, 10) > db::DB::versionActual())
      return rechazo(
          "la copia es de una versión más nueva de Brevion; actualiza el programa para "
          "restaurarla");
    if (auto m = l.fila("SELECT patron, pin FROM ordenes WHERE patron LIKE 'enc:%' OR pin LIKE "
                        "'enc:%' LIMIT 1"))
      muestra = *m;
  }
  std::optional<cripto::Cifrador> deLaCopia;
  // The running key is tried first, and the archive's own key only if that fails. A copy with
  // nothing encrypted leaves the sample empty, so it needs no key. deLaCopia is set only when
  // re-sealing is needed.
  if (!abre(cifrador_, muestra)) {
    if (clave) {
      auto c = cripto::Nuevo(
          std::span(reinterpret_cast<const unsigned char*>(clave->data()), clave->size()));
      if (c && abre(*c, muestra)) deLaCopia = std::move(*c);
    }
    if (!deLaCopia)
      return rechazo(clave ? "la clave incluida en la copia no abre sus patrones y PIN"
                           : "la copia no trae su clave (clave.bin) y la de este equipo no abre "
                             "sus patrones y PIN");
  }

  // 3. Migrated to this program's schema, and re-sealed with the running key.
  {
    // Opening is what migrates the file, so it comes after the checks, and the scope closes the
    // database before the file is synced and swapped in.
    auto d = db::DB::Open(plataforma::texto(base.ruta));
    if (!d) return rechazo("la copia no se pudo actualizar: " + d.error().texto);
    if (deLaCopia) {
      if (auto r = resellar(**d, *deLaCopia, cifrador_); !r)
        return averia("no se pudo adaptar la clave de la copia: " + r.error().texto);
    }
  }  // closed: the log is folded into the file
  // Synced before the swap, so that the live name is not given to data still waiting to reach the
  // disk.
  if (plataforma::sincronizarArchivo(base.ruta))
    return averia("no se pudo guardar la copia en el disco");

  // 4. The current database is kept before it is replaced.
  if (auto r = copias_.Hacer("antes-de-restaurar"); !r)
    return averia("no se pudo guardar la base actual antes de restaurar: " + r.error().texto);

  // 5. Attachments of an archive that this PC lacks.
  if (esTar && adjuntos > 0) {
    // The first pass may have left the stream at its end; without clearing that state the seek and
    // the second pass could fail.
    in.clear();
    in.seekg(0);
    auto carpeta = datos_ / "adjuntos";
    std::error_code ec;
    fs::create_directories(carpeta, ec);
    auto r =
        tar::recorrer(in, [&](const tar::EntradaLeida& e, const Leer& leer) -> Resultado<void> {
          if (!e.archivo || !e.nombre.starts_with(kCarpetaAdjuntos)) return {};
          auto nombre = e.nombre.substr(kCarpetaAdjuntos.size());
          if (!nombreAdjuntoValido(nombre)) return {};
          auto destino = carpeta / nombre;
          std::error_code e2;
          // Same name and same size counts as already present. A different size is written again
          // and replaces the file.
          if (fs::exists(destino, e2) && fs::file_size(destino, e2) == e.tamano) return {};
          // The same half-written name as an upload: a cut here is cleaned at start-up.
          auto parcial = fs::path(destino) += ".subiendo";
          if (auto v = volcar(leer, parcial); !v) {
            fs::remove(parcial, e2);
            return v;
          }
          // The final name appears only once the content is complete and synced by volcar.
          fs::rename(parcial, destino, e2);
          if (e2) return fallo("guardar " + nombre + ": " + e2.message());
          return {};
        });
    if (!r) return averia("no se pudieron guardar los adjuntos: " + r.error().texto);
    plataforma::sincronizarCarpeta(carpeta);
  }

  // 6. The swap.
  if (auto r = base_.Reemplazar(plataforma::texto(base.ruta)); !r)
    return averia("no se pudo poner la copia en su lugar: " + r.error().texto);
  plataforma::sincronizarCarpeta(datos_);
  // Taken after the swap, so the counts returned are those of the restored database.
  auto c = base_.tomar();
  if (!c) return averia(c.error().texto);
  auto n = contar(*c);
  if (!n) return averia(n.error().texto);
  return *n;
}

}  // namespace backup
