// The spreadsheet files read back by another CSV reader (Python's), and a
// device's history by IMEI/serial and by client.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>

#include "servidor_fixture.hpp"
#include "store/exportar.hpp"

namespace {

using nlohmann::json;

// Python's csv module with ';' reads the file; its rows come back as JSON.
json leerConPython(const std::string& csv, const fs::path& carpeta) {
  auto archivo = carpeta / "x.csv";
  // The temporary stream closes at the end of this statement, so the bytes are on file before
  // Python opens it. Binary mode keeps line ends as the server sent them.
  std::ofstream(archivo, std::ios::binary) << csv;
  // utf-8-sig drops the byte order mark, which would otherwise stick to the first header.
  // newline='' leaves line breaks to the csv reader, so one inside a quoted cell survives.
  std::string cmd =
      "python3 -c \"import csv,json,sys; f=open(sys.argv[1],encoding='utf-8-sig',"
      "newline=''); print(json.dumps(list(csv.reader(f,delimiter=';'))))\" '" +
      archivo.string() + "'";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char b[4096];
    for (size_t n; (n = fread(b, 1, sizeof b, p)) > 0;) out.append(b, n);
    pclose(p);
  }
  // Parsing without exceptions turns empty or broken output into a discarded value, for which
  // is_array() is false.
  return json::parse(out, nullptr, false);
}

// The Windows build runs these tests under Wine, where no python3 answers:
// the CSV bytes come from the same code on both systems, so Linux reads them.
bool hayPython() {
  std::string out;
  // popen starts a shell and can succeed even when python3 is missing, so the answer is judged by
  // the text printed and not by the pipe.
  if (FILE* p = popen("python3 --version", "r")) {
    char b[256];
    for (size_t n; (n = fread(b, 1, sizeof b, p)) > 0;) out.append(b, n);
    pclose(p);
  }
  return out.starts_with("Python 3");
}

constexpr const char* kSinPython = "sin python3 en este sistema para leer el CSV";

double numero(const std::string& s) {
  // Only for cells without thousands marks: "14,5" becomes 14.5, but "1.234,5" would become
  // "1.234.5" and be read as 1.234.
  std::string t = s;
  for (auto& c : t)
    if (c == ',') c = '.';
  return std::stod(t);
}

class Exportar : public ServidorTest {
 protected:
  int64_t crear(const std::string& ruta, const json& cuerpo) {
    auto r = post(ruta, cuerpo.dump());
    EXPECT_TRUE(r && r->status == 201) << ruta << " " << (r ? r->body : "");
    // 0 stands for a failed creation; the failure is already recorded above and the test goes on.
    return r && r->status == 201 ? json::parse(r->body).value("id", int64_t{0}) : 0;
  }
  void sql(const std::string& s) {
    auto c = base->tomar();
    ASSERT_TRUE(c.has_value());
    ASSERT_TRUE(c->script(s.c_str()).has_value()) << s;
  }
  std::string csv(const std::string& ruta) {
    auto r = get(ruta);
    EXPECT_TRUE(r && r->status == 200) << ruta << " " << (r ? r->body : "");
    // With no answer at all there is no header or body to read, so the caller gets an empty text.
    if (!r) return {};
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/csv; charset=utf-8");
    return r->body;
  }
};

