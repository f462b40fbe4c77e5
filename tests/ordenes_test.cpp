// Work orders through the real server: body checks, listing, the field
// cipher as stored in the file, return without repair, signature, counts and
// catalogue.
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string_view>
#include <vector>

#include "servidor_fixture.hpp"

using Json = nlohmann::json;

namespace {

// Fixture that drives the server over HTTP and also reaches behind it. Requests go through crear,
// leer and ids, while crudo and sql work directly on the database, so a test can compare what the
// API shows with what is stored, or plant values that the API would refuse.
class OrdenesTest : public ServidorTest {
 protected:
  // A fixed key of 32 bytes, each with the value 7, turns on the field cipher with the same key in
  // each run.
  void ajustarArranque(app::Arranque& a) override { a.clave = cripto::Clave(32, 7); }
  // Returns the server's answer, not the body sent, so callers see the assigned id and the
  // normalised fields. A refused order is recorded as a failure here.
  Json crear(const Json& cuerpo) {
    auto r = post("/api/ordenes", cuerpo.dump());
    EXPECT_EQ(r->status, 201) << r->body;
    return Json::parse(r->body);
  }
  std::string ruta(const Json& o, const std::string& resto = "") {
    return "/api/ordenes/" + std::to_string(o["id"].get<int64_t>()) + resto;
  }
  Json leer(const std::string& r) { return Json::parse(get(r)->body); }
  // The ids keep the order of the answer, so comparing them checks the sorting too.
  std::vector<int64_t> ids(const std::string& r) {
    std::vector<int64_t> out;
    for (auto& o : leer(r)) out.push_back(o["id"]);
    return out;
  }
  // A column as it lies in the database file.
  std::string crudo(const std::string& columna, int64_t id) {
    // The column name is joined into the text because SQL cannot bind identifiers; the id is
    // bound. It has to be a name written in the test.
    auto c = base->tomar();
    auto st = c->consulta("SELECT " + columna + " FROM ordenes WHERE id = ?", id);
    // value_or(false) makes a database error count the same as a missing row.
    EXPECT_TRUE(st && st->paso().value_or(false));
    return st->texto(0);
  }
  // ASSERT macros need a function that returns void, which is why the helpers that return a value
  // use EXPECT instead. A failure here ends this helper, not the test that called it.
  void sql(const std::string& s) { ASSERT_TRUE(base->tomar()->script(s.c_str())); }
};

TEST_F(OrdenesTest, CrearCompletaYDevuelveLoGuardado) {
  auto cli = Json::parse(post("/api/clientes", R"({"nombre":"Ana","telefono":"0991"})")->body);
  // The body also carries fields that the server decides itself: id, tiene_firma,
  // devolucion_reembolso and cliente_nombre. They must be accepted but ignored, which lets a
  // client send back a whole order it has read, as later tests do with o.dump().
  auto o = crear({{"id", 77},
                  {"cliente_id", cli["id"]},
                  {"marca", " Samsung "},
                  {"modelo", "A15 "},
                  {"costo", 50},
                  {"abono", 20.5},
                  {"tiene_firma", true},
                  {"devolucion_reembolso", 9},
                  {"cliente_nombre", "otro"}});
  EXPECT_NE(o["id"], 77);
  // No equipo was sent, so it is built from the trimmed brand and model: " Samsung " and "A15 "
  // give "Samsung A15".
  EXPECT_EQ(o["equipo"], "Samsung A15");
  EXPECT_EQ(o["marca"], "Samsung");
  EXPECT_EQ(o["modelo"], "A15");
  EXPECT_EQ(o["estado"], "recibido");
  EXPECT_EQ(o["cliente_nombre"], "Ana");
  EXPECT_EQ(o["cliente_tel"], "0991");
  EXPECT_EQ(o["tiene_firma"], false);
  EXPECT_EQ(o["devolucion_reembolso"], 0);
  EXPECT_EQ(o["abono"], 20.5);
  // The time changes with each run, so just the length of the text is checked.
  EXPECT_EQ(o["creado_en"].get<std::string>().size(), 19u);
  EXPECT_EQ(o["actualizado_en"].get<std::string>().size(), 19u);
  // The answer to the creation must equal a later read, field by field.
  EXPECT_EQ(leer(ruta(o)), o);

  // A lone model gives the device kind without a stray blank; no client is null.
  auto solo = crear({{"modelo", " iPhone 11"}, {"cliente_id", nullptr}});
  EXPECT_EQ(solo["equipo"], "iPhone 11");
  EXPECT_TRUE(solo["cliente_id"].is_null());
  // cliente_id is present as null, but the name key is left out altogether.
  EXPECT_FALSE(solo.contains("cliente_nombre"));
}

TEST_F(OrdenesTest, RespuestasDeError) {
  auto o = crear({{"equipo", "Tablet"}});
  const std::string mia = ruta(o);
  // The order of the checks matters: a bad id is reported even when the body is not JSON, so the
  // id is looked at first. In a body the state must match exactly, and both a capital letter and a
  // trailing blank are refused.
  comprobarErrores({
      {"POST", "/api/ordenes", "", 400, "el cuerpo de la solicitud está vacío"},
      {"POST", "/api/ordenes", R"({"equipo":" ","marca":"\t","modelo":""})", 400,
       "indica al menos el tipo de equipo, la marca o el modelo"},
      {"POST", "/api/ordenes", R"({"equipo":"x","estado":"Listo"})", 400, "estado inválido"},
      {"POST", "/api/ordenes", R"({"equipo":"x","estado":"listo "})", 400, "estado inválido"},
      {"POST", "/api/ordenes", R"({"equipo":"x","color":"rojo"})", 400,
       "json: unknown field \"color\""},
      {"PUT", mia, R"({"equipo":"x","estado":"en_proceso"})", 400, "estado inválido"},
      {"PUT", "/api/ordenes/0", "{}", 400, "id inválido"},
      {"PUT", "/api/ordenes/-2", "{}", 400, "id inválido"},
      {"PUT", "/api/ordenes/abc", "no es json", 400, "id inválido"},
      {"PUT", "/api/ordenes/999", R"({"equipo":"x"})", 404, "no encontrado"},
      {"GET", "/api/ordenes/999", "", 404, "no encontrado"},
      {"GET", "/api/ordenes/x", "", 400, "id inválido"},
      {"GET", "/api/ordenes?estado=x", "", 400, "estado inválido"},
      {"DELETE", "/api/ordenes/0", "", 400, "id inválido"},
      {"DELETE", "/api/ordenes/999", "", 404, "no encontrado"},
  });
  // A client that does not exist is refused by the database and nothing is stored.
  auto r = post("/api/ordenes", R"({"equipo":"x","cliente_id":999})");
  EXPECT_EQ(r->status, 500);
  EXPECT_TRUE(Json::parse(r->body)["error"].get<std::string>().starts_with("error interno: "));
  // The order created at the start is still the only one, so no refused POST stored anything.
  EXPECT_EQ(ids("/api/ordenes"), std::vector<int64_t>{o["id"]});
  EXPECT_EQ(leer(mia)["estado"], "recibido");
}

TEST_F(OrdenesTest, ListarFiltraPorEstadoYTexto) {
  // With no orders the answer is an empty array, not null, and it ends in a newline.
  EXPECT_EQ(get("/api/ordenes")->body, "[]\n");
  auto cli = Json::parse(post("/api/clientes", R"({"nombre":"Mariana","telefono":"0987"})")->body);
  auto a = crear({{"equipo", "Celular"}, {"marca", "Apple"}, {"estado", "listo"}});
  auto b = crear({{"equipo", "Laptop"}, {"cliente_id", cli["id"]}, {"estado", "listo"}});
  auto c = crear({{"equipo", "Celular"}, {"imei", "35-123"}, {"problema", "pantalla apple"}});
  int64_t A = a["id"], B = b["id"], C = c["id"];
  struct Caso {
    std::string consulta;
    std::vector<int64_t> esperados;
  };
  // The newest order comes first. An empty estado means no filter, and blanks around it are
  // trimmed, unlike in a body. Both filters must hold at once: listo gives B and A, cel gives C
  // and A, so together they leave A.
  for (const auto& k : std::vector<Caso>{
           {"", {C, B, A}},
           {"?estado=", {C, B, A}},
           {"?estado=%20listo%20", {B, A}},
           {"?q=celular", {C, A}},
           {"?q=apple", {A}},  // the problem text is not searched
           {"?q=35-1", {C}},
           {"?q=mari", {B}},  // client name is searched
           {"?q=0987", {}},   // client phone is not
           {"?estado=listo&q=cel", {A}},
           {"?estado=recibido&q=laptop", {}},
       }) {
    EXPECT_EQ(ids("/api/ordenes" + k.consulta), k.esperados) << k.consulta;
  }
}

TEST_F(OrdenesTest, PatronYPinSeGuardanCifradosYSeLeenEnClaro) {
  auto o = crear({{"equipo", "Celular"}, {"patron", "1-2-3-6-9"}, {"pin", "1234"}});
  int64_t id = o["id"];
  EXPECT_EQ(o["patron"], "1-2-3-6-9");
  EXPECT_EQ(o["pin"], "1234");
  auto pin = crudo("pin", id);
  EXPECT_TRUE(pin.starts_with("enc:")) << pin;
  // The prefix takes 4 of the 47 characters. The other 43 are the length of 32 bytes in base64
  // without padding; the PIN accounts for 4 of those bytes and what the cipher adds for 28.
  EXPECT_EQ(pin.size(), 47u) << pin;
  EXPECT_TRUE(crudo("patron", id).starts_with("enc:"));

  // Saving the same PIN again stores a new text with a fresh nonce.
  ASSERT_EQ(put(ruta(o), o.dump())->status, 200);
  EXPECT_NE(crudo("pin", id), pin);
  EXPECT_EQ(leer(ruta(o))["pin"], "1234");

  // A PUT that leaves them out clears both; empty stays empty, not encrypted.
  auto sin = Json::parse(put(ruta(o), R"({"equipo":"Celular"})")->body);
  // PUT replaces the order instead of merging into it, so a client that wants to keep the PIN must
  // send it again.
  EXPECT_EQ(sin["pin"], "");
  EXPECT_EQ(sin["patron"], "");
  EXPECT_EQ(crudo("pin", id), "");
  EXPECT_EQ(crudo("patron", id), "");
}

TEST_F(OrdenesTest, ValoresAntiguosYDanados) {
  auto o = crear({{"equipo", "Celular"}});
  int64_t id = o["id"];
  struct Caso {
    std::string guardado, leido;
  };
  // A value without the enc: prefix is returned as it stands. With the prefix, anything that
  // cannot be opened reads as empty, so one damaged field does not make the whole order
  // unreadable. The 60 letters decode to 45 bytes, long enough to reach the decryption itself and
  // fail there.
  for (const auto& c : std::vector<Caso>{
           {"4321", "4321"},                     // stored before the cipher existed
           {"enc:no-es-base64!", ""},            // damaged
           {"enc:AAAA", ""},                     // shorter than a nonce
           {"enc:" + std::string(60, 'A'), ""},  // sealed under another key
       }) {
    sql("UPDATE ordenes SET pin = '" + c.guardado + "' WHERE id = " + std::to_string(id));
    EXPECT_EQ(leer(ruta(o))["pin"], c.leido) << c.guardado;
    // The list is checked as well as the single order, because both must decrypt.
    EXPECT_EQ(leer("/api/ordenes")[0]["pin"], c.leido) << c.guardado;
  }
  // The next save of a plain legacy value stores it encrypted.
  sql("UPDATE ordenes SET pin = '4321' WHERE id = " + std::to_string(id));
  // The order is read first so that the PUT carries the PIN in clear, just as a client would send
  // it.
  auto leida = leer(ruta(o));
  ASSERT_EQ(put(ruta(o), leida.dump())->status, 200);
  EXPECT_TRUE(crudo("pin", id).starts_with("enc:"));
  EXPECT_EQ(leer(ruta(o))["pin"], "4321");
}

TEST_F(OrdenesTest, DevolverSinReparar) {
  struct Caso {
    std::string nombre;
    Json cuerpo;
    double costo, abono, reembolso;
  };
  // The deposit is 20 in each row. The charge becomes the cost, the shop keeps the smaller of
  // charge and deposit, and the rest is refunded: charging 5 keeps 5 and returns 15, charging 30
  // keeps 20 and returns 0. Without cobrar the amount is ignored, and a negative amount counts as
  // 0.
  for (const auto& c : std::vector<Caso>{
           {"cobra 5", {{"motivo", "sin repuesto"}, {"cobrar", true}, {"monto", 5}}, 5, 5, 15},
           {"cobra 30", {{"motivo", "x"}, {"cobrar", true}, {"monto", 30}}, 30, 20, 0},
           {"no cobra", {{"motivo", "x"}, {"cobrar", false}, {"monto", 40}}, 0, 0, 20},
           {"monto negativo", {{"motivo", "x"}, {"cobrar", true}, {"monto", -5}}, 0, 0, 20},
       }) {
    // Each case needs a new order, since a return overwrites both cost and deposit.
    auto o = crear({{"equipo", "Celular"}, {"costo", 50}, {"abono", 20}, {"estado", "reparacion"}});
    auto r = post(ruta(o, "/devolucion"), c.cuerpo.dump());
    ASSERT_EQ(r->status, 200) << c.nombre << " " << r->body;
    auto d = Json::parse(r->body);
    EXPECT_EQ(d["estado"], "devuelto") << c.nombre;
    EXPECT_EQ(d["costo"], c.costo) << c.nombre;
    EXPECT_EQ(d["abono"], c.abono) << c.nombre;
    EXPECT_EQ(d["devolucion_reembolso"], c.reembolso) << c.nombre;
  }

  // A second return starts from the reduced deposit.
  auto o = crear({{"equipo", "Celular"}, {"costo", 50}, {"abono", 20}});
  auto d = Json::parse(
      post(ruta(o, "/devolucion"), R"({"motivo":"  no quiso  ","detalle":" caro "})")->body);
  EXPECT_EQ(d["devolucion_motivo"], "no quiso");
  EXPECT_EQ(d["devolucion_detalle"], "caro");
  EXPECT_EQ(d["abono"], 0);
  EXPECT_EQ(d["devolucion_reembolso"], 20);
  d = Json::parse(post(ruta(o, "/devolucion"), R"({"motivo":"otra vez"})")->body);
  // The first return already brought the deposit down to 0, so nothing is left to refund the
  // second time.
  EXPECT_EQ(d["devolucion_reembolso"], 0);

  // An update keeps the recorded return, also when it leaves "devuelto".
  auto u = Json::parse(put(ruta(o), R"({"equipo":"Celular","estado":"entregado"})")->body);
  // The PUT did not mention the return, yet it is kept, unlike an omitted PIN or pattern.
  EXPECT_EQ(u["devolucion_motivo"], "otra vez");
  EXPECT_EQ(u["estado"], "entregado");

  struct Error {
    std::string ruta, cuerpo;
    int status;
    std::string mensaje;
  };
  for (const auto& e : std::vector<Error>{
           {ruta(o, "/devolucion"), R"({"motivo":" \t "})", 400,
            "indica el motivo de la devolución"},
           {ruta(o, "/devolucion"), "", 400, "el cuerpo de la solicitud está vacío"},
           {"/api/ordenes/999/devolucion", R"({"motivo":"x"})", 404, "no encontrado"},
           {"/api/ordenes/0/devolucion", R"({"motivo":"x"})", 400, "id inválido"}}) {
    auto res = post(e.ruta, e.cuerpo);
    EXPECT_EQ(res->status, e.status) << e.ruta << " " << e.cuerpo;
    EXPECT_EQ(Json::parse(res->body)["error"], e.mensaje) << e.ruta << " " << e.cuerpo;
  }
  // The refused requests before this line left the recorded reason untouched.
  EXPECT_EQ(leer(ruta(o))["devolucion_motivo"], "otra vez");
}

// A payment saved while the return is being recorded: the refund is worked out
// from the deposit as it stands when the return is written, and the payment
// is not overwritten by a deposit read earlier.
TEST_F(OrdenesTest, DevolverUsaElAbonoDelMomento) {
  // State shared with the SQLite callback, which gets it as a plain pointer. The callback makes no
  // assertions; it leaves its outcome in hecho and error for the test to check afterwards.
  struct Pago {
    std::string ruta;
    bool hecho = false;
    std::string error;
  } pago{base->ruta(), false, ""};
  // Fires on the server's connection when the return's transaction starts,
  // before it takes the write lock: a payment goes in through a second
  // connection just then, as another device's request would.
  auto alEmpezar = [](unsigned, void* ctx, void*, void* x) -> int {
    auto& p = *static_cast<Pago*>(ctx);
    // For a statement trace SQLite passes the SQL text as the last argument.
    std::string_view sql(static_cast<const char*>(x));
    // The flag lets the payment in once. Without it, a later transaction on this connection would
    // add another 30 and change the expected refund.
    if (p.hecho || !sql.starts_with("BEGIN IMMEDIATE")) return 0;
    p.hecho = true;
    sqlite3* otra = nullptr;
    // A trace callback must not use the connection that called it, so the payment needs one of its
    // own. The trace belongs to the first connection, so these statements do not trigger it again.
    if (sqlite3_open(p.ruta.c_str(), &otra) == SQLITE_OK) {
      sqlite3_busy_timeout(otra, 5000);
      char* msg = nullptr;
      // The SELECT yields one row per order and the test has created just one, so a single payment
      // of 3000 cents, or 30, is added.
      if (sqlite3_exec(otra, "INSERT INTO pagos (orden_id, centavos) SELECT id, 3000 FROM ordenes",
                       nullptr, nullptr, &msg) != SQLITE_OK)
        p.error = msg ? msg : "?";
      sqlite3_free(msg);
    } else {
      p.error = "abrir";
    }
    // SQLite usually hands back a handle even when opening fails, so it is closed on both paths.
    sqlite3_close(otra);
    return 0;
  };
  auto o = crear({{"equipo", "Celular"}, {"costo", 100}, {"abono", 50}});
  {
    // The inner block gives the connection back before the request is sent, so the test does not
    // hold it while the server works.
    auto c = base->tomar();
    ASSERT_TRUE(c.has_value());
    sqlite3_trace_v2(c->crudo(), SQLITE_TRACE_STMT, alEmpezar, &pago);
  }
  auto r = post(ruta(o, "/devolucion"), R"({"motivo":"x","cobrar":true,"monto":20})");
  {
    auto c = base->tomar();
    ASSERT_TRUE(c.has_value());
    // The trace holds a pointer to the local pago, so it has to be removed before the test ends.
    sqlite3_trace_v2(c->crudo(), 0, nullptr, nullptr);
  }
  // Without this check, a callback that did not fire would show up just as a wrong refund, with no
  // hint of the cause.
  ASSERT_TRUE(pago.hecho);
  ASSERT_EQ(pago.error, "");
  ASSERT_EQ(r->status, 200) << r->body;
  auto d = Json::parse(r->body);
  EXPECT_EQ(d["costo"], 20);
  EXPECT_EQ(d["abono"], 20);
  // The deposit is 50 + 30 = 80 when the return is written, and 80 - 20 = 60. Working from the 50
  // read earlier would give 30.
  EXPECT_EQ(d["devolucion_reembolso"], 60) << "the refund comes from the deposit of 80";
  EXPECT_EQ(leer(ruta(o))["devolucion_reembolso"], 60);
}

TEST_F(OrdenesTest, FirmaHastaUnMiB) {
  auto o = crear({{"equipo", "Celular"}});
  const std::string firma = ruta(o, "/firma");
  // Exactly 1,048,576 bytes must be accepted; the next request sends one more and is refused. The
  // content merely starts like a PNG, so the upload does not depend on a valid image.
  std::string justa(1 << 20, '\x89');
  justa[1] = 'P';
  auto r = post(firma, justa, "image/png");
  EXPECT_EQ(r->status, 204) << r->body;
  EXPECT_EQ(leer(ruta(o))["tiene_firma"], true);
  EXPECT_EQ(leer("/api/ordenes")[0]["tiene_firma"], true);

  r = post(firma, justa + "x", "image/png");
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(Json::parse(r->body)["error"], "la firma es demasiado grande");
  r = post(firma, "", "image/png");
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(Json::parse(r->body)["error"], "no se recibió la firma");
  r = post("/api/ordenes/999/firma", "abc", "image/png");
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(Json::parse(r->body)["error"], "no encontrado");

  // The stored bytes come back whole, always as a PNG and never cached; an
  // update of the order keeps them.
  ASSERT_EQ(put(ruta(o), R"({"equipo":"Celular","estado":"listo"})")->status, 200);
  // The query string plays no part in finding the signature. The body must still equal the first
  // upload, which shows that the refused ones did not replace it.
  r = get(firma + "?t=123");
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, justa);
  EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");

