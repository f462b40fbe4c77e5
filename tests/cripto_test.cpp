/*
 * Exercises the cipher and the key-file loader purely through their public calls, comparing
 * returned values and what is left on disk. The cipher tests build keys from small seeds, so no
 * file is involved, and check round trips, rejected values, keyless operation and use from several
 * threads. The key-file tests each get a fresh directory, plant a file or leave it missing, call
 * CargarClave and then inspect contents, mode and entry count. The last test joins both halves by
 * sealing a value under one loaded key and opening it under its replacement.
 */
#include "cripto/cripto.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Yields 32 consecutive byte values starting at the seed, wrapping past 255, so a key is
// reproducible and different seeds give different keys.
cripto::Clave claveDe(unsigned char semilla) {
  cripto::Clave k(32);
  for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<unsigned char>(semilla + i);
  return k;
}

// Uses EXPECT because ASSERT needs a function returning void; on failure the caller gets a default
// Cifrador, which has no key.
cripto::Cifrador cifradorDe(unsigned char semilla) {
  auto c = cripto::Nuevo(claveDe(semilla));
  EXPECT_TRUE(c.has_value());
  return c.value_or(cripto::Cifrador{});
}

// Builds values in the stored format from arbitrary bytes, so tests can reach length checks that
// Cifrar's own output would never trigger.
std::string enc(const std::vector<unsigned char>& datos) {
  // EVP_EncodeBlock writes padded groups of four plus a terminating NUL, hence the extra byte: 11
  // input bytes need 16 characters and 1 for the NUL. The returned count leaves the NUL out.
  std::string out(4 * ((datos.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), datos.data(),
                          static_cast<int>(datos.size()));
  out.resize(static_cast<size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  return "enc:" + out;
}

TEST(Cifrador, IdaYVuelta) {
  auto c = cifradorDe(1);
  std::vector<std::string> textos = {
      "1234", "1", "1-2-3-6-9", "clave ñandú ✓", std::string("a\0b", 3), std::string(10000, 'x')};
  for (const auto& t : textos) {
    auto a = c.Cifrar(t), b = c.Cifrar(t);
    // 28 bytes of overhead join the text, and unpadded base64 rounds up: "1234" gives 32 bytes,
    // (128 + 2) / 3 = 43 characters, plus 4 for the prefix, 47 in total.
    size_t largo = 4 + (4 * (28 + t.size()) + 2) / 3;
    EXPECT_TRUE(a.starts_with("enc:")) << t.substr(0, 20);
    EXPECT_EQ(a.size(), largo) << t.substr(0, 20);
    EXPECT_EQ(a.find('='), std::string::npos) << t.substr(0, 20);
    EXPECT_NE(a, b) << "cada cifrado lleva su propio nonce: " << t.substr(0, 20);
    EXPECT_EQ(c.Descifrar(a), t) << t.substr(0, 20);
    EXPECT_EQ(c.Descifrar(b), t) << t.substr(0, 20);
  }
  EXPECT_EQ(c.Cifrar("1234").size(), 47u);
  EXPECT_EQ(c.Cifrar(""), "") << "el texto vacío se guarda vacío";
}

TEST(Cifrador, ValoresQueNoSeAbren) {
  auto c = cifradorDe(1);
  std::string bueno = c.Cifrar("4321");
  std::string alterado = bueno;
  // Index 10 lies past the four-character prefix and before the final character, so the value
  // stays valid base64 and only the decoded bytes change.
  alterado[10] = alterado[10] == 'A' ? 'B' : 'A';
  // 29 bytes encode to 39 characters, so one '=' is exactly the right padding. The value also
  // exceeds the 28-byte overhead, leaving the padding as what sets this case apart from the short
  // ones.
  std::string conRelleno = enc(std::vector<unsigned char>(29, 7)) + "=";
  struct Caso {
    const char* nombre;
    std::string valor, esperado;
  };
  // Text without the exact lowercase prefix at the start comes back unchanged, while anything that
  // has the prefix but cannot be opened reads as empty.
  std::vector<Caso> casos = {
      {"texto plano de antes", "1234", "1234"},
      {"plano que contiene enc:", "mi enc:1234", "mi enc:1234"},
      {"prefijo en mayúsculas es plano", "ENC:abcd", "ENC:abcd"},
      {"solo el prefijo", "enc:", ""},
      {"caracteres fuera del alfabeto", "enc:@@@@AAAA", ""},
      {"base64 con relleno", conRelleno, ""},
      {"base64 de largo imposible", "enc:AAAAA", ""},
      {"menos de 12 bytes", enc(std::vector<unsigned char>(11, 1)), ""},
      {"nonce sin etiqueta completa", enc(std::vector<unsigned char>(27, 1)), ""},
      {"etiqueta alterada", alterado, ""},
      {"sellado con otra clave", cifradorDe(2).Cifrar("4321"), ""},
      {"recortado", bueno.substr(0, bueno.size() - 2), ""},
  };
  for (const auto& cs : casos) EXPECT_EQ(c.Descifrar(cs.valor), cs.esperado) << cs.nombre;
}

// An empty key is accepted and means pass-through, even for values already sealed; a key of any
// other tested length but 32 is an error.
TEST(Cifrador, SinClaveDejaLosValoresComoEstan) {
  auto vacia = cripto::Nuevo({});
  ASSERT_TRUE(vacia.has_value());
  auto sellado = cifradorDe(1).Cifrar("1234");
  for (const auto& c : {*vacia, cripto::Cifrador{}}) {
    EXPECT_FALSE(c.TieneClave());
    EXPECT_EQ(c.Cifrar("1234"), "1234");
    EXPECT_EQ(c.Descifrar(sellado), sellado);
  }
  for (size_t largo : {16u, 31u, 33u}) {
    auto r = cripto::Nuevo(cripto::Clave(largo, 1));
    EXPECT_FALSE(r.has_value()) << largo << " bytes";
  }
}

TEST(Cifrador, CompartidoEntreHilos) {
  const auto c = cifradorDe(3);
  std::vector<std::thread> hilos;
  // One slot per thread, so the counters need no lock and the only object the threads contend for
  // is the cipher.
  std::vector<int> fallos(4, 0);
  for (int h = 0; h < 4; ++h) {
    hilos.emplace_back([&, h] {
      for (int i = 0; i < 500; ++i) {
        // Each thread gets its own range, for example 2000 to 2499 for thread 2, so a result mixed
        // up between threads would not match.
        std::string t = std::to_string(h * 1000 + i);
        if (c.Descifrar(c.Cifrar(t)) != t) ++fallos[static_cast<size_t>(h)];
      }
    });
  }
  for (auto& t : hilos) t.join();
  for (int f : fallos) EXPECT_EQ(f, 0);
}

class ArchivoClave : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests running in parallel processes out of each other's
    // directories.
    dir_ = fs::temp_directory_path() /
           ("cripto_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ruta_ = dir_ / "clave.bin";
  }
  void TearDown() override { fs::remove_all(dir_); }

  void escribir(const cripto::Clave& datos) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before anyone reads it. Existing contents are truncated.
    std::ofstream(ruta_, std::ios::binary)
        .write(reinterpret_cast<const char*>(datos.data()),
               static_cast<std::streamsize>(datos.size()));
  }
  cripto::Clave contenido(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
  std::vector<fs::path> apartados() {
    // The optional final number covers a second file set aside within the same second.
    static const std::regex nombre(R"(clave\.bin\.invalida-\d{8}-\d{6}(-\d+)?)");
    std::vector<fs::path> r;
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (std::regex_match(e.path().filename().string(), nombre)) r.push_back(e.path());
    }
    return r;
  }
  // Counts direct entries only, directories included, so a leftover temporary file shows up as a
  // higher number.
  size_t archivos() { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }
  unsigned modo() {
    struct stat st {};
    stat(ruta_.c_str(), &st);
    return st.st_mode & 0777;
  }

  fs::path dir_, ruta_;
};

