/*
 * Builds the whole dated line in memory, adds a line break if the message has none, and writes it
 * to standard error under one lock, so lines logged by different threads do not mix.
 */
#include "app/registro.hpp"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace app {

void registrar(std::string_view mensaje) {
  static std::mutex mu;
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char fecha[32];
  std::strftime(fecha, sizeof fecha, "%Y/%m/%d %H:%M:%S ", &local);
  std::string linea = fecha;
  linea.append(mensaje);
  if (linea.back() != '\n') linea.push_back('\n');
  std::lock_guard l(mu);
  std::fwrite(linea.data(), 1, linea.size(), stderr);
  std::fflush(stderr);
}

}  // namespace app