TEST_F(Exportar, OrdenesSeLeenConLosMismosValores) {
  if (!hayPython()) GTEST_SKIP() << kSinPython;
  // The name holds the separator, quotes and a line break, the characters that force a cell to be
  // quoted, and must come back unchanged.
  auto cli = crear("/api/clientes",
                   {{"nombre", "Pérez; \"el Flaco\"\nsegunda línea"}, {"telefono", "+593 99 123"}});
  auto o = crear("/api/ordenes", {{"cliente_id", cli},
                                  {"equipo", "Celular"},
                                  {"marca", "Xiaomi"},
                                  {"imei", "86001"},
                                  {"problema", "=1+1"},
                                  {"estado", "reparacion"},
                                  {"patron", "7-4-1-2-3"},
                                  {"pin", "97531"},
                                  {"costo", 45.5},
                                  {"abono", 0.1 + 0.2}});
  // 2 × 7.25 gives the 14.5 expected further down in the cell at index 14.
  crear("/api/ordenes/" + std::to_string(o) + "/gastos",
        {{"tipo", "Repuesto"}, {"descripcion", "pantalla"}, {"cantidad", 2}, {"costo_unit", 7.25}});
  crear("/api/ordenes", {{"equipo", "PC"}, {"problema", "vieja"}});
  // A fixed intake in 2020 keeps this order apart from the phone's, which is dated by the clock;
  // the range cases below rely on that gap.
  sql("UPDATE ordenes SET creado_en = '2020-01-15 09:05:00' WHERE equipo = 'PC'");

  auto texto = csv("/api/exportar/ordenes.csv");
  EXPECT_TRUE(
      texto.starts_with("\xEF\xBB\xBF"
                        "Orden;Fecha de ingreso;Cliente;"));
  // The pattern and the PIN given at creation are searched for in the whole text, so no column may
  // carry them.
  EXPECT_EQ(texto.find("7-4-1-2-3"), std::string::npos);
  EXPECT_EQ(texto.find("97531"), std::string::npos);
  EXPECT_EQ(texto.find("enc:"), std::string::npos);
  auto filas = leerConPython(texto, carpeta.ruta);
  // The header counts as a row: it is row 0, the phone order row 1 and the PC row 2.
  ASSERT_TRUE(filas.is_array() && filas.size() == 3) << filas.dump();
  auto orden = json::parse(get("/api/ordenes/" + std::to_string(o))->body);
  auto f = filas[1];
  auto creado = orden["creado_en"].get<std::string>();
  EXPECT_EQ(f[0], std::to_string(o));
  // The expected text is built from the order's own JSON because the clock set it. The pieces of
  // 2026-03-01 10:00:00 would be put together as 01/03/2026 10:00:00.
  EXPECT_EQ(f[1], creado.substr(8, 2) + "/" + creado.substr(5, 2) + "/" + creado.substr(0, 4) +
                      " " + creado.substr(11));
  EXPECT_EQ(f[2], "Pérez; \"el Flaco\"\nsegunda línea");
  // Texts a spreadsheet would run as formulas keep a hidden apostrophe.
  EXPECT_EQ(f[3], "'+593 99 123");
  EXPECT_EQ(f[8], "'=1+1");
  EXPECT_EQ(f[10], "En reparación");
  EXPECT_EQ(numero(f[11]), 45.5);
  EXPECT_EQ(f[11], "45.50");             // the default way: $45.50 on screen
  EXPECT_EQ(numero(f[12]), 0.3);         // paid in whole cents
  EXPECT_EQ(numero(f[13]), 45.5 - 0.3);  // every digit kept
  EXPECT_EQ(numero(f[14]), 14.5);
  EXPECT_EQ(filas[2][1], "15/01/2020 09:05:00");

  // The date range, both ends included, on the day of intake.
  struct Caso {
    std::string consulta;
    size_t filas;
  };
  // Counts include the header, so 2 means one order. The PC came in at 09:05 on the 15th, so an
  // end date covers its whole day. A range whose end comes before its start is no error and gives
  // the header alone.
  for (const auto& c : std::vector<Caso>{{"?desde=2020-01-15&hasta=2020-01-15", 2},
                                         {"?desde=2020-01-16", 2},
                                         {"?hasta=2020-01-14", 1},
                                         {"?desde=2021-01-01&hasta=2020-01-01", 1}}) {
    auto r = leerConPython(csv("/api/exportar/ordenes.csv" + c.consulta), carpeta.ruta);
    EXPECT_EQ(r.size(), c.filas) << c.consulta;
  }
  // A date in another order is a bad request, while an unknown name or a missing .csv ending is
  // not found.
  for (auto [ruta, estado] :
       std::vector<std::pair<std::string, int>>{{"/api/exportar/ordenes.csv?desde=15-01-2020", 400},
                                                {"/api/exportar/pines.csv", 404},
                                                {"/api/exportar/ordenes", 404}}) {
    auto r = get(ruta);
    ASSERT_TRUE(r) << ruta;
    EXPECT_EQ(r->status, estado) << ruta;
  }
}

