// The running program's tear-down: stop accepting, drain, wait for the
// copies, then close the database — even for a copy that outlives the drain.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/programa.hpp"
#include "archivo_db.hpp"
#include "servidor_fixture.hpp"

namespace {

// Polls `listo` until it holds or a minute passes.
template <class F>
bool esperarA(F listo) {
  auto fin = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!listo()) {
    if (std::chrono::steady_clock::now() > fin) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace

// A POST /api/backup still copying when the program is torn down: the copy
// finishes and is answered before the backup manager and the database go.
TEST(Cierre, UnaCopiaPedidaTerminaAntesDeCerrarLaBase) {
  CarpetaTemporal carpeta;
  app::Arranque a;
  a.carpeta = carpeta.ruta.string();
  a.codigoAcceso = "ABC234";
  a.drenaje = std::chrono::milliseconds(0);  // the copy outlives the drain
  auto abierto = app::Programa::abrir(std::move(a));
  ASSERT_TRUE(abierto.has_value()) << abierto.error().texto;
  auto programa = std::move(*abierto);
  int puerto = programa->enlazar("127.0.0.1", 0);
  ASSERT_GT(puerto, 0);
  programa->servir();

  // While the test holds the database's one connection, the copy waits for it.
  auto conexion = std::make_optional(programa->base().tomar());
  ASSERT_TRUE(conexion->has_value());
  std::optional<httplib::Result> copia;
  std::thread pedido([&] {
    httplib::Client c("127.0.0.1", puerto);
    c.set_read_timeout(120, 0);
    copia.emplace(c.Post("/api/backup", "", "application/json"));
  });
  auto carpetaCopias = carpeta.ruta / "backups";
  ASSERT_TRUE(esperarA([&] { return fs::exists(carpetaCopias); })) << "the copy never started";

  std::atomic<bool> destruido = false;
  std::thread cierre([&] {
    programa.reset();
    destruido = true;
  });
  // The program stops accepting, yet still waits for the copy.
  ASSERT_TRUE(esperarA([&] {
    httplib::Client c("127.0.0.1", puerto);
    auto r = c.Get("/styles.css");
    return !r && r.error() == httplib::Error::Connection;
  }));
  EXPECT_FALSE(destruido);

  conexion.reset();
  pedido.join();
  cierre.join();
  EXPECT_TRUE(destruido);
  auto& r = *copia;
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  ASSERT_EQ(r->status, 201) << r->body;
  auto nombre = nlohmann::json::parse(r->body).value("nombre", "");
  ASSERT_FALSE(nombre.empty()) << r->body;
  EXPECT_EQ(integridad(carpetaCopias / nombre), "ok");
}

// Once closed, the manager starts no copy: neither the timer's nor a late
// request's.
TEST(Cierre, TrasCerrarNoHayCopiasNuevas) {
  CarpetaTemporal carpeta;
  auto base = db::DB::Open((carpeta.ruta / "taller.db").string());
  ASSERT_TRUE(base.has_value()) << base.error().texto;
  copias::Gestor copias((carpeta.ruta / "backups").string(), **base, 14);
  ASSERT_TRUE(copias.Hacer().has_value());
  copias.cerrar();
  EXPECT_FALSE(copias.Hacer().has_value());
  auto lista = copias.Listar();
  ASSERT_TRUE(lista.has_value());
  EXPECT_EQ(lista->size(), 1u);
}
