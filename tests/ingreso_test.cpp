// What a device brings at intake (accessories, its condition, the day
// promised), the board's due and overdue orders, restores that keep them,
// and the first-run setup remembered on the PC.
#include <nlohmann/json.hpp>

#include <fstream>

#include "archivo_db.hpp"
#include "servidor_fixture.hpp"

using Json = nlohmann::json;

namespace {

// Follows the intake fields of an order through the HTTP API: saved, edited, refused when
// malformed, printed, counted on the board and brought back by a restore. Orders are created by
// POST and then read again by GET, so the checks see what was stored and not just what the first
// answer said. Days for the board are reckoned by the database itself, while the other tests use
// fixed dates. The last tests follow the first-run mark, which is set by its own route or by a
// restore and which later saves must not clear.
class IngresoTest : public ServidorTest {
 protected:
  void ajustarArranque(app::Arranque& a) override { a.copiasPorVentana = 1000; }

  // Gives 0 when the answer carries no id, so a failed creation shows up in the requests that
  // follow.
  int64_t crear(const Json& cuerpo) { return crearOrden(cuerpo).value("id", int64_t{0}); }
  Json leer(const std::string& ruta) {
    auto r = get(ruta);
    EXPECT_EQ(r->status, 200) << ruta << " " << r->body;
    return Json::parse(r->body);
  }
  Json orden(int64_t id) { return leer("/api/ordenes/" + std::to_string(id)); }
  // A day counted from the database's own today, as the board counts it.
  std::string dia(int desplazamiento) {
    // The number is bound as text and joined into an SQLite modifier: -3 becomes "-3 days".
    // Without 'localtime' the day would be the UTC one, which differs from the local day for some
    // hours around midnight.
    auto d = base->una(
        "SELECT date('now','localtime', ? || ' days')",
        [](const db::Sentencia& st) { return st.texto(0); }, std::to_string(desplazamiento));
    EXPECT_TRUE(d);
    return d.value_or("");
  }
  // Binary mode keeps the database bytes untouched on platforms that translate line ends. A file
  // that cannot be opened reads as an empty string.
  std::string leerBinario(const fs::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
};

const Json kIngreso = {{"accesorios", "Chip, Funda, cargador original"},
                       {"condicion", "Pantalla rayada, tapa sin un tornillo"},
                       {"fecha_prometida", "2026-03-15"}};

// A PUT tells three cases apart for each intake field: absent keeps the stored value, text
// replaces it, and blank removes it.
TEST_F(IngresoTest, LosCamposDelIngresoVanYVuelven) {
  auto id = crear(kIngreso);
  auto o = orden(id);
  for (const auto& [k, v] : kIngreso.items()) EXPECT_EQ(o[k], v) << k;

  // A save that does not name them (an older caller) keeps them as stored.
  auto ruta = "/api/ordenes/" + std::to_string(id);
  ASSERT_EQ(put(ruta, R"({"equipo":"Celular","notas":"llamar"})")->status, 200);
  o = orden(id);
  for (const auto& [k, v] : kIngreso.items()) EXPECT_EQ(o[k], v) << k;
  EXPECT_EQ(o["notas"], "llamar");

  // Sent, they replace; blank, they go (and leave the answer).
  auto r =
      put(ruta, R"({"equipo":"Celular","accesorios":"  Memoria  ","fecha_prometida":"2026-04-01",)"
                R"("condicion":""})");
  ASSERT_EQ(r->status, 200) << r->body;
  o = Json::parse(r->body);
  EXPECT_EQ(o["accesorios"], "Memoria");
  EXPECT_EQ(o["fecha_prometida"], "2026-04-01");
  EXPECT_FALSE(o.contains("condicion"));
  // An empty date is a request to clear the promise, so it must not be refused as a malformed day.
  ASSERT_EQ(put(ruta, R"({"equipo":"Celular","accesorios":"","fecha_prometida":""})")->status, 200);
  o = orden(id);
  EXPECT_FALSE(o.contains("accesorios"));
  EXPECT_FALSE(o.contains("fecha_prometida"));
}

TEST_F(IngresoTest, SinLosCamposNuevosLaRespuestaEsLaDeSiempre) {
  auto id = crear({{"marca", "Samsung"}, {"costo", 20}});
  std::vector<std::string> claves;
  // Held in a variable because items() refers to the object it is called on; a temporary could be
  // gone before the loop reads it.
  auto o = orden(id);
  for (const auto& [k, v] : o.items()) claves.push_back(k);
  // Parsing sorts the keys, so this fixes which ones are sent, not their order. The three intake
  // fields must be missing altogether when unset, not sent as empty strings.
  EXPECT_EQ(claves, (std::vector<std::string>{"abono",
                                              "actualizado_en",
                                              "cliente_id",
                                              "costo",
                                              "creado_en",
                                              "devolucion_detalle",
                                              "devolucion_motivo",
                                              "devolucion_reembolso",
                                              "diagnostico",
                                              "equipo",
                                              "estado",
                                              "id",
                                              "imei",
                                              "marca",
                                              "modelo",
                                              "notas",
                                              "patron",
                                              "pin",
                                              "problema",
                                              "tiene_firma",
                                              "version"}));
}

// Each bad value goes through both creation and editing, since either route could let it in. The
// order and the number of orders are noted first to show afterwards that nothing was written.
TEST_F(IngresoTest, ValoresMalosSeRechazanEnCastellanoYNoCambianNada) {
  auto id = crear(kIngreso);
  auto ruta = "/api/ordenes/" + std::to_string(id);
  const std::string fecha = "fecha prometida inválida: usa el formato AAAA-MM-DD";
  struct Caso {
    Json campos;
    std::string error;
  };
  // The dates fail for different reasons: February 30 has the right shape but is no day, 2026-3-5
  // lacks its zeros, 1999-12-31 is a real day but still out of range, and a time after the day is
  // too much. The texts are one character over their limits of 500 and 2000. A number in place of
  // a string is refused for its type, with another message.
  std::vector<Caso> casos{
      {{{"fecha_prometida", "2026-02-30"}}, fecha},
      {{{"fecha_prometida", "15/03/2026"}}, fecha},
      {{{"fecha_prometida", "2026-3-5"}}, fecha},
      {{{"fecha_prometida", "mañana"}}, fecha},
      {{{"fecha_prometida", "1999-12-31"}}, fecha},
      {{{"fecha_prometida", "2026-03-15 10:00:00"}}, fecha},
      {{{"accesorios", std::string(501, 'a')}}, "los accesorios no pueden pasar de 500 caracteres"},
      {{{"condicion", std::string(2001, 'x')}},
       "el estado al ingresar no puede pasar de 2000 caracteres"},
      {{{"fecha_prometida", 20260315}}, "json: cannot unmarshal number"},
  };
  auto antes = orden(id);
  auto cuantas = leer("/api/ordenes").size();
  for (const auto& c : casos) {
    Json cuerpo = {{"equipo", "Celular"}};
    cuerpo.update(c.campos);
    for (const std::string metodo : {"POST", "PUT"}) {
      auto r = metodo == "POST" ? post("/api/ordenes", cuerpo.dump()) : put(ruta, cuerpo.dump());
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 400) << metodo << " " << cuerpo.dump();
      auto error = Json::parse(r->body).value("error", "");
      EXPECT_NE(error.find(c.error), std::string::npos) << metodo << " " << error;
    }
  }
  // Compares the whole order, including version and actualizado_en, so a refused edit that only
  // touched those would show too.
  EXPECT_EQ(orden(id), antes);
  EXPECT_EQ(leer("/api/ordenes").size(), cuantas);

