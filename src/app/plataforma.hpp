#pragma once
// Everything that depends on the operating system lives behind these calls.
#include <functional>
#include <string>

namespace app {

// The folder that holds the data folder when none is given.
std::string dirEjecutable();

// Whether a folder lies in the system's temporary folder or in a throw-away
// build folder, where data must not be kept.
bool esCarpetaTemporal(const std::string& carpeta);

// Asks the system to open the URL in the default browser; failures are ignored.
void abrirNavegador(const std::string& url);

// Must run before any thread starts: interrupt and termination are then
// taken only by `alRecibirSenal`'s watcher.
void bloquearSenales();
// Calls `alLlegar` (once, from a watcher thread) on an interrupt or termination.
void alRecibirSenal(std::function<void()> alLlegar);

// Waits until a written file is on the disk itself, so that a power cut after
// it takes its final name never leaves a short file under that name. On
// failure errno tells why.
bool sincronizarArchivo(const std::string& ruta);
// The same for a folder's list of names: a rename into it survives a power cut.
void sincronizarCarpeta(const std::string& carpeta);

// Flushes the standard streams and ends the process with that status, without
// running destructors under threads that may still be finishing.
[[noreturn]] void terminar(int status);

}  // namespace app
