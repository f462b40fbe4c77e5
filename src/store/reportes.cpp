#include "store/reportes.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "models/orden.hpp"
#include "store/periodo.hpp"
#include "texto.hpp"

namespace store {
namespace {

struct Grupo {
  models::ReporteFila fila;
  int64_t cobrado = 0;  // cents
  int64_t primero = 0;  // smallest order id, for the order of first occurrence
};

// Groups by name; aggregate rows that end up with the same name add up.
class Grupos {
 public:
  void sumar(const std::string& nombre, int64_t ordenes, int64_t cobrado, int64_t primero) {
    auto [it, nuevo] = indice_.try_emplace(nombre, lista_.size());
    if (nuevo) lista_.push_back({{nombre, 0, 0}, 0, primero});
    auto& g = lista_[it->second];
    g.fila.ordenes += ordenes;
    g.cobrado += cobrado;
    g.primero = std::min(g.primero, primero);
  }
  std::vector<Grupo> tomar() {
    for (auto& g : lista_) g.fila.cobrado = static_cast<double>(g.cobrado) / 100.0;
    return std::move(lista_);
  }

 private:
  std::vector<Grupo> lista_;
  std::unordered_map<std::string, size_t> indice_;
};

std::vector<models::ReporteFila> filasPorTipo(std::vector<Grupo> g) {
  std::stable_sort(g.begin(), g.end(),
                   [](const Grupo& a, const Grupo& b) { return a.primero < b.primero; });
  std::stable_sort(g.begin(), g.end(),
                   [](const Grupo& a, const Grupo& b) { return a.cobrado > b.cobrado; });
  std::vector<models::ReporteFila> out;
  for (auto& x : g) out.push_back(std::move(x.fila));
  return out;
}

// Known states in workflow order, then the others as they first occurred.
std::vector<models::ReporteFila> filasPorEstado(std::vector<Grupo> g) {
  auto rango = [](const Grupo& x) {
    const auto& e = models::kEstados;
    auto i =
        std::find_if(e.begin(), e.end(), [&](const auto& s) { return s.valor == x.fila.nombre; });
    return static_cast<size_t>(i - e.begin());
  };
  std::sort(g.begin(), g.end(), [&](const Grupo& a, const Grupo& b) {
    auto ra = rango(a), rb = rango(b);
    if (ra != rb) return ra < rb;
    return a.primero < b.primero;
  });
  std::vector<models::ReporteFila> out;
  for (auto& x : g) out.push_back(std::move(x.fila));
  return out;
}

// Months counted from year 0 of a "YYYY-MM..." text, and back.
int mesNumero(std::string_view f) {
  int a = 0, m = 1;
  if (f.size() >= 7) {
    std::from_chars(f.data(), f.data() + 4, a);
    std::from_chars(f.data() + 5, f.data() + 7, m);
  }
  return a * 12 + m - 1;
}

std::string textoMes(int k) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d", k / 12, k % 12 + 1);
  return buf;
}

// Every month from the first of the period to the last (at most kMesesMax,
// the latest ones), so that an empty one shows as a gap; with its index by
// "YYYY-MM".
std::vector<models::ReporteMes> mesesDe(std::string_view desde, std::string_view hasta,
                                        std::map<std::string, size_t>& indice) {
  std::vector<models::ReporteMes> meses;
  const int ultimo = mesNumero(hasta);
  const int primero =
      std::max(mesNumero(desde), ultimo - static_cast<int>(Reportes::kMesesMax) + 1);
  for (int k = primero; k <= ultimo; ++k) {
    auto mes = textoMes(k);
    indice[mes] = meses.size();
    meses.push_back({mes, 0, 0});
  }
  return meses;
}

// Where a period [desde, fin) is read from: the months it holds whole from
// the monthly figures, the days around them (at most the start of its first
// month and the end of its last) from the rows.
struct Fuentes {
  std::string mesDesde, mesHasta;  // whole months, both included; empty: none
  std::vector<std::pair<std::string, std::string>> tramos;  // [from, to) of rows
};

Fuentes fuentesDe(std::string_view desde, const std::string& fin) {
  Fuentes f;
  const bool desdeElPrimero = desde.substr(8, 2) == "01";
  const int primero = mesNumero(desde) + (desdeElPrimero ? 0 : 1);
  const int tope = mesNumero(fin);  // the months before fin's end before it
  if (primero >= tope) {
    f.tramos.emplace_back(desde, fin);
    return f;
  }
  f.mesDesde = textoMes(primero);
  f.mesHasta = textoMes(tope - 1);
  if (!desdeElPrimero) f.tramos.emplace_back(desde, f.mesDesde + "-01");
  if (auto resto = textoMes(tope) + "-01"; resto < fin) f.tramos.emplace_back(resto, fin);
  return f;
}

double enUnidades(int64_t centavos) {
  return static_cast<double>(centavos) / 100.0;
}

}  // namespace

