// A copy that leaves the PC and comes back: the downloaded archive, the
// second backup folder, and restoring (in place, from the list, from an
// uploaded file and from the command line) with the refusals that change nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

#include <sys/stat.h>

#include <fmt/format.h>

#include "archivo_db.hpp"
#include "copias/gestor.hpp"
#include "cripto/cripto.hpp"
#include "plataforma/hora.hpp"
#include "proceso.hpp"
#include "servidor_fixture.hpp"
#include "store/ajustes.hpp"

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
  // Tests here restore and copy many times in a row; the limits have their own.
  void ajustarArranque(app::Arranque& a) override { a.copiasPorVentana = 1000; }

  const std::string foto = std::string(300000, '\x89');
  copias::Gestor& manager() { return *programa->copias(); }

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
  // The shop's records; the history without the lines of restores, which
  // record the restore itself.
  json registros() {
    json o = getJSON("/api/ordenes");
    for (auto& x : o) x.erase("actualizado_en");
    json historial = json::array();
    auto lineas = getJSON("/api/historial?limite=200");
    for (const auto& e : lineas["eventos"])
      if (e["accion"] != "restauracion") historial.push_back(e);
    return json{{"ordenes", o},
                {"clientes", getJSON("/api/clientes")},
                {"ventas", getJSON("/api/ventas")},
                {"productos", getJSON("/api/productos")},
                {"cierres", getJSON("/api/caja/cierres")},
                {"caja", getJSON("/api/caja")},
                {"historial", historial}};
  }
  std::string ultimaLinea() { return getJSON("/api/historial?limite=1")["eventos"][0]["detalle"]; }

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

  // A downloaded archive with `sql` run on its database, its files as they were.
  static std::string armada(const std::string& archivo, const std::string& sql) {
    if (sql.empty()) return archivo;
    CarpetaTemporal t;
    escribirBinario(t.ruta / "a.tar", archivo);
    salidaDe("tar -xf '" + (t.ruta / "a.tar").string() + "' -C '" + t.ruta.string() + "'");
    ejecutarSql(t.ruta / "taller.db", sql);
    salidaDe("cd '" + t.ruta.string() + "' && tar -cf b.tar taller.db clave.bin adjuntos");
    return leerBinario(t.ruta / "b.tar");
  }

  httplib::Result subir(const std::string& bytes) {
    return cliente().Post("/api/restaurar", bytes, "application/octet-stream");
  }
};

