// Every money event is a payment of its own with its method, and an order's
// `abono` is exactly the sum of its payments.
#include <nlohmann/json.hpp>

#include <filesystem>

#include "archivo_db.hpp"
#include "db/db.hpp"
#include "servidor_fixture.hpp"

using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Drives the server over HTTP and then reads the result back twice: through the API, and straight
// from the database with `sql`. Most tests follow one path: `crear` opens an order, requests move
// its money, and `pagos` and `orden` show what was kept. `cuadre` then ties the two records of the
// same money together, payments in whole cents and `abono` as a decimal. The migration test stands
// outside this fixture, because it must prepare an old database file before anything opens it.
class PagosTest : public ServidorTest {
 protected:
  // The 100 is what the balance checks rest on: a deposit of 90 leaves 10 to pay. A reply without
  // an id gives 0, so the requests that follow fail instead of touching another order.
  int64_t crear(const Json& cuerpo = Json::object()) {
    return crearOrden(cuerpo, 100).value("id", int64_t{0});
  }
  std::string ruta(int64_t id) { return "/api/ordenes/" + std::to_string(id); }
  Json orden(int64_t id) { return Json::parse(get(ruta(id))->body); }
  // "motivo método monto" of each payment, in the order they were made.
  std::vector<std::string> pagos(int64_t id) {
    auto r = get(ruta(id) + "/pagos");
    EXPECT_EQ(r->status, 200) << r->body;
    std::vector<std::string> out;
    // `dump` keeps the number as the reply wrote it, so 20.1 stays "20.1". A whole amount has to
    // arrive as 30, since 30.0 would print as "30.0" and not match.
    for (const auto& p : Json::parse(r->body))
      out.push_back(p["motivo"].get<std::string>() + " " + p["metodo"].get<std::string>() + " " +
                    Json(p["monto"]).dump());
    return out;
  }
  // Reads the database past the API, and gives just the first column of one row as text. A query
  // without a row fails the test but returns "", so the caller's comparison still runs.
  std::string sql(const std::string& consulta) {
    auto c = base->tomar();
    auto v = c->una(consulta, [](const db::Sentencia& st) { return st.texto(0); });
    EXPECT_TRUE(v) << consulta;
    return v ? *v : "";
  }
  // The sum of the order's payments in cents and its `abono`, side by side.
  std::string cuadre(int64_t id) {
    // Both sides come from one query, so they describe the same moment. The rounding must come
    // before the CAST, which cuts decimals off: a product a hair under 5510 would become 5509. An
    // order without payments gives NULL here, not "0 = 0", because `sum` over no rows is NULL.
    return sql(
        "SELECT (SELECT sum(centavos) FROM pagos WHERE orden_id = o.id) || ' = ' || "
        "CAST(round(abono * 100) AS INTEGER) FROM ordenes o WHERE id = " +
        std::to_string(id));
  }
};

