// The physical floor of each measured endpoint: the same SQL on one SQLite
// connection, the same rows decrypted and encoded by the project's JSON
// writer, all in-process with no HTTP. The runner compares the server with it.
//
//   bench_base DIR ENDPOINT [VECES] [SALIDA.json]
//
// ENDPOINT: ordenes | buscar:TEXTO | resumen | reporte:DESDE:HASTA | productos | tablero |
// porcobrar | inventario | buscador:PALABRA | catalogo | caja.
// Prints "mediana_us=N ops_s=N" (median of VECES runs; runs per second on one thread).
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cripto/cripto.hpp"
#include "db/busqueda.hpp"
#include "json/escritor.hpp"
#include "models/caja.hpp"
#include "models/orden.hpp"
#include "models/producto.hpp"
#include "models/reporte.hpp"
#include "models/tablero.hpp"
#include "store/pagos.hpp"
#include "texto.hpp"

namespace {

// The wire forms of the answers are the program's own records.
using models::ListaProductos;
using models::Orden;
using models::Producto;
using models::Reporte;
using Fila = models::ReporteFila;

// One prepared statement, stepped by the caller; finalized on every path.
class Consulta {
 public:
  // A statement that fails to prepare ends the whole process with status 1, so the other methods
  // can use st_ without checking it.
  Consulta(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st_, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "bench_base: %s\n", sqlite3_errmsg(db));
      std::exit(1);
    }
  }
  ~Consulta() { sqlite3_finalize(st_); }
  // Parameters count from 1 while the column readers below count from 0. SQLITE_TRANSIENT makes
  // SQLite copy the bytes, so a temporary string may be passed.
  void texto(int i, const std::string& s) {
    sqlite3_bind_text(st_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  }
  // Moves to the next row and must be called before any column is read. The end of the rows and an
  // error both return false.
  bool fila() { return sqlite3_step(st_) == SQLITE_ROW; }
  int64_t entero(int c) { return sqlite3_column_int64(st_, c); }
  double real(int c) { return sqlite3_column_double(st_, c); }
  // The pointer from SQLite lasts only until the next step, so the text is copied out. The byte
  // count is asked after the text, when it refers to the UTF-8 form, and NULL becomes an empty
  // string.
  std::string txt(int c) {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
    return p ? std::string(p, sqlite3_column_bytes(st_, c)) : std::string();
  }
  // Ask this before reading the same column as a number or text, because SQLite leaves the
  // reported type undefined after a conversion.
  bool nulo(int c) { return sqlite3_column_type(st_, c) == SQLITE_NULL; }

 private:
  // Owned here and finalized once by the destructor, which is why a Consulta is handed around by
  // reference and must not be copied.
  sqlite3_stmt* st_ = nullptr;
};

// leerOrden reads these 28 columns by position, 0 to 27, so a column added or moved here must be
// moved there too. The LEFT JOIN keeps orders without a client, and the signature is reduced to 0
// or 1 so its blob never leaves the database. There is no WHERE, so callers can append their own.
constexpr const char* kSelectOrden = R"SQL(
SELECT o.id, o.cliente_id, COALESCE(c.nombre, ''), COALESCE(c.telefono, ''),
       o.equipo, o.marca, o.modelo, o.imei, o.problema, o.diagnostico, o.estado,
       o.costo, o.abono, o.patron, o.pin, o.notas, o.creado_en, o.actualizado_en,
       o.devolucion_motivo, o.devolucion_detalle, o.devolucion_reembolso,
       (o.firma IS NOT NULL AND length(o.firma) > 0), o.entregado_en, o.devuelto_en, o.version,
       o.accesorios, o.condicion, o.fecha_prometida
FROM ordenes o LEFT JOIN clientes c ON c.id = o.cliente_id)SQL";

// kSelectOrden with its order table read through the named index.
std::string selectPor(const std::string& indice) {
  // SQLite wants INDEXED BY right after the table's alias and before the join, giving "FROM
  // ordenes o INDEXED BY idx_ordenes_saldo LEFT JOIN ...". If the index is absent or cannot serve
  // the query, the prepare fails and the run stops instead of timing another plan.
  std::string sql = kSelectOrden;
  auto donde = sql.find("FROM ordenes o");
  return sql.insert(donde + std::string("FROM ordenes o").size(), " INDEXED BY " + indice);
}

