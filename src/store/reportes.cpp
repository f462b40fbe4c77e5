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
  int64_t primero = 0;  // smallest order id, for the order of first occurrence
};

// Groups by name; aggregate rows that end up with the same name add up.
class Grupos {
 public:
  void sumar(const std::string& nombre, int64_t ordenes, double cobrado, int64_t primero) {
    auto [it, nuevo] = indice_.try_emplace(nombre, lista_.size());
    if (nuevo) lista_.push_back({{nombre, 0, 0}, primero});
    auto& g = lista_[it->second];
    g.fila.ordenes += ordenes;
    g.fila.cobrado += cobrado;
    g.primero = std::min(g.primero, primero);
  }
  std::vector<Grupo> tomar() { return std::move(lista_); }

 private:
  std::vector<Grupo> lista_;
  std::unordered_map<std::string, size_t> indice_;
};

std::vector<models::ReporteFila> filasPorTipo(std::vector<Grupo> g) {
  std::stable_sort(g.begin(), g.end(),
                   [](const Grupo& a, const Grupo& b) { return a.primero < b.primero; });
  std::stable_sort(g.begin(), g.end(),
                   [](const Grupo& a, const Grupo& b) { return a.fila.cobrado > b.fila.cobrado; });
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

}  // namespace

namespace {

// Every month from the first of the period to the last (at most kMesesMax,
// the latest ones), so that an empty one shows as a gap; with its index by
// "YYYY-MM".
std::vector<models::ReporteMes> mesesDe(std::string_view desde, std::string_view hasta,
                                        std::map<std::string, size_t>& indice) {
  std::vector<models::ReporteMes> meses;
  // Months counted from year 0; the dates were checked (YYYY-MM-DD) by the caller.
  auto mesNumero = [](std::string_view f) {
    int a = 0, m = 1;
    if (f.size() >= 7) {
      std::from_chars(f.data(), f.data() + 4, a);
      std::from_chars(f.data() + 5, f.data() + 7, m);
    }
    return a * 12 + m - 1;
  };
  const int ultimo = mesNumero(hasta);
  const int primero =
      std::max(mesNumero(desde), ultimo - static_cast<int>(Reportes::kMesesMax) + 1);
  for (int k = primero; k <= ultimo; ++k) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d", k / 12, k % 12 + 1);
    indice[buf] = meses.size();
    meses.push_back({buf, 0, 0});
  }
  return meses;
}

}  // namespace

