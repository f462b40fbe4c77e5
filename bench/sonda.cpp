// The runner's client-side measurements, all against 127.0.0.1:
//
//   bench_sonda lat PUERTO RUTA VECES         median microseconds of sequential
//                                             GETs on one keep-alive connection
//   bench_sonda reposo PUERTO CONEXIONES VECES RUTA
//                                             holds idle keep-alive connections,
//                                             then times requests on new ones (ms)
//   bench_sonda arranque BIN DIR PUERTO       starts the program, waits for its
//                                             port to accept, stops it
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

// Measures a running server from the client side, or times a whole start and stop of the program.
// main picks the mode from the first word and the argument count, and the mode's return value
// becomes the exit code. The latency mode goes through httplib, while the idle mode uses raw
// sockets through conectar and pedir, so it decides itself when each connection opens and closes.
// Those two print a median as one key=value line on stdout; arranque prints no time, so its caller
// has to time the process.
extern char** environ;

namespace {

using reloj = std::chrono::steady_clock;

// Takes a copy, so sorting leaves the caller's samples in order. With an even count it picks the
// upper middle value: 1, 2, 3, 4 gives v[2] = 3.
double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Returns a blocking socket that the caller must close, or -1 with nothing left open.
int conectar(int puerto) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(puerto));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// Sends one GET and reads until the end of its answer's head and body
// (Content-Length); true for a 200.
bool pedir(int s, const std::string& ruta) {
  std::string req = "GET " + ruta + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
  // that would end the process.
  if (send(s, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size()))
    return false;
  std::string r;
  char buf[65536];
  size_t fin = std::string::npos, largo = 0;
  // The 4 is the blank line's "\r\n\r\n": with fin at 100 and a length of 20, reading stops once
  // 124 bytes are in.
  while (fin == std::string::npos || r.size() < fin + 4 + largo) {
    auto n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) return false;
    r.append(buf, static_cast<size_t>(n));
    if (fin == std::string::npos && (fin = r.find("\r\n\r\n")) != std::string::npos) {
      // The match must lie before fin, so the same text inside a body is not taken for the header.
      // Without the header largo stays 0 and the head alone ends the loop.
      auto cl = r.find("Content-Length: ");
      if (cl != std::string::npos && cl < fin) largo = std::stoul(r.substr(cl + 16));
    }
  }
  return r.starts_with("HTTP/1.1 200");
}

int latencia(int puerto, const std::string& ruta, int veces) {
  httplib::Client c("127.0.0.1", puerto);
  c.set_keep_alive(true);
  c.set_read_timeout(120, 0);
  std::vector<double> us;
  // Round -1 opens the connection and is not recorded, so 100 VECES sends 101 requests.
  for (int i = -1; i < veces; ++i) {
    auto t = reloj::now();
    auto r = c.Get(ruta);
    if (!r || r->status != 200) {
      std::fprintf(stderr, "bench_sonda: GET %s -> %d\n", ruta.c_str(), r ? r->status : -1);
      return 1;
    }
    if (i >= 0) us.push_back(std::chrono::duration<double, std::micro>(reloj::now() - t).count());
  }
  std::printf("mediana_us=%.0f\n", mediana(us));
  return 0;
}

int reposo(int puerto, int conexiones, int veces, const std::string& ruta) {
  std::vector<int> quietas;
  for (int i = 0; i < conexiones; ++i) {
    int s = conectar(puerto);
    if (s < 0 || !pedir(s, ruta)) {
      std::fprintf(stderr, "bench_sonda: conexión %d falló\n", i);
      return 1;
    }
    quietas.push_back(s);  // answered and left open: idle keep-alive
  }
  std::vector<double> ms;
  for (int i = 0; i < veces; ++i) {
    auto t = reloj::now();
    int s = conectar(puerto);
    bool ok = s >= 0 && pedir(s, ruta);
    // Taken before close, so a sample covers connecting, sending and reading the whole answer.
    ms.push_back(std::chrono::duration<double, std::milli>(reloj::now() - t).count());
    if (s >= 0) close(s);
    if (!ok) {
      std::fprintf(stderr, "bench_sonda: petición nueva %d falló\n", i);
      return 1;
    }
  }
  // Closed only after the timing loop, because the idle connections must stay open while the new
  // ones are measured.
  for (int s : quietas) close(s);
  std::printf("mediana_ms=%.2f\n", mediana(ms));
  return 0;
}

int arranque(const std::string& bin, const std::string& dir, int puerto) {
  std::string p = std::to_string(puerto);
  std::vector<std::string> args = {bin, "-data", dir, "-port", p, "-abrir=false"};
  std::vector<char*> argv;
  // These pointers go into the strings of args, which must stay unchanged until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  if (posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), environ) != 0) return 1;
  posix_spawn_file_actions_destroy(&fa);
  auto limite = reloj::now() + std::chrono::seconds(10);
  int s = -1;
  // A refused connection means the port is not listening yet, so it retries every 200 microseconds
  // for up to 10 seconds.
  while ((s = conectar(puerto)) < 0 && reloj::now() < limite)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  if (s >= 0) close(s);
  kill(pid, SIGTERM);
  // Waits for the child to exit, so the caller's time includes the shutdown and the next run does
  // not overlap this one.
  waitpid(pid, nullptr, 0);
  return s >= 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 4 && a[0] == "lat") return latencia(std::stoi(a[1]), a[2], std::stoi(a[3]));
  if (a.size() == 5 && a[0] == "reposo")
    return reposo(std::stoi(a[1]), std::stoi(a[2]), std::stoi(a[3]), a[4]);
  if (a.size() == 4 && a[0] == "arranque") return arranque(a[1], a[2], std::stoi(a[3]));
  std::fprintf(stderr, "uso: bench_sonda lat|reposo|arranque ...\n");
  return 2;
}