TEST_F(CopiaHTTP, LaDescargaEsUnTarQueRestauraEnUnaCarpetaVacia) {
  sembrar();
  // The till closed once, with a payment after the close.
  crear("/api/caja/cierres", {{"fondo", 20}, {"contado", 29}, {"nota", "cuadra"}});
  ASSERT_EQ(post("/api/ordenes/1/pagos", R"({"monto":10,"metodo":"Tarjeta"})")->status, 201);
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
  // The till's closes too, and the open till counts only what came after the last.
  EXPECT_EQ(despues("/api/caja/cierres"), antes["cierres"]);
  EXPECT_EQ(antes["cierres"]["cierres"].size(), 1u);
  EXPECT_EQ(despues("/api/caja"), antes["caja"]);
  EXPECT_EQ(antes["caja"]["pagos"], 1);
  // The history travels with the copy: who did what before it was taken.
  EXPECT_EQ(despues("/api/historial?limite=200")["eventos"], antes["historial"]);
  EXPECT_EQ(antes["historial"].size(), 6u);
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
      {"tar cortado dentro de la base", buena.substr(0, 4096), "dañado"},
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
  // The state before the restore is kept apart, not among the backups.
  EXPECT_EQ(getJSON("/api/backups").size(), 1u);
  auto anterior = getJSON("/api/restaurar/anterior");
  EXPECT_EQ(anterior["hay"], true);
  EXPECT_EQ(anterior["clientes"], 2);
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

// A downloaded archive changed as whoever crafted it wished, restored: the
// rows are imported and checked, nothing of the copy's own schema comes along.
TEST_F(CopiaHTTP, UnaCopiaArmadaNoTraeNadaMasQueFilasRevisadas) {
  sembrar();
  crear("/api/caja/cierres", {{"fondo", 0}, {"contado", 9}});
  auto buena = descargar();
  ASSERT_FALSE(buena.empty());
  auto fuera = carpeta.ruta.parent_path() / ("fuera-" + carpeta.ruta.filename().string());
  escribirBinario(fuera, "secreto");
  struct Caso {
    std::string nombre, sql;
    int estado;
    std::string texto;  // in the error, or among the ignored objects
  };
  std::vector<Caso> casos{
      {"archivo con ruta absoluta", "UPDATE adjuntos SET archivo = '" + fuera.string() + "'", 400,
       "tabla adjuntos, fila 1: archivo"},
      {"archivo que sube de carpeta", "UPDATE adjuntos SET archivo = '../clave.bin'", 400,
       "tabla adjuntos, fila 1: archivo"},
      {"estado desconocido", "UPDATE ordenes SET estado = 'robado'", 400,
       "tabla ordenes, fila 1: estado"},
      {"precio de texto", "UPDATE ordenes SET costo = 'mucho'", 400,
       "tabla ordenes, fila 1: costo no es un número"},
      {"abono negativo", "UPDATE ordenes SET abono = -946", 400, "abono está fuera de rango"},
      {"centavos de texto", "UPDATE pagos SET centavos = 'mucho'", 400,
       "tabla pagos, fila 1: centavos no es un número de centavos"},
      {"pago de una orden y una venta a la vez",
       "PRAGMA ignore_check_constraints = ON; UPDATE pagos SET orden_id = 1", 400,
       "tabla pagos, fila 1"},
      {"fecha que es una fórmula", "UPDATE ventas SET creado_en = '2024-01-01;=HYPERLINK(1)'", 400,
       "tabla ventas, fila 1: creado_en no es una fecha"},
      {"historial de otro dispositivo", "UPDATE historial SET dispositivo_id = 'Ana'", 400,
       "tabla historial, fila 1: dispositivo_id no es un número de fila"},
      {"historial sin fecha", "UPDATE historial SET creado_en = 'ayer' WHERE id = 2", 400,
       "tabla historial, fila 2: creado_en no es una fecha"},
      {"cierre con centavos de texto", "UPDATE cierres_caja SET contado = 'mucho'", 400,
       "tabla cierres_caja, fila 1: contado no es un número de centavos"},
      {"totales de un cierre que no está", "UPDATE cierres_caja_metodos SET cierre_id = 99", 400,
       "tabla cierres_caja_metodos, fila 99"},
      {"gastos como vista", "DROP TABLE gastos; CREATE VIEW gastos AS SELECT * FROM ordenes", 400,
       "gastos no es una tabla"},
      {"disparador que planta un código",
       "CREATE TRIGGER planta AFTER UPDATE ON taller_info BEGIN UPDATE taller_info SET "
       "codigo_acceso = 'ZZZZZZ', carpeta_copias = '/tmp'; END",
       200, "disparador planta"},
      {"disparador que rompe las órdenes",
       "CREATE TRIGGER rompe BEFORE INSERT ON ordenes BEGIN SELECT RAISE(ABORT, 'no'); END", 200,
       "disparador rompe"},
      {"tabla y vista de más", "CREATE TABLE extra (x); CREATE VIEW v AS SELECT 1", 200,
       "tabla extra"},
      {"índice ajeno", "CREATE INDEX ajeno ON clientes(email)", 200, "índice ajeno"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    auto antes = registros();
    auto r = subir(armada(buena, c.sql));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, c.estado) << r->body;
    auto cuerpo = json::parse(r->body);
    if (c.estado != 200) {
      EXPECT_NE(cuerpo.value("error", "").find(c.texto), std::string::npos) << r->body;
      EXPECT_EQ(registros(), antes);
      continue;
    }
    auto ignorados = cuerpo["ignorados"].dump();
    EXPECT_NE(ignorados.find(c.texto), std::string::npos) << r->body;
    // Nothing of the copy's schema runs afterwards: settings and orders are written as usual.
    ASSERT_EQ(put("/api/ajustes", getJSON("/api/ajustes").dump())->status, 200);
    EXPECT_EQ(store::Ajustes(*base).CodigoAcceso().value_or(""), "ABC234");
    EXPECT_EQ(manager().estadoExtra().Carpeta, "");
    EXPECT_EQ(post("/api/ordenes", R"({"equipo":"Tablet"})")->status, 201);
    EXPECT_EQ(contarSql(carpeta.ruta / "taller.db",
                        "SELECT count(*) FROM sqlite_master WHERE name IN ('planta', 'rompe', "
                        "'v', 'extra', 'ajeno')"),
              0);
    ASSERT_EQ(del("/api/restaurar/anterior")->status, 204);
  }
  EXPECT_EQ(leerBinario(fuera), "secreto");
  fs::remove(fuera);
}

// A copy made before payments were rows: its deposits and sales come back as
// one cash payment each, and what each order has paid is what it was.
TEST_F(CopiaHTTP, UnaCopiaDeAntesDeLosPagosLosRecibeAlRestaurar) {
  sembrar();
  ASSERT_EQ(post("/api/ordenes/1/pagos", R"({"monto":20})")->status, 201);
  auto buena = descargar();
  CarpetaTemporal t;
  escribirBinario(t.ruta / "a.tar", buena);
  salidaDe("tar -xf '" + (t.ruta / "a.tar").string() + "' -C '" + t.ruta.string() + "'");
  ejecutarSql(t.ruta / "taller.db", "DROP TABLE pagos");
  salidaDe("cd '" + t.ruta.string() + "' && tar -cf b.tar taller.db clave.bin adjuntos");
  auto r = subir(leerBinario(t.ruta / "b.tar"));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  auto orden = getJSON("/api/ordenes/1");
  EXPECT_EQ(orden["abono"], 20);
  auto pagos = getJSON("/api/ordenes/1/pagos");
  ASSERT_EQ(pagos.size(), 1u) << pagos.dump();
  EXPECT_EQ(pagos[0]["motivo"], "abono");
  EXPECT_EQ(pagos[0]["metodo"], "Efectivo");
  EXPECT_EQ(pagos[0]["monto"], 20);
  EXPECT_EQ(pagos[0]["creado_en"], orden["creado_en"]);
  EXPECT_EQ(contarSql(carpeta.ruta / "taller.db",
                      "SELECT sum(centavos) FROM pagos WHERE venta_id IS NOT NULL"),
            900);
}

// The way of writing amounts comes back with the copy, as one setting: a
// copy whose marks the settings would refuse leaves the default instead.
TEST_F(CopiaHTTP, LaMonedaVuelveConLaCopiaSiSePuedeEscribir) {
  json colombia = {{"moneda_simbolo", "$"},
                   {"moneda_decimales", 0},
                   {"moneda_miles", "."},
                   {"moneda_decimal", ","},
                   {"moneda_espacio", true}};
  json porDefecto = {{"moneda_simbolo", "$"},
                     {"moneda_decimales", 2},
                     {"moneda_miles", ","},
                     {"moneda_decimal", "."},
                     {"moneda_espacio", false}};
  ajustes(colombia);
  sembrar();
  auto buena = descargar();
  ASSERT_FALSE(buena.empty());
  struct Caso {
    std::string nombre, sql;
    json esperada;
  };
  for (const auto& c : std::vector<Caso>{
           {"tal como se guardó", "", colombia},
           {"marcas iguales", "UPDATE taller_info SET moneda_decimal = '.'", porDefecto},
           {"un decimal", "UPDATE taller_info SET moneda_decimales = 1", porDefecto},
           {"símbolo largo", "UPDATE taller_info SET moneda_simbolo = 'PESOS COL'", porDefecto},
       }) {
    SCOPED_TRACE(c.nombre);
    ajustes({{"moneda_simbolo", "€"}});
    auto r = subir(armada(buena, c.sql));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    auto t = getJSON("/api/ajustes");
    json m;
    for (const auto& [k, v] : porDefecto.items()) m[k] = t[k];
    EXPECT_EQ(m, c.esperada);
    ASSERT_EQ(del("/api/restaurar/anterior")->status, 204);
  }
}

// The shop's photo under a name the copy also brings with other bytes: the
// restore puts the copy's in a folder of its own, and undoing it brings the
// shop's back; files no row names never come along.
TEST_F(CopiaHTTP, RestaurarSeDeshaceEnteroConSusFotos) {
  sembrar();
  auto adj = getJSON("/api/ordenes/1/adjuntos")[0];
  auto nombre = adj["url"].get<std::string>();
  auto archivo = [&] {
    for (const auto& e : fs::directory_iterator(carpeta.ruta / "adjuntos"))
      return e.path().filename().string();
    return std::string();
  }();
  ASSERT_FALSE(archivo.empty());
  auto buena = descargar();
  CarpetaTemporal t;
  escribirBinario(t.ruta / "a.tar", buena);
  salidaDe("tar -xf '" + (t.ruta / "a.tar").string() + "' -C '" + t.ruta.string() + "'");
  escribirBinario(t.ruta / "adjuntos" / archivo, "otra foto");
  escribirBinario(t.ruta / "adjuntos" / (std::string(32, 'a') + ".jpg"), "sin fila");
  ejecutarSql(t.ruta / "taller.db",
              "DELETE FROM clientes WHERE id > 0; UPDATE ordenes SET "
              "cliente_id = NULL, problema = 'de la copia'");
  salidaDe("cd '" + t.ruta.string() + "' && tar -cf b.tar taller.db clave.bin adjuntos");
  crear("/api/clientes", {{"nombre", "Cliente posterior"}});
  auto conPosterior = registros();

  auto r = subir(leerBinario(t.ruta / "b.tar"));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(get(nombre)->body, "otra foto");
  EXPECT_EQ(getJSON("/api/ordenes/1")["problema"], "de la copia");
  EXPECT_EQ(ultimaLinea(), "Copia restaurada desde un archivo");
  EXPECT_FALSE(fs::exists(carpeta.ruta / "adjuntos" / (std::string(32, 'a') + ".jpg")));
  // A second restore waits until this one is undone or dropped.
  auto otra = subir(buena);
  ASSERT_TRUE(otra);
  EXPECT_EQ(otra->status, 409) << otra->body;

  auto d = post("/api/restaurar/deshacer", "{}");
  ASSERT_TRUE(d);
  ASSERT_EQ(d->status, 200) << d->body;
  EXPECT_EQ(registros(), conPosterior);
  EXPECT_EQ(ultimaLinea(), "Restauración deshecha");
  EXPECT_EQ(get(nombre)->body, foto);
  // Undoing again gives the restored state back: nothing is ever lost by it.
  ASSERT_EQ(post("/api/restaurar/deshacer", "{}")->status, 200);
  EXPECT_EQ(get(nombre)->body, "otra foto");
  ASSERT_EQ(post("/api/restaurar/deshacer", "{}")->status, 200);
  ASSERT_EQ(del("/api/restaurar/anterior")->status, 204);
  EXPECT_EQ(getJSON("/api/restaurar/anterior")["hay"], false);
  EXPECT_EQ(post("/api/restaurar/deshacer", "{}")->status, 400);
  EXPECT_EQ(get(nombre)->body, foto);
}

// A row naming a file outside the attachments folder (a database restored
// by an older version, or written by another tool) serves and deletes nothing.
TEST_F(CopiaHTTP, UnAdjuntoConRutaNoSaleDeLaCarpeta) {
  sembrar();
  auto fuera = carpeta.ruta / "clave.bin";
  auto clave = leerBinario(fuera);
  for (const auto& nombre :
       {fuera.string(), std::string("../clave.bin"), std::string(32, 'a') + "./../../clave.bin"}) {
    SCOPED_TRACE(nombre);
    ejecutarSql(carpeta.ruta / "taller.db",
                "UPDATE adjuntos SET archivo = '" + nombre + "' WHERE id = 1");
    EXPECT_EQ(get("/api/ordenes/1/adjuntos/1")->status, 404);
  }
  ASSERT_EQ(del("/api/ordenes/1/adjuntos/1")->status, 204);
  ASSERT_EQ(del("/api/ordenes/1")->status, 204);
  EXPECT_EQ(leerBinario(fuera), clave);
}

// A PUT cannot deliver an order with more collected than its price, nor
// change what a delivered order collected; amounts are never negative.
TEST_F(CopiaHTTP, LaEdicionNoDescuadraElDinero) {
  auto id = crear("/api/ordenes", {{"equipo", "Celular"}, {"costo", 53}, {"abono", 10}});
  struct Caso {
    json cambios;
    int estado;
  };
  std::vector<Caso> casos{
      {{{"estado", "entregado"}, {"costo", 53}, {"abono", 999}}, 400},
      {{{"estado", "devuelto"}, {"costo", 5}, {"abono", 10}}, 400},
      {{{"estado", "reparacion"}, {"costo", -53}, {"abono", 10}}, 400},
      {{{"estado", "reparacion"}, {"costo", 53}, {"abono", -1}}, 400},
      {{{"estado", "entregado"}, {"costo", 60}, {"abono", 10}}, 200},
      {{{"estado", "entregado"}, {"costo", 60}, {"abono", 0}}, 400},
  };
  for (const auto& c : casos) {
    json cuerpo = {{"equipo", "Celular"}};
    cuerpo.update(c.cambios);
    auto r = put("/api/ordenes/" + std::to_string(id), cuerpo.dump());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.estado) << cuerpo.dump() << ": " << r->body;
  }
  auto o = getJSON("/api/ordenes/" + std::to_string(id));
  EXPECT_EQ(o["abono"], 10);
  EXPECT_EQ(o["costo"], 60);
  EXPECT_EQ(put("/api/ordenes/999", R"({"equipo":"x","estado":"entregado"})")->status, 404);
}