Orden leerOrden(Consulta& st, const cripto::Cifrador& cif) {
  Orden o;
  o.id = st.entero(0);
  // An order without a client leaves the field as constructed; reading the NULL directly would
  // give client 0.
  if (!st.nulo(1)) o.cliente_id = st.entero(1);
  // The nine targets stand in the order of columns 2 to 10: index 0 takes column 2, the client's
  // name, and index 8 takes column 10, the state.
  std::string* textos[] = {&o.cliente_nombre, &o.cliente_tel, &o.equipo,      &o.marca, &o.modelo,
                           &o.imei,           &o.problema,    &o.diagnostico, &o.estado};
  for (int i = 0; i < 9; ++i) *textos[i] = st.txt(2 + i);
  o.costo = st.real(11);
  o.abono = st.real(12);
  // Both secrets are stored encrypted, and decrypting them for each row is part of the time being
  // measured.
  o.patron = cif.Descifrar(st.txt(13));
  o.pin = cif.Descifrar(st.txt(14));
  o.notas = st.txt(15);
  o.creado_en = st.txt(16);
  o.actualizado_en = st.txt(17);
  o.devolucion_motivo = st.txt(18);
  o.devolucion_detalle = st.txt(19);
  o.devolucion_reembolso = st.real(20);
  o.tiene_firma = st.entero(21) == 1;
  o.entregado_en = st.txt(22);
  o.devuelto_en = st.txt(23);
  o.version = st.entero(24);
  // Turns NULL and empty text alike into an absent value, so these three fields are either missing
  // or hold real text.
  auto siHay = [&](int col) {
    auto t = st.txt(col);
    return t.empty() ? std::nullopt : std::optional<std::string>(std::move(t));
  };
  o.accesorios = siHay(25);
  o.condicion = siHay(26);
  o.fecha_prometida = siHay(27);
  return o;
}

std::string ordenes(sqlite3* db, const cripto::Cifrador& cif, const std::string& q) {
  std::string sql = kSelectOrden;
  // An empty q lists every order. Otherwise the five comparisons share one parameter: "sam" is
  // bound as "%sam%" and may match anywhere in a field.
  if (!q.empty())
    sql +=
        " WHERE (o.equipo LIKE ?2 OR o.marca LIKE ?2 OR o.modelo LIKE ?2 OR o.imei LIKE ?2 OR "
        "c.nombre LIKE ?2)";
  sql += " ORDER BY o.id DESC";
  Consulta st(db, sql);
  st.texto(1, "");
  st.texto(2, "%" + q + "%");
  std::vector<Orden> lista;
  while (st.fila()) lista.push_back(leerOrden(st, cif));
  return *json::escribir(lista) + "\n";
}

// The home's board as the web client asks for it: figures, counts and the
// first order of each list.
std::string tablero(sqlite3* db, const cripto::Cifrador& cif) {
  models::Tablero t;
  // Must agree with the '-7 days' written into enTaller below; the number here is only reported
  // and does not drive the query.
  t.dias_atraso = 7;
  {
    // The figures come from the summary table, in cents, without touching the orders. Each sum is
    // NULL when it has nothing to add, so coalesce turns that into 0.
    Consulta st(db,
                "SELECT coalesce(sum(centavos), 0), coalesce(sum(con_saldo), 0), "
                "coalesce(sum(CASE WHEN estado = 'listo' THEN ordenes END), 0) FROM cifras_estado");
    if (st.fila()) {
      t.pendiente = static_cast<double>(st.entero(0)) / 100.0;
      t.con_saldo = st.entero(1);
      t.listos_n = st.entero(2);
    }
  }
  {
    // Dates are compared as text: "2024-05-10 08:00:00" sorts after "2024-05-10", so any time of
    // the current local day counts.
    Consulta st(db, "SELECT COUNT(*) FROM ordenes WHERE creado_en >= date('now','localtime')");
    if (st.fila()) t.nuevas_hoy = st.entero(0);
  }
  // Shared by the count and by the list further down, so the two always speak of the same orders.
  // It begins with a space because it is glued directly to WHERE.
  const std::string enTaller =
      " o.estado IN ('recibido', 'presupuestado', 'reparacion') AND "
      "o.creado_en < datetime('now','localtime', '-7 days')";
  {
    Consulta st(db,
                "SELECT COUNT(*) FROM ordenes o INDEXED BY idx_ordenes_en_taller WHERE" + enTaller);
    if (st.fila()) t.atrasadas_n = st.entero(0);
  }
  {
    // One pass yields two counts: the WHERE keeps dates up to today and the CASEs split them into
    // past and today. Empty dates must be excluded because '' sorts before every date and would
    // count as overdue.
    Consulta st(db,
                "SELECT count(CASE WHEN o.fecha_prometida < date('now','localtime') THEN 1 END), "
                "count(CASE WHEN o.fecha_prometida = date('now','localtime') THEN 1 END) "
                "FROM ordenes o INDEXED BY idx_ordenes_prometidas WHERE o.fecha_prometida <> '' "
                "AND o.estado NOT IN ('entregado', 'devuelto') "
                "AND o.fecha_prometida <= date('now','localtime')");
    if (st.fila()) {
      t.vencidas_n = st.entero(0);
      t.vencen_hoy_n = st.entero(1);
    }
  }
  {
    // The ready order left untouched the longest comes first, with the id settling equal times.
    Consulta st(db, selectPor("idx_ordenes_listos") +
                        " WHERE o.estado = 'listo' ORDER BY o.actualizado_en, o.id LIMIT 1");
    while (st.fila()) t.listos.push_back(leerOrden(st, cif));
  }
  {
    Consulta st(db, selectPor("idx_ordenes_en_taller") + " WHERE" + enTaller +
                        " ORDER BY o.creado_en, o.id LIMIT 1");
    while (st.fila()) t.atrasadas.push_back(leerOrden(st, cif));
  }
  return *json::escribir(t) + "\n";
}

