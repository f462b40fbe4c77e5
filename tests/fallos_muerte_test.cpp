// The program killed with SIGKILL in the middle of its work, as when the
// power goes: after a restart the database is sound and every record is whole
// or absent.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fallos.hpp"
#include "proceso.hpp"
#include "servidor_fixture.hpp"

namespace {

constexpr int kProductos = 4;
constexpr double kStockInicial = 1'000'000;

// Posts counter sales and expenses that take stock until the server stops answering.
void venderSinParar(int puerto, int semilla, std::atomic<int>& hechas) {
  std::mt19937 rnd(semilla);
  auto producto = [&] { return std::to_string(1 + rnd() % kProductos); };
  for (int i = 0; i < 100'000; ++i) {
    std::string peticion;
    if (i % 3 == 2) {
      peticion = peticionHTTP("POST", "/api/ordenes/1/gastos",
                              R"({"descripcion":"Pantalla","cantidad":2,"costo_unit":5,)"
                              R"("producto_id":)" +
                                  producto() + "}");
    } else {
      std::string items;
      for (int l = 0, n = 2 + static_cast<int>(rnd() % 3); l < n; ++l)
        items += std::string(l ? "," : "") + R"({"producto_id":)" + producto() + R"(,"cantidad":)" +
                 std::to_string(1 + rnd() % 3) + "}";
      peticion = peticionHTTP("POST", "/api/ventas",
                              R"({"cliente_nombre":"Ana","items":[)" + items + "]}");
    }
    auto r = pedirCrudo(puerto, peticion);
    if (r.status != 201) return;
    ++hechas;
  }
}

// What must hold in the file after any crash.
void revisarVentas(const std::string& ruta) {
  BaseExterna b(ruta);
  EXPECT_EQ(b.texto("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(b.texto("PRAGMA foreign_key_check"), "");
  EXPECT_EQ(b.entero("SELECT count(*) FROM ventas v WHERE NOT EXISTS "
                     "(SELECT 1 FROM venta_items i WHERE i.venta_id = v.id)"),
            0)
      << "venta sin líneas";
  EXPECT_EQ(b.entero("SELECT count(*) FROM ventas v WHERE abs(v.total - (SELECT total(subtotal) "
                     "FROM venta_items i WHERE i.venta_id = v.id)) > 1e-6"),
            0)
      << "venta cuyo total no es la suma de sus líneas";
  EXPECT_EQ(b.entero("SELECT count(*) FROM productos p WHERE abs(p.stock - (" +
                     std::to_string(kStockInicial) +
                     " - (SELECT total(cantidad) FROM venta_items WHERE producto_id = p.id)"
                     " - (SELECT total(cantidad) FROM gastos WHERE producto_id = p.id))) > 1e-6"),
            0)
      << "stock que no cuadra con sus ventas y gastos";
}

}  // namespace

TEST(FallosMuerte, VentasYGastosEnCursoQuedanEnterosOAusentes) {
  CarpetaTemporal t;
  auto datos = (t.ruta / "datos").string();
  int puerto = puertoLibre();
  std::vector<std::string> args = {"-port", std::to_string(puerto), "-data", datos, "-abrir=false"};
  {
    Proceso p(args, t.ruta.string());
    ASSERT_TRUE(esperarPuerto(puerto)) << leerArchivo(p.errores);
    for (int i = 1; i <= kProductos; ++i) {
      auto r = pedirCrudo(puerto, peticionHTTP("POST", "/api/productos",
                                               R"({"nombre":"Repuesto )" + std::to_string(i) +
                                                   R"(","precio":7.5,"costo":3.25,"stock":)" +
                                                   std::to_string(kStockInicial) + "}"));
      ASSERT_EQ(r.status, 201) << r.cuerpo;
    }
    p.senal(SIGTERM);
    ASSERT_EQ(p.esperar(), 0);
  }
  {  // the order the expenses belong to
    BaseExterna b(datos + "/taller.db");
    ASSERT_TRUE(b.ejecutar("INSERT INTO ordenes (id, equipo) VALUES (1, 'Celular')"));
  }

  int total = 0;
  for (int vuelta = 0; vuelta < 3; ++vuelta) {
    Proceso p(args, t.ruta.string());
    ASSERT_TRUE(esperarPuerto(puerto)) << leerArchivo(p.errores);
    std::atomic<int> hechas = 0;
    std::vector<std::thread> clientes;
    for (int c = 0; c < 3; ++c)
      clientes.emplace_back(venderSinParar, puerto, vuelta * 10 + c, std::ref(hechas));
    auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (hechas < 30 * (vuelta + 1) && std::chrono::steady_clock::now() < limite)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(hechas, 30 * (vuelta + 1)) << leerArchivo(p.errores);
    p.senal(SIGKILL);
    for (auto& c : clientes) c.join();
    p.esperar();
    total += hechas;
    SCOPED_TRACE("vuelta " + std::to_string(vuelta));
    revisarVentas(datos + "/taller.db");
  }
  BaseExterna b(datos + "/taller.db");
  // Every answered sale or expense survived the kill.
  EXPECT_GE(b.entero("SELECT (SELECT count(*) FROM ventas) + (SELECT count(*) FROM gastos)"),
            total);

  // And the program starts again on the same file and sells.
  Proceso p(args, t.ruta.string());
  ASSERT_TRUE(esperarPuerto(puerto)) << leerArchivo(p.errores);
  auto r = pedirCrudo(
      puerto, peticionHTTP("POST", "/api/ventas", R"({"items":[{"producto_id":1,"cantidad":1}]})"));
  EXPECT_EQ(r.status, 201) << r.cuerpo;
}
