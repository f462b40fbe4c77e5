// The bin through the real server: a deleted order leaves every list,
// figure and search, keeps its files, and comes back whole; a client gets
// its orders back; entries go for good with their files, by hand or after
// their days; and an entry older or newer than the schema still comes back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "datos_prueba.hpp"
#include "servidor_fixture.hpp"
#include "store/adjuntos.hpp"

namespace fs = std::filesystem;

namespace {

// Deletes records through the API and checks three places: what the API still shows, what the
// database holds, and which files remain on disk. `crear` makes a record of a given kind,
// `entrada` finds it in the bin once it is deleted, and `restaurar` takes that entry and asks for
// it back. `rastro` sums up where an order shows, so the same picture can be compared before the
// delete, after it and after the return. Some tests also change the database directly, to stand
// for entries of another schema or another date.
class PapeleraHTTP : public ServidorTest {
 protected:
  fs::path carpetaAdjuntos() const { return carpeta.ruta / "adjuntos"; }

  // Uses EXPECT, not ASSERT, because an ASSERT may only be used in a function that returns void.
  // Without a reply it returns 0.
  int64_t crear(const std::string& ruta, const Json& cuerpo) {
    auto r = post(ruta, cuerpo.dump());
    EXPECT_TRUE(r && r->status == 201) << ruta << ": " << (r ? r->body : "");
    return r ? cuerpoJSON(r)["id"].get<int64_t>() : 0;
  }
  // 0 stands for no reply at all, so a lost connection fails a comparison instead of being
  // dereferenced.
  int status(const httplib::Result& r) { return r ? r->status : 0; }
  std::string orden(int64_t id) { return "/api/ordenes/" + std::to_string(id); }