// The first page of the owed list, 60 orders.
std::string porCobrar(sqlite3* db, const cripto::Cifrador& cif) {
  models::PaginaOrdenes p;
  // Amounts are floating point, so a balance of up to half a cent counts as paid. One row more
  // than the page holds is requested, to learn whether another page follows.
  Consulta st(db, selectPor("idx_ordenes_saldo") +
                      " WHERE o.costo - o.abono > 0.005 AND o.estado <> 'devuelto' "
                      "ORDER BY o.id DESC LIMIT 61");
  while (st.fila()) {
    // Reaching a 61st row proves there is more. It is neither decrypted nor added, and the cursor
    // is the id of the 60th order, the last one shown.
    if (p.ordenes.size() == 60) {
      p.hay_mas = true;
      p.siguiente = p.ordenes.back().id;
      break;
    }
    p.ordenes.push_back(leerOrden(st, cif));
  }
  return *json::escribir(p) + "\n";
}

std::string resumen(sqlite3* db) {
  Consulta st(db, "SELECT estado, ordenes FROM cifras_estado WHERE ordenes > 0");
  std::map<std::string, int64_t> conteos;
  while (st.fila()) conteos[st.txt(0)] = st.entero(1);
  // The query drops states with no orders, so the seven known ones are put back with 0.
  // try_emplace leaves the counts already read untouched.
  for (const char* e :
       {"recibido", "presupuestado", "reparacion", "listo", "entregado", "garantia", "devuelto"})
    conteos.try_emplace(e, 0);
  return *json::escribir(conteos) + "\n";
}

// The intake form's brands and models, as Ordenes::Catalogo reads them.
std::string catalogo(sqlite3* db) {
  Consulta st(db,
              "SELECT marca, modelo FROM catalogo_equipos "
              "ORDER BY marca COLLATE NOCASE, modelo COLLATE NOCASE");
  models::Catalogo cat;
  std::unordered_set<std::string> vistas;
  while (st.fila()) {
    auto marca = st.txt(0), modelo = st.txt(1);
    // Each brand is listed once, in query order. The set compares exactly while the sort ignores
    // case, so "HP" and "hp" would both appear. This must come before the next line, which moves
    // marca away.
    if (vistas.insert(marca).second) cat.marcas.push_back(marca);
    // A row with an empty model contributes only its brand.
    if (!modelo.empty()) cat.modelos.push_back({std::move(marca), std::move(modelo)});
  }
  return *json::escribir(cat) + "\n";
}

