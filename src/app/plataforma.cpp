/*
 * Finds the program's folder, opens the browser, waits for stop signals, forces files to disk and
 * ends the process, with one implementation for Windows and one for POSIX systems. The signal
 * calls depend on each other: bloquearSenales sets the mask that later threads inherit, and the
 * watcher of alRecibirSenal relies on it. It also ignores SIGCHLD, which abrirNavegador needs
 * because it never waits for its child.
 */
#include "app/plataforma.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <unistd.h>
#include <csignal>
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace app {
namespace {

// The folder the build tools use for a program built and run in one go.
constexpr const char* kMarcaCompilacionTemporal = "brevion-build-tmp";

// Gives both sides of the prefix test one form: forward slashes, lower case and no final slash, so
// that "/tmp/" also matches "/tmp" itself. A lone "/" is kept.
std::string limpiaMinuscula(const fs::path& p) {
  auto s = p.lexically_normal().generic_string();
  if (s.size() > 1 && s.back() == '/') s.pop_back();
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

std::string dirEjecutable() {
  std::error_code ec;
#ifdef _WIN32
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  if (n == 0) return ".";
  fs::path exe(std::wstring(buf, n));
#else
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
#endif
  auto carpeta = exe.parent_path().string();
  // A program run from a temporary folder would lose its data with it, so the working directory is
  // used instead.
  if (!esCarpetaTemporal(carpeta)) return carpeta;
  auto trabajo = fs::current_path(ec);
  return ec ? "." : trabajo.string();
}

bool esCarpetaTemporal(const std::string& carpeta) {
  std::error_code ec;
  auto tmp = fs::temp_directory_path(ec);
  auto c = limpiaMinuscula(carpeta);
  if (!ec) {
    auto t = limpiaMinuscula(tmp);
    if (!t.empty() && c.starts_with(t)) return true;
  }
  return c.find(kMarcaCompilacionTemporal) != std::string::npos;
}

void abrirNavegador(const std::string& url) {
#ifdef _WIN32
  // CreateProcessW may write into the command line, so it gets a modifiable string.
  std::wstring cmd =
      L"rundll32 url.dll,FileProtocolHandler " + std::wstring(url.begin(), url.end());
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
#else
  std::vector<char*> argv = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()),
                             nullptr};
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  // The child's output and errors are discarded, which keeps them out of this program's console.
  posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  posix_spawnp(&pid, "xdg-open", &acciones, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  // The child is not waited for; SIGCHLD is ignored so it leaves no zombie.
#endif
}

#ifndef _WIN32
void bloquearSenales() {
  std::signal(SIGCHLD, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGINT);
  sigaddset(&s, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &s, nullptr);
}

// sigwait needs both signals blocked in every thread, otherwise their default action could end the
// process first. The thread takes one signal, runs the callback and finishes.
void alRecibirSenal(std::function<void()> alLlegar) {
  std::thread([f = std::move(alLlegar)] {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGINT);
    sigaddset(&s, SIGTERM);
    int sig = 0;
    if (sigwait(&s, &sig) == 0) f();
  }).detach();
}
#else
void bloquearSenales() {}
void alRecibirSenal(std::function<void()> alLlegar) {
  // A handler passed to Windows is a plain function pointer and can't capture, so the callback
  // lives in a static, filled before the handler is registered.
  static std::function<void()> f;
  f = std::move(alLlegar);
  SetConsoleCtrlHandler(
      [](DWORD) -> BOOL {
        f();
        // TRUE marks the event as handled, so the default handler, which ends the process, doesn't
        // run.
        return TRUE;
      },
      TRUE);
}
#endif

#ifndef _WIN32
bool sincronizarArchivo(const std::string& ruta) {
  int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  int e = errno;  // the caller reports fsync's error, not close's
  ::close(fd);
  errno = e;
  return ok;
}

void sincronizarCarpeta(const std::string& carpeta) {
  int fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}
#else
bool sincronizarArchivo(const std::string& ruta) {
  // FlushFileBuffers requires a handle with write access, though nothing is written here.
  HANDLE h = CreateFileA(ruta.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = FlushFileBuffers(h) != 0;
  CloseHandle(h);
  return ok;
}

// Windows keeps a folder's names with the files themselves.
void sincronizarCarpeta(const std::string&) {}
#endif

// _Exit skips static destructors and atexit handlers and need not flush open streams, so output
// still buffered would be lost without these flushes.
void terminar(int status) {
  std::cout.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace app