TEST_F(ArchivoClave, FaltaSeCreaYLuegoSeUsaIgual) {
  auto k = cripto::CargarClave(ruta_);
  ASSERT_TRUE(k.has_value()) << k.error().texto;
  EXPECT_EQ(k->size(), 32u);
  EXPECT_EQ(contenido(ruta_), *k);
  EXPECT_EQ(modo(), 0600u);
  EXPECT_EQ(archivos(), 1u) << "sin temporales sobrantes";
  auto otra = cripto::CargarClave(ruta_);
  ASSERT_TRUE(otra.has_value());
  EXPECT_EQ(*otra, *k);
}

TEST_F(ArchivoClave, ExistenteSeUsaSinTocarla) {
  escribir(claveDe(9));
  fs::permissions(ruta_, fs::perms(0644));
  auto k = cripto::CargarClave(ruta_);
  ASSERT_TRUE(k.has_value()) << k.error().texto;
  EXPECT_EQ(*k, claveDe(9));
  EXPECT_EQ(modo(), 0644u);
}

TEST_F(ArchivoClave, LargoEquivocadoSeApartaYSeReemplaza) {
  for (size_t largo : {0u, 31u, 33u, 4096u}) {
    // Starting empty each round keeps the expected counts at one file set aside and two entries in
    // total. Length 0 shows that an empty file is set aside too, not treated as missing.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    cripto::Clave vieja(largo, 0x5a);
    escribir(vieja);
    auto k = cripto::CargarClave(ruta_);
    ASSERT_TRUE(k.has_value()) << largo << ": " << k.error().texto;
    EXPECT_EQ(k->size(), 32u) << largo;
    EXPECT_EQ(contenido(ruta_), *k) << largo;
    EXPECT_EQ(modo(), 0600u) << largo;
    auto aparte = apartados();
    ASSERT_EQ(aparte.size(), 1u) << largo;
    EXPECT_EQ(contenido(aparte[0]), vieja) << largo;
    EXPECT_EQ(archivos(), 2u) << largo;
  }
}

