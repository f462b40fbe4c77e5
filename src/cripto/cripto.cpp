/*
 * Seals text fields with AES-256-GCM and opens them again, storing each sealed value as prefixed
 * base64 text. Nuevo checks the raw key and builds the Cifrador that holds it. Cifrar lays nonce,
 * ciphertext and tag in one buffer and encodes it; Descifrar undoes those steps in reverse, so
 * both must agree on the prefix and the two lengths. The prefix also tells sealed values from
 * plain ones, which lets both kinds live side by side.
 */
#include "cripto/cripto.hpp"

#include <climits>
#include <random>

#include "plataforma/cifrado.hpp"

namespace cripto {

namespace {

constexpr std::string_view kPrefijo = "enc:";
constexpr size_t kNonce = 12;
constexpr size_t kTag = 16;

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

int valorBase64(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard alphabet without padding; anything else (padding, spaces, a length
// no encoder gives) is refused.
std::optional<std::vector<unsigned char>> desdeBase64(std::string_view s) {
  // A single left-over character carries 6 bits, too few for a byte; two or three left over give
  // one or two bytes.
  if (s.size() % 4 == 1) return std::nullopt;
  std::vector<unsigned char> out;
  out.reserve(s.size() * 3 / 4);
  unsigned acumulado = 0;
  int bits = 0;
  for (char c : s) {
    int v = valorBase64(c);
    if (v < 0) return std::nullopt;
    // Old bits fall off the top of the accumulator harmlessly: at most the low 12 are ever read.
    acumulado = (acumulado << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>((acumulado >> bits) & 0xff));
    }
  }
  return out;
}

}  // namespace

Resultado<Cifrador> Nuevo(std::span<const unsigned char> clave) {
  if (clave.empty()) return Cifrador{};
  // The length is checked before the copy below, which would otherwise run past the fixed array.
  if (clave.size() != 32) {
    return fallo("clave de cifrado inválida: " + std::to_string(clave.size()) +
                 " bytes, se esperaban 32");
  }
  std::array<unsigned char, 32> k;
  std::copy(clave.begin(), clave.end(), k.begin());
  return Cifrador(k);
}

void bytesAleatorios(std::span<unsigned char> destino) {
  if (plataforma::bytesSeguros(destino)) return;
  std::random_device sistema;
  for (auto& b : destino) b = static_cast<unsigned char>(sistema());
}

std::string base64(std::span<const unsigned char> datos) {
  static constexpr char kAlfabeto[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(4 * ((datos.size() + 2) / 3));
  size_t i = 0;
  for (; i + 3 <= datos.size(); i += 3) {
    unsigned v = (unsigned{datos[i]} << 16) | (unsigned{datos[i + 1]} << 8) | datos[i + 2];
    out += kAlfabeto[(v >> 18) & 63];
    out += kAlfabeto[(v >> 12) & 63];
    out += kAlfabeto[(v >> 6) & 63];
    out += kAlfabeto[v & 63];
  }
  // One or two bytes remain: the single byte 0x41 becomes "QQ==", while two bytes give three
  // characters and one "=".
  if (size_t resto = datos.size() - i) {
    unsigned v = unsigned{datos[i]} << 16;
    if (resto == 2) v |= unsigned{datos[i + 1]} << 8;
    out += kAlfabeto[(v >> 18) & 63];
    out += kAlfabeto[(v >> 12) & 63];
    out += resto == 2 ? kAlfabeto[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string Cifrador::Cifrar(std::string_view texto) const {
  if (!clave_ || texto.empty() || texto.size() > INT_MAX / 2) return std::string(texto);
  // One buffer for all three parts: a 4-byte text takes 12 + 4 + 16 = 32 bytes, which is 43
  // characters once unpadded and 47 with the prefix. The nonce is drawn anew on each call because
  // GCM must not repeat one under the same key, so equal texts give different stored values and
  // cannot be compared sealed.
  std::vector<unsigned char> sellado(kNonce + texto.size() + kTag);
  unsigned char* nonce = sellado.data();
  unsigned char* cifrado = nonce + kNonce;
  // A failing generator must not turn into a value stored in the clear.
  bytesAleatorios({nonce, kNonce});
  bool ok = plataforma::sellarAesGcm(*clave_, std::span<const unsigned char, kNonce>(nonce, kNonce),
                                     {bytes(texto), texto.size()}, cifrado,
                                     std::span<unsigned char, kTag>(cifrado + texto.size(), kTag));
  if (!ok) return std::string(texto);
  auto texto64 = base64(sellado);
  while (!texto64.empty() && texto64.back() == '=') texto64.pop_back();
  return std::string(kPrefijo) + texto64;
}

std::string Cifrador::Descifrar(std::string_view texto) const {
  if (!clave_ || !texto.starts_with(kPrefijo)) return std::string(texto);
  auto sellado = desdeBase64(texto.substr(kPrefijo.size()));
  // This also keeps the subtraction for largo from wrapping below zero.
  if (!sellado || sellado->size() < kNonce + kTag) return "";
  const unsigned char* nonce = sellado->data();
  const unsigned char* cifrado = nonce + kNonce;
  size_t largo = sellado->size() - kNonce - kTag;
  std::string plano(largo, '\0');
  auto* salida = reinterpret_cast<unsigned char*>(plano.data());
  bool ok = plataforma::abrirAesGcm(
      *clave_, std::span<const unsigned char, kNonce>(nonce, kNonce), {cifrado, largo},
      std::span<const unsigned char, kTag>(cifrado + largo, kTag), salida);
  // Whatever was written to plano is dropped here, since without a matching tag it proves nothing.
  if (!ok) return "";
  return plano;
}

}  // namespace cripto
