// The change history through the real server: who did what to an order, a
// refused write that leaves no line, and the shop's pages.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "datos_prueba.hpp"
#include "servidor_fixture.hpp"

namespace {

// Sends requests to a test server as different devices and compares the history it recorded with
// what they did. pedir turns a token into a cookie, nombrarTelefono obtains such a token, and
// linea and lineas read the result back, one through the API and the other straight from the
// table. The cookie decides who is acting: none is the shop's PC, ABC234 is the shared access
// code, and a token is a named phone. Several tests count rows or rely on their ids, so an extra
// request in the middle of one can shift what it expects.
class HistorialHTTP : public ServidorTest {
 protected:
  std::string host() const { return "brevion.test:" + std::to_string(puerto); }

  // A request as the browser holding `cookie` sends it; no cookie is the PC.
  httplib::Result pedir(const std::string& metodo, const std::string& ruta,
                        const std::string& cookie = "", const std::string& cuerpo = "",
                        const std::string& tipo = "application/json") {
    auto c = cliente();
    httplib::Headers h;
    // The Host header goes with the cookie, so a request without one keeps the client's own host.
    if (!cookie.empty()) {
      h.emplace("Cookie", "brevion_acceso=" + cookie);
      h.emplace("Host", host());
    }
    // GET and DELETE drop the body and its type, and a method not named here is sent as POST.
    if (metodo == "GET") return c.Get(ruta, h);
    if (metodo == "DELETE") return c.Delete(ruta, h);
    if (metodo == "PUT") return c.Put(ruta, h, cuerpo, tipo.c_str());
    return c.Post(ruta, h, cuerpo, tipo.c_str());
  }

  // A wrong status is reported without stopping the test. With no answer or an empty body the
  // result is a null Json, and reading a number from it then throws.
  Json pedirJSON(const std::string& metodo, const std::string& ruta, const std::string& cookie,
                 const Json& cuerpo, int esperado) {
    auto r = pedir(metodo, ruta, cookie, cuerpo.dump());
    EXPECT_TRUE(r && r->status == esperado)
        << metodo << " " << ruta << ": " << (r ? std::to_string(r->status) + " " + r->body : "");
    return r && !r->body.empty() ? Json::parse(r->body) : Json();
  }

  // Names a phone that entered with the code; its session token.
  std::string nombrarTelefono(const std::string& nombre) {
    // The phone enters with the shared code as its cookie; the answer's Set-Cookie carries the
    // token that identifies it from then on.
    auto r = pedir("POST", "/api/dispositivos", "ABC234", Json{{"nombre", nombre}}.dump());
    EXPECT_TRUE(r && r->status == 201) << (r ? r->body : "");
    if (!r) return "";
    auto cookie = r->get_header_value("Set-Cookie");
    // Takes what lies between the first = and the first semicolon: in "brevion_acceso=abc; Path=/"
    // the token starts at 15 and is 3 long. With no semicolon, substr runs to the end.
    auto inicio = cookie.find('=') + 1;
    return cookie.substr(inicio, cookie.find(';') - inicio);
  }

  // Counts the whole table, whatever the line is about, so a stray line shows up even when it
  // belongs to another order, client or product.
  int64_t lineas() { return std::stoll(valorSQL(*base, "SELECT count(*) FROM historial")); }

  // The order's timeline as (action, device) pairs, newest first.
  std::vector<std::pair<std::string, std::string>> linea(int64_t orden) {
    // Asks as the PC, whichever device did the work.
    auto h = cuerpoJSON(pedir("GET", "/api/ordenes/" + std::to_string(orden) + "/historial"));
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : h) out.emplace_back(e["accion"], e["dispositivo"]);
    return out;
  }
};

// The amounts matter to the tests: 50 less the 10 paid in advance leaves 40 to collect. The
// pattern and the PIN are there to check that they stay out of the history.
const Json kOrden = {{"equipo", "Celular"},    {"marca", "Samsung"}, {"modelo", "A10"},
                     {"problema", "pantalla"}, {"costo", 50},        {"abono", 10},
                     {"patron", "1-5-9"},      {"pin", "4321"}};

