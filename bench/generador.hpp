/*
 * Fills the tables through prepared statements, drawing every choice from one random sequence, so
 * adding or removing a draw changes all the data after it. Call clientes and productos first, then
 * ordenes and ventas, and pagos last: the first two leave the id ranges the next two draw from,
 * and pagos reads back the orders and sales to pay them. Dates are counted back from the current
 * time. Any SQLite error ends the process, and no transaction is opened here, so that is up to the
 * caller.
 */
#pragma once
// The shop's years of work written straight into a taller.db made by the real
// program: clients, orders spread over the years with their states,
// signatures, encrypted patterns and expenses, products, counter sales with
// lines, and the payments of both. A fixed random start gives the same data
// every run. Used by bench_generar and by the tests that need a full shop.
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cripto/cripto.hpp"
#include "plataforma/hora.hpp"

namespace bench {

// A client takes one of these 18 and two of the 15 surnames, 4050 combinations, so a large shop
// has clients with equal names.
inline constexpr std::array kNombres = {
    "Ana",   "Luis",   "María",   "Carlos", "José",     "Lucía",  "Pedro", "Sofía",    "Jorge",
    "Elena", "Andrés", "Daniela", "Diego",  "Gabriela", "Miguel", "Paola", "Fernando", "Valeria"};
inline constexpr std::array kApellidos = {"Pérez",    "García",  "Torres",  "Mora",     "Vera",
                                          "Zambrano", "Cedeño",  "Castro",  "Ortiz",    "Salazar",
                                          "Andrade",  "Ramírez", "Paredes", "Villacís", "Guerrero"};
// Keeps each brand with its own models, so no order pairs a brand with another's phone. The size 4
// is repeated as entero(0, 3) where a model is drawn.
struct Equipo {
  const char* tipo;
  const char* marca;
  std::array<const char*, 4> modelos;
};
// Rows are drawn evenly, so the mix follows their number: five of the eight are phones, about 62%
// of the orders.
inline constexpr std::array<Equipo, 8> kEquipos = {{
    {"Celular", "Samsung", {"Galaxy A15", "Galaxy A54", "Galaxy S23", "Galaxy A05s"}},
    {"Celular", "Apple", {"iPhone 11", "iPhone 13", "iPhone 14 Pro", "iPhone XR"}},
    {"Celular", "Xiaomi", {"Redmi Note 12", "Redmi 13C", "Poco X5", "Redmi 10"}},
    {"Celular", "Motorola", {"Moto G54", "Moto E13", "Edge 40", "Moto G32"}},
    {"Celular", "Honor", {"X8a", "Magic 5 Lite", "X7b", "90"}},
    {"Tablet", "Samsung", {"Galaxy Tab A8", "Galaxy Tab S6 Lite", "Tab A9", "Tab S9"}},
    {"Laptop", "Lenovo", {"IdeaPad 3", "ThinkPad E14", "V15", "Legion 5"}},
    {"Laptop", "HP", {"Pavilion 15", "240 G8", "Victus 16", "EliteBook 840"}},
}};
inline constexpr std::array kProblemas = {"Pantalla rota, no responde el táctil",
                                          "No carga",
                                          "Se apaga solo",
                                          "Batería se descarga rápido",
                                          "Cayó al agua",
                                          "No enciende",
                                          "Cámara trasera borrosa",
                                          "Puerto de carga flojo",
                                          "No tiene señal",
                                          "Parlante no suena",
                                          "Olvidó la contraseña",
                                          "Pantalla con líneas"};
// Used both for product names and for the descriptions of expenses.
inline constexpr std::array kRepuestos = {"Pantalla", "Batería",  "Pin de carga", "Tapa trasera",
                                          "Cámara",   "Parlante", "Flex",         "Glass"};
inline constexpr std::array kAccesorios = {"Cargador USB-C 20W",  "Cable Lightning", "Audífonos",
                                           "Protector de vidrio", "Funda silicona",  "Memoria 64GB",
                                           "Power bank 10000mAh", "Soporte de auto"};

class Generador {
 public:
  // `anios`: how many years back the data reaches.
  Generador(sqlite3* db, uint64_t semilla, const cripto::Cifrador& c, double anios = 10)
      : db_(db), rnd_(semilla), cif_(c), anios_(anios) {}

