// Named devices, the owner PIN and owner mode, through the real server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datos_prueba.hpp"
#include "server/acceso.hpp"
#include "servidor_fixture.hpp"

namespace {

// Each request is sent as one of three callers: the shop's PC, a phone that knows only the access
// code, or a named phone with its own session token. Tests usually name a phone, set the PIN from
// the PC and compare what each caller may do. Owner mode belongs to the caller that entered or set
// the PIN, not to the whole server. Setting the PIN therefore opens it on the PC, and tests that
// expect the PC to be refused must leave it first. The last test calls the PIN and token functions
// directly, without a server.
const Json kRechazoDueno = {{"error", "Hace falta el PIN de dueño para hacer esto."},
                            {"pin_dueno", true}};

// Requests come from loopback: the PC, unless a domain names the server (a
// phone) or a device's cookie says who it is.
class DuenoHTTP : public ServidorTest {
 protected:
  void ajustarArranque(app::Arranque& a) override {
    // A wrong PIN past the free ones waits an hour: the throttle is seen, not raced.
    a.primeraEsperaCodigo = std::chrono::hours(1);
  }

  // This name travels only in the Host header; the connection still goes to the test server, so
  // the name never has to resolve.
  std::string host() const { return "brevion.test:" + std::to_string(puerto); }

  // A request as the browser holding `cookie` (empty: none) sends it.
  httplib::Result pedir(const std::string& metodo, const std::string& ruta,
                        const std::string& cookie = "", const std::string& cuerpo = "",
                        bool telefono = false) {
    // No cookie is carried over between calls, so the arguments alone decide who is asking.
    auto c = cliente();
    httplib::Headers h;
    // The access code and a device's session token travel in the same cookie; the server tells
    // them apart by value.
    if (!cookie.empty()) h.emplace("Cookie", "brevion_acceso=" + cookie);
    if (telefono) h.emplace("Host", host());
    if (metodo == "GET") return c.Get(ruta, h);
    if (metodo == "DELETE") return c.Delete(ruta, h);
    if (metodo == "PUT") return c.Put(ruta, h, cuerpo, "application/json");
    // Any method not named above is sent as POST, so a new one needs its own line. GET and DELETE
    // ignore `cuerpo`.
    return c.Post(ruta, h, cuerpo, "application/json");
  }

  // Names a phone that entered with the code; its session token.
  std::string nombrarTelefono(const std::string& nombre) {
    // The access code lets the still unnamed phone in, and the cookie in the reply carries the
    // token that identifies it from then on.
    auto r = pedir("POST", "/api/dispositivos", "ABC234", Json{{"nombre", nombre}}.dump(), true);
    EXPECT_TRUE(r && r->status == 201) << (r ? r->body : "");
    if (!r) return "";
    auto cookie = r->get_header_value("Set-Cookie");
    // The token runs from the first '=' to the first ';'. After the name brevion_acceso, '=' is at
    // index 14, so a 64-character token starts at 15 and ends before index 79.
    auto inicio = cookie.find('=') + 1;
    return cookie.substr(inicio, cookie.find(';') - inicio);
  }

  // An ASSERT failing in here ends only this method, not the test that called it.
  void ponerPin(const std::string& pin, const std::string& cookie = "") {
    auto r = pedir("PUT", "/api/dueno/pin", cookie, Json{{"pin", pin}}.dump());
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "");
  }
};

