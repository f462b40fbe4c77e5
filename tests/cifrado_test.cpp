// The cipher as each system provides it (OpenSSL on Linux, CNG on Windows):
// the published AES-256-GCM vectors, and a value sealed by the other system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cripto/cripto.hpp"
#include "plataforma/cifrado.hpp"

namespace {

// Runs known answers through the platform's AES-GCM calls, the cipher for stored fields, the
// random byte source and the Base64 encoder. hex turns the texts of kVectores into bytes; each
// vector is then sealed, compared, opened again and opened with one bit changed. The later tests
// carry their own values: a stored text and a round trip, two random draws, and inputs of growing
// length. They share only constant data, so their order does not matter.
std::vector<unsigned char> hex(std::string_view s) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < s.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(std::string(s.substr(i, 2)), nullptr, 16)));
  return out;
}

// Test cases 13 to 15 of the published GCM paper by McGrew and Viega (256-bit
// key, no associated data).
struct Vector {
  const char* nombre;
  // Must be 64 digits: the test views the decoded bytes as a span of exactly 32, and a shorter
  // text would let it read past the vector. The nonce likewise needs 24 digits.
  const char* clave;
  const char* nonce;
  const char* plano;
  const char* cifrado;
  const char* tag;
};

const Vector kVectores[] = {
    {"13 (texto vacío)", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"14 (un bloque)", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "00000000000000000000000000000000",
     "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {"15 (cuatro bloques)", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a"
     "6b525b16aedf5aa0de657ba637b391aafd255",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b10568"
     "28838c5f61e6393ba7a0abcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
};

TEST(CifradoDelSistema, VectoresPublicados) {
  for (const auto& v : kVectores) {
    auto clave = hex(v.clave), nonce = hex(v.nonce), plano = hex(v.plano);
    auto cifradoEsperado = hex(v.cifrado), tagEsperado = hex(v.tag);
    // The extra byte, filled with 0xee, shows a write past the end, and it gives case 13 a real
    // buffer although its text has zero bytes.
    std::vector<unsigned char> cifrado(plano.size() + 1, 0xee), tag(16);
    ASSERT_TRUE(plataforma::sellarAesGcm(std::span<const unsigned char, 32>(clave.data(), 32),
                                         std::span<const unsigned char, 12>(nonce.data(), 12),
                                         plano, cifrado.data(),
                                         std::span<unsigned char, 16>(tag.data(), 16)))
        << v.nombre;
    // Parentheses matter here: braces would build a vector of two iterators instead of copying the
    // bytes before the extra one.
    EXPECT_EQ(std::vector(cifrado.begin(), cifrado.end() - 1), cifradoEsperado) << v.nombre;
    EXPECT_EQ(cifrado.back(), 0xee) << v.nombre << ": escribió de más";
    EXPECT_EQ(tag, tagEsperado) << v.nombre;

    std::vector<unsigned char> abierto(plano.size() + 1, 0xee);
    // Opens the published text, not the one sealed above, so a fault in sealing cannot hide one in
    // opening.
    EXPECT_TRUE(plataforma::abrirAesGcm(
        std::span<const unsigned char, 32>(clave.data(), 32),
        std::span<const unsigned char, 12>(nonce.data(), 12), cifradoEsperado,
        std::span<const unsigned char, 16>(tagEsperado.data(), 16), abierto.data()))
        << v.nombre;
    EXPECT_EQ(std::vector(abierto.begin(), abierto.end() - 1), plano) << v.nombre;

    // Any changed bit of the tag or of the text is refused.
    auto tagMalo = tagEsperado;
    // Flips the lowest bit of the last byte: in case 13, 0x8b becomes 0x8a.
    tagMalo[15] ^= 1;
    EXPECT_FALSE(plataforma::abrirAesGcm(
        std::span<const unsigned char, 32>(clave.data(), 32),
        std::span<const unsigned char, 12>(nonce.data(), 12), cifradoEsperado,
        std::span<const unsigned char, 16>(tagMalo.data(), 16), abierto.data()))
        << v.nombre;
    // Case 13 has no first byte to change.
    if (!cifradoEsperado.empty()) {
      auto cifradoMalo = cifradoEsperado;
      cifradoMalo[0] ^= 0x80;
      EXPECT_FALSE(plataforma::abrirAesGcm(
          std::span<const unsigned char, 32>(clave.data(), 32),
          std::span<const unsigned char, 12>(nonce.data(), 12), cifradoMalo,
          std::span<const unsigned char, 16>(tagEsperado.data(), 16), abierto.data()))
          << v.nombre;
    }
  }
}

// Sealed once with key 1..32 and nonce 0..11, as the program stores a field.
TEST(CifradoDelSistema, UnValorSelladoEnOtroSistemaSeLee) {
  cripto::Clave clave;
  for (int i = 1; i <= 32; ++i) clave.push_back(static_cast<unsigned char>(i));
  auto c = cripto::Nuevo(clave);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Descifrar("enc:AAECAwQFBgcICQoLIVFv46mxDWovWd01BbgVDb233vkX+hQIqGg30i8Wm5sMj1Ib"
                         "iC+pAAdzYz7T5/U"),
            "Pantalla rota — cliente José");
  // And what this system seals reads back.
  auto sellado = c->Cifrar("Pantalla rota — cliente José");
  // Without the prefix check, a pair of methods that returned their input unchanged would pass the
  // round trip.
  EXPECT_TRUE(sellado.starts_with("enc:")) << sellado;
  EXPECT_EQ(c->Descifrar(sellado), "Pantalla rota — cliente José");
}

TEST(CifradoDelSistema, BytesAleatoriosCambianEntreLlamadas) {
  std::vector<unsigned char> a(32, 0), b(32, 0);
  ASSERT_TRUE(plataforma::bytesSeguros(a));
  ASSERT_TRUE(plataforma::bytesSeguros(b));
  EXPECT_NE(a, b);
  // Covers a first call that reports success but leaves its buffer untouched: a and b would still
  // differ if the second call worked.
  EXPECT_NE(a, std::vector<unsigned char>(32, 0));
}

TEST(Base64, ValoresDeReferencia) {
  // Lengths 0 to 6 meet each remainder of a division by three: foob is one full group and one byte
  // left, hence two padding signs. The last input states its length because a C string would end
  // at its zero byte.
  for (auto [entrada, salida] : std::vector<std::pair<std::string, std::string>>{
           {"", ""},
           {"f", "Zg=="},
           {"fo", "Zm8="},
           {"foo", "Zm9v"},
           {"foob", "Zm9vYg=="},
           {"fooba", "Zm9vYmE="},
           {"foobar", "Zm9vYmFy"},
           {std::string("\xff\xfe\x00\x80", 4), "//4AgA=="}}) {
    EXPECT_EQ(
        cripto::base64({reinterpret_cast<const unsigned char*>(entrada.data()), entrada.size()}),
        salida)
        << entrada;
  }
}

}  // namespace
