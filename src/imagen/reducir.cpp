#include "imagen/reducir.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

// Only the two kinds a phone's camera or a screenshot gives; each decoder
// left out is code an uploaded file can never reach.
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STBI_MAX_DIMENSIONS (1 << 15)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace imagen {
namespace {

constexpr int kCalidad = 80;

bool esJPEG(std::span<const unsigned char> b) {
  return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

bool esPNG(std::span<const unsigned char> b) {
  constexpr unsigned char kFirma[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return b.size() >= 8 && std::equal(std::begin(kFirma), std::end(kFirma), b.begin());
}

int largoStb(std::span<const unsigned char> b) {
  return static_cast<int>(std::min<size_t>(b.size(), INT32_MAX));
}

struct Pixeles {
  std::vector<unsigned char> datos;
  int ancho = 0, alto = 0, canales = 0;
};

// The pixels turned upright. Each EXIF orientation maps a pixel (x, y) of
// the stored image to where it is seen.
Pixeles enderezar(Pixeles p, int orientacion) {
  if (orientacion < 2 || orientacion > 8) return p;
  const int w = p.ancho, h = p.alto, c = p.canales;
  bool gira = orientacion >= 5;
  Pixeles q{std::vector<unsigned char>(p.datos.size()), gira ? h : w, gira ? w : h, c};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int dx = x, dy = y;
      switch (orientacion) {
        case 2:
          dx = w - 1 - x;
          break;
        case 3:
          dx = w - 1 - x, dy = h - 1 - y;
          break;
        case 4:
          dy = h - 1 - y;
          break;
        case 5:
          dx = y, dy = x;
          break;
        case 6:
          dx = h - 1 - y, dy = x;
          break;
        case 7:
          dx = h - 1 - y, dy = w - 1 - x;
          break;
        case 8:
          dx = y, dy = w - 1 - x;
          break;
      }
      auto desde = (static_cast<size_t>(y) * w + x) * c;
      auto hacia = (static_cast<size_t>(dy) * q.ancho + dx) * c;
      std::copy_n(&p.datos[desde], c, &q.datos[hacia]);
    }
  return q;
}

// Transparent parts over white, as the card's background shows them.
Pixeles sinAlfa(Pixeles p) {
  if (p.canales != 4) return p;
  Pixeles q{std::vector<unsigned char>(static_cast<size_t>(p.ancho) * p.alto * 3), p.ancho, p.alto,
            3};
  for (size_t i = 0, j = 0; i < p.datos.size(); i += 4, j += 3) {
    unsigned a = p.datos[i + 3];
    for (size_t k = 0; k < 3; ++k)
      q.datos[j + k] = static_cast<unsigned char>((p.datos[i + k] * a + 255 * (255 - a)) / 255);
  }
  return q;
}

// The mean of each k by k block: a cheap first step that leaves the fine
// filter about twice the final size to work on instead of the whole photo.
Pixeles promediar(const unsigned char* px, int w, int h, int c, int k) {
  Pixeles q{{}, w / k, h / k, c};
  q.datos.assign(static_cast<size_t>(q.ancho) * q.alto * c, 0);
  std::vector<uint32_t> suma(static_cast<size_t>(q.ancho) * c);
  for (int qy = 0; qy < q.alto; ++qy) {
    std::fill(suma.begin(), suma.end(), 0);
    for (int y = qy * k; y < (qy + 1) * k; ++y) {
      const unsigned char* fila = px + static_cast<size_t>(y) * w * c;
      for (size_t i = 0; i < suma.size(); ++i)
        for (int j = 0; j < k; ++j) suma[i] += fila[((i / c) * k + j) * c + i % c];
    }
    auto* destino = &q.datos[static_cast<size_t>(qy) * q.ancho * c];
    for (size_t i = 0; i < suma.size(); ++i)
      destino[i] = static_cast<unsigned char>(suma[i] / static_cast<uint32_t>(k * k));
  }
  return q;
}

uint16_t leer16(const unsigned char* p, bool intel) {
  return intel ? static_cast<uint16_t>(p[0] | p[1] << 8) : static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t leer32(const unsigned char* p, bool intel) {
  return intel ? (uint32_t{leer16(p + 2, true)} << 16 | leer16(p, true))
               : (uint32_t{leer16(p, false)} << 16 | leer16(p + 2, false));
}

// The orientation tag of IFD0 of an EXIF block (the TIFF structure after "Exif\0\0").
int orientacionTIFF(std::span<const unsigned char> t) {
  if (t.size() < 8) return 1;
  bool intel = t[0] == 'I' && t[1] == 'I';
  if (!intel && !(t[0] == 'M' && t[1] == 'M')) return 1;
  if (leer16(&t[2], intel) != 42) return 1;
  uint32_t ifd = leer32(&t[4], intel);
  if (ifd > t.size() - 2) return 1;
  uint32_t entradas = leer16(&t[ifd], intel);
  for (uint32_t i = 0; i < entradas; ++i) {
    size_t e = size_t{ifd} + 2 + size_t{i} * 12;
    if (e + 12 > t.size()) return 1;
    if (leer16(&t[e], intel) != 0x0112) continue;
    auto v = leer16(&t[e + 8], intel);
    return v >= 1 && v <= 8 ? v : 1;
  }
  return 1;
}

// Whether every Huffman table the JPEG defines holds at most 256 symbols,
// read as the decoder reads them (a table may run past its segment, and
// progressive files define tables between scans). The decoder packaged with
// the system writes past its tables for a larger count; such a file is not
// decoded at all.
bool tablasSanas(std::span<const unsigned char> b) {
  auto byte = [&](size_t i) -> unsigned { return i < b.size() ? b[i] : 0; };
  size_t i = 2;
  while (i + 1 < b.size()) {
    unsigned marca = b[i + 1];
    // Inside the coded data only a marker other than a stuffed zero, a fill
    // byte or a restart starts a segment.
    if (b[i] != 0xFF || marca == 0x00 || marca == 0xFF || marca == 0x01 ||
        (marca >= 0xD0 && marca <= 0xD7)) {
      ++i;
      continue;
    }
    if (marca == 0xD9) return true;
    size_t largo = byte(i + 2) << 8 | byte(i + 3);
    if (marca == 0xC4) {
      long resto = static_cast<long>(largo) - 2;
      for (size_t t = i + 4; resto > 0;) {
        unsigned n = 0;
        for (size_t k = 1; k <= 16; ++k) n += byte(t + k);
        if (n > 256) return false;
        t += 17 + n;
        resto -= 17 + static_cast<long>(n);
      }
    }
    i += 2 + std::max<size_t>(largo, 2);
  }
  return true;
}

}  // namespace

int orientacionExif(std::span<const unsigned char> b) {
  if (!esJPEG(b)) return 1;
  size_t i = 2;
  // Segments up to the image data: each is FF, a marker and a length that
  // counts itself.
  while (i + 4 <= b.size()) {
    if (b[i] != 0xFF) return 1;
    unsigned char marca = b[i + 1];
    if (marca == 0xFF) {
      ++i;  // fill byte
      continue;
    }
    if (marca == 0xDA || marca == 0xD9) return 1;
    size_t largo = size_t{b[i + 2]} << 8 | b[i + 3];
    if (largo < 2 || i + 2 + largo > b.size()) return 1;
    auto datos = b.subspan(i + 4, largo - 2);
    constexpr std::string_view kExif("Exif\0\0", 6);
    if (marca == 0xE1 && datos.size() >= kExif.size() &&
        std::equal(kExif.begin(), kExif.end(), datos.begin()))
      return orientacionTIFF(datos.subspan(kExif.size()));
    i += 2 + largo;
  }
  return 1;
}

Resultado<Medidas> medidas(std::span<const unsigned char> inicio) {
  if (!esJPEG(inicio) && !esPNG(inicio)) return fallo("no es una imagen JPEG ni PNG");
  // Even reading the size goes through the tables that come before it.
  if (esJPEG(inicio) && !tablasSanas(inicio)) return fallo("la imagen está dañada");
  int w = 0, h = 0, c = 0;
  if (!stbi_info_from_memory(inicio.data(), largoStb(inicio), &w, &h, &c) || w <= 0 || h <= 0)
    return fallo("no se pudieron leer las medidas de la imagen");
  return Medidas{w, h};
}

Resultado<std::string> reducir(std::span<const unsigned char> imagen, int lado) {
  auto m = medidas(imagen);
  if (!m) return fallo(m.error());
  if (static_cast<std::uint64_t>(m->ancho) * static_cast<std::uint64_t>(m->alto) > kPixelesMax)
    return fallo("la imagen es demasiado grande para reducirla");
  if (m->ancho <= lado && m->alto <= lado) return fallo("la imagen ya es chica");
  int w = 0, h = 0, canales = 0;
  stbi_info_from_memory(imagen.data(), largoStb(imagen), &w, &h, &canales);
  int pedidos = canales == 2 || canales == 4 ? 4 : 3;
  std::unique_ptr<unsigned char, decltype(&stbi_image_free)> px(
      stbi_load_from_memory(imagen.data(), largoStb(imagen), &w, &h, &canales, pedidos),
      &stbi_image_free);
  if (!px || w != m->ancho || h != m->alto) return fallo("la imagen no se pudo leer");

  double escala = static_cast<double>(lado) / std::max(w, h);
  Pixeles chica{{},
                std::max(1, static_cast<int>(w * escala + 0.5)),
                std::max(1, static_cast<int>(h * escala + 0.5)),
                pedidos};
  chica.datos.resize(static_cast<size_t>(chica.ancho) * chica.alto * pedidos);
  // Never more than the short side: a strip one pixel tall averages nothing.
  int k = std::min({std::max(w, h) / (2 * lado), w, h});
  Pixeles medio{{}, w, h, pedidos};
  if (k >= 2) {
    medio = promediar(px.get(), w, h, pedidos, k);
    px.reset();
  }
  if (!stbir_resize_uint8(px ? px.get() : medio.datos.data(), medio.ancho, medio.alto, 0,
                          chica.datos.data(), chica.ancho, chica.alto, 0, pedidos))
    return fallo("la imagen no se pudo reducir");
  px.reset();
  medio = {};
  chica = sinAlfa(enderezar(std::move(chica), orientacionExif(imagen)));

  std::string jpeg;
  auto escribir = [](void* destino, void* datos, int n) {
    static_cast<std::string*>(destino)->append(static_cast<const char*>(datos),
                                               static_cast<size_t>(n));
  };
  if (!stbi_write_jpg_to_func(escribir, &jpeg, chica.ancho, chica.alto, 3, chica.datos.data(),
                              kCalidad))
    return fallo("la copia reducida no se pudo escribir");
  return jpeg;
}

}  // namespace imagen
