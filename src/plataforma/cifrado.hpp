#pragma once
// The system's cryptography: random bytes, AES-256-GCM, SHA-256 and PBKDF2.
#include <cstddef>
#include <span>

namespace plataforma {

// Fills the bytes from the system's cryptographic random source; false when
// that source failed (the bytes are then not to be used).
bool bytesSeguros(std::span<unsigned char> destino);

// AES-256-GCM with a 12-byte nonce and a 16-byte tag, no associated data.
// `salida` has room for as many bytes as the input. False on any failure.
bool sellarAesGcm(std::span<const unsigned char, 32> clave,
                  std::span<const unsigned char, 12> nonce, std::span<const unsigned char> plano,
                  unsigned char* salida, std::span<unsigned char, 16> tag);

// The inverse; false when the tag does not match (the output is then not to be
// used) or on any other failure.
bool abrirAesGcm(std::span<const unsigned char, 32> clave, std::span<const unsigned char, 12> nonce,
                 std::span<const unsigned char> cifrado, std::span<const unsigned char, 16> tag,
                 unsigned char* salida);

// SHA-256 of the bytes; false on failure.
bool sha256(std::span<const unsigned char> datos, std::span<unsigned char, 32> salida);

// PBKDF2-HMAC-SHA256 of the secret with the salt, `iteraciones` rounds, into
// `salida` (32 bytes); false on failure.
bool pbkdf2Sha256(std::span<const unsigned char> secreto, std::span<const unsigned char> sal,
                  unsigned iteraciones, std::span<unsigned char, 32> salida);

}  // namespace plataforma
