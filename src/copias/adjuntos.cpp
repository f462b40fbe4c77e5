/*
 * Keeps the attachment files that go with the database copies. adjuntosDeCopia reads the file
 * names a copy refers to; guardarAdjuntos uses it to bring the missing files into a folder, and
 * podarAdjuntos to find files that neither a copy nor the live database names. Files are shared
 * between copies, each stored once under its own name, so one can be deleted only after all those
 * lists have been read.
 */
#include "copias/adjuntos.hpp"

#include <sqlite3.h>

#include <array>
#include <cerrno>
#include <unordered_set>

#include <fmt/format.h>

#include "copias/copia_ajena.hpp"
#include "copias/gestor.hpp"
#include "cripto/cripto.hpp"
#include "plataforma/archivos.hpp"
#include "store/adjuntos.hpp"

namespace fs = std::filesystem;

namespace copias {
namespace {

// A file being copied is "<final name>.tmp-<8 hex>": never of the store's
// shape, so no copy names it and no listing takes it for an attachment.
constexpr std::string_view kMarcaTemporal = ".tmp-";

std::string sufijoAleatorio() {
  std::array<unsigned char, 4> b{};
  cripto::bytesAleatorios(b);
  return fmt::format("{:02x}{:02x}{:02x}{:02x}", b[0], b[1], b[2], b[3]);
}

}  // namespace

// Calls cada while the rows are being read, so on an error some names may already have been
// delivered; both callers here then give up.
Resultado<void> adjuntosDeCopia(const fs::path& copia,
                                const std::function<void(std::string)>& cada) {
  CopiaAjena c(copia);
  auto nombre = plataforma::texto(copia.filename());
  if (!c.get()) return fallo("no se pudo abrir " + nombre);
  // A copy made before attachments existed has no such table: it names none.
  ConsultaAjena tabla(c.get(),
                      "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'adjuntos'");
  if (!tabla.st) return fallo(fmt::format("leer {}: {}", nombre, sqlite3_errmsg(c.get())));
  if (sqlite3_step(tabla.st) != SQLITE_ROW) return {};
  ConsultaAjena q(c.get(), "SELECT archivo FROM adjuntos");
  if (!q.st) return fallo(fmt::format("leer {}: {}", nombre, sqlite3_errmsg(c.get())));
  int rc;
  while ((rc = sqlite3_step(q.st)) == SQLITE_ROW) {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(q.st, 0));
    // The length comes from SQLite rather than from a closing zero, and NULL names are skipped.
    if (p) cada(std::string(p, static_cast<size_t>(sqlite3_column_bytes(q.st, 0))));
  }
  // Only SQLITE_DONE means the list is complete. Taking a read error for the end would make
  // podarAdjuntos delete files that are still named.
  if (rc != SQLITE_DONE) return fallo(fmt::format("leer {}: {}", nombre, sqlite3_errmsg(c.get())));
  return {};
}

// Copies beside the destination, syncs and then renames, so the final name never shows a partial
// file. This matters because guardarAdjuntos takes an existing name as already done.
Resultado<void> copiarSeguro(const fs::path& origen, const fs::path& destino) {
  std::error_code ec;
  fs::path temporal = fs::path(destino) += std::string(kMarcaTemporal) + sufijoAleatorio();
  fs::copy_file(origen, temporal, ec);
  if (!ec) ec = plataforma::sincronizarArchivo(temporal);
  if (!ec) ec = plataforma::renombrar(temporal, destino);
  if (ec) {
    std::error_code e2;
    fs::remove(temporal, e2);
    return fallo(fmt::format("copiar {}: {}", plataforma::texto(destino.filename()), ec.message()));
  }
  return {};
}

