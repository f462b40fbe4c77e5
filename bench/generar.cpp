// Fills a fresh taller.db (made by the real program) with a shop's years of
// work (bench/generador.hpp).
//
//   bench_generar DIR ORDENES PRODUCTOS [SEMILLA] [CLIENTES]
//
// Counter sales are one and a half per order.
#include <filesystem>

#include "generador.hpp"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "uso: %s DIR ORDENES PRODUCTOS [SEMILLA] [CLIENTES]\n", argv[0]);
    return 2;
  }
  std::filesystem::path dir = argv[1];
  int ordenes = std::atoi(argv[2]), productos = std::atoi(argv[3]);
  uint64_t semilla = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 7;
  if (!std::filesystem::exists(dir / "taller.db")) {
    std::fprintf(stderr, "bench_generar: falta %s (arranca brevion una vez)\n",
                 (dir / "taller.db").c_str());
    return 1;
  }
  auto clave = cripto::CargarClave(dir / "clave.bin");
  cripto::Cifrador cif;
  if (clave)
    if (auto c = cripto::Nuevo(*clave)) cif = std::move(*c);

  sqlite3* db = nullptr;
  if (sqlite3_open((dir / "taller.db").c_str(), &db) != SQLITE_OK) return 1;
  sqlite3_exec(db, "PRAGMA foreign_keys = ON; BEGIN", nullptr, nullptr, nullptr);
  bench::Generador g(db, semilla, cif);
  int clientes = argc > 5 ? std::atoi(argv[5]) : ordenes / 3;  // a third of the orders by default
  g.clientes(std::max(1, clientes));
  g.productos(productos);
  g.ordenes(ordenes);
  g.ventas(ordenes * 3 / 2);
  g.pagos();
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "bench_generar: %s\n", sqlite3_errmsg(db));
    return 1;
  }
  sqlite3_close(db);
  std::printf("bench_generar: %d órdenes, %d productos, %d ventas en %s\n", ordenes, productos,
              ordenes * 3 / 2, dir.c_str());
}