// One running program per data folder, whatever the port.
TEST_F(CopiaHTTP, OtroProgramaNoTocaUnaCarpetaEnUso) {
  sembrar();
  auto tarBytes = descargar();
  escribirBinario(carpeta.ruta.parent_path() / "c.tar", tarBytes);
  struct Caso {
    std::vector<std::string> args;
    std::string texto;
  };
  std::vector<Caso> casos{
      {{"-restaurar", (carpeta.ruta.parent_path() / "c.tar").string()},
       "Brevion está en ejecución con esta carpeta de datos"},
      {{"-abrir=false", "-backup-horas", "0"}, "otro Brevion ya está abierto con la carpeta"},
  };
  for (auto c : casos) {
    c.args.insert(c.args.end(),
                  {"-data", carpeta.ruta.string(), "-port", std::to_string(puertoLibre())});
    Proceso p(c.args, carpeta.ruta.parent_path().string());
    EXPECT_EQ(p.esperar(std::chrono::seconds(60)), 1) << c.texto;
    EXPECT_NE(leerArchivo(p.errores).find(c.texto), std::string::npos) << leerArchivo(p.errores);
  }
  EXPECT_EQ(getJSON("/api/clientes").size(), 1u);
  fs::remove(carpeta.ruta.parent_path() / "c.tar");
}

