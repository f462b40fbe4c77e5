// The JSON writer's wire form and the strict reader's rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/escritor.hpp"

namespace {

struct Item {
  int64_t producto_id = 0;
  double cantidad = 0;
  static constexpr const char* tipo = "VentaItem";
  static constexpr auto campos = std::make_tuple(json::campo("producto_id", &Item::producto_id),
                                                 json::campo("cantidad", &Item::cantidad));
};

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
  EXPECT_EQ(escrito(json::Crudo{R"({"ya":[1, 2]})"}), R"({"ya":[1, 2]})");
}

TEST(Escritor, ColeccionesYRegistros) {
  EXPECT_EQ(escrito(std::vector<int64_t>{}), "[]");
  EXPECT_EQ(escrito(std::vector<std::string>{"a", "b"}), R"(["a","b"])");
  std::map<std::string, int> m{{"b", 1}, {"a", 2}, {"B", 3}, {"\xc3\xa1", 4}, {"aa", 5}};
  EXPECT_EQ(escrito(m), R"({"B":3,"a":2,"aa":5,"b":1,"á":4})");
  EXPECT_EQ(escrito(std::map<std::string, int>{}), "{}");

  Venta v;
  EXPECT_EQ(escrito(v), R"({"id":0,"cliente":"","cliente_id":null,"items":[],"pagada":false})");
  v.id = 5;
  v.cliente = "<Ana>";
  v.cliente_id = 3;
  v.nota = "ok";
  v.producto_id = 0;
  v.items = {{1, 0.5}, {2, 3}};
  v.pagada = true;
  EXPECT_EQ(escrito(v),
            R"({"id":5,"cliente":"\u003cAna\u003e","cliente_id":3,"nota":"ok","producto_id":0,)"
            R"("items":[{"producto_id":1,"cantidad":0.5},{"producto_id":2,"cantidad":3}],)"
            R"("pagada":true})");
}

}  // namespace