// The open till, as Caja::Abierta reads it: the last close, the shop's
// methods and a row a method of the open period.
std::string caja(sqlite3* db) {
  models::CajaAbierta a;
  int64_t fondo = 0, entra = 0, sale = 0;
  Consulta k(db, "SELECT id, fondo, creado_en FROM cierres_caja ORDER BY id DESC LIMIT 1");
  // Before the first close there is no row: the float stays 0 and the starting date stays as
  // constructed.
  if (k.fila()) {
    a.ultimo_cierre = k.entero(0);
    fondo = k.entero(1);
    a.desde = k.txt(2);
  }
  Consulta m(db, "SELECT metodos_pago FROM taller_info WHERE id = 1");
  std::vector<std::string> lista =
      m.fila() ? store::metodosDeTexto(m.txt(0)) : std::vector<std::string>{};
  // Cash is put first when the shop's list lacks it, so the answer has a cash line even if
  // taller_info has no row.
  if (std::find(lista.begin(), lista.end(), models::kEfectivo) == lista.end())
    lista.insert(lista.begin(), std::string(models::kEfectivo));
  std::vector<std::pair<std::string, int64_t>> metodos;
  // Every configured method starts at zero and so appears even without payments, in the shop's own
  // order.
  for (auto& x : lista) metodos.emplace_back(std::move(x), 0);
  Consulta st(db, "SELECT metodo, neto, salida, pagos FROM caja_abierta ORDER BY primero");
  while (st.fila()) {
    auto metodo = st.txt(0);
    auto it = std::find_if(metodos.begin(), metodos.end(),
                           [&](const auto& x) { return x.first == metodo; });
    // A method with payments that is not in the shop's list is appended, so its money still shows.
    if (it == metodos.end()) it = metodos.insert(metodos.end(), {metodo, 0});
    it->second += st.entero(1);
    a.pagos += st.entero(3);
    // The table gives the net and what went out, so what came in is their sum: net 7000 and out
    // 500 mean 7500 came in.
    if (metodo == models::kEfectivo) {
      sale = st.entero(2);
      entra = st.entero(1) + sale;
    }
  }
  auto dinero = [](int64_t c) { return static_cast<double>(c) / 100.0; };
  a.fondo = dinero(fondo);
  for (const auto& [metodo, centavos] : metodos) a.metodos.push_back({metodo, dinero(centavos)});
  a.efectivo_entra = dinero(entra);
  a.efectivo_sale = dinero(sale);
  // Added in cents before converting, so no floating error builds up: float 2000, in 7500 and out
  // 500 give 9000, shown as 90.00.
  a.esperado = dinero(fondo + entra - sale);
  return *json::escribir(a) + "\n";
}

std::string diaSiguiente(const std::string& f) {
  using namespace std::chrono;
  // Expects YYYY-MM-DD, as the fields are cut at fixed positions; text that is too short or not
  // numeric makes substr, stoi or stoul throw.
  year_month_day d{year(std::stoi(f.substr(0, 4))), month(std::stoul(f.substr(5, 2))),
                   day(std::stoul(f.substr(8, 2)))};
  // Going through a day count carries over month and year ends: 2024-02-28 gives 2024-02-29, and
  // 2023-12-31 gives 2024-01-01.
  year_month_day s{sys_days(d) + days(1)};
  char b[16];
  std::snprintf(b, sizeof b, "%04d-%02u-%02u", static_cast<int>(s.year()),
                static_cast<unsigned>(s.month()), static_cast<unsigned>(s.day()));
  return b;
}

// A report line while it is being added up. Its money stays in cents, and fila.cobrado is filled
// only at the end; primero is the lowest order id seen and breaks ties when sorting.
struct Grupo {
  Fila fila;
  int64_t cobrado;  // cents
  int64_t primero;
};

void sumar(std::vector<Grupo>& g, std::unordered_map<std::string, size_t>& idx,
           const std::string& nombre, int64_t n, int64_t cobrado, int64_t primero) {
  // The map holds positions in g, which stay valid when the vector grows, as pointers would not. A
  // new name gets g.size(), exactly where the push below puts it. Sorting g makes the map stale,
  // so every call must come before the sorts.
  auto [it, nuevo] = idx.try_emplace(nombre, g.size());
  if (nuevo) g.push_back({{nombre, 0, 0}, 0, primero});
  auto& x = g[it->second];
  x.fila.ordenes += n;
  x.cobrado += cobrado;
  x.primero = std::min(x.primero, primero);
}

// Counts months on one line so that they can be compared and stepped: "2024-03" gives 2024 * 12 +
// 3 - 1 = 24290. textoMes is the inverse, as 24290 / 12 is 2024 with remainder 2, the third month.
int mesNumero(const std::string& f) {
  return std::stoi(f.substr(0, 4)) * 12 + std::stoi(f.substr(5, 2)) - 1;
}

std::string textoMes(int k) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d", k / 12, k % 12 + 1);
  return buf;
}

double unidades(int64_t centavos) {
  return static_cast<double>(centavos) / 100.0;
}

