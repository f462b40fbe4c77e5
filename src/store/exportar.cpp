#include "store/exportar.hpp"

#include <array>

#include <fmt/format.h>

#include "models/orden.hpp"

namespace store {
namespace {

constexpr int kFilasPorPagina = 500;

// How a column is written: text, date, quantity, amount of money, integer, or
// order state label.
enum class Col { T, F, N, M, I, E };

struct Exportacion {
  std::string_view tipo;
  std::string_view cabecera;
  std::string_view sql;  // ?1 after this id, ?2..?3 the days; the first column is the id
  std::array<Col, 24> columnas;
  int n;
};

using enum Col;

// Every query walks its table by id from where the last page ended: the whole
// export reads each row once, whatever the number of pages.
constexpr std::array<Exportacion, 5> kExportaciones{{
    {"ordenes",
     "Orden;Fecha de ingreso;Cliente;Teléfono;Equipo;Marca;Modelo;IMEI/Serie;Falla reportada;"
     "Diagnóstico;Estado;Costo;Cobrado;Saldo;Gastos;Última actualización;Notas",
     "SELECT o.id, o.creado_en, COALESCE(c.nombre, ''), COALESCE(c.telefono, ''), o.equipo, "
     "o.marca, o.modelo, o.imei, o.problema, o.diagnostico, o.estado, o.costo, o.abono, "
     "o.costo - o.abono, (SELECT COALESCE(sum(g.cantidad * g.costo_unit), 0) FROM gastos g WHERE "
     "g.orden_id = o.id), o.actualizado_en, o.notas FROM ordenes o LEFT JOIN clientes c ON c.id = "
     "o.cliente_id WHERE o.id > ?1 AND substr(o.creado_en, 1, 10) BETWEEN ?2 AND ?3 ORDER BY o.id "
     "LIMIT ?4",
     {I, F, T, T, T, T, T, T, T, T, E, M, M, M, M, F, T},
     17},
    {"clientes",
     "Cliente;Nombre;Teléfono;Correo;Notas;Registrado",
     "SELECT id, nombre, telefono, email, notas, creado_en FROM clientes WHERE id > ?1 AND ?2 <= "
     "?3 "
     "ORDER BY id LIMIT ?4",
     {I, T, T, T, T, F},
     6},
    {"ventas",
     "Venta;Fecha;Cliente;Total de la venta;Producto;Cantidad;Precio unitario;Subtotal",
     // One row per line; a page ends at a sale's boundary (the id is the sale's).
     "SELECT v.id, v.creado_en, v.cliente_nombre, v.total, i.nombre, i.cantidad, i.precio_unit, "
     "i.subtotal FROM ventas v JOIN venta_items i ON i.venta_id = v.id WHERE v.id IN (SELECT id "
     "FROM ventas WHERE id > ?1 AND substr(creado_en, 1, 10) BETWEEN ?2 AND ?3 ORDER BY id LIMIT "
     "?4) ORDER BY v.id, i.id",
     {I, F, T, M, T, N, M, M},
     8},
    {"gastos",
     "Gasto;Fecha;Orden;Tipo;Descripción;Cantidad;Costo unitario;Total;Proveedor;Observación",
     "SELECT id, creado_en, orden_id, tipo, descripcion, cantidad, costo_unit, cantidad * "
     "costo_unit, proveedor, observacion FROM gastos WHERE id > ?1 AND substr(creado_en, 1, 10) "
     "BETWEEN ?2 AND ?3 ORDER BY id LIMIT ?4",
     {I, F, I, T, T, N, M, M, T, T},
     10},
    {"productos",
     "Producto;Nombre;Categoría;SKU;Precio;Costo;Stock;Stock mínimo;Proveedor;Notas",
     "SELECT id, nombre, categoria, sku, precio, costo, stock, stock_min, proveedor, notas FROM "
     "productos WHERE id > ?1 AND ?2 <= ?3 ORDER BY id LIMIT ?4",
     {I, T, T, T, M, M, N, N, T, T},
     10},
}};

const Exportacion* buscar(std::string_view tipo) {
  for (const auto& e : kExportaciones)
    if (e.tipo == tipo) return &e;
  return nullptr;
}

}  // namespace

std::string campoCSV(std::string_view texto) {
  std::string v;
  if (!texto.empty() && std::string_view("=+-@\t\r").find(texto.front()) != std::string_view::npos)
    v = "'";
  v += texto;
  if (v.find_first_of(";\"\r\n") == std::string::npos) return v;
  std::string out = "\"";
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string numeroCSV(double v, std::string_view decimal) {
  if (v == 0) return "0";  // also -0
  auto s = fmt::format("{}", v);
  // The shortest form that reads back as the same double; spreadsheets do not
  // read exponents written with a comma, so large and tiny values go out plain.
  if (s.find_first_of("eE") != std::string::npos) s = fmt::format("{:f}", v);
  if (auto p = s.find('.'); p != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    if (s.find('.') != std::string::npos) s.replace(s.find('.'), 1, decimal);
  }
  return s;
}

std::string fechaCSV(std::string_view f) {
  // YYYY-MM-DD or YYYY-MM-DD HH:MM:SS as stored, shown the local way; anything
  // else is a text cell like any other, escaped the same way.
  static constexpr std::string_view kForma = "dddd-dd-dd dd:dd:dd";
  bool esFecha = f.size() == 10 || f.size() == kForma.size();
  for (size_t i = 0; esFecha && i < f.size(); ++i)
    esFecha = kForma[i] == 'd' ? f[i] >= '0' && f[i] <= '9' : f[i] == kForma[i];
  if (!esFecha) return campoCSV(f);
  std::string out = fmt::format("{}/{}/{}", f.substr(8, 2), f.substr(5, 2), f.substr(0, 4));
  if (f.size() > 10) out += fmt::format(" {}", f.substr(11));
  return out;
}

bool Exportar::Existe(std::string_view tipo) {
  return buscar(tipo) != nullptr;
}

std::string Exportar::Cabecera(std::string_view tipo) {
  auto e = buscar(tipo);
  return e ? "\xEF\xBB\xBF" + std::string(e->cabecera) + "\r\n" : std::string();
}

Resultado<std::optional<int64_t>> Exportar::Pagina(std::string_view tipo, std::string_view desde,
                                                   std::string_view hasta, int64_t despuesDe,
                                                   const Moneda& moneda, std::string& salida) {
  auto e = buscar(tipo);
  if (!e) return fallo(noEncontrado());
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  auto st = c->consulta(e->sql, despuesDe, desde, hasta, kFilasPorPagina);
  if (!st) return fallo(st.error());
  std::optional<int64_t> ultimo;
  for (;;) {
    auto fila = st->paso();
    if (!fila) return fallo(fila.error());
    if (!*fila) break;
    for (int i = 0; i < e->n; ++i) {
      if (i) salida += ';';
      switch (e->columnas[static_cast<size_t>(i)]) {
        case T:
          salida += campoCSV(st->texto(i));
          break;
        case F:
          salida += fechaCSV(st->texto(i));
          break;
        case N:
          salida += numeroCSV(st->real(i), moneda.decimal);
          break;
        case M:
          // Digits, the two marks and a minus: never a separator, never a formula.
          salida += cifraMoneda(st->real(i), moneda);
          break;
        case I:
          salida += st->nulo(i) ? std::string() : std::to_string(st->entero(i));
          break;
        case E:
          salida += campoCSV(models::etiquetaEstado(st->texto(i)));
          break;
      }
    }
    salida += "\r\n";
    ultimo = st->entero(0);
  }
  return ultimo;
}

}  // namespace store
