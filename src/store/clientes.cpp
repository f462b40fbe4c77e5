#include "store/clientes.hpp"

#include <string>

namespace store {
namespace {

constexpr const char* kColumnas =
    "SELECT id, nombre, telefono, email, notas, creado_en FROM clientes";

models::Cliente leerCliente(const db::Sentencia& st) {
  return {st.entero(0), st.texto(1), st.texto(2), st.texto(3), st.texto(4), st.texto(5)};
}

}  // namespace

Resultado<std::vector<models::Cliente>> Clientes::Listar(std::string_view q) {
  std::string sql = kColumnas;
  if (q.empty()) return db_.lista(sql + " ORDER BY nombre COLLATE NOCASE", leerCliente);
  sql += " WHERE nombre LIKE ?1 OR telefono LIKE ?1 ORDER BY nombre COLLATE NOCASE";
  return db_.lista(sql, leerCliente, "%" + std::string(q) + "%");
}

Resultado<models::Cliente> Clientes::Obtener(int64_t id) {
  return db_.una(std::string(kColumnas) + " WHERE id = ?", leerCliente, id);
}

Resultado<models::Cliente> Clientes::Crear(const models::Cliente& cl) {
  int64_t id = 0;
  {
    auto c = db_.tomar();
    if (!c) return fallo(c.error());
    auto r =
        c->ejecutar("INSERT INTO clientes (nombre, telefono, email, notas) VALUES (?, ?, ?, ?)",
                    cl.nombre, cl.telefono, cl.email, cl.notas);
    if (!r) return fallo(r.error());
    id = c->ultimoId();
  }
  return Obtener(id);
}

Resultado<models::Cliente> Clientes::Actualizar(int64_t id, const models::Cliente& cl) {
  {
    auto c = db_.tomar();
    if (!c) return fallo(c.error());
    auto r = c->ejecutar(
        "UPDATE clientes SET nombre = ?, telefono = ?, email = ?, notas = ? WHERE id = ?",
        cl.nombre, cl.telefono, cl.email, cl.notas, id);
    if (!r) return fallo(r.error());
    if (c->cambios() == 0) return fallo(noEncontrado());
  }
  return Obtener(id);
}

Resultado<void> Clientes::Eliminar(int64_t id) {
  auto c = db_.tomar();
  if (!c) return fallo(c.error());
  auto r = c->ejecutar("DELETE FROM clientes WHERE id = ?", id);
  if (!r) return fallo(r.error());
  if (c->cambios() == 0) return fallo(noEncontrado());
  return {};
}

}  // namespace store
