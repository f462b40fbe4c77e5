#pragma once
// Runs build/brevion as a separate process with its output in files.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// A free loopback port as the system hands one out; 0 when it could not (a test then
// fails on the port, not on a stray number).
inline int puertoLibre() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0;
  close(s);
  return ok ? ntohs(a.sin_port) : 0;
}

inline std::string leerArchivo(const std::string& ruta) {
  std::ifstream f(ruta);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

struct Proceso {
  pid_t pid = -1;
  std::string salida, errores;  // files holding stdout and stderr

  // `programa` empty: the program under test, BREVION_BIN in the environment
  // (the Windows program through its Wine launcher) or the one just built.
  Proceso(const std::vector<std::string>& args, const std::string& carpeta,
          std::string programa = "") {
    salida = carpeta + "/stdout.txt";
    errores = carpeta + "/stderr.txt";
    std::vector<char*> argv;
    std::string bin = programa;
    if (bin.empty()) bin = std::getenv("BREVION_BIN") ? std::getenv("BREVION_BIN") : BREVION_BIN;
    argv.push_back(bin.data());
    std::vector<std::string> copia = args;
    for (auto& a : copia) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errores.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
  }

  // The exit status, or -1 when it did not end within the time.
  int esperar(std::chrono::milliseconds limite = std::chrono::seconds(15)) {
    auto fin = std::chrono::steady_clock::now() + limite;
    int st = 0;
    while (std::chrono::steady_clock::now() < fin) {
      if (waitpid(pid, &st, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  // Waits until the text shows up in a file.
  bool esperarTexto(const std::string& archivo, const std::string& texto,
                    std::chrono::milliseconds limite = std::chrono::seconds(10)) {
    auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin) {
      if (leerArchivo(archivo).find(texto) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  void senal(int s) const {
    if (pid > 0) kill(pid, s);  // never -1: that would signal every process
  }

  ~Proceso() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};
