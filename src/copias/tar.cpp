/*
 * Lays out, serves and reads back tar archives. Adding entries to a plan fixes the offset of each
 * one, and the reader maps a requested offset to the header, content, padding or closing zeros
 * found there, so serving can begin at any point. In the other direction, a stream is walked block
 * by block: each header's checksum is verified before the entry goes to a callback, which pulls
 * the content through a function it is handed. Both directions share the checksum and padding
 * arithmetic, so they agree on where the next header starts.
 */
#include "copias/tar.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace copias::tar {
namespace {

// Zero bytes needed to reach the next block boundary: 700 gives 324. The outer modulo turns a full
// block into 0 when n is already a multiple of 512.
uint64_t relleno(uint64_t n) {
  return (kBloque - n % kBloque) % kBloque;
}

// Octal digits filling the field but its last byte (a NUL); sizes too large
// for 11 octal digits take the base-256 form that every tar reads.
void numero(char* campo, size_t ancho, uint64_t v) {
  // 2^33 is 8^11, the first value that needs a twelfth octal digit.
  if (ancho == 12 && v >= (uint64_t{1} << 33)) {
    campo[0] = static_cast<char>(0x80);
    // Fills big-endian from the last byte and stops at index 1, so the 0x80 marker in byte 0
    // survives.
    for (size_t i = ancho - 1; i >= 1; --i, v >>= 8) campo[i] = static_cast<char>(v & 0xff);
    return;
  }
  auto texto = fmt::format("{:0{}o}", v, ancho - 1);
  std::memcpy(campo, texto.data(), ancho - 1);
  campo[ancho - 1] = '\0';
}

Resultado<uint64_t> leerNumero(const char* campo, size_t ancho) {
  if (static_cast<unsigned char>(campo[0]) == 0x80) {
    uint64_t v = 0;
    for (size_t i = 1; i < ancho; ++i) {
      // A byte already in the top 8 bits would be lost by the shift.
      if (v >> 56) return fallo("tamaño fuera de rango");
      v = (v << 8) | static_cast<unsigned char>(campo[i]);
    }
    return v;
  }
  uint64_t v = 0;
  size_t i = 0;
  while (i < ancho && campo[i] == ' ') ++i;
  for (; i < ancho && campo[i] >= '0' && campo[i] <= '7'; ++i) {
    if (v >> 60) return fallo("número fuera de rango");
    v = v * 8 + static_cast<uint64_t>(campo[i] - '0');
  }
  // Only spaces and NULs may follow the digits; a blank field therefore reads as 0.
  for (; i < ancho; ++i)
    if (campo[i] != ' ' && campo[i] != '\0') return fallo("número inválido en una cabecera");
  return v;
}

// The checksum's own 8 bytes count as spaces, so the sum is the same before and after the field is
// filled in.
unsigned sumaDeControl(const char* b) {
  unsigned suma = 0;
  for (size_t i = 0; i < kBloque; ++i)
    suma += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(b[i]);
  return suma;
}

// A name that fills its field has no NUL, hence the bounded length.
std::string campoTexto(const char* campo, size_t ancho) {
  return std::string(campo, strnlen(campo, ancho));
}

}  // namespace

bool Plan::agregarArchivo(std::string nombre, std::filesystem::path ruta, uint64_t tamano) {
  if (nombre.empty() || nombre.size() > 100) return false;
  // The entry starts where the previous one ended, which keeps the list sorted by offset and
  // without gaps; Lector's binary search depends on it.
  entradas_.push_back(Entrada{std::move(nombre), std::move(ruta), tamano, false, fin_});
  fin_ += kBloque + tamano + relleno(tamano);
  return true;
}

bool Plan::agregarCarpeta(std::string nombre) {
  // The slash is added before the length check because it counts towards the 100 bytes.
  if (!nombre.ends_with('/')) nombre += '/';
  if (nombre.size() > 100) return false;
  entradas_.push_back(Entrada{std::move(nombre), {}, 0, true, fin_});
  fin_ += kBloque;
  return true;
}

std::array<char, kBloque> cabecera(const Entrada& e, int64_t fecha) {
  std::array<char, kBloque> b{};
  std::memcpy(b.data(), e.nombre.data(), std::min<size_t>(e.nombre.size(), 100));
  numero(&b[100], 8, e.carpeta ? 0755 : 0644);
  numero(&b[108], 8, 0);
  numero(&b[116], 8, 0);
  numero(&b[124], 12, e.tamano);
  numero(&b[136], 12, static_cast<uint64_t>(std::max<int64_t>(fecha, 0)));
  b[156] = e.carpeta ? '5' : '0';
  std::memcpy(&b[257], "ustar", 6);
  std::memcpy(&b[263], "00", 2);
  std::memcpy(&b[265], "brevion", 7);
  std::memcpy(&b[297], "brevion", 7);
  // Must come after every other field is written. Six digits suffice: 512 bytes of 255 add up to
  // 130560, octal 377000.
  auto suma = fmt::format("{:06o}", sumaDeControl(b.data()));
  std::memcpy(&b[148], suma.data(), 6);
  b[154] = '\0';
  b[155] = ' ';
  return b;
}

