/*
 * Restores the shop's database and attachments from a backup, and can undo it. restaurar() takes
 * the database out of the archive, checks it, imports its rows into a new database, gathers the
 * attachments those rows name and hands both to ponerEnLugar(), which swaps them in and keeps the
 * former state in one folder. Deshacer() feeds that folder back through the same swap, and
 * Descartar() deletes it. Restoring, undoing and discarding share one lock, taken without waiting,
 * so a second request is turned away at once. Work in progress lives under temporary names in the
 * data folder, which ordenarRestos() recognises and clears after an interruption.
 */
#include "copias/restaurar.hpp"

#include <sqlite3.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "carpeta_datos.hpp"
#include "copias/adjuntos.hpp"
#include "copias/descarga.hpp"
#include "copias/importar.hpp"
#include "copias/tar.hpp"
#include "plataforma/archivos.hpp"
#include "plataforma/hora.hpp"
#include "registro/registro.hpp"
#include "store/adjuntos.hpp"

namespace fs = std::filesystem;

namespace copias {
namespace {

using Motivo = ErrorRestaurar::Motivo;

// The file is at fault: trying again with the same one gives the same answer.
std::unexpected<ErrorRestaurar> rechazo(std::string texto) {
  return std::unexpected(ErrorRestaurar{Motivo::CopiaInvalida, std::move(texto)});
}
// This PC failed, so the same copy may work later.
std::unexpected<ErrorRestaurar> averia(std::string texto) {
  return std::unexpected(ErrorRestaurar{Motivo::Fallo, std::move(texto)});
}

// A file that is removed, with its database companions, unless kept.
struct Temporal {
  fs::path ruta;
  ~Temporal() {
    std::error_code ec;
    // The suffix is added to the file name itself, so "x.tmp" also takes "x.tmp-wal" with it.
    // Files that are already gone, or were moved into place, are no error.
    for (const char* s : {"", "-wal", "-shm", "-journal"}) fs::remove(fs::path(ruta) += s, ec);
  }
};

// A folder that is removed with what it holds, unless kept.
struct CarpetaTemporal {
  fs::path ruta;
  // Set only once the folder has reached its final name; on every other way out the destructor
  // deletes it.
  bool conservar = false;
  ~CarpetaTemporal() {
    std::error_code ec;
    if (!conservar) fs::remove_all(ruta, ec);
  }
};

// 8 bytes give 16 digits; the two-digit format keeps leading zeros, so 0x0a becomes "0a". Makes a
// clash with a leftover of an earlier run very unlikely.
std::string hexAleatorio() {
  std::array<unsigned char, 8> b{};
  cripto::bytesAleatorios(b);
  std::string hex;
  for (auto x : b) hex += fmt::format("{:02x}", x);
  return hex;
}

// A read-only look at a database file, closed on every path.
class Lectura {
 public:
  explicit Lectura(const fs::path& ruta) {
    if (sqlite3_open_v2(plataforma::texto(ruta).c_str(), &c_, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
      // SQLite usually hands out a handle even when opening fails, and it must be closed. The null
      // left behind makes fila() answer nothing and the destructor's close do nothing.
      sqlite3_close(c_);
      c_ = nullptr;
    }
  }
  ~Lectura() { sqlite3_close(c_); }
  // Two objects holding one handle would close it twice.
  Lectura(const Lectura&) = delete;
  Lectura& operator=(const Lectura&) = delete;

  // The first row's columns of a query, or nothing when it fails or has no row.
  std::optional<std::array<std::string, 2>> fila(const char* sql) {
    if (!c_) return std::nullopt;
    sqlite3_stmt* st = nullptr;
    std::optional<std::array<std::string, 2>> out;
    if (sqlite3_prepare_v2(c_, sql, -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      // Starts as two empty strings: a query with one column leaves the second empty, and a NULL
      // reads as empty too. Columns past the second are dropped.
      out.emplace();
      for (int i = 0; i < std::min(2, sqlite3_column_count(st)); ++i) {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        (*out)[static_cast<size_t>(i)] = p ? p : "";
      }
    }
    // The texts were copied out above, because finalizing frees them. It does nothing when the
    // query could not be prepared.
    sqlite3_finalize(st);
    return out;
  }

 private:
  sqlite3* c_ = nullptr;
};

// Whether the cipher opens an encrypted pattern or PIN (an empty one is not encrypted).
bool abre(const cripto::Cifrador& c, const std::array<std::string, 2>& muestra) {
  // Two empty strings pass with any key, so a copy without encrypted values needs no key at all. A
  // value that decrypts to nothing counts as not opened.
  return std::all_of(muestra.begin(), muestra.end(), [&](const std::string& v) {
    return !v.starts_with("enc:") || !c.Descifrar(v).empty();
  });
}

// A database file starts with this header whatever is damaged after it.
bool pareceSQLite(const fs::path& ruta) {
  std::array<char, 16> b{};
  std::ifstream in(ruta, std::ios::binary);
  in.read(b.data(), b.size());
  // The header is 15 characters and a zero byte. The length is given explicitly because a plain
  // string would end before that zero; a file shorter than 16 bytes fails on the count.
  return in.gcount() == 16 &&
         std::string_view(b.data(), 16) == std::string_view("SQLite format 3\0", 16);
}

using Leer = std::function<Resultado<std::string_view>()>;

// Writes an entry of the archive to a file. The messages name no path: they
// reach the browser.
Resultado<void> volcar(const Leer& leer, const fs::path& destino) {
  std::ofstream out(destino, std::ios::binary | std::ios::trunc);
  if (!out) return fallo("no se pudo crear un archivo en la carpeta de datos");
  // An empty chunk marks the end of the entry. Read errors and write errors leave through the same
  // type, so a caller that must tell them apart has to watch `leer` itself, as extraer() does.
  for (;;) {
    auto trozo = leer();
    if (!trozo) return fallo(trozo.error());
    if (trozo->empty()) break;
    out.write(trozo->data(), static_cast<std::streamsize>(trozo->size()));
    if (!out) return fallo("no se pudo escribir en la carpeta de datos (¿disco lleno?)");
  }
  // Closing flushes what the stream still buffers, so a full disk may show only here. A true
  // answer from the sync is an error.
  out.close();
  if (!out || plataforma::sincronizarArchivo(destino))
    return fallo("no se pudo escribir en la carpeta de datos");
  return {};
}

}  // namespace

Resultado<Recuento> contar(db::Conexion& c) {
  // One row with three subqueries, so all the counts come from a single statement. restaurar()
  // adds Ignorados later.
  auto f = c.unaFila(
      "SELECT (SELECT count(*) FROM ordenes), (SELECT count(*) FROM clientes), "
      "(SELECT count(*) FROM ventas)");
  if (!f) return fallo(f.error());
  return Recuento{f->entero(0), f->entero(1), f->entero(2), {}};
}

Restaurador::Restaurador(db::DB& base, fs::path carpetaDatos, cripto::Cifrador cifrador,
                         Gestor& copias, db::Espacio& espacio)
    : base_(base),
      datos_(std::move(carpetaDatos)),
      cifrador_(std::move(cifrador)),
      copias_(copias),
      espacio_(espacio) {}

// Gives names like "importando-0123456789abcdef.tmp". ordenarRestos() finds leftovers by these
// prefixes, so a new use must be added there too. The file sits in the data folder, beside what it
// will replace.
fs::path Restaurador::rutaTemporal(std::string_view uso) const {
  return datos_ / fmt::format("{}-{}.tmp", uso, hexAleatorio());
}

// While this folder exists restaurar() refuses to start, so that a second restore cannot overwrite
// the only way back from the first.
fs::path Restaurador::carpetaAnterior() const {
  return datos_ / kCarpetaAnterior;
}

ResultadoRestaurar Restaurador::DesdeCopia(const std::string& nombre) {
  auto lista = copias_.Listar();
  if (!lista) return averia("no se pudieron listar las copias");
  // The name is joined to the folder only after it equals one that Listar() gave, so it cannot
  // lead to some other path.
  bool existe =
      std::any_of(lista->begin(), lista->end(), [&](const Copia& i) { return i.Nombre == nombre; });
  if (!existe) return rechazo("esa copia no existe");
  return restaurar(plataforma::ruta(copias_.dir()) / plataforma::ruta(nombre));
}

// Takes any file, with no check against the list; the contents are judged by extraer() and
// revisar(). The file is only read, and removing it is left to the caller.
ResultadoRestaurar Restaurador::DesdeArchivo(const fs::path& archivo) {
  return restaurar(archivo);
}

namespace {

// Has a reason of its own, apart from Fallo, so that the caller can tell a lack of space from
// other failures.
std::unexpected<ErrorRestaurar> sinEspacio() {
  return std::unexpected(ErrorRestaurar{ErrorRestaurar::Motivo::SinEspacio,
                                        "no queda espacio suficiente en el disco para restaurar"});
}

// The database of an archive (and its key), or a bare database file, taken
// out to `destino`.
struct Extraida {
  bool esTar = false;
  // Empty for a bare database file and for an archive that brings no key.
  std::optional<std::string> clave;
};

// Takes two routes: a bare file is copied whole, and an archive is walked for its database and its
// key. Attachments are passed over here and read in a second walk, once the rows say which ones
// are needed.
ResultadoRestaurarT<Extraida> extraer(std::ifstream& in, const fs::path& destino,
                                      db::Espacio& espacio, const fs::path& archivo) {
  Extraida x;
  x.esTar = tar::pareceTar(in);
  if (!x.esTar) {
    std::error_code ec;
    auto tam = fs::file_size(archivo, ec);
    // If the size cannot be read, nothing is reserved and the copy below reports the problem. The
    // reservation is held until the branch ends, so it covers the whole copy.
    auto apartado = espacio.apartar(ec ? 0 : tam);
    if (!apartado) return sinEspacio();
    fs::copy_file(archivo, destino, ec);
    if (ec) return averia("no se pudo copiar el archivo de la copia");
    return x;
  }
  // The walk ends with one error whatever the cause, so these record which one it was: no space, a
  // failed write or a damaged archive.
  bool hayBase = false, lleno = false;
  Error escritura;
  auto r = tar::recorrer(in, [&](const tar::EntradaLeida& e, const Leer& leer) -> Resultado<void> {
    if (!e.archivo) return {};
    if (e.nombre == kArchivoBase) {
      // Reserves the size the entry declares, before the first byte is written.
      auto apartado = espacio.apartar(e.tamano);
      if (!apartado) {
        lleno = true;
        return fallo("sin espacio");
      }
      // An archive cut short is the copy's fault, not the disk's.
      bool cortado = false;
      auto leerVigilado = [&]() -> Resultado<std::string_view> {
        auto t = leer();
        // Holds the outcome of the latest read, so after a failed volcar() it tells whether the
        // reading or the writing broke.
        cortado = !t;
        return t;
      };
      if (auto v = volcar(leerVigilado, destino); !v) {
        // Only a failed write is noted; a failed read falls through to the "damaged" answer after
        // the walk.
        if (!cortado) escritura = v.error();
        return fallo(v.error());
      }
      hayBase = true;
    } else if (e.nombre == kArchivoClave) {
      if (e.tamano != 32) return fallo("la clave (clave.bin) no tiene 32 bytes");
      auto t = leer();
      if (!t) return fallo(t.error());
      x.clave = std::string(*t);
    }
    return {};
  });
  // The order of these checks matters: a full disk and a failed write also make `r` an error, and
  // tested later they would be blamed on the archive.
  if (lleno) return sinEspacio();
  if (!escritura.texto.empty()) return averia(escritura.texto);
  if (!r) return rechazo("el archivo de copia está dañado: " + r.error().texto);
  if (!hayBase) return rechazo("el archivo no contiene la base de datos (taller.db)");
  return x;
}

// The copy is a readable, intact database of ours that this program can read;
// answers a sample of its encrypted values to try keys on.
ResultadoRestaurarT<std::array<std::string, 2>> revisar(const fs::path& base) {
  std::array<std::string, 2> muestra;
  Lectura l(base);
  // SQLite opens a file without reading it, so the first query is what reveals whether it is a
  // database. The header then decides the message: damaged, or never a database.
  if (!l.fila("SELECT count(*) FROM sqlite_master"))
    return rechazo(pareceSQLite(base) ? "la copia está dañada (no se puede leer)"
                                      : "el archivo no es una copia de Brevion");
  // A sound file answers a single row "ok"; otherwise the first row describes a problem.
  auto integridad = l.fila("PRAGMA integrity_check");
  if (!integridad || (*integridad)[0] != "ok")
    return rechazo("la copia está dañada (la revisión de integridad falló)");
  // All four tables must be there; a valid SQLite database of some other program stops here.
  auto tablas = l.fila(
      "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
      "('ordenes', 'clientes', 'ventas', 'taller_info')");
  if (!tablas || (*tablas)[0] != "4") return rechazo("el archivo no es una copia de Brevion");
  auto version = l.fila("PRAGMA user_version");
  // An older or equal version goes on, because the import reads by column name. With this program
  // at 12, a copy at 13 is refused and one at 9 is accepted.
  if (!version || std::strtoll((*version)[0].c_str(), nullptr, 10) > db::DB::versionActual())
    return rechazo(
        "la copia es de una versión más nueva de Brevion; actualiza el programa para "
        "restaurarla");
  // One order is enough to try a key on. When no order has an encrypted value the sample stays
  // empty, and abre() accepts it with any key.
  if (auto m = l.fila("SELECT patron, pin FROM ordenes WHERE patron LIKE 'enc:%' OR pin LIKE "
                      "'enc:%' LIMIT 1"))
    muestra = *m;
  return muestra;
}

// The access code, the second backup folder, the named devices and the
// owner PIN are this PC's: the restored database keeps the running ones,
// never the copy's, so no phone is logged out and no old PIN comes back.
Resultado<void> conservarPropios(db::DB& vivo, db::DB& nueva) {
  std::string codigo, carpeta, pin;
  struct Dispositivo {
    int64_t id;
    std::string nombre, token, creado, visto, ip;
    // Tells a missing token from an empty one, since both read as empty text.
    bool conToken;
  };
  std::vector<Dispositivo> dispositivos;  // a handful of phones
  {
    // Everything is read inside this block, so the running database's connection is given back
    // before the new one is taken.
    auto c = vivo.tomar();
    if (!c) return fallo(c.error());
    auto f = c->unaFila("SELECT codigo_acceso, carpeta_copias FROM taller_info WHERE id = 1");
    if (!f) return fallo(f.error());
    codigo = f->texto(0), carpeta = f->texto(1);
    auto d = c->unaFila("SELECT pin FROM dueno WHERE id = 1");
    if (!d) return fallo(d.error());
    pin = d->texto(0);
    auto r =
        c->cadaFila("SELECT id, nombre, token_sha256, creado_en, visto_en, ip FROM dispositivos",
                    [&](const db::Sentencia& st) {
                      dispositivos.push_back({st.entero(0), st.texto(1), st.texto(2), st.texto(3),
                                              st.texto(4), st.texto(5), !st.nulo(2)});
                    });
    if (!r) return fallo(r.error());
  }
  auto c = nueva.tomar();
  if (!c) return fallo(c.error());
  // Settings, PIN and devices change together or not at all.
  auto tx = db::Transaccion::comenzar(*c);
  if (!tx) return fallo(tx.error());
  // The three statements run in order while the list is being built, and only then are the results
  // looked at. The first error is returned, with nothing committed.
  for (auto r : {c->ejecutar("UPDATE taller_info SET codigo_acceso = ?, carpeta_copias = ? "
                             "WHERE id = 1",
                             codigo, carpeta),
                 c->ejecutar("UPDATE dueno SET pin = ? WHERE id = 1", pin),
                 c->ejecutar("DELETE FROM dispositivos")})
    if (!r) return r;
  for (const auto& d : dispositivos) {
    // Devices keep their ids. One without a token is inserted without naming that column, so no
    // empty token is stored in its place; a real token goes in as bytes, not as text.
    auto r = d.conToken ? c->ejecutar(
                              "INSERT INTO dispositivos (id, nombre, token_sha256, "
                              "creado_en, visto_en, ip) VALUES (?, ?, ?, ?, ?, ?)",
                              d.id, d.nombre, db::Blob{d.token}, d.creado, d.visto, d.ip)
                        : c->ejecutar(
                              "INSERT INTO dispositivos (id, nombre, creado_en, visto_en, "
                              "ip) VALUES (?, ?, ?, ?, ?)",
                              d.id, d.nombre, d.creado, d.visto, d.ip);
    if (!r) return r;
  }
  return tx->commit();
}

// A set, because the restore asks for each file of the archive whether some row names it. Rows
// that share a file count once.
Resultado<std::unordered_set<std::string>> nombresDeAdjuntos(db::DB& d) {
  std::unordered_set<std::string> nombres;
  auto r = d.cadaFila("SELECT archivo FROM adjuntos",
                      [&](const db::Sentencia& st) { nombres.insert(st.texto(0)); });
  if (!r) return fallo(r.error());
  return nombres;
}

}  // namespace

// The attachments of the restored rows, in a new folder: from the archive
// when it brings them, else the same file this PC already has or keeps
// beside its backups (a second link to it, so nothing is copied and the
// shop's own files are never written).
ResultadoRestaurarT<void> Restaurador::juntarAdjuntos(
    std::ifstream& in, bool esTar, const std::unordered_set<std::string>& nombres,
    const fs::path& carpeta) {
  std::error_code ec;
  fs::create_directories(carpeta, ec);
  if (ec) return averia("no se pudo preparar la carpeta de adjuntos");
  bool lleno = false;
  if (esTar && !nombres.empty()) {
    // extraer() has already read this stream, perhaps to its end. Its state is cleared before
    // going back, since a failed stream ignores the seek.
    in.clear();
    in.seekg(0);
    auto r =
        tar::recorrer(in, [&](const tar::EntradaLeida& e, const Leer& leer) -> Resultado<void> {
          if (!e.archivo || !e.nombre.starts_with(kCarpetaAdjuntos)) return {};
          auto nombre = e.nombre.substr(kCarpetaAdjuntos.size());
          if (!nombres.contains(nombre)) return {};  // no row names it: left out
          // The store decides where a name may live; one it does not accept is skipped, and no
          // error is raised.
          auto destino = store::rutaDeAdjunto(carpeta, nombre);
          if (!destino) return {};
          // One reservation per file, held only while that file is written.
          auto apartado = espacio_.apartar(e.tamano);
          if (!apartado) {
            lleno = true;
            return fallo("sin espacio");
          }
          return volcar(leer, *destino);
        });
    if (lleno) return sinEspacio();
    if (!r) return averia("no se pudieron guardar los adjuntos: " + r.error().texto);
  }
  // This PC's own file, else the one kept beside the backups (a photo
  // deleted since the copy was made).
  const fs::path origenes[] = {
      datos_ / carpeta_datos::kAdjuntos,
      plataforma::ruta(copias_.dir()) / plataforma::ruta(std::string(kAdjuntosDeCopias))};
  for (const auto& nombre : nombres) {
    auto destino = store::rutaDeAdjunto(carpeta, nombre);
    // What the archive brought wins over this PC's files. After a bare database file the folder is
    // empty, and every name is looked for here.
    if (!destino || fs::exists(*destino, ec)) continue;
    std::optional<fs::path> origen;
    for (const auto& o : origenes)
      if (auto r = store::rutaDeAdjunto(o, nombre); r && fs::exists(*r, ec)) {
        origen = r;
        break;
      }
    // A photo found nowhere does not stop the restore: its row stays, without the file.
    if (!origen) continue;
    fs::create_hard_link(*origen, *destino, ec);
    if (!ec) continue;
    // A link can fail, for example when the backups are on another disk; then the file is copied,
    // which does need space.
    auto apartado = espacio_.apartar(fs::file_size(*origen, ec));
    if (!apartado) return sinEspacio();
    fs::copy_file(*origen, *destino, ec);
    if (ec) return averia("no se pudieron preparar los adjuntos");
  }
  // Syncs the folder too, so that the new names reach the disk and not only the contents.
  plataforma::sincronizarCarpeta(carpeta);
  return {};
}

// Steps 1 to 3 work on temporary files and leave the running database and attachments untouched,
// so a failure there needs no repair. Only step 4 changes what is in use.
ResultadoRestaurar Restaurador::restaurar(const fs::path& archivo) {
  std::unique_lock turno(enCurso_, std::try_to_lock);
  if (!turno)
    return std::unexpected(
        ErrorRestaurar{Motivo::EnCurso, "ya hay una restauración en curso; espera a que termine"});
  std::error_code ec;
  // Checked with the lock held, so no other restore can create the folder between this look and
  // the swap.
  if (fs::exists(carpetaAnterior(), ec))
    return std::unexpected(ErrorRestaurar{
        Motivo::EnCurso,
        "la restauración anterior sigue guardada: deshazla o descártala en Ajustes antes de "
        "restaurar otra copia"});

  // 1. The database of the copy, taken out to a file of its own, and checked.
  Temporal base{rutaTemporal("restaurando")};
  // Stays open to the end of step 3, because juntarAdjuntos() reads the archive a second time.
  std::ifstream in(archivo, std::ios::binary);
  if (!in) return averia("no se pudo abrir el archivo de la copia");
  auto extraida = extraer(in, base.ruta, espacio_, archivo);
  if (!extraida) return std::unexpected(extraida.error());
  auto muestra = revisar(base.ruta);
  if (!muestra) return std::unexpected(muestra.error());
  // Stays empty when the running key opens the sample; `resellar` is then empty as well and the
  // encrypted values are copied as they are.
  std::optional<cripto::Cifrador> deLaCopia;
  if (!abre(cifrador_, *muestra)) {
    if (extraida->clave) {
      auto c =
          cripto::Nuevo(std::span(reinterpret_cast<const unsigned char*>(extraida->clave->data()),
                                  extraida->clave->size()));
      // The copy's own key counts only if it opens the sample; having 32 bytes is not enough.
      if (c && abre(*c, *muestra)) deLaCopia = std::move(*c);
    }
    if (!deLaCopia)
      return rechazo(extraida->clave ? "la clave incluida en la copia no abre sus patrones y PIN"
                                     : "la copia no trae su clave (clave.bin) y la de este equipo "
                                       "no abre sus patrones y PIN");
  }

  // 2. Its rows, into a database of our own schema, sealed with the running key.
  Temporal nueva{rutaTemporal("importando")};
  // Declared outside the block because both are needed after the new database has been closed.
  std::vector<std::string> ignorados;
  std::unordered_set<std::string> nombres;
  {
    // The size of the extracted database serves as the estimate for the new one.
    auto apartado = espacio_.apartar(fs::file_size(base.ruta, ec));
    if (!apartado) return sinEspacio();
    auto d = db::DB::Open(plataforma::texto(nueva.ruta));
    if (!d) return averia("no se pudo crear la base nueva: " + d.error().texto);
    // Filled in only when the copy brings a different key: each value is opened with that key and
    // sealed again with the running one. It captures by reference, so it must not outlive this
    // block.
    Resellar resellar;
    if (deLaCopia)
      resellar = [&](const std::string& v) { return cifrador_.Cifrar(deLaCopia->Descifrar(v)); };
    auto importado = importar(base.ruta, **d, resellar);
    if (!importado)
      return std::unexpected(
          ErrorRestaurar{importado.error().copiaInvalida ? Motivo::CopiaInvalida : Motivo::Fallo,
                         importado.error().texto});
    ignorados = std::move(importado->ignorados);
    // Done before the new database goes live, so the devices and codes of this PC are already in
    // it at the moment of the swap.
    if (auto r = conservarPropios(base_, **d); !r)
      return averia("no se pudo preparar la base nueva: " + r.error().texto);
    auto n = nombresDeAdjuntos(**d);
    if (!n) return averia(n.error().texto);
    nombres = std::move(*n);
  }  // closed: the log is folded into the file
  // Has to follow the block above: the file is complete only when its database is closed.
  if (plataforma::sincronizarArchivo(nueva.ruta))
    return averia("no se pudo guardar la copia en el disco");

  // 3. The attachments its rows name, in a folder of their own.
  CarpetaTemporal adjuntos{datos_ / ("adjuntos-restaurados.tmp-" + hexAleatorio())};
  if (auto r = juntarAdjuntos(in, extraida->esTar, nombres, adjuntos.ruta); !r)
    return std::unexpected(r.error());

  // 4. Both swapped in; what was in place is kept aside.
  auto hecho = ponerEnLugar(nueva.ruta, adjuntos.ruta);
  // Added last because ponerEnLugar() only counts rows and knows nothing of the import.
  if (hecho) hecho->Ignorados = std::move(ignorados);
  return hecho;
}

// Serves both a restore and an undo. In an undo both paths lie inside the folder of the former
// state, so that folder may be cleared only after they have been moved out.
ResultadoRestaurar Restaurador::ponerEnLugar(const fs::path& base, const fs::path& adjuntos) {
  auto anterior = carpetaAnterior();
  // The former state is gathered under a temporary name and gets the final one when complete, so a
  // half-filled folder never passes for something that can be undone.
  CarpetaTemporal aparte{datos_ / (std::string(kCarpetaAnterior) + ".tmp-" + hexAleatorio())};
  std::error_code ec;
  fs::create_directories(aparte.ruta, ec);
  if (ec) return averia("no se pudo preparar la carpeta de la restauración");
  auto clave = datos_ / kArchivoClave;
  // An installation without a key file is no error: the check leaves `ec` clear and the next line
  // lets it pass.
  if (fs::exists(clave, ec)) fs::copy_file(clave, aparte.ruta / kArchivoClave, ec);
  if (ec) return averia("no se pudo guardar la clave antes de restaurar");

  auto actuales = datos_ / carpeta_datos::kAdjuntos;
  // Runs while the database is closed: the live file is whole, and a second
  // link to it keeps it aside when the new one takes its name.
  auto apartar = [&](const std::string& vivo) -> Resultado<void> {
    std::error_code e;
    // Both names lead to the same data, so nothing is copied and no space is needed. If the disk
    // does not allow links, the block below makes a real copy.
    fs::create_hard_link(plataforma::ruta(vivo), aparte.ruta / kArchivoBase, e);
    if (e) {
      auto hueco = espacio_.apartar(fs::file_size(plataforma::ruta(vivo), e));
      if (!hueco) return fallo("no queda espacio suficiente en el disco para restaurar");
      fs::copy_file(plataforma::ruta(vivo), aparte.ruta / kArchivoBase, e);
      if (e) return fallo("no se pudo guardar la base actual antes de restaurar");
    }
    // The current attachments have to leave first, since the restored folder takes their name.
    // There may be none yet.
    if (fs::exists(actuales, e)) fs::rename(actuales, aparte.ruta / carpeta_datos::kAdjuntos, e);
    if (e) return fallo("no se pudieron apartar los adjuntos actuales");
    fs::rename(adjuntos, actuales, e);
    if (e) {
      std::error_code e2;
      // Puts the current attachments back, because the database is not replaced when this function
      // fails and the two must keep matching.
      fs::rename(aparte.ruta / carpeta_datos::kAdjuntos, actuales, e2);
      return fallo("no se pudieron poner los adjuntos restaurados");
    }
    return {};
  };
  if (auto r = base_.Reemplazar(plataforma::texto(base), apartar); !r)
    return averia("no se pudo poner la copia en su lugar: " + r.error().texto);
  // What was aside before (after an undo, only its key is left) gives way.
  fs::remove_all(anterior, ec);
  fs::rename(aparte.ruta, anterior, ec);
  // Only logged: the restored database is already in use, so an error here would wrongly say that
  // the restore failed.
  if (ec) registro::registrar("restaurar: no se pudo guardar el estado anterior: " + ec.message());
  aparte.conservar = !ec;
  plataforma::sincronizarCarpeta(datos_);
  // The counts come from the database now in use, so the user is told what is really in place.
  auto c = base_.tomar();
  if (!c) return averia(c.error().texto);
  auto n = contar(*c);
  if (!n) return averia(n.error().texto);
  return *n;
}

Resultado<Anterior> Restaurador::Guardado() {
  Anterior a;
  auto base = carpetaAnterior() / kArchivoBase;
  std::error_code ec;
  // The database decides, not the folder: without it there is nothing to go back to.
  if (!fs::exists(base, ec)) return a;
  a.Hay = true;
  // A folder's time changes when something is put in it, so this is about when the former state
  // was set aside.
  auto t = fs::last_write_time(carpetaAnterior(), ec);
  if (!ec) {
    // The file clock may count from another starting point than the system clock, so the time is
    // converted before it is formatted.
    auto sys = std::chrono::file_clock::to_sys(t);
    a.Fecha = plataforma::horaLocal(
        std::chrono::system_clock::to_time_t(
            std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys)),
        "%Y-%m-%d %H:%M:%S");
  }
  Lectura l(base);
  // fila() gives two columns at most, so the sales need a query of their own. An unreadable
  // database leaves the counts as they began.
  if (auto f = l.fila("SELECT (SELECT count(*) FROM ordenes), (SELECT count(*) FROM clientes)")) {
    a.Ordenes = std::strtoll((*f)[0].c_str(), nullptr, 10);
    a.Clientes = std::strtoll((*f)[1].c_str(), nullptr, 10);
  }
  if (auto f = l.fila("SELECT count(*) FROM ventas"))
    a.Ventas = std::strtoll((*f)[0].c_str(), nullptr, 10);
  return a;
}

// Undoing is a swap as well: what was restored is set aside in its turn, so a second call brings
// it back.
ResultadoRestaurar Restaurador::Deshacer() {
  std::unique_lock turno(enCurso_, std::try_to_lock);
  if (!turno)
    return std::unexpected(
        ErrorRestaurar{Motivo::EnCurso, "ya hay una restauración en curso; espera a que termine"});
  auto anterior = carpetaAnterior();
  std::error_code ec;
  if (!fs::exists(anterior / kArchivoBase, ec))
    return rechazo("no hay ninguna restauración que deshacer");
  // The former state has no such folder if there were no attachments then. An empty one is made
  // because ponerEnLugar() always moves a folder into place.
  if (!fs::exists(anterior / carpeta_datos::kAdjuntos, ec))
    fs::create_directories(anterior / carpeta_datos::kAdjuntos, ec);
  return ponerEnLugar(anterior / kArchivoBase, anterior / carpeta_datos::kAdjuntos);
}

// Cannot be undone. Takes the lock so that the folder is not deleted while a swap is using it;
// when there is no folder it succeeds, and afterwards restaurar() accepts a new copy.
Resultado<void> Restaurador::Descartar() {
  std::unique_lock turno(enCurso_, std::try_to_lock);
  if (!turno) return fallo("ya hay una restauración en curso; espera a que termine");
  std::error_code ec;
  fs::remove_all(carpetaAnterior(), ec);
  if (ec) return fallo("no se pudo borrar lo guardado antes de restaurar");
  plataforma::sincronizarCarpeta(datos_);
  return {};
}

// Deletes by name and takes no lock, so it must run while no restore is in progress. A failure on
// one entry does not stop the others.
void Restaurador::ordenarRestos(const fs::path& datos) {
  auto anterior = datos / kCarpetaAnterior;
  std::error_code ec;
  for (fs::directory_iterator it(datos, ec), fin; !ec && it != fin; it.increment(ec)) {
    auto nombre = plataforma::texto(it->path().filename());
    std::error_code e;
    if (nombre.starts_with(std::string(kCarpetaAnterior) + ".tmp-")) {
      // Complete (database and attachments put aside) means the swap ran.
      bool completa = fs::exists(it->path() / kArchivoBase, e) &&
                      fs::exists(it->path() / carpeta_datos::kAdjuntos, e) &&
                      !fs::exists(anterior, e);
      // The swap was cut off just before its last rename, so that rename is finished here and the
      // restore can still be undone. An incomplete folder, or one found beside an existing former
      // state, is deleted.
      if (completa)
        fs::rename(it->path(), anterior, e);
      else
        fs::remove_all(it->path(), e);
    } else if (nombre.starts_with("adjuntos-restaurados.tmp-")) {
      fs::remove_all(it->path(), e);
    } else if ((nombre.starts_with("restaurando-") || nombre.starts_with("importando-") ||
                nombre.starts_with("subida-")) &&
               nombre.find(".tmp") != std::string::npos) {
      // ".tmp" may be anywhere in the name, so "importando-0123456789abcdef.tmp-wal" is cleared
      // along with its database.
      fs::remove(it->path(), e);
    }
  }
}

}  // namespace copias
