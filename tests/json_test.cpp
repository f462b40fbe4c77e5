// The JSON writer's wire form and the strict reader's rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/escritor.hpp"
#include "json/lector.hpp"

namespace {

// Nested record shared by the writer and reader checks. `tipo` is the name the error texts carry,
// so messages say VentaItem and not Item. Brace-built values such as {1, 0.5} rely on producto_id
// being declared before cantidad.
struct Item {
  int64_t producto_id = 0;
  double cantidad = 0;
  static constexpr const char* tipo = "VentaItem";
  static constexpr auto campos = std::make_tuple(json::campo("producto_id", &Item::producto_id),
                                                 json::campo("cantidad", &Item::cantidad));
};

// Holds both kinds of field over the same member types: an empty cliente or cliente_id is still
// written, as "" or null, while an empty nota or producto_id drops its key. The order of `campos`
// is the order of the keys in the output.
struct Venta {
  int64_t id = 0;
  std::string cliente;
  std::optional<int64_t> cliente_id;
  std::string nota;
  std::optional<int64_t> producto_id;
  std::vector<Item> items;
  bool pagada = false;
  static constexpr const char* tipo = "Venta";
  static constexpr auto campos = std::make_tuple(
      json::campo("id", &Venta::id), json::campo("cliente", &Venta::cliente),
      json::campo("cliente_id", &Venta::cliente_id), json::campoOmitible("nota", &Venta::nota),
      json::campoOmitible("producto_id", &Venta::producto_id), json::campo("items", &Venta::items),
      json::campo("pagada", &Venta::pagada));
};

// Folds a failed write into a string starting with "ERROR: ", so an EXPECT_EQ shows the writer's
// message as a mismatch and never dereferences a result that holds no value.
template <class T>
std::string escrito(const T& v) {
  auto r = json::escribir(v);
  return r ? *r : "ERROR: " + r.error().texto;
}

TEST(Escritor, Cadenas) {
  struct Caso {
    std::string entrada, salida;
  };
  for (const auto& [entrada, salida] : std::vector<Caso>{
           {"", R"("")"},
           {"hola ñandú", "\"hola ñandú\""},
           {"a\"b\\c", R"("a\"b\\c")"},
           {"\n\r\t", R"("\n\r\t")"},
           {std::string("\x00\x01\x08\x0c\x1f", 5), R"("\u0000\u0001\u0008\u000c\u001f")"},
           {"\x7f/", "\"\x7f/\""},
           {"<b>&</b>", R"("\u003cb\u003e\u0026\u003c/b\u003e")"},
           {"x\u2028y\u2029z", R"("x\u2028y\u2029z")"},
           {"\u2027\u202a", "\"\u2027\u202a\""},
           {"a\xff"
            "b",
            R"("a\ufffdb")"},
           {"\xe2\x82", R"("\ufffd\ufffd")"},                      // cut short: each byte replaced
           {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong
           {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // surrogate
           {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // past U+10FFFF
           {"\xef\xbf\xbd\xf0\x9f\x98\x80", "\"\xef\xbf\xbd\xf0\x9f\x98\x80\""},
       }) {
    EXPECT_EQ(escrito(entrada), salida) << entrada;
  }
  EXPECT_EQ(escrito("literal"), R"("literal")");
  EXPECT_EQ(escrito(std::string_view("vista")), R"("vista")");
}

TEST(Escritor, Flotantes) {
  struct Caso {
    double valor;
    std::string salida;
  };
  // Numbers carry the fewest digits that read back to the same double, hence 0.30000000000000004.
  // Plain notation runs from 0.000001 up to below 1e21, padded with zeros; outside that range an
  // exponent appears, with a plus sign when positive and no leading zero, as in 1e-7.
  for (const auto& [valor, salida] : std::vector<Caso>{
           {0, "0"},
           {-0.0, "-0"},
           {3, "3"},
           {-2.5, "-2.5"},
           {0.1, "0.1"},
           {0.1 + 0.2, "0.30000000000000004"},
           {1234.5, "1234.5"},
           {100, "100"},
           {1e20, "100000000000000000000"},
           {123456789012345680000.0, "123456789012345680000"},
           {1e21, "1e+21"},
           {-1e21, "-1e+21"},
           {1.5e300, "1.5e+300"},
           {0.000001, "0.000001"},
           {0.0000012, "0.0000012"},
           {1e-7, "1e-7"},
           {9.99e-7, "9.99e-7"},
           {1.5e-8, "1.5e-8"},
           {1e-10, "1e-10"},
           {5e-324, "5e-324"},
           {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
       }) {
    EXPECT_EQ(escrito(valor), salida) << salida;
  }
  // A float needs its own shortest digits: widened to double first, 0.1f would come out as
  // 0.10000000149011612.
  EXPECT_EQ(escrito(0.1f), "0.1");
}

TEST(Escritor, ValoresSinFormaJsonSonError) {
  struct Caso {
    double valor;
    std::string texto;
  };
  for (const auto& [valor, texto] : std::vector<Caso>{
           {std::nan(""), "json: unsupported value: NaN"},
           {HUGE_VAL, "json: unsupported value: +Inf"},
           {-HUGE_VAL, "json: unsupported value: -Inf"},
       }) {
    // The bad value sits second, after a 1 that can be written, so the failure has to replace the
    // whole result instead of leaving a partial list.
    auto r = json::escribir(std::vector<double>{1, valor});
    ASSERT_FALSE(r) << texto;
    EXPECT_EQ(r.error().texto, texto);
  }
  Venta v;
  v.items = {{1, 2}, {2, std::nan("")}};
  EXPECT_FALSE(json::escribir(v)) << "NaN dentro de un registro anidado";
}

TEST(Escritor, EnterosBooleanosYNulos) {
  EXPECT_EQ(escrito(int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
  EXPECT_EQ(escrito(uint64_t{18446744073709551615u}), "18446744073709551615");
  EXPECT_EQ(escrito(42), "42");
  EXPECT_EQ(escrito(true), "true");
  EXPECT_EQ(escrito(std::optional<int64_t>{}), "null");
  EXPECT_EQ(escrito(std::optional<int64_t>{7}), "7");
  // Raw JSON is copied as it stands, the space after the comma included; with no text it becomes
  // null, which keeps a surrounding document valid.
  EXPECT_EQ(escrito(json::Crudo{R"({"ya":[1, 2]})"}), R"({"ya":[1, 2]})");
  EXPECT_EQ(escrito(json::Crudo{}), "null");
}

TEST(Escritor, ColeccionesYRegistros) {
  EXPECT_EQ(escrito(std::vector<int64_t>{}), "[]");
  EXPECT_EQ(escrito(std::vector<std::string>{"a", "b"}), R"(["a","b"])");
  // std::map sorts its keys by byte value, so capital B (0x42) comes before a (0x61), a before aa,
  // and á last because its first byte is 0xc3.
  std::map<std::string, int> m{{"b", 1}, {"a", 2}, {"B", 3}, {"\xc3\xa1", 4}, {"aa", 5}};
  EXPECT_EQ(escrito(m), R"({"B":3,"a":2,"aa":5,"b":1,"á":4})");
  EXPECT_EQ(escrito(std::map<std::string, int>{}), "{}");

  Venta v;
  EXPECT_EQ(escrito(v), R"({"id":0,"cliente":"","cliente_id":null,"items":[],"pagada":false})");
  v.id = 5;
  v.cliente = "<Ana>";
  v.cliente_id = 3;
  v.nota = "ok";
  // A present zero is not an absent value: the optional holds 0, so the key is written, unlike in
  // the default record above.
  v.producto_id = 0;
  v.items = {{1, 0.5}, {2, 3}};
  v.pagada = true;
  EXPECT_EQ(escrito(v),
            R"({"id":5,"cliente":"\u003cAna\u003e","cliente_id":3,"nota":"ok","producto_id":0,)"
            R"("items":[{"producto_id":1,"cantidad":0.5},{"producto_id":2,"cantidad":3}],)"
            R"("pagada":true})");
}

}  // namespace

namespace {

struct Orden {
  int64_t cliente_id = 0;
  double costo = 0;
  std::string equipo;
  bool pagada = false;
  std::optional<double> abono;
  std::vector<Item> items;
  std::map<std::string, double> extras;
  std::vector<std::string> etiquetas;
  json::Crudo datos;
  static constexpr const char* tipo = "Orden";
  static constexpr auto campos = std::make_tuple(
      json::campo("cliente_id", &Orden::cliente_id), json::campo("costo", &Orden::costo),
      json::campo("equipo", &Orden::equipo), json::campo("pagada", &Orden::pagada),
      json::campo("abono", &Orden::abono), json::campo("items", &Orden::items),
      json::campo("extras", &Orden::extras), json::campo("etiquetas", &Orden::etiquetas),
      json::campo("datos", &Orden::datos));
};

// Decodes into a fresh Orden on each call, so no row sees values left by another. A successful
// read gives "", which makes a row expecting an error fail if its text is accepted.
std::string errorDe(std::string_view cuerpo) {
  Orden o;
  auto r = json::leer(cuerpo, o);
  return r ? "" : r.error().texto;
}

TEST(Lector, ErroresDeSintaxisYFinDelTexto) {
  struct Caso {
    std::string cuerpo, error;
  };
  // Text that stops where more bytes could still complete it gives unexpected EOF, so "tru" ends
  // that way while trve names the wrong character. In 01 the number is over after the 0, which is
  // why the 1 is reported as following the pair. Nesting may reach 10000 levels: that many
  // brackets merely run out of text, and one more is refused.
  for (const auto& [cuerpo, error] : std::vector<Caso>{
           {"", "el cuerpo de la solicitud está vacío"},
           {" \n\t\r ", "el cuerpo de la solicitud está vacío"},
           {"{", "unexpected EOF"},
           {R"(  {"equipo":"abc)", "unexpected EOF"},
           {R"({"costo":1)", "unexpected EOF"},
           {R"({"costo":)", "unexpected EOF"},
           {"tru", "unexpected EOF"},
           {"-", "unexpected EOF"},
           {std::string(10000, '['), "unexpected EOF"},
           {std::string(10001, '['), "invalid character '[' exceeded max depth"},
           {"x", "invalid character 'x' looking for beginning of value"},
           {"\xef\xbb\xbf{}", "invalid character 'ï' looking for beginning of value"},
           {"{\"equipo\":'a'}", "invalid character '\\'' looking for beginning of value"},
           {R"({"costo":1,})", "invalid character '}' looking for beginning of object key string"},
           {R"({"costo" 1})", "invalid character '1' after object key"},
           {R"({"costo":1 "a"})", "invalid character '\"' after object key:value pair"},
           {R"({"costo":01})", "invalid character '1' after object key:value pair"},
           {R"({"etiquetas":["a" "b"]})", "invalid character '\"' after array element"},
           {R"({"etiquetas":[1,]})", "invalid character ']' looking for beginning of value"},
           {R"({"equipo":"a\qb"})", "invalid character 'q' in string escape code"},
           {R"({"equipo":"\u12g4"})", "invalid character 'g' in \\u hexadecimal character escape"},
           {"{\"equipo\":\"a\nb\"}", "invalid character '\\n' in string literal"},
           {"{\"equipo\":\"a\x01\"}", "invalid character '\\x01' in string literal"},
           {R"({"costo":1.})", "invalid character '}' after decimal point in numeric literal"},
           {R"({"costo":1e})", "invalid character '}' in exponent of numeric literal"},
           {R"({"costo":-a})", "invalid character 'a' in numeric literal"},
           {R"({"pagada":trve})", "invalid character 'v' in literal true (expecting 'u')"},
           {R"({"pagada":nul})", "invalid character '}' in literal null (expecting 'l')"},
           // The whole value is checked before any of it is decoded.
           {R"({"nada":1,"costo":})", "invalid character '}' looking for beginning of value"},
       }) {
    EXPECT_EQ(errorDe(cuerpo), error) << cuerpo.substr(0, 60);
  }
}

TEST(Lector, ErroresDeDecodificacion) {
  struct Caso {
    std::string cuerpo, error;
  };
  const std::string campo = "json: cannot unmarshal ";
  // A number is quoted in the message when the target is numeric but cannot take it; an int64
  // refuses 1e2 although its value is whole. Inside nested records the text names the innermost
  // type and then the path from the outside, VentaItem.items.cantidad. In the last row the object
  // and 9998 arrays make 9999 levels, within the limit, so the unknown key is what gets reported.
  for (const auto& [cuerpo, error] : std::vector<Caso>{
           {R"({"nada":1})", R"(json: unknown field "nada")"},
           {"{\"Nada\\n\\u00e9\":1}", "json: unknown field \"Nada\\né\""},
           {R"({"items":[{"precio":1}]})", R"(json: unknown field "precio")"},
           {R"({"costo":"1"})", campo + "string into Go struct field Orden.costo of type float64"},
           {R"({"costo":1e400})",
            campo + "number 1e400 into Go struct field Orden.costo of type float64"},
           {R"({"cliente_id":1.5})",
            campo + "number 1.5 into Go struct field Orden.cliente_id of type int64"},
           {R"({"cliente_id":1e2})",
            campo + "number 1e2 into Go struct field Orden.cliente_id of type int64"},
           {R"({"cliente_id":9223372036854775808})",
            campo +
                "number 9223372036854775808 into Go struct field Orden.cliente_id of type int64"},
           {R"({"cliente_id":true})",
            campo + "bool into Go struct field Orden.cliente_id of type int64"},
           {R"({"equipo":5})", campo + "number into Go struct field Orden.equipo of type string"},
           {R"({"pagada":"si"})", campo + "string into Go struct field Orden.pagada of type bool"},
           {R"({"abono":"x"})", campo + "string into Go struct field Orden.abono of type float64"},
           {R"({"items":{}})",
            campo + "object into Go struct field Orden.items of type []models.VentaItem"},
           {R"({"items":["x"]})",
            campo + "string into Go struct field Orden.items of type models.VentaItem"},
           {R"({"items":[{"cantidad":2},{"cantidad":"2"}]})",
            campo + "string into Go struct field VentaItem.items.cantidad of type float64"},
           {R"({"extras":{"a":true}})",
            campo + "bool into Go struct field Orden.extras of type float64"},
           {R"({"extras":[]})",
            campo + "array into Go struct field Orden.extras of type map[string]float64"},
           {R"({"etiquetas":[1]})",
            campo + "number into Go struct field Orden.etiquetas of type string"},
           {"[]", campo + "array into Go value of type models.Orden"},
           {R"("x")", campo + "string into Go value of type models.Orden"},
           {"12", campo + "number into Go value of type models.Orden"},
           // The first failure is the one reported; decoding goes on after it.
           {R"({"costo":"x","nada":1})",
            campo + "string into Go struct field Orden.costo of type float64"},
           {R"({"nada":1,"costo":"x"})", R"(json: unknown field "nada")"},
           {R"({"nada":)" + std::string(9998, '[') + std::string(9998, ']') + "}",
            R"(json: unknown field "nada")"},
       }) {
    EXPECT_EQ(errorDe(cuerpo), error) << cuerpo.substr(0, 60);
  }
}

TEST(Lector, SoloElPrimerValorCuenta) {
  // Reading ends at the closing brace of the first object, so neither trailing junk nor a second
  // object that would set equipo to b has any effect.
  for (std::string cuerpo : {R"({"equipo":"a"} basura {)", R"({"equipo":"a"}{"equipo":"b"})",
                             "\n {\"equipo\":\"a\"}\n", R"({"equipo":"a"}])"}) {
    Orden o;
    ASSERT_TRUE(json::leer(cuerpo, o)) << cuerpo;
    EXPECT_EQ(o.equipo, "a") << cuerpo;
  }
}

TEST(Lector, ValoresDecodificados) {
  Orden o;
  auto r = json::leer(
      R"({"cliente_id":-9223372036854775808,"COSTO":1.5e2,"Equipo":"\u00e9\ud83d\ude00\ud800x\"\\\/\n\u003c",)"
      R"("pagada":true,"abono":0.25,"items":[{"producto_id":1,"cantidad":2.5},{"PRODUCTO_ID":2}],)"
      R"("extras":{"b":1,"a":-0.5},"etiquetas":[],"datos": {"x": [1, "]}"]} ,"costo":3})",
      o);
  ASSERT_TRUE(r) << r.error().texto;
  EXPECT_EQ(o.cliente_id, INT64_MIN);
  EXPECT_EQ(o.costo, 3) << "una clave repetida: gana la última";
  EXPECT_EQ(o.equipo, "é\xf0\x9f\x98\x80\xef\xbf\xbdx\"\\/\n<");
  EXPECT_TRUE(o.pagada);
  EXPECT_EQ(o.abono, 0.25);
  ASSERT_EQ(o.items.size(), 2u);
  EXPECT_EQ(o.items[0].producto_id, 1);
  EXPECT_EQ(o.items[0].cantidad, 2.5);
  EXPECT_EQ(o.items[1].producto_id, 2);
  EXPECT_EQ((o.extras), (std::map<std::string, double>{{"a", -0.5}, {"b", 1}}));
  EXPECT_TRUE(o.etiquetas.empty());
  // Raw capture drops the spaces around the value but keeps those inside it, and the ]} within the
  // string does not close anything early.
  EXPECT_EQ(o.datos.texto, R"({"x": [1, "]}"]})");

  Orden p;
  // Overflow and underflow differ: 1e-400 is accepted as zero, whereas 1e400 is an error. A minus
  // zero is valid for an integer field too.
  ASSERT_TRUE(json::leer("{\"equipo\":\"a\xff\",\"costo\":1e-400,\"cliente_id\":-0}", p));
  EXPECT_EQ(p.equipo, "a\xef\xbf\xbd") << "byte inválido reemplazado";
  EXPECT_EQ(p.costo, 0) << "un número demasiado pequeño se lee como cero";
}

TEST(Lector, NullDejaLosValoresOVaciaLosOpcionales) {
  Orden o;
  o.costo = 5;
  o.equipo = "x";
  o.abono = 2;
  o.items = {{1, 1}};
  o.extras = {{"a", 1}};
  // A null in place of the whole object succeeds and changes nothing, so the values set above are
  // still there for the per-field nulls that follow.
  ASSERT_TRUE(json::leer("null", o));
  EXPECT_EQ(o.costo, 5);
  EXPECT_EQ(o.abono, 2);
  // For a single field, null leaves scalars and strings as they were, empties the optional, the
  // list and the map, and is stored as the text null in raw JSON.
  ASSERT_TRUE(json::leer(
      R"({"costo":null,"equipo":null,"abono":null,"items":null,"extras":null,"datos":null})", o));
  EXPECT_EQ(o.costo, 5);
  EXPECT_EQ(o.equipo, "x");
  EXPECT_FALSE(o.abono.has_value());
  EXPECT_TRUE(o.items.empty());
  EXPECT_TRUE(o.extras.empty());
  EXPECT_EQ(o.datos.texto, "null");
}

// Two keys that differ only in case, with the lower-case one declared first; that order decides
// which member a key such as Ab, equal to neither, falls back to.
struct Dos {
  int64_t minus = 0, mayus = 0;
  static constexpr const char* tipo = "Dos";
  static constexpr auto campos =
      std::make_tuple(json::campo("ab", &Dos::minus), json::campo("AB", &Dos::mayus));
};

TEST(Lector, ClaveExactaAntesQueSinMayusculas) {
  struct Caso {
    std::string cuerpo;
    int64_t minus, mayus;
  };
  for (const auto& [cuerpo, minus, mayus] :
       std::vector<Caso>{{R"({"AB":1})", 0, 1}, {R"({"ab":1})", 1, 0}, {R"({"Ab":1})", 1, 0}}) {
    Dos d;
    ASSERT_TRUE(json::leer(cuerpo, d)) << cuerpo;
    EXPECT_EQ(d.minus, minus) << cuerpo;
    EXPECT_EQ(d.mayus, mayus) << cuerpo;
  }
}

TEST(Lector, LimiteDelCuerpo) {
  // {"equipo":"xxx...x"} of exactly `largo` bytes.
  auto cuerpo = [](std::size_t largo) {
    // The opening is 11 bytes and the closing 2, which is the 13 subtracted from the expected size
    // of equipo further down.
    std::string inicio = R"({"equipo":")", fin = R"("})";
    return inicio + std::string(largo - inicio.size() - fin.size(), 'x') + fin;
  };
  // The three spaces lie beyond the limit and are cut off by substr, leaving an object that ends
  // on the last allowed byte. With true as second argument, text that runs out reports the size
  // error and not unexpected EOF, yet a complete object still reads.
  std::string justo = cuerpo(json::kLimiteCuerpo) + "   ";
  Orden o;
  auto r = json::leerCuerpo(std::string_view(justo).substr(0, json::kLimiteCuerpo), true, o);
  ASSERT_TRUE(r) << r.error().texto;
  EXPECT_EQ(o.equipo.size(), json::kLimiteCuerpo - 13);

  // One byte longer, and the cut takes away the closing brace, so the value can no longer be
  // completed.
  std::string largo = cuerpo(json::kLimiteCuerpo + 1);
  r = json::leerCuerpo(std::string_view(largo).substr(0, json::kLimiteCuerpo), true, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto, "http: request body too large");

  // A number at the top needs the byte after it to be known complete.
  r = json::leerCuerpo("12", true, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto, "http: request body too large");
  // A syntax error found in the bytes at hand wins over the size error.
  r = json::leerCuerpo("{x", true, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto, "invalid character 'x' looking for beginning of object key string");
}

}  // namespace
