#pragma once
// The running program as one object: it owns the database, the field cipher,
// the attachments store, the backup manager with its timer, the service
// object (which keeps the stores) and the HTTP server. `Programa::abrir`
// builds it, for `main` and for the tests alike.
//
// Tear-down (`cerrar`, also run by the destructor), in this order:
//   1. the HTTP server stops accepting connections;
//   2. requests in progress get up to `drenaje` (5 s) to finish;
//   3. the backup timer stops and every copy in progress (the timer's or one
//      asked for over HTTP) is waited for; later ones are refused;
//   4. the database closes: a request still running gets an error from it,
//      never a closed handle.
// The destructor then waits for the last connection threads before freeing
// anything they use; `main` ends the process instead (plataforma::terminar).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "copias/gestor.hpp"
#include "copias/restaurar.hpp"
#include "cripto/cripto.hpp"
#include "db/db.hpp"
#include "error.hpp"
#include "plataforma/archivos.hpp"
#include "server/http.hpp"
#include "server/server.hpp"

namespace app {

// The file of the data folder whose lock the running program holds.
inline constexpr const char* kArchivoBloqueo = "brevion.lock";

// What start-up decides before the program is built.
struct Arranque {
  std::string carpeta;        // the data folder; it must exist
  std::string nombreInicial;  // fills an empty stored shop name
  server::Info info;          // served at /api/info
  int copiasGuardadas = 14;   // backups kept
  // Copies on a timer; zero or less: only on request.
  std::chrono::nanoseconds intervaloCopias{0};
  // Only what a restore from the console needs: no access code, no service
  // object, no HTTP server.
  bool soloRestaurar = false;

  // For tests. Without a key the file clave.bin of the data folder is used.
  std::optional<cripto::Clave> clave;
  std::optional<std::string> codigoAcceso;  // a fixed code, not stored
  bool conCopias = true;
  std::optional<std::uintmax_t> reservaLibre;
  int copiasPorVentana = 3;
  std::chrono::seconds primeraEsperaCodigo{1};
  int conexionesAjenas = server::kConexionesAjenas;  // the strangers' pool of connections
  std::chrono::milliseconds drenaje{5000};
};

class Programa {
 public:
  static Resultado<std::unique_ptr<Programa>> abrir(Arranque a);
  ~Programa();
  Programa(const Programa&) = delete;
  Programa& operator=(const Programa&) = delete;

  // Binds the HTTP server (port 0: any free one) and returns the port; -1
  // when it cannot be had.
  int enlazar(const std::string& host, int puerto);
  // Serves on a thread of its own, returning once connections are accepted.
  // `alTerminar(ok)` runs if serving ends other than through `cerrar`.
  void servir(std::function<void(bool ok)> alTerminar = {});
  // The tear-down above; an error when requests outlived the drain.
  Resultado<void> cerrar();

  // A copy put back from the console (-restaurar).
  copias::ResultadoRestaurar restaurar(const std::filesystem::path& archivo);

  const std::string& rutaDB() const { return rutaDB_; }
  std::string codigoAcceso() const;
  server::Server& servidor() { return *servidor_; }
  db::DB& base() { return *base_; }
  copias::Gestor* copias() { return copias_.get(); }

 private:
  Programa() = default;

  Arranque arranque_;
  std::string rutaDB_;
  // Declared in the order they are built; freed in reverse.
  std::optional<plataforma::Bloqueo> bloqueo_;  // the data folder's, held to the end
  std::unique_ptr<db::DB> base_;
  cripto::Cifrador cifrador_;
  std::unique_ptr<copias::Gestor> copias_;
  std::unique_ptr<server::Server> servidor_;
  std::unique_ptr<server::ServidorHTTP> http_;
  std::thread hilo_;
  std::atomic<bool> cerrando_ = false;
  bool cerrado_ = false;
  Resultado<void> resultadoCierre_;
};

}  // namespace app
