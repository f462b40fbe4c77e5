#include "store/historial.hpp"

#include <type_traits>
#include <utility>

#include <fmt/format.h>

namespace store {
namespace {

const Autor& programa() {
  static const Autor a{std::nullopt, "Brevion"};
  return a;
}

// Each request runs on one thread from the gate to its answer. A plain
// pointer: the Windows build frees a thread's thread_local storage before it
// runs their destructors, so one with a destructor would write into memory
// already handed to someone else.
thread_local const Autor* tAutor = nullptr;
static_assert(std::is_trivially_destructible_v<decltype(tAutor)>);

constexpr std::string_view kColumnas =
    "SELECT id, creado_en, dispositivo_id, dispositivo, entidad, entidad_id, accion, detalle "
    "FROM historial";

models::Evento leerEvento(const db::Sentencia& st) {
  models::Evento e;
  e.id = st.entero(0);
  e.creado_en = st.texto(1);
  e.dispositivo_id = st.enteroONulo(2);
  e.dispositivo = st.texto(3);
  e.entidad = st.texto(4);
  e.entidad_id = st.entero(5);
  e.accion = st.texto(6);
  e.detalle = st.texto(7);
  return e;
}

}  // namespace

AutorEnCurso::AutorEnCurso(Autor autor)
    : autor_(std::move(autor)), anterior_(std::exchange(tAutor, &autor_)) {}

AutorEnCurso::~AutorEnCurso() {
  tAutor = anterior_;
}

const Autor& autorActual() {
  return tAutor ? *tAutor : programa();
}

Resultado<void> anotar(db::Conexion& c, std::string_view entidad, int64_t id,
                       std::string_view accion, std::string_view detalle) {
  const auto& a = autorActual();
  return c.ejecutar(
      "INSERT INTO historial (dispositivo_id, dispositivo, entidad, entidad_id, accion, detalle) "
      "VALUES (?, ?, ?, ?, ?, ?)",
      a.dispositivo, a.nombre, entidad, id, accion, detalle);
}

std::string dinero(double v) {
  return fmt::format("${:.2f}", v);
}

std::string deA(double antes, double despues) {
  return dinero(antes) + " → " + dinero(despues);
}

Resultado<void> Historial::Anotar(std::string_view entidad, int64_t id, std::string_view accion,
                                  std::string_view detalle) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  return anotar(*c, entidad, id, accion, detalle);
}

Resultado<std::vector<models::Evento>> Historial::DeOrden(int64_t id, int limite) {
  return db_.lista(std::string(kColumnas) +
                       " WHERE entidad = 'orden' AND entidad_id = ? ORDER BY id DESC LIMIT ?",
                   leerEvento, id, static_cast<int64_t>(limite));
}

Resultado<models::PaginaHistorial> Historial::Pagina(const FiltroHistorial& f) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  models::PaginaHistorial pagina;
  // Where the previous page ended. Every row after it is older, so of it and
  // `hasta` only the tighter is the index's upper bound: with both, the
  // engine may take the looser and walk every row in between.
  std::string hasta = f.hasta.empty() ? "" : f.hasta + "~";
  std::string cursor;
  if (f.antes) {
    auto cuando = c->quizas(
        "SELECT creado_en FROM historial WHERE id = ?",
        [](const db::Sentencia& st) { return st.texto(0); }, *f.antes);
    if (!cuando) return fallo(cuando.error());
    if (!*cuando) return pagina;
    if (hasta.empty() || **cuando < hasta) {
      cursor = std::move(**cuando);
      hasta.clear();
    }
  }
  // Fixed fragments only; ?1 desde, ?2 hasta, ?3 device, ?4 cursor id, ?5
  // limit, ?6 cursor time. Ordered by the time index (with the device in
  // front when one is asked for), so a page reads its own rows and stops,
  // however old the shop.
  std::string sql(kColumnas);
  sql +=
      f.dispositivo ? " INDEXED BY idx_historial_dispositivo" : " INDEXED BY idx_historial_cuando";
  sql += " WHERE ";
  if (f.dispositivo)
    sql += *f.dispositivo == 0 ? "dispositivo_id IS NULL AND ?3 = 0" : "dispositivo_id = ?3";
  else
    sql += "?3 = 0";
  sql += f.desde.empty() ? " AND ?1 = ''" : " AND creado_en >= ?1";
  sql += hasta.empty() ? " AND ?2 = ''" : " AND creado_en < ?2";
  sql += cursor.empty() ? " AND ?4 = ?4 AND ?6 = ''" : " AND (creado_en, id) < (?6, ?4)";
  sql += " ORDER BY creado_en DESC, id DESC LIMIT ?5";

  auto st = c->consulta(sql, f.desde, hasta, f.dispositivo.value_or(0), f.antes.value_or(0),
                        static_cast<int64_t>(f.limite) + 1, cursor);
  if (!st) return fallo(st.error());
  for (;;) {
    auto fila = st->paso();
    if (!fila) return fallo(fila.error());
    if (!*fila) break;
    if (static_cast<int>(pagina.eventos.size()) == f.limite) {
      pagina.hay_mas = true;
      pagina.siguiente = pagina.eventos.back().id;
      break;
    }
    pagina.eventos.push_back(leerEvento(*st));
  }
  return pagina;
}

}  // namespace store
