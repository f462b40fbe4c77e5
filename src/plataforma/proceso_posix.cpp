/*
 * Finds the program's folder through /proc, starts the browser, and turns SIGINT or SIGTERM into a
 * single callback. New threads inherit the signal mask, so bloquearSenales has to come first; the
 * watcher of alRecibirSenal then collects the signal with sigwait.
 */
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "plataforma/proceso.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace plataforma {

// A program run from a temporary folder keeps its data in the working folder.
fs::path dirEjecutable() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
  auto carpeta = exe.parent_path();
  if (!esCarpetaTemporal(carpeta)) return carpeta;
  auto trabajo = fs::current_path(ec);
  return ec ? fs::path(".") : trabajo;
}

void abrirNavegador(const std::string& url) {
  std::vector<char*> argv = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()),
                             nullptr};
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  // The child's output and errors are dropped, so they do not mix with this program's log.
  posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  posix_spawnp(&pid, "xdg-open", &acciones, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  // The child is not waited for; SIGCHLD is ignored so it leaves no zombie.
}

void prepararConsola() {}

bool salidaVisible() {
  // This fails when descriptor 2 is closed; one open on /dev/null still counts as visible.
  return ::fcntl(2, F_GETFD) != -1;
}

long idProceso() {
  return static_cast<long>(::getpid());
}

void bloquearSenales() {
  std::signal(SIGCHLD, SIG_IGN);
  // Writing to a closed pipe then returns an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGINT);
  sigaddset(&s, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &s, nullptr);
}

void alRecibirSenal(std::function<void()> alLlegar) {
  std::thread([f = std::move(alLlegar)] {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGINT);
    sigaddset(&s, SIGTERM);
    int sig = 0;
    // `f` runs on an ordinary thread, not in a signal handler, so it may lock and allocate.
    if (sigwait(&s, &sig) == 0) f();
  }).detach();
}

void cierreTerminado() {}

}  // namespace plataforma
