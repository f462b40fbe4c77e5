// The shop's own way of writing amounts: the country presets, the settings
// that hold it, and the printed documents that use it.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "datos_prueba.hpp"
#include "moneda.hpp"
#include "servidor_fixture.hpp"

namespace {

using nlohmann::json;

const std::string kNB = "\u00a0";  // the no-break space between symbol, groups and number

TEST(Moneda, CadaPaisEscribeASuManera) {
  struct Caso {
    std::string codigo;
    double v;
    std::string esperado;
  };
  // The amount is rounded first and grouped afterwards: 999.5 without decimals becomes 1000 and
  // then gains its mark as 1.000. Exact halves go away from zero with either number of decimals,
  // so -2.5 gives -3 and 99.875 gives 99,88. The minus stands after the symbol, next to the
  // digits.
  for (const auto& c : std::vector<Caso>{
           {"593", 1234567.5, "$1,234,567.50"},
           {"593", 0, "$0.00"},
           {"593", -80000, "$-80,000.00"},
           {"52", 1234567.5, "$1,234,567.50"},
           {"52", -0.125, "$-0.13"},  // an exact half, away from zero
           {"57", 1234567.5, "$" + kNB + "1.234.568"},
           {"57", 0, "$" + kNB + "0"},
           {"57", -2.5, "$" + kNB + "-3"},
           {"57", -0.4, "$" + kNB + "0"},  // rounds to zero: no sign
           {"57", 12345678, "$" + kNB + "12.345.678"},
           {"56", 1234567.5, "$" + kNB + "1.234.568"},
           {"56", 999.5, "$" + kNB + "1.000"},  // the carry adds a group
           {"56", 0.5, "$" + kNB + "1"},
           {"54", 1234567.5, "$" + kNB + "1.234.567,50"},
           {"54", 0, "$" + kNB + "0,00"},
           {"54", -80000.5, "$" + kNB + "-80.000,50"},
           {"54", 2.675, "$" + kNB + "2,67"},  // the double lies just below 2.675
           {"51", 1234567.5, "S/" + kNB + "1,234,567.50"},
           {"51", 0, "S/" + kNB + "0.00"},
           {"51", -999.995, "S/" + kNB + "-1,000.00"},
           {"591", 1234567.5, "Bs" + kNB + "1.234.567,50"},
           {"598", 99.875, "$" + kNB + "99,88"},
           {"1", 1234567.5, "$1,234,567.50"},  // no preset: the default
       }) {
    EXPECT_EQ(textoMoneda(c.v, monedaDePais(c.codigo)), c.esperado) << c.codigo << " " << c.v;
  }
}

TEST(Moneda, CifraDeHojaDeCalculoSinSimboloYConTodosLosDigitos) {
  Moneda ar = monedaDePais("54"), co = monedaDePais("57"), mx = monedaDePais("52");
  // Built by hand to try a space as the thousands mark; the values follow the order symbol,
  // decimals, thousands mark, decimal mark, space after the symbol.
  Moneda espacio{"€", 2, " ", ",", true};
  struct Caso {
    Moneda m;
    double v;
    std::string esperado;
  };
  // Unlike the printed amount, this figure is not rounded: the currency's decimals are a minimum.
  // Thus 80000.5 keeps its ,5 in a currency with none, and 1234567 is padded to .00 in one with
  // two. A huge value such as 1e21 is written out digit by digit, without an exponent.
  for (const auto& c : std::vector<Caso>{
           {ar, 80000.5, "80.000,50"},
           {ar, 0.1 + 0.2, "0,30000000000000004"},  // every digit kept
           {ar, -1234.5, "-1.234,50"},
           {co, 80000, "80.000"},
           {co, 80000.5, "80.000,5"},
           {mx, 1234567, "1,234,567.00"},
           {mx, -0.0, "0.00"},
           {espacio, 1234567.25, "1 234 567,25"},
           {mx, 1e21, "1,000,000,000,000,000,000,000.00"},
       }) {
    EXPECT_EQ(cifraMoneda(c.v, c.m), c.esperado) << c.v;
  }
}

class MonedaTest : public ServidorTest {
 protected:
  // Posts a record and returns its new id. It uses EXPECT because the ASSERT macros only work in
  // functions that return void; on a missing reply or another status it returns 0 before the body
  // is parsed.
  int64_t crear(const std::string& ruta, const json& cuerpo) {
    auto r = post(ruta, cuerpo.dump());
    EXPECT_TRUE(r && r->status == 201) << ruta << " " << (r ? r->body : "");
    if (!r || r->status != 201) return 0;
    return json::parse(r->body).value("id", int64_t{0});
  }
  // Builds the settings body that picks a country, taking the currency fields from the same
  // monedaDePais the tests above check and sending them beside the country code.
  static json preset(const std::string& codigo) {
    auto m = monedaDePais(codigo);
    return {{"codigo_pais", codigo},           {"moneda_simbolo", m.simbolo},
            {"moneda_decimales", m.decimales}, {"moneda_miles", m.miles},
            {"moneda_decimal", m.decimal},     {"moneda_espacio", m.espacio}};
  }
  // Keeps just the five currency keys of the settings, so whole objects can be compared without
  // the name or other fields interfering.
  json moneda() {
    auto t = cuerpoJSON(get("/api/ajustes"));
    json m;
    for (const char* k :
         {"moneda_simbolo", "moneda_decimales", "moneda_miles", "moneda_decimal", "moneda_espacio"})
      m[k] = t[k];
    return m;
  }
};

// A new database is Ecuador's, and Ecuador writes amounts the way every shop
// did before it could choose.
TEST_F(MonedaTest, UnaBaseNuevaEscribeComoSuPais) {
  auto t = cuerpoJSON(get("/api/ajustes"));
  EXPECT_EQ(t["codigo_pais"], "593");
  auto esperado = preset("593");
  esperado.erase("codigo_pais");
  EXPECT_EQ(moneda(), esperado);
  // Literal values as well, since the comparison above takes its expectation from the preset and
  // would follow it if it changed.
  EXPECT_EQ(moneda()["moneda_simbolo"], "$");
  EXPECT_EQ(moneda()["moneda_miles"], ",");
}

TEST_F(MonedaTest, AjustesGuardanLaMonedaYRechazanLoQueNoSePuedeEscribir) {
  ajustes({{"nombre", "Taller"},
           {"moneda_simbolo", " US$ "},
           {"moneda_decimales", 0},
           {"moneda_miles", "."},
           {"moneda_decimal", ","},
           {"moneda_espacio", true}});
  json guardada = {{"moneda_simbolo", "US$"},
                   {"moneda_decimales", 0},
                   {"moneda_miles", "."},
                   {"moneda_decimal", ","},
                   {"moneda_espacio", true}};
  EXPECT_EQ(moneda(), guardada);
  auto historial = get("/api/historial");
  ASSERT_TRUE(historial);
  // The quote after moneda closes the JSON string, so the currency must be the last change the
  // history entry names.
  EXPECT_TRUE(tiene(historial->body, ", moneda\"")) << historial->body;

  // Left out, each field stays; an older client's save changes none of them.
  ajustes({{"nombre", "Taller"}, {"moneda_decimales", 2}});
  guardada["moneda_decimales"] = 2;
  EXPECT_EQ(moneda(), guardada);
  ajustes({{"nombre", "Otro nombre"}});
  EXPECT_EQ(moneda(), guardada);

  struct Caso {
    json cuerpo;
    std::string error;
  };
  // Each row is judged against the settings stored so far, thousands "." and decimal ",", so
  // changing only the decimal mark to "." makes the two equal. The six euro signs break the limit
  // of five characters just as PESOS$ does.
  for (const auto& c : std::vector<Caso>{
           {{{"moneda_simbolo", "PESOS$"}}, "el símbolo de moneda tiene como máximo 5 caracteres"},
           {{{"moneda_simbolo", "€€€€€€"}}, "el símbolo de moneda tiene como máximo 5 caracteres"},
           {{{"moneda_simbolo", "$1"}},
            "el símbolo de moneda no lleva números ni caracteres de control"},
           {{{"moneda_simbolo", "$\t$"}},
            "el símbolo de moneda no lleva números ni caracteres de control"},
           {{{"moneda_decimales", 1}}, "los decimales de la moneda son 0 o 2"},
           {{{"moneda_decimales", -2}}, "los decimales de la moneda son 0 o 2"},
           {{{"moneda_miles", "'"}}, "el separador de miles es punto, coma, espacio o ninguno"},
           {{{"moneda_miles", ".."}}, "el separador de miles es punto, coma, espacio o ninguno"},
           {{{"moneda_decimal", ""}}, "el separador decimal es punto o coma"},
           {{{"moneda_decimal", " "}}, "el separador decimal es punto o coma"},
           {{{"moneda_decimal", ";"}}, "el separador decimal es punto o coma"},
           // Alone it is fine; with the stored thousands mark it is not.
           {{{"moneda_decimal", "."}}, "el separador de miles y el decimal no pueden ser iguales"},
           {{{"moneda_miles", ","}, {"moneda_decimal", ","}},
            "el separador de miles y el decimal no pueden ser iguales"},
       }) {
    // A valid new name travels with each bad currency field. Finding the old name afterwards shows
    // that a rejected save stores none of its fields.
    auto cuerpo = c.cuerpo;
    cuerpo["nombre"] = "Cambiado";
    auto r = put("/api/ajustes", cuerpo.dump());
    ASSERT_TRUE(r) << cuerpo.dump();
    EXPECT_EQ(r->status, 400) << cuerpo.dump();
    EXPECT_EQ(cuerpoJSON(r)["error"], c.error) << cuerpo.dump();
  }
  EXPECT_EQ(moneda(), guardada);
  EXPECT_EQ(cuerpoJSON(get("/api/ajustes"))["nombre"], "Otro nombre");

  // Both marks moved in one save, each to where the other was: allowed.
  ajustes({{"moneda_miles", ","}, {"moneda_decimal", "."}, {"moneda_simbolo", "€"}});
  // The final pair is what gets checked: compared one at a time with the stored values, each new
  // mark would clash with the other's old one.
  EXPECT_EQ(moneda()["moneda_decimal"], ".");
  EXPECT_EQ(moneda()["moneda_simbolo"], "€");
  ajustes({{"moneda_miles", ""}, {"moneda_simbolo", ""}});
  EXPECT_EQ(moneda()["moneda_miles"], "");
}

// The ticket, the A4 sheet and the sale receipt write every amount the shop's
// way; nothing of the default form is left on them.
TEST_F(MonedaTest, DocumentosConLaMonedaDelTaller) {
  // The cost of 1234567.5 less the 80000 paid leaves 1154567.5, the balance expected on the
  // tickets below. The half shows whether a currency's decimals are respected.
  auto o = std::to_string(crear(
      "/api/ordenes",
      {{"equipo", "Celular"}, {"problema", "pantalla"}, {"costo", 1234567.5}, {"abono", 80000}}));
  auto prod = crear("/api/productos", {{"nombre", "Funda"}, {"precio", 12345.5}, {"stock", 9}});
  auto v =
      std::to_string(crear("/api/ventas", {{"items", {{{"producto_id", prod}, {"cantidad", 2}}}}}));

  struct Caso {
    std::string codigo;
    std::vector<std::string> ticket, a4, recibo;
  };
  // The same order and sale are printed under each currency, so the form has to come from the
  // settings at printing time. Without decimals the unit price 12345.5 prints as 12.346 but two of
  // them total 24.691, not 24.692, because the multiplication uses the unrounded price.
  for (const auto& c : std::vector<Caso>{
           {"57",
            {"<span>$" + kNB + "1.234.568</span>", "<span>$" + kNB + "80.000</span>",
             "Saldo al retirar: $" + kNB + "1.154.568"},
            {">$" + kNB + "1.234.568<", ">$" + kNB + "1.154.568<"},
            {"2 x $" + kNB + "12.346", "<span>$" + kNB + "24.691</span>"}},
           {"54",
            {"<span>$" + kNB + "1.234.567,50</span>", "<span>$" + kNB + "80.000,00</span>",
             "Saldo al retirar: $" + kNB + "1.154.567,50"},
            {">$" + kNB + "1.234.567,50<", ">$" + kNB + "80.000,00<"},
            {"2 x $" + kNB + "12.345,50", "<span>$" + kNB + "24.691,00</span>"}},
           {"51",
            {"<span>S/" + kNB + "1,234,567.50</span>",
             "Saldo al retirar: S/" + kNB + "1,154,567.50"},
            {">S/" + kNB + "80,000.00<"},
            {"<span>S/" + kNB + "24,691.00</span>"}},
       }) {
    ajustes(preset(c.codigo));
    auto ticket = pagina("/orden/" + o + "/comprobante");
    auto a4 = pagina("/orden/" + o + "/a4");
    auto recibo = pagina("/venta/" + v + "/recibo");
    for (const auto& parte : c.ticket)
      EXPECT_TRUE(tiene(ticket, parte)) << c.codigo << " " << parte;
    for (const auto& parte : c.a4) EXPECT_TRUE(tiene(a4, parte)) << c.codigo << " " << parte;
    for (const auto& parte : c.recibo)
      EXPECT_TRUE(tiene(recibo, parte)) << c.codigo << " " << parte;
    // Neither text can occur in a correct page here: the two peso forms put a no-break space after
    // the $, and the third currency uses S/. A match would mean an amount ignored the settings.
    for (const auto* doc : {&ticket, &a4, &recibo})
      EXPECT_FALSE(tiene(*doc, "$1,234,567.50") || tiene(*doc, "$80,000.00")) << c.codigo;
  }
}

}  // namespace
