// Reduced copies of uploaded photos: whatever the bytes, reading their size
// and EXIF and reducing them ends without a crash, and a copy that comes out
// is a JPEG.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "imagen/reducir.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
  std::span<const unsigned char> b(datos, n);
  auto o = imagen::orientacionExif(b);
  if (o < 1 || o > 8) std::abort();
  (void)imagen::medidas(b);
  // A small side, so that small inputs are reduced too.
  auto chica = imagen::reducir(b, 16);
  if (chica && (chica->size() < 4 || static_cast<unsigned char>((*chica)[0]) != 0xFF))
    std::abort();
  return 0;
}