TEST_F(PagosTest, CadaMovimientoDeUnaOrdenEsUnPagoConSuMetodo) {
  auto id = crear({{"abono", 30}, {"metodo_pago", "Transferencia"}});
  // Here `metodo` is the HTTP method, not the way of paying; empty means that the row sends
  // nothing. `abono` and `pagos` are the whole state expected after the step, not what the step
  // adds.
  struct Paso {
    const char* que;
    std::string metodo, ruta, cuerpo;
    int status;
    double abono;
    std::vector<std::string> pagos;
  };
  auto r = ruta(id);
  // The rows build on each other and cannot be reordered. 30 + 20.1 = 50.1; the form then states
  // 55.1, so the difference of 5 becomes an "ajuste"; delivery takes 100 - 55.1 = 44.9. The last
  // two requests name no method, and so count as Efectivo.
  for (const auto& p : std::vector<Paso>{
           {"intake", "", "", "", 0, 30, {"abono Transferencia 30"}},
           {"a later payment by card",
            "POST",
            r + "/pagos",
            R"({"monto":20.1,"metodo":"Tarjeta"})",
            201,
            50.1,
            {"abono Transferencia 30", "pago Tarjeta 20.1"}},
           {"the form saves a corrected amount",
            "PUT",
            r,
            R"({"equipo":"Celular","estado":"listo","costo":100,"abono":55.1})",
            200,
            55.1,
            {"abono Transferencia 30", "pago Tarjeta 20.1", "ajuste Efectivo 5"}},
           {"delivery collects the rest in cash",
            "POST",
            r + "/entrega",
            R"({"cobro":44.9})",
            200,
            100,
            {"abono Transferencia 30", "pago Tarjeta 20.1", "ajuste Efectivo 5",
             "entrega Efectivo 44.9"}},
       }) {
    if (!p.metodo.empty()) {
      auto res = p.metodo == "POST" ? post(p.ruta, p.cuerpo) : put(p.ruta, p.cuerpo);
      // Stops the test at once, because the later rows expect the money this step should have
      // recorded.
      ASSERT_EQ(res->status, p.status) << p.que << ": " << res->body;
    }
    EXPECT_DOUBLE_EQ(orden(id)["abono"].get<double>(), p.abono) << p.que;
    EXPECT_EQ(pagos(id), p.pagos) << p.que;
    // Adding 0.5 before the cast rounds to the nearest cent: 50.1 gives about 5010.5, cut to 5010.
    // Without it a product just below the whole number would lose a cent.
    auto centavos = std::to_string(static_cast<int>(p.abono * 100 + 0.5));
    EXPECT_EQ(cuadre(id), centavos + " = " + centavos) << p.que;
  }
  // The delivery proof lists them, each with its reason, method and amount.
  auto ticket = pagina("/orden/" + std::to_string(id) + "/comprobante");
  // The search starts at the heading, so a method or amount printed earlier on the ticket cannot
  // count as a match.
  size_t desde = ticket.find(">Pagos<");
  ASSERT_NE(desde, std::string::npos);
  // Each search goes on from the label found before it, so this checks the order of the payments
  // as well as their presence.
  for (auto [que, monto] :
       std::vector<std::pair<std::string, std::string>>{{"Abono · Transferencia<br>", "$30.00"},
                                                        {"Pago · Tarjeta<br>", "$20.10"},
                                                        {"Ajuste · Efectivo<br>", "$5.00"},
                                                        {"Al entregar · Efectivo<br>", "$44.90"}}) {
    desde = ticket.find(que, desde);
    ASSERT_NE(desde, std::string::npos) << que;
    // The first amount after the label must be the one that opens a span; 6 is the length of
    // "<span>". If that span is missing, npos + 6 wraps round to 5, which lies before `desde` and
    // cannot equal a match, so the check fails.
    EXPECT_EQ(ticket.find(monto, desde), ticket.find("<span>" + monto, desde) + 6) << que;
  }
  EXPECT_NE(pagina("/orden/" + std::to_string(id) + "/a4").find("Pago · Tarjeta · $20.10"),
            std::string::npos);
  // Who took it: the PC, which needs no device token here.
  EXPECT_EQ(sql("SELECT group_concat(DISTINCT dispositivo) FROM pagos WHERE orden_id = " +
                std::to_string(id)),
            "PC del taller");
}

TEST_F(PagosTest, UnaDevolucionReembolsaConUnPagoNegativo) {
  auto id = crear({{"abono", 40}});
  // The shop keeps 15 of the 40, so 25 goes back. The refund takes the method of this request,
  // Transferencia, though the deposit was in Efectivo.
  ASSERT_EQ(post(ruta(id) + "/devolucion",
                 R"({"motivo":"Sin repuesto","cobrar":true,"monto":15,"metodo":"Transferencia"})")
                ->status,
            200);
  auto o = orden(id);
  EXPECT_DOUBLE_EQ(o["abono"].get<double>(), 15);
  EXPECT_DOUBLE_EQ(o["devolucion_reembolso"].get<double>(), 25);
  // The deposit's payment stays as it was and the refund is added as a negative one: 40 - 25 = 15,
  // the `abono` read above.
  EXPECT_EQ(pagos(id),
            (std::vector<std::string>{"abono Efectivo 40", "reembolso Transferencia -25"}));
  // Nothing kept beyond the charge, nothing to refund: no payment of zero.
  auto sinAbono = crear();
  ASSERT_EQ(post(ruta(sinAbono) + "/devolucion", R"({"motivo":"No enciende"})")->status, 200);
  EXPECT_TRUE(pagos(sinAbono).empty());
}

