/*
 * Makes, lists and prunes copies of the database in one folder, on request or from a timer thread.
 * A copy is written under a temporary name, synced, renamed to a name built from the local time,
 * repeated in an optional second folder, and then the oldest ones are pruned. Manager's mu_ guards
 * the closing flags, the count of copies in progress and the temporary names being written;
 * muExtra_ guards the second folder's state. Neither is held while a database or file is being
 * copied. Programar starts the timer; cerrar stops it and waits for the copies still running.
 */
#include "backup/backup.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "cripto/cripto.hpp"
#include "db/reserva.hpp"
#include "plataforma/archivos.hpp"
#include "plataforma/hora.hpp"
#include "plataforma/rutas.hpp"
#include "registro/registro.hpp"

namespace fs = std::filesystem;

namespace backup {
namespace {

// A copy being written is "<final name>.tmp-<8 hex>": it never ends in .db, so
// listing and pruning never see it.
constexpr std::string_view kMarcaTemporal = ".db.tmp-";

bool esTemporal(const std::string& nombre) {
  return nombre.starts_with("taller-") && nombre.find(kMarcaTemporal) != std::string::npos;
}

// Four random bytes as eight hex digits; the zero padding keeps the length fixed, so 10, 0, 255, 1
// gives "0a00ff01".
std::string sufijoAleatorio() {
  std::array<unsigned char, 4> b{};
  cripto::bytesAleatorios(b);
  return fmt::format("{:02x}{:02x}{:02x}{:02x}", b[0], b[1], b[2], b[3]);
}

// Local modification time of the file, or an empty string when it cannot be read.
std::string fechaDe(const fs::directory_entry& e) {
  std::error_code ec;
  auto t = e.last_write_time(ec);
  if (ec) return {};
  auto sys = std::chrono::file_clock::to_sys(t);
  return plataforma::horaLocal(
      std::chrono::system_clock::to_time_t(
          std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys)),
      "%Y-%m-%d %H:%M:%S");
}

}  // namespace

// A sliding window: times that have left it are dropped from the front, which works because they
// are appended in order. With maximo_ at 3, a fourth call inside the window gets false and is not
// recorded, so refused calls do not lengthen the wait. The steady clock keeps changes of the
// system time out of it.
bool Ritmo::tomar() {
  std::lock_guard l(mu_);
  auto ahora = std::chrono::steady_clock::now();
  while (!hechas_.empty() && ahora - hechas_.front() >= ventana_) hechas_.pop_front();
  if (static_cast<int>(hechas_.size()) >= maximo_) return false;
  hechas_.push_back(ahora);
  return true;
}

Manager::Manager(std::string dir, db::DB& base, int max, std::optional<std::uintmax_t> reserva)
    : dir_(std::move(dir)), base_(base), max_(max), reserva_(reserva) {}

bool Manager::cabeOtra() const {
  // The copy is at most the database with its write-ahead log.
  std::uintmax_t tamano = 0;
  // A file whose size cannot be read, such as an absent log, adds nothing. A 40 MB database with a
  // 5 MB log asks for 45 MB.
  for (const auto& ruta : {base_.ruta(), base_.ruta() + "-wal"}) {
    std::error_code ec;
    auto n = fs::file_size(ruta, ec);
    if (!ec) tamano += n;
  }
  return db::cabe(dir_, tamano, reserva_);
}

// The timer thread uses this object, and destroying a std::thread that is still joinable ends the
// process, so it is joined here at the latest.
Manager::~Manager() {
  cerrar();
}

// Closes in two steps: the timer is told to stop and joined, then new copies are refused and
// running ones waited for. The join happens without mu_, since the timer needs that lock to
// finish. A second call finds nothing to join and returns once the count is zero.
void Manager::cerrar() {
  {
    std::lock_guard l(mu_);
    parar_ = true;
  }
  cv_.notify_all();
  // The timer's first step (a copy at start when the last one is old) is
  // let finish; only then are new copies refused.
  if (hilo_.joinable()) hilo_.join();
  std::unique_lock l(mu_);
  cerrado_ = true;
  cv_.wait(l, [this] { return copiando_ == 0; });
}

