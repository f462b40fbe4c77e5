// The printable pages through the real server: statuses and plain-text
// errors, what each page shows for the data behind it, and escaping.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "servidor_fixture.hpp"

namespace {

// Orders, clients and settings are created through the HTTP API, then the ticket and the A4 sheet
// are fetched from the same server and searched for exact fragments of HTML. The ids returned by
// the creation calls go into the page addresses. Pages show the settings in force when they are
// requested, so a test that changes one must fetch the page again to see the effect. Occurrences
// are counted where presence alone says too little: the A4 sheet holds two copies, and a text may
// belong in one and not in the other.
size_t contar(const std::string& s, const std::string& parte) {
  size_t n = 0;
  // The search resumes one character after each match, so overlapping matches count too: "aa" is
  // found twice in "aaa".
  for (auto i = s.find(parte); i != std::string::npos; i = s.find(parte, i + 1)) ++n;
  return n;
}

class DocumentosTest : public ServidorTest {
 protected:
  // Creates a record through the API and gives its id.
  int64_t crear(const std::string& ruta, const nlohmann::json& cuerpo) {
    auto r = post(ruta, cuerpo.dump());
    // A failure here is recorded without stopping, because ASSERT macros return no value and so do
    // not compile in a method that returns an id.
    EXPECT_TRUE(r && (r->status == 201 || r->status == 200)) << ruta << " " << (r ? r->body : "");
    // Without a response the id is 0, which the document routes refuse with 400.
    if (!r) return 0;
    return nlohmann::json::parse(r->body).value("id", int64_t{0});
  }

