#pragma once
// Test images made here: a JPEG or PNG of a given size whose left half is
// red and right half blue (so a turn shows), an EXIF orientation set in it,
// and headers that claim sizes no file should be decoded at.
#include <cstdint>
#include <string>
#include <vector>

#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace imagenes {

inline std::vector<unsigned char> mitades(int w, int h, int canales = 3) {
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * canales);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto* p = &px[(static_cast<size_t>(y) * w + x) * canales];
      p[0] = x < w / 2 ? 255 : 0;
      p[1] = 0;
      p[2] = x < w / 2 ? 0 : 255;
      if (canales == 4) p[3] = 255;
    }
  return px;
}

inline void agregar(void* destino, void* datos, int n) {
  static_cast<std::string*>(destino)->append(static_cast<const char*>(datos),
                                             static_cast<size_t>(n));
}

inline std::string jpeg(int w, int h) {
  std::string out;
  auto px = mitades(w, h);
  stbi_write_jpg_to_func(agregar, &out, w, h, 3, px.data(), 90);
  return out;
}

inline std::string png(int w, int h) {
  std::string out;
  auto px = mitades(w, h, 4);
  stbi_write_png_to_func(agregar, &out, w, h, 4, px.data(), w * 4);
  return out;
}

// The JPEG with an APP1 EXIF block right after its start, holding only the
// orientation tag, in Motorola (big-endian) or Intel byte order.
inline std::string conOrientacion(const std::string& jpg, int orientacion, bool intel = false) {
  auto u16 = [&](uint16_t v) {
    return intel ? std::string{char(v & 0xFF), char(v >> 8)}
                 : std::string{char(v >> 8), char(v & 0xFF)};
  };
  auto u32 = [&](uint32_t v) {
    return intel ? u16(uint16_t(v & 0xFFFF)) + u16(uint16_t(v >> 16))
                 : u16(uint16_t(v >> 16)) + u16(uint16_t(v & 0xFFFF));
  };
  std::string tiff = std::string(intel ? "II" : "MM") + u16(42) + u32(8) + u16(1) + u16(0x0112) +
                     u16(3) + u32(1) + u16(uint16_t(orientacion)) + u16(0) + u32(0);
  std::string datos = std::string("Exif\0\0", 6) + tiff;
  uint16_t largo = uint16_t(datos.size() + 2);
  auto app1 =
      std::string("\xFF\xE1", 2) + std::string{char(largo >> 8), char(largo & 0xFF)} + datos;
  return jpg.substr(0, 2) + app1 + jpg.substr(2);
}

// The JPEG with a Huffman table of 512 symbols before its frame (a table
// holds at most 256).
inline std::string conTablaLarga(const std::string& jpg) {
  uint16_t largo = 2 + 17 + 512;
  std::string dht = std::string("\xFF\xC4", 2) + std::string{char(largo >> 8), char(largo & 0xFF)} +
                    std::string(1, '\0') + std::string(16, '\x20') + std::string(512, '\x01');
  return jpg.substr(0, 2) + dht + jpg.substr(2);
}

// A PNG that is only its signature and a header claiming w by h.
inline std::string cabeceraPNG(uint32_t w, uint32_t h) {
  auto be = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16 & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF)};
  };
  return std::string("\x89PNG\r\n\x1A\n", 8) + be(13) + "IHDR" + be(w) + be(h) +
         std::string("\x08\x06\x00\x00\x00", 5) + be(0) + be(0) + "IDAT" + be(0);
}

// A JPEG start whose frame header claims w by h, followed by nothing.
inline std::string cabeceraJPEG(uint16_t w, uint16_t h) {
  auto be = [](uint16_t v) { return std::string{char(v >> 8), char(v & 0xFF)}; };
  return std::string("\xFF\xD8\xFF\xC0", 4) + be(17) + "\x08" + be(h) + be(w) + "\x03" +
         std::string("\x01\x22\x00\x02\x11\x01\x03\x11\x01", 9) + std::string("\xFF\xDA", 2) +
         std::string(64, '\0');
}

struct Decodificada {
  int w = 0, h = 0;
  std::vector<unsigned char> px;  // RGB
  // The colour at a fraction of the width and height: 'r', 'b' or '?'.
  char color(double fx, double fy) const {
    int x = int(fx * (w - 1)), y = int(fy * (h - 1));
    auto* p = &px[(static_cast<size_t>(y) * w + x) * 3];
    if (p[0] > 180 && p[2] < 80) return 'r';
    if (p[2] > 180 && p[0] < 80) return 'b';
    return '?';
  }
};

inline Decodificada decodificar(const std::string& datos) {
  Decodificada d;
  int c = 0;
  auto* p = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(datos.data()),
                                  static_cast<int>(datos.size()), &d.w, &d.h, &c, 3);
  if (p) {
    d.px.assign(p, p + static_cast<size_t>(d.w) * d.h * 3);
    stbi_image_free(p);
  }
  return d;
}

}  // namespace imagenes
