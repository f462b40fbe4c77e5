// Phones written the way each country writes them: the national number,
// search by phone through the real server, and the same line on two clients.
#include <nlohmann/json.hpp>

#include "servidor_fixture.hpp"
#include "telefono.hpp"

using Json = nlohmann::json;

namespace {

// Checks phone handling at two levels. The first tests call telefonoNacional and pareceTelefono
// directly with tables of written forms. The others go through the server: they store a country
// with ajustes, create clients whose phones are written in mixed ways, then search for them in
// other notations. The country code links both levels, since it decides which prefixes are
// dropped, so it is set before a test creates or searches anything. The helpers reduce a response
// to a list of names that is compared whole, so an extra match fails just as a missing one does.
TEST(Telefono, NumeroNacionalPorPais) {
  struct Caso {
    const char* pais;
    const char* escrito;
    const char* nacional;
  };
  // With country 54, "011 15 4321-8765" loses the trunk 0 and the 15 after area code 11, leaving
  // 1143218765. "15 4321 8765" has no area code, so eight digits remain. A foreign number keeps
  // its + and country code, so it cannot be taken for a local one. With no country set, a leading
  // 0 is still dropped.
  for (const auto& c : std::vector<Caso>{
           // Argentina: trunk 0, mobile 15 after the area code, 9 after +54.
           {"54", "11 4321 8765", "1143218765"},
           {"54", "11-4321-8765", "1143218765"},
           {"54", "011 15 4321-8765", "1143218765"},
           {"54", "+54 9 11 4321 8765", "1143218765"},
           {"54", "+54 11 4321 8765", "1143218765"},
           {"54", "5491143218765", "1143218765"},
           {"54", "0351 15 123-4567", "3511234567"},
           {"54", "(0294) 15 412-3456", "2944123456"},
           {"54", "15 4321 8765", "43218765"},
           {"54", "00 54 9 11 4321 8765", "1143218765"},
           // Ecuador: trunk 0.
           {"593", "098-926-0564", "989260564"},
           {"593", "0989260564", "989260564"},
           {"593", "+593 98 926 0564", "989260564"},
           {"593", "593989260564", "989260564"},
           {"593", "(02) 234-5678", "22345678"},
           // Chile: mobiles start with 9, no trunk today (an old 0 dropped).
           {"56", "+56 9 8765 4321", "987654321"},
           {"56", "9 8765 4321", "987654321"},
           {"56", "09 8765 4321", "987654321"},
           // Colombia: ten digits, no trunk.
           {"57", "+57 300 123 4567", "3001234567"},
           {"57", "300-123-4567", "3001234567"},
           // Mexico: the former mobile 1 after +52 and the 044/045/01 prefixes.
           {"52", "+52 1 55 1234 5678", "5512345678"},
           {"52", "+52 55 1234 5678", "5512345678"},
           {"52", "044 55 1234 5678", "5512345678"},
           {"52", "55 1234 5678", "5512345678"},
           // Another country's number in international form stays whole.
           {"593", "+54 9 11 4321 8765", "+5491143218765"},
           {"54", "+1 (305) 555-1234", "+13055551234"},
           {"", "099 123 4567", "991234567"},
       }) {
    EXPECT_EQ(telefonoNacional(c.escrito, c.pais), c.nacional) << c.pais << " " << c.escrito;
  }
}

TEST(Telefono, LoQueSeBuscaComoTelefono) {
  // The rows pin the limit on digits, not characters: "(02) 234-5" has six and passes, while "+54
  // 9 11" and "12345" have five and fail. "A15 2023" also has six digits, but its letter makes it
  // ordinary text. The upper end stays open enough for a run of 15 digits.
  for (auto [texto, es] : std::vector<std::pair<const char*, bool>>{{"11-4321-8765", true},
                                                                    {"+54 9 11 43", true},
                                                                    {"+54 9 11", false},
                                                                    {"(02) 234-5", true},
                                                                    {"12345", false},
                                                                    {"1234", false},
                                                                    {"A15 2023", false},
                                                                    {"358240051111110", true}}) {
    EXPECT_EQ(pareceTelefono(texto), es) << texto;
  }
}

class TelefonosHTTP : public ServidorTest {
 protected:
  // Uses EXPECT because gtest's ASSERT macros return without a value and do not compile in a
  // function that returns one.
  int64_t crearCliente(const std::string& nombre, const std::string& tel) {
    auto r = post("/api/clientes", Json{{"nombre", nombre}, {"telefono", tel}}.dump());
    EXPECT_EQ(r->status, 201) << r->body;
    return Json::parse(r->body)["id"];
  }
  // Keeps the server's order and any duplicates, so comparing the result also checks both.
  std::vector<std::string> nombres(const std::string& ruta) {
    auto r = get(ruta);
    EXPECT_EQ(r->status, 200) << ruta << " " << r->body;
    auto j = Json::parse(r->body);
    // Accepts a bare array as well as an object that wraps the list under "clientes" or "ordenes",
    // so one helper serves the client and order routes.
    if (j.is_object()) j = j.contains("clientes") ? j["clientes"] : j["ordenes"];
    std::vector<std::string> out;
    // A client carries its own "nombre"; an order is identified by "cliente_nombre" instead.
    for (auto& x : j) out.push_back(x.contains("nombre") ? x["nombre"] : x["cliente_nombre"]);
    return out;
  }
  // Encoding matters most for the +: left raw in a query string it is read as a space, and "+54 9
  // 11..." would lose its international mark.
  static std::string url(const std::string& s) { return httplib::detail::encode_query_param(s); }
};

TEST_F(TelefonosHTTP, SeEncuentraComoSeaQueSeEscriba) {
  ajustes({{"nombre", "Taller"}, {"codigo_pais", "54"}});
  // Lucía and Otro share the digits 114321, so a search that matched only the start of the number
  // would return both.
  crearCliente("Lucía Fernández", "11 4321 8765");
  crearCliente("Marcos Díaz", "011 15 5555-1234");
  crearCliente("Otro", "11 4321 0000");
  struct Caso {
    const char* escrito;
    const char* quien;
  };
  for (const auto& c : std::vector<Caso>{
           {"11-4321-8765", "Lucía Fernández"},
           {"+54 9 11 4321 8765", "Lucía Fernández"},
           {"011 15 4321 8765", "Lucía Fernández"},
           {"4321-8765", "Lucía Fernández"},
           {"11 5555 1234", "Marcos Díaz"},
           {"+54 9 11 5555-1234", "Marcos Díaz"},
           {"15-5555-1234", "Marcos Díaz"},
       }) {
    // "4321-8765" has no area code and must match the tail of 1143218765. "15-5555-1234" comes
    // down to 55551234, which must match inside Marcos's 1155551234.
    auto buscar = url(c.escrito);
    // The same text goes through both search parameters, buscar with a limit and q, which must
    // agree.
    EXPECT_EQ(nombres("/api/clientes?limite=20&buscar=" + buscar),
              std::vector<std::string>{c.quien})
        << c.escrito;
    EXPECT_EQ(nombres("/api/clientes?q=" + buscar), std::vector<std::string>{c.quien}) << c.escrito;
  }
}

TEST_F(TelefonosHTTP, LasOrdenesSeBuscanPorLosDigitosDelTelefono) {
  ajustes({{"nombre", "Taller"}, {"codigo_pais", "593"}});
  auto lucia = crearCliente("Lucía Fernández", "0989260564");
  auto otro = crearCliente("Otro", "11 4321 8765");
  // Both clients get an order, so a search that ignored the phone would list two names. ASSERT
  // stops here because the searches mean nothing without the orders.
  for (auto id : {lucia, otro})
    ASSERT_EQ(post("/api/ordenes", Json{{"equipo", "Celular"}, {"cliente_id", id}}.dump())->status,
              201);
  for (const char* escrito : {"098-926-0564", "+593 98 926 0564", "98 926 0564"})
    EXPECT_EQ(nombres("/api/ordenes?limite=20&buscar=" + url(escrito)),
              std::vector<std::string>{"Lucía Fernández"})
        << escrito;
  // This number is not written in the shop country's style, yet its digits still find it whatever
  // the separators.
  EXPECT_EQ(nombres("/api/ordenes?limite=20&buscar=" + url("11-4321-8765")),
            std::vector<std::string>{"Otro"});
}

TEST_F(TelefonosHTTP, ElMismoNumeroEnOtroClienteSeAvisa) {
  ajustes({{"nombre", "Taller"}, {"codigo_pais", "593"}});
  auto lucia = crearCliente("Lucía Fernández", "098-926-0564");
  crearCliente("Pedro", "0991112222");
  // The telefono parameter compares national forms: "098-926-0564" and "+593 98 926 0564" both
  // become 989260564.
  EXPECT_EQ(nombres("/api/clientes?telefono=" + url("+593 98 926 0564")),
            std::vector<std::string>{"Lucía Fernández"});
  // salvo leaves out one client id, so a client being edited is not reported as a duplicate of
  // itself.
  EXPECT_EQ(nombres("/api/clientes?telefono=0989260564&salvo=" + std::to_string(lucia)),
            std::vector<std::string>{});
  // One digit off at the end is a different line.
  EXPECT_EQ(nombres("/api/clientes?telefono=0989260565"), std::vector<std::string>{});
  EXPECT_EQ(nombres("/api/clientes?telefono=123"), std::vector<std::string>{}) << "too short";
  // A salvo that is not a number is refused with 400 rather than ignored.
  EXPECT_EQ(get("/api/clientes?telefono=099&salvo=x")->status, 400);

  // The shop's country decides the national form: a new one rekeys every phone.
  crearCliente("Ana", "011 15 4321-8765");
  // Under 593 only the leading 0 of Ana's phone goes, giving 111543218765 with the 15 still
  // inside, so 1143218765 does not match. Under 54 the 15 is dropped too and the same search finds
  // her, without her record being saved again.
  EXPECT_EQ(nombres("/api/clientes?telefono=" + url("11 4321 8765")), std::vector<std::string>{});
  ajustes({{"nombre", "Taller"}, {"codigo_pais", "54"}});
  EXPECT_EQ(nombres("/api/clientes?telefono=" + url("11 4321 8765")),
            std::vector<std::string>{"Ana"});
}

}  // namespace