  int64_t crearOrden(nlohmann::json o) {
    // A call with {} arrives as a JSON null: contains() is false on it, and the assignment turns
    // it into an object.
    if (!o.contains("equipo")) o["equipo"] = "Celular";
    return crear("/api/ordenes", o);
  }
};

// An id that is not a positive number is refused with 400, while a well-formed id with no order
// behind it gives 404.
TEST_F(DocumentosTest, EstadosYErroresEnTextoPlano) {
  auto o = std::to_string(crearOrden({{"marca", "Samsung"}}));
  comprobarDocumentos({
      {"/orden/" + o + "/comprobante", 200, ""},
      {"/orden/" + o + "/a4", 200, ""},
      {"/orden/0/a4", 400, "id inválido\n"},
      {"/orden/abc/comprobante", 400, "id inválido\n"},
      {"/orden/-2/comprobante", 400, "id inválido\n"},
      {"/orden/99999/comprobante", 404, "orden no encontrada\n"},
      {"/orden/99999/a4", 404, "orden no encontrada\n"},
  });
}

TEST_F(DocumentosTest, MarcadoEnLosDatosSeImprimeLiteral) {
  const std::string nombre = R"(<b>Ana</b> & "Co" <script>alert(1)</script>)";
  // The exact text also rules out escaping twice, which would turn &lt; into &amp;lt;.
  const std::string escapado =
      "&lt;b&gt;Ana&lt;/b&gt; &amp; &quot;Co&quot; &lt;script&gt;alert(1)&lt;/script&gt;";
  // Markup enters through four fields: shop name, footer, client name and pattern. Each reaches
  // the pages by its own path, so each is checked by itself.
  ajustes({{"nombre", "Taller <i>Sur</i>"}, {"pie", "<hr>fin"}});
  auto cliente = crear("/api/clientes", {{"nombre", nombre}, {"telefono", "099"}});
  auto orden = crearOrden({{"cliente_id", cliente}, {"patron", "<svg onload=x>"}});
  for (auto ruta : {"/orden/" + std::to_string(orden) + "/comprobante",
                    "/orden/" + std::to_string(orden) + "/a4"}) {
    auto html = pagina(ruta);
    // The escaped name has to be present; otherwise the checks for absent markup would also pass
    // on a page that left the name out.
    EXPECT_TRUE(tiene(html, escapado)) << ruta;
    EXPECT_FALSE(tiene(html, "<b>Ana")) << ruta;
    EXPECT_FALSE(tiene(html, "<script>alert")) << ruta;
    EXPECT_FALSE(tiene(html, "<i>Sur")) << ruta;
    EXPECT_FALSE(tiene(html, "<hr>fin")) << ruta;
    EXPECT_TRUE(tiene(html, "&lt;hr&gt;fin")) << ruta;
    EXPECT_FALSE(tiene(html, "<svg onload")) << ruta;
  }
}

TEST_F(DocumentosTest, HojaA4ConDosCopiasClientePrimero) {
  auto id = std::to_string(crearOrden({}));
  auto html = pagina("/orden/" + id + "/a4");
  EXPECT_EQ(contar(html, "<section class=\"copia\">"), 2u);
  auto cliente = html.find("COPIA CLIENTE"), taller = html.find("COPIA TALLER");
  // Both texts must be found before their positions are compared: npos is the largest size_t, so a
  // missing shop copy would still satisfy cliente < taller.
  ASSERT_NE(cliente, std::string::npos);
  ASSERT_NE(taller, std::string::npos);
  EXPECT_LT(cliente, taller);
  EXPECT_EQ(contar(html, "COPIA CLIENTE"), 1u);
  EXPECT_EQ(contar(html, "COPIA TALLER"), 1u);
  EXPECT_TRUE(tiene(html, "<title>Orden #" + id + " · Brevion</title>"));
}

// A returned order with logo, signature and a drawn pattern shows all of them.
TEST_F(DocumentosTest, OrdenCompletaConDevolucion) {
  // With clave_copia_cliente on, the ticket prints the unlock code too; left off, the PIN checks
  // on the ticket below would fail.
  ajustes({{"nombre", "Taller Sur"},
           {"telefono", "022"},
           {"garantia", "línea 1\nlínea 2"},
           {"clave_copia_cliente", true}});
  ASSERT_EQ(post("/api/logo", "LOGO", "image/jpeg")->status, 204);
  auto cliente = crear("/api/clientes", {{"nombre", "Ana"}, {"telefono", "0991234567"}});
  auto orden = crearOrden({{"cliente_id", cliente},
                           {"marca", "Samsung"},
                           {"modelo", "A15"},
                           {"costo", 50},
                           {"abono", 20},
                           {"patron", "1-2-3-6-9"},
                           {"pin", "4321"}});
  auto o = std::to_string(orden);
  ASSERT_EQ(post("/api/ordenes/" + o + "/firma", "FIRMA", "image/png")->status, 204);
  auto dev = post("/api/ordenes/" + o + "/devolucion",
                  R"({"motivo":"Sin repuesto","detalle":"Placa dañada","cobrar":true,"monto":5})");
  ASSERT_TRUE(dev && dev->status == 200) << (dev ? dev->body : "");

  auto ticket = pagina("/orden/" + o + "/comprobante");
  auto a4 = pagina("/orden/" + o + "/a4");
  for (const auto* html : {&ticket, &a4}) {
    // The stored bytes are embedded as base64 under the content type they were uploaded with, so
    // they need not be a real image: "LOGO" becomes TE9HTw== and "FIRMA" becomes RklSTUE=.
    EXPECT_TRUE(tiene(*html, R"(src="data:image/jpeg;base64,TE9HTw==")"));
    EXPECT_TRUE(tiene(*html, R"(src="data:image/png;base64,RklSTUE=")"));
    EXPECT_TRUE(
        tiene(*html,
              R"(<svg viewBox="0 0 100 100" xmlns="http://www.w3.org/2000/svg" class="pat-svg">)"));
    // The ends are the first and last points of 1-2-3-6-9.
    EXPECT_TRUE(tiene(*html, "Inicio 1 → Fin 9"));
    EXPECT_TRUE(tiene(*html, "Celular · Samsung A15"));
    EXPECT_TRUE(tiene(*html, "Devuelto sin reparar"));
    EXPECT_TRUE(tiene(*html, "0991234567"));
    EXPECT_FALSE(tiene(*html, "M41 12a10"));  // the logo replaces the wrench
  }
  // After the return: cost 5, deposit kept 5, 15 handed back.
  EXPECT_TRUE(tiene(ticket, "DEVOLUCIÓN DEL EQUIPO"));
  EXPECT_TRUE(tiene(ticket, "<span>Cobro por diagnóstico</span><span>$5.00</span>"));
  // The refund is the deposit less the charge, 20 - 5 = 15; the price of 50 no longer counts.
  EXPECT_TRUE(tiene(ticket, "<span>Anticipo devuelto</span><span>$15.00</span>"));
  EXPECT_TRUE(tiene(ticket, "<div>PIN: 4321</div>"));
  // A pattern that is drawn is not repeated as text.
  EXPECT_FALSE(tiene(ticket, "Patrón / clave:"));
  EXPECT_TRUE(tiene(ticket, "Garantía y condiciones"));
  EXPECT_TRUE(tiene(a4,
                    "Sin repuesto — Placa dañada · Cobro por diagnóstico $5.00 · "
                    "Anticipo devuelto $15.00"));
  // The drawing leaves only the PIN, after a blank, in the A4 key cell.
  EXPECT_TRUE(tiene(a4, R"(<div class="l">Clave / PIN</div><div class="v"> 4321</div>)"));
  // The capitalised heading belongs to the ticket; the A4 sheet words the return differently, once
  // in each of its two copies.
  EXPECT_EQ(contar(a4, "DEVOLUCIÓN"), 0u);
  EXPECT_EQ(contar(a4, "Devolución del equipo · Devuelto sin reparar"), 2u);
}

// Nothing set: defaults everywhere and no optional sections.
TEST_F(DocumentosTest, OrdenSinDatosUsaLosTextosPorDefecto) {
  // The name is saved as empty text, so the page has to treat an empty name like a missing one.
  ajustes({{"nombre", ""}});
  // The deposit exceeds the price on purpose: the balance 10 - 15 = -5 is printed as it is, not
  // raised to zero.
  auto o = std::to_string(crearOrden({{"costo", 10}, {"abono", 15}}));
  auto ticket = pagina("/orden/" + o + "/comprobante");
  auto a4 = pagina("/orden/" + o + "/a4");
  for (const auto* html : {&ticket, &a4}) {
    EXPECT_TRUE(tiene(*html, "Mi Taller"));
    EXPECT_TRUE(tiene(*html,
                      "M41 12a10 10 0 0 0-13 12l-14 14a4 4 0 0 0 5.6 5.6l14-14a10 10 0 0 0 "
                      "12-13l-5.7 5.7-5-.9-.9-5z"));
    EXPECT_TRUE(tiene(*html, "Gracias por su preferencia"));
    EXPECT_TRUE(tiene(*html, "$-5.00"));  // deposit above the price
    EXPECT_FALSE(tiene(*html, "data:image"));
    // The closing quote ties the match to the class attribute, so a style rule naming the class
    // would not count.
    EXPECT_FALSE(tiene(*html, "pat-svg\""));
    EXPECT_FALSE(tiene(*html, "Devuelto sin reparar"));
    EXPECT_FALSE(tiene(*html, "DEVOLUCIÓN"));
  }
  // The ticket drops a section that has no data, while the A4 sheet keeps its key and client cells
  // and fills them with a dash.
  EXPECT_FALSE(tiene(ticket, "Desbloqueo"));
  EXPECT_FALSE(tiene(ticket, "Garantía y condiciones"));
  EXPECT_FALSE(tiene(ticket, "Falla declarada"));
  EXPECT_FALSE(tiene(ticket, "<span>Cliente</span>"));
  EXPECT_TRUE(tiene(ticket, "<title>Comprobante · Orden #" + o + "</title>"));
  EXPECT_TRUE(tiene(a4,
                    "Garantía por el trabajo realizado. No cubre golpes, humedad ni "
                    "manipulación de terceros."));
  EXPECT_TRUE(tiene(a4, R"(<div class="l">Clave / PIN</div><div class="v">—</div>)"));
  EXPECT_TRUE(tiene(a4, R"(<div class="l">Cliente</div><div class="v">—</div>)"));
  EXPECT_FALSE(tiene(a4, "Observaciones"));
  EXPECT_FALSE(tiene(a4, "Diagnóstico / trabajo"));
}

// A single point gives no line to draw and "casa" is no sequence of points, so both print as text;
// a pattern of blanks counts as none.
TEST_F(DocumentosTest, PatronQueNoSeDibujaSeMuestraComoTexto) {
  struct Caso {
    std::string patron, ticket, celdaA4;
  };
  for (const auto& c : std::vector<Caso>{
           {"5", "<div>Patrón / clave: 5</div>", R"(<div class="v">5</div>)"},
           {"casa", "<div>Patrón / clave: casa</div>", R"(<div class="v">casa</div>)"},
           {"   ", "", R"(<div class="v">—</div>)"},
       }) {
    ajustes({{"clave_copia_cliente", true}});
    auto o = std::to_string(crearOrden({{"patron", c.patron}}));
    auto ticket = pagina("/orden/" + o + "/comprobante");
    auto a4 = pagina("/orden/" + o + "/a4");
    EXPECT_FALSE(tiene(ticket, "pat-svg\"")) << c.patron;
    // Both sides are booleans: the unlock section must appear exactly when the case expects a text
    // on the ticket.
    EXPECT_EQ(tiene(ticket, "Desbloqueo"), !c.ticket.empty()) << c.patron;
    if (!c.ticket.empty()) {
      EXPECT_TRUE(tiene(ticket, c.ticket)) << c.patron;
    }
    EXPECT_TRUE(tiene(a4, R"(<div class="l">Clave / PIN</div>)" + c.celdaA4)) << c.patron;
  }
}

// The unlock code prints only on the shop's copy unless the shop asks for it
// on the client's copies too; the ticket carries a QR of the order number
// until delivery, and reads as a delivery receipt after it.
TEST_F(DocumentosTest, ClaveSoloEnLaCopiaDelTallerYTicketDeEntrega) {
  // The large amounts also check the thousands separator: 103431 - 1000 leaves a balance of
  // 102431, printed as $102,431.00.
  auto o = std::to_string(
      crearOrden({{"patron", "1-2-3"}, {"pin", "4321"}, {"costo", 103431}, {"abono", 1000}}));
  auto ticket = pagina("/orden/" + o + "/comprobante");
  auto a4 = pagina("/orden/" + o + "/a4");
  EXPECT_FALSE(tiene(ticket, "Desbloqueo"));
  EXPECT_FALSE(tiene(ticket, "4321"));
  EXPECT_FALSE(tiene(ticket, "pat-svg\""));
  EXPECT_EQ(contar(a4, "4321"), 1u);
  EXPECT_EQ(contar(a4, "pat-svg\""), 1u);
  auto cliente = a4.find("COPIA CLIENTE"), taller = a4.find("COPIA TALLER");
  ASSERT_LT(cliente, taller);
  // The PIN occurs once in the sheet, so a position after the shop copy's heading places it in
  // that copy.
  EXPECT_GT(a4.find("4321"), taller);
  // This also proves that the notice exists, since a failed search returns npos, which is not
  // below any position.
  EXPECT_LT(a4.find("En la copia del taller"), taller);
  EXPECT_EQ(contar(a4, "En la copia del taller"), 2u);  // key cell and pattern box
  for (const auto* html : {&ticket, &a4}) {
    EXPECT_TRUE(tiene(*html, "$103,431.00"));
    EXPECT_TRUE(tiene(*html, "$102,431.00"));
  }
  EXPECT_TRUE(tiene(ticket, "COMPROBANTE DE RECEPCIÓN"));
  EXPECT_TRUE(tiene(ticket, "Presente este comprobante para retirar su equipo."));
  EXPECT_EQ(contar(ticket, "<div class=\"qr\"><svg"), 1u);

  // The order itself is not touched: the setting alone changes what its pages print.
  ajustes({{"clave_copia_cliente", true}});
  ticket = pagina("/orden/" + o + "/comprobante");
  a4 = pagina("/orden/" + o + "/a4");
  EXPECT_TRUE(tiene(ticket, "<div>PIN: 4321</div>"));
  EXPECT_EQ(contar(a4, "4321"), 2u);
  EXPECT_EQ(contar(a4, "En la copia del taller"), 0u);

  // The amount collected is the whole balance, 103431 - 1000 = 102431, which brings the balance on
  // the ticket to $0.00.
  ASSERT_EQ(post("/api/ordenes/" + o + "/entrega", R"({"cobro":102431})")->status, 200);
  ticket = pagina("/orden/" + o + "/comprobante");
  EXPECT_TRUE(tiene(ticket, "COMPROBANTE DE ENTREGA"));
  EXPECT_FALSE(tiene(ticket, "COMPROBANTE DE RECEPCIÓN"));
  EXPECT_FALSE(tiene(ticket, "Presente este comprobante"));
  EXPECT_TRUE(tiene(ticket, "Equipo entregado al cliente el "));
  // The search stops before the svg tag, so an empty QR box left on the delivery ticket would fail
  // as well.
  EXPECT_FALSE(tiene(ticket, "<div class=\"qr\">"));
  EXPECT_TRUE(tiene(ticket, "<span>Saldo</span><span>$0.00</span>"));
}

}  // namespace
