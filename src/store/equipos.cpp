#include "store/equipos.hpp"

namespace store {

Resultado<std::vector<OrdenPrevia>> Equipos::Historial(std::string_view imei, int64_t excluir) {
  // idx_ordenes_imei: one look-up, whatever the number of orders.
  return db_.lista(
      "SELECT o.id, o.creado_en, o.estado, o.problema, o.diagnostico, o.equipo, o.marca, o.modelo, "
      "COALESCE(cl.nombre, ''), o.costo FROM ordenes o LEFT JOIN clientes cl ON cl.id = "
      "o.cliente_id WHERE o.imei = ?1 AND o.id <> ?2 ORDER BY o.id DESC LIMIT 50",
      [](const db::Sentencia& st) {
        return OrdenPrevia{st.entero(0), st.texto(1), st.texto(2), st.texto(3), st.texto(4),
                           st.texto(5),  st.texto(6), st.texto(7), st.texto(8), st.real(9)};
      },
      imei, excluir);
}

Resultado<std::vector<EquipoCliente>> Equipos::DeCliente(int64_t clienteId) {
  // With max() as the only min/max aggregate, SQLite takes the other columns
  // from the row that holds the maximum: the latest order of each device.
  return db_.lista(
      "SELECT equipo, marca, modelo, imei, count(*), max(id), creado_en FROM ordenes WHERE "
      "cliente_id = ?1 GROUP BY CASE WHEN imei <> '' THEN 'i' || imei ELSE 'e' || equipo || "
      "char(31) || marca || char(31) || modelo END ORDER BY max(id) DESC",
      [](const db::Sentencia& st) {
        return EquipoCliente{st.texto(0),  st.texto(1),  st.texto(2), st.texto(3),
                             st.entero(4), st.entero(5), st.texto(6)};
      },
      clienteId);
}

}  // namespace store
