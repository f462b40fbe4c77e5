/*
 * Provides random bytes, AES-256-GCM, SHA-256 and PBKDF2 through the Windows CNG functions. Each
 * key or hash provider is opened for a single call and closed by a destructor, so calls share no
 * handles. Sealing and opening follow one path: ClaveGcm makes a key in GCM mode, info points a
 * structure at the nonce and tag, and a single library call handles data and tag together. Hashing
 * and key derivation go through ProveedorSha256, opened plain or with the HMAC flag.
 */
#include <windows.h>
// bcrypt.h needs the types of windows.h.
#include <bcrypt.h>

#include <climits>

#include "plataforma/cifrado.hpp"

namespace plataforma {
namespace {

// Success and informational codes are zero or positive; warnings and errors have the top bit set
// and are negative.
bool bien(NTSTATUS s) {
  return s >= 0;
}

// An AES-GCM key object for one call, released on every path.
class ClaveGcm {
 public:
  // A failure at any step leaves clave_ null instead of throwing, so callers must test get()
  // before using the key.
  explicit ClaveGcm(std::span<const unsigned char, 32> clave) {
    if (!bien(BCryptOpenAlgorithmProvider(&alg_, BCRYPT_AES_ALGORITHM, nullptr, 0))) {
      alg_ = nullptr;
      return;
    }
    auto* modo = const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM);
    // The mode has to be set before the key is generated, since the key takes it from the
    // provider. sizeof measures the wide literal in bytes with its terminator: 16 characters, 32
    // bytes.
    if (!bien(BCryptSetProperty(alg_, BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(modo),
                                sizeof(BCRYPT_CHAIN_MODE_GCM), 0)))
      return;
    // With no buffer given for the key object, the library allocates it and BCryptDestroyKey frees
    // it.
    if (!bien(BCryptGenerateSymmetricKey(alg_, &clave_, nullptr, 0,
                                         const_cast<PUCHAR>(clave.data()), 32, 0)))
      clave_ = nullptr;
  }
  // The key goes before the provider it was made from.
  ~ClaveGcm() {
    if (clave_) BCryptDestroyKey(clave_);
    if (alg_) BCryptCloseAlgorithmProvider(alg_, 0);
  }
  // A copy would release the same handles twice.
  ClaveGcm(const ClaveGcm&) = delete;
  ClaveGcm& operator=(const ClaveGcm&) = delete;
  BCRYPT_KEY_HANDLE get() const { return clave_; }

 private:
  BCRYPT_ALG_HANDLE alg_ = nullptr;
  BCRYPT_KEY_HANDLE clave_ = nullptr;
};

// The structure holds pointers, not copies, so the nonce and tag buffers must outlive the call
// that uses it.
BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info(std::span<const unsigned char, 12> nonce,
                                           unsigned char* tag) {
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO i;
  // The macro zeroes the structure and sets its size and version, which leaves the associated data
  // empty.
  BCRYPT_INIT_AUTH_MODE_INFO(i);
  i.pbNonce = const_cast<PUCHAR>(nonce.data());
  i.cbNonce = 12;
  i.pbTag = tag;
  i.cbTag = 16;
  return i;
}

}  // namespace

bool bytesSeguros(std::span<unsigned char> destino) {
  if (destino.size() > ULONG_MAX) return false;
  // The flag selects the system's preferred generator, which requires the null algorithm handle.
  return bien(BCryptGenRandom(nullptr, destino.data(), static_cast<ULONG>(destino.size()),
                              BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

bool sellarAesGcm(std::span<const unsigned char, 32> clave,
                  std::span<const unsigned char, 12> nonce, std::span<const unsigned char> plano,
                  unsigned char* salida, std::span<unsigned char, 16> tag) {
  if (plano.size() > INT_MAX / 2) return false;
  ClaveGcm k(clave);
  if (!k.get()) return false;
  auto i = info(nonce, tag.data());
  ULONG n = 0;
  // The separate IV arguments stay empty because the nonce travels in the structure. No padding is
  // requested, so the output is as long as the input; the tag is written through i.
  return bien(BCryptEncrypt(k.get(), const_cast<PUCHAR>(plano.data()),
                            static_cast<ULONG>(plano.size()), &i, nullptr, 0, salida,
                            static_cast<ULONG>(plano.size()), &n, 0)) &&
         n == plano.size();
}

bool abrirAesGcm(std::span<const unsigned char, 32> clave, std::span<const unsigned char, 12> nonce,
                 std::span<const unsigned char> cifrado, std::span<const unsigned char, 16> tag,
                 unsigned char* salida) {
  if (cifrado.size() > INT_MAX / 2) return false;
  ClaveGcm k(clave);
  if (!k.get()) return false;
  // Decryption only reads the tag; the cast is there because the structure's field is not const.
  auto i = info(nonce, const_cast<unsigned char*>(tag.data()));
  ULONG n = 0;
  // A tag that does not match comes back as a negative status, and so as false.
  return bien(BCryptDecrypt(k.get(), const_cast<PUCHAR>(cifrado.data()),
                            static_cast<ULONG>(cifrado.size()), &i, nullptr, 0, salida,
                            static_cast<ULONG>(cifrado.size()), &n, 0)) &&
         n == cifrado.size();
}

namespace {

// A SHA-256 provider for one call (plain, or keyed for HMAC), closed on every path.
class ProveedorSha256 {
 public:
  explicit ProveedorSha256(ULONG banderas) {
    if (!bien(BCryptOpenAlgorithmProvider(&alg_, BCRYPT_SHA256_ALGORITHM, nullptr, banderas)))
      alg_ = nullptr;
  }
  ~ProveedorSha256() {
    if (alg_) BCryptCloseAlgorithmProvider(alg_, 0);
  }
  ProveedorSha256(const ProveedorSha256&) = delete;
  ProveedorSha256& operator=(const ProveedorSha256&) = delete;
  BCRYPT_ALG_HANDLE get() const { return alg_; }

 private:
  BCRYPT_ALG_HANDLE alg_ = nullptr;
};

}  // namespace

bool sha256(std::span<const unsigned char> datos, std::span<unsigned char, 32> salida) {
  if (datos.size() > ULONG_MAX) return false;
  ProveedorSha256 alg(0);
  // The null, zero-length secret makes this a plain hash, not a keyed one.
  return alg.get() && bien(BCryptHash(alg.get(), nullptr, 0, const_cast<PUCHAR>(datos.data()),
                                      static_cast<ULONG>(datos.size()), salida.data(), 32));
}

bool pbkdf2Sha256(std::span<const unsigned char> secreto, std::span<const unsigned char> sal,
                  unsigned iteraciones, std::span<unsigned char, 32> salida) {
  if (secreto.size() > ULONG_MAX || sal.size() > ULONG_MAX) return false;
  // The derivation needs a provider opened for HMAC; a plain SHA-256 one would be refused.
  ProveedorSha256 prf(BCRYPT_ALG_HANDLE_HMAC_FLAG);
  return prf.get() && bien(BCryptDeriveKeyPBKDF2(
                          prf.get(), const_cast<PUCHAR>(secreto.data()),
                          static_cast<ULONG>(secreto.size()), const_cast<PUCHAR>(sal.data()),
                          static_cast<ULONG>(sal.size()), iteraciones, salida.data(), 32, 0));
}

}  // namespace plataforma