// Tenths added a thousand times stay exact: each is whole cents.
TEST_F(PagosTest, MuchosPagosPequenosSumanExacto) {
  auto id = crear({{"costo", 0}});
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(post(ruta(id) + "/pagos", R"({"monto":0.1})")->status, 201);
  // Compared exactly on purpose. Adding 0.1 a thousand times in floating point ends slightly under
  // 100, so an `abono` built up that way would fail here.
  EXPECT_EQ(orden(id)["abono"].get<double>(), 100.0);
  EXPECT_EQ(cuadre(id), "10000 = 10000");
}

TEST_F(PagosTest, PagosRechazados) {
  // Leaves a balance of 10, which makes 10.01 one cent too much and 10 the largest payment that
  // fits.
  auto id = crear({{"abono", 90}});
  auto devuelta = crear();
  ASSERT_EQ(post(ruta(devuelta) + "/devolucion", R"({"motivo":"x"})")->status, 200);
  auto r = ruta(id) + "/pagos";
  // 0.004 is above zero but under half a cent, so it counts as no money. The refusals for an
  // unknown method use amounts within the balance, so the amount cannot be their cause.
  comprobarErrores({
      {"POST", r, R"({"monto":0})", 400, "el monto del pago debe ser mayor que cero"},
      {"POST", r, R"({"monto":-5})", 400, "el monto del pago debe ser mayor que cero"},
      {"POST", r, R"({"monto":0.004})", 400, "el monto del pago debe ser mayor que cero"},
      {"POST", r, R"({"monto":10.01})", 400, "el pago supera el saldo"},
      {"POST", r, R"({"monto":5,"metodo":"Bitcoin"})", 400, "método de pago desconocido: Bitcoin"},
      {"POST", ruta(devuelta) + "/pagos", R"({"monto":5})", 400,
       "la orden fue devuelta sin reparar; no recibe pagos"},
      {"POST", "/api/ordenes/999/pagos", R"({"monto":5})", 404, "no encontrado"},
      {"GET", "/api/ordenes/999/pagos", "", 404, "no encontrado"},
      {"POST", "/api/ordenes/x/pagos", R"({"monto":5})", 400, "id inválido"},
      {"POST", "/api/ordenes", R"({"equipo":"C","abono":5,"metodo_pago":"Cheque"})", 400,
       "método de pago desconocido: Cheque"},
      {"POST", ruta(id) + "/entrega", R"({"cobro":10,"metodo":"Cheque"})", 400,
       "método de pago desconocido: Cheque"},
  });
  // Nothing of the refused ones was written; the exact balance is accepted.
  EXPECT_EQ(pagos(id), std::vector<std::string>{"abono Efectivo 90"});
  // This also guards the refusals: had one of the refused 5s been written, the balance would be 5
  // and this 10 would be turned down.
  EXPECT_EQ(post(r, R"({"monto":10})")->status, 201);
}