// Each call serves a single region at most, so it may return less than asked; the caller advances
// the offset and calls again. With a first file of 700 bytes, offsets 0-511 are header, 512-1211
// content, 1212-1535 padding, and the next entry starts at 1536.
Resultado<size_t> Lector::leer(uint64_t offset, std::span<char> destino) {
  const auto& es = plan_->entradas();
  if (offset >= plan_->tamano() || destino.empty()) return 0;
  // The entry that holds the offset: the last one starting at or before it.
  auto it = std::upper_bound(es.begin(), es.end(), offset,
                             [](uint64_t o, const Entrada& e) { return o < e.inicio; });
  if (it == es.begin()) return 0;
  --it;
  const Entrada& e = *it;
  uint64_t dentro = offset - e.inicio;
  uint64_t finDatos = kBloque + e.tamano;
  uint64_t finEntrada = finDatos + relleno(e.tamano);
  if (dentro >= finEntrada) {  // the two closing zero blocks
    size_t n = static_cast<size_t>(std::min<uint64_t>(destino.size(), plan_->tamano() - offset));
    std::fill_n(destino.data(), n, '\0');
    return n;
  }
  if (dentro < kBloque) {
    auto h = cabecera(e, plan_->fecha());
    size_t n = static_cast<size_t>(std::min<uint64_t>(destino.size(), kBloque - dentro));
    std::memcpy(destino.data(), h.data() + dentro, n);
    return n;
  }
  if (dentro >= finDatos) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(destino.size(), finEntrada - dentro));
    std::fill_n(destino.data(), n, '\0');
    return n;
  }
  size_t indice = static_cast<size_t>(it - es.begin());
  // One file is open at a time; consecutive reads of the same entry reuse it.
  if (abierto_ != indice) {
    archivo_.close();
    archivo_.clear();
    archivo_.open(e.ruta, std::ios::binary);
    if (!archivo_) return fallo(fmt::format("no se pudo abrir {}", e.nombre));
    abierto_ = indice;
  }
  uint64_t pos = dentro - kBloque;
  size_t n = static_cast<size_t>(std::min<uint64_t>(destino.size(), e.tamano - pos));
  // Sequential reads are already in position and skip the seek.
  if (static_cast<uint64_t>(archivo_.tellg()) != pos)
    archivo_.seekg(static_cast<std::streamoff>(pos));
  archivo_.read(destino.data(), static_cast<std::streamsize>(n));
  if (static_cast<size_t>(archivo_.gcount()) != n) {
    // Forgets the open file, so a later call reopens it instead of using a stream left in a failed
    // state.
    abierto_ = SIZE_MAX;
    return fallo(fmt::format("{} cambió mientras se enviaba", e.nombre));
  }
  return n;
}

bool pareceTar(std::istream& in) {
  std::array<char, kBloque> b{};
  auto inicio = in.tellg();
  in.read(b.data(), kBloque);
  bool ok =
      in.gcount() == static_cast<std::streamsize>(kBloque) && std::memcmp(&b[257], "ustar", 5) == 0;
  // A short read sets the fail bit, and seekg would then do nothing; clearing first lets the
  // caller read from the same position again.
  in.clear();
  in.seekg(inicio);
  return ok;
}

Resultado<void> recorrer(std::istream& in, const AlEncontrar& alEncontrar) {
  std::array<char, kBloque> b{};
  std::vector<char> trozo(256 * 1024);
  for (;;) {
    in.read(b.data(), kBloque);
    if (in.gcount() != static_cast<std::streamsize>(kBloque))
      return fallo("el archivo está incompleto");
    // Tested before the checksum: an all-zero block stores 0 but sums to 256, so it would be
    // refused as damaged. Input that ends without such a block is reported as incomplete.
    if (std::all_of(b.begin(), b.end(), [](char c) { return c == '\0'; })) return {};
    auto suma = leerNumero(&b[148], 8);
    if (!suma || *suma != sumaDeControl(b.data())) return fallo("cabecera dañada");
    auto tamano = leerNumero(&b[124], 12);
    if (!tamano) return fallo(tamano.error());
    EntradaLeida e;
    std::string prefijo = std::memcmp(&b[257], "ustar", 5) == 0 ? campoTexto(&b[345], 155) : "";
    e.nombre = campoTexto(b.data(), 100);
    if (!prefijo.empty()) e.nombre = prefijo + "/" + e.nombre;
    e.tamano = *tamano;
    e.carpeta = b[156] == '5';
    // Older archives mark a regular file with a NUL type.
    e.archivo = b[156] == '0' || b[156] == '\0';
    if (e.carpeta) e.tamano = 0;

    uint64_t quedan = e.tamano;
    // The returned view points into the shared buffer and lasts only until the next call.
    auto leer = [&]() -> Resultado<std::string_view> {
      if (quedan == 0) return std::string_view{};
      size_t n = static_cast<size_t>(std::min<uint64_t>(quedan, trozo.size()));
      in.read(trozo.data(), static_cast<std::streamsize>(n));
      if (static_cast<size_t>(in.gcount()) != n) return fallo("el archivo está incompleto");
      quedan -= n;
      return std::string_view(trozo.data(), n);
    };
    if (auto r = alEncontrar(e, leer); !r) return r;
    // What the caller left unread, then the padding.
    uint64_t saltar = quedan + relleno(e.tamano);
    // Seeking past the end of a file can succeed; the next header read then comes up short and
    // reports the truncation.
    in.seekg(static_cast<std::streamoff>(saltar), std::ios::cur);
    if (!in) return fallo("el archivo está incompleto");
  }
}

}  // namespace copias::tar
