#pragma once
// The running program and its surroundings: its folder, temporary folders,
// the browser, the requests to end it.
#include <filesystem>
#include <functional>
#include <string>

namespace plataforma {

// The folder that holds the data folder when none is given.
std::filesystem::path dirEjecutable();

// Whether a folder lies in the system's temporary folder, where data must not
// be kept.
bool esCarpetaTemporal(const std::filesystem::path& carpeta);

// Asks the system to open the URL in the default browser; failures are ignored.
void abrirNavegador(const std::string& url);

// The process id, for names that must differ between two running copies.
long idProceso();

// Before the first output: the console, where there is one, shows UTF-8.
void prepararConsola();

// Whether standard error leads anywhere (a console, a file, a pipe): a
// program started by a double click on Windows has none.
bool salidaVisible();

// Must run before any thread starts: the requests to end are then taken only
// by `alRecibirSenal`'s watcher.
void bloquearSenales();
// Calls `alLlegar` (once, from a watcher thread) when the program is asked to
// end: an interrupt or termination signal, the console closing, or the user
// logging off or the system shutting down.
void alRecibirSenal(std::function<void()> alLlegar);
// Tells the system that the shutdown asked for through `alRecibirSenal` has
// finished (where the system waits for it); harmless otherwise.
void cierreTerminado();

// Flushes the standard streams and ends the process with that status, without
// running destructors under threads that may still be finishing.
[[noreturn]] void terminar(int status);

}  // namespace plataforma