// The report with its chart's months, read as the store reads it: the whole
// months from the monthly figures, the days around them from the rows.
std::string reporte(sqlite3* db, const std::string& desde, const std::string& hasta) {
  Reporte r;
  r.desde = desde;
  r.hasta = hasta;
  // The row queries use an exclusive end, so the day after hasta lets in all times of the last
  // day.
  auto fin = diaSiguiente(hasta);
  std::string mesDesde, mesHasta;
  std::vector<std::pair<std::string, std::string>> tramos;
  {
    // Whole months run from primero up to, not including, tope. For 2024-01-15 to 2024-03-10, fin
    // is 2024-03-11, so February comes from the monthly figures and the rows cover 01-15 to 02-01
    // and 03-01 to 03-11, ends excluded.
    const bool delPrimero = desde.substr(8, 2) == "01";
    const int primero = mesNumero(desde) + (delPrimero ? 0 : 1), tope = mesNumero(fin);
    // With no whole month inside the range, everything is read from the rows and mesDesde stays
    // empty, which leer takes as "skip the monthly query".
    if (primero >= tope) {
      tramos.emplace_back(desde, fin);
    } else {
      mesDesde = textoMes(primero);
      mesHasta = textoMes(tope - 1);
      if (!delPrimero) tramos.emplace_back(desde, mesDesde + "-01");
      // When hasta is a month's last day, fin is already the first of the next month, so there is
      // no tail to read.
      if (auto resto = textoMes(tope) + "-01"; resto < fin) tramos.emplace_back(resto, fin);
    }
  }
  // The chart is built only when the range touches more than one calendar month and is not
  // reversed.
  const bool conMeses = desde.substr(0, 7) != hasta.substr(0, 7) && desde < hasta;
  std::vector<models::ReporteMes> meses;
  std::vector<std::pair<int64_t, int64_t>> centavosMes;
  if (conMeses) {
    const int ultimo = mesNumero(hasta);
    // Caps the chart at its latest 240 months. Months without movement are still created, with
    // zeros.
    for (int k = std::max(mesNumero(desde), ultimo - 239); k <= ultimo; ++k)
      meses.push_back({textoMes(k), 0, 0});
    centavosMes.resize(meses.size());
  }
  auto alMes = [&](const std::string& mes, int64_t ingresos, int64_t ganancia) {
    // Amounts for months outside the chart are dropped here, though they still count in the
    // report's totals. Without a chart the list is empty and this returns at once.
    auto x = std::find_if(meses.begin(), meses.end(),
                          [&](const models::ReporteMes& y) { return y.mes == mes; });
    if (x == meses.end()) return;
    centavosMes[x - meses.begin()].first += ingresos;
    centavosMes[x - meses.begin()].second += ganancia;
  };
  // Feeds one callback from both sources, so the two queries must return the same columns in the
  // same order. The bounds differ: the months are inclusive at both ends, the row stretches
  // exclude their end. As months and stretches never overlap, nothing is counted twice.
  auto leer = [&](const char* deMeses, const char* deFilas, auto&& porFila) {
    if (deMeses && !mesDesde.empty()) {
      Consulta st(db, deMeses);
      st.texto(1, mesDesde);
      st.texto(2, mesHasta);
      while (st.fila()) porFila(st);
    }
    for (const auto& [a, b] : tramos) {
      Consulta st(db, deFilas);
      st.texto(1, a);
      st.texto(2, b);
      while (st.fila()) porFila(st);
    }
  };
  std::vector<Grupo> tipos, estados;
  std::unordered_map<std::string, size_t> it, ie;
  int64_t facturado = 0, cobrado = 0, pendiente = 0;
  leer(
      "SELECT mes, estado, tipo, ordenes, facturado, cobrado, pendiente, primero "
      "FROM cifras_mes_ordenes WHERE mes >= ?1 AND mes <= ?2",
      "SELECT substr(creado_en, 1, 7), estado, trim(equipo, ' ' || char(9, 10, 11, 12, 13)), "
      "count(*), sum(CAST(round(costo * 100) AS INTEGER)), "
      "sum(CAST(round(abono * 100) AS INTEGER)), "
      "sum(CASE WHEN costo - abono > 0 THEN CAST(round((costo - abono) * 100) AS INTEGER) "
      "ELSE 0 END), min(id) "
      "FROM ordenes WHERE creado_en >= ?1 AND creado_en < ?2 GROUP BY 1, 2, 3",
      [&](Consulta& st) {
        // Blank types are gathered under one name. Merging happens in sumar, so a type found in
        // several months or states still ends up as one line.
        auto tipo = recortado(st.txt(2));
        if (tipo.empty()) tipo = "Sin tipo";
        int64_t n = st.entero(3), primero = st.entero(7), deGrupo = st.entero(5);
        r.ordenes += n;
        facturado += st.entero(4);
        cobrado += deGrupo;
        pendiente += st.entero(6);
        // The same row feeds both lists, which therefore add up to the same totals.
        sumar(tipos, it, tipo, n, deGrupo, primero);
        sumar(estados, ie, st.txt(1), n, deGrupo, primero);
      });
  int64_t gastos = 0, ventas = 0, costo = 0;
  auto porMes = [&](Consulta& st) {
    // Three reads share this callback, each filling the columns it knows and sending 0 for the
    // rest: month, expenses, sales count, sales total, sales cost.
    int64_t g = st.entero(1), k = st.entero(4);
    gastos += g;
    r.ventas_n += st.entero(2);
    ventas += st.entero(3);
    costo += k;
    // Only the costs reach the chart here: expenses of 1500 and a cost of 4000 lower the month's
    // profit by 5500. Its income is added later, from the payments.
    alMes(st.txt(0), 0, -g - k);
  };
  leer(
      "SELECT mes, gastos, ventas, ventas_total, ventas_costo FROM cifras_mes "
      "WHERE mes >= ?1 AND mes <= ?2",
      "SELECT substr(o.creado_en, 1, 7), "
      "sum(CAST(round(g.cantidad * g.costo_unit * 100) AS INTEGER)), 0, 0, 0 "
      "FROM ordenes o JOIN gastos g ON g.orden_id = o.id "
      "WHERE o.creado_en >= ?1 AND o.creado_en < ?2 GROUP BY 1",
      porMes);
  // The sales' own rows: their whole months came with the expenses.
  leer(nullptr,
       "SELECT substr(creado_en, 1, 7), 0, count(*), sum(CAST(round(total * 100) AS INTEGER)), 0 "
       "FROM ventas WHERE creado_en >= ?1 AND creado_en < ?2 GROUP BY 1",
       porMes);
  // The cost needs the sale's lines, and joining them to the previous query would repeat each
  // sale's count and total once per line.
  leer(nullptr,
       "SELECT substr(v.creado_en, 1, 7), 0, 0, 0, "
       "sum(CAST(round(i.costo_unit * i.cantidad * 100) AS INTEGER)) FROM ventas v "
       "JOIN venta_items i ON i.venta_id = v.id WHERE v.creado_en >= ?1 AND v.creado_en < ?2 "
       "GROUP BY 1",
       porMes);
  r.facturado = unidades(facturado);
  r.cobrado = unidades(cobrado);
  r.pendiente = unidades(pendiente);
  r.gastos = unidades(gastos);
  // Each result is combined in cents and converted once, so rounding happens at the last step.
  r.ganancia = unidades(cobrado - gastos);
  r.ventas = unidades(ventas);
  r.ganancia_ventas = unidades(ventas - costo);
  r.ingresos_total = unidades(ventas + cobrado);
  r.ganancia_total = unidades(ventas - costo + cobrado - gastos);
  // Two stable sorts give one combined order: the second ranks by money collected, and equal
  // amounts keep the first sort's order, lowest order id first.
  std::stable_sort(tipos.begin(), tipos.end(),
                   [](const Grupo& a, const Grupo& b) { return a.primero < b.primero; });
  std::stable_sort(tipos.begin(), tipos.end(),
                   [](const Grupo& a, const Grupo& b) { return a.cobrado > b.cobrado; });
  static const std::vector<std::string> orden = {
      "recibido", "presupuestado", "reparacion", "listo", "entregado", "garantia", "devuelto"};
  // States follow the workflow instead of the alphabet. One not in the list ranks 7, after all the
  // known ones, and such states are ordered by their lowest order id.
  auto rango = [](const Grupo& x) {
    return std::find(orden.begin(), orden.end(), x.fila.nombre) - orden.begin();
  };
  std::sort(estados.begin(), estados.end(), [&](const Grupo& a, const Grupo& b) {
    return rango(a) != rango(b) ? rango(a) < rango(b) : a.primero < b.primero;
  });
  for (auto* g : {&tipos, &estados}) {
    auto& destino = g == &tipos ? r.por_tipo : r.por_estado;
    for (auto& x : *g) {
      x.fila.cobrado = unidades(x.cobrado);
      // Moves the name out of the group, so tipos and estados are spent after this loop.
      destino.push_back(std::move(x.fila));
    }
  }
  int64_t reparaciones = 0, deVentas = 0;
  std::map<std::string, int64_t> porMetodo;
  // Payments are taken by their own date, whereas cobrado above follows the date of the order, so
  // the two can differ over the same range.
  leer(
      "SELECT mes, metodo, de_orden, centavos FROM cifras_mes_pagos "
      "WHERE mes >= ?1 AND mes <= ?2",
      "SELECT substr(creado_en, 1, 7), metodo, orden_id IS NOT NULL, sum(centavos) FROM pagos "
      "WHERE creado_en >= ?1 AND creado_en < ?2 GROUP BY 1, 2, 3",
      [&](Consulta& st) {
        int64_t centavos = st.entero(3);
        (st.entero(2) ? reparaciones : deVentas) += centavos;
        porMetodo[st.txt(1)] += centavos;
        // The full payment counts as both income and profit, since porMes has already taken off
        // the costs. A negative amount, such as a refund, lowers both.
        alMes(st.txt(0), centavos, centavos);
      });
  r.pagado_reparaciones = unidades(reparaciones);
  r.pagado_ventas = unidades(deVentas);
  r.pagado = unidades(reparaciones + deVentas);
  for (const auto& [metodo, centavos] : porMetodo)
    r.por_metodo.push_back({metodo, unidades(centavos)});
  // The map delivered the methods alphabetically, and the stable sort keeps that order among equal
  // amounts.
  std::stable_sort(r.por_metodo.begin(), r.por_metodo.end(),
                   [](const auto& a, const auto& b) { return a.monto > b.monto; });
  {
    // This debt is the whole shop's and is not limited to the requested dates.
    Consulta st(db, "SELECT coalesce(sum(centavos), 0) FROM cifras_estado");
    if (st.fila()) r.por_cobrar = unidades(st.entero(0));
  }
  // Runs after the last read that calls alMes. The two vectors share positions, and this is where
  // the cents reach the records.
  for (size_t i = 0; i < meses.size(); ++i) {
    meses[i].ingresos = unidades(centavosMes[i].first);
    meses[i].ganancia = unidades(centavosMes[i].second);
  }
  r.por_mes = std::move(meses);
  return *json::escribir(r) + "\n";
}

