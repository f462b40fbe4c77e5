#pragma once
// The field cipher for the sensitive order fields, and its key file.
#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace cripto {

using Clave = std::vector<unsigned char>;

// Fills the bytes from the cryptographic random source, or from the system's
// own source should that one fail: never leaves them unset.
void bytesAleatorios(std::span<unsigned char> destino);

// Standard base64 with padding.
std::string base64(std::span<const unsigned char> datos);

// Loads the 32-byte key file, or makes it (mode 0600) when it is missing. A file
// of any other length is kept aside as "<name>.invalida-YYYYMMDD-HHMMSS" and
// replaced by a new key. Any other failure to read it is an error and the file
// is left as it is.
Resultado<Clave> CargarClave(const std::filesystem::path& ruta);

// AES-256-GCM over text fields. Immutable after construction; every call uses
// its own cipher context, so one instance serves all threads.
class Cifrador {
 public:
  // Without a key: values are stored and read back as they are.
  Cifrador() = default;

  // "enc:" + unpadded base64 of nonce | ciphertext | tag; the empty text stays
  // empty, and without a key the text comes back unchanged.
  std::string Cifrar(std::string_view texto) const;

  // The plain text; a value without the "enc:" prefix unchanged; the empty text
  // when the value is damaged or was sealed under another key.
  std::string Descifrar(std::string_view texto) const;

  bool TieneClave() const { return clave_.has_value(); }

 private:
  friend Resultado<Cifrador> Nuevo(std::span<const unsigned char> clave);
  explicit Cifrador(const std::array<unsigned char, 32>& clave) : clave_(clave) {}

  std::optional<std::array<unsigned char, 32>> clave_;
};

// An empty key gives a Cifrador without key; a key that is not 32 bytes is an
// error (callers then use Cifrador{}).
Resultado<Cifrador> Nuevo(std::span<const unsigned char> clave);

}  // namespace cripto