TEST_F(HistorialHTTP, CadaPasoDeUnaOrdenConElNombreDeQuienLoHizo) {
  auto ana = nombrarTelefono("Celular de Ana");
  auto mostrador = nombrarTelefono("Tablet del mostrador");

  auto o = pedirJSON("POST", "/api/ordenes", ana, kOrden, 201);
  int64_t id = o["id"];
  auto ruta = "/api/ordenes/" + std::to_string(id);
  pedirJSON("POST", ruta + "/estado", mostrador, {{"estado", "reparacion"}}, 200);
  // A PUT carries the whole order, so the edit starts from a full copy and repeats the current
  // state; the one it was created with would not match the order any more.
  auto editada = kOrden;
  editada["estado"] = "reparacion";
  editada["costo"] = 65;
  editada["diagnostico"] = "cambio de pantalla";
  editada["patron"] = "3-5-7";
  editada["accesorios"] = "Chip, Funda";
  pedirJSON("PUT", ruta, ana, editada, 200);
  auto foto = pedir("POST", ruta + "/adjuntos?nombre=frente.jpg", mostrador, std::string(300, 'x'),
                    "image/jpeg");
  ASSERT_TRUE(foto && foto->status == 201) << (foto ? foto->body : "");
  pedirJSON("POST", ruta + "/estado", "", {{"estado", "listo"}}, 200);
  // 55 is what remains to be paid: the new price of 65 less the 10 paid in advance.
  pedirJSON("POST", ruta + "/entrega", ana, {{"cobro", 55}}, 200);
  // This request carries the shared code itself, so there is no named phone to credit.
  pedirJSON("POST", ruta + "/gastos", "ABC234", {{"descripcion", "pantalla"}, {"costo_unit", 20}},
            201);

  using P = std::pair<std::string, std::string>;
  // Seven requests give eight lines, because the PUT changed the price and other data: it writes a
  // "precio" line and then a "datos" line.
  std::vector<P> esperado = {
      {"gasto", "Código de acceso"},      {"entregada", "Celular de Ana"},
      {"estado", "PC del taller"},        {"foto", "Tablet del mostrador"},
      {"datos", "Celular de Ana"},        {"precio", "Celular de Ana"},
      {"estado", "Tablet del mostrador"}, {"creada", "Celular de Ana"},
  };
  EXPECT_EQ(linea(id), esperado);

  auto h = cuerpoJSON(pedir("GET", ruta + "/historial"));
  ASSERT_EQ(h.size(), esperado.size());
  EXPECT_EQ(h[1]["detalle"], "Entregada. Cobrado $55.00");
  EXPECT_EQ(h[2]["detalle"], "Estado: En reparación → Listo para retirar");
  EXPECT_EQ(h[3]["detalle"], "Foto agregada: frente.jpg");
  // The pattern is reported as changed without its value, and the PIN, sent again unchanged, is
  // not mentioned.
  EXPECT_EQ(h[4]["detalle"], "Editado: diagnóstico, accesorios, patrón cambiado");
  EXPECT_EQ(h[5]["detalle"], "Precio: $50.00 → $65.00");
  EXPECT_EQ(h[7]["detalle"], "Recibida: Celular Samsung A10. Precio $50.00, abono $10.00");
  // Id 1 is the PC. The shared code below has a label but no device id, hence the null.
  EXPECT_EQ(h[2]["dispositivo_id"], 1);
  EXPECT_TRUE(h[0]["dispositivo_id"].is_null());
  // The secrets never reach the history, neither old nor new.
  for (const auto& e : h)
    for (const char* secreto : {"1-5-9", "3-5-7", "4321"})
      EXPECT_FALSE(tiene(e["detalle"].get<std::string>(), secreto)) << e.dump();

  // Removing the photo and deleting the order are lines too; the order's
  // lines outlive it.
  auto adjuntos = cuerpoJSON(pedir("GET", ruta + "/adjuntos"));
  auto quitar = pedir("DELETE", ruta + "/adjuntos/" + std::to_string(adjuntos[0]["id"].get<int>()));
  ASSERT_TRUE(quitar && quitar->status == 204);
  auto borrar = pedir("DELETE", ruta);
  ASSERT_TRUE(borrar && borrar->status == 204);
  // The order is gone by now, so its history must still be readable by its old id.
  auto final_ = linea(id);
  ASSERT_GE(final_.size(), 2u);
  EXPECT_EQ(final_[0], (P{"eliminada", "PC del taller"}));
  EXPECT_EQ(final_[1], (P{"foto_quitada", "PC del taller"}));
}