// The timer's copies of past days survive any burst of restores, copies and
// downloads, here and in the second folder.
TEST_F(CopiaHTTP, UnaRafagaNoSeLlevaLaCopiaDeAyer) {
  sembrar();
  CarpetaTemporal usb;
  ASSERT_EQ(put("/api/backups/carpeta", json{{"carpeta", usb.ruta.string()}}.dump())->status, 200);
  auto hecha = manager().Hacer();
  ASSERT_TRUE(hecha);
  const std::string ayer = "taller-20261215-030000.db";
  fs::rename(carpeta.ruta / "backups" / hecha->Nombre, carpeta.ruta / "backups" / ayer);
  fs::rename(usb.ruta / hecha->Nombre, usb.ruta / ayer);
  auto buena = descargar();
  for (int i = 0; i < 16; ++i) {
    auto r = post("/api/backup", "{}");
    ASSERT_EQ(r->status, 201) << r->body;
    // Copies of one second share a name: each goes back a second in time so
    // that the next can be made at once, and they pile up as a loop's would.
    auto nombre = json::parse(r->body)["nombre"].get<std::string>();
    fs::rename(carpeta.ruta / "backups" / nombre,
               carpeta.ruta / "backups" / fmt::format("taller-20261216-0000{:02}-manual.db", i));
    descargar();
    ASSERT_EQ(subir(buena)->status, 200);
    ASSERT_EQ(del("/api/restaurar/anterior")->status, 204);
  }
  auto manuales = 0;
  for (const auto& e : fs::directory_iterator(carpeta.ruta / "backups"))
    manuales += e.path().filename().string().ends_with("-manual.db");
  EXPECT_EQ(manuales, copias::kCopiasAparte);
  EXPECT_TRUE(fs::exists(carpeta.ruta / "backups" / ayer));
  EXPECT_TRUE(fs::exists(usb.ruta / ayer));
}