Resultado<Copia> Manager::Hacer(std::string_view etiqueta) {
  {
    std::lock_guard l(mu_);
    if (cerrado_) return fallo("las copias están cerradas: Brevion se está cerrando");
    ++copiando_;
  }
  // Lowers the count on every way out of Hacer, errors included; cerrar waits for it to reach
  // zero.
  struct Fin {
    Manager& m;
    ~Fin() {
      {
        std::lock_guard l(m.mu_);
        --m.copiando_;
      }
      m.cv_.notify_all();
    }
  } fin{*this};
  std::error_code ec;
  fs::create_directories(plataforma::ruta(dir_), ec);
  if (ec) return fallo(fmt::format("mkdir {}: {}", dir_, ec.message()));
  // Done before the space check, so that what the leftovers occupied counts as free.
  borrarTemporalesHuerfanos();
  if (!cabeOtra()) return fallo("no queda espacio suficiente en el disco para otra copia");

  // Year first and fixed width, so sorting names as text sorts them by time; Listar and the
  // pruning depend on that. A label goes after the time and does not disturb the order between
  // different seconds.
  std::string nombre = "taller-" + plataforma::horaLocal(std::time(nullptr), "%Y%m%d-%H%M%S") +
                       (etiqueta.empty() ? "" : "-" + std::string(etiqueta)) + ".db";
  fs::path destino = plataforma::ruta(dir_) / nombre;
  fs::path temporal = plataforma::ruta(dir_) / (nombre + ".tmp-" + sufijoAleatorio());
  {
    // Noted before the file exists: another copy starting meanwhile runs
    // borrarTemporalesHuerfanos, which would otherwise delete this one half-written.
    std::lock_guard l(mu_);
    escribiendo_.insert(temporal.filename().string());
  }
  auto copia = base_.BackupA(plataforma::texto(temporal));
  if (auto e = copia ? plataforma::sincronizarArchivo(temporal) : std::error_code{})
    copia = fallo(fmt::format("fsync {}: {}", plataforma::texto(temporal), e.message()));
  {
    // Checking the name and renaming under one lock: two copies of the same
    // second cannot both take it.
    std::lock_guard l(mu_);
    if (copia && fs::exists(destino, ec)) copia = fallo("output file already exists");
    if (copia) {
      if (auto e = plataforma::renombrar(temporal, destino))
        copia = fallo(fmt::format("rename {}: {}", plataforma::texto(destino), e.message()));
    }
    // The file goes before its name is forgotten, both under the lock, so a failed copy leaves
    // nothing behind.
    if (!copia) fs::remove(temporal, ec);
    escribiendo_.erase(temporal.filename().string());
  }
  if (!copia) return fallo(copia.error());
  // The rename itself lives in the folder, so the folder is synced as well.
  plataforma::sincronizarCarpeta(plataforma::ruta(dir_));

  // The copy already stands under its final name. An unreadable size is reported as 0, and trouble
  // in the second folder or in pruning does not turn the result into an error.
  auto tamano = fs::file_size(destino, ec);
  copiarAExtra(destino);
  Limpiar();
  return Copia{nombre, plataforma::horaLocal(std::time(nullptr), "%Y-%m-%d %H:%M:%S"),
               ec ? 0 : static_cast<int64_t>(tamano)};
}

// Setting the same folder again keeps its last copy and error; a different one starts with both
// blank.
void Manager::ponerCarpetaExtra(std::string carpeta) {
  std::lock_guard l(muExtra_);
  if (carpeta != extra_.Carpeta) extra_ = EstadoExtra{std::move(carpeta), {}, {}};
}

Manager::EstadoExtra Manager::estadoExtra() const {
  std::lock_guard l(muExtra_);
  return extra_;
}

namespace {

// Copies a file under a temporary name in the same folder, then renames it
// over the final one: a removed drive never leaves a short file under that name.
Resultado<void> copiarSeguro(const fs::path& origen, const fs::path& destino) {
  std::error_code ec;
  fs::path temporal = fs::path(destino) += ".tmp-" + sufijoAleatorio();
  fs::copy_file(origen, temporal, ec);
  if (!ec && plataforma::sincronizarArchivo(temporal))
    ec = std::error_code(errno, std::generic_category());
  // The rename replaces an existing file, which clave.bin relies on: it is written again with each
  // copy.
  if (!ec) fs::rename(temporal, destino, ec);
  if (ec) {
    std::error_code e2;
    fs::remove(temporal, e2);
    return fallo(fmt::format("copiar {}: {}", destino.filename().string(), ec.message()));
  }
  return {};
}

}  // namespace