// Pages of the export end and start at the right rows: none lost, none twice.
TEST_F(Exportar, MuchasFilasPasanPorVariasPaginas) {
  if (!hayPython()) GTEST_SKIP() << kSinPython;
  // One statement adds 1234 clients straight to the table, without as many requests. The table
  // starts empty, so the ids run from 1 and match the number in each name.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1234) "
      "INSERT INTO clientes (nombre, telefono) SELECT 'Cliente ' || i, '09' || i FROM n");
  auto filas = leerConPython(csv("/api/exportar/clientes.csv"), carpeta.ruta);
  ASSERT_EQ(filas.size(), 1235u);
  // Row i must hold client i, so a row lost or repeated where two pages meet shifts the rest and
  // fails at that very place.
  for (size_t i = 1; i < filas.size(); ++i) {
    ASSERT_EQ(filas[i][0], std::to_string(i)) << i;
    ASSERT_EQ(filas[i][1], "Cliente " + std::to_string(i)) << i;
  }
}

TEST_F(Exportar, VentasUnaFilaPorLineaYProductos) {
  if (!hayPython()) GTEST_SKIP() << kSinPython;
  auto a = crear("/api/productos", {{"nombre", "Funda"}, {"precio", 3.5}, {"stock", 10}});
  auto b = crear("/api/productos", {{"nombre", "Mica 9H"}, {"precio", 2.25}, {"stock", 0.5}});
  // The lines send only product and quantity; the amounts checked below follow from the products'
  // prices.
  crear("/api/ventas", {{"cliente_nombre", "Mostrador"},
                        {"items", json::array({{{"producto_id", a}, {"cantidad", 2}},
                                               {{"producto_id", b}, {"cantidad", 0.5}}})}});
  auto v = leerConPython(csv("/api/exportar/ventas.csv"), carpeta.ruta);
  ASSERT_EQ(v.size(), 3u) << v.dump();
  EXPECT_EQ(v[1][4], "Funda");
  EXPECT_EQ(v[2][4], "Mica 9H");
  // The sale's total, repeated from the sale and not the line: 2 × 3.5 + 0.5 × 2.25 = 7 + 1.125 =
  // 8.125. The third decimal must not be rounded away.
  EXPECT_EQ(numero(v[1][3]), 8.125);
  EXPECT_EQ(numero(v[2][5]), 0.5);
  EXPECT_EQ(numero(v[2][7]), 1.125);
  auto p = leerConPython(csv("/api/exportar/productos.csv"), carpeta.ruta);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(numero(p[2][6]), 0);  // the half unit was sold
}

