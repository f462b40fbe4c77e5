/*
 * Works out what the till should hold since the last close, and stores and lists the closes.
 * Abierta and Cerrar both take the last close from ultimoCierre and the sums from periodoDesde;
 * Abierta only reports them, while Cerrar stores them in the transaction that computed them.
 * Stored closes are read through kColumnas and leerCierre, and ponerMetodos then adds their totals
 * by method. Amounts stay whole cents through the queries and sums and are divided only when a
 * model is filled.
 */
#include "store/caja.hpp"

#include <algorithm>

#include "models/pago.hpp"
#include "store/historial.hpp"
#include "store/pagos.hpp"

namespace store {
namespace {

// For filling models only: 12345 becomes 123.45. Adding up the results instead of the cents would
// bring in rounding errors.
double aDinero(int64_t centavos) {
  return static_cast<double>(centavos) / 100.0;
}

// The figures of the payments after `desdePago`, in cents.
struct Periodo {
  int64_t hastaPago = 0;
  int64_t entra = 0, sale = 0, pagos = 0;
  std::vector<std::pair<std::string, int64_t>> metodos;
};

// Every method of the shop in its order, zero when unused, then any method a
// payment names that the shop no longer lists. The open period's figures are
// kept per method by triggers (caja_abierta), so this reads a row a method.
Resultado<Periodo> periodoDesde(db::Conexion& c, int64_t desdePago) {
  // The sums come from caja_abierta, which already covers just the open period; desdePago serves
  // only as the lower bound of hastaPago.
  Periodo p;
  auto lista = metodosDePago(c);
  if (!lista) return fallo(lista.error());
  for (auto& m : *lista) p.metodos.emplace_back(std::move(m), 0);
  struct Fila {
    std::string metodo;
    int64_t neto, salida, pagos;
  };
  auto filas = c.lista("SELECT metodo, neto, salida, pagos FROM caja_abierta ORDER BY primero",
                       [](const db::Sentencia& st) {
                         return Fila{st.texto(0), st.entero(1), st.entero(2), st.entero(3)};
                       });
  if (!filas) return fallo(filas.error());
  // The newest payment, if it is after the close, is the period's last.
  auto ultimo = c.una("SELECT coalesce(max(id), 0) FROM pagos",
                      [](const db::Sentencia& st) { return st.entero(0); });
  if (!ultimo) return fallo(ultimo.error());
  // The bound never moves back. If the last close ended at payment 40 and the highest id left is
  // 38, it stays 40; with no payments at all the query gives 0.
  p.hastaPago = std::max(desdePago, *ultimo);
  for (const auto& f : *filas) {
    auto it = std::find_if(p.metodos.begin(), p.metodos.end(),
                           [&](const auto& m) { return m.first == f.metodo; });
    // A method the shop no longer lists goes at the end, so its money still shows in the totals.
    if (it == p.metodos.end())
      it = p.metodos.insert(p.metodos.end(), std::pair<std::string, int64_t>{f.metodo, 0});
    it->second += f.neto;
    p.pagos += f.pagos;
    // Only cash moves the drawer. The row holds the net and what went out, so what came in is
    // their sum: a net of 3000 with 2000 out means 5000 in. Without a cash row both stay 0.
    if (f.metodo == models::kEfectivo) {
      p.sale = f.salida;
      p.entra = f.neto + f.salida;
    }
  }
  return p;
}

// Holds the float in cents, unlike the model leerCierre fills, because the expected cash is added
// up from it.
struct Ultimo {
  int64_t id = 0, hastaPago = 0, fondo = 0;
  std::string creado_en;
};

Resultado<std::optional<Ultimo>> ultimoCierre(db::Conexion& c) {
  return c.quizas(
      "SELECT id, hasta_pago, fondo, creado_en FROM cierres_caja ORDER BY id DESC LIMIT 1",
      [](const db::Sentencia& st) {
        return Ultimo{st.entero(0), st.entero(1), st.entero(2), st.texto(3)};
      });
}

// Callers append their own WHERE, hence the trailing space. The subquery finds the close before
// each one, whose time is where the period starts; the first close gets an empty text. leerCierre
// reads the columns by position.
constexpr std::string_view kColumnas =
    "SELECT id, creado_en, hasta_pago, fondo, efectivo_entra, efectivo_sale, esperado, contado, "
    "diferencia, pagos, nota, dispositivo, coalesce((SELECT creado_en FROM cierres_caja a WHERE "
    "a.id < k.id ORDER BY a.id DESC LIMIT 1), '') FROM cierres_caja k ";

models::CierreCaja leerCierre(const db::Sentencia& st) {
  models::CierreCaja k;
  k.id = st.entero(0);
  k.creado_en = st.texto(1);
  k.hasta_pago = st.entero(2);
  k.fondo = aDinero(st.entero(3));
  k.efectivo_entra = aDinero(st.entero(4));
  k.efectivo_sale = aDinero(st.entero(5));
  k.esperado = aDinero(st.entero(6));
  k.contado = aDinero(st.entero(7));
  k.diferencia = aDinero(st.entero(8));
  k.pagos = st.entero(9);
  k.nota = st.texto(10);
  k.dispositivo = st.texto(11);
  k.desde = st.texto(12);
  return k;
}

Resultado<void> ponerMetodos(db::Conexion& c, models::CierreCaja& k) {
  auto m = c.lista(
      "SELECT metodo, centavos FROM cierres_caja_metodos WHERE cierre_id = ? ORDER BY orden",
      [](const db::Sentencia& st) {
        return models::TotalMetodo{st.texto(0), aDinero(st.entero(1))};
      },
      k.id);
  if (!m) return fallo(m.error());
  k.metodos = std::move(*m);
  return {};
}

}  // namespace

Resultado<models::CajaAbierta> Caja::Abierta() {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  // The connection is this request's alone: no close lands between the two reads.
  auto ultimo = ultimoCierre(*c);
  if (!ultimo) return fallo(ultimo.error());
  // With no close yet the period starts at 0, and the float, desde and ultimo_cierre keep their
  // defaults.
  auto p = periodoDesde(*c, *ultimo ? (*ultimo)->hastaPago : 0);
  if (!p) return fallo(p.error());
  models::CajaAbierta a;
  int64_t fondo = 0;
  if (*ultimo) {
    a.ultimo_cierre = (*ultimo)->id;
    a.desde = (*ultimo)->creado_en;
    fondo = (*ultimo)->fondo;
  }
  a.fondo = aDinero(fondo);
  for (const auto& [m, centavos] : p->metodos) a.metodos.push_back({m, aDinero(centavos)});
  a.efectivo_entra = aDinero(p->entra);
  a.efectivo_sale = aDinero(p->sale);
  // The last close's float is taken as the cash the period began with: 10000 + 5000 in - 2000 out
  // gives 13000 cents, shown as 130.
  a.esperado = aDinero(fondo + p->entra - p->sale);
  a.pagos = p->pagos;
  return a;
}

Resultado<models::CierreCaja> Caja::Cerrar(int64_t fondo, int64_t contado,
                                           const std::string& nota) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  // Begun before the figures are read, so the stored sums and hasta_pago describe the same set of
  // payments.
  auto tx = db::Transaccion::comenzar(*c);
  if (!tx) return fallo(tx.error());
  auto ultimo = ultimoCierre(*c);
  if (!ultimo) return fallo(ultimo.error());
  auto p = periodoDesde(*c, *ultimo ? (*ultimo)->hastaPago : 0);
  if (!p) return fallo(p.error());
  int64_t esperado = fondo + p->entra - p->sale;
  const auto& a = autorActual();
  // diferencia is counted minus expected, so missing cash is negative: 12900 counted against 13000
  // expected stores -100.
  auto r = c->ejecutar(
      "INSERT INTO cierres_caja (hasta_pago, fondo, efectivo_entra, efectivo_sale, esperado, "
      "contado, diferencia, pagos, nota, dispositivo_id, dispositivo) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      p->hastaPago, fondo, p->entra, p->sale, esperado, contado, contado - esperado, p->pagos, nota,
      a.dispositivo, a.nombre);
  if (!r) return fallo(r.error());
  // Taken before the method rows go in, since those inserts can change the last id.
  int64_t id = c->ultimoId();
  int64_t orden = 0;
  // Methods with a zero total are stored too. orden runs from 1 and keeps the order of this
  // moment, whatever the shop's list becomes later.
  for (const auto& [m, centavos] : p->metodos) {
    r = c->ejecutar(
        "INSERT INTO cierres_caja_metodos (cierre_id, orden, metodo, centavos) VALUES (?, ?, ?, ?)",
        id, ++orden, m, centavos);
    if (!r) return fallo(r.error());
  }
  // Read back because the creation time and the start of the period are not among the inserted
  // values.
  auto k = c->una(std::string(kColumnas) + "WHERE id = ?", leerCierre, id);
  if (!k) return fallo(k.error());
  if (auto m = ponerMetodos(*c, *k); !m) return fallo(m.error());
  if (auto ok = tx->commit(); !ok) return fallo(ok.error());
  return k;
}

