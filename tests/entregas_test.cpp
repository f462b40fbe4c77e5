// The moments of delivery and return, written once when they happen, and the
// warranty counted from delivery on the printed proof.
#include <nlohmann/json.hpp>

#include "server/comprobante.hpp"
#include "servidor_fixture.hpp"

using Json = nlohmann::json;

namespace {

// Checks when the server stamps entregado_en and devuelto_en, that later changes leave a stamp
// alone, and how the printed pages show it. The order tests create an order over HTTP, drive it
// through the state, delivery or return routes, and read its JSON back. Where a fixed moment is
// needed, the stamp is overwritten by SQL in the server's own database, so that the later checks
// don't depend on the clock. The warranty is checked as a setting with a range, as a line on the
// pages, and as plain date arithmetic without a server.
class EntregasTest : public ServidorTest {
 protected:
  // An answer without an id gives 0, so a failed creation shows up in the requests that follow and
  // not here.
  int64_t crear(const Json& cuerpo) { return crearOrden(cuerpo, 50).value("id", int64_t{0}); }
  Json leer(int64_t id) { return Json::parse(get("/api/ordenes/" + std::to_string(id))->body); }
  // The assertion leaves only this helper: after a failed script the calling test keeps running.
  void sql(const std::string& s) { ASSERT_TRUE(base->tomar()->script(s.c_str())); }
};

TEST_F(EntregasTest, LaEntregaSeAnotaUnaVezYUnaNotaDespuesNoLaMueve) {
  auto id = crear({{"estado", "listo"}});
  auto ruta = "/api/ordenes/" + std::to_string(id);
  EXPECT_FALSE(leer(id).contains("entregado_en")) << "not delivered yet";
  ASSERT_EQ(post(ruta + "/entrega", R"({"cobro":50})")->status, 200);
  auto entregada = leer(id);
  ASSERT_TRUE(entregada["entregado_en"].is_string());

  // A known moment, then later edits: a note, a state and back.
  sql("UPDATE ordenes SET entregado_en = '2026-03-01 10:00:00', actualizado_en = "
      "'2026-03-01 10:00:00' WHERE id = " +
      std::to_string(id));
  // Saved as a form does, with what was collected as it was read.
  for (const char* cuerpo :
       {R"({"equipo":"Celular","estado":"entregado","notas":"x","costo":50,"abono":50})",
        R"({"equipo":"Celular","estado":"garantia","costo":50,"abono":50})",
        R"({"equipo":"Celular","estado":"entregado","costo":50,"abono":50})"})
    ASSERT_EQ(put(ruta, cuerpo)->status, 200) << cuerpo;
  auto o = leer(id);
  EXPECT_EQ(o["entregado_en"], "2026-03-01 10:00:00");
  // The changed actualizado_en proves that the saves did write the row; otherwise an unmoved
  // entregado_en could just mean that nothing was saved.
  EXPECT_NE(o["actualizado_en"], "2026-03-01 10:00:00");

  auto ticket = pagina("/orden/" + std::to_string(id) + "/comprobante");
  EXPECT_NE(ticket.find("<span>Entregado</span><span>01/03/2026 10:00</span>"), std::string::npos);
  EXPECT_EQ(ticket.find("Garantía hasta"), std::string::npos) << "no days set, no warranty line";

  // The days are set after the delivery and the same order now shows the line, so the end date
  // follows the current setting: 1 March plus 30 days is 31 March.
  ajustes({{"nombre", "Taller"}, {"garantia_dias", 30}});
  ticket = pagina("/orden/" + std::to_string(id) + "/comprobante");
  EXPECT_NE(ticket.find("Garantía hasta 31/03/2026"), std::string::npos);
  auto a4 = pagina("/orden/" + std::to_string(id) + "/a4");
  EXPECT_NE(a4.find("Entregado el 01/03/2026 10:00 · Garantía hasta 31/03/2026"),
            std::string::npos);
}

TEST_F(EntregasTest, ComoSeAnotanLosMomentos) {
  struct Caso {
    const char* nombre;
    Json alta;
    // ruta is added to the order's own path. An empty ruta with a body means a PUT on the order
    // itself, and an empty cuerpo means that creation is the only request.
    std::string ruta, cuerpo;
    bool entregado, devuelto;
  };
  for (const auto& c : std::vector<Caso>{
           {"a form that sets delivered",
            {{"estado", "listo"}},
            "",
            R"({"equipo":"C","estado":"entregado"})",
            true,
            false},
           {"created already delivered", {{"estado", "entregado"}}, "", "", true, false},
           {"a return",
            {{"estado", "reparacion"}},
            "/devolucion",
            R"({"motivo":"Sin repuesto"})",
            false,
            true},
           {"a quick state",
            {{"estado", "recibido"}},
            "/estado",
            R"({"estado":"listo"})",
            false,
            false},
       }) {
    auto id = crear(c.alta);
    auto ruta = "/api/ordenes/" + std::to_string(id);
    if (!c.cuerpo.empty()) {
      auto r = c.ruta.empty() ? put(ruta, c.cuerpo) : post(ruta + c.ruta, c.cuerpo);
      ASSERT_EQ(r->status, 200) << c.nombre << " " << r->body;
    }
    auto o = leer(id);
    // contains is also true for a null, so a moment that has not happened must be missing from the
    // JSON altogether.
    EXPECT_EQ(o.contains("entregado_en"), c.entregado) << c.nombre;
    EXPECT_EQ(o.contains("devuelto_en"), c.devuelto) << c.nombre;
  }
}

TEST_F(EntregasTest, UnaSegundaDevolucionNoMueveLaPrimera) {
  auto id = crear({{"abono", 20}});
  auto ruta = "/api/ordenes/" + std::to_string(id);
  ASSERT_EQ(post(ruta + "/devolucion", R"({"motivo":"No tiene arreglo"})")->status, 200);
  // Two returns within the same second would carry equal stamps and hide a rewrite, so the first
  // is moved to a known past moment.
  sql("UPDATE ordenes SET devuelto_en = '2026-02-02 09:30:00' WHERE id = " + std::to_string(id));
  ASSERT_EQ(post(ruta + "/devolucion", R"({"motivo":"Otra vez"})")->status, 200);
  EXPECT_EQ(leer(id)["devuelto_en"], "2026-02-02 09:30:00");
  EXPECT_NE(pagina("/orden/" + std::to_string(id) + "/a4").find("Devuelto el 02/02/2026 09:30"),
            std::string::npos);
}

TEST_F(EntregasTest, LosDiasDeGarantiaTienenUnRango) {
  // Both ends, 0 and 3650, are accepted, and the first value beyond each is refused.
  for (auto [dias, status] :
       std::vector<std::pair<int, int>>{{0, 200}, {3650, 200}, {-1, 400}, {3651, 400}})
    EXPECT_EQ(put("/api/ajustes", Json{{"nombre", "T"}, {"garantia_dias", dias}}.dump())->status,
              status)
        << dias;
}

TEST(FechaMasDias, CuentaDiasDeCalendario) {
  using server::documentos::fechaMasDias;
  // The time of day is optional and never carries into the result: 23:59:59 plus one day is just
  // the next date. February has 29 days in 2028 but not in 2027. A day that doesn't exist, such as
  // 30 February, gives an empty text and is not rolled into March.
  for (auto [desde, dias, hasta] : std::vector<std::tuple<const char*, int, const char*>>{
           {"2026-03-01 10:00:00", 30, "31/03/2026"},
           {"2026-12-31 23:59:59", 1, "01/01/2027"},
           {"2028-02-28 08:00:00", 1, "29/02/2028"},
           {"2027-02-28", 1, "01/03/2027"},
           {"2026-01-31", 0, "31/01/2026"},
           {"2026-02-30", 1, ""},
           {"", 30, ""},
           {"ayer", 30, ""},
       }) {
    EXPECT_EQ(fechaMasDias(desde, dias), hasta) << desde << " + " << dias;
  }
}

}  // namespace