// Amounts go out as the shop writes them, without the symbol, and a
// spreadsheet splitting on ';' finds every cell where it belongs whatever the
// marks; quantities take the shop's decimal mark.
TEST_F(Exportar, MontosEnLaFormaDelTaller) {
  if (!hayPython()) GTEST_SKIP() << kSinPython;
  // The order and the product are created once and only the settings change in the loop, so the
  // marks must be applied at export time. The payment exceeds the cost to get a negative balance:
  // 80000.5 − 1234567 = −1154566.5.
  crear("/api/ordenes", {{"equipo", "Celular"}, {"costo", 80000.5}, {"abono", 1234567}});
  crear("/api/productos",
        {{"nombre", "Funda"}, {"precio", 12345.5}, {"costo", 7000}, {"stock", 0.5}});
  struct Caso {
    json moneda;
    std::vector<std::string> orden;     // costo, cobrado, saldo
    std::vector<std::string> producto;  // precio, costo, stock
  };
  // The number of decimals pads but doesn't cut: with 0, the half in 80000.5 is still written, as
  // "80.000,5". Stock is a quantity, so it is not padded and stays "0,5" even with 2 decimals. A
  // negative balance starts with its minus sign, without the apostrophe given to texts.
  for (const auto& c : std::vector<Caso>{
           {{{"moneda_simbolo", "$"},
             {"moneda_decimales", 2},
             {"moneda_miles", "."},
             {"moneda_decimal", ","},
             {"moneda_espacio", true}},
            {"80.000,50", "1.234.567,00", "-1.154.566,50"},
            {"12.345,50", "7.000,00", "0,5"}},
           {{{"moneda_simbolo", "$"},
             {"moneda_decimales", 0},
             {"moneda_miles", "."},
             {"moneda_decimal", ","},
             {"moneda_espacio", true}},
            {"80.000,5", "1.234.567", "-1.154.566,5"},
            {"12.345,5", "7.000", "0,5"}},
           {{{"moneda_simbolo", "S/"},
             {"moneda_decimales", 2},
             {"moneda_miles", ","},
             {"moneda_decimal", "."},
             {"moneda_espacio", true}},
            {"80,000.50", "1,234,567.00", "-1,154,566.50"},
            {"12,345.50", "7,000.00", "0.5"}},
           {{{"moneda_simbolo", "€"},
             {"moneda_decimales", 2},
             {"moneda_miles", " "},
             {"moneda_decimal", ","},
             {"moneda_espacio", true}},
            {"80 000,50", "1 234 567,00", "-1 154 566,50"},
            {"12 345,50", "7 000,00", "0,5"}},
       }) {
    ajustes(c.moneda);
    auto o = leerConPython(csv("/api/exportar/ordenes.csv"), carpeta.ruta);
    ASSERT_EQ(o.size(), 2u) << o.dump();
    // A mark taken for a separator would change the number of cells, so the width is checked
    // before any cell is read by its index.
    ASSERT_EQ(o[1].size(), 17u) << o.dump();
    EXPECT_EQ((std::vector<std::string>{o[1][11], o[1][12], o[1][13]}), c.orden) << c.moneda;
    // The order has no expenses, so this cell is a zero in the shop's form: "0,00", "0.00", or
    // plain "0" without decimals.
    EXPECT_EQ(o[1][14], c.moneda["moneda_decimales"] == 0
                            ? "0"
                            : "0" + std::string(c.moneda["moneda_decimal"]) + "00");
    auto p = leerConPython(csv("/api/exportar/productos.csv"), carpeta.ruta);
    ASSERT_EQ(p.size(), 2u) << p.dump();
    ASSERT_EQ(p[1].size(), 10u) << p.dump();
    EXPECT_EQ((std::vector<std::string>{p[1][4], p[1][5], p[1][6]}), c.producto) << c.moneda;
  }
}

TEST(CSV, FormaDeCampos) {
  struct Caso {
    double v;
    std::string texto;
  };
  // Whole numbers get no decimals, negative zero loses its sign, and 1e21 is written out in full
  // without an exponent. The decimal mark is a comma when none is given.
  for (const auto& c : std::vector<Caso>{{0, "0"},
                                         {-0.0, "0"},
                                         {12, "12"},
                                         {-3.5, "-3,5"},
                                         {1e21, "1000000000000000000000"},
                                         {1234567.125, "1234567,125"}}) {
    EXPECT_EQ(store::numeroCSV(c.v), c.texto) << c.v;
  }
  EXPECT_EQ(store::fechaCSV("2026-01-31 23:59:00"), "31/01/2026 23:59:00");
  EXPECT_EQ(store::fechaCSV("ayer"), "ayer");
  // A date cell that is not a date is a text cell, escaped like every other.
  EXPECT_EQ(store::fechaCSV("2026-01-31"), "31/01/2026");
  // It begins like a date, but the tail makes it text: the separator forces quotes around the cell
  // and the inner quotes are doubled.
  EXPECT_EQ(store::fechaCSV("2024-01-01;=HYPERLINK(\"x\")"),
            "\"2024-01-01;=HYPERLINK(\"\"x\"\")\"");
  EXPECT_EQ(store::fechaCSV("=1+1"), "'=1+1");
  EXPECT_EQ(store::campoCSV("@suma"), "'@suma");
  EXPECT_EQ(store::campoCSV("a\"b"), "\"a\"\"b\"");
}