// Both product queries select these twelve columns in this order; a change here must be made in
// each of them.
Producto leerProducto(Consulta& st) {
  Producto p;
  p.id = st.entero(0);
  p.nombre = st.txt(1);
  p.categoria = st.txt(2);
  p.sku = st.txt(3);
  p.precio = st.real(4);
  p.costo = st.real(5);
  p.stock = st.real(6);
  p.stock_min = st.real(7);
  p.proveedor = st.txt(8);
  p.notas = st.txt(9);
  p.creado_en = st.txt(10);
  p.version = st.entero(11);
  return p;
}

// The whole inventory's figures, as every product answer carries them.
models::ResumenInventario resumenProductos(sqlite3* db) {
  models::ResumenInventario r;
  // total() gives 0.0 on an empty table where sum() would give NULL. A product exactly at its
  // minimum counts as low.
  Consulta st(db,
              "SELECT count(*), total(stock), total(precio * stock), total(costo * stock), "
              "count(CASE WHEN stock <= stock_min THEN 1 END) FROM productos");
  if (st.fila()) {
    r = {st.entero(0), st.real(1), st.real(2), st.real(3), st.entero(4), 0};
    r.ganancia_pot = r.valor_venta - r.valor_costo;
  }
  return r;
}

std::string productos(sqlite3* db) {
  ListaProductos l;
  {
    Consulta st(db,
                "SELECT id, nombre, categoria, sku, precio, costo, stock, stock_min, proveedor, "
                "notas, creado_en, version FROM productos WHERE 1 ORDER BY nombre COLLATE NOCASE");
    while (st.fila()) {
      l.productos.push_back(leerProducto(st));
    }
  }
  l.resumen = resumenProductos(db);
  return *json::escribir(l) + "\n";
}

