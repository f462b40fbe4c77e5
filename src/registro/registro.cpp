/*
 * Writes each log line to standard error and, once tambienEnArchivo has set one, to a file that
 * rotates by size. registrar builds the line before taking mu, then holds mu over both outputs so
 * that lines from several threads keep the same order in each. escribirEnArchivo expects mu to be
 * held already.
 */
#include "registro/registro.hpp"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

#include "plataforma/archivos.hpp"
#include "plataforma/hora.hpp"

namespace registro {
namespace {

struct Archivo {
  std::filesystem::path ruta;
  std::uintmax_t maximo = 0;
  std::uintmax_t tamano = 0;
  std::ofstream f;
};

std::mutex mu;
std::optional<Archivo> archivo;  // guarded by mu

void escribirEnArchivo(const std::string& linea) {
  if (!archivo || !archivo->f) return;
  // With maximo 100 and tamano 90, a line of 20 bytes rotates first; an empty file takes even a
  // line longer than maximo.
  if (archivo->tamano + linea.size() > archivo->maximo && archivo->tamano > 0) {
    archivo->f.close();
    auto anterior = archivo->ruta;
    anterior += ".1";
    std::ignore = plataforma::renombrar(archivo->ruta, anterior);
    archivo->f.open(archivo->ruta, std::ios::binary | std::ios::trunc);
    archivo->tamano = 0;
  }
  archivo->f.write(linea.data(), static_cast<std::streamsize>(linea.size()));
  archivo->f.flush();
  archivo->tamano += linea.size();
}

}  // namespace

void registrar(std::string_view mensaje) {
  std::string linea = plataforma::horaLocal(std::time(nullptr), "%Y/%m/%d %H:%M:%S ");
  linea.append(mensaje);
  if (linea.back() != '\n') linea.push_back('\n');
  std::lock_guard l(mu);
  std::fwrite(linea.data(), 1, linea.size(), stderr);
  std::fflush(stderr);
  escribirEnArchivo(linea);
}

void tambienEnArchivo(const std::filesystem::path& ruta, std::uintmax_t maximo) {
  std::lock_guard l(mu);
  archivo.reset();
  if (ruta.empty()) return;
  archivo.emplace();
  archivo->ruta = ruta;
  archivo->maximo = maximo;
  std::error_code ec;
  auto tamano = std::filesystem::file_size(ruta, ec);
  // A file whose size cannot be read, such as one not created yet, counts as empty.
  archivo->tamano = ec ? 0 : tamano;
  archivo->f.open(ruta, std::ios::binary | std::ios::app);
}

}  // namespace registro