TEST_F(DuenoHTTP, UnTelefonoConNombreEntraYSeQuitaAlInstante) {
  auto token = nombrarTelefono("Celular de Ana");
  ASSERT_EQ(token.size(), 64u);
  // Only the token's hash is stored.
  EXPECT_EQ(valorSQL(*base, "SELECT count(*) FROM dispositivos WHERE token_sha256 = ?",
                     db::Blob{std::string_view(token)}),
            "0");

  auto sesion = cuerpoJSON(pedir("GET", "/api/sesion", token, "", true));
  EXPECT_EQ(sesion["tipo"], "dispositivo");
  EXPECT_EQ(sesion["dispositivo"], "Celular de Ana");
  EXPECT_EQ(sesion["dueno"], false);

  auto lista = cuerpoJSON(pedir("GET", "/api/dispositivos"));
  // The PC is in the list without having been named, and comes first. It is the current device
  // because this request carries neither a cookie nor the phone's host.
  ASSERT_EQ(lista.size(), 2u);
  EXPECT_EQ(lista[0]["nombre"], "PC del taller");
  EXPECT_EQ(lista[0]["actual"], true);
  EXPECT_EQ(lista[1]["nombre"], "Celular de Ana");
  EXPECT_FALSE(lista[1]["creado_en"].get<std::string>().empty());

  auto quitar = pedir("DELETE", "/api/dispositivos/" + std::to_string(lista[1]["id"].get<int>()));
  ASSERT_TRUE(quitar);
  EXPECT_EQ(quitar->status, 204);
  // The removed token is tried on the very next request, so a session kept alive in memory would
  // show up here.
  auto despues = pedir("GET", "/api/ordenes", token, "", true);
  ASSERT_TRUE(despues);
  EXPECT_EQ(despues->status, 401);

  // The entry with id 1 is the PC itself, and it cannot be removed.
  auto pc = pedir("DELETE", "/api/dispositivos/1");
  ASSERT_TRUE(pc);
  EXPECT_EQ(pc->status, 400);
}

TEST_F(DuenoHTTP, UnCodigoNuevoDejaDentroALosDispositivosConNombre) {
  auto token = nombrarTelefono("Celular de Luis");
  auto r = pedir("POST", "/api/acceso/regenerar");
  ASSERT_TRUE(r && r->status == 200);
  // The old code no longer enters; the named phone still does.
  auto viejo = pedir("GET", "/api/ordenes", "ABC234", "", true);
  ASSERT_TRUE(viejo);
  EXPECT_EQ(viejo->status, 401);
  auto telefono = pedir("GET", "/api/ordenes", token, "", true);
  ASSERT_TRUE(telefono);
  EXPECT_EQ(telefono->status, 200);

  // Asked for, every session closes with the new code.
  auto cerrar = pedir("POST", "/api/acceso/regenerar?cerrar_sesiones=1");
  ASSERT_TRUE(cerrar && cerrar->status == 200);
  auto fuera = pedir("GET", "/api/ordenes", token, "", true);
  ASSERT_TRUE(fuera);
  EXPECT_EQ(fuera->status, 401);
  // Closing the sessions also takes the phones off the list, which leaves only the PC.
  EXPECT_EQ(cuerpoJSON(pedir("GET", "/api/dispositivos")).size(), 1u);
}