TEST_F(PagosTest, LosMetodosSeEditanEnAjustes) {
  auto leidos = Json::parse(get("/api/ajustes")->body)["metodos_pago"];
  EXPECT_EQ(leidos, Json({"Efectivo", "Transferencia", "Tarjeta", "Otro"}));
  // "Yape " repeats "Yape" because names are compared without the spaces around them.
  comprobarErrores({
      {"PUT", "/api/ajustes", R"({"nombre":"T","metodos_pago":["Tarjeta"]})", 400,
       "los métodos de pago incluyen siempre Efectivo"},
      {"PUT", "/api/ajustes", R"({"nombre":"T","metodos_pago":["Efectivo","Yape","Yape "]})", 400,
       "el método de pago Yape está repetido"},
  });
  // Three entries go in and two are kept: " Yape " loses its spaces, the empty one is dropped, and
  // the order stays as sent.
  ajustes({{"nombre", "T"}, {"metodos_pago", {" Yape ", "Efectivo", ""}}});
  EXPECT_EQ(Json::parse(get("/api/ajustes")->body)["metodos_pago"], Json({"Yape", "Efectivo"}));
  // A save without the list keeps it.
  ajustes({{"nombre", "T2"}});
  EXPECT_EQ(Json::parse(get("/api/ajustes")->body)["metodos_pago"], Json({"Yape", "Efectivo"}));
  auto id = crear({{"abono", 10}, {"metodo_pago", "Yape"}});
  EXPECT_EQ(pagos(id), std::vector<std::string>{"abono Yape 10"});
  // Tarjeta was on the first list and is no longer on this one. The balance is 90, so the 400
  // comes from the method and not from the amount.
  EXPECT_EQ(post(ruta(id) + "/pagos", R"({"monto":5,"metodo":"Tarjeta"})")->status, 400);
}

TEST_F(PagosTest, UnaVentaSePagaConUnoODosMetodos) {
  auto prod = post("/api/productos", R"({"nombre":"Mica","precio":12.5,"stock":10})");
  ASSERT_EQ(prod->status, 201);
  int64_t pid = Json::parse(prod->body)["id"];
  auto item = Json{{"producto_id", pid}, {"cantidad", 2}};
  struct Caso {
    const char* que;
    Json cuerpo;
    int status;
    std::string pagos;  // "método:centavos,…" of the sale, or the error
  };
  // Two units at 12.5 make 25, or 2500 cents; with a line price of 10 they make 20. The
  // three-method and unknown-method rows do add up to 25, so they are refused for their methods
  // and not for the sum.
  for (const auto& c : std::vector<Caso>{
           {"no methods: all in cash", {{"items", {item}}}, 201, "Efectivo:2500"},
           {"split",
            {{"items", {item}},
             {"pagos",
              {{{"monto", 20}, {"metodo", "Efectivo"}}, {{"monto", 5}, {"metodo", "Tarjeta"}}}}},
            201,
            "Efectivo:2000,Tarjeta:500"},
           {"a price of its own on the line",
            {{"items", {{{"producto_id", pid}, {"cantidad", 2}, {"precio_unit", 10}}}},
             {"pagos", {{{"monto", 20}, {"metodo", "Transferencia"}}}}},
            201,
            "Transferencia:2000"},
           {"short of the total",
            {{"items", {item}}, {"pagos", {{{"monto", 20}, {"metodo", "Efectivo"}}}}},
            400,
            "los pagos no suman el total de la venta"},
           {"three methods",
            {{"items", {item}},
             {"pagos",
              {{{"monto", 5}, {"metodo", "Efectivo"}},
               {{"monto", 10}, {"metodo", "Tarjeta"}},
               {{"monto", 10}, {"metodo", "Otro"}}}}},
            400,
            "una venta se paga con uno o dos métodos"},
           {"an unknown method",
            {{"items", {item}}, {"pagos", {{{"monto", 25}, {"metodo", "Cheque"}}}}},
            400,
            "método de pago desconocido: Cheque"},
           {"a negative price",
            {{"items", {{{"producto_id", pid}, {"cantidad", 1}, {"precio_unit", -1}}}}},
            400,
            "el valor de precio_unit no puede ser negativo"},
       }) {
    // Counted before each request, so that a refused sale can be shown to leave no row in
    // `ventas`.
    auto antes = sql("SELECT count(*) FROM ventas");
    auto r = post("/api/ventas", c.cuerpo.dump());
    ASSERT_EQ(r->status, c.status) << c.que << ": " << r->body;
    if (c.status != 201) {
      EXPECT_EQ(Json::parse(r->body)["error"], c.pagos) << c.que;
      EXPECT_EQ(sql("SELECT count(*) FROM ventas"), antes) << c.que << ": nothing half-written";
      continue;
    }
    auto venta = std::to_string(Json::parse(r->body)["id"].get<int64_t>());
    // The inner query sorts by id, so the text lists the payments in the order they were written,
    // which is what the split row expects.
    EXPECT_EQ(sql("SELECT group_concat(metodo || ':' || centavos) FROM (SELECT * FROM pagos "
                  "WHERE venta_id = " +
                  venta + " ORDER BY id)"),
              c.pagos)
        << c.que;
  }
  // The split sale's receipt says how it was paid.
  auto recibo = pagina("/venta/2/recibo");
  // The receipt is the one of sale 2 because the split row is the second sale accepted. Another
  // accepted row placed before it in the table would move that id.
  for (const char* linea :
       {"<span>Efectivo</span><span>$20.00</span>", "<span>Tarjeta</span><span>$5.00</span>"})
    EXPECT_NE(recibo.find(linea), std::string::npos) << linea;
}

