// The till close: what the drawer should hold since the last close, counted
// by payment id so that nothing is counted twice or missed.
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../bench/generador.hpp"
#include "db/db.hpp"
#include "servidor_fixture.hpp"

using Json = nlohmann::json;

namespace {

// Orders, payments and closes go through the HTTP API, while the sql helpers reach the same data
// through base to check what was stored or to write rows directly. Each sql helper takes a
// connection and gives it back on return, so none is held during the next request.
class CajaTest : public ServidorTest {
 protected:
  // A reply with no id gives 0 instead of throwing.
  int64_t orden(const Json& cuerpo) { return crearOrden(cuerpo, 100).value("id", int64_t{0}); }
  // The ASSERT ends only this helper, so the calling test carries on after a failed payment. A
  // body without "metodo" is counted as Efectivo, as the 7.25 in
  // DosCierresSeguidosNoCuentanDosVeces shows.
  void pago(int64_t orden, const Json& cuerpo) {
    auto r = post("/api/ordenes/" + std::to_string(orden) + "/pagos", cuerpo.dump());
    ASSERT_EQ(r->status, 201) << r->body;
  }
  Json caja() {
    auto r = get("/api/caja");
    EXPECT_EQ(r->status, 200) << r->body;
    return Json::parse(r->body);
  }
  Json cerrar(const Json& cuerpo) {
    auto r = post("/api/caja/cierres", cuerpo.dump());
    EXPECT_EQ(r->status, 201) << r->body;
    return Json::parse(r->body);
  }
  // First column of the first row. A query that fails is reported with its text and gives -1, so
  // the caller still has a number to compare.
  int64_t sqlEntero(const std::string& consulta) {
    auto c = base->tomar();
    auto v = c->una(consulta, [](const db::Sentencia& st) { return st.entero(0); });
    EXPECT_TRUE(v) << consulta;
    return v ? *v : -1;
  }
  std::string sqlTexto(const std::string& consulta) {
    auto c = base->tomar();
    auto v = c->una(consulta, [](const db::Sentencia& st) { return st.texto(0); });
    EXPECT_TRUE(v) << consulta;
    return v ? *v : "?";
  }
  void sqlEjecutar(const std::string& s) {
    auto c = base->tomar();
    ASSERT_TRUE(c->script(s.c_str())) << s;
  }
  // "método monto" of each method total, as the API lists them.
  static std::vector<std::string> metodos(const Json& j) {
    std::vector<std::string> out;
    for (const auto& m : j["metodos"])
      out.push_back(m["metodo"].get<std::string>() + " " + Json(m["monto"]).dump());
    return out;
  }
};

// A day computed by hand. Cash: deposits 20.00 + 15.50 + 40.00 and the sale's
// 20.00 in, 25.00 refunded out; with a float of 50.00 the drawer should hold
// 50.00 + 95.50 − 25.00 = 120.50.
TEST_F(CajaTest, UnDiaCalculadoAMano) {
  // Before any close there is no previous id, the start is an empty string, and all four methods
  // are listed even though each is at zero.
  auto primera = caja();
  EXPECT_EQ(primera["ultimo_cierre"], nullptr);
  EXPECT_EQ(primera["desde"], "");
  EXPECT_EQ(primera["fondo"], 0);
  EXPECT_EQ(primera["esperado"], 0);
  EXPECT_EQ(metodos(primera),
            (std::vector<std::string>{"Efectivo 0", "Transferencia 0", "Tarjeta 0", "Otro 0"}));

  auto a = orden({{"abono", 20}});
  orden({{"abono", 15.5}});
  // Paid by card, so it counts in the Tarjeta total and in the number of payments but never in the
  // cash expected in the drawer.
  pago(a, {{"monto", 30}, {"metodo", "Tarjeta"}});
  auto prod = post("/api/productos", R"({"nombre":"Mica","precio":12.5,"stock":10})");
  ASSERT_EQ(prod->status, 201);
  int64_t pid = Json::parse(prod->body)["id"];
  // Two units at 12.50 make 25.00, split into 20.00 cash and 5.00 by transfer. Only the cash part
  // reaches the drawer, yet the sale adds two payments.
  auto venta = post(
      "/api/ventas",
      Json{{"items", {{{"producto_id", pid}, {"cantidad", 2}}}},
           {"pagos",
            {{{"monto", 20}, {"metodo", "Efectivo"}}, {{"monto", 5}, {"metodo", "Transferencia"}}}}}
          .dump());
  ASSERT_EQ(venta->status, 201) << venta->body;
  auto devuelta = orden({{"abono", 40}});
  // The order had 40.00 paid in and the shop keeps 15.00, so 25.00 goes back in cash.
  ASSERT_EQ(post("/api/ordenes/" + std::to_string(devuelta) + "/devolucion",
                 R"({"motivo":"Sin repuesto","cobrar":true,"monto":15})")
                ->status,
            200);

  auto abierta = caja();
  // Method totals are net: Efectivo is 95.50 in less 25.00 out, 70.50. The two fields below give
  // each direction on its own.
  EXPECT_EQ(metodos(abierta),
            (std::vector<std::string>{"Efectivo 70.5", "Transferencia 5", "Tarjeta 30", "Otro 0"}));
  EXPECT_EQ(abierta["efectivo_entra"], 95.5);
  EXPECT_EQ(abierta["efectivo_sale"], 25);
  EXPECT_EQ(abierta["esperado"], 70.5);  // no float suggested before the first close
  // Three deposits, the card payment, two parts of the sale and the refund.
  EXPECT_EQ(abierta["pagos"], 7);

  // One cent less than expected is counted, so the difference is 120.49 − 120.50 = −0.01; the sign
  // is negative when cash is short. The spaces around the note are there to be trimmed.
  auto k = cerrar({{"fondo", 50}, {"contado", 120.49}, {"nota", "  falta un centavo "}});
  EXPECT_EQ(k["fondo"], 50);
  EXPECT_EQ(k["esperado"], 120.5);
  EXPECT_EQ(k["contado"], 120.49);
  EXPECT_EQ(k["diferencia"], -0.01);
  EXPECT_EQ(k["efectivo_entra"], 95.5);
  EXPECT_EQ(k["efectivo_sale"], 25);
  EXPECT_EQ(k["pagos"], 7);
  EXPECT_EQ(k["nota"], "falta un centavo");
  EXPECT_EQ(k["desde"], "");
  EXPECT_EQ(k["dispositivo"], "PC del taller");
  EXPECT_EQ(metodos(k), metodos(abierta));
  // Stored as whole cents.
  EXPECT_EQ(sqlEntero("SELECT esperado * 1000 + diferencia FROM cierres_caja"), 12050 * 1000 - 1);

  // After the close the period is empty and the float is suggested again.
  auto despues = caja();
  EXPECT_EQ(despues["ultimo_cierre"], k["id"]);
  EXPECT_EQ(despues["desde"], k["creado_en"]);
  EXPECT_EQ(despues["fondo"], 50);
  EXPECT_EQ(despues["esperado"], 50);
  EXPECT_EQ(despues["pagos"], 0);

  // The ticket prints the shop's money and every figure.
  ajustes({{"nombre", "Taller Centro"}});
  auto ticket = pagina("/caja/" + k["id"].dump() + "/ticket");
  for (const char* parte : {"Taller Centro", "CIERRE DE CAJA #1", "$120.50", "$120.49", "$-0.01",
                            "$50.00", "$95.50", "$-25.00", "Transferencia", "$5.00", "$30.00",
                            "falta un centavo", "PC del taller", "el inicio"})
    EXPECT_TRUE(tiene(ticket, parte)) << parte;
}

// The second close sees only what came after the first, even a payment
// stamped with the very second of the first close (or before it).
TEST_F(CajaTest, DosCierresSeguidosNoCuentanDosVeces) {
  auto a = orden({{"abono", 10}});
  auto k1 = cerrar({{"fondo", 20}, {"contado", 30}});
  EXPECT_EQ(k1["esperado"], 30);
  EXPECT_EQ(k1["diferencia"], 0);
  pago(a, {{"monto", 7.25}});
  // Only the 7.25 has this motive so far, as the deposit carries another and the card payment does
  // not exist yet. The subquery relies on there being a single close.
  sqlEjecutar(
      "UPDATE pagos SET creado_en = (SELECT creado_en FROM cierres_caja) WHERE motivo = "
      "'pago'");
  pago(a, {{"monto", 3}, {"metodo", "Tarjeta"}});
  sqlEjecutar("UPDATE pagos SET creado_en = '2001-01-01 00:00:00' WHERE metodo = 'Tarjeta'");
  auto abierta = caja();
  // Both payments count despite their dates, because their ids are above the first close's
  // hasta_pago. The drawer should hold 20.00 + 7.25 = 27.25; the 3.00 by card stays out of it.
  EXPECT_EQ(abierta["pagos"], 2);
  EXPECT_EQ(abierta["fondo"], 20);
  EXPECT_EQ(abierta["esperado"], 27.25);
  auto k2 = cerrar({{"fondo", 20}, {"contado", 27.3}});
  EXPECT_EQ(k2["pagos"], 2);
  EXPECT_EQ(k2["efectivo_entra"], 7.25);
  // Subtracting 27.25 from 27.3 as doubles gives slightly more than 0.05, so this exact comparison
  // holds only if the difference is worked out in cents.
  EXPECT_EQ(k2["diferencia"], 0.05);
  EXPECT_EQ(k2["desde"], k1["creado_en"]);
  EXPECT_EQ(metodos(k2),
            (std::vector<std::string>{"Efectivo 7.25", "Transferencia 0", "Tarjeta 3", "Otro 0"}));
  EXPECT_EQ(k2["hasta_pago"], sqlEntero("SELECT max(id) FROM pagos"));
  // Every payment in exactly one close.
  EXPECT_EQ(sqlEntero("SELECT sum(centavos) FROM cierres_caja_metodos"),
            sqlEntero("SELECT sum(centavos) FROM pagos"));

  // A day with no sales still closes, with what the drawer had.
  auto k3 = cerrar({{"fondo", 20}, {"contado", 20}});
  EXPECT_EQ(k3["pagos"], 0);
  EXPECT_EQ(k3["esperado"], 20);
  // A close without payments carries the previous bound forward. If it went back to 0, the next
  // period would count every earlier payment again.
  EXPECT_EQ(k3["hasta_pago"], k2["hasta_pago"]);

  // Newest first, a page at a time.
  auto pag = Json::parse(get("/api/caja/cierres?limite=2")->body);
  ASSERT_EQ(pag["cierres"].size(), 2u);
  EXPECT_EQ(pag["cierres"][0]["id"], k3["id"]);
  EXPECT_EQ(pag["cierres"][1]["id"], k2["id"]);
  EXPECT_EQ(pag["hay_mas"], true);
  // siguiente goes back as the "antes" cursor and leaves only the oldest close. Comparing it whole
  // with k1 also checks that the list returns the same fields and values as the reply that created
  // it.
  auto resto =
      Json::parse(get("/api/caja/cierres?limite=2&antes=" + pag["siguiente"].dump())->body);
  ASSERT_EQ(resto["cierres"].size(), 1u);
  EXPECT_EQ(resto["cierres"][0], k1);
  EXPECT_EQ(resto["hay_mas"], false);
}

TEST_F(CajaTest, EntradasRechazadas) {
  // One text is a character over the limit. The other is exactly 500 characters but 1000 bytes,
  // since ñ takes two bytes in UTF-8.
  std::string larga(501, 'x'), justa;
  for (int i = 0; i < 500; ++i) justa += "ñ";
  // 1e13 fits a float64 and is refused by the range check, whereas 1e999 does not fit and already
  // fails when the JSON is decoded, hence the different messages.
  comprobarErrores({
      {"POST", "/api/caja/cierres", R"({"fondo":-1,"contado":0})", 400,
       "el valor de fondo no puede ser negativo"},
      {"POST", "/api/caja/cierres", R"({"fondo":0,"contado":-0.01})", 400,
       "el valor de contado no puede ser negativo"},
      {"POST", "/api/caja/cierres", R"({"fondo":1e13,"contado":0})", 400,
       "el valor de fondo está fuera de rango"},
      {"POST", "/api/caja/cierres", R"({"fondo":0,"contado":1e999})", 400,
       "json: cannot unmarshal number 1e999 into Go struct field cierreReq.contado of type "
       "float64"},
      {"POST", "/api/caja/cierres", Json{{"fondo", 0}, {"contado", 0}, {"nota", larga}}.dump(), 400,
       "la nota no puede pasar de 500 caracteres"},
      {"GET", "/api/caja/cierres?antes=x", "", 400, "cursor inválido"},
      {"GET", "/api/caja/cierres?limite=999", "", 400, "limite inválido"},
  });
  EXPECT_EQ(sqlEntero("SELECT count(*) FROM cierres_caja"), 0) << "nothing refused was stored";
  // Five hundred characters are accepted, however many bytes they take.
  cerrar({{"fondo", 0}, {"contado", 0}, {"nota", justa}});
  // The close just stored has id 1, so 2 is well formed but absent and gives 404. Zero, a negative
  // number and a letter are refused as ids with 400.
  comprobarDocumentos({
      {"/caja/1/ticket", 200, ""},
      {"/caja/0/ticket", 400, "id inválido\n"},
      {"/caja/x/ticket", 400, "id inválido\n"},
      {"/caja/-1/ticket", 400, "id inválido\n"},
      {"/caja/2/ticket", 404, "cierre no encontrado\n"},
  });
}

// Staff close the till: with an owner PIN set, a named phone not in owner
// mode closes and views, and the close names that phone.
TEST_F(CajaTest, ElPersonalCierraSinModoDueno) {
  auto pin = put("/api/dueno/pin", R"({"pin":"4321"})");
  ASSERT_EQ(pin->status, 200) << pin->body;
  auto c = cliente();
  // The first cookie carries the shop's access code, which is enough to register the phone. The
  // reply sets a cookie of the phone's own, and it must replace this one for the close to be
  // recorded under the phone's name.
  httplib::Headers telefono = {{"Host", "brevion.test:" + std::to_string(puerto)},
                               {"Cookie", "brevion_acceso=ABC234"}};
  auto alta =
      c.Post("/api/dispositivos", telefono, R"({"nombre":"Celular de Ana"})", "application/json");
  ASSERT_EQ(alta->status, 201) << alta->body;
  auto cookie = alta->get_header_value("Set-Cookie");
  // Takes the value between the first '=' and the ';' that starts the cookie's attributes.
  auto inicio = cookie.find('=') + 1;
  telefono = {{"Host", "brevion.test:" + std::to_string(puerto)},
              {"Cookie", "brevion_acceso=" + cookie.substr(inicio, cookie.find(';') - inicio)}};
  auto k =
      c.Post("/api/caja/cierres", telefono, R"({"fondo":10,"contado":10})", "application/json");
  ASSERT_EQ(k->status, 201) << k->body;
  EXPECT_EQ(Json::parse(k->body)["dispositivo"], "Celular de Ana");
  for (const char* ruta : {"/api/caja", "/api/caja/cierres", "/caja/1/ticket"})
    EXPECT_EQ(c.Get(ruta, telefono)->status, 200) << ruta;
}

// A year of a generated shop closed at once: the close equals, to the cent,
// the cash that SQL adds up straight from the payments.
TEST_F(CajaTest, UnAnoGeneradoCuadraAlCentavo) {
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((carpeta.ruta / "taller.db").string().c_str(), &db), SQLITE_OK);
    // This is a second connection to a file the test server also has open, so it waits up to ten
    // seconds for a lock instead of failing at once.
    sqlite3_busy_timeout(db, 10000);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA foreign_keys = ON; BEGIN", nullptr, nullptr, nullptr),
              SQLITE_OK);
    cripto::Cifrador cif;
    bench::Generador g(db, 11, cif, 1.0);
    g.clientes(60);
    g.productos(40);
    g.ordenes(500);
    g.ventas(750);
    g.pagos();
    ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  int64_t entra =
      sqlEntero("SELECT sum(centavos) FROM pagos WHERE metodo = 'Efectivo' AND centavos > 0");
  // Refunds are stored as negative cents. The minus sign turns their sum positive, the way the API
  // reports efectivo_sale.
  int64_t sale =
      -sqlEntero("SELECT sum(centavos) FROM pagos WHERE metodo = 'Efectivo' AND centavos < 0");
  // The data holds what a close must handle: refunds, split sales, every method, one year.
  EXPECT_GT(sale, 0);
  EXPECT_GT(sqlEntero("SELECT count(*) FROM (SELECT venta_id FROM pagos WHERE venta_id IS NOT "
                      "NULL GROUP BY venta_id HAVING count(*) = 2)"),
            0);
  EXPECT_EQ(sqlEntero("SELECT count(DISTINCT metodo) FROM pagos"), 4);
  EXPECT_EQ(
      sqlEntero("SELECT min(creado_en) >= datetime('now', 'localtime', '-367 days') FROM pagos"),
      1);
  // Each order's paid amount must match its payments to the cent. total() gives 0 for an order
  // with no payments; sum() would give NULL, and the comparison would silently skip that order.
  EXPECT_EQ(sqlEntero("SELECT count(*) FROM ordenes o WHERE round(abono * 100) <> "
                      "(SELECT total(centavos) FROM pagos WHERE orden_id = o.id)"),
            0);

  // Counting 0 makes the difference the whole expected amount with its sign changed, so both
  // figures are checked against the same sum.
  auto k = cerrar({{"fondo", 12.34}, {"contado", 0}});
  // Rounds instead of truncating, because a decimal amount times 100 can land just below the whole
  // cent.
  auto centavos = [](const Json& v) { return std::llround(v.get<double>() * 100); };
  EXPECT_EQ(centavos(k["efectivo_entra"]), entra);
  EXPECT_EQ(centavos(k["efectivo_sale"]), sale);
  EXPECT_EQ(centavos(k["esperado"]), 1234 + entra - sale);
  EXPECT_EQ(centavos(k["diferencia"]), -(1234 + entra - sale));
  EXPECT_EQ(k["pagos"], sqlEntero("SELECT count(*) FROM pagos"));
  for (const auto& m : k["metodos"]) {
    auto metodo = m["metodo"].get<std::string>();
    EXPECT_EQ(centavos(m["monto"]),
              sqlEntero("SELECT total(centavos) FROM pagos WHERE metodo = '" + metodo + "'"))
        << metodo;
  }
}