TEST_F(DuenoHTTP, NombresRechazados) {
  // A name made only of blanks counts as empty. The parentheses in std::string(81, 'a') matter:
  // with braces it would be a text of two characters.
  for (const auto& [cuerpo, error] : std::vector<std::pair<std::string, std::string>>{
           {R"({"nombre":"   "})", "Escribe un nombre para este dispositivo."},
           {Json{{"nombre", std::string(81, 'a')}}.dump(),
            "El nombre del dispositivo es demasiado largo."},
       }) {
    auto r = pedir("POST", "/api/dispositivos", "ABC234", cuerpo, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << cuerpo;
    EXPECT_EQ(cuerpoJSON(r)["error"], error) << cuerpo;
  }
}

TEST_F(DuenoHTTP, ElPrimerPinSePoneEnElPC) {
  auto telefono = nombrarTelefono("Celular de Ana");
  // While no PIN exists a phone must not be able to set one, or the first phone to try would
  // become the owner.
  auto r = pedir("PUT", "/api/dueno/pin", telefono, R"({"pin":"4821"})", true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  // Refused are a PIN that is too short, one that is too long, one with a letter and an empty one.
  // ponerPin then succeeds, so these attempts leave nothing in the way.
  for (const char* malo : {"123", "123456789", "12a4", ""}) {
    auto m = pedir("PUT", "/api/dueno/pin", "", Json{{"pin", malo}}.dump());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->status, 400) << malo;
  }
  ponerPin("4821");
  auto guardado = valorSQL(*base, "SELECT pin FROM dueno");
  EXPECT_TRUE(guardado.starts_with("pbkdf2-sha256$")) << guardado;
  EXPECT_FALSE(tiene(guardado, "4821"));
  // Whoever set it is in owner mode; a phone is not.
  EXPECT_EQ(cuerpoJSON(pedir("GET", "/api/sesion"))["dueno"], true);
  EXPECT_EQ(cuerpoJSON(pedir("GET", "/api/sesion", telefono, "", true))["dueno"], false);
}

// Every owner-only route: open while no PIN is set (checked by the other
// tests of each resource), refused without owner mode once it is, and let
// through to its handler in owner mode.
TEST_F(DuenoHTTP, RutasDelDueno) {
  struct Caso {
    std::string metodo, ruta, cuerpo;
  };
  // The ids 999 belong to nothing created here, so a request that is let through reaches its
  // handler without deleting anything the later cases need.
  const std::vector<Caso> soloDueno = {
      {"POST", "/api/restaurar", ""},
      {"POST", "/api/restaurar/copia", R"({"nombre":"x"})"},
      {"POST", "/api/copia", ""},
      {"GET", "/api/copia/abc", ""},
      {"GET", "/api/copia/abc/estado", ""},
      {"PUT", "/api/backups/carpeta", R"({"carpeta":""})"},
      {"GET", "/api/exportar/ordenes", ""},
      {"DELETE", "/api/dispositivos/999", ""},
      {"PUT", "/api/ajustes", R"({"nombre":"Otro"})"},
      {"POST", "/api/logo", ""},
      {"DELETE", "/api/logo", ""},
      {"DELETE", "/api/ordenes/999", ""},
      {"DELETE", "/api/clientes/999", ""},
      {"DELETE", "/api/productos/999", ""},
      {"DELETE", "/api/ordenes/999/adjuntos/1", ""},
      {"DELETE", "/api/ordenes/999/gastos/1", ""},
      {"GET", "/api/papelera", ""},
      {"POST", "/api/papelera/999/restaurar", ""},
      {"DELETE", "/api/papelera/999", ""},
      {"DELETE", "/api/papelera", ""},
      {"PUT", "/api/dueno/pin", R"({"pin":"4821"})"},
      {"POST", "/api/acceso/regenerar", ""},  // last: it replaces the code
  };
  // Staff work must go on without the owner: these routes have to answer normally for the PC and
  // the phone even with a PIN set.
  const std::vector<Caso> personal = {
      {"GET", "/api/ordenes", ""},      {"POST", "/api/clientes", R"({"nombre":"Ana"})"},
      {"GET", "/api/ajustes", ""},      {"GET", "/api/backups", ""},
      {"GET", "/api/dispositivos", ""},
  };
  ponerPin("4821");
  // Setting the PIN put the PC in owner mode; without leaving it, the first round of refusals
  // below would not happen.
  auto salir = pedir("DELETE", "/api/dueno");
  ASSERT_TRUE(salir && salir->status == 204);

  auto telefono = nombrarTelefono("Celular de Ana");
  // The empty text stands for the PC, which sends no cookie; the other value is the phone's token.
  for (const auto& quien : {std::string(), telefono}) {
    bool esTelefono = !quien.empty();
    for (const auto& c : soloDueno) {
      auto r = pedir(c.metodo, c.ruta, quien, c.cuerpo, esTelefono);
      ASSERT_TRUE(r) << c.metodo << " " << c.ruta;
      EXPECT_EQ(r->status, 403) << c.metodo << " " << c.ruta;
      // The whole body is compared, so the pin_dueno flag must come with every refusal, not just
      // the message.
      EXPECT_EQ(cuerpoJSON(r), kRechazoDueno) << c.metodo << " " << c.ruta;
    }
    for (const auto& c : personal) {
      auto r = pedir(c.metodo, c.ruta, quien, c.cuerpo, esTelefono);
      ASSERT_TRUE(r) << c.metodo << " " << c.ruta;
      EXPECT_LT(r->status, 300) << c.metodo << " " << c.ruta << ": " << r->body;
    }
  }

  auto entrar = pedir("POST", "/api/dueno", telefono, R"({"pin":"4821"})", true);
  ASSERT_TRUE(entrar);
  ASSERT_EQ(entrar->status, 200) << entrar->body;
  auto sesion = cuerpoJSON(entrar);
  EXPECT_EQ(sesion["dueno"], true);
  // More than 840 seconds must remain. It is a lower bound because the countdown is already
  // running when the reply is written.
  EXPECT_GT(sesion["dueno_segundos"].get<int>(), 14 * 60);
  for (const auto& c : soloDueno) {
    auto r = pedir(c.metodo, c.ruta, telefono, c.cuerpo, true);
    ASSERT_TRUE(r) << c.metodo << " " << c.ruta;
    // Empty bodies and absent ids make the handlers answer in different ways, so what is checked
    // is that no answer comes from the access control.
    EXPECT_FALSE(tiene(r->body, "Hace falta el PIN")) << c.metodo << " " << c.ruta;
    EXPECT_NE(r->status, 403) << c.metodo << " " << c.ruta;
    EXPECT_NE(r->status, 401) << c.metodo << " " << c.ruta;
  }
  // Owner mode is the phone's alone; leaving it closes the routes again.
  auto pc = pedir("DELETE", "/api/ordenes/999");
  ASSERT_TRUE(pc);
  EXPECT_EQ(pc->status, 403);
  ASSERT_EQ(pedir("DELETE", "/api/dueno", telefono, "", true)->status, 204);
  auto otraVez = pedir("DELETE", "/api/ordenes/999", telefono, "", true);
  ASSERT_TRUE(otraVez);
  EXPECT_EQ(otraVez->status, 403);
}

TEST_F(DuenoHTTP, PinIncorrectoFrenado) {
  ponerPin("4821");
  // Owner mode has to be closed first, or the last check would find the PC still in it.
  ASSERT_EQ(pedir("DELETE", "/api/dueno")->status, 204);
  for (int i = 0; i < server::FrenoCodigos::kGratis; ++i) {
    // Each try sends a different wrong PIN, 0000, 0001 and so on, none of them equal to 4821.
    auto r = pedir("POST", "/api/dueno", "", Json{{"pin", "000" + std::to_string(i)}}.dump());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403) << i;
    EXPECT_EQ(cuerpoJSON(r)["error"], "PIN incorrecto.");
  }
  // Past the free tries even the right PIN waits: it is not even looked at.
  auto r = pedir("POST", "/api/dueno", "", R"({"pin":"4821"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 429);
  EXPECT_FALSE(r->get_header_value("Retry-After").empty());
  EXPECT_EQ(cuerpoJSON(pedir("GET", "/api/sesion"))["dueno"], false);
}

TEST_F(DuenoHTTP, SinPinTodoSigueAbierto) {
  auto telefono = nombrarTelefono("Celular de Ana");
  auto sesion = cuerpoJSON(pedir("GET", "/api/sesion", telefono, "", true));
  EXPECT_EQ(sesion["pin_dueno"], false);
  // The 404 comes from the handler, which looked for the order; with a PIN set, the same request
  // ends in 403 before that.
  auto r = pedir("DELETE", "/api/ordenes/999", telefono, "", true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  // A phone that has only the access code is reported as "codigo", not as a device.
  auto codigo = pedir("GET", "/api/sesion", "ABC234", "", true);
  EXPECT_EQ(cuerpoJSON(codigo)["tipo"], "codigo");
}

// Staff keep what they need for the devices in the shop; what left it, and
// the money figures, are the owner's.
TEST_F(DuenoHTTP, LoDelDuenoEnOrdenesYReportes) {
  // Orders are created from the PC with the same keys and amounts, so the state is the only thing
  // that can explain a difference in what the phone sees.
  auto crear = [&](const std::string& estado) {
    auto r = pedir("POST", "/api/ordenes", "",
                   Json{{"equipo", "Celular"},
                        {"estado", estado},
                        {"costo", 50},
                        {"abono", 20},
                        {"patron", "1-2-3"},
                        {"pin", "7391"}}
                       .dump());
    EXPECT_TRUE(r && r->status == 201) << (r ? r->body : "");
    return cuerpoJSON(r)["id"].get<int64_t>();
  };
  auto enTaller = crear("reparacion"), entregada = crear("entregado");
  ponerPin("4821");
  auto telefono = nombrarTelefono("Celular de Ana");
  auto ruta = [](int64_t id) { return "/api/ordenes/" + std::to_string(id); };
  auto leer = [&](int64_t id) { return cuerpoJSON(pedir("GET", ruta(id), telefono, "", true)); };

  EXPECT_EQ(leer(enTaller)["patron"], "1-2-3");
  EXPECT_EQ(leer(enTaller)["pin"], "7391");
  // This copy, with its keys blanked, is kept and sent back further down, as a form on the phone
  // would do.
  auto vista = leer(entregada);
  EXPECT_EQ(vista["patron"], "");
  EXPECT_EQ(vista["pin"], "");
  // The printed sheet shows what the API shows.
  auto hoja = [&](int64_t id) {
    auto r = pedir("GET", "/orden/" + std::to_string(id) + "/a4", telefono, "", true);
    EXPECT_TRUE(r && r->status == 200);
    return r ? r->body : "";
  };
  EXPECT_TRUE(tiene(hoja(enTaller), "7391"));
  EXPECT_FALSE(tiene(hoja(entregada), "7391"));
  auto lista = cuerpoJSON(pedir("GET", "/api/ordenes", telefono, "", true));
  // The list has to hide the keys as well, order by order: only the delivered one loses its
  // pattern.
  for (const auto& o : lista)
    EXPECT_EQ(o["patron"], o["id"] == entregada ? "" : "1-2-3") << o["id"];

  // The form sends back what it was shown: the stored keys stay.
  vista["notas"] = "revisado";
  auto guardar = pedir("PUT", ruta(entregada), telefono, vista.dump(), true);
  ASSERT_TRUE(guardar);
  EXPECT_EQ(guardar->status, 200) << guardar->body;
  // The PC is still in owner mode since ponerPin, so it reads the stored pattern that the phone
  // was not shown.
  EXPECT_EQ(cuerpoJSON(pedir("GET", ruta(entregada)))["patron"], "1-2-3");
  // A changed price makes the server refuse the whole save, and the stored 50 stays.
  vista["costo"] = 10;
  auto precio = pedir("PUT", ruta(entregada), telefono, vista.dump(), true);
  ASSERT_TRUE(precio);
  EXPECT_EQ(precio->status, 403);
  EXPECT_EQ(cuerpoJSON(precio)["pin_dueno"], true);
  EXPECT_EQ(cuerpoJSON(pedir("GET", ruta(entregada)))["costo"], 50);

  auto reporte = cuerpoJSON(pedir("GET", "/api/reportes", telefono, "", true));
  // Staff get the profit as 0 instead of an error, so the report still opens; the same request in
  // owner mode gives another figure.
  EXPECT_EQ(reporte["ganancia_total"], 0);
  EXPECT_EQ(reporte["cobrado"], 40);  // 20 paid on each order: staff still see takings
  ASSERT_EQ(pedir("POST", "/api/dueno", telefono, R"({"pin":"4821"})", true)->status, 200);
  EXPECT_EQ(leer(entregada)["patron"], "1-2-3");
  EXPECT_TRUE(tiene(hoja(entregada), "7391"));
  EXPECT_NE(cuerpoJSON(pedir("GET", "/api/reportes", telefono, "", true))["ganancia_total"], 0);
  vista["patron"] = "1-2-3";
  vista["costo"] = 60;  // the owner may change it, never below what was collected
  // `vista` was read before the notes were saved, so it takes the order's current version before
  // it is sent again.
  vista["version"] = leer(entregada)["version"];
  EXPECT_EQ(pedir("PUT", ruta(entregada), telefono, vista.dump(), true)->status, 200);
}

TEST(Secretos, PinYToken) {
  auto registro = server::registroDePin("4821");
  EXPECT_TRUE(server::pinCoincide("4821", registro));
  // The comparison covers the whole text: one digit changed, one added, or a trailing blank is
  // enough to fail.
  for (const char* otro : {"4820", "48210", "", "4821 "})
    EXPECT_FALSE(server::pinCoincide(otro, registro));
  // The same PIN gets a new salt each time.
  EXPECT_NE(server::registroDePin("4821"), registro);
  // A record that cannot be read must give false, not throw or match: an empty one, one with
  // another scheme name, one with zz where the others have 00.
  for (const char* roto : {"", "pbkdf2-sha256$0$00$00", "md5$1$00$00", "pbkdf2-sha256$1$zz$00"})
    EXPECT_FALSE(server::pinCoincide("4821", roto)) << roto;
  auto a = server::nuevoToken(), b = server::nuevoToken();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
  // Unlike the PIN record, the token's fingerprint has no random part: equal tokens must give
  // equal values, or a stored one could not be found again.
  EXPECT_EQ(server::huellaToken(a), server::huellaToken(a));
  EXPECT_NE(server::huellaToken(a), server::huellaToken(b));
}

}  // namespace