// Works on a snapshot of the folder's name, so muExtra_ is free during a slow copy. Failures are
// logged and kept in extra_.Error for estadoExtra; the caller gets none.
void Manager::copiarAExtra(const fs::path& copia) {
  std::string carpeta = estadoExtra().Carpeta;
  if (carpeta.empty()) return;
  // An empty text means success: it records the copy's name and clears the error. A failure leaves
  // Ultima at the last copy that did arrive.
  auto anotar = [&](std::string error) {
    if (!error.empty()) registro::registrar("backup: segunda carpeta: " + error);
    std::lock_guard l(muExtra_);
    if (extra_.Carpeta != carpeta) return;  // changed meanwhile
    if (error.empty()) extra_.Ultima = copia.filename().string();
    extra_.Error = std::move(error);
  };
  fs::path destino(carpeta);
  std::error_code ec;
  if (!fs::is_directory(destino, ec))
    return anotar(fmt::format("no se encontró la carpeta {}", carpeta));
  if (auto r = copiarSeguro(copia, destino / copia.filename()); !r) return anotar(r.error().texto);
  // The key goes with every copy: without it the patterns and PINs of the
  // copy cannot be read.
  auto clave = fs::path(dir_).parent_path() / "clave.bin";
  if (fs::exists(clave, ec)) {
    if (auto r = copiarSeguro(clave, destino / "clave.bin"); !r) return anotar(r.error().texto);
  }
  plataforma::sincronizarCarpeta(carpeta);
  // The same number of copies is kept there as here.
  std::vector<std::string> nombres;
  for (fs::directory_iterator it(destino, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    auto n = it->path().filename().string();
    if (n.starts_with("taller-") && n.ends_with(".db")) nombres.push_back(n);
  }
  // Sorting through reverse iterators leaves the newest name first. With max_ at 3 and five names,
  // indexes 3 and 4 are removed; zero or less removes none.
  std::sort(nombres.rbegin(), nombres.rend());
  for (size_t i = static_cast<size_t>(std::max(max_, 0)); max_ > 0 && i < nombres.size(); ++i)
    fs::remove(destino / nombres[i], ec);
  anotar("");
}

// Leftovers of a copy cut short by a crash or a kill; copies of this process
// still being written are left alone.
void Manager::borrarTemporalesHuerfanos() {
  std::error_code ec;
  fs::directory_iterator it(plataforma::ruta(dir_), ec);
  if (ec) return;
  std::lock_guard l(mu_);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    auto nombre = it->path().filename().string();
    if (esTemporal(nombre) && !escribiendo_.contains(nombre)) fs::remove(it->path(), ec);
  }
}

// A folder not created yet is an empty list, not an error. A file whose details cannot be read
// stays listed, with size 0 and no date.
Resultado<std::vector<Copia>> Manager::Listar() const {
  std::error_code ec;
  fs::directory_iterator it(plataforma::ruta(dir_), ec);
  if (ec == std::errc::no_such_file_or_directory) return std::vector<Copia>{};
  if (ec) return fallo(fmt::format("open {}: {}", dir_, ec.message()));
  std::vector<Copia> lista;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fallo(fmt::format("readdirent {}: {}", dir_, ec.message()));
    std::error_code e2;
    auto nombre = it->path().filename().string();
    if (it->is_directory(e2) || !nombre.ends_with(".db")) continue;
    auto tamano = it->file_size(e2);
    Copia i{nombre, {}, 0};
    if (!e2) {
      i.Tamano = static_cast<int64_t>(tamano);
      i.Fecha = fechaDe(*it);
    }
    lista.push_back(std::move(i));
  }
  std::sort(lista.begin(), lista.end(),
            [](const Copia& a, const Copia& b) { return a.Nombre > b.Nombre; });
  return lista;
}

// Counts every .db file that Listar returns, labelled ones too. With max_ at 14 and 16 files, the
// last two of the newest-first list go.
void Manager::Limpiar() {
  auto lista = Listar();
  if (!lista || max_ <= 0 || lista->size() <= static_cast<size_t>(max_)) return;
  for (size_t i = static_cast<size_t>(max_); i < lista->size(); ++i) {
    std::error_code ec;
    fs::remove(plataforma::ruta(dir_) / (*lista)[i].Nombre, ec);  // tried again next time
  }
}

// A zero or negative interval starts no timer, and a second call while the thread exists is
// ignored.
void Manager::Programar(std::chrono::nanoseconds intervalo) {
  if (intervalo <= std::chrono::nanoseconds::zero() || hilo_.joinable()) return;
  hilo_ = std::thread([this, intervalo] { cicloProgramado(intervalo); });
}

void Manager::cicloProgramado(std::chrono::nanoseconds intervalo) {
  auto hacer = [this] {
    if (auto r = Hacer(); !r) registro::registrar("backup: " + r.error().texto);
  };
  // Avoids an extra copy at each start: with a 24-hour interval, a newest copy 11 hours old is
  // left to wait, one 13 hours old is followed by a new copy at once.
  auto lista = Listar();
  if (!lista || lista->empty() || vieja(lista->front().Fecha, intervalo / 2)) hacer();
  std::unique_lock l(mu_);
  for (;;) {
    // True only when cerrar has set parar_; running out the interval gives false and leads to a
    // copy. The lock is released around it because Hacer takes mu_ itself.
    if (cv_.wait_for(l, intervalo, [this] { return parar_; })) return;
    l.unlock();
    hacer();
    l.lock();
  }
}

// A date that cannot be read counts as old, so doubt leads to a copy rather than to none. A date
// in the future gives a negative age and is not old.
bool vieja(std::string_view fecha, std::chrono::nanoseconds lapso) {
  auto t = plataforma::leerHoraLocal(fecha);
  if (!t) return true;
  auto desde = std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(*t);
  return desde > lapso;
}

}  // namespace backup