// The file and its identity on the disk: the same inode and time mean it
// was never written again.
struct Identidad {
  ino_t inodo = 0;
  fs::file_time_type hora;
  bool operator==(const Identidad&) const = default;
};
Identidad identidad(const fs::path& ruta) {
  struct stat st {};
  EXPECT_EQ(stat(ruta.c_str(), &st), 0) << ruta;
  return {st.st_ino, fs::last_write_time(ruta)};
}

// Copies that keep one daily copy: a second copy of the same day lets the
// first go, and with it the photos only it named.
class CopiaConFotos : public CopiaHTTP {
 protected:
  void ajustarArranque(app::Arranque& a) override {
    CopiaHTTP::ajustarArranque(a);
    a.copiasGuardadas = 1;
  }
  int64_t orden = 0;
  CarpetaTemporal usb;

  // Uploads a photo; its id and stored name.
  std::pair<int64_t, std::string> subirFoto(const std::string& bytes) {
    auto r = cliente().Post("/api/ordenes/" + std::to_string(orden) + "/adjuntos?nombre=f.jpg",
                            bytes, "image/jpeg");
    EXPECT_TRUE(r && r->status == 201);
    auto id = json::parse(r->body)["id"].get<int64_t>();
    auto c = base->tomar();
    auto st = c->consulta("SELECT archivo FROM adjuntos WHERE id = ?", id);
    EXPECT_TRUE(st && st->paso().value_or(false));
    return {id, st->texto(0)};
  }
  // A copy now, renamed in both folders to an earlier name of today, so
  // that the next copy can be made within the same second.
  void copiaLlamada(const std::string& nombre) {
    auto hecha = manager().Hacer();
    ASSERT_TRUE(hecha) << hecha.error().texto;
    for (const auto& d : {carpeta.ruta / "backups", usb.ruta})
      if (fs::exists(d / hecha->Nombre)) fs::rename(d / hecha->Nombre, d / nombre);
  }
  std::set<std::string> fotosEn(const fs::path& carpetaCopias) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(carpetaCopias / "adjuntos", ec))
      out.insert(e.path().filename().string());
    return out;
  }
};