  void clientes(int n) {
    auto st = preparar(
        "INSERT INTO clientes (nombre, telefono, email, notas, creado_en) "
        "VALUES (?, ?, ?, '', ?)");
    for (int i = 0; i < n; ++i) {
      auto nombre =
          fmt::format("{} {} {}", elegir(kNombres), elegir(kApellidos), elegir(kApellidos));
      texto(st, 1, nombre);
      // Pads to eight digits, so the number always has ten: 4217 gives 0900004217.
      texto(st, 2, fmt::format("09{:08}", entero(0, 99'999'999)));
      texto(st, 3, azar(0.3) ? fmt::format("cliente{}@correo.ec", i) : "");
      // Rows are spread evenly from the start of the span to now, the last one falling on the
      // present.
      texto(st, 4, fecha(fraccion(i, n)));
      correr(st);
    }
    // Later draws take client ids from 1 to this count, which holds when the table was empty
    // before and ids start at 1.
    clientes_ = n;
    sqlite3_finalize(st);
  }

  void productos(int n) {
    auto st = preparar(
        "INSERT INTO productos (nombre, categoria, sku, precio, costo, stock, stock_min, "
        "proveedor, notas) VALUES (?, ?, ?, ?, ?, ?, ?, ?, '')");
    for (int i = 0; i < n; ++i) {
      bool repuesto = azar(0.7);
      // Drawn for accessories too, although only spare parts use it.
      const auto& e = kEquipos[entero(0, kEquipos.size() - 1)];
      // The row number keeps names distinct even when the same part and model come up again.
      auto nombre = repuesto ? fmt::format("{} {} {} #{}", elegir(kRepuestos), e.marca,
                                           e.modelos[entero(0, 3)], i)
                             : fmt::format("{} #{}", elegir(kAccesorios), i);
      // From 2 to 120.5 in steps of a half. The price adds 60%, so a cost of 37.5 sells at 60.
      double costo = entero(2, 120) + 0.5 * entero(0, 1);
      texto(st, 1, nombre);
      texto(st, 2, repuesto ? "repuesto" : (azar(0.5) ? "producto" : "accesorio"));
      texto(st, 3, fmt::format("SKU-{:05}", i));
      sqlite3_bind_double(st, 4, costo * 1.6);
      sqlite3_bind_double(st, 5, costo);
      // Stock reaches 40 and the minimum 5, so a share of the products falls at or under its
      // minimum.
      sqlite3_bind_double(st, 6, entero(0, 40));
      sqlite3_bind_double(st, 7, entero(0, 5));
      texto(st, 8, azar(0.5) ? "Importadora Quito" : "Repuestos Guayaquil");
      correr(st);
    }
    productos_ = n;
    sqlite3_finalize(st);
  }

  // Orders oldest first, so ids follow intake time as in a real shop.
  void ordenes(int n) {
    auto st = preparar(
        "INSERT INTO ordenes (cliente_id, equipo, marca, modelo, imei, problema, diagnostico, "
        "estado, costo, abono, patron, pin, notas, firma, creado_en, actualizado_en) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    auto gasto = preparar(
        "INSERT INTO gastos (orden_id, tipo, descripcion, cantidad, costo_unit, proveedor, "
        "observacion, producto_id, creado_en) VALUES (?, ?, ?, ?, ?, ?, '', ?, ?)");
    std::string firma;
    for (int i = 0; i < n; ++i) {
      double f = fraccion(i, n);
      const auto& e = kEquipos[entero(0, kEquipos.size() - 1)];
      double costo = entero(10, 250);
      // About 8% of the orders have no client, which exercises the NULL case in the readers.
      if (azar(0.08))
        sqlite3_bind_null(st, 1);
      else
        sqlite3_bind_int64(st, 1, entero(1, clientes_));
      texto(st, 2, e.tipo);
      texto(st, 3, e.marca);
      texto(st, 4, e.modelos[entero(0, 3)]);
      // The prefix and 13 padded digits make the 15 digits of an IMEI; no check digit is computed.
      texto(st, 5, fmt::format("35{:013}", entero(0, 9'999'999'999'999)));
      texto(st, 6, elegir(kProblemas));
      texto(st, 7, azar(0.6) ? "Revisado: requiere cambio de repuesto" : "");
      texto(st, 8, estado(f));
      sqlite3_bind_double(st, 9, costo);
      // Half the orders are paid in full; the rest have left 0, 10, 20 or 30. pagos later reads
      // this amount to write the matching payments.
      sqlite3_bind_double(st, 10, azar(0.5) ? costo : entero(0, 3) * 10.0);
      // Encrypted as text before storing; an order without a pattern holds an empty string, not an
      // encrypted one.
      texto(st, 11, azar(0.4) ? cif_.Cifrar(patron()) : "");
      texto(st, 12, azar(0.3) ? cif_.Cifrar(fmt::format("{:04}", entero(0, 9999))) : "");
      texto(st, 13, azar(0.2) ? "Cliente pide llamar antes de cambiar repuestos" : "");
      if (azar(0.6)) {  // a drawn signature: a few KB of PNG
        // The bytes are random, so only the size is realistic: the blob takes up space but does
        // not decode as an image.
        firma.assign(entero(3000, 8000), '\0');
        for (auto& b : firma) b = static_cast<char>(rnd_());
        // SQLITE_STATIC means SQLite keeps the pointer without copying. That works because firma
        // lives outside the loop and is not changed until correr has run the insert and cleared
        // the bindings.
        sqlite3_bind_blob(st, 14, firma.data(), static_cast<int>(firma.size()), SQLITE_STATIC);
      } else {
        sqlite3_bind_null(st, 14);
      }
      auto creado = fecha(f);
      texto(st, 15, creado);
      texto(st, 16, creado);
      correr(st);
      // The order's id is read before gastos inserts its own rows, which would replace the last
      // rowid. The expenses take the order's date.
      gastos(gasto, sqlite3_last_insert_rowid(db_), creado);
    }
    sqlite3_finalize(st);
    sqlite3_finalize(gasto);
  }