  // What is within bounds passes: accented letters count once, and a leap day is a day.
  std::string quinientos(250, 'a');
  // The result is 500 characters but 750 bytes, as ñ takes two in UTF-8; a limit counted in bytes
  // would refuse it.
  for (int i = 0; i < 250; ++i) quinientos += "ñ";
  Json justo = {
      {"equipo", "Celular"}, {"accesorios", quinientos}, {"fecha_prometida", "2028-02-29"}};
  auto r = post("/api/ordenes", justo.dump());
  EXPECT_EQ(r->status, 201) << r->body;
}

TEST_F(IngresoTest, ElTicketYLaHojaA4LlevanElIngreso) {
  // The markup in the accessories must come out escaped on both documents. The day and month
  // differ, so printing 2026-03-05 with them swapped would give 03/05/2026 and fail.
  auto id = crear({{"accesorios", "Chip, <b>Funda</b>"},
                   {"condicion", "Pantalla rayada"},
                   {"fecha_prometida", "2026-03-05"},
                   {"costo", 30}});
  auto n = std::to_string(id);
  auto ticket = pagina("/orden/" + n + "/comprobante");
  auto a4 = pagina("/orden/" + n + "/a4");
  for (const auto& [doc, partes] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {ticket,
            {"<span>Prometida</span><b>05/03/2026</b>",
             "Accesorios: Chip, &lt;b&gt;Funda&lt;/b&gt;", "Estado al ingresar: Pantalla rayada"}},
           {a4,
            {"Entrega prometida: 05/03/2026", "Chip, &lt;b&gt;Funda&lt;/b&gt;",
             "<div class=\"l\">Estado al ingresar</div><div class=\"v\">Pantalla rayada</div>"}}}) {
    for (const auto& p : partes) EXPECT_NE(doc.find(p), std::string::npos) << p;
  }
  // Handed back, the promise is no longer news on the proof; an order
  // without intake fields prints no empty lines for them.
  ASSERT_EQ(post("/api/ordenes/" + n + "/entrega", R"({"cobro":30})")->status, 200);
  EXPECT_EQ(pagina("/orden/" + n + "/comprobante").find("Prometida"), std::string::npos);
  auto otra = std::to_string(crear({{"marca", "LG"}}));
  for (const auto& ruta : {"/orden/" + otra + "/comprobante", "/orden/" + otra + "/a4"}) {
    auto doc = pagina(ruta);
    // The search is case-sensitive, and the ticket writes "Prometida" where the A4 sheet has
    // "Entrega prometida", so both spellings are tried.
    for (const char* p :
         {"Prometida", "prometida", "Accesorios:", "Accesorios que deja", "Estado al ingresar"})
      EXPECT_EQ(doc.find(p), std::string::npos) << ruta << " " << p;
  }
}