TEST_F(CopiaConFotos, CadaFotoSeCopiaUnaVezYSeVaConSuUltimaCopia) {
  orden = crear("/api/ordenes", {{"equipo", "Celular"}});
  ASSERT_EQ(put("/api/backups/carpeta", json{{"carpeta", usb.ruta.string()}}.dump())->status, 200);
  const std::string hoy = plataforma::horaLocal(std::time(nullptr), "%Y%m%d");
  auto [idC, c] = subirFoto("foto C");
  copiaLlamada("taller-" + hoy + "-000000-manual.db");  // names C; kept apart
  auto [idA, a] = subirFoto("foto A");
  copiaLlamada("taller-" + hoy + "-000001.db");  // names C and A
  const std::vector<fs::path> carpetas{carpeta.ruta / "backups", usb.ruta};
  for (const auto& d : carpetas) {
    EXPECT_EQ(fotosEn(d), (std::set<std::string>{a, c})) << d;
    EXPECT_EQ(leerBinario(d / "adjuntos" / a), "foto A") << d;
  }
  std::map<fs::path, Identidad> antes;
  for (const auto& d : carpetas) antes[d] = identidad(d / "adjuntos" / c);

  // A and C leave the shop's folder; B comes. The next copy names only B and
  // lets 000001 go, the last copy naming A; C stays with the manual copy.
  for (auto id : {idA, idC})
    ASSERT_EQ(
        del("/api/ordenes/" + std::to_string(orden) + "/adjuntos/" + std::to_string(id))->status,
        204);
  auto [idB, b] = subirFoto("foto B");
  ASSERT_TRUE(manager().Hacer());
  for (const auto& d : carpetas) {
    SCOPED_TRACE(d);
    EXPECT_FALSE(fs::exists(d / ("taller-" + hoy + "-000001.db")));
    EXPECT_EQ(fotosEn(d), (std::set<std::string>{b, c}));
    EXPECT_EQ(identidad(d / "adjuntos" / c), antes[d]);
  }

  // The manual copy restored from the list brings C back from beside the
  // backups, though the shop's folder lost it.
  auto r =
      post("/api/restaurar/copia", json{{"nombre", "taller-" + hoy + "-000000-manual.db"}}.dump());
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(get("/api/ordenes/" + std::to_string(orden) + "/adjuntos/" + std::to_string(idC))->body,
            "foto C");
}