Resultado<Guardados> guardarAdjuntos(const fs::path& copia, const std::vector<fs::path>& origenes,
                                     const fs::path& destino,
                                     const std::function<bool(std::uintmax_t)>& cabe) {
  std::vector<std::string> nombres;
  auto leidos = adjuntosDeCopia(copia, [&](std::string n) {
    // Names not of the store's shape are dropped without being counted. The paths built from the
    // rest are dereferenced below without another check.
    if (store::esNombreDeAdjunto(n)) nombres.push_back(std::move(n));
  });
  if (!leidos) return fallo(leidos.error());
  std::error_code ec;
  Guardados g;
  for (const auto& n : nombres) {
    auto aqui = store::rutaDeAdjunto(destino, n);
    if (fs::exists(*aqui, ec)) {
      ++g.yaEstaban;
      continue;
    }
    // The first origin that has the file wins, so their order is a preference. A file found in
    // none is counted as lost and does not stop the others.
    std::optional<fs::path> desde;
    for (const auto& o : origenes) {
      auto r = store::rutaDeAdjunto(o, n);
      if (fs::is_regular_file(*r, ec)) {
        desde = r;
        break;
      }
    }
    if (!desde) {
      ++g.perdidos;
      continue;
    }
    // Asked again for each file, since the earlier ones have used up space. Photos already copied
    // stay when this fails, and the next run counts them in yaEstaban.
    if (!cabe(fs::file_size(*desde, ec)))
      return fallo("no queda espacio suficiente en el disco para copiar las fotos");
    // Made with the first photo: copies without any leave no empty folder.
    if (g.copiados == 0 && !fs::create_directories(destino, ec) && ec)
      return fallo(fmt::format("crear {}: {}", plataforma::texto(destino), ec.message()));
    if (auto r = copiarSeguro(*desde, *aqui); !r) return fallo(r.error());
    ++g.copiados;
  }
  if (g.copiados) plataforma::sincronizarCarpeta(destino);
  return g;
}

// Starts from all the files in the folder and crosses off the ones in use. With a, b and c there,
// a copy naming a and the live database naming b, only c is removed and the result is 1.
Resultado<int> podarAdjuntos(const fs::path& carpetaCopias, db::DB& vivo) {
  auto carpeta = carpetaCopias / plataforma::ruta(std::string(kAdjuntosDeCopias));
  // The folder's names, and each one named by a copy is crossed off: what
  // is held is at most one name per file of the folder.
  std::unordered_set<std::string> sinUso;
  std::vector<fs::path> restos;
  std::error_code ec;
  for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
    auto n = plataforma::texto(it->path().filename());
    if (store::esNombreDeAdjunto(n))
      sinUso.insert(std::move(n));
    else if (n.find(kMarcaTemporal) != std::string::npos)
      restos.push_back(it->path());
  }
  // Without the folder no photo has been stored, so there is nothing to prune.
  if (ec == std::errc::no_such_file_or_directory) return 0;
  if (ec) return fallo(fmt::format("leer {}: {}", plataforma::texto(carpeta), ec.message()));
  auto tachar = [&](std::string n) { sinUso.erase(n); };
  for (fs::directory_iterator it(carpetaCopias, ec), fin; !ec && it != fin; it.increment(ec)) {
    // Once every name is crossed off, the remaining copies need not be opened.
    if (sinUso.empty()) break;
    auto n = plataforma::texto(it->path().filename());
    if (!esNombreDeCopia(n)) continue;
    // A copy that cannot be read stops the pruning before anything is deleted, since the names it
    // holds are unknown.
    if (auto r = adjuntosDeCopia(it->path(), tachar); !r) return fallo(r.error());
  }
  if (ec) return fallo(fmt::format("leer {}: {}", plataforma::texto(carpetaCopias), ec.message()));
  if (!sinUso.empty()) {
    auto r = vivo.cadaFila("SELECT archivo FROM adjuntos",
                           [&](const db::Sentencia& st) { sinUso.erase(st.texto(0)); });
    if (!r) return fallo(r.error());
  }
  int quitados = 0;
  // Deletion starts only after every list was read in full. fs::remove returns true for a file it
  // did remove, so the total leaves out failures, and leftover temporaries are not counted either.
  for (const auto& n : sinUso) quitados += fs::remove(*store::rutaDeAdjunto(carpeta, n), ec);
  for (const auto& r : restos) fs::remove(r, ec);
  return quitados;
}

}  // namespace copias