Resultado<models::CierreCaja> Caja::Obtener(int64_t id) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  auto k = c->quizas(std::string(kColumnas) + "WHERE id = ?", leerCierre, id);
  if (!k) return fallo(k.error());
  if (!*k) return fallo(noEncontrado());
  if (auto m = ponerMetodos(*c, **k); !m) return fallo(m.error());
  return std::move(**k);
}

Resultado<models::PaginaCierres> Caja::Pagina(int limite, std::optional<int64_t> antes) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  // Without antes the bound is the largest id, which gives the first page. The comparison is
  // strict, so the close that ended the previous page is not repeated. One row beyond the limit is
  // asked for, to learn whether more follow.
  auto lista = c->lista(std::string(kColumnas) + "WHERE id < ? ORDER BY id DESC LIMIT ?",
                        leerCierre, antes.value_or(INT64_MAX), limite + 1);
  if (!lista) return fallo(lista.error());
  models::PaginaCierres pagina;
  // With a limit of 20, a 21st row only proves there is another page; it is dropped before its
  // methods are queried.
  if (static_cast<int>(lista->size()) > limite) {
    lista->pop_back();
    pagina.hay_mas = true;
  }
  for (auto& k : *lista) {
    if (auto m = ponerMetodos(*c, k); !m) return fallo(m.error());
  }
  // The last close kept is where the next page starts; its id must be read before the list is
  // moved away.
  if (pagina.hay_mas) pagina.siguiente = lista->back().id;
  pagina.cierres = std::move(*lista);
  return pagina;
}

}  // namespace store
