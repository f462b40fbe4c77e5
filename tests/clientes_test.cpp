// Clients through the real server: create, read, search, update, delete.
#include <nlohmann/json.hpp>

#include <set>

#include "servidor_fixture.hpp"

using Json = nlohmann::json;

namespace {

// Drives the client routes over HTTP and checks the status, the body and what stays stored. crear
// posts a client and hands back its id, nombres turns a list answer into names in the order
// received, and filas asks the database itself instead of the server. The tests create the clients
// they need and then read, change or delete them, so a wrong write shows up in a later read, list
// or count.
class ClientesTest : public ServidorTest {
 protected:
  // The status check does not stop the test, since a fatal one needs a function returning void; an
  // answer without an id gives 0.
  int64_t crear(const Json& cuerpo) {
    auto r = post("/api/clientes", cuerpo.dump());
    EXPECT_EQ(r->status, 201) << r->body;
    return Json::parse(r->body).value("id", int64_t{0});
  }
  Json cuerpo(const httplib::Result& r) { return Json::parse(r->body); }
  std::vector<std::string> nombres(const std::string& ruta) {
    std::vector<std::string> out;
    for (auto& c : cuerpo(get(ruta))) out.push_back(c["nombre"]);
    return out;
  }
  // Returns the first column of the first row, so the query must yield one number, such as a
  // count.
  int64_t filas(const char* sql) {
    auto c = base->tomar();
    auto st = c->preparar(sql);
    EXPECT_TRUE(st && st->paso().value_or(false));
    return st->entero(0);
  }
};

TEST_F(ClientesTest, CrearLeerActualizarYBorrar) {
  auto r = get("/api/clientes");
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "[]\n");
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json; charset=utf-8");

  // The name is trimmed; the other texts are kept exactly as sent.
  r = post(
      "/api/clientes",
      R"({"id":99,"nombre":"  Ana  ","telefono":" 0991 ","email":"a@x","notas":"n","creado_en":"x"})");
  ASSERT_EQ(r->status, 201);
  auto c = cuerpo(r);
  // The id sent is not used: the row gets its own.
  EXPECT_NE(c["id"], 99);
  EXPECT_EQ(c["nombre"], "Ana");
  EXPECT_EQ(c["telefono"], " 0991 ");
  EXPECT_EQ(c["email"], "a@x");
  EXPECT_EQ(c["notas"], "n");
  // 19 characters is the length of a time such as 2024-03-07 09:05:59, so the "x" sent was not
  // kept.
  EXPECT_EQ(c["creado_en"].get<std::string>().size(), 19u) << c;
  auto ruta = "/api/clientes/" + std::to_string(c["id"].get<int64_t>());
  EXPECT_EQ(cuerpo(get(ruta)), c);

  // A PUT replaces all four fields: keys left out become empty.
  r = put(ruta, R"({"nombre":"Ana María"})");
  ASSERT_EQ(r->status, 200);
  auto a = cuerpo(r);
  EXPECT_EQ(a["nombre"], "Ana María");
  EXPECT_EQ(a["telefono"], "");
  EXPECT_EQ(a["email"], "");
  EXPECT_EQ(a["notas"], "");
  // Leaving creado_en out must not clear it, unlike the other fields left out.
  EXPECT_EQ(a["creado_en"], c["creado_en"]);

  EXPECT_EQ(del(ruta)->status, 204);
  r = del(ruta);
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(cuerpo(r)["error"], "no encontrado");
}

TEST_F(ClientesTest, RespuestasDeError) {
  crear({{"nombre", "Beto"}});
  // The row with /abc and a body that is not JSON must complain of the id, so the id is checked
  // before the body. A name made of a no-break space and a tab counts as blank, so trimming has to
  // go beyond ASCII.
  comprobarErrores({
      {"POST", "/api/clientes", "", 400, "el cuerpo de la solicitud está vacío"},
      {"POST", "/api/clientes", R"({"nombre":"   "})", 400, "el nombre es obligatorio"},
      {"POST", "/api/clientes", R"({"nombre":"\u00a0\t"})", 400, "el nombre es obligatorio"},
      {"POST", "/api/clientes", R"({"nombre":"Ana","apellido":"P"})", 400,
       "json: unknown field \"apellido\""},
      {"PUT", "/api/clientes/1", R"({"nombre":""})", 400, "el nombre es obligatorio"},
      {"PUT", "/api/clientes/0", R"({"nombre":"x"})", 400, "id inválido"},
      {"PUT", "/api/clientes/abc", "no es Json", 400, "id inválido"},
      {"PUT", "/api/clientes/-3", R"({"nombre":"x"})", 400, "id inválido"},
      {"PUT", "/api/clientes/999", R"({"nombre":"x"})", 404, "no encontrado"},
      {"GET", "/api/clientes/999", "", 404, "no encontrado"},
      {"GET", "/api/clientes/x1", "", 400, "id inválido"},
      {"DELETE", "/api/clientes/0", "", 400, "id inválido"},
      {"DELETE", "/api/clientes/999", "", 404, "no encontrado"},
  });
  // Nothing refused was stored or changed.
  EXPECT_EQ(nombres("/api/clientes"), std::vector<std::string>{"Beto"});
}