// A page of products by name (the inventory's first page, or the sale's
// finder with a folded word), with the summary of the whole inventory.
std::string productosPagina(sqlite3* db, const std::string& palabra, size_t limite) {
  models::PaginaProductos l;
  {
    std::string sql =
        "SELECT id, nombre, categoria, sku, precio, costo, stock, stock_min, proveedor, notas, "
        "creado_en, version FROM productos INDEXED BY idx_productos_nombre WHERE 1";
    // The word is looked for anywhere in the folded text, so the bound word is folded as well. The
    // SQL function must be registered on the connection, or the prepare fails.
    if (!palabra.empty()) sql += " AND instr(texto_busqueda(nombre, sku, proveedor), ?1) > 0";
    // Asks for one product beyond the page, 9 for a page of 8, to learn if more follow. The id
    // makes the order definite among equal names.
    sql += " ORDER BY nombre COLLATE NOCASE, id LIMIT " + std::to_string(limite + 1);
    Consulta st(db, sql);
    if (!palabra.empty()) st.texto(1, db::plegado(palabra));
    while (st.fila()) {
      if (l.productos.size() == limite) {
        l.hay_mas = true;
        l.siguiente = l.productos.back().id;
        break;
      }
      l.productos.push_back(leerProducto(st));
    }
  }
  l.resumen = resumenProductos(db);
  return *json::escribir(l) + "\n";
}

