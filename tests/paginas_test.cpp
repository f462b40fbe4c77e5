// Paged lists and the wide search through the real server: cursors stable
// under new orders, refused garbage, the folded index, and the unpaged forms
// answering byte for byte as the program answered before pages existed.
#include <nlohmann/json.hpp>

#include <fstream>

#include "servidor_fixture.hpp"

using Json = nlohmann::json;

namespace {

class PaginasTest : public ServidorTest {
 protected:
  Json crear(const std::string& ruta, const Json& cuerpo) {
    auto r = post(ruta, cuerpo.dump());
    EXPECT_EQ(r->status, 201) << r->body;
    return Json::parse(r->body);
  }
  Json leer(const std::string& ruta) {
    auto r = get(ruta);
    EXPECT_EQ(r->status, 200) << ruta << ": " << r->body;
    return Json::parse(r->body);
  }
  // The ids of one page of orders.
  std::vector<int64_t> ids(const std::string& ruta, const char* lista = "ordenes") {
    std::vector<int64_t> out;
    auto pagina = leer(ruta);
    for (auto& o : pagina[lista]) out.push_back(o["id"]);
    return out;
  }
};

TEST_F(PaginasTest, PaginasEstablesMientrasEntranOrdenes) {
  for (int i = 1; i <= 7; ++i) crear("/api/ordenes", {{"equipo", "Equipo " + std::to_string(i)}});
  std::vector<int64_t> vistos;
  std::string ruta = "/api/ordenes?limite=3";
  for (int vuelta = 0; vuelta < 10; ++vuelta) {
    auto pagina = leer(ruta);
    for (auto& o : pagina["ordenes"]) vistos.push_back(o["id"]);
    // A new order between pages goes to the top, never into the pages still to come.
    crear("/api/ordenes", {{"equipo", "Nueva"}});
    if (!pagina["hay_mas"].get<bool>()) {
      EXPECT_TRUE(pagina["siguiente"].is_null());
      break;
    }
    EXPECT_EQ(pagina["siguiente"], pagina["ordenes"].back()["id"]);
    ruta = "/api/ordenes?limite=3&antes=" + std::to_string(pagina["siguiente"].get<int64_t>());
  }
  EXPECT_EQ(vistos, (std::vector<int64_t>{7, 6, 5, 4, 3, 2, 1}));
  // An exact multiple of the page size ends with hay_mas false, not an empty page after.
  auto ultima = leer("/api/ordenes?limite=2&antes=3");
  EXPECT_EQ(ultima["ordenes"].size(), 2u);
  EXPECT_FALSE(ultima["hay_mas"].get<bool>());
}

// Years of orders: pages with no search reach the oldest order, however far
// below the newest ones (a short search looks at a window of the newest only).
TEST_F(PaginasTest, PaginasSinBusquedaLleganALaPrimeraOrden) {
  ASSERT_TRUE(base->tomar()->script(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
      "INSERT INTO ordenes (equipo, marca) SELECT 'Celular', 'Moto' FROM n;"));
  EXPECT_EQ(ids("/api/ordenes?limite=2&antes=3"), (std::vector<int64_t>{2, 1}));
  EXPECT_EQ(ids("/api/ordenes?estado=recibido&limite=1&antes=2"), (std::vector<int64_t>{1}));
  auto ultima = leer("/api/ordenes?limite=3&antes=3");
  EXPECT_FALSE(ultima["hay_mas"].get<bool>());
  // The short search keeps its window of the newest 5,000 orders.
  EXPECT_EQ(ids("/api/ordenes?buscar=mo&limite=1&antes=3"), std::vector<int64_t>{});
}

TEST_F(PaginasTest, ParametrosDePaginaRechazados) {
  for (auto [ruta, error] : std::vector<std::pair<std::string, std::string>>{
           {"/api/ordenes?antes=abc", "cursor inválido"},
           {"/api/ordenes?antes=0", "cursor inválido"},
           {"/api/ordenes?antes=-5", "cursor inválido"},
           {"/api/ordenes?antes=%2B5", "cursor inválido"},
           {"/api/ordenes?antes=", "cursor inválido"},
           {"/api/ordenes?antes=99999999999999999999", "cursor inválido"},
           {"/api/ordenes?limite=0", "limite inválido"},
           {"/api/ordenes?limite=201", "limite inválido"},
           {"/api/ordenes?limite=1e3", "limite inválido"},
           {"/api/ordenes?limite=5&estado=nada", "estado inválido"},
           {"/api/ordenes?buscar=" + std::string(101, 'a'), "búsqueda demasiado larga"},
           {"/api/clientes?despues=x1", "cursor inválido"},
           {"/api/clientes?despues=4242", "cursor inválido"},
           {"/api/clientes?limite=-1", "limite inválido"}}) {
    auto r = get(ruta);
    EXPECT_EQ(r->status, 400) << ruta;
    EXPECT_EQ(r->body, Json({{"error", error}}).dump() + "\n") << ruta;
  }
  EXPECT_EQ(get("/api/ordenes?limite=200")->status, 200);
}

TEST_F(PaginasTest, BusquedaAmplia) {
  auto munoz = crear("/api/clientes", {{"nombre", "Doménica MUÑOZ"}, {"telefono", "099 123 4567"}});
  auto luis = crear("/api/clientes", {{"nombre", "Luis Peña"}, {"telefono", "0987654321"}});
  auto o1 = crear("/api/ordenes", {{"cliente_id", munoz["id"]},
                                   {"marca", "Samsung"},
                                   {"modelo", "Galaxy A15"},
                                   {"imei", "356789012345678"},
                                   {"problema", "Pantalla rota"}});
  auto o2 = crear("/api/ordenes", {{"cliente_id", luis["id"]},
                                   {"marca", "Apple"},
                                   {"modelo", "iPhone 11"},
                                   {"problema", "No carga"},
                                   {"estado", "listo"}});
  auto o3 = crear("/api/ordenes", {{"equipo", "Laptop"},
                                   {"marca", "Lenovo"},
                                   {"imei", "SN-002"},
                                   {"problema", "Teclado dañado después de 1 caída"}});
  struct Caso {
    std::string buscar;
    std::vector<int64_t> ids;
  };
  for (const auto& c :
       std::vector<Caso>{{"muñoz", {1}},
                         {"munoz", {1}},
                         {"MUÑOZ", {1}},
                         {"DOMENICA", {1}},
                         {"0991234567", {1}},    // phone typed without its spaces
                         {"123 4567", {1}},      // and with them
                         {"0987", {2}},          // phone fragment
                         {"9012345", {1}},       // IMEI fragment
                         {"sn-002", {3}},        // serial, case folded
                         {"samsung rota", {1}},  // two words, two fields
                         {"samsung carga", {}},  // every word must match
                         {"iphone luis", {2}},   // device and client name
                         {"danado", {3}},        // fault, accent folded
                         {"2", {2, 3, 1}},  // the order number first, then orders that contain it
                         {"#3", {3}},       // number with its sign
                         {"a1", {1}},       // two letters: the plain scan
                         {"pe 0987", {2}},  // a short word beside a long one
                         {"\"", {}},        // a quote is text, not syntax
                         {"sam*", {}},      // and so is a star
                         {"zzz", {}}}) {
    std::string ruta =
        "/api/ordenes?limite=10&buscar=" + httplib::detail::encode_query_param(c.buscar);
    EXPECT_EQ(ids(ruta), c.ids) << c.buscar;
  }
  // The state filter applies to the search and to the exact number alike.
  EXPECT_EQ(ids("/api/ordenes?estado=listo&buscar=a"), (std::vector<int64_t>{2}));
  EXPECT_EQ(ids("/api/ordenes?estado=listo&buscar=%231"), (std::vector<int64_t>{}));
  // The exact number is not repeated on a later page.
  EXPECT_EQ(ids("/api/ordenes?limite=1&buscar=2"), (std::vector<int64_t>{2, 3}));
  EXPECT_EQ(ids("/api/ordenes?limite=1&buscar=2&antes=3"), (std::vector<int64_t>{1}));

  // A client's new name and phone reach their orders in the index; a deleted
  // client leaves them findable by the device only.
  ASSERT_EQ(put("/api/clientes/" + std::to_string(munoz["id"].get<int64_t>()),
                Json({{"nombre", "Ñusta Quispe"}, {"telefono", "0955"}}).dump())
                ->status,
            200);
  EXPECT_EQ(ids("/api/ordenes?buscar=munoz"), (std::vector<int64_t>{}));
  EXPECT_EQ(ids("/api/ordenes?buscar=nusta"), (std::vector<int64_t>{1}));
  ASSERT_EQ(del("/api/clientes/" + std::to_string(luis["id"].get<int64_t>()))->status, 204);
  EXPECT_EQ(ids("/api/ordenes?buscar=luis"), (std::vector<int64_t>{}));
  EXPECT_EQ(ids("/api/ordenes?buscar=iphone"), (std::vector<int64_t>{2}));
  // An edited and a deleted order.
  auto cambio = o3;
  cambio.erase("id");
  cambio["marca"] = "Dell";
  ASSERT_EQ(put("/api/ordenes/3", cambio.dump())->status, 200);
  EXPECT_EQ(ids("/api/ordenes?buscar=lenovo"), (std::vector<int64_t>{}));
  EXPECT_EQ(ids("/api/ordenes?buscar=dell"), (std::vector<int64_t>{3}));
  ASSERT_EQ(del("/api/ordenes/1")->status, 204);
  EXPECT_EQ(ids("/api/ordenes?buscar=galaxy"), (std::vector<int64_t>{}));
  (void)o1;
  (void)o2;
}

TEST_F(PaginasTest, ClientesPorPaginasYBusqueda) {
  for (auto nombre : {"beto", "Ana", "Álvaro", "carla", "ana", "Bruno"})
    crear("/api/clientes", {{"nombre", nombre}, {"telefono", "09" + std::string(nombre)}});
  std::vector<std::string> nombres;
  std::string ruta = "/api/clientes?limite=2";
  for (;;) {
    auto pagina = leer(ruta);
    for (auto& c : pagina["clientes"]) nombres.push_back(c["nombre"]);
    if (!pagina["hay_mas"].get<bool>()) break;
    ruta = "/api/clientes?limite=2&despues=" + std::to_string(pagina["siguiente"].get<int64_t>());
  }
  // The order of the unpaged list: by name ignoring ASCII case, equal names by id.
  std::vector<std::string> todos;
  auto lista = leer("/api/clientes");
  for (auto& c : lista) todos.push_back(c["nombre"]);
  EXPECT_EQ(nombres, todos);
  EXPECT_EQ(nombres, (std::vector<std::string>{"Ana", "ana", "beto", "Bruno", "carla", "Álvaro"}));
  for (auto [buscar, esperado] :
       std::vector<std::pair<std::string, std::vector<std::string>>>{{"alvaro", {"Álvaro"}},
                                                                     {"ANA", {"Ana", "ana"}},
                                                                     {"an", {"Ana", "ana"}},
                                                                     {"09bru", {"Bruno"}},
                                                                     {"nadie", {}}}) {
    std::vector<std::string> vistos;
    auto pagina =
        leer("/api/clientes?limite=8&buscar=" + httplib::detail::encode_query_param(buscar));
    for (auto& c : pagina["clientes"]) vistos.push_back(c["nombre"]);
    EXPECT_EQ(vistos, esperado) << buscar;
  }
}

// The database and answers kept in tests/datos/v0 were made by the program
// before pages existed: the same file must give the same bytes now.
class RespuestasAnteriores : public ServidorTest {
 protected:
  void SetUp() override {
    auto origen = fs::path(FUENTES_DIR) / "tests" / "datos" / "v0";
    fs::copy_file(origen / "taller.db", carpeta.ruta / "taller.db");
    ServidorTest::SetUp();
  }
  void ajustarArranque(app::Arranque& a) override {
    auto clave =
        cripto::CargarClave(fs::path(FUENTES_DIR) / "tests" / "datos" / "v0" / "clave.bin");
    ASSERT_TRUE(clave.has_value());
    a.clave = *clave;
  }
};

TEST_F(RespuestasAnteriores, FormasSinPaginaIgualesByteAByte) {
  std::ifstream f(fs::path(FUENTES_DIR) / "tests" / "datos" / "v0" / "respuestas.txt");
  std::string ruta, cuerpo;
  int casos = 0;
  while (std::getline(f, ruta) && std::getline(f, cuerpo)) {
    ++casos;
    auto r = get(ruta);
    EXPECT_EQ(r->status, 200) << ruta;
    EXPECT_EQ(r->body, cuerpo + "\n") << ruta;
  }
  EXPECT_GE(casos, 10);
}

}  // namespace