TEST_F(ClientesTest, BusquedaYOrden) {
  crear({{"nombre", "Beto"}, {"telefono", "0991234"}});
  crear({{"nombre", "ana"}});
  crear({{"nombre", "Mariana"}, {"telefono", "022"}});
  crear({{"nombre", "ANA"}, {"telefono", "55099"}});
  crear({{"nombre", "Ángela"}});
  crear({{"nombre", "Zoe"}, {"telefono", "0_1"}});

  // Two encoded spaces trim down to no search at all, which lists everyone.
  auto todos = nombres("/api/clientes?q=%20%20");
  ASSERT_EQ(todos.size(), 6u);
  // ana and ANA compare equal and both precede Beto; Á is not an ASCII letter.
  EXPECT_EQ((std::set<std::string>{todos[0], todos[1]}), (std::set<std::string>{"ana", "ANA"}));
  // Ángela comes after Zoe because the first UTF-8 byte of Á, 0xC3, is above every ASCII letter.
  EXPECT_EQ(std::vector<std::string>(todos.begin() + 2, todos.end()),
            (std::vector<std::string>{"Beto", "Mariana", "Zoe", "Ángela"}));

  struct Caso {
    std::string q;
    std::set<std::string> esperados;
  };
  // A search matches anywhere in the name or the phone: 099 finds Beto by 0991234 and ANA by
  // 55099. With _ standing for one character, _1 finds Zoe by 0_1 and also Beto, by the 91 in
  // 0991234.
  for (const auto& c : std::vector<Caso>{
           {"ana", {"ana", "ANA", "Mariana"}},
           {" Ana ", {"ana", "ANA", "Mariana"}},
           {"099", {"Beto", "ANA"}},
           {"ángela", {}},  // non-ASCII letters match only in the same case
           {"Ángela", {"Ángela"}},
           {"_1", {"Zoe", "Beto"}},  // the user's _ is a wildcard, as typed
           {"nadie", {}},
       }) {
    auto lista = nombres("/api/clientes?q=" + httplib::detail::encode_query_param(c.q));
    // Compared as sets, because the order was settled above.
    EXPECT_EQ(std::set<std::string>(lista.begin(), lista.end()), c.esperados) << c.q;
  }
  EXPECT_EQ(get("/api/clientes?q=nadie")->body, "[]\n");
}

TEST_F(ClientesTest, BorrarUnClienteConOrdenesLasDejaSinCliente) {
  auto id = crear({{"nombre", "Ana"}, {"telefono", "0991"}});
  auto r = post("/api/ordenes", Json({{"cliente_id", id}, {"equipo", "Celular"}}).dump());
  ASSERT_EQ(r->status, 201);
  auto orden = cuerpo(r);
  EXPECT_EQ(orden["cliente_nombre"], "Ana");
  EXPECT_EQ(orden["cliente_tel"], "0991");

  EXPECT_EQ(del("/api/clientes/" + std::to_string(id))->status, 204);
  auto leida = cuerpo(get("/api/ordenes/" + std::to_string(orden["id"].get<int64_t>())));
  // The key stays with a null value, while the name and phone, which belonged to the client, are
  // left out of the answer altogether.
  EXPECT_TRUE(leida["cliente_id"].is_null()) << leida;
  EXPECT_FALSE(leida.contains("cliente_nombre")) << leida;
  EXPECT_FALSE(leida.contains("cliente_tel")) << leida;
  // Asks the table itself whether deleting the client took the order along.
  EXPECT_EQ(filas("SELECT COUNT(*) FROM ordenes"), 1);
}

}  // namespace