Resultado<models::Reporte> Reportes::Reporte(std::string_view desde, std::string_view hasta) {
  models::Reporte r;
  r.desde = std::string(desde);
  r.hasta = std::string(hasta);
  const std::string fin = diaSiguiente(hasta);
  const Fuentes fuentes = fuentesDe(desde, fin);
  // A period longer than a month gets its month-by-month figures for the
  // chart, from the same rows as the totals: each figure is read once.
  const bool conMeses = desde.substr(0, 7) != hasta.substr(0, 7) && desde < hasta;
  std::map<std::string, size_t> indice;
  std::vector<models::ReporteMes> meses;
  if (conMeses) meses = mesesDe(desde, hasta, indice);
  // Every amount is summed in whole cents: a month's income and its profit too.
  std::vector<std::pair<int64_t, int64_t>> centavosMes(meses.size());
  auto alMes = [&](const std::string& mes, int64_t aIngresos, int64_t aGanancia) {
    if (!conMeses) return;
    auto it = indice.find(mes);
    if (it == indice.end()) return;
    centavosMes[it->second].first += aIngresos;
    centavosMes[it->second].second += aGanancia;
  };
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  // One query over the whole months' figures, one per stretch of rows.
  auto leer = [&](std::string_view deMeses, std::string_view deFilas, auto&& porFila) {
    if (!fuentes.mesDesde.empty()) {
      auto h = c->cadaFila(deMeses, porFila, fuentes.mesDesde, fuentes.mesHasta);
      if (!h) return h;
    }
    for (const auto& [a, b] : fuentes.tramos) {
      auto h = c->cadaFila(deFilas, porFila, a, b);
      if (!h) return h;
    }
    return Resultado<void>{};
  };

  // One row per (month, state, device type): the months' figures, or the
  // rows of idx_ordenes_periodo alone, the range kept on creado_en itself.
  Grupos tipos, estados;
  int64_t facturado = 0, cobrado = 0, pendiente = 0;
  auto filas = leer(
      "SELECT mes, estado, tipo, ordenes, facturado, cobrado, pendiente, primero "
      "FROM cifras_mes_ordenes WHERE mes >= ?1 AND mes <= ?2",
      "SELECT substr(creado_en, 1, 7), estado, trim(equipo, ' ' || char(9, 10, 11, 12, 13)), "
      "count(*), sum(CAST(round(costo * 100) AS INTEGER)), "
      "sum(CAST(round(abono * 100) AS INTEGER)), "
      "sum(CASE WHEN costo - abono > 0 THEN CAST(round((costo - abono) * 100) AS INTEGER) "
      "ELSE 0 END), min(id) "
      "FROM ordenes WHERE creado_en >= ?1 AND creado_en < ?2 GROUP BY 1, 2, 3",
      [&](const db::Sentencia& st) {
        std::string tipo = recortado(st.texto(2));
        if (tipo.empty()) tipo = "Sin tipo";
        int64_t n = st.entero(3), primero = st.entero(7), deGrupo = st.entero(5);
        r.ordenes += n;
        facturado += st.entero(4);
        cobrado += deGrupo;
        pendiente += st.entero(6);
        tipos.sumar(tipo, n, deGrupo, primero);
        estados.sumar(st.texto(1), n, deGrupo, primero);
      });
  if (!filas) return fallo(filas.error());

  // The expenses of those orders (whatever the expense's own date), the
  // counter sales of the period and the cost of what they sold. A failed
  // query is an error, never a profit without expenses.
  int64_t gastos = 0, ventasN = 0, ventas = 0, costo = 0;
  auto porMes = [&](const db::Sentencia& st) {
    int64_t g = st.entero(1), v = st.entero(3), k = st.entero(4);
    gastos += g;
    ventasN += st.entero(2);
    ventas += v;
    costo += k;
    alMes(st.texto(0), 0, -g - k);
  };
  auto mesesLeidos = leer(
      "SELECT mes, gastos, ventas, ventas_total, ventas_costo FROM cifras_mes "
      "WHERE mes >= ?1 AND mes <= ?2",
      "SELECT substr(o.creado_en, 1, 7), "
      "sum(CAST(round(g.cantidad * g.costo_unit * 100) AS INTEGER)), 0, 0, 0 "
      "FROM ordenes o JOIN gastos g ON g.orden_id = o.id "
      "WHERE o.creado_en >= ?1 AND o.creado_en < ?2 GROUP BY 1",
      porMes);
  if (!mesesLeidos) return fallo(mesesLeidos.error());
  for (const char* deFilas :
       {"SELECT substr(creado_en, 1, 7), 0, count(*), sum(CAST(round(total * 100) AS INTEGER)), 0 "
        "FROM ventas WHERE creado_en >= ?1 AND creado_en < ?2 GROUP BY 1",
        "SELECT substr(v.creado_en, 1, 7), 0, 0, 0, "
        "sum(CAST(round(i.costo_unit * i.cantidad * 100) AS INTEGER)) FROM ventas v "
        "JOIN venta_items i ON i.venta_id = v.id WHERE v.creado_en >= ?1 AND v.creado_en < ?2 "
        "GROUP BY 1"}) {
    for (const auto& [a, b] : fuentes.tramos) {
      if (auto h = c->cadaFila(deFilas, porMes, a, b); !h) return fallo(h.error());
    }
  }
  r.facturado = enUnidades(facturado);
  r.cobrado = enUnidades(cobrado);
  r.pendiente = enUnidades(pendiente);
  r.gastos = enUnidades(gastos);
  r.ganancia = enUnidades(cobrado - gastos);
  r.ventas = enUnidades(ventas);
  r.ventas_n = ventasN;
  r.ganancia_ventas = enUnidades(ventas - costo);
  r.ingresos_total = enUnidades(ventas + cobrado);
  r.ganancia_total = enUnidades(ventas - costo + cobrado - gastos);
  r.por_tipo = filasPorTipo(tipos.tomar());
  r.por_estado = filasPorEstado(estados.tomar());

  // The money as it came in (the rows from idx_pagos_cuando alone); the months' income too.
  int64_t reparaciones = 0, deVentas = 0;
  std::map<std::string, int64_t> porMetodo;
  auto pagos = leer(
      "SELECT mes, metodo, de_orden, centavos FROM cifras_mes_pagos WHERE mes >= ?1 AND mes <= ?2",
      "SELECT substr(creado_en, 1, 7), metodo, orden_id IS NOT NULL, sum(centavos) FROM pagos "
      "WHERE creado_en >= ?1 AND creado_en < ?2 GROUP BY 1, 2, 3",
      [&](const db::Sentencia& st) {
        int64_t centavos = st.entero(3);
        (st.entero(2) ? reparaciones : deVentas) += centavos;
        porMetodo[st.texto(1)] += centavos;
        alMes(st.texto(0), centavos, centavos);
      });
  if (!pagos) return fallo(pagos.error());
  r.pagado_reparaciones = enUnidades(reparaciones);
  r.pagado_ventas = enUnidades(deVentas);
  r.pagado = enUnidades(reparaciones + deVentas);
  for (const auto& [metodo, centavos] : porMetodo)
    r.por_metodo.push_back({metodo, enUnidades(centavos)});
  std::stable_sort(r.por_metodo.begin(), r.por_metodo.end(),
                   [](const auto& a, const auto& b) { return a.monto > b.monto; });
  auto debe = c->una("SELECT coalesce(sum(centavos), 0) FROM cifras_estado",
                     [](const db::Sentencia& st) { return st.entero(0); });
  if (!debe) return fallo(debe.error());
  r.por_cobrar = enUnidades(*debe);
  for (size_t i = 0; i < meses.size(); ++i) {
    meses[i].ingresos = enUnidades(centavosMes[i].first);
    meses[i].ganancia = enUnidades(centavosMes[i].second);
  }
  r.por_mes = std::move(meses);
  return r;
}

std::pair<std::string, std::string> Reportes::MesEnCurso() {
  if (auto c = db_.tomar()) {
    auto hoy = c->una("SELECT date('now','localtime','start of month'), date('now','localtime')",
                      [](const db::Sentencia& st) { return std::pair(st.texto(0), st.texto(1)); });
    if (hoy) return *hoy;
  }
  // Without the database the clock still gives a period (in UTC).
  std::chrono::year_month_day hoy{
      std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
  return {textoFecha(hoy.year() / hoy.month() / 1), textoFecha(hoy)};
}

}  // namespace store
