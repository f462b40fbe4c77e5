#pragma once
// The archive format of a downloaded copy: plain ustar, which every system can
// open. The writer never holds a file's content: an archive is a plan (names,
// sizes, where each entry starts) read at any offset straight from the files.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <istream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "error.hpp"

namespace copias::tar {

constexpr uint64_t kBloque = 512;

struct Entrada {
  std::string nombre;          // path inside the archive, '/'-separated
  std::filesystem::path ruta;  // file on disk; empty for a folder
  uint64_t tamano = 0;
  bool carpeta = false;
  uint64_t inicio = 0;  // offset of the header block in the archive
};

// The layout of an archive: entries and total length, known before a byte is sent.
class Plan {
 public:
  explicit Plan(int64_t fecha) : fecha_(fecha) {}
  // False when the name does not fit an ustar header (100 bytes).
  bool agregarArchivo(std::string nombre, std::filesystem::path ruta, uint64_t tamano);
  bool agregarCarpeta(std::string nombre);
  uint64_t tamano() const { return fin_ + 2 * kBloque; }
  const std::vector<Entrada>& entradas() const { return entradas_; }
  int64_t fecha() const { return fecha_; }

 private:
  std::vector<Entrada> entradas_;
  uint64_t fin_ = 0;
  int64_t fecha_;
};

// The 512-byte ustar header of one entry.
std::array<char, kBloque> cabecera(const Entrada& e, int64_t fecha);

// Reads an archive from any offset: header blocks are built when asked for,
// file contents read from disk in bounded chunks. One reader per answer.
class Lector {
 public:
  explicit Lector(std::shared_ptr<const Plan> plan) : plan_(std::move(plan)) {}
  // Fills `destino` with the bytes at `offset`; returns how many (0 at the end).
  // An error when a file vanished or shrank since the plan was made.
  Resultado<size_t> leer(uint64_t offset, std::span<char> destino);

 private:
  std::shared_ptr<const Plan> plan_;
  size_t abierto_ = SIZE_MAX;  // index of the entry whose file is open
  std::ifstream archivo_;
};

// One entry met while reading an archive; `leer` gives its content in chunks
// (an empty chunk marks the end) and may be left unread.
struct EntradaLeida {
  std::string nombre;
  uint64_t tamano = 0;
  bool carpeta = false;
  bool archivo = false;  // a regular file (links and others are neither)
};
using AlEncontrar = std::function<Resultado<void>(
    const EntradaLeida&, const std::function<Resultado<std::string_view>()>& leer)>;

// Walks an ustar archive from a stream, checking every header. Stops at the
// first error of `alEncontrar`.
Resultado<void> recorrer(std::istream& in, const AlEncontrar& alEncontrar);

// Whether a stream starts with an ustar header.
bool pareceTar(std::istream& in);

}  // namespace copias::tar