// A file of a version before payments: each deposit becomes one cash
// payment on the day the order came in, a refund another on the day it
// went back, a sale one of its total; nothing changes what the API reads.
TEST(PagosMigracion, LosAbonosDeUnArchivoViejoSonPagos) {
  CarpetaTemporal t;
  auto ruta = t.ruta / "taller.db";
  // Works on a copy, since opening the database changes it and the sample must stay in its old
  // form for the next run.
  fs::copy_file(fs::path(FUENTES_DIR) / "tests" / "datos" / "v2" / "taller.db", ruta);
  // Must run before the database is opened, because opening is what turns these amounts into
  // payments. Order 2 still holds 20 after giving back 15, so its first deposit was 35. Order 3
  // has no money at all.
  ejecutarSql(ruta,
              "UPDATE ordenes SET abono = 30.1, creado_en = '2025-10-01 09:00:00' WHERE id = 1;"
              "UPDATE ordenes SET estado = 'devuelto', costo = 20, abono = 20, "
              "devolucion_reembolso = 15, creado_en = '2025-10-02 09:00:00', "
              "actualizado_en = '2025-10-05 18:00:00' WHERE id = 2;"
              "UPDATE ordenes SET abono = 0 WHERE id = 3;"
              "INSERT INTO ventas (id, total, creado_en) VALUES (7, 12.5, '2025-11-03 10:00:00');");
  {
    // The block closes the database before the file is read again below.
    auto d = db::DB::Open(ruta.string());
    ASSERT_TRUE(d.has_value()) << d.error().texto;
  }
  // One payment for order 1, two for order 2 (deposit and refund), one for sale 7 and none for
  // order 3.
  EXPECT_EQ(contarSql(ruta, "SELECT count(*) FROM pagos"), 4);
  struct Caso {
    const char* consulta;
    int64_t esperado;
  };
  // Order 2 shows the rebuild: 20 + 15 gives a deposit of 3500, and -1500 brings it back to the
  // 2000 of its `abono`. The last query uses `total`, which gives 0 for an order without payments;
  // `sum` would give NULL, and the comparison would silently skip that order.
  for (const auto& c : std::vector<Caso>{
           {"SELECT centavos FROM pagos WHERE orden_id = 1 AND motivo = 'abono' AND metodo = "
            "'Efectivo' AND creado_en = '2025-10-01 09:00:00'",
            3010},
           {"SELECT centavos FROM pagos WHERE orden_id = 2 AND motivo = 'abono' AND "
            "creado_en = '2025-10-02 09:00:00'",
            3500},
           {"SELECT centavos FROM pagos WHERE orden_id = 2 AND motivo = 'reembolso' AND "
            "creado_en = '2025-10-05 18:00:00'",
            -1500},
           {"SELECT centavos FROM pagos WHERE venta_id = 7 AND creado_en = '2025-11-03 10:00:00'",
            1250},
           {"SELECT count(*) FROM pagos WHERE orden_id = 3", 0},
           {"SELECT count(*) FROM ordenes o WHERE round(abono * 100) <> (SELECT total(centavos) "
            "FROM pagos WHERE orden_id = o.id)",
            0},
       })
    EXPECT_EQ(contarSql(ruta, c.consulta), c.esperado) << c.consulta;
}

}  // namespace
