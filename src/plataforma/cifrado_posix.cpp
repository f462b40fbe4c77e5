/*
 * Provides random bytes, AES-256-GCM, SHA-256 and PBKDF2 through OpenSSL, reducing the library's
 * return codes to one bool. Sealing and opening each build a fresh context, then choose the
 * cipher, fix the nonce length, load key and nonce, process the data and settle the tag, in that
 * order. The steps are chained with &&, so the first failure skips the rest while the context is
 * still freed.
 */
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "plataforma/cifrado.hpp"

namespace plataforma {
namespace {

// Every call uses its own context, so one key serves all threads.
using Contexto = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The pointer is null when allocation fails, so callers test it before use.
Contexto nuevoContexto() {
  return Contexto(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
}

}  // namespace

bool bytesSeguros(std::span<unsigned char> destino) {
  // RAND_bytes takes an int length; a larger size would not survive the cast.
  if (destino.size() > INT_MAX) return false;
  return RAND_bytes(destino.data(), static_cast<int>(destino.size())) == 1;
}

bool sellarAesGcm(std::span<const unsigned char, 32> clave,
                  std::span<const unsigned char, 12> nonce, std::span<const unsigned char> plano,
                  unsigned char* salida, std::span<unsigned char, 16> tag) {
  // Half of INT_MAX keeps both the length cast and the sum n + fin within int.
  if (plano.size() > INT_MAX / 2) return false;
  auto ctx = nuevoContexto();
  int n = 0, fin = 0;
  // The first init sets only the cipher, because the nonce length must be known before the nonce
  // is loaded. The tag can be read only after the final step.
  return ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) &&
         EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, clave.data(), nonce.data()) &&
         EVP_EncryptUpdate(ctx.get(), salida, &n, plano.data(), static_cast<int>(plano.size())) &&
         EVP_EncryptFinal_ex(ctx.get(), salida + n, &fin) &&
         static_cast<size_t>(n + fin) == plano.size() &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, tag.data());
}

bool abrirAesGcm(std::span<const unsigned char, 32> clave, std::span<const unsigned char, 12> nonce,
                 std::span<const unsigned char> cifrado, std::span<const unsigned char, 16> tag,
                 unsigned char* salida) {
  if (cifrado.size() > INT_MAX / 2) return false;
  // The library wants a writable tag buffer.
  unsigned char esperado[16];
  std::copy(tag.begin(), tag.end(), esperado);
  auto ctx = nuevoContexto();
  int n = 0, fin = 0;
  // EVP_DecryptUpdate writes plaintext before anything is verified; the final step compares the
  // tag, which must be set by then. A false result can therefore leave unverified bytes in salida.
  return ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) &&
         EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, clave.data(), nonce.data()) &&
         EVP_DecryptUpdate(ctx.get(), salida, &n, cifrado.data(),
                           static_cast<int>(cifrado.size())) &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, esperado) &&
         EVP_DecryptFinal_ex(ctx.get(), salida + n, &fin) > 0 &&
         static_cast<size_t>(n + fin) == cifrado.size();
}

bool sha256(std::span<const unsigned char> datos, std::span<unsigned char, 32> salida) {
  unsigned int n = 0;
  // EVP_Digest takes a size_t length, so no size check is needed here.
  return EVP_Digest(datos.data(), datos.size(), salida.data(), &n, EVP_sha256(), nullptr) == 1 &&
         n == 32;
}

bool pbkdf2Sha256(std::span<const unsigned char> secreto, std::span<const unsigned char> sal,
                  unsigned iteraciones, std::span<unsigned char, 32> salida) {
  if (secreto.size() > INT_MAX || sal.size() > INT_MAX || iteraciones > INT_MAX) return false;
  // The cast only suits the parameter type: the length is passed explicitly, so zero bytes inside
  // the secret count.
  return PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(secreto.data()),
                           static_cast<int>(secreto.size()), sal.data(),
                           static_cast<int>(sal.size()), static_cast<int>(iteraciones),
                           EVP_sha256(), 32, salida.data()) == 1;
}

}  // namespace plataforma