  void ventas(int n) {
    auto cab = preparar(
        "INSERT INTO ventas (cliente_id, cliente_nombre, total, creado_en) VALUES (?, ?, ?, ?)");
    // Each line copies the product's name, price and cost as they stand, and the subtotal is
    // worked out in SQL. At least one product must exist, since the draw below starts at 1.
    auto lin = preparar(
        "INSERT INTO venta_items (venta_id, producto_id, nombre, cantidad, precio_unit, "
        "costo_unit, subtotal) SELECT ?1, id, nombre, ?2, precio, costo, precio * ?2 "
        "FROM productos WHERE id = ?3");
    auto suma = preparar(
        "UPDATE ventas SET total = (SELECT COALESCE(SUM(subtotal), 0) FROM venta_items "
        "WHERE venta_id = ?1) WHERE id = ?1");
    for (int i = 0; i < n; ++i) {
      if (azar(0.7)) {
        sqlite3_bind_null(cab, 1);
        texto(cab, 2, "");
      } else {
        sqlite3_bind_int64(cab, 1, entero(1, clientes_));
        texto(cab, 2, fmt::format("{} {}", elegir(kNombres), elegir(kApellidos)));
      }
      // The header needs an id before its lines can exist, so it goes in with total 0 and the
      // UPDATE fills in the sum afterwards.
      sqlite3_bind_double(cab, 3, 0);
      texto(cab, 4, fecha(fraccion(i, n)));
      correr(cab);
      // Kept in a variable because each inserted line changes the last rowid.
      auto id = sqlite3_last_insert_rowid(db_);
      for (int l = entero(1, 4); l > 0; --l) {
        sqlite3_bind_int64(lin, 1, id);
        sqlite3_bind_double(lin, 2, entero(1, 3));
        sqlite3_bind_int64(lin, 3, entero(1, productos_));
        correr(lin);
      }
      sqlite3_bind_int64(suma, 1, id);
      correr(suma);
    }
    sqlite3_finalize(cab);
    sqlite3_finalize(lin);
    sqlite3_finalize(suma);
  }

