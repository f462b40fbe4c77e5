// A copy that leaves the PC and comes back: the downloaded archive, the
// second backup folder, and restoring (in place, from the list, from an
// uploaded file and from the command line) with the refusals that change nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "archivo_db.hpp"
#include "backup/backup.hpp"
#include "cripto/cripto.hpp"
#include "proceso.hpp"
#include "servidor_fixture.hpp"

namespace {

using nlohmann::json;

std::string leerBinario(const fs::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void escribirBinario(const fs::path& ruta, std::string_view datos) {
  std::ofstream(ruta, std::ios::binary)
      .write(datos.data(), static_cast<std::streamsize>(datos.size()));
}

// The output of a command, for checking an archive with the system's own tar.
std::string salidaDe(const std::string& comando) {
  std::string out;
  if (FILE* p = popen(comando.c_str(), "r")) {
    char b[4096];
    for (size_t n; (n = fread(b, 1, sizeof b, p)) > 0;) out.append(b, n);
    pclose(p);
  }
  return out;
}

// A server over a data folder with its key file and backups, as start-up builds it.
class CopiaHTTP : public ServidorTest {
 protected:
  const std::string foto = std::string(300000, '\x89');
  backup::Manager& manager() { return *programa->copias(); }

  int64_t crear(const std::string& ruta, const json& cuerpo) {
    auto r = post(ruta, cuerpo.dump());
    EXPECT_TRUE(r && r->status == 201) << ruta << " " << (r ? r->body : "sin respuesta");
    return r && r->status == 201 ? json::parse(r->body).value("id", int64_t{0}) : 0;
  }

  // A client, an order with pattern and PIN and a photo, a product and a sale.
  void sembrar() {
    auto cli = crear("/api/clientes", {{"nombre", "Ana Pérez"}, {"telefono", "0991234567"}});
    auto ord = crear("/api/ordenes", {{"cliente_id", cli},
                                      {"equipo", "Celular"},
                                      {"marca", "Samsung"},
                                      {"modelo", "A54"},
                                      {"imei", "356789012345678"},
                                      {"problema", "pantalla rota"},
                                      {"patron", "1-2-3-6-9"},
                                      {"pin", "4321"},
                                      {"costo", 45.5}});
    auto r = cliente().Post("/api/ordenes/" + std::to_string(ord) + "/adjuntos?nombre=f.png", foto,
                            "image/png");
    ASSERT_TRUE(r && r->status == 201) << (r ? r->body : "");
    auto prod = crear("/api/productos", {{"nombre", "Cargador"}, {"precio", 4.5}, {"stock", 5}});
    crear("/api/ventas", {{"items", json::array({{{"producto_id", prod}, {"cantidad", 2}}})}});
  }

  json getJSON(const std::string& ruta) {
    auto r = get(ruta);
    EXPECT_TRUE(r && r->status == 200) << ruta;
    return r && r->status == 200 ? json::parse(r->body) : json();
  }

  // The records a restore must bring back, without the fields that change by themselves.
  json registros() {
    json o = getJSON("/api/ordenes");
    for (auto& x : o) x.erase("actualizado_en");
    return json{{"ordenes", o},
                {"clientes", getJSON("/api/clientes")},
                {"ventas", getJSON("/api/ventas")},
                {"productos", getJSON("/api/productos")}};
  }

  // Prepares and downloads an archive; its bytes.
  std::string descargar() {
    auto p = post("/api/copia", "{}");
    EXPECT_TRUE(p && p->status == 201);
    if (!p || p->status != 201) return {};
    auto estado = json::parse(p->body);
    auto r = get("/api/copia/" + estado["token"].get<std::string>());
    EXPECT_TRUE(r && r->status == 200);
    if (!r) return {};
    EXPECT_EQ(r->body.size(), estado["tamano"].get<size_t>());
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/x-tar");
    return r->body;
  }

  httplib::Result subir(const std::string& bytes) {
    return cliente().Post("/api/restaurar", bytes, "application/octet-stream");
  }
};

TEST_F(CopiaHTTP, LaDescargaEsUnTarQueRestauraEnUnaCarpetaVacia) {
  sembrar();
  auto antes = registros();
  auto tarBytes = descargar();
  auto archivo = carpeta.ruta / "copia.tar";
  escribirBinario(archivo, tarBytes);

  // Any tar reads it: the database, the key and the photo under adjuntos/.
  auto lista = salidaDe("tar -tf '" + archivo.string() + "'");
  EXPECT_NE(lista.find("taller.db\n"), std::string::npos) << lista;
  EXPECT_NE(lista.find("clave.bin\n"), std::string::npos) << lista;
  EXPECT_NE(lista.find("adjuntos/"), std::string::npos) << lista;
  EXPECT_NE(lista.find(".png\n"), std::string::npos) << lista;

  // The command line restores it into a folder that has nothing yet (and a
  // key of its own, made at the first start).
  CarpetaTemporal otra;
  int puerto2 = puertoLibre();
  {
    Proceso p({"-restaurar", archivo.string(), "-data", otra.ruta.string(), "-port",
               std::to_string(puerto2), "-abrir=false"},
              otra.ruta.string());
    ASSERT_EQ(p.esperar(std::chrono::seconds(60)), 0) << leerArchivo(p.errores);
    EXPECT_NE(leerArchivo(p.salida).find("1 órdenes, 1 clientes, 1 ventas"), std::string::npos)
        << leerArchivo(p.salida);
  }
  EXPECT_NE(leerBinario(otra.ruta / "clave.bin"), leerBinario(carpeta.ruta / "clave.bin"));

  // Served from there, the records, the decrypted pattern and PIN and the photo are the same.
  Proceso s({"-data", otra.ruta.string(), "-port", std::to_string(puerto2), "-abrir=false",
             "-backup-horas", "0"},
            otra.ruta.string());
  ASSERT_TRUE(s.esperarTexto(s.salida, "http://", std::chrono::seconds(30)))
      << leerArchivo(s.errores);
  httplib::Client c2("127.0.0.1", puerto2);
  auto despues = [&](const std::string& ruta) {
    auto r = c2.Get(ruta);
    EXPECT_TRUE(r && r->status == 200) << ruta;
    return r ? json::parse(r->body) : json();
  };
  json o = despues("/api/ordenes");
  for (auto& x : o) x.erase("actualizado_en");
  EXPECT_EQ(o, antes["ordenes"]);
  EXPECT_EQ(o[0]["patron"], "1-2-3-6-9");
  EXPECT_EQ(o[0]["pin"], "4321");
  EXPECT_EQ(despues("/api/clientes"), antes["clientes"]);
  EXPECT_EQ(despues("/api/ventas"), antes["ventas"]);
  auto adj2 = despues("/api/ordenes/1/adjuntos");
  ASSERT_EQ(adj2.size(), 1u);
  auto bytes = c2.Get(adj2[0]["url"].get<std::string>());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->body, foto);
}

TEST_F(CopiaHTTP, ElEstadoSigueLoEnviado) {
  sembrar();
  auto p = json::parse(post("/api/copia", "{}")->body);
  auto ruta = "/api/copia/" + p["token"].get<std::string>();
  EXPECT_EQ(getJSON(ruta + "/estado")["enviados"], 0);
  auto todo = get(ruta);
  ASSERT_TRUE(todo);
  EXPECT_EQ(todo->body.size(), p["tamano"].get<size_t>());
  auto estado = getJSON(ruta + "/estado");
  EXPECT_EQ(estado["tamano"], p["tamano"]);
  EXPECT_EQ(estado["enviados"], p["tamano"]);
}

TEST_F(CopiaHTTP, LaDescargaSeNiegaAOtrosSitios) {
  auto p = json::parse(post("/api/copia", "{}")->body);
  auto ruta = "/api/copia/" + p["token"].get<std::string>();
  struct Caso {
    const char* nombre;
    httplib::Headers cabeceras;
    std::string ruta;
    int estado;
  };
  for (const auto& c : std::vector<Caso>{
           {"mismo origen", {{"Sec-Fetch-Site", "same-origin"}}, ruta, 200},
           {"tecleada", {{"Sec-Fetch-Site", "none"}}, ruta, 200},
           {"otro sitio", {{"Sec-Fetch-Site", "cross-site"}}, ruta, 403},
           {"mismo sitio, otro puerto", {{"Sec-Fetch-Site", "same-site"}}, ruta, 403},
           {"Origin ajeno", {{"Origin", "http://malo.example"}}, ruta, 403},
           {"token desconocido", {}, "/api/copia/0123456789abcdef0123456789abcdef", 404},
           {"token mal formado", {}, "/api/copia/ABC", 404},
       }) {
    auto r = get(c.ruta, c.cabeceras);
    ASSERT_TRUE(r) << c.nombre;
    EXPECT_EQ(r->status, c.estado) << c.nombre;
  }
  // Preparing one is a write: the gate refuses it from another site's page.
  httplib::Headers ajeno{{"Origin", "http://malo.example"}};
  auto r = cliente().Post("/api/copia", ajeno, "{}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
}

// Files that must be refused, each leaving the database, the backups and the
// records exactly as they were.
TEST_F(CopiaHTTP, UnaCopiaMalaSeRechazaYNoCambiaNada) {
  sembrar();
  auto buena = descargar();
  ASSERT_FALSE(buena.empty());
  auto conVersion = [&](int v) {
    CarpetaTemporal t;
    auto db = t.ruta / "x.db";
    escribirBinario(t.ruta / "a.tar", buena);
    salidaDe("tar -xf '" + (t.ruta / "a.tar").string() + "' -C '" + t.ruta.string() +
             "' taller.db");
    ejecutarSql(t.ruta / "taller.db", "PRAGMA user_version = " + std::to_string(v));
    return leerBinario(t.ruta / "taller.db");
  };
  auto soloBase = [&] {
    CarpetaTemporal t;
    escribirBinario(t.ruta / "a.tar", buena);
    salidaDe("tar -xf '" + (t.ruta / "a.tar").string() + "' -C '" + t.ruta.string() + "'");
    return leerBinario(t.ruta / "taller.db");
  };
  auto otraBase = [&] {
    CarpetaTemporal t;
    ejecutarSql(t.ruta / "x.db", "CREATE TABLE notas (t TEXT); INSERT INTO notas VALUES ('hola')");
    return leerBinario(t.ruta / "x.db");
  };
  auto selladaConOtraClave = [&] {
    // A bare database (no key beside it) whose pattern was sealed under a key
    // this PC never had.
    CarpetaTemporal t;
    escribirBinario(t.ruta / "x.db", soloBase());
    auto ajena = cripto::Nuevo(std::vector<unsigned char>(32, 7));
    ejecutarSql(t.ruta / "x.db", "UPDATE ordenes SET patron = '" + ajena->Cifrar("1-5-9") + "'");
    return leerBinario(t.ruta / "x.db");
  };
  auto conClaveEquivocada = [&] {
    // The same, in an archive whose key is not the one that sealed it.
    CarpetaTemporal t;
    escribirBinario(t.ruta / "taller.db", selladaConOtraClave());
    escribirBinario(t.ruta / "clave.bin", std::string(32, 'k'));
    salidaDe("cd '" + t.ruta.string() + "' && tar -cf b.tar taller.db clave.bin");
    return leerBinario(t.ruta / "b.tar");
  };
  std::string dañada = soloBase();
  for (size_t i = 4096; i < dañada.size(); i += 7) dañada[i] = static_cast<char>(dañada[i] ^ 0x5a);

  struct Caso {
    std::string nombre, bytes, mensaje;
  };
  std::vector<Caso> casos{
      {"bytes al azar", std::string(5000, 'z'), "no es una copia de Brevion"},
      {"tar cortado", buena.substr(0, buena.size() / 2), "dañado"},
      {"base dañada", dañada, "dañada"},
      {"esquema más nuevo", conVersion(999), "versión más nueva"},
      {"clave que no abre los patrones", conClaveEquivocada(),
       "la clave incluida en la copia no abre"},
      {"base sin su clave", selladaConOtraClave(), "no trae su clave"},
      {"otra base SQLite", otraBase(), "no es una copia de Brevion"},
  };
  auto huella = [&] {
    return std::make_tuple(registros(), leerBinario(carpeta.ruta / "taller.db").size(),
                           getJSON("/api/backups").size());
  };
  auto antes = huella();
  for (const auto& c : casos) {
    auto r = subir(c.bytes);
    ASSERT_TRUE(r) << c.nombre;
    EXPECT_EQ(r->status, 400) << c.nombre << ": " << r->body;
    auto error = json::parse(r->body).value("error", "");
    EXPECT_NE(error.find(c.mensaje), std::string::npos) << c.nombre << ": " << error;
    EXPECT_EQ(huella(), antes) << c.nombre;
  }
  // Nothing of the attempts stays in the data folder.
  for (const auto& e : fs::directory_iterator(carpeta.ruta))
    EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();
}

TEST_F(CopiaHTTP, LaConsolaDiceQueNoPudoRestaurar) {
  CarpetaTemporal otra;
  Proceso p({"-restaurar", (otra.ruta / "no-existe.tar").string(), "-data", otra.ruta.string(),
             "-port", std::to_string(puertoLibre())},
            otra.ruta.string());
  EXPECT_EQ(p.esperar(std::chrono::seconds(60)), 1);
  EXPECT_NE(leerArchivo(p.errores).find("No se pudo restaurar la copia: "), std::string::npos)
      << leerArchivo(p.errores);
}

TEST_F(CopiaHTTP, RestaurarDeLaListaMientrasOtrosPiden) {
  sembrar();
  auto copia = json::parse(post("/api/backup", "{}")->body);
  crear("/api/clientes", {{"nombre", "Cliente posterior"}});
  ASSERT_EQ(getJSON("/api/clientes").size(), 2u);

  // Clients keep asking while the restore runs; every request must succeed.
  std::atomic<bool> fin = false;
  std::atomic<int> fallidas = 0, hechas = 0;
  std::vector<std::thread> hilos;
  for (int i = 0; i < 3; ++i)
    hilos.emplace_back([&] {
      auto c = cliente();
      while (!fin) {
        auto r = c.Get("/api/ordenes");
        if (!r || r->status != 200) ++fallidas;
        ++hechas;
      }
    });
  while (hechas < 3) std::this_thread::yield();
  auto r = post("/api/restaurar/copia", json{{"nombre", copia["nombre"]}}.dump());
  while (hechas < 20) std::this_thread::yield();
  fin = true;
  for (auto& h : hilos) h.join();
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(json::parse(r->body), (json{{"ordenes", 1}, {"clientes", 1}, {"ventas", 1}}));
  EXPECT_EQ(fallidas, 0);
  EXPECT_EQ(getJSON("/api/clientes").size(), 1u);
  EXPECT_EQ(getJSON("/api/ordenes/1")["patron"], "1-2-3-6-9");
  // The database before the restore was kept as a backup of its own.
  EXPECT_EQ(getJSON("/api/backups").size(), 2u);
  // The live access code survives the swap.
  EXPECT_EQ(store::Ajustes(*base).CodigoAcceso().value_or(""), "ABC234");

  auto ninguna = post("/api/restaurar/copia", R"({"nombre":"../taller.db"})");
  ASSERT_TRUE(ninguna);
  EXPECT_EQ(ninguna->status, 400);
}

TEST_F(CopiaHTTP, SegundaCarpetaQueDesapareceSeAvisaSinFallar) {
  CarpetaTemporal usb;
  auto extra = usb.ruta / "Copias";
  fs::create_directories(extra);
  for (auto [carpetaPedida, estado] :
       std::vector<std::pair<std::string, int>>{{"relativa/carpeta", 400}, {extra.string(), 200}}) {
    auto r = put("/api/backups/carpeta", json{{"carpeta", carpetaPedida}}.dump());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, estado) << carpetaPedida << ": " << r->body;
  }
  auto copia = json::parse(post("/api/backup", "{}")->body);
  auto nombre = copia["nombre"].get<std::string>();
  EXPECT_TRUE(fs::exists(extra / nombre));
  EXPECT_EQ(leerBinario(extra / "clave.bin"), leerBinario(carpeta.ruta / "clave.bin"));
  EXPECT_EQ(getJSON("/api/backups/carpeta"),
            (json{{"carpeta", extra.string()}, {"error", ""}, {"ultima", nombre}}));

  // The drive is pulled out: the settings view says so at once, and the next
  // copy is still made here.
  fs::remove_all(extra);
  EXPECT_EQ(getJSON("/api/backups/carpeta")["error"],
            "no se encontró la carpeta " + extra.string());
  fs::remove(carpeta.ruta / "backups" / nombre);  // frees the name for a copy in the same second
  auto r = post("/api/backup", "{}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 201) << r->body;
  EXPECT_EQ(getJSON("/api/backups").size(), 1u);
  EXPECT_EQ(manager().estadoExtra().Error, "no se encontró la carpeta " + extra.string());
}

}  // namespace