// The open till is kept per method by triggers. After each kind of write,
// through the API or straight in SQL, it holds what the payments after the
// last close add up to: net, cash out, count and first id (the order to the
// bin takes the first open cash payment, so the next one becomes first).
TEST_F(CajaTest, LaCajaAbiertaSigueACadaEscritura) {
  // Turns all the rows into one text that both queries below share: method, net, cash out, count
  // and first id. After the first step it reads "Efectivo 2500 0 2 1; Tarjeta 3000 0 1 3".
  constexpr const char* kComoFila =
      "group_concat(metodo || ' ' || n || ' ' || s || ' ' || c || ' ' || p, '; ')";
  // Recomputes the open till from the payments above the last close's bound, or from all of them
  // when there is no close. The outer coalesce is needed because group_concat over no rows is
  // NULL.
  auto deLosPagos = [&] {
    return sqlTexto(std::string("SELECT coalesce(") + kComoFila +
                    ", '') FROM (SELECT metodo, sum(centavos) n, sum(max(-centavos, 0)) s, "
                    "count(*) c, min(id) p FROM pagos WHERE id > coalesce((SELECT hasta_pago FROM "
                    "cierres_caja ORDER BY id DESC LIMIT 1), 0) GROUP BY metodo ORDER BY metodo)");
  };
  // Reads what the triggers keep, under the same column aliases. A method with no open payments
  // must have no row at all, since one left at zero would not appear in the recomputed text.
  auto guardada = [&] {
    return sqlTexto(std::string("SELECT coalesce(") + kComoFila +
                    ", '') FROM (SELECT metodo, neto n, salida s, pagos c, primero p FROM "
                    "caja_abierta ORDER BY metodo)");
  };
  int64_t a = 0, b = 0;
  struct Paso {
    const char* que;
    std::function<void()> hacer;
  };
  // The steps build on each other and must run in this order: the first fills a and b, and later
  // ones find their rows by the amounts or ids left before. Changing closed payment 1 must not
  // alter the open till, but giving it id 1000 puts it past the bound, so it joins. Lowering the
  // bound to 2 reopens the payments after it, and deleting the close reopens the rest.
  const std::vector<Paso> pasos = {
      {"deposits and a payment",
       [&] {
         a = orden({{"abono", 20}});
         b = orden({{"abono", 5}});
         pago(a, {{"monto", 30}, {"metodo", "Tarjeta"}});
       }},
      {"a refund",
       [&] {
         sqlEjecutar("INSERT INTO pagos (orden_id, centavos, motivo) VALUES (" + std::to_string(a) +
                     ", -450, 'reembolso')");
       }},
      {"a close",
       [&] {
         cerrar({{"fondo", 0}, {"contado", 0}});
       }},
      {"after the close, a method the shop does not list",
       [&] {
         pago(b, {{"monto", 1}});
         sqlEjecutar("INSERT INTO pagos (orden_id, centavos, metodo) VALUES (" + std::to_string(a) +
                     ", 250, 'Cheque'), (" + std::to_string(b) + ", -75, 'Cheque')");
         // These two belong to order a, so they stay when b goes to the bin. The 3.00 is the one
         // deleted in the next step, leaving the 2.00 to become the first open cash payment once
         // b's 1.00 is gone.
         pago(a, {{"monto", 2}});
         pago(a, {{"monto", 3}});
       }},
      {"a method's last payment deleted",
       [&] {
         sqlEjecutar(
             "DELETE FROM pagos WHERE id = (SELECT max(id) FROM pagos WHERE metodo = "
             "'Efectivo')");
       }},
      {"a method renamed",
       [&] { sqlEjecutar("UPDATE pagos SET metodo = 'Otro' WHERE centavos = 250"); }},
      {"an amount changed",
       [&] { sqlEjecutar("UPDATE pagos SET centavos = -80 WHERE centavos = -75"); }},
      {"a closed payment changed",
       [&] { sqlEjecutar("UPDATE pagos SET centavos = 1, metodo = 'X' WHERE id = 1"); }},
      {"a method's first open payment deleted",
       [&] { sqlEjecutar("DELETE FROM pagos WHERE centavos = -80"); }},
      {"an order to the bin",
       [&] { ASSERT_EQ(del("/api/ordenes/" + std::to_string(b))->status, 204); }},
      {"the order back from the bin",
       [&] {
         auto bin = Json::parse(get("/api/papelera")->body);
         ASSERT_FALSE(bin["items"].empty());
         // Only one order was sent to the bin, so its first item is b. Whatever ids the restored
         // payments get, the check holds, as it is recomputed from the table.
         auto r = post("/api/papelera/" + bin["items"][0]["id"].dump() + "/restaurar", "");
         ASSERT_EQ(r->status, 200) << r->body;
       }},
      {"a payment moved past the close",
       [&] { sqlEjecutar("UPDATE pagos SET id = 1000 WHERE id = 1"); }},
      {"the last close's bound moved",
       [&] { sqlEjecutar("UPDATE cierres_caja SET hasta_pago = 2"); }},
      {"the last close deleted", [&] { sqlEjecutar("DELETE FROM cierres_caja"); }},
      {"everything deleted", [&] { sqlEjecutar("DELETE FROM pagos"); }},
  };
  for (const auto& paso : pasos) {
    paso.hacer();
    // A mismatch is reported with the step's name and does not stop the loop, so the remaining
    // steps still run.
    EXPECT_EQ(guardada(), deLosPagos()) << paso.que;
  }
  EXPECT_EQ(caja()["pagos"], 0);
}

}  // namespace
