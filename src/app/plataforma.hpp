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

// Flushes the standard streams and ends the process with that status, without
// running destructors under threads that may still be finishing.
[[noreturn]] void terminar(int status);

}  // namespace app