TEST_F(HistorialHTTP, UnaEscrituraRechazadaNoDejaLinea) {
  auto o = pedirJSON("POST", "/api/ordenes", "", kOrden, 201);
  int64_t id = o["id"];
  auto ruta = "/api/ordenes/" + std::to_string(id);
  // Collects the 40 owed and leaves the order delivered, the state that the refusals below depend
  // on.
  pedirJSON("POST", ruta + "/entrega", "", {{"cobro", 40}}, 200);
  auto entregada = cuerpoJSON(pedir("GET", ruta));
  // Taken after the setup, so the lines left by creating and delivering the order are already in
  // the count.
  auto antes = lineas();

  auto conVersionVieja = kOrden;
  conVersionVieja["costo"] = 80;
  // One less than the current version stands for a page opened before the last change, which must
  // give a 409.
  conVersionVieja["version"] = entregada["version"].get<int64_t>() - 1;
  auto conAbonoCambiado = kOrden;
  conAbonoCambiado["estado"] = "entregado";
  // Changes the advance from 10 to 0 on an order already delivered. No version is sent, so the
  // refusal is a 400 and not a version conflict.
  conAbonoCambiado["abono"] = 0;
  struct Caso {
    std::string metodo, ruta, cuerpo;
    int status;
  };
  // The rows cover a conflict, invalid data, missing ids and, last, an order for a client that
  // does not exist, which ends in a 500. However the write fails, the count must stay the same.
  std::vector<Caso> casos = {
      {"PUT", ruta, conVersionVieja.dump(), 409},
      {"PUT", ruta, conAbonoCambiado.dump(), 400},
      {"PUT", "/api/ordenes/999", kOrden.dump(), 404},
      {"POST", ruta + "/entrega", R"({"cobro": 5})", 400},
      {"POST", "/api/ordenes/999/estado", R"({"estado": "listo"})", 404},
      {"DELETE", "/api/ordenes/999", "", 404},
      {"DELETE", ruta + "/gastos/999", "", 404},
      {"DELETE", "/api/clientes/999", "", 404},
      {"PUT", "/api/productos/999", R"({"nombre": "x"})", 404},
      {"POST", "/api/ordenes", R"({"cliente_id": 999, "equipo": "x"})", 500},
  };
  for (const auto& c : casos) {
    auto r = pedir(c.metodo, c.ruta, "", c.cuerpo);
    ASSERT_TRUE(r) << c.metodo << " " << c.ruta;
    EXPECT_EQ(r->status, c.status) << c.metodo << " " << c.ruta << ": " << r->body;
    // Checked after each request, so that a failure names the one that left a line.
    EXPECT_EQ(lineas(), antes) << c.metodo << " " << c.ruta;
  }
  // A save that changes nothing is no line either.
  auto igual = cuerpoJSON(pedir("GET", ruta));
  // The order goes back as the server gave it, apart from the version, so no field differs from
  // what is stored.
  igual.erase("version");
  auto r = pedir("PUT", ruta, "", igual.dump());
  ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "");
  EXPECT_EQ(lineas(), antes);
}