TEST_F(Exportar, HistorialDelEquipoPorIMEIYPorCliente) {
  auto ana = crear("/api/clientes", {{"nombre", "Ana"}});
  auto o1 = crear("/api/ordenes", {{"cliente_id", ana},
                                   {"equipo", "Celular"},
                                   {"marca", "Samsung"},
                                   {"modelo", "A54"},
                                   {"imei", "356789012345678"},
                                   {"problema", "no carga"},
                                   {"diagnostico", "pin de carga cambiado"},
                                   {"estado", "entregado"}});
  auto o2 = crear("/api/ordenes", {{"cliente_id", ana},
                                   {"equipo", "Celular"},
                                   {"marca", "Samsung"},
                                   {"modelo", "A54"},
                                   {"imei", "356789012345678"},
                                   {"problema", "no carga otra vez"}});
  crear("/api/ordenes", {{"cliente_id", ana}, {"equipo", "Tablet"}, {"marca", "Lenovo"}});
  // This IMEI is the beginning of the other one and has no client, so a search by prefix would
  // wrongly add it to the history, and it must not count among Ana's devices.
  crear("/api/ordenes", {{"equipo", "Celular"}, {"imei", "3567890"}});

  struct Caso {
    std::string consulta;
    std::vector<int64_t> ids;
  };
  // The newest order comes first. Spaces around the number are ignored, excluir leaves one order
  // out, and a number too short or empty gives an empty list with status 200, not an error.
  for (const auto& c :
       std::vector<Caso>{{"imei=356789012345678", {o2, o1}},
                         {"imei=%20356789012345678%20", {o2, o1}},  // typed with spaces around
                         {"imei=356789012345678&excluir=" + std::to_string(o2), {o1}},
                         {"imei=35678901234567", {}},  // one digit short is another device
                         {"imei=356", {}},             // too short to mean one device
                         {"imei=", {}}}) {
    auto r = get("/api/equipos/historial?" + c.consulta);
    ASSERT_TRUE(r && r->status == 200) << c.consulta;
    std::vector<int64_t> ids;
    for (const auto& x : json::parse(r->body)) ids.push_back(x["id"]);
    EXPECT_EQ(ids, c.ids) << c.consulta;
  }
  auto h = json::parse(get("/api/equipos/historial?imei=356789012345678")->body);
  // Index 1 is the older order, the one created with a diagnosis and already delivered.
  EXPECT_EQ(h[1]["diagnostico"], "pin de carga cambiado");
  EXPECT_EQ(h[1]["estado"], "entregado");
  EXPECT_EQ(h[1]["cliente_nombre"], "Ana");
  EXPECT_EQ(h[1].count("patron"), 0u);

  auto e = json::parse(get("/api/clientes/" + std::to_string(ana) + "/equipos")->body);
  // Ana has three orders but two devices, because the two with the same IMEI are grouped. The
  // tablet has no IMEI and still counts as a device; it comes first because its order is the
  // latest.
  ASSERT_EQ(e.size(), 2u) << e.dump();
  EXPECT_EQ(e[0]["marca"], "Lenovo");
  EXPECT_EQ(e[1]["imei"], "356789012345678");
  EXPECT_EQ(e[1]["ordenes"], 2);
  EXPECT_EQ(e[1]["ultima_orden"], o2);
  // An unknown client is an error, not an empty list of devices.
  EXPECT_EQ(get("/api/clientes/999/equipos")->status, 404);
}

}  // namespace