// Always returns at least one part, so partes[0] exists even for an empty argument.
// "reporte:2024-01-01:2024-03-31" gives three parts, and a trailing colon adds an empty one.
std::vector<std::string> partir(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  for (size_t j; (j = s.find(':', i)) != std::string::npos; i = j + 1)
    out.push_back(s.substr(i, j - i));
  out.push_back(s.substr(i));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "uso: %s DIR ENDPOINT [VECES] [SALIDA.json]\n", argv[0]);
    return 2;
  }
  std::filesystem::path dir = argv[1];
  auto partes = partir(argv[2]);
  int veces = argc > 3 ? std::atoi(argv[3]) : 20;
  cripto::Cifrador cif;
  // If the key cannot be loaded or no cipher comes from it, the run goes on with the
  // default-constructed one.
  if (auto clave = cripto::CargarClave(dir / "clave.bin"))
    if (auto c = cripto::Nuevo(*clave)) cif = std::move(*c);

  sqlite3* db = nullptr;
  // Without the CREATE flag a missing database is an error instead of a new empty file. NOMUTEX
  // drops SQLite's locking, which holds only while a single thread uses the connection.
  if (sqlite3_open_v2((dir / "taller.db").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK)
    return 1;
  // The server's connection settings and its folding function.
  sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA busy_timeout = 5000", nullptr, nullptr,
               nullptr);
  if (!db::registrarFunciones(db)) return 1;

  // The chosen endpoint becomes one call without arguments, so both timing loops below work for
  // all of them. The lambdas hold references to locals of main, which outlive them.
  std::function<std::string()> una;
  const auto& e = partes[0];
  if (e == "ordenes")
    una = [&] { return ordenes(db, cif, ""); };
  else if (e == "buscar" && partes.size() == 2)
    una = [&] { return ordenes(db, cif, partes[1]); };
  else if (e == "resumen")
    una = [&] { return resumen(db); };
  else if (e == "catalogo")
    una = [&] { return catalogo(db); };
  else if (e == "caja")
    una = [&] { return caja(db); };
  else if (e == "reporte" && partes.size() == 3)
    una = [&] { return reporte(db, partes[1], partes[2]); };
  else if (e == "productos")
    una = [&] { return productos(db); };
  else if (e == "tablero")
    una = [&] { return tablero(db, cif); };
  else if (e == "porcobrar")
    una = [&] { return porCobrar(db, cif); };
  else if (e == "inventario")
    una = [&] { return productosPagina(db, "", 50); };
  else if (e == "buscador" && partes.size() == 2)
    una = [&] { return productosPagina(db, partes[1], 8); };
  else {
    // A known endpoint with the wrong number of parts also lands here, such as "buscar" with no
    // text.
    std::fprintf(stderr, "bench_base: endpoint desconocido %s\n", argv[2]);
    return 2;
  }

  auto salida = una();  // also warms the page cache, as the server's first request does
  // The temporary stream closes at the end of the statement, before timing starts. Binary mode
  // keeps the bytes as produced.
  if (argc > 4) std::ofstream(argv[4], std::ios::binary) << salida;
  using reloj = std::chrono::steady_clock;
  std::vector<double> us;
  for (int i = 0; i < veces; ++i) {
    auto t = reloj::now();
    una();
    us.push_back(std::chrono::duration<double, std::micro>(reloj::now() - t).count());
  }
  // Sorting puts the median at size / 2: with the default 20 runs that is index 10, the upper of
  // the two middle values.
  std::sort(us.begin(), us.end());
  // Throughput: back-to-back runs for about two seconds.
  int n = 0;
  auto inicio = reloj::now(), fin = inicio + std::chrono::seconds(2);
  // At least three runs are made even when they outlast the two seconds. A query taking 5 s runs
  // three times, and dividing by the real 15 s gives 0.2 per second.
  while (reloj::now() < fin || n < 3) {
    una();
    ++n;
  }
  double seg = std::chrono::duration<double>(reloj::now() - inicio).count();
  std::printf("mediana_us=%.0f ops_s=%.1f bytes=%zu\n", us[us.size() / 2], n / seg, salida.size());
  sqlite3_close(db);
}