// A copy that cannot be read may name any photo: nothing is pruned then.
TEST_F(CopiaConFotos, UnaCopiaIlegibleNoDejaPodar) {
  orden = crear("/api/ordenes", {{"equipo", "Celular"}});
  const std::string hoy = plataforma::horaLocal(std::time(nullptr), "%Y%m%d");
  auto [idA, a] = subirFoto("foto A");
  copiaLlamada("taller-" + hoy + "-000001.db");
  escribirBinario(carpeta.ruta / "backups" / ("taller-" + hoy + "-000000-roto.db"),
                  "no es una base");
  ASSERT_EQ(
      del("/api/ordenes/" + std::to_string(orden) + "/adjuntos/" + std::to_string(idA))->status,
      204);
  auto hecha = manager().Hacer();
  ASSERT_TRUE(hecha);
  EXPECT_FALSE(fs::exists(carpeta.ruta / "backups" / ("taller-" + hoy + "-000001.db")));
  EXPECT_EQ(fotosEn(carpeta.ruta / "backups"), std::set<std::string>{a});
  // Once it is gone, the next pruning takes the photo.
  fs::remove(carpeta.ruta / "backups" / ("taller-" + hoy + "-000000-roto.db"));
  fs::rename(carpeta.ruta / "backups" / hecha->Nombre,
             carpeta.ruta / "backups" / ("taller-" + hoy + "-000002.db"));
  ASSERT_TRUE(manager().Hacer());
  EXPECT_EQ(fotosEn(carpeta.ruta / "backups"), std::set<std::string>{});
}

TEST(Generaciones, CadaCopiaSeGuardaPorSuGeneracion) {
  auto nombre = [](const std::string& fecha, const std::string& etiqueta = "") {
    return "taller-" + fecha + "-030000" + (etiqueta.empty() ? "" : "-" + etiqueta) + ".db";
  };
  std::vector<std::string> nombres;
  // One automatic copy a day for 400 days back from 2026-12-16, and twenty
  // copies asked for today.
  std::chrono::sys_days hoy{std::chrono::year(2026) / 12 / 16};
  for (int i = 0; i < 400; ++i) {
    std::chrono::year_month_day d(hoy - std::chrono::days(i));
    nombres.push_back(nombre(
        fmt::format("{:04}{:02}{:02}", int(d.year()), unsigned(d.month()), unsigned(d.day()))));
  }
  for (int i = 0; i < 20; ++i)
    nombres.push_back("taller-20261216-1000" + fmt::format("{:02}", i) + "-manual.db");
  nombres.push_back("otra-cosa.db");
  auto fuera = copias::sobrantes(nombres, 14);
  std::set<std::string> quedan(nombres.begin(), nombres.end());
  for (const auto& f : fuera) quedan.erase(f);
  struct Caso {
    std::string nombre;
    bool queda;
  };
  for (const auto& [n, queda] : std::vector<Caso>{
           {nombre("20261216"), true},   // today
           {nombre("20261203"), true},   // the 14th day back
           {nombre("20261202"), false},  // a day past that, in a week already kept
           {nombre("20261201"), false},  // past the days, in a week already kept
           {nombre("20261130"), true},   // the newest of November
           {nombre("20261129"), true},   // the newest of the week before
           {nombre("20261128"), false},
           {nombre("20260131"), true},   // the newest of its month, 12 months back
           {nombre("20260101"), false},  // not the newest of its month
           {nombre("20251231"), false},  // 13 months back
           {"taller-20261216-100019-manual.db", true},
           {"taller-20261216-100009-manual.db", false},  // the 11th of its kind
           {"otra-cosa.db", true},                       // not a copy's name: never touched
       })
    EXPECT_EQ(quedan.contains(n), queda) << n;
  EXPECT_EQ(std::count_if(quedan.begin(), quedan.end(),
                          [](const std::string& n) { return n.ends_with("-manual.db"); }),
            copias::kCopiasAparte);
}

}  // namespace
