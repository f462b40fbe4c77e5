// The label stuck on a device: what it carries, its paper size as the
// settings choose it, and what it refuses.
#include <gtest/gtest.h>

#include <string>

#include "datos_prueba.hpp"
#include "servidor_fixture.hpp"

namespace {

// Checks the printed label of an order as HTML: which texts it carries, which page size it
// declares, and which ids it refuses. Each label test creates its order through the API, fetches
// the page and looks for fragments of markup. The size comes from the shop's settings, so one test
// changes them between two reads.
class EtiquetaHTTP : public ServidorTest {
 protected:
  int64_t orden(const Json& o) {
    auto r = post("/api/ordenes", o.dump());
    EXPECT_TRUE(r && r->status == 201) << (r ? r->body : "");
    return r ? cuerpoJSON(r)["id"].get<int64_t>() : 0;
  }
  std::string etiqueta(int64_t id) { return pagina("/orden/" + std::to_string(id) + "/etiqueta"); }
};

TEST_F(EtiquetaHTTP, LlevaLoQueHaceFaltaParaReconocerElEquipo) {
  auto cliente = cuerpoJSON(
      post("/api/clientes", R"({"nombre":" Marta Lucía Ruiz","telefono":"0991234567"})"));
  int64_t id = orden(
      {{"cliente_id", cliente["id"]},
       {"equipo", "Celular"},
       {"marca", "Samsung"},
       {"modelo", "A54"},
       {"problema", "No carga, el puerto está flojo y la pantalla parpadea al abrir la cámara"}});
  auto e = etiqueta(id);
  // The name was sent with a leading space, yet only the first word, Marta, is printed. Brand and
  // model stand in for the kind of device, and the long fault is cut at a word and closed with an
  // ellipsis.
  for (const std::string& parte : std::vector<std::string>{
           "<title>Etiqueta de la orden #" + std::to_string(id) + "</title>",
           "<div class=\"numero\">#" + std::to_string(id) + "</div>", ">Marta · 0991234567<",
           ">Samsung A54<", "size: 50mm 25mm;", "class=\"etiqueta chica\"", "<svg",
           ">No carga, el puerto está flojo y…<"})
    EXPECT_TRUE(tiene(e, parte)) << parte << "\n" << e;
  EXPECT_FALSE(tiene(e, "parpadea"));

  // A fault that fits goes whole; no client, no client line; text is escaped.
  int64_t sola = orden({{"equipo", "Tablet <b>"}, {"problema", "Pantalla rota"}});
  auto s = etiqueta(sola);
  EXPECT_TRUE(tiene(s, ">Pantalla rota<"));
  EXPECT_TRUE(tiene(s, "Tablet &lt;b&gt;"));
  EXPECT_FALSE(tiene(s, "class=\"linea cliente\""));
}

TEST_F(EtiquetaHTTP, ElTamanoSeEligeEnLosAjustes) {
  int64_t id = orden({{"equipo", "Celular"}, {"problema", "no enciende"}});
  auto t = cuerpoJSON(get("/api/ajustes"));
  // Nothing has been saved yet, so this is the default size.
  EXPECT_EQ(t["etiqueta"], "50x25");
  t["etiqueta"] = "58";
  ajustes(t);
  auto e = etiqueta(id);
  EXPECT_TRUE(tiene(e, "size: 58mm 40mm;"));
  EXPECT_TRUE(tiene(e, "class=\"etiqueta rollo\""));
  // A save that leaves the size out keeps it.
  t = cuerpoJSON(get("/api/ajustes"));
  t.erase("etiqueta");
  ajustes(t);
  EXPECT_EQ(cuerpoJSON(get("/api/ajustes"))["etiqueta"], "58");

  t = cuerpoJSON(get("/api/ajustes"));
  // The value must match exactly: "58 " is not trimmed, and an empty text is an error, unlike a
  // missing key, which keeps the saved size.
  for (const char* malo : {"A4", "", "58 "}) {
    t["etiqueta"] = malo;
    auto r = put("/api/ajustes", t.dump());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << malo;
    EXPECT_EQ(cuerpoJSON(r)["error"], "el tamaño de etiqueta es 50x25 o 58") << malo;
  }
}

TEST_F(EtiquetaHTTP, RutasRechazadas) {
  // 0 and abc are not valid ids and give 400; 99 is well formed but has no order, hence 404.
  comprobarDocumentos({
      {"/orden/0/etiqueta", 400, "id inválido\n"},
      {"/orden/abc/etiqueta", 400, "id inválido\n"},
      {"/orden/99/etiqueta", 404, "orden no encontrada\n"},
  });
}

}  // namespace