  // The money of the orders and sales already made, as the program writes it:
  // a deposit, sometimes the rest later by another method, a returned order's
  // refund, and sales paid with one method or split in two. Each order's
  // payments add up to its `abono` (the db triggers keep it so).
  void pagos() {
    // The date moves forward by ?7 days but never past the present: an order taken in yesterday
    // with a payment 5 days later is dated now.
    auto pago = preparar(
        "INSERT INTO pagos (orden_id, venta_id, centavos, metodo, motivo, dispositivo, creado_en) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 'PC del taller', "
        "min(datetime(?6, '+' || ?7 || ' days'), datetime('now','localtime')))");
    auto escribir = [&](std::optional<int64_t> orden, std::optional<int64_t> venta,
                        int64_t centavos, const char* metodo, const char* motivo,
                        const std::string& cuando, int64_t dias) {
      // Callers give either an order or a sale. The other column becomes NULL because correr
      // cleared the bindings after the previous row.
      if (orden) sqlite3_bind_int64(pago, 1, *orden);
      if (venta) sqlite3_bind_int64(pago, 2, *venta);
      sqlite3_bind_int64(pago, 3, centavos);
      texto(pago, 4, metodo);
      texto(pago, 5, motivo);
      texto(pago, 6, cuando);
      sqlite3_bind_int64(pago, 7, dias);
      correr(pago);
    };
    struct Fila {
      int64_t id, centavos;
      std::string creado, estado;
    };
    // Reads all rows into memory and finalizes the statement before any payment is written, so the
    // inserts and their triggers never change a table while it is being read. Both text columns
    // must be non-NULL, hence the '' in the sales query.
    auto filas = [&](const char* sql) {
      std::vector<Fila> out;
      auto st = preparar(sql);
      while (sqlite3_step(st) == SQLITE_ROW)
        out.push_back({sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1),
                       reinterpret_cast<const char*>(sqlite3_column_text(st, 2)),
                       reinterpret_cast<const char*>(sqlite3_column_text(st, 3))});
      sqlite3_finalize(st);
      return out;
    };
    for (const auto& o : filas("SELECT id, CAST(round(abono * 100) AS INTEGER), creado_en, estado "
                               "FROM ordenes ORDER BY id")) {
      if (o.centavos > 0) {
        int64_t deposito = o.centavos;
        // From 20.00 up, 40% of the orders pay in two parts, the first being 30% to 70%. Integer
        // division rounds down and the remainder goes to the second: 2550 * 3 / 10 is 765, leaving
        // 1785, so the parts add up exactly.
        if (o.centavos >= 2000 && azar(0.4)) deposito = o.centavos * entero(3, 7) / 10;
        escribir(o.id, std::nullopt, deposito, metodo(), "abono", o.creado, 0);
        if (deposito < o.centavos)
          escribir(o.id, std::nullopt, o.centavos - deposito, metodo(),
                   o.estado == "entregado" ? "entrega" : "pago", o.creado, entero(1, 6));
      }
      // Half the returned orders had left more than was kept: the rest went back in cash.
      if (o.estado == "devuelto" && azar(0.5)) {
        // Between 5.00 and 30.99 comes in and the same amount goes out as a negative payment, so
        // the order's sum is unchanged.
        int64_t vuelto = entero(5, 30) * 100 + entero(0, 99);
        escribir(o.id, std::nullopt, vuelto, "Efectivo", "abono", o.creado, 0);
        escribir(o.id, std::nullopt, -vuelto, "Efectivo", "reembolso", o.creado, entero(1, 4));
        // The order keeps the refund in currency units while payments are in cents, hence the
        // division by 100.0.
        auto st = preparar("UPDATE ordenes SET devolucion_reembolso = ?1 / 100.0 WHERE id = ?2");
        sqlite3_bind_int64(st, 1, vuelto);
        sqlite3_bind_int64(st, 2, o.id);
        correr(st);
        sqlite3_finalize(st);
      }
    }
    for (const auto& v : filas("SELECT id, CAST(round(total * 100) AS INTEGER), creado_en, '' "
                               "FROM ventas ORDER BY id")) {
      // A sale with no total gets no payment.
      if (v.centavos <= 0) continue;
      if (v.centavos >= 200 && azar(0.25)) {
        // Cash takes 20% to 80%, rounded down, and the second method takes exactly what is left.
        int64_t efectivo = v.centavos * entero(2, 8) / 10;
        escribir(std::nullopt, v.id, efectivo, "Efectivo", "venta", v.creado, 0);
        escribir(std::nullopt, v.id, v.centavos - efectivo, azar(0.5) ? "Tarjeta" : "Transferencia",
                 "venta", v.creado, 0);
      } else {
        escribir(std::nullopt, v.id, v.centavos, metodo(), "venta", v.creado, 0);
      }
    }
    sqlite3_finalize(pago);
  }

