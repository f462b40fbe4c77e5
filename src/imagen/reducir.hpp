#pragma once
// Reduced copies of photos, for cards and lists: a phone's photo is kept as
// taken (several MB) and shown small from a copy of a few tens of KB.
#include <cstdint>
#include <span>
#include <string>

#include "error.hpp"

namespace imagen {

// The longest side of a reduced copy, in pixels.
inline constexpr int kLadoChico = 480;
// Larger images are never decoded: a crafted header can claim any size, and
// decoding holds every pixel in memory.
inline constexpr std::uint64_t kPixelesMax = 40'000'000;

struct Medidas {
  int ancho = 0;
  int alto = 0;
};

// The size a JPEG or PNG declares, read from its first bytes without decoding
// it; an error for anything else.
Resultado<Medidas> medidas(std::span<const unsigned char> inicio);

// A JPEG of the image (a JPEG or PNG) whose longest side is at most `lado`,
// turned the way its EXIF orientation says (the reduced copy carries no EXIF).
// An error when it is of another kind, over kPixelesMax, already that small,
// or cannot be decoded.
Resultado<std::string> reducir(std::span<const unsigned char> imagen, int lado = kLadoChico);

// The EXIF orientation (1 to 8) of a JPEG; 1 when it has none or it cannot be read.
int orientacionExif(std::span<const unsigned char> jpeg);

}  // namespace imagen
