#pragma once
// Files compiled into the program by the build (tools/embeber.cpp).
#include <span>
#include <string_view>

namespace embebidos {

struct Archivo {
  std::string_view nombre;
  std::string_view datos;
  // Compressed once by the build: a gzip stream of `datos` for texts that
  // shrink, empty otherwise.
  std::string_view gzip{};
  // A strong validator of `datos`, quoted as the ETag header carries it.
  std::string_view etag{};
};

// The served web client: a flat tree of files.
std::span<const Archivo> web();
// The printable documents' templates.
std::span<const Archivo> plantillas();

// The file of that name in a set, or nullptr.
inline const Archivo* buscar(std::span<const Archivo> conjunto, std::string_view nombre) {
  for (const auto& a : conjunto)
    if (a.nombre == nombre) return &a;
  return nullptr;
}

}  // namespace embebidos