TEST_F(HistorialHTTP, ClientesProductosYVentas) {
  auto cl = pedirJSON("POST", "/api/clientes", "", {{"nombre", "Rosa"}, {"telefono", "0991"}}, 201);
  auto rutaCl = "/api/clientes/" + std::to_string(cl["id"].get<int>());
  // The name is sent again unchanged, so the line must mention just the phone and the notes.
  pedirJSON("PUT", rutaCl, "", {{"nombre", "Rosa"}, {"telefono", "0992"}, {"notas", "x"}}, 200);
  auto p = pedirJSON("POST", "/api/productos", "",
                     {{"nombre", "Cable"}, {"precio", 3}, {"stock", 4}}, 201);
  auto rutaP = "/api/productos/" + std::to_string(p["id"].get<int>());
  pedirJSON("PUT", rutaP, "", {{"nombre", "Cable"}, {"precio", 4}, {"stock", 4}}, 200);
  // The price went from 3 to 4 just before, so two units come to $8.00; at the old price the line
  // would say $6.00.
  pedirJSON("POST", "/api/ventas", "", {{"items", {{{"producto_id", p["id"]}, {"cantidad", 2}}}}},
            201);
  // Both are deleted after the sale, and their earlier lines must stay. The name is part of the
  // text, so a line can be understood without the record it came from.
  ASSERT_EQ(pedir("DELETE", rutaCl)->status, 204);
  ASSERT_EQ(pedir("DELETE", rutaP)->status, 204);

  auto h = cuerpoJSON(pedir("GET", "/api/historial"));
  std::vector<std::string> vistos;
  for (const auto& e : h["eventos"])
    vistos.push_back(e["entidad"].get<std::string>() + " " + e["accion"].get<std::string>() + ": " +
                     e["detalle"].get<std::string>());
  // Seven writes, seven lines, the latest first.
  std::vector<std::string> esperado = {
      "producto eliminado: Producto eliminado: Cable",
      "cliente eliminado: Cliente eliminado: Rosa",
      "venta creada: Venta de 1 producto por $8.00",
      "producto datos: Editado: precio $3.00 → $4.00 (Cable)",
      "producto creado: Producto creado: Cable",
      "cliente datos: Editado: teléfono, notas (Rosa)",
      "cliente creado: Cliente creado: Rosa",
  };
  EXPECT_EQ(vistos, esperado);
}

TEST_F(HistorialHTTP, ElHistorialDelTallerFiltraYPagina) {
  auto ana = nombrarTelefono("Celular de Ana");
  // Ana's phone is the second entry in the list of devices.
  auto anaId = cuerpoJSON(pedir("GET", "/api/dispositivos"))[1]["id"].get<int64_t>();
  // The order of these requests fixes the ids in the history: Ana's orders take rows 1, 3, 5, 7
  // and 9, and the PC's take 2, 4, 6, 8 and 10. A write added before or between them would break
  // the expected lists.
  for (int i = 0; i < 5; ++i) {
    pedirJSON("POST", "/api/ordenes", ana, kOrden, 201);
    pedirJSON("POST", "/api/ordenes", "", kOrden, 201);
  }
  // Row 11, made with the shared code, belongs to no device.
  pedirJSON("POST", "/api/ordenes", "ABC234", kOrden, 201);
  // Spread over three days: rows 1-4 on the 1st, 5-8 on the 2nd, the rest on the 3rd.
  ASSERT_TRUE(
      base->ejecutar("UPDATE historial SET creado_en = CASE WHEN id <= 4 THEN "
                     "'2026-03-01 10:00:00' WHEN id <= 8 THEN '2026-03-02 10:00:00' "
                     "ELSE '2026-03-03 10:00:00' END"));

  // Every page of 3 follows the last, newest first, none twice, until the end.
  auto todas = [&](const std::string& filtro) {
    std::vector<int64_t> ids;
    std::string cursor;
    // Eleven rows at three a page need four rounds, so 20 is ample; a cursor that does not advance
    // ends in a failure and not in an endless loop.
    for (int vuelta = 0; vuelta < 20; ++vuelta) {
      auto pag = cuerpoJSON(pedir("GET", "/api/historial?limite=3" + filtro + cursor));
      for (const auto& e : pag["eventos"]) ids.push_back(e["id"]);
      if (!pag["hay_mas"].get<bool>()) return ids;
      // A page that announces more must be full; the last one may be shorter.
      EXPECT_EQ(pag["eventos"].size(), 3u);
      cursor = "&antes=" + std::to_string(pag["siguiente"].get<int64_t>());
    }
    ADD_FAILURE() << "sin fin";
    return ids;
  };
  // Counts down because the history comes newest first: ids(5, 8) is 8, 7, 6, 5.
  auto ids = [](int desde, int hasta) {
    std::vector<int64_t> v;
    for (int i = hasta; i >= desde; --i) v.push_back(i);
    return v;
  };
  auto impares = [](std::vector<int64_t> v) {  // Ana's orders were the odd rows
    // Row 11 is odd too but was made with the shared code, so it has to go as well: from 1 to 11,
    // what remains is 9, 7, 5, 3, 1.
    std::erase_if(v, [](int64_t i) { return i % 2 == 0 || i == 11; });
    return v;
  };
  struct Caso {
    std::string filtro;
    std::vector<int64_t> esperado;
  };
  // Both dates are inclusive: the rows of the 2nd are stamped 10:00, and hasta=2026-03-02 still
  // returns them, giving 1 to 8. Device 0 asks for lines without a device, and a range with
  // nothing in it gives an empty page, not an error.
  std::vector<Caso> casos = {
      {"", ids(1, 11)},
      {"&desde=2026-03-02", ids(5, 11)},
      {"&hasta=2026-03-02", ids(1, 8)},
      {"&desde=2026-03-02&hasta=2026-03-02", ids(5, 8)},
      {"&dispositivo=" + std::to_string(anaId), impares(ids(1, 11))},
      {"&dispositivo=" + std::to_string(anaId) + "&desde=2026-03-03", impares(ids(9, 11))},
      {"&dispositivo=1", {10, 8, 6, 4, 2}},
      {"&dispositivo=0", {11}},
      {"&desde=2027-01-01", {}},
  };
  for (const auto& c : casos) EXPECT_EQ(todas(c.filtro), c.esperado) << c.filtro;

  // The values sit just outside what is accepted: limits of 0 and 201, a date without leading
  // zeros, a negative device. They must give a 400 and not be ignored or adjusted.
  for (const char* malo : {"limite=0", "limite=201", "antes=x", "desde=2026-3-1", "hasta=ayer",
                           "dispositivo=-1", "dispositivo=a"}) {
    auto r = pedir("GET", std::string("/api/historial?") + malo);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << malo;
  }

  // With an owner PIN, the shop's history is the owner's; an order's stays open.
  ASSERT_EQ(pedir("PUT", "/api/dueno/pin", "", R"({"pin":"2468"})")->status, 200);
  EXPECT_EQ(pedir("GET", "/api/historial", ana)->status, 403);
  EXPECT_EQ(pedir("GET", "/api/ordenes/1/historial", ana)->status, 200);
}

}  // namespace

