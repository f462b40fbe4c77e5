// The sale receipt through the real server.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "servidor_fixture.hpp"

namespace {

// Records sales through the API and checks the receipt page built from them. crear posts a body
// and returns the new id, venta turns a sale's id into text for the receipt's address, and the
// tests then look for HTML fragments that must or must not be there. Products come first because
// sale lines refer to them by id.
class ReciboTest : public ServidorTest {
 protected:
  int64_t crear(const std::string& ruta, const nlohmann::json& cuerpo) {
    auto r = post(ruta, cuerpo.dump());
    // EXPECT is used because a function that returns a value cannot use ASSERT. After a failure
    // the id is 0, and a receipt asked for with it answers 400.
    EXPECT_TRUE(r && r->status == 201) << ruta << " " << (r ? r->body : "");
    if (!r || r->status != 201) return 0;
    return nlohmann::json::parse(r->body).value("id", int64_t{0});
  }

  std::string venta(const nlohmann::json& cuerpo) {
    return std::to_string(crear("/api/ventas", cuerpo));
  }
};

TEST_F(ReciboTest, EstadosYErroresEnTextoPlano) {
  auto prod = crear("/api/productos", {{"nombre", "Cable"}, {"precio", 2}, {"stock", 5}});
  // The brace levels matter: the inner pairs form one object and the extra level around them makes
  // it a one-element list, as items requires.
  auto v = venta({{"items", {{{"producto_id", prod}, {"cantidad", 1}}}}});
  // A malformed or non-positive id gives 400 and an unknown sale 404, both as a plain line ending
  // in a newline, not as JSON.
  comprobarDocumentos({
      {"/venta/" + v + "/recibo", 200, ""},
      {"/venta/0/recibo", 400, "id inválido\n"},
      {"/venta/x1/recibo", 400, "id inválido\n"},
      {"/venta/-1/recibo", 400, "id inválido\n"},
      {"/venta/99999/recibo", 404, "venta no encontrada\n"},
  });
}

TEST_F(ReciboTest, LineasTotalYTextosPorDefecto) {
  ajustes({{"nombre", "Taller Sur"}, {"horario", "9 a 18"}, {"garantia", "30 días"}});
  auto cable = crear("/api/productos", {{"nombre", "Cable USB-C"}, {"precio", 3.5}, {"stock", 9}});
  auto vidrio = crear("/api/productos", {{"nombre", "Vidrio"}, {"precio", 4}, {"stock", 9}});
  // The lines come to 2 x 3.50 = 7.00 and 1.5 x 4.00 = 6.00, so the total is 13.00; the second one
  // covers a fractional quantity.
  auto v = venta({{"items",
                   {{{"producto_id", cable}, {"cantidad", 2}},
                    {{"producto_id", vidrio}, {"cantidad", 1.5}}}}});
  // A later change of the product does not touch the recorded sale.
  auto cambio =
      put("/api/productos/" + std::to_string(cable), R"({"nombre":"Otro nombre","precio":99})");
  ASSERT_TRUE(cambio && cambio->status == 200) << (cambio ? cambio->body : "");

  auto html = pagina("/venta/" + v + "/recibo");
  EXPECT_TRUE(tiene(html, "<title>Recibo de venta #" + v + "</title>"));
  EXPECT_TRUE(tiene(html, "RECIBO DE VENTA #" + v));
  EXPECT_TRUE(tiene(html, "<div>Cable USB-C</div>"));
  EXPECT_TRUE(tiene(html, R"(<span class="cant">2 x $3.50</span><b>$7.00</b>)"));
  EXPECT_TRUE(tiene(html, R"(<span class="cant">1.5 x $4.00</span><b>$6.00</b>)"));
  EXPECT_TRUE(tiene(html, "<span>TOTAL</span><span>$13.00</span>"));
  EXPECT_TRUE(tiene(html, "¡Gracias por su compra!"));
  EXPECT_TRUE(tiene(html, "Taller Sur"));
  EXPECT_TRUE(tiene(html, "M41 12a10"));  // no logo: the wrench
  EXPECT_FALSE(tiene(html, "9 a 18"));    // hours and warranty are not on the receipt
  EXPECT_FALSE(tiene(html, "30 días"));
  EXPECT_FALSE(tiene(html, "<span>Cliente</span>"));
  EXPECT_FALSE(tiene(html, "Otro nombre"));
  EXPECT_FALSE(tiene(html, "$99.00"));
}

TEST_F(ReciboTest, LogoPieYClienteEscapado) {
  // An empty shop name makes the receipt fall back to "Mi Taller", while a footer of its own
  // replaces the default thanks.
  ajustes({{"nombre", ""}, {"pie", "Vuelva <pronto>"}});
  ASSERT_EQ(post("/api/logo", "GIF89a", "image/gif")->status, 204);
  // No stock is given, so it starts at 0; the sale of 3 must still be recorded.
  auto prod = crear("/api/productos", {{"nombre", "<img src=x>"}, {"precio", 1}});
  auto v = venta({{"cliente_nombre", R"(<b>Ana</b> & "Co")"},
                  {"items", {{{"producto_id", prod}, {"cantidad", 3}}}}});
  auto html = pagina("/venta/" + v + "/recibo");
  EXPECT_TRUE(
      tiene(html, "<span>Cliente</span><span>&lt;b&gt;Ana&lt;/b&gt; &amp; &quot;Co&quot;</span>"));
  EXPECT_TRUE(tiene(html, "&lt;img src=x&gt;"));
  // The escaped text found above proves only one good copy; this rules out a raw one anywhere else
  // on the page.
  EXPECT_FALSE(tiene(html, "<img src=x>"));
  EXPECT_FALSE(tiene(html, "<b>Ana"));
  EXPECT_TRUE(tiene(html, "Vuelva &lt;pronto&gt;"));
  EXPECT_FALSE(tiene(html, "¡Gracias por su compra!"));
  EXPECT_TRUE(tiene(html, ">Mi Taller<"));
  // R0lGODlh is the base64 of the six bytes "GIF89a" uploaded as the logo, so the image travels
  // inside the page.
  EXPECT_TRUE(tiene(html, R"(src="data:image/gif;base64,R0lGODlh")"));
  EXPECT_FALSE(tiene(html, "M41 12a10"));
}

}  // namespace