 private:
  // Cash most of the time, as at a shop's counter.
  const char* metodo() {
    // One draw against cumulative limits: 55% cash, 25% transfer, 17% card and 3% other.
    double r = uniforme();
    return r < 0.55 ? "Efectivo" : r < 0.8 ? "Transferencia" : r < 0.97 ? "Tarjeta" : "Otro";
  }
  void gastos(sqlite3_stmt* st, int64_t orden, const std::string& creado) {
    // A quarter of the orders have no expenses; the others have one to three.
    for (int g = entero(0, 3) == 0 ? 0 : entero(1, 3); g > 0; --g) {
      // The test for products comes first, so entero(1, 0), an invalid range, is never asked for.
      bool deInventario = productos_ > 0 && azar(0.3);
      sqlite3_bind_int64(st, 1, orden);
      texto(st, 2, azar(0.8) ? "Repuesto" : "Mano de obra");
      texto(st, 3, fmt::format("{} {}", elegir(kRepuestos), entero(1, 99)));
      sqlite3_bind_double(st, 4, azar(0.9) ? 1 : 2);
      sqlite3_bind_double(st, 5, entero(3, 40));
      texto(st, 6, azar(0.5) ? "Importadora Quito" : "");
      if (deInventario)
        sqlite3_bind_int64(st, 7, entero(1, productos_));
      else
        sqlite3_bind_null(st, 7);
      texto(st, 8, creado);
      correr(st);
    }
  }

  // Old orders were delivered long ago; the open states belong to the last weeks.
  std::string estado(double f) {
    // Only the newest 1% of the orders can be open; over ten years that is about the last 36 days.
    // Earlier ones are 86% delivered, 8% returned, 4% under warranty and 2% ready.
    if (f < 0.99) {
      double r = uniforme();
      return r < 0.86 ? "entregado" : r < 0.94 ? "devuelto" : r < 0.98 ? "garantia" : "listo";
    }
    constexpr std::array abiertos = {"recibido", "presupuestado", "reparacion", "listo",
                                     "entregado"};
    return abiertos[entero(0, abiertos.size() - 1)];
  }

  std::string patron() {
    // Shuffling the nine digits and taking the first four to seven gives a pattern without
    // repeats, such as "5-2-9-1".
    std::array<int, 9> p = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::shuffle(p.begin(), p.end(), rnd_);
    std::string s;
    for (int i = 0, n = entero(4, 7); i < n; ++i) s += (i ? "-" : "") + std::to_string(p[i]);
    return s;
  }

  // The local time of a point along the span (0 = its start, 1 = now).
  std::string fecha(double f) {
    std::time_t ahora = std::time(nullptr);
    // With a span of 10 years and f = 0.5 this goes back 5 * 365.25 * 86400 = 157,788,000 seconds.
    std::time_t t = ahora - static_cast<std::time_t>((1.0 - f) * anios_ * 365.25 * 86400);
    return plataforma::horaLocal(t, "%Y-%m-%d %H:%M:%S");
  }

  // The first row gives 0 and the last 1; row 1 of 5 gives 0.25. A single row counts as now, which
  // also avoids dividing by zero.
  static double fraccion(int i, int n) { return n <= 1 ? 1.0 : static_cast<double>(i) / (n - 1); }
  double uniforme() { return std::uniform_real_distribution<double>(0, 1)(rnd_); }
  bool azar(double p) { return uniforme() < p; }
  // Both ends are included and a must not exceed b. The standard leaves the method to the library,
  // so the same seed can give other data with a different standard library.
  int64_t entero(int64_t a, int64_t b) {
    return std::uniform_int_distribution<int64_t>(a, b)(rnd_);
  }
  template <class A>
  const char* elegir(const A& a) {
    return a[entero(0, a.size() - 1)];
  }

  // The caller owns the statement and must finalize it.
  sqlite3_stmt* preparar(const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) morir();
    return st;
  }
  // SQLite copies the text, so the temporaries built by fmt::format may die before the statement
  // runs.
  static void texto(sqlite3_stmt* st, int i, const std::string& s) {
    sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  }
  void correr(sqlite3_stmt* st) {
    // Meant for statements that return no rows: a returned row would count as a failure.
    if (sqlite3_step(st) != SQLITE_DONE) morir();
    sqlite3_reset(st);
    // Resetting alone keeps the old values. Clearing them makes any parameter not set for the next
    // row NULL, which pagos relies on.
    sqlite3_clear_bindings(st);
  }
  [[noreturn]] void morir() {
    std::fprintf(stderr, "bench_generar: %s\n", sqlite3_errmsg(db_));
    std::exit(1);
  }

  // Borrowed, like the cipher below: both must outlive the generator, which never closes the
  // connection.
  sqlite3* db_;
  std::mt19937_64 rnd_;
  const cripto::Cifrador& cif_;
  double anios_;
  // Starting at 1 keeps the draw of a client id valid before clientes has run; 0 products tells
  // gastos to link none.
  int64_t clientes_ = 1, productos_ = 0;
};

}  // namespace bench
