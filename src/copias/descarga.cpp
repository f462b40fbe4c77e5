/*
 * Prepares tar downloads of the data folder and keeps them in memory under random tokens. Preparar
 * writes a database snapshot, hands it to a Paquete, adds each file and its size to the plan and
 * stores the package in the map that Buscar reads. That map is guarded by mu_, taken only after
 * the slow disk work. Forgetting a package drops just the map's reference, so a holder obtained
 * from Buscar keeps the snapshot file alive.
 */
#include "copias/descarga.hpp"

#include <array>

#include <fmt/format.h>

#include "cripto/cripto.hpp"
#include "plataforma/archivos.hpp"
#include "plataforma/hora.hpp"
#include "store/adjuntos.hpp"

namespace fs = std::filesystem;

namespace copias {
namespace {

// A prepared archive that nobody fetched is dropped after this long, and only
// a few are kept at once: each holds a snapshot of the database on disk.
constexpr auto kVida = std::chrono::hours(2);
constexpr size_t kMaxPaquetes = 3;
constexpr std::string_view kPrefijoInstantanea = "descarga-";
constexpr std::string_view kSufijoInstantanea = ".instantanea";

// `bytes` must not exceed 16, the size of the buffer; each gives two digits, so 16 bytes make 32
// characters.
std::string hexAleatorio(size_t bytes) {
  std::array<unsigned char, 16> b{};
  cripto::bytesAleatorios(std::span(b.data(), bytes));
  std::string s;
  for (size_t i = 0; i < bytes; ++i) s += fmt::format("{:02x}", b[i]);
  return s;
}

// Files an earlier run left behind when it ended with downloads prepared.
void borrarInstantaneasViejas(const fs::path& carpeta) {
  // A missing folder sets `ec` and skips the loop; a failed removal goes to `e2`, so the remaining
  // files are still tried.
  std::error_code ec;
  fs::directory_iterator it(carpeta, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    auto n = it->path().filename().string();
    std::error_code e2;
    if (n.starts_with(kPrefijoInstantanea) && n.ends_with(kSufijoInstantanea))
      fs::remove(it->path(), e2);
  }
}

}  // namespace

Paquete::~Paquete() {
  std::error_code ec;
  fs::remove(instantanea, ec);
}

Descargas::Descargas(db::DB& base, fs::path carpetaDatos)
    : base_(base), datos_(std::move(carpetaDatos)) {
  // Runs before this object has any package, so no snapshot of its own can be swept away.
  borrarInstantaneasViejas(datos_ / carpeta_datos::kCopias);
}

Resultado<EstadoDescarga> Descargas::Preparar() {
  std::error_code ec;
  auto carpeta = datos_ / carpeta_datos::kCopias;
  fs::create_directories(carpeta, ec);
  if (ec) return fallo(fmt::format("crear {}: {}", plataforma::texto(carpeta), ec.message()));
  auto token = hexAleatorio(16);
  auto instantanea =
      carpeta / (std::string(kPrefijoInstantanea) + token + std::string(kSufijoInstantanea));
  if (auto r = base_.CopiarA(plataforma::texto(instantanea)); !r) {
    // No package owns the file yet, so whatever a failed copy left must be removed here.
    fs::remove(instantanea, ec);
    return fallo(r.error());
  }
  auto ahora = std::time(nullptr);
  auto plan = std::make_shared<tar::Plan>(static_cast<int64_t>(ahora));
  auto nombre = "brevion-copia-" + plataforma::horaLocal(ahora, "%Y%m%d-%H%M%S") + ".tar";
  // From here the package owns the snapshot and removes it on every path.
  auto paquete = std::make_shared<Paquete>(plan, instantanea, nombre);

  auto tamanoDe = [](const fs::path& p) -> Resultado<uint64_t> {
    std::error_code e;
    auto n = fs::file_size(p, e);
    if (e) return fallo(fmt::format("{}: {}", plataforma::texto(p), e.message()));
    return static_cast<uint64_t>(n);
  };
  auto tb = tamanoDe(instantanea);
  // The database is required, while the key file is added only when its size can be read.
  if (!tb) return fallo(tb.error());
  plan->agregarArchivo(std::string(kArchivoBase), instantanea, *tb);
  if (auto tc = tamanoDe(datos_ / kArchivoClave))
    plan->agregarArchivo(std::string(kArchivoClave), datos_ / kArchivoClave, *tc);
  plan->agregarCarpeta(std::string(kCarpetaAdjuntos));
  fs::directory_iterator it(datos_ / carpeta_datos::kAdjuntos, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code e2;
    if (!it->is_regular_file(e2)) continue;
    auto n = plataforma::texto(it->path().filename());
    // Only files of the store's own naming: never an upload still being
    // written, nor anything else that found its way into the folder.
    if (!store::esNombreDeAdjunto(n)) continue;
    auto tam = it->file_size(e2);
    if (e2) continue;  // removed meanwhile
    plan->agregarArchivo(std::string(kCarpetaAdjuntos) + n, it->path(), tam);
  }
  // A missing attachments folder just means no photos; any other error, even midway through the
  // listing, fails the whole preparation, and `paquete` removes the snapshot on return.
  if (ec && ec != std::errc::no_such_file_or_directory)
    return fallo(fmt::format("leer adjuntos: {}", ec.message()));

  std::lock_guard l(mu_);
  olvidarViejos();
  paquetes_[token] = paquete;
  return Estado(token, *paquete);
}

void Descargas::olvidarViejos() {
  auto ahora = std::chrono::steady_clock::now();
  std::erase_if(paquetes_, [&](const auto& kv) { return ahora - kv.second->creado > kVida; });
  // Makes room before the insertion: with three live packages the oldest goes, leaving two, and
  // the new one makes three again.
  while (paquetes_.size() >= kMaxPaquetes) {
    auto viejo = paquetes_.begin();
    for (auto i = paquetes_.begin(); i != paquetes_.end(); ++i)
      if (i->second->creado < viejo->second->creado) viejo = i;
    paquetes_.erase(viejo);
  }
}

std::shared_ptr<Paquete> Descargas::Buscar(const std::string& token) {
  std::lock_guard l(mu_);
  auto it = paquetes_.find(token);
  if (it == paquetes_.end()) return nullptr;
  // Checked here too, since olvidarViejos runs only when another download is prepared.
  if (std::chrono::steady_clock::now() - it->second->creado > kVida) {
    paquetes_.erase(it);
    return nullptr;
  }
  return it->second;
}

// Takes no lock, as Preparar calls it while holding mu_. The sent count is capped at the archive's
// size: 1500 counted for an archive of 1000 shows as 1000.
EstadoDescarga Descargas::Estado(const std::string& token, const Paquete& p) {
  return EstadoDescarga{
      token, p.nombre, static_cast<int64_t>(p.plan->tamano()),
      std::min<int64_t>(p.enviados.load(), static_cast<int64_t>(p.plan->tamano()))};
}

}  // namespace copias