Resultado<models::Reporte> Reportes::Reporte(std::string_view desde, std::string_view hasta) {
  models::Reporte r;
  r.desde = std::string(desde);
  r.hasta = std::string(hasta);
  std::string fin = diaSiguiente(hasta);
  // A period longer than a month gets its month-by-month figures for the
  // chart, from the same rows as the totals: each figure is read once.
  const bool conMeses = desde.substr(0, 7) != hasta.substr(0, 7) && desde < hasta;
  std::map<std::string, size_t> indice;
  std::vector<models::ReporteMes> meses;
  if (conMeses) meses = mesesDe(desde, hasta, indice);
  // What a month's amount adds to its income and its profit.
  auto alMes = [&](const std::string& mes, double aIngresos, double aGanancia) {
    if (!conMeses) return;
    auto it = indice.find(mes);
    if (it == indice.end()) return;
    meses[it->second].ingresos += aIngresos;
    meses[it->second].ganancia += aGanancia;
  };
  auto c = db_.tomar();
  if (!c) return fallo(c.error());

  // One row per (month, state, device type), read from idx_ordenes_periodo
  // alone; the range on creado_en keeps the comparison on the column itself.
  Grupos tipos, estados;
  auto filas = c->cadaFila(
      "SELECT substr(creado_en, 1, 7), estado, trim(equipo, ' ' || char(9, 10, 11, 12, 13)), "
      "count(*), total(costo), total(abono), "
      "total(CASE WHEN costo - abono > 0 THEN costo - abono END), min(id) "
      "FROM ordenes WHERE creado_en >= ?1 AND creado_en < ?2 GROUP BY 1, 2, 3",
      [&](const db::Sentencia& st) {
        std::string tipo = recortado(st.texto(2));
        if (tipo.empty()) tipo = "Sin tipo";
        int64_t n = st.entero(3), primero = st.entero(7);
        double cobrado = st.real(5);
        r.ordenes += n;
        r.facturado += st.real(4);
        r.cobrado += cobrado;
        r.pendiente += st.real(6);
        tipos.sumar(tipo, n, cobrado, primero);
        estados.sumar(st.texto(1), n, cobrado, primero);
      },
      desde, fin);
  if (!filas) return fallo(filas.error());

  // The expenses of those orders, whatever the expense's own date. A failed
  // query is an error, never a profit without expenses.
  auto gastos = c->cadaFila(
      "SELECT substr(o.creado_en, 1, 7), total(g.cantidad * g.costo_unit) FROM ordenes o "
      "JOIN gastos g ON g.orden_id = o.id WHERE o.creado_en >= ?1 AND o.creado_en < ?2 "
      "GROUP BY 1",
      [&](const db::Sentencia& st) {
        r.gastos += st.real(1);
        alMes(st.texto(0), 0, -st.real(1));
      },
      desde, fin);
  if (!gastos) return fallo(gastos.error());
  r.ganancia = r.cobrado - r.gastos;
  r.por_tipo = filasPorTipo(tipos.tomar());
  r.por_estado = filasPorEstado(estados.tomar());

  // The counter sales of the period and the cost of what they sold.
  int64_t ventasN = 0;
  double total = 0, costo = 0;
  auto ventas = c->cadaFila(
      "SELECT substr(creado_en, 1, 7), count(*), total(total) FROM ventas "
      "WHERE creado_en >= ?1 AND creado_en < ?2 GROUP BY 1",
      [&](const db::Sentencia& st) {
        ventasN += st.entero(1);
        total += st.real(2);
      },
      desde, fin);
  if (!ventas) return fallo(ventas.error());
  auto lineas = c->cadaFila(
      "SELECT substr(v.creado_en, 1, 7), total(i.costo_unit * i.cantidad) FROM ventas v "
      "JOIN venta_items i ON i.venta_id = v.id WHERE v.creado_en >= ?1 AND v.creado_en < ?2 "
      "GROUP BY 1",
      [&](const db::Sentencia& st) {
        costo += st.real(1);
        alMes(st.texto(0), 0, -st.real(1));
      },
      desde, fin);
  if (!lineas) return fallo(lineas.error());
  r.sumarVentas(ventasN, total, costo);

  // The money as it came in, from idx_pagos_cuando alone; the months' income too.
  int64_t reparaciones = 0, deVentas = 0;
  std::map<std::string, int64_t> porMetodo;
  auto pagos = c->cadaFila(
      "SELECT substr(creado_en, 1, 7), metodo, orden_id IS NOT NULL, sum(centavos) FROM pagos "
      "WHERE creado_en >= ?1 AND creado_en < ?2 GROUP BY 1, 2, 3",
      [&](const db::Sentencia& st) {
        int64_t centavos = st.entero(3);
        (st.entero(2) ? reparaciones : deVentas) += centavos;
        porMetodo[st.texto(1)] += centavos;
        double monto = static_cast<double>(centavos) / 100.0;
        alMes(st.texto(0), monto, monto);
      },
      desde, fin);
  if (!pagos) return fallo(pagos.error());
  r.pagado_reparaciones = static_cast<double>(reparaciones) / 100.0;
  r.pagado_ventas = static_cast<double>(deVentas) / 100.0;
  r.pagado = static_cast<double>(reparaciones + deVentas) / 100.0;
  for (const auto& [metodo, centavos] : porMetodo)
    r.por_metodo.push_back({metodo, static_cast<double>(centavos) / 100.0});
  std::stable_sort(r.por_metodo.begin(), r.por_metodo.end(),
                   [](const auto& a, const auto& b) { return a.monto > b.monto; });
  auto debe = c->una("SELECT coalesce(sum(centavos), 0) FROM cifras_estado",
                     [](const db::Sentencia& st) { return st.entero(0); });
  if (!debe) return fallo(debe.error());
  r.por_cobrar = static_cast<double>(*debe) / 100.0;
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