TEST_F(IngresoTest, ElTableroCuentaLasVencidasYLasDeHoySoloAbiertas) {
  struct Caso {
    int dias;
    const char* estado;
    bool cuenta;  // in the overdue-or-today list
  };
  // Delivered and returned orders do not count however late they are, nor does a promise still two
  // days off. That leaves -3, -1 and -2 as the three overdue, and the two zeros as due today.
  const std::vector<Caso> casos{
      {-3, "reparacion", true}, {-1, "listo", true},        {0, "recibido", true},
      {-5, "entregado", false}, {-5, "devuelto", false},    {2, "reparacion", false},
      {-2, "garantia", true},   {0, "presupuestado", true},
  };
  // Filled in creation order, so the days held are -3, -1, 0, -2, 0; the order expected further
  // down is given as indexes into this.
  std::vector<int64_t> esperadas;
  for (const auto& c : casos) {
    auto id = crear({{"fecha_prometida", dia(c.dias)}, {"estado", c.estado}});
    if (c.cuenta) esperadas.push_back(id);
  }
  crear({{"estado", "recibido"}});  // no promise at all

  auto t = leer("/api/tablero?limite=0");
  EXPECT_EQ(t["vencidas_n"], 3);
  EXPECT_EQ(t["vencen_hoy_n"], 2);

  // The list, the earliest promise first, page by page along its cursor.
  std::vector<int64_t> vistas;
  std::string ruta = "/api/tablero/vencidas?limite=2";
  // Five orders at two a page need three rounds. The bound of ten ends the test if the cursor
  // never advances.
  for (int vueltas = 0; vueltas < 10; ++vueltas) {
    auto p = leer(ruta);
    for (const auto& o : p["ordenes"]) vistas.push_back(o["id"]);
    if (!p["hay_mas"].get<bool>()) break;
    ruta = "/api/tablero/vencidas?limite=2&despues=" + p["siguiente"].get<std::string>();
  }
  // By promised day: -3, -2, -1, then today's two in id order.
  std::vector<int64_t> orden = {esperadas[0], esperadas[3], esperadas[1], esperadas[2],
                                esperadas[4]};
  EXPECT_EQ(vistas, orden);

  // A delivery takes an order out of the count.
  auto id = std::to_string(esperadas[0]);
  ASSERT_EQ(post("/api/ordenes/" + id + "/entrega", R"({"cobro":0})")->status, 200);
  EXPECT_EQ(leer("/api/tablero?limite=0")["vencidas_n"], 2);
  // A cursor is a number and a day joined by a comma. A bad number, an impossible day or a day
  // with a time must give a 400, not an empty page.
  for (const char* malo : {"x,2026-01-01", "3,2026-02-30", "3,2026-01-01 10:00:00"})
    EXPECT_EQ(get(std::string("/api/tablero/vencidas?limite=2&despues=") + malo)->status, 400)
        << malo;
}

