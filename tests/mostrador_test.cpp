// The counter's quick actions through the real server: delivery collecting
// the balance, the home's work board and money owed, and a client's orders.
#include <nlohmann/json.hpp>

#include "servidor_fixture.hpp"

using Json = nlohmann::json;

namespace {

class MostradorTest : public ServidorTest {
 protected:
  Json crear(const Json& cuerpo) { return crearOrden(cuerpo); }
  static std::string ruta(const Json& o, const std::string& resto = "") {
    return "/api/ordenes/" + std::to_string(o["id"].get<int64_t>()) + resto;
  }
  Json leer(const std::string& r) {
    auto res = get(r);
    EXPECT_EQ(res->status, 200) << r << " " << res->body;
    return Json::parse(res->body);
  }
  // Keeps the order of the reply, so comparing the result checks the sorting as well as the
  // contents.
  static std::vector<int64_t> ids(const Json& lista) {
    std::vector<int64_t> out;
    for (auto& o : lista) out.push_back(o["id"]);
    return out;
  }
  // Writes to the database without going through the API, borrowing a connection for this
  // statement alone. A failed ASSERT returns from this helper only; the calling test goes on.
  void sql(const std::string& s) { ASSERT_TRUE(base->tomar()->script(s.c_str())); }
};

TEST_F(MostradorTest, EntregarCobraElSaldoYSoloElSaldo) {
  struct Caso {
    const char* nombre;
    double costo, abono;
    std::string estado;
    std::string cuerpo;
    int status;
    double abonoFinal;
    std::string estadoFinal;
  };
  // The balance is costo minus abono. With 3.333 paid of 10 the rest is 6.667, so a whole-cent
  // charge of 6.67 is taken and abono ends at 10, not 10.003; 65.02 against a balance of 65 is
  // refused. The refused rows expect abono and estado as they were, and a returned order is
  // refused even for a charge of 0.
  for (const auto& c : std::vector<Caso>{
           {"collects the whole balance", 85, 20, "listo", R"({"cobro":65})", 200, 85, "entregado"},
           {"collects part, the rest stays owed", 85, 20, "listo", R"({"cobro":30})", 200, 50,
            "entregado"},
           {"nothing owed, nothing collected", 40, 40, "reparacion", "{}", 200, 40, "entregado"},
           {"a rounded balance is accepted (payments are whole cents)", 10, 3.333, "listo",
            R"({"cobro":6.67})", 200, 10, "entregado"},
           {"more than the balance", 85, 20, "listo", R"({"cobro":65.02})", 400, 20, "listo"},
           {"overpaid order collects nothing", 30, 40, "listo", R"({"cobro":1})", 400, 40, "listo"},
           {"negative amount", 85, 20, "listo", R"({"cobro":-5})", 400, 20, "listo"},
           {"amount as text", 85, 20, "listo", R"({"cobro":"65"})", 400, 20, "listo"},
           {"returned order", 0, 0, "devuelto", R"({"cobro":0})", 400, 0, "devuelto"},
       }) {
    auto o = crear({{"costo", c.costo}, {"abono", c.abono}, {"estado", c.estado}});
    auto r = post(ruta(o, "/entrega"), c.cuerpo);
    EXPECT_EQ(r->status, c.status) << c.nombre << ": " << r->body;
    auto despues = leer(ruta(o));
    EXPECT_NEAR(despues["abono"].get<double>(), c.abonoFinal, 1e-9) << c.nombre;
    EXPECT_EQ(despues["estado"], c.estadoFinal) << c.nombre;
    if (c.status == 200) {
      EXPECT_EQ(Json::parse(r->body)["estado"], "entregado") << c.nombre;
    }
  }
  // An id that no order has gives 404, while 0 is refused as an id with 400.
  EXPECT_EQ(post("/api/ordenes/999/entrega", "{}")->status, 404);
  EXPECT_EQ(post("/api/ordenes/0/entrega", "{}")->status, 400);
  auto o = crear({{"costo", 10}});
  EXPECT_EQ(post(ruta(o, "/entrega"), "{")->status, 400);
  EXPECT_EQ(post(ruta(o, "/entrega"), R"({"cobro":1e999})")->status, 400);
}

TEST_F(MostradorTest, EstadoRapidoCambiaSoloElEstado) {
  auto o = crear({{"costo", 50}, {"abono", 10}, {"problema", "No carga"}, {"pin", "1234"}});
  // The rows run in sequence on one order, so a refused row expects the state left by the last
  // accepted one: listo stays from the second row until garantia replaces it.
  for (auto [cuerpo, status, estado] : std::vector<std::tuple<std::string, int, std::string>>{
           {R"({"estado":"reparacion"})", 200, "reparacion"},
           {R"({"estado":"listo"})", 200, "listo"},
           {R"({"estado":"entregado"})", 400, "listo"},  // delivery collects: its own action
           {R"({"estado":"devuelto"})", 400, "listo"},   // a return needs its reason
           {R"({"estado":"Listo"})", 400, "listo"},
           {R"({"estado":""})", 400, "listo"},
           {R"({})", 400, "listo"},
           {R"({"estado":"garantia"})", 200, "garantia"},
       }) {
    EXPECT_EQ(post(ruta(o, "/estado"), cuerpo)->status, status) << cuerpo;
    auto d = leer(ruta(o));
    EXPECT_EQ(d["estado"], estado) << cuerpo;
    EXPECT_EQ(d["problema"], "No carga") << cuerpo;
    EXPECT_EQ(d["pin"], "1234") << cuerpo;
    EXPECT_EQ(d["abono"], 10) << cuerpo;
  }
  EXPECT_EQ(post("/api/ordenes/999/estado", R"({"estado":"listo"})")->status, 404);
}

TEST_F(MostradorTest, PendientePorCobrarSoloLoQueSeDebeYSigueElFiltro) {
  auto debe30 = crear({{"costo", 50}, {"abono", 20}, {"estado", "reparacion"}});
  auto debe5 = crear({{"costo", 5}, {"estado", "listo"}});
  crear({{"costo", 20}, {"abono", 30}, {"estado", "listo"}});     // overpaid: adds 0
  crear({{"costo", 10}, {"abono", 9.999}, {"estado", "listo"}});  // prints as $0.00
  auto dev = crear({{"costo", 80}});
  ASSERT_EQ(post(ruta(dev, "/devolucion"), R"({"motivo":"Sin repuesto","cobrar":true,"monto":15})")
                ->status,
            200);  // returned: owes 15 on paper, but nothing is collected from it

  // The debts are 30 and 5. The overpaid order does not bring the sum down to 25, the 0.001 left
  // on another is not counted, and the returned one is out even under its own filter. The list
  // runs from newest to oldest, so debe5 precedes debe30.
  for (auto [estado, pendiente, cuantas, lista] :
       std::vector<std::tuple<std::string, double, int64_t, std::vector<int64_t>>>{
           {"", 35, 2, {debe5["id"], debe30["id"]}},
           {"reparacion", 30, 1, {debe30["id"]}},
           {"listo", 5, 1, {debe5["id"]}},
           {"devuelto", 0, 0, {}},
           {"entregado", 0, 0, {}},
       }) {
    auto t = leer("/api/tablero?estado=" + estado);
    EXPECT_NEAR(t["pendiente"].get<double>(), pendiente, 1e-9) << "'" << estado << "'";
    EXPECT_EQ(t["con_saldo"], cuantas) << "'" << estado << "'";
    EXPECT_EQ(ids(leer("/api/tablero/por-cobrar?estado=" + estado)), lista) << "'" << estado << "'";
  }
  EXPECT_EQ(get("/api/tablero?estado=perdido")->status, 400);
  EXPECT_EQ(get("/api/tablero/por-cobrar?estado=perdido")->status, 400);
}

TEST_F(MostradorTest, TableroListosPorEsperaYAtrasadas) {
  auto a = crear({{"estado", "listo"}});
  auto b = crear({{"estado", "listo"}});
  auto c = crear({{"estado", "listo"}});
  auto vieja = crear({{"estado", "reparacion"}});
  auto presupuesto = crear({{"estado", "presupuestado"}});
  auto reciente = crear({{"estado", "reparacion"}});
  auto entregada = crear({{"estado", "entregado"}});
  auto id = [](const Json& o) { return std::to_string(o["id"].get<int64_t>()); };
  // b has waited longest, then c, then a.
  sql("UPDATE ordenes SET actualizado_en = datetime('now','localtime','-40 days') WHERE id = " +
      id(b));
  sql("UPDATE ordenes SET actualizado_en = datetime('now','localtime','-3 days') WHERE id = " +
      id(c));
  // The delivered order is as old as the late one and must still stay out of atrasadas.
  sql("UPDATE ordenes SET creado_en = datetime('now','localtime','-30 days') WHERE id IN (" +
      id(vieja) + "," + id(entregada) + ")");
  sql("UPDATE ordenes SET creado_en = datetime('now','localtime','-10 days') WHERE id = " +
      id(presupuesto));
  sql("UPDATE ordenes SET creado_en = datetime('now','localtime','-2 days') WHERE id = " +
      id(reciente));

  auto t = leer("/api/tablero");
  EXPECT_EQ(ids(t["listos"]), (std::vector<int64_t>{b["id"], c["id"], a["id"]}));
  // With no dias given the limit is 7 days: the orders of 30 and 10 days are late, oldest first,
  // and the one of 2 days is not.
  EXPECT_EQ(t["dias_atraso"], 7);
  EXPECT_EQ(ids(t["atrasadas"]), (std::vector<int64_t>{vieja["id"], presupuesto["id"]}));
  EXPECT_EQ(t["nuevas_hoy"], 3);  // a, b and c were taken in today
  EXPECT_EQ(ids(leer("/api/tablero?dias=20")["atrasadas"]), (std::vector<int64_t>{vieja["id"]}));
  EXPECT_EQ(ids(leer("/api/tablero?dias=1")["atrasadas"]),
            (std::vector<int64_t>{vieja["id"], presupuesto["id"], reciente["id"]}));
  for (auto mal : {"0", "-1", "abc", "3651", "7x"})
    EXPECT_EQ(get(std::string("/api/tablero?dias=") + mal)->status, 400) << mal;
}

// The board's figures and the counts by state come from a summary the
// triggers keep: after every kind of write, through the API or straight SQL,
// they equal what a count over the whole table gives.
TEST_F(MostradorTest, LasCifrasGuardadasSiguenCadaCambio) {
  // Asks the database for one number. On a failed query it gives -1, which no count or sum of
  // debts can equal, and the borrowed connection goes back when it returns.
  auto una = [&](const std::string& consulta) {
    auto c = base->tomar();
    auto st = c->unaFila(consulta);
    EXPECT_TRUE(st) << consulta;
    return st ? st->real(0) : -1.0;
  };
  // Checks the server's stored figures against fresh counts over the table, once without a filter
  // and once per listed state; `paso` labels the write that came just before.
  auto comparar = [&](const std::string& paso) {
    for (std::string estado : {"", "recibido", "reparacion", "listo", "entregado", "devuelto"}) {
      // The reference rule for money owed: more than half a cent, and not a returned order. A
      // left-over fraction such as 0.001 is therefore ignored.
      std::string donde = "costo - abono > 0.005 AND estado <> 'devuelto'" +
                          (estado.empty() ? std::string() : " AND estado = '" + estado + "'");
      auto t = leer("/api/tablero?limite=0&estado=" + estado);
      // SQLite's total() gives 0.0 when no row matches, where sum() would give NULL.
      EXPECT_NEAR(t["pendiente"].get<double>(),
                  una("SELECT total(costo - abono) FROM ordenes WHERE " + donde), 1e-9)
          << paso << " '" << estado << "'";
      EXPECT_EQ(t["con_saldo"].get<double>(), una("SELECT count(*) FROM ordenes WHERE " + donde))
          << paso << " '" << estado << "'";
      EXPECT_EQ(t["listos_n"].get<double>(),
                una("SELECT count(*) FROM ordenes WHERE estado = 'listo'"))
          << paso;
    }
    // Known states start at 0 because the summary has to list them even with no orders; the query
    // then overwrites those in use and adds a key for a state outside the list.
    Json esperado = Json::object();
    for (const auto& e : models::kEstados) esperado[std::string(e.valor)] = 0;
    {
      // The lease is given back before the server is asked.
      auto c = base->tomar();
      ASSERT_TRUE(
          c->cadaFila("SELECT estado, count(*) FROM ordenes GROUP BY estado",
                      [&](const db::Sentencia& st) { esperado[st.texto(0)] = st.entero(1); }));
    }
    EXPECT_EQ(leer("/api/resumen"), esperado) << paso;
  };

  comparar("vacío");
  auto a = crear({{"costo", 50}, {"abono", 20}, {"estado", "reparacion"}});
  auto b = crear({{"costo", 5.25}, {"estado", "listo"}});
  auto c = crear({{"costo", 20}, {"abono", 30}, {"estado", "listo"}});
  crear({{"costo", 10}, {"abono", 9.999}, {"estado", "recibido"}});
  comparar("altas");
  auto editada = leer(ruta(a));
  editada["costo"] = 60.1;
  editada["estado"] = "listo";
  ASSERT_EQ(put(ruta(a), editada.dump())->status, 200);
  comparar("edición de precio y estado");
  ASSERT_EQ(post(ruta(b, "/estado"), R"({"estado":"reparacion"})")->status, 200);
  comparar("cambio de estado");
  // The edited order owes 60.1 - 20 = 40.1, so after collecting 10.05 it is delivered with 30.05
  // still owed and must remain among the debts.
  ASSERT_EQ(post(ruta(a, "/entrega"), R"({"cobro":10.05})")->status, 200);
  comparar("entrega con cobro");
  ASSERT_EQ(
      post(ruta(b, "/devolucion"), R"({"motivo":"Sin repuesto","cobrar":true,"monto":3})")->status,
      200);
  comparar("devolución");
  ASSERT_EQ(del(ruta(c))->status, 204);
  comparar("baja");
  sql("UPDATE ordenes SET abono = 0");
  // The board refuses this state as a filter, yet the row's 7 counts in the unfiltered debt and
  // the summary needs a key for it.
  sql("INSERT INTO ordenes (equipo, estado, costo) VALUES ('Radio', 'perdido', 7)");
  comparar("SQL directo, con un estado desconocido");
  sql("DELETE FROM ordenes");
  comparar("todo borrado");
}

// Each board list, walked page by page with the cursor it hands out, gives
// the same orders as the whole list, none twice and none skipped, also when
// orders are taken in and become ready between two pages.
TEST_F(MostradorTest, ListasDelTableroPorPaginas) {
  std::vector<Json> listos, tarde, deben;
  for (int i = 0; i < 5; ++i) {
    listos.push_back(crear({{"estado", "listo"}, {"costo", 10}}));
    tarde.push_back(crear({{"estado", i % 2 ? "recibido" : "reparacion"}, {"costo", 5 + i}}));
    deben.push_back(crear({{"estado", "entregado"}, {"costo", 9}, {"abono", 1}}));
  }
  // Equal times: the id breaks the tie, so a page may end between them.
  for (int i = 0; i < 5; ++i) {
    // Integer division pairs the orders: i of 0 and 1 give 20 days, 2 and 3 give 15, and 4 gives
    // 10. All five pass the default 7 days, but only four pass the 12 used below.
    auto dias = std::to_string(20 - (i / 2) * 5);
    sql("UPDATE ordenes SET actualizado_en = datetime('now','localtime','-" + dias +
        " days') WHERE id = " + std::to_string(listos[i]["id"].get<int64_t>()));
    sql("UPDATE ordenes SET creado_en = datetime('now','localtime','-" + dias +
        " days') WHERE id = " + std::to_string(tarde[i]["id"].get<int64_t>()));
  }
  // Follows a list two orders at a time and returns the ids in the order seen. `cursor` is the
  // name of the query parameter that carries siguiente, and `entre` runs once, after the first
  // page, to add orders mid-walk. The bound of 30 pages stops a cursor that does not advance.
  auto recorrer = [&](const std::string& ruta, const std::string& cursor, auto entre) {
    std::vector<int64_t> vistos;
    std::string sigue;
    for (int paginas = 0; paginas < 30; ++paginas) {
      auto p = leer(ruta + (ruta.find('?') == std::string::npos ? "?" : "&") + "limite=2" + sigue);
      EXPECT_LE(p["ordenes"].size(), 2u) << ruta;
      for (auto id : ids(p["ordenes"])) vistos.push_back(id);
      if (paginas == 0) entre();
      if (!p["hay_mas"].get<bool>()) return vistos;
      // The cursor may be text or a number, depending on the list. A space in the text form has to
      // become a + to go in a query string.
      auto s = p["siguiente"];
      sigue = "&" + cursor + "=" +
              (s.is_string() ? s.get<std::string>() : std::to_string(s.get<int64_t>()));
      for (auto& ch : sigue)
        if (ch == ' ') ch = '+';
    }
    ADD_FAILURE() << "sin fin: " << ruta;
    return vistos;
  };

  auto t = leer("/api/tablero");
  EXPECT_EQ(t["listos_n"], 5);
  EXPECT_EQ(t["atrasadas_n"], 5);
  auto todosListos = ids(t["listos"]);
  int64_t nueva = 0;
  // The lambda below adds the new id to this list while the walk runs. EXPECT_EQ takes it by
  // reference, so the comparison sees the added id.
  auto conNueva = todosListos;
  EXPECT_EQ(recorrer("/api/tablero/listos", "despues",
                     [&] {
                       nueva = crear({{"estado", "listo"}})["id"];
                       conNueva.push_back(nueva);
                     }),
            conNueva)
      << "an order ready now has waited least: it comes last";
  EXPECT_EQ(ids(leer("/api/tablero")["listos"]), conNueva);

  // An order taken in today is not late, so the list read before the walk still holds.
  EXPECT_EQ(recorrer("/api/tablero/atrasadas", "despues",
                     [&] {
                       crear({{"estado", "recibido"}});
                     }),
            ids(t["atrasadas"]));
  EXPECT_EQ(recorrer("/api/tablero/atrasadas?dias=12", "despues", [] {}),
            ids(leer("/api/tablero?dias=12")["atrasadas"]));

  for (std::string estado : {"", "entregado", "listo"}) {
    // Read anew for each filter, because the previous walk added a delivered order that owes 3.
    // During a walk such an order is newer than those already handed out, and the list runs from
    // newest to oldest, so it must not turn up.
    auto todas = ids(leer("/api/tablero/por-cobrar?estado=" + estado));
    EXPECT_EQ(recorrer("/api/tablero/por-cobrar?estado=" + estado, "antes",
                       [&] {
                         crear({{"estado", "entregado"}, {"costo", 3}});
                       }),
              todas)
        << "'" << estado << "'";
  }

  // A limit of 0 on the board asks for figures alone; the count of 6 is the first five plus the
  // one added during the walk.
  auto solo = leer("/api/tablero?limite=0");
  EXPECT_TRUE(solo["listos"].empty());
  EXPECT_EQ(solo["listos_n"], 6);
  EXPECT_EQ(ids(leer("/api/tablero?limite=1")["listos"]), std::vector<int64_t>{todosListos[0]});
  // A limit of 0 is fine on the board but not on a list's own page. The cursor for the ready and
  // late lists needs both an id and a full date with time, so half of it, or a bad last digit, is
  // refused.
  for (auto malo : {"/api/tablero?limite=201", "/api/tablero?limite=-1", "/api/tablero?limite=x",
                    "/api/tablero/listos?limite=0", "/api/tablero/listos?despues=5",
                    "/api/tablero/listos?despues=x,2025-01-01+10:00:00",
                    "/api/tablero/listos?despues=5,2025-01-01", "/api/tablero/atrasadas?dias=0",
                    "/api/tablero/atrasadas?despues=5,2025-01-01+10:00:0x",
                    "/api/tablero/por-cobrar?antes=x", "/api/tablero/por-cobrar?limite=0"})
    EXPECT_EQ(get(malo)->status, 400) << malo;
}

TEST_F(MostradorTest, LaPaginaDeEntradaLlevaElNombreGuardado) {
  auto antes = get("/entrar");
  ASSERT_EQ(antes->status, 200);
  EXPECT_NE(antes->body.find("Taller de prueba"), std::string::npos);
  auto t = Json::parse(get("/api/ajustes")->body);
  t["nombre"] = "Celulares <Doménica>";
  ASSERT_EQ(put("/api/ajustes", t.dump())->status, 200);
  auto despues = get("/entrar");
  // The saved name goes into HTML, so its angle brackets must arrive escaped; the old name being
  // gone shows that the page follows the settings.
  EXPECT_NE(despues->body.find("Celulares &lt;Doménica&gt;"), std::string::npos);
  EXPECT_EQ(despues->body.find("Taller de prueba"), std::string::npos);
}

TEST_F(MostradorTest, OrdenesDeUnClienteLasMasNuevasPrimero) {
  auto ana = Json::parse(post("/api/clientes", R"({"nombre":"Ana","telefono":"0991"})")->body);
  auto luis = Json::parse(post("/api/clientes", R"({"nombre":"Luis"})")->body);
  auto a1 = crear({{"cliente_id", ana["id"]}, {"costo", 10}});
  crear({{"cliente_id", luis["id"]}});
  auto a2 = crear({{"cliente_id", ana["id"]}, {"estado", "listo"}});
  auto deAna = "/api/clientes/" + std::to_string(ana["id"].get<int64_t>());
  auto lista = leer(deAna + "/ordenes");
  EXPECT_EQ(ids(lista), (std::vector<int64_t>{a2["id"], a1["id"]}));
  EXPECT_EQ(lista[0]["estado"], "listo");
  // The order was created with only the client's id, so the phone must come from the client's
  // record.
  EXPECT_EQ(lista[1]["cliente_tel"], "0991");
  EXPECT_EQ(
      leer("/api/clientes/" + std::to_string(luis["id"].get<int64_t>() + 0) + "/ordenes").size(),
      1u);
  // A well-formed id with no client gives 404, while 0 and abc are not ids and give 400.
  for (auto [r, status] :
       std::vector<std::pair<std::string, int>>{{"/api/clientes/999/ordenes", 404},
                                                {"/api/clientes/0/ordenes", 400},
                                                {"/api/clientes/abc/ordenes", 400}}) {
    EXPECT_EQ(get(r)->status, status) << r;
  }
}

}  // namespace
