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

Resultado<models::Reporte> Reportes::Reporte(std::string_view desde, std::string_view hasta) {
  models::Reporte r;
  r.desde = std::string(desde);
  r.hasta = std::string(hasta);
  std::string fin = diaSiguiente(hasta);
  auto c = db_.tomar();
  if (!c) return fallo(c.error());

  // One row per (state, device type); the range on creado_en keeps the
  // comparison on the column itself so that an index can serve it.
  Grupos tipos, estados;
  auto filas = c->cadaFila(
      "SELECT estado, trim(equipo, ' ' || char(9, 10, 11, 12, 13)), count(*), total(costo), "
      "total(abono), total(CASE WHEN costo - abono > 0 THEN costo - abono END), min(id) "
      "FROM ordenes WHERE creado_en >= ?1 AND creado_en < ?2 GROUP BY 1, 2",
      [&](const db::Sentencia& st) {
        std::string tipo = recortado(st.texto(1));
        if (tipo.empty()) tipo = "Sin tipo";
        int64_t n = st.entero(2), primero = st.entero(6);
        double cobrado = st.real(4);
        r.ordenes += n;
        r.facturado += st.real(3);
        r.cobrado += cobrado;
        r.pendiente += st.real(5);
        tipos.sumar(tipo, n, cobrado, primero);
        estados.sumar(st.texto(0), n, cobrado, primero);
      },
      desde, fin);
  if (!filas) return fallo(filas.error());

  // The expenses of those orders, whatever the expense's own date. A failed
  // query is an error, never a profit without expenses.
  auto g = c->unaFila(
      "SELECT total(g.cantidad * g.costo_unit) FROM ordenes o "
      "JOIN gastos g ON g.orden_id = o.id WHERE o.creado_en >= ?1 AND o.creado_en < ?2",
      desde, fin);
  if (!g) return fallo(g.error());
  r.gastos = g->real(0);
  r.ganancia = r.cobrado - r.gastos;
  r.por_tipo = filasPorTipo(tipos.tomar());
  r.por_estado = filasPorEstado(estados.tomar());
  return r;
}

Resultado<std::vector<models::ReporteMes>> Reportes::PorMes(std::string_view desde,
                                                            std::string_view hasta) {
  // Every month from the first to the last, so that an empty one shows as a gap.
  std::vector<models::ReporteMes> meses;
  std::map<std::string, size_t> indice;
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
  const int primero = std::max(mesNumero(desde), ultimo - static_cast<int>(kMesesMax) + 1);
  for (int k = primero; k <= ultimo; ++k) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d", k / 12, k % 12 + 1);
    indice[buf] = meses.size();
    meses.push_back({buf, 0, 0});
  }
  std::string fin = diaSiguiente(hasta);
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  // Each query gives (month, amount); the amount adds to income, to profit, or both.
  struct Parte {
    const char* sql;
    double aIngresos, aGanancia;
  };
  for (const auto& p : {
           Parte{"SELECT substr(creado_en, 1, 7), total(abono) FROM ordenes "
                 "WHERE creado_en >= ?1 AND creado_en < ?2 GROUP BY 1",
                 1, 1},
           Parte{
               "SELECT substr(o.creado_en, 1, 7), total(g.cantidad * g.costo_unit) FROM ordenes o "
               "JOIN gastos g ON g.orden_id = o.id WHERE o.creado_en >= ?1 AND o.creado_en < ?2 "
               "GROUP BY 1",
               0, -1},
           Parte{"SELECT substr(creado_en, 1, 7), total(total) FROM ventas "
                 "WHERE creado_en >= ?1 AND creado_en < ?2 GROUP BY 1",
                 1, 1},
           Parte{"SELECT substr(v.creado_en, 1, 7), total(i.costo_unit * i.cantidad) FROM ventas v "
                 "JOIN venta_items i ON i.venta_id = v.id WHERE v.creado_en >= ?1 AND "
                 "v.creado_en < ?2 GROUP BY 1",
                 0, -1},
       }) {
    auto st = c->preparar(p.sql);
    if (!st) return fallo(st.error());
    if (auto b = st->enlazar(desde, fin); !b) return fallo(b.error());
    for (;;) {
      auto fila = st->paso();
      if (!fila) return fallo(fila.error());
      if (!*fila) break;
      auto it = indice.find(st->texto(0));
      if (it == indice.end()) continue;
      meses[it->second].ingresos += p.aIngresos * st->real(1);
      meses[it->second].ganancia += p.aGanancia * st->real(1);
    }
  }
  return meses;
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
