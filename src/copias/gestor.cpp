#include "copias/gestor.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "carpeta_datos.hpp"
#include "copias/adjuntos.hpp"
#include "cripto/cripto.hpp"
#include "db/reserva.hpp"
#include "plataforma/archivos.hpp"
#include "plataforma/hora.hpp"
#include "registro/registro.hpp"

namespace fs = std::filesystem;

namespace copias {
namespace {

// A copy being written is "<final name>.tmp-<8 hex>": it never ends in .db, so
// listing and pruning never see it.
constexpr std::string_view kMarcaTemporal = ".db.tmp-";

bool esTemporal(const std::string& nombre) {
  return nombre.starts_with("taller-") && nombre.find(kMarcaTemporal) != std::string::npos;
}

std::string sufijoAleatorio() {
  std::array<unsigned char, 4> b{};
  cripto::bytesAleatorios(b);
  return fmt::format("{:02x}{:02x}{:02x}{:02x}", b[0], b[1], b[2], b[3]);
}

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

std::optional<std::chrono::seconds> Ritmo::tomar(const std::string& equipo) {
  std::lock_guard l(mu_);
  auto ahora = std::chrono::steady_clock::now();
  // Devices whose window emptied are forgotten, so the map stays small.
  for (auto it = hechas_.begin(); it != hechas_.end();) {
    auto& d = it->second;
    while (!d.empty() && ahora - d.front() >= ventana_) d.pop_front();
    it = d.empty() ? hechas_.erase(it) : std::next(it);
  }
  auto& d = hechas_[equipo];
  if (d.empty() && maximo_ <= 0) return std::chrono::ceil<std::chrono::seconds>(ventana_);
  if (static_cast<int>(d.size()) >= maximo_) {
    auto falta = std::chrono::ceil<std::chrono::seconds>(d.front() + ventana_ - ahora);
    return std::max(falta, std::chrono::seconds(1));
  }
  d.push_back(ahora);
  return std::nullopt;
}

Gestor::Gestor(std::string dir, db::DB& base, int max, std::optional<std::uintmax_t> reserva)
    : dir_(std::move(dir)), base_(base), max_(max), reserva_(reserva) {}

bool Gestor::cabeOtra() const {
  // The copy is at most the database with its write-ahead log.
  std::uintmax_t tamano = 0;
  for (const auto& ruta : {base_.ruta(), base_.ruta() + "-wal"}) {
    std::error_code ec;
    auto n = fs::file_size(ruta, ec);
    if (!ec) tamano += n;
  }
  return db::cabe(dir_, tamano, reserva_);
}

Gestor::~Gestor() {
  cerrar();
}

void Gestor::cerrar() {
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

Resultado<Copia> Gestor::Hacer(std::string_view etiqueta) {
  {
    std::lock_guard l(mu_);
    if (cerrado_) return fallo("las copias están cerradas: Brevion se está cerrando");
    ++copiando_;
  }
  struct Fin {
    Gestor& m;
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
  borrarTemporalesHuerfanos();
  if (!cabeOtra()) return fallo("no queda espacio suficiente en el disco para otra copia");

  std::string nombre = "taller-" + plataforma::horaLocal(std::time(nullptr), "%Y%m%d-%H%M%S") +
                       (etiqueta.empty() ? "" : "-" + std::string(etiqueta)) + ".db";
  fs::path destino = plataforma::ruta(dir_) / nombre;
  fs::path temporal = plataforma::ruta(dir_) / (nombre + ".tmp-" + sufijoAleatorio());
  {
    std::lock_guard l(mu_);
    escribiendo_.insert(temporal.filename().string());
  }
  auto copia = base_.CopiarA(plataforma::texto(temporal));
  if (auto e = copia ? plataforma::sincronizarArchivo(temporal) : std::error_code{})
    copia = fallo(fmt::format("fsync {}: {}", plataforma::texto(temporal), e.message()));
  // The photos the copy names are in the folder before the copy shows in
  // it, and no pruning runs in between.
  std::unique_lock fotos(muAdjuntos_);
  if (copia) guardarAdjuntosDe(temporal);
  {
    // Checking the name and renaming under one lock: two copies of the same
    // second cannot both take it.
    std::lock_guard l(mu_);
    if (copia && fs::exists(destino, ec)) copia = fallo("output file already exists");
    if (copia) {
      if (auto e = plataforma::renombrar(temporal, destino))
        copia = fallo(fmt::format("rename {}: {}", plataforma::texto(destino), e.message()));
    }
    if (!copia) fs::remove(temporal, ec);
    escribiendo_.erase(temporal.filename().string());
  }
  fotos.unlock();
  if (!copia) return fallo(copia.error());
  plataforma::sincronizarCarpeta(plataforma::ruta(dir_));

  auto tamano = fs::file_size(destino, ec);
  copiarAExtra(destino);
  Limpiar();
  return Copia{nombre, plataforma::horaLocal(std::time(nullptr), "%Y-%m-%d %H:%M:%S"),
               ec ? 0 : static_cast<int64_t>(tamano)};
}

void Gestor::ponerCarpetaExtra(std::string carpeta) {
  std::lock_guard l(muExtra_);
  if (carpeta != extra_.Carpeta) extra_ = EstadoExtra{std::move(carpeta), {}, {}};
}

Gestor::EstadoExtra Gestor::estadoExtra() const {
  std::lock_guard l(muExtra_);
  return extra_;
}

fs::path Gestor::carpetaAdjuntos() const {
  return plataforma::ruta(dir_).parent_path() / carpeta_datos::kAdjuntos;
}

fs::path Gestor::adjuntosDeCopias() const {
  return plataforma::ruta(dir_) / plataforma::ruta(std::string(kAdjuntosDeCopias));
}

// A photo that cannot be copied never costs the copy of the database: the
// failure is logged and the next copy tries again.
void Gestor::guardarAdjuntosDe(const fs::path& copia) {
  auto r = guardarAdjuntos(copia, {carpetaAdjuntos()}, adjuntosDeCopias(),
                           [this](auto bytes) { return db::cabe(dir_, bytes, reserva_); });
  if (!r) registro::registrar("backup: fotos: " + r.error().texto);
}

void Gestor::copiarAExtra(const fs::path& copia) {
  std::string carpeta = estadoExtra().Carpeta;
  if (carpeta.empty()) return;
  auto anotar = [&](std::string error) {
    if (!error.empty()) registro::registrar("backup: segunda carpeta: " + error);
    std::lock_guard l(muExtra_);
    if (extra_.Carpeta != carpeta) return;  // changed meanwhile
    if (error.empty()) extra_.Ultima = copia.filename().string();
    extra_.Error = std::move(error);
  };
  fs::path destino = plataforma::ruta(carpeta);
  std::error_code ec;
  if (!fs::is_directory(destino, ec))
    return anotar(fmt::format("no se encontró la carpeta {}", carpeta));
  std::lock_guard fotos(muAdjuntos_);
  // The photos first, so that a copy listed there always has them.
  auto guardadas =
      guardarAdjuntos(copia, {adjuntosDeCopias(), carpetaAdjuntos()},
                      destino / plataforma::ruta(std::string(kAdjuntosDeCopias)),
                      [](auto) { return true; });  // a full drive fails the write itself
  if (!guardadas) return anotar(guardadas.error().texto);
  if (auto r = copiarSeguro(copia, destino / copia.filename()); !r) return anotar(r.error().texto);
  // The key goes with every copy: without it the patterns and PINs of the
  // copy cannot be read.
  auto clave = plataforma::ruta(dir_).parent_path() / carpeta_datos::kClave;
  if (fs::exists(clave, ec)) {
    if (auto r = copiarSeguro(clave, destino / carpeta_datos::kClave); !r)
      return anotar(r.error().texto);
  }
  plataforma::sincronizarCarpeta(destino);
  // The same generations are kept there as here.
  quitarSobrantes(destino);
  anotar("");
}

// Removes the copies of a folder that the generations let go and, when any
// went, the photos no copy left there names. Called under muAdjuntos_.
void Gestor::quitarSobrantes(const fs::path& carpeta) {
  if (max_ <= 0) return;
  std::error_code ec;
  std::vector<std::string> nombres;
  for (fs::directory_iterator it(carpeta, ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    nombres.push_back(plataforma::texto(it->path().filename()));
  if (ec) return;
  int quitadas = 0;
  for (const auto& n : sobrantes(std::move(nombres), max_))
    quitadas += fs::remove(carpeta / plataforma::ruta(n), ec);  // tried again next time
  if (quitadas == 0) return;
  if (auto r = podarAdjuntos(carpeta, base_); !r)
    registro::registrar("backup: fotos: " + r.error().texto);
}

// Leftovers of a copy cut short by a crash or a kill; copies of this process
// still being written are left alone.
void Gestor::borrarTemporalesHuerfanos() {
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

Resultado<std::vector<Copia>> Gestor::Listar() const {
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

void Gestor::Limpiar() {
  std::lock_guard fotos(muAdjuntos_);
  quitarSobrantes(plataforma::ruta(dir_));
}

namespace {

struct NombreDeCopia {
  std::chrono::sys_days dia;
  std::string etiqueta;
};

// taller-YYYYMMDD-HHMMSS[-label].db, or nothing for any other name.
std::optional<NombreDeCopia> leerNombre(std::string_view n) {
  constexpr std::string_view kPrefijo = "taller-", kSufijo = ".db";
  if (!n.starts_with(kPrefijo) || !n.ends_with(kSufijo)) return std::nullopt;
  auto resto = n.substr(kPrefijo.size(), n.size() - kPrefijo.size() - kSufijo.size());
  if (resto.size() < 15 || resto[8] != '-') return std::nullopt;
  for (size_t i : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14})
    if (resto[i] < '0' || resto[i] > '9') return std::nullopt;
  auto num = [&](size_t desde, size_t largo) {
    int v = 0;
    for (size_t i = desde; i < desde + largo; ++i) v = v * 10 + (resto[i] - '0');
    return v;
  };
  std::chrono::year_month_day fecha{std::chrono::year(num(0, 4)),
                                    std::chrono::month(static_cast<unsigned>(num(4, 2))),
                                    std::chrono::day(static_cast<unsigned>(num(6, 2)))};
  if (!fecha.ok()) return std::nullopt;
  std::string etiqueta;
  if (resto.size() > 15) {
    if (resto[15] != '-' || resto.size() == 16) return std::nullopt;
    etiqueta = std::string(resto.substr(16));
  }
  return NombreDeCopia{std::chrono::sys_days(fecha), std::move(etiqueta)};
}

}  // namespace

bool esNombreDeCopia(std::string_view nombre) {
  return leerNombre(nombre).has_value();
}

std::vector<std::string> sobrantes(std::vector<std::string> nombres, int diarias) {
  std::sort(nombres.rbegin(), nombres.rend());  // newest first
  std::set<std::string> guardar;
  std::map<std::string, int> porEtiqueta;
  std::set<int64_t> dias, semanas, meses;
  int recientes = 0;
  std::vector<std::string> fuera;
  for (const auto& n : nombres) {
    auto c = leerNombre(n);
    if (!c) continue;  // not one of ours
    bool queda = false;
    if (!c->etiqueta.empty()) {
      queda = ++porEtiqueta[c->etiqueta] <= kCopiasAparte;
    } else {
      auto dia = c->dia.time_since_epoch().count();
      // Weeks start on Monday; 1970-01-01 was a Thursday.
      auto semana = (dia + 3) / 7;
      std::chrono::year_month_day ymd(c->dia);
      auto mes = static_cast<int>(ymd.year()) * 12 + static_cast<int>(unsigned(ymd.month()));
      queda = ++recientes <= diarias;
      if (!dias.contains(dia) && static_cast<int>(dias.size()) < diarias) queda = true;
      if (!semanas.contains(semana) && static_cast<int>(semanas.size()) < kSemanasGuardadas)
        queda = true;
      if (!meses.contains(mes) && static_cast<int>(meses.size()) < kMesesGuardados) queda = true;
      dias.insert(dia);
      semanas.insert(semana);
      meses.insert(mes);
    }
    if (!queda) fuera.push_back(n);
  }
  return fuera;
}

void Gestor::Programar(std::chrono::nanoseconds intervalo) {
  if (intervalo <= std::chrono::nanoseconds::zero() || hilo_.joinable()) return;
  hilo_ = std::thread([this, intervalo] { cicloProgramado(intervalo); });
}

void Gestor::cicloProgramado(std::chrono::nanoseconds intervalo) {
  auto hacer = [this] {
    if (auto r = Hacer(); !r) registro::registrar("backup: " + r.error().texto);
  };
  auto lista = Listar();
  if (!lista || lista->empty() || vieja(lista->front().Fecha, intervalo / 2)) hacer();
  std::unique_lock l(mu_);
  for (;;) {
    if (cv_.wait_for(l, intervalo, [this] { return parar_; })) return;
    l.unlock();
    hacer();
    l.lock();
  }
}

bool vieja(std::string_view fecha, std::chrono::nanoseconds lapso) {
  auto t = plataforma::leerHoraLocal(fecha);
  if (!t) return true;
  auto desde = std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(*t);
  return desde > lapso;
}

}  // namespace copias