TEST_F(ArchivoClave, DosApartadosEnElMismoSegundoNoSePisan) {
  escribir(cripto::Clave(31, 1));
  ASSERT_TRUE(cripto::CargarClave(ruta_).has_value());
  escribir(cripto::Clave(33, 2));
  ASSERT_TRUE(cripto::CargarClave(ruta_).has_value());
  auto aparte = apartados();
  ASSERT_EQ(aparte.size(), 2u);
  // Directory iteration order is unspecified, so the two files are told apart by their lengths, 31
  // and 33.
  std::set<size_t> largos;
  for (const auto& p : aparte) largos.insert(contenido(p).size());
  EXPECT_EQ(largos, (std::set<size_t>{31, 33}));
}

TEST_F(ArchivoClave, LoQueNoSePuedeLeerNiEscribirFalla) {
  struct Caso {
    const char* nombre;
    std::function<fs::path()> preparar;
  };
  std::vector<Caso> casos = {
      {"una carpeta con ese nombre",
       [&] {
         fs::create_directories(ruta_ / "dentro");
         return ruta_;
       }},
      {"una ruta que pasa por un archivo",
       [&] {
         escribir(claveDe(1));
         return ruta_ / "clave.bin";
       }},
      {"una carpeta que no existe (no se puede escribir)",
       [&] { return dir_ / "no" / "clave.bin"; }},
  };
  for (const auto& c : casos) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    auto ruta = c.preparar();
    // Counted after preparar has run, so the comparison detects only what CargarClave adds or
    // removes.
    auto antes = archivos();
    auto k = cripto::CargarClave(ruta);
    ASSERT_FALSE(k.has_value()) << c.nombre;
    EXPECT_NE(k.error().texto.find(ruta.string()), std::string::npos) << c.nombre;
    EXPECT_EQ(archivos(), antes) << c.nombre;
    EXPECT_TRUE(apartados().empty()) << c.nombre;
  }
}

TEST_F(ArchivoClave, SinPermisoDeLecturaFallaYNoLaToca) {
  escribir(claveDe(4));
  fs::permissions(ruta_, fs::perms::none);
  // Root reads whatever the mode says, so the read runs as an unprivileged user.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Privileges are dropped in the child alone, leaving the parent able to continue as before.
    // Exit code 3 means the drop failed, 1 a wrong result and 0 the expected read error; _exit
    // avoids running the test framework's exit handlers twice.
    if (getuid() == 0 && setuid(65534) != 0) _exit(3);
    auto k = cripto::CargarClave(ruta_);
    _exit(!k.has_value() && k.error().texto.starts_with("leer clave") ? 0 : 1);
  }
  int estado = 0;
  waitpid(pid, &estado, 0);
  ASSERT_TRUE(WIFEXITED(estado));
  EXPECT_EQ(WEXITSTATUS(estado), 0) << "la lectura debía fallar con un error de lectura";
  EXPECT_EQ(contenido(ruta_), claveDe(4));
  EXPECT_EQ(archivos(), 1u);
}

TEST_F(ArchivoClave, ValoresDeLaClaveReemplazadaSeLeenVacios) {
  escribir(cripto::Clave(33, 1));
  auto primera = cripto::CargarClave(ruta_);
  ASSERT_TRUE(primera.has_value());
  auto sellado = cripto::Nuevo(*primera)->Cifrar("2580");
  // Cutting the valid 32-byte key to 31 bytes forces the next load to set it aside and create a
  // new one.
  fs::resize_file(ruta_, 31);
  auto segunda = cripto::CargarClave(ruta_);
  ASSERT_TRUE(segunda.has_value());
  // Opening with the first key proves the sealed value is intact, so the empty result below comes
  // from the changed key.
  EXPECT_EQ(cripto::Nuevo(*primera)->Descifrar(sellado), "2580");
  EXPECT_EQ(cripto::Nuevo(*segunda)->Descifrar(sellado), "");
}

}  // namespace
