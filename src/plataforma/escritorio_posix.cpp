// Linux runs Brevion as a service or from a terminal: no tray, and the log
// on standard error already says why a start failed.
#include "plataforma/escritorio.hpp"
#include "plataforma/proceso.hpp"

namespace plataforma {

void mostrarBandeja(Bandeja) {}
void avisarEnBandeja(const std::string&, const std::string&) {}
void quitarBandeja() {}
void avisarFalloArranque(const std::string&) {}

void abrirCarpeta(const std::filesystem::path& carpeta) {
  abrirNavegador(carpeta.string());
}

}  // namespace plataforma