  EXPECT_EQ(del(firma)->status, 204);
  EXPECT_EQ(leer(ruta(o))["tiene_firma"], false);
  // Deleting a signature that is not there succeeds, even for an unknown order, so a repeated
  // request does no harm. A malformed id is still an error.
  EXPECT_EQ(del("/api/ordenes/999/firma")->status, 204);
  EXPECT_EQ(del("/api/ordenes/x/firma")->status, 400);
  // Reading gives the same plain 404 for a removed signature, an unknown order and a malformed id,
  // instead of the JSON errors that the other routes return.
  for (const auto& ruta404 :
       {firma, std::string("/api/ordenes/999/firma"), std::string("/api/ordenes/abc/firma")}) {
    r = get(ruta404);
    EXPECT_EQ(r->status, 404) << ruta404;
    EXPECT_EQ(r->body, "404 page not found\n") << ruta404;
  }
  // A zero-length value counts as no signature.
  sql("UPDATE ordenes SET firma = x'' WHERE id = " + std::to_string(o["id"].get<int64_t>()));
  EXPECT_EQ(leer(ruta(o))["tiene_firma"], false);
  EXPECT_EQ(get(firma)->status, 404);
}

TEST_F(OrdenesTest, ResumenPorEstado) {
  Json vacio;
  for (auto e :
       {"entregado", "devuelto", "garantia", "listo", "presupuestado", "recibido", "reparacion"})
    vacio[e] = 0;
  // The seven known states are listed with 0 even when there are no orders, so a client need not
  // handle missing keys.
  EXPECT_EQ(leer("/api/resumen"), vacio);
  crear({{"equipo", "a"}, {"estado", "listo"}});
  crear({{"equipo", "b"}, {"estado", "listo"}});
  crear({{"equipo", "c"}, {"estado", "entregado"}});
  // The API refuses this state, so the row goes in by SQL. An unknown state gets a key of its own
  // in the counts.
  sql("INSERT INTO ordenes (equipo, estado) VALUES ('viejo', 'otro')");
  // The raw body is kept because Json sorts its keys when parsing, which would hide the order in
  // which the server wrote them.
  auto r = get("/api/resumen");
  Json esperado = vacio;
  esperado["listo"] = 2;
  esperado["entregado"] = 1;
  esperado["otro"] = 1;
  EXPECT_EQ(Json::parse(r->body), esperado);
  // Keys in byte order.
  EXPECT_TRUE(r->body.starts_with(R"({"devuelto":0,"entregado":1,"garantia":0,"listo":2,)"))
      << r->body;
}