  // The bin's single entry for the record, as the list shows it.
  Json entrada(const std::string& tipo, int64_t id) {
    // Asks for the first page without a limit or cursor, so the entry has to be among the newest.
    // The request is not a pure read: it also lets go of entries past their days, which one test
    // below relies on.
    auto pagina = cuerpoJSON(get("/api/papelera"));
    for (const auto& e : pagina["items"])
      if (e["tipo"] == tipo && e["objeto_id"] == id) return e;
    // A null value means that the record is not in the bin; tests check for it with `is_null`.
    return Json();
  }
  // Needs a real entry: reading "id" from the null that `entrada` gives for a missing record
  // throws, so no request is sent. An entry kept from earlier can be passed again to show that it
  // no longer restores.
  int restaurar(const Json& e) {
    return status(
        post("/api/papelera/" + std::to_string(e["id"].get<int64_t>()) + "/restaurar", ""));
  }
  // What a person sees of the order in the shop's lists and figures.
  struct Rastro {
    bool enLista, enBusqueda, enCliente;
    int64_t recibidas;
    double porCobrar;
  };
  Rastro rastro(int64_t id, int64_t cliente) {
    auto contiene = [&](const Json& lista) {
      for (const auto& o : lista)
        if (o["id"] == id) return true;
      return false;
    };
    // The figures cover the whole shop, so tests compare them with an earlier `rastro` and not
    // with fixed numbers. The search is for "Pixel", so an order needs that word to be found. The
    // client's orders come as a bare list, the other two under "ordenes".
    auto tablero = cuerpoJSON(get("/api/tablero"));
    return {contiene(cuerpoJSON(get("/api/ordenes?limite=50"))["ordenes"]),
            contiene(cuerpoJSON(get("/api/ordenes?limite=50&buscar=Pixel"))["ordenes"]),
            contiene(cuerpoJSON(get("/api/clientes/" + std::to_string(cliente) + "/ordenes"))),
            cuerpoJSON(get("/api/resumen"))["recibido"].get<int64_t>(),
            tablero["pendiente"].get<double>()};
  }
};

TEST_F(PapeleraHTTP, UnaOrdenBorradaVuelveEnteraConFotosFirmaYGastos) {
  int64_t cliente = crear("/api/clientes", {{"nombre", "Marta Ruiz"}, {"telefono", "0991234567"}});
  // The cost of 80 less the deposit of 30 leaves 50 owed, the amount that must leave the pending
  // figure when the order is deleted.
  int64_t id = crear("/api/ordenes", {{"cliente_id", cliente},
                                      {"equipo", "Celular"},
                                      {"marca", "Google"},
                                      {"modelo", "Pixel 7"},
                                      {"problema", "no carga"},
                                      {"costo", 80},
                                      {"abono", 30},
                                      {"patron", "1-2-3"},
                                      {"pin", "9876"},
                                      {"accesorios", "Funda"}});
  auto foto = cuerpoJSON(
      post(orden(id) + "/adjuntos?nombre=frente.jpg", "\xFF\xD8\xFF-foto", "image/jpeg"));
  // The file's path is read while the order is live, so the disk can still be checked once the
  // order is in the bin.
  auto archivo = carpetaAdjuntos() / valorSQL(*base, "SELECT archivo FROM adjuntos WHERE id = ?",
                                              foto["id"].get<int64_t>());
  std::string firma = "\x89PNG-firma";
  ASSERT_EQ(status(post(orden(id) + "/firma", firma, "image/png")), 204);
  crear(orden(id) + "/gastos", {{"descripcion", "Puerto de carga"}, {"costo_unit", 12}});
  // Whole replies are kept, not chosen fields, so a value lost on the way back, such as the
  // pattern or the accessories, shows up as a difference.
  auto antes = cuerpoJSON(get(orden(id)));
  auto gastosAntes = cuerpoJSON(get(orden(id) + "/gastos"));
  auto adjuntosAntes = cuerpoJSON(get(orden(id) + "/adjuntos"));
  auto vivo = rastro(id, cliente);
  // Without this the checks after the delete would also pass for an order that had never appeared
  // in the lists.
  ASSERT_TRUE(vivo.enLista && vivo.enBusqueda && vivo.enCliente);

  ASSERT_EQ(status(del(orden(id))), 204);
  EXPECT_EQ(status(get(orden(id))), 404);
  // The photo stops being served as soon as its order is in the bin, even though the file is still
  // on disk.
  EXPECT_EQ(status(get(orden(id) + "/adjuntos/" + std::to_string(foto["id"].get<int64_t>()))), 404);
  auto borrado = rastro(id, cliente);
  EXPECT_FALSE(borrado.enLista || borrado.enBusqueda || borrado.enCliente);
  EXPECT_EQ(borrado.recibidas, vivo.recibidas - 1);
  EXPECT_DOUBLE_EQ(borrado.porCobrar, vivo.porCobrar - 50);
  EXPECT_TRUE(fs::exists(archivo));
  // A start-up clean-up does not take the photo of an order in the bin.
  store::Adjuntos(*base, carpetaAdjuntos()).Limpiar();
  EXPECT_TRUE(fs::exists(archivo));

  auto e = entrada("orden", id);
  ASSERT_FALSE(e.is_null());
  EXPECT_EQ(e["titulo"], "Orden #" + std::to_string(id) + ": Celular Google Pixel 7");
  EXPECT_EQ(e["dispositivo"], "PC del taller");
  EXPECT_FALSE(e["vence_en"].get<std::string>().empty());
  auto vuelta = post("/api/papelera/" + std::to_string(e["id"].get<int64_t>()) + "/restaurar", "");
  ASSERT_EQ(status(vuelta), 200) << vuelta->body;
  // The record returns under its old id, so paths built from that id work again.
  EXPECT_EQ(cuerpoJSON(vuelta), (Json{{"tipo", "orden"}, {"objeto_id", id}}));

  EXPECT_EQ(cuerpoJSON(get(orden(id))), antes);
  EXPECT_EQ(cuerpoJSON(get(orden(id) + "/gastos")), gastosAntes);
  EXPECT_EQ(cuerpoJSON(get(orden(id) + "/adjuntos")), adjuntosAntes);
  EXPECT_EQ(get(orden(id) + "/firma")->body, firma);
  EXPECT_EQ(get(orden(id) + "/adjuntos/" + std::to_string(foto["id"].get<int64_t>()))->body,
            "\xFF\xD8\xFF-foto");
  auto otraVez = rastro(id, cliente);
  EXPECT_TRUE(otraVez.enLista && otraVez.enBusqueda && otraVez.enCliente);
  EXPECT_EQ(otraVez.recibidas, vivo.recibidas);
  EXPECT_DOUBLE_EQ(otraVez.porCobrar, vivo.porCobrar);
  EXPECT_TRUE(entrada("orden", id).is_null());
  // Exactly one of each is expected, and in this order; the inner query sorts by id so that the
  // joined text follows the history.
  EXPECT_EQ(valorSQL(*base,
                     "SELECT group_concat(accion) FROM (SELECT accion FROM historial WHERE "
                     "entidad = 'orden' AND entidad_id = ? AND accion IN ('eliminada', "
                     "'restaurado') ORDER BY id)",
                     id),
            "eliminada,restaurado");
  // Once back it is not in the bin to come back twice.
  EXPECT_EQ(restaurar(e), 404);
}

TEST_F(PapeleraHTTP, UnClienteVuelveConSusOrdenesYVentas) {
  int64_t cliente = crear("/api/clientes", {{"nombre", "Marta Ruiz"}, {"telefono", "0991234567"}});
  int64_t id = crear("/api/ordenes", {{"cliente_id", cliente}, {"equipo", "Pixel"}, {"costo", 10}});
  int64_t otra =
      crear("/api/ordenes", {{"cliente_id", cliente}, {"equipo", "Pixel"}, {"costo", 10}});
  ASSERT_EQ(status(del("/api/clientes/" + std::to_string(cliente))), 204);
  // Deleting a client does not take the orders along: they stay live with an empty client.
  EXPECT_EQ(cuerpoJSON(get(orden(id)))["cliente_id"], nullptr);
  EXPECT_EQ(status(get("/api/clientes/" + std::to_string(cliente))), 404);
  EXPECT_TRUE(cuerpoJSON(get("/api/clientes?limite=50&buscar=Marta"))["clientes"].empty());
  // Meanwhile one of the orders was given to nobody else, the other to a new client.
  int64_t nuevo = crear("/api/clientes", {{"nombre", "Otro"}});
  // Sends back the order as it was read with just the client changed, so the update has no other
  // effect.
  auto o = cuerpoJSON(get(orden(otra)));
  o["cliente_id"] = nuevo;
  ASSERT_EQ(status(put(orden(otra), o.dump())), 200);

  // Restoring gives the client back to an order that has none, but does not take one away from its
  // new client: `id` returns to Marta and `otra` stays with `nuevo`.
  ASSERT_EQ(restaurar(entrada("cliente", cliente)), 200);
  EXPECT_EQ(cuerpoJSON(get("/api/clientes/" + std::to_string(cliente)))["nombre"], "Marta Ruiz");
  EXPECT_EQ(cuerpoJSON(get(orden(id)))["cliente_id"], cliente);
  EXPECT_EQ(cuerpoJSON(get(orden(otra)))["cliente_id"], nuevo);
  // Just one of the two orders answers to Marta's name, so the search follows the links as they
  // are after the restore.
  EXPECT_EQ(cuerpoJSON(get("/api/ordenes?limite=50&buscar=Marta"))["ordenes"].size(), 1u);
}

// An order binned before its client comes back without the client that is gone.
TEST_F(PapeleraHTTP, UnaReferenciaQueYaNoExisteVuelveVacia) {
  int64_t cliente = crear("/api/clientes", {{"nombre", "Marta"}});
  int64_t id = crear("/api/ordenes", {{"cliente_id", cliente}, {"equipo", "Pixel"}});
  // The order matters: the bin entry is made while the order still names the client, so it holds
  // an id that no longer exists when it is restored.
  ASSERT_EQ(status(del(orden(id))), 204);
  ASSERT_EQ(status(del("/api/clientes/" + std::to_string(cliente))), 204);
  ASSERT_EQ(restaurar(entrada("orden", id)), 200);
  EXPECT_EQ(cuerpoJSON(get(orden(id)))["cliente_id"], nullptr);
}

TEST_F(PapeleraHTTP, UnProductoVuelveConSuStock) {
  int64_t id = crear("/api/productos", {{"nombre", "Pantalla A10"}, {"stock", 4}, {"precio", 25}});
  auto antes = cuerpoJSON(get("/api/productos/" + std::to_string(id)));
  ASSERT_EQ(status(del("/api/productos/" + std::to_string(id))), 204);
  // A second delete finds nothing live and is refused, so it cannot make another entry for the
  // same product.
  EXPECT_EQ(status(del("/api/productos/" + std::to_string(id))), 404);
  ASSERT_EQ(restaurar(entrada("producto", id)), 200);
  EXPECT_EQ(cuerpoJSON(get("/api/productos/" + std::to_string(id))), antes);
}

// Columns come and go with versions: an entry kept before a column existed
// comes back with its default, and a column the table no longer has is left out.
TEST_F(PapeleraHTTP, UnaEntradaDeOtraVersionDelEsquemaVuelve) {
  int64_t id = crear("/api/ordenes", {{"equipo", "Pixel"}, {"accesorios", "Funda"}});
  ASSERT_EQ(status(del(orden(id))), 204);
  // Removes the stored value, as if the entry had been made before the column existed. It needs no
  // entry id because the bin holds just this order.
  sql(*base, "DELETE FROM papelera_valores WHERE tabla = 'ordenes' AND columna = 'accesorios'");
  // Adds a value for a column that `ordenes` does not have, copying the entry and row numbers from
  // a value already there so that it belongs to this order.
  sql(*base,
      "INSERT INTO papelera_valores (papelera_id, tabla, fila, columna, valor) "
      "SELECT papelera_id, 'ordenes', fila, 'columna_vieja', 1 FROM papelera_valores LIMIT 1");
  ASSERT_EQ(restaurar(entrada("orden", id)), 200);
  auto o = cuerpoJSON(get(orden(id)));
  EXPECT_EQ(o["equipo"], "Pixel");
  EXPECT_FALSE(o.contains("accesorios"));
}

// For good: one entry, the whole bin, or what is past its days; each takes
// its files, and a photo back in a live order is never taken.
TEST_F(PapeleraHTTP, LoQueSaleDeLaPapeleraSeLlevaSusArchivos) {
  // Makes an order with a photo and bins it, returning the id and the file's path. The path is
  // looked up before the delete, and the file should still exist when this returns.
  auto conFoto = [&](const std::string& equipo) {
    int64_t id = crear("/api/ordenes", {{"equipo", equipo}});
    auto a = cuerpoJSON(post(orden(id) + "/adjuntos", "foto de " + equipo, "image/png"));
    auto archivo = carpetaAdjuntos() / valorSQL(*base, "SELECT archivo FROM adjuntos WHERE id = ?",
                                                a["id"].get<int64_t>());
    EXPECT_EQ(status(del(orden(id))), 204);
    return std::pair(id, archivo);
  };

  // Each order leaves the bin in its own way: `uno` is deleted by hand, `dos` goes when the bin is
  // emptied, `tres` is restored first, and `vieja` passes its days.
  auto [uno, archivoUno] = conFoto("uno");
  auto [dos, archivoDos] = conFoto("dos");
  auto [tres, archivoTres] = conFoto("tres");
  auto [vieja, archivoVieja] = conFoto("vieja");
  // Moves the deletion 31 days back, enough to be past the limit, so the test need not wait.
  sql(*base,
      "UPDATE papelera SET borrado_en = datetime('now', 'localtime', '-31 days') "
      "WHERE objeto_id = ?",
      vieja);

  // Listing first lets what is past its days go.
  EXPECT_TRUE(entrada("orden", vieja).is_null());
  EXPECT_FALSE(fs::exists(archivoVieja));
  EXPECT_TRUE(fs::exists(archivoUno));

  auto e = entrada("orden", uno);
  ASSERT_EQ(status(del("/api/papelera/" + std::to_string(e["id"].get<int64_t>()))), 204);
  EXPECT_FALSE(fs::exists(archivoUno));
  EXPECT_TRUE(fs::exists(archivoDos));
  EXPECT_EQ(status(del("/api/papelera/" + std::to_string(e["id"].get<int64_t>()))), 404);
  // `e` was read before the entry went, so this asks for a restore with an id that was once valid
  // and gets 404.
  EXPECT_EQ(restaurar(e), 404);

  // Must come before the bin is emptied: the point is that emptying leaves alone the photo of an
  // order that has already returned.
  ASSERT_EQ(restaurar(entrada("orden", tres)), 200);
  ASSERT_EQ(status(del("/api/papelera")), 204);
  EXPECT_TRUE(cuerpoJSON(get("/api/papelera"))["items"].empty());
  EXPECT_FALSE(fs::exists(archivoDos));
  EXPECT_TRUE(fs::exists(archivoTres));
  EXPECT_EQ(status(get(orden(dos))), 404);
  // Counts the stored values of the whole table, so neither a restored entry nor a deleted one may
  // leave rows behind.
  EXPECT_EQ(valorSQL(*base, "SELECT count(*) FROM papelera_valores"), "0");
}

TEST_F(PapeleraHTTP, PeticionesRechazadas) {
  // An id of 0 or of letters is malformed and gives 400; 77 is well formed but names no entry, so
  // it gives 404. A page limit must be at least 1.
  comprobarErrores({
      {"POST", "/api/papelera/0/restaurar", "", 400, "id inválido"},
      {"POST", "/api/papelera/abc/restaurar", "", 400, "id inválido"},
      {"POST", "/api/papelera/77/restaurar", "", 404, "no encontrado"},
      {"DELETE", "/api/papelera/77", "", 404, "no encontrado"},
      {"GET", "/api/papelera?limite=x", "", 400, "limite inválido"},
      {"GET", "/api/papelera?limite=0", "", 400, "limite inválido"},
      {"GET", "/api/papelera?antes=-1", "", 400, "cursor inválido"},
  });
}

TEST_F(PapeleraHTTP, PaginasDeLaMasNuevaALaMasVieja) {
  std::vector<int64_t> ids;
  for (int i = 0; i < 5; ++i) {
    ids.push_back(crear("/api/productos", {{"nombre", "P" + std::to_string(i)}}));
    ASSERT_EQ(status(del("/api/productos/" + std::to_string(ids.back()))), 204);
  }
  std::vector<int64_t> vistos;
  std::string ruta = "/api/papelera?limite=2";
  // Five entries at two a page take three requests: 2, 2 and 1. The bound of five ends the loop
  // even if `hay_mas` stayed true.
  for (int paginas = 0; paginas < 5; ++paginas) {
    auto p = cuerpoJSON(get(ruta));
    for (const auto& e : p["items"]) vistos.push_back(e["objeto_id"]);
    if (!p["hay_mas"].get<bool>()) break;
    // The cursor comes from the reply and goes back as `antes`, so the next page starts after the
    // last entry seen.
    ruta = "/api/papelera?limite=2&antes=" + std::to_string(p["siguiente"].get<int64_t>());
  }
  // Compares with the ids in reverse, which catches a skipped or repeated entry at a page edge as
  // well as a wrong order.
  EXPECT_EQ(vistos, std::vector<int64_t>(ids.rbegin(), ids.rend()));
}

}  // namespace
