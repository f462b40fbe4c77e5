#include "cripto/cripto.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>
#include <random>

namespace cripto {

namespace {

constexpr std::string_view kPrefijo = "enc:";
constexpr int kNonce = 12;
constexpr int kTag = 16;

using Contexto = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

Contexto nuevoContexto() {
  return Contexto(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
}

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Standard alphabet, padding removed.
std::string base64(const std::vector<unsigned char>& datos) {
  std::string out(4 * ((datos.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), datos.data(),
                          static_cast<int>(datos.size()));
  out.resize(static_cast<size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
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
  if (s.size() % 4 == 1) return std::nullopt;
  std::vector<unsigned char> out;
  out.reserve(s.size() * 3 / 4);
  unsigned acumulado = 0;
  int bits = 0;
  for (char c : s) {
    int v = valorBase64(c);
    if (v < 0) return std::nullopt;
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
  if (clave.size() != 32) {
    return fallo("clave de cifrado inválida: " + std::to_string(clave.size()) +
                 " bytes, se esperaban 32");
  }
  std::array<unsigned char, 32> k;
  std::copy(clave.begin(), clave.end(), k.begin());
  return Cifrador(k);
}

void bytesAleatorios(std::span<unsigned char> destino) {
  if (RAND_bytes(destino.data(), static_cast<int>(destino.size())) == 1) return;
  std::random_device sistema;
  for (auto& b : destino) b = static_cast<unsigned char>(sistema());
}

std::string Cifrador::Cifrar(std::string_view texto) const {
  if (!clave_ || texto.empty() || texto.size() > INT_MAX / 2) return std::string(texto);
  std::vector<unsigned char> sellado(kNonce + texto.size() + kTag);
  unsigned char* nonce = sellado.data();
  unsigned char* cifrado = nonce + kNonce;
  // A failing generator must not turn into a value stored in the clear.
  bytesAleatorios({nonce, kNonce});
  auto ctx = nuevoContexto();
  int n = 0, fin = 0;
  bool ok =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) &&
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, clave_->data(), nonce) &&
      EVP_EncryptUpdate(ctx.get(), cifrado, &n, bytes(texto), static_cast<int>(texto.size())) &&
      EVP_EncryptFinal_ex(ctx.get(), cifrado + n, &fin) &&
      static_cast<size_t>(n + fin) == texto.size() &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, cifrado + texto.size());
  if (!ok) return std::string(texto);
  return std::string(kPrefijo) + base64(sellado);
}

std::string Cifrador::Descifrar(std::string_view texto) const {
  if (!clave_ || !texto.starts_with(kPrefijo)) return std::string(texto);
  auto sellado = desdeBase64(texto.substr(kPrefijo.size()));
  if (!sellado || sellado->size() < kNonce + kTag) return "";
  const unsigned char* nonce = sellado->data();
  const unsigned char* cifrado = nonce + kNonce;
  int largo = static_cast<int>(sellado->size()) - kNonce - kTag;
  std::vector<unsigned char> tag(cifrado + largo, cifrado + largo + kTag);
  std::string plano(static_cast<size_t>(largo), '\0');
  auto* salida = reinterpret_cast<unsigned char*>(plano.data());
  auto ctx = nuevoContexto();
  int n = 0, fin = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, clave_->data(), nonce) &&
            EVP_DecryptUpdate(ctx.get(), salida, &n, cifrado, largo) &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) &&
            EVP_DecryptFinal_ex(ctx.get(), salida + n, &fin) > 0;
  if (!ok) return "";
  plano.resize(static_cast<size_t>(n + fin));
  return plano;
}

}  // namespace cripto