TEST_F(OrdenesTest, CatalogoDeMarcasYModelos) {
  EXPECT_EQ(get("/api/catalogo")->body, "{\"marcas\":[],\"modelos\":[]}\n");
  auto samsung = crear({{"marca", "Samsung"}, {"modelo", "A15"}});
  auto iphone = crear({{"marca", "Apple"}, {"modelo", "iPhone 11"}});
  auto apple = crear({{"marca", "apple"}});
  auto otroIphone = crear({{"marca", "Apple"}, {"modelo", "iPhone 11"}});
  // A blank brand adds neither a brand nor a pair, even though the order has a model.
  crear({{"equipo", "Tablet"}, {"marca", "   "}, {"modelo", "X"}});
  // Spellings that differ only in case stay as separate brands but sort next to each other. The
  // lower-case apple order has no model, so it adds a brand and no pair; the two equal iPhone
  // orders give one.
  EXPECT_EQ(leer("/api/catalogo"), Json::parse(R"({"marcas":["apple","Apple","Samsung"],
                            "modelos":[{"marca":"Apple","modelo":"iPhone 11"},
                                       {"marca":"Samsung","modelo":"A15"}]})"));

  // The list follows every change to the orders, from the API or outside it:
  // a pair stays while one order names it.
  struct Paso {
    std::function<void()> cambio;
    const char* catalogo;
  };
  // The steps build on one another, so their order matters. Deleting the first iPhone order
  // changes nothing because the second still names the pair; deleting that one too removes Apple
  // and its model.
  const std::vector<Paso> pasos{
      {[&] { put(ruta(samsung), R"({"equipo":"Celular","marca":" Motorola ","modelo":"G8"})"); },
       R"({"marcas":["apple","Apple","Motorola"],
           "modelos":[{"marca":"Apple","modelo":"iPhone 11"},{"marca":"Motorola","modelo":"G8"}]})"},
      {[&] { del(ruta(iphone)); },
       R"({"marcas":["apple","Apple","Motorola"],
           "modelos":[{"marca":"Apple","modelo":"iPhone 11"},{"marca":"Motorola","modelo":"G8"}]})"},
      {[&] { del(ruta(otroIphone)); },
       R"({"marcas":["apple","Motorola"],"modelos":[{"marca":"Motorola","modelo":"G8"}]})"},
      {[&] { sql("UPDATE ordenes SET modelo = 'Redmi 9' WHERE id = " + apple["id"].dump()); },
       R"({"marcas":["apple","Motorola"],
           "modelos":[{"marca":"apple","modelo":"Redmi 9"},{"marca":"Motorola","modelo":"G8"}]})"},
      {[&] {
         // Both deleted orders hold the same brand and model, so the result is the same whichever
         // of them comes first in the list.
         auto e = leer("/api/papelera")["items"][0];
         post("/api/papelera/" + e["id"].dump() + "/restaurar", "");
       },
       R"({"marcas":["Apple","apple","Motorola"],
           "modelos":[{"marca":"Apple","modelo":"iPhone 11"},{"marca":"apple","modelo":"Redmi 9"},
                      {"marca":"Motorola","modelo":"G8"}]})"},
  };
  for (size_t i = 0; i < pasos.size(); ++i) {
    pasos[i].cambio();
    // The catalogue is requested again after each step, so a list remembered from before a direct
    // SQL change would be noticed here.
    EXPECT_EQ(leer("/api/catalogo"), Json::parse(pasos[i].catalogo)) << "paso " << i;
  }
}

}  // namespace