TEST_F(IngresoTest, UnaCopiaRestauradaConservaElIngreso) {
  auto id = crear(kIngreso);
  auto copia = Json::parse(post("/api/backup", "{}")->body);
  auto archivo = carpeta.ruta / "backups" / copia["nombre"].get<std::string>();
  ASSERT_TRUE(fs::exists(archivo));
  auto ruta = "/api/ordenes/" + std::to_string(id);
  // Blanks the fields after the copy is made, so finding them again below can only be the
  // restore's doing.
  ASSERT_EQ(put(ruta, R"({"equipo":"Celular","accesorios":"","condicion":"","fecha_prometida":""})")
                ->status,
            200);

  auto r = post("/api/restaurar/copia", Json{{"nombre", copia["nombre"]}}.dump());
  ASSERT_EQ(r->status, 200) << r->body;
  auto o = orden(id);
  for (const auto& [k, v] : kIngreso.items()) EXPECT_EQ(o[k], v) << k;

  // A copy whose promised day is no day is refused whole.
  ASSERT_EQ(del("/api/restaurar/anterior")->status, 204);
  CarpetaTemporal t;
  fs::copy_file(archivo, t.ruta / "x.db");
  // Writes straight into the file because the API would refuse this value. The edit is made on a
  // duplicate in another folder, which leaves the real backup as it was.
  ejecutarSql(t.ruta / "x.db", "UPDATE ordenes SET fecha_prometida = 'pronto'");
  auto mala =
      cliente().Post("/api/restaurar", leerBinario(t.ruta / "x.db"), "application/octet-stream");
  ASSERT_TRUE(mala);
  EXPECT_EQ(mala->status, 400);
  EXPECT_NE(mala->body.find("fecha_prometida no es un día"), std::string::npos) << mala->body;
  // Still the value from the first restore: nothing of the refused file was applied.
  EXPECT_EQ(orden(id)["fecha_prometida"], "2026-03-15");
}

TEST_F(IngresoTest, ElPrimerUsoSeRecuerdaEnLaPC) {
  // A new shop: the setup is still to do.
  EXPECT_FALSE(leer("/api/ajustes").contains("configurado"));
  ajustes({{"nombre", "Celulares Rosa"}, {"codigo_pais", "54"}});
  EXPECT_FALSE(leer("/api/ajustes").contains("configurado")) << "a save alone does not end it";

  auto r = post("/api/ajustes/configurado", "");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204);
  EXPECT_EQ(leer("/api/ajustes")["configurado"], true);
  // A later save from an older client, whatever it sends, leaves it done.
  ajustes({{"nombre", "Celulares Rosa"}, {"configurado", false}});
  // The false sent in the same save is ignored while the name beside it is stored, so a client
  // cannot undo the mark this way.
  auto t = leer("/api/ajustes");
  EXPECT_EQ(t["configurado"], true);
  EXPECT_EQ(t["nombre"], "Celulares Rosa");
  EXPECT_EQ(post("/api/ajustes/configurado", "")->status, 204) << "twice is harmless";
}

// The copy is taken while the setup is still pending, so the mark found afterwards comes from the
// act of restoring, not from the copy's contents.
TEST_F(IngresoTest, UnaRestauracionDejaHechoElPrimerUso) {
  crear({{"marca", "Nokia"}});
  auto copia = Json::parse(post("/api/backup", "{}")->body);
  ASSERT_FALSE(leer("/api/ajustes").contains("configurado"));
  auto r = post("/api/restaurar/copia", Json{{"nombre", copia["nombre"]}}.dump());
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(leer("/api/ajustes")["configurado"], true);
}

}  // namespace