namespace {

// The shop's settings: a save names what it changed, a save that changes
// nothing leaves no line, and the logo and the second folder say what happened.
TEST_F(HistorialHTTP, LosAjustesDelTallerDejanLinea) {
  // Fetches the newest line alone, so it must be called right after the write being checked.
  auto ultima = [&] {
    auto h = cuerpoJSON(pedir("GET", "/api/historial?limite=1"));
    return h["eventos"][0]["detalle"].get<std::string>();
  };
  // Starts from the stored settings and alters two, so the line has to name those two and no
  // others.
  auto t = cuerpoJSON(pedir("GET", "/api/ajustes"));
  t["nombre"] = "Taller Sol";
  t["horario"] = "9 a 18";
  pedirJSON("PUT", "/api/ajustes", "", t, 200);
  EXPECT_EQ(ultima(), "Ajustes cambiados: nombre, horario");
  auto n = lineas();
  // Saves what was just read, so nothing differs and the count must hold.
  pedirJSON("PUT", "/api/ajustes", "", cuerpoJSON(pedir("GET", "/api/ajustes")), 200);
  EXPECT_EQ(lineas(), n);

  struct Caso {
    std::string metodo, ruta, cuerpo, tipo, linea;
  };
  // The hex escape stops at P, which is not a hex digit, so the body starts with the byte 0x89 as
  // a PNG does. The logo is set before it is removed, so the DELETE has something to take away.
  for (const auto& c : std::vector<Caso>{
           {"POST", "/api/logo", "\x89PNG logo", "image/png", "Logo cambiado"},
           {"DELETE", "/api/logo", "", "", "Logo quitado"},
       }) {
    auto r = pedir(c.metodo, c.ruta, "", c.cuerpo, c.tipo);
    // Accepts any 2xx, as the line in the history is what matters here.
    ASSERT_TRUE(r && r->status / 100 == 2) << c.ruta;
    EXPECT_EQ(ultima(), c.linea) << c.ruta;
  }
}

}  // namespace
