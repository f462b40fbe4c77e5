/*
 * Reads and writes the one settings row (id 1) of taller_info. Reads go through laFila, or through
 * una inside a transaction, and a missing row counts as a database error. Guardar does the whole
 * save in one transaction: it checks and raises the version, rekeys the clients' phones when the
 * country changes and adds the history line. The other writers update just their own columns and
 * leave the version alone, so a settings form already open can still be saved after them.
 */
#include "store/ajustes.hpp"

#include "store/historial.hpp"
#include "store/pagos.hpp"

namespace store {
namespace {

// The row is made by the schema; its absence is a broken database, not a
// missing record, so it does not read as "no encontrado".
Error sinFilas() {
  return Error{"sql: no rows in result set"};
}

// The outer Resultado carries a failed query and the inner optional a query that found no row.
// Both come out as errors, so a caller has one kind of failure to handle.
template <class T>
Resultado<T> laFila(Resultado<std::optional<T>> r) {
  if (!r) return fallo(r.error());
  if (!*r) return fallo(sinFilas());
  return std::move(**r);
}

// leerAjustes reads these 21 columns by position, so a column added or moved here must be moved
// there too. The logo is answered as 0 or 1, which keeps its bytes out of every read of the
// settings.
constexpr std::string_view kSelectAjustes =
    "SELECT nombre, direccion, telefono, ruc, codigo_pais, horario, garantia, pie, "
    "(logo IS NOT NULL AND length(logo) > 0), clave_copia_cliente, garantia_dias, "
    "mensaje_diagnostico, version, configurado, etiqueta, moneda_simbolo, moneda_decimales, "
    "moneda_miles, moneda_decimal, moneda_espacio, metodos_pago FROM taller_info WHERE id = 1";

models::TallerInfo leerAjustes(const db::Sentencia& st) {
  models::TallerInfo t;
  t.nombre = st.texto(0);
  t.direccion = st.texto(1);
  t.telefono = st.texto(2);
  t.ruc = st.texto(3);
  t.codigo_pais = st.texto(4);
  t.horario = st.texto(5);
  t.garantia = st.texto(6);
  t.pie = st.texto(7);
  t.tiene_logo = st.entero(8) == 1;
  t.clave_copia_cliente = st.entero(9) != 0;
  t.garantia_dias = st.entero(10);
  t.mensaje_diagnostico = st.entero(11) != 0;
  t.version = st.entero(12);
  t.configurado = st.entero(13) != 0;
  t.etiqueta = st.texto(14);
  t.moneda_simbolo = st.texto(15);
  t.moneda_decimales = st.entero(16);
  t.moneda_miles = st.texto(17);
  t.moneda_decimal = st.texto(18);
  t.moneda_espacio = st.entero(19) != 0;
  // The methods lie in one text column; Guardar writes it with textoDeMetodos, so the two
  // conversions must agree.
  t.metodos_pago = metodosDeTexto(st.texto(20));
  return t;
}

// The names of the settings a save changes, as the settings form labels them.
std::string cambiosDeAjustes(const models::TallerInfo& a, const models::TallerInfo& b) {
  std::string out;
  // The separator goes in only once there is text before it: a changed name and RUC give "nombre,
  // RUC".
  auto si = [&](bool cambio, std::string_view nombre) {
    if (cambio) out += (out.empty() ? "" : ", ") + std::string(nombre);
  };
  si(a.nombre != b.nombre, "nombre");
  si(a.direccion != b.direccion, "dirección");
  si(a.telefono != b.telefono, "teléfono");
  si(a.ruc != b.ruc, "RUC");
  si(a.codigo_pais != b.codigo_pais, "código de país");
  si(a.horario != b.horario, "horario");
  si(a.garantia != b.garantia, "garantía");
  si(a.pie != b.pie, "pie de página");
  si(a.clave_copia_cliente != b.clave_copia_cliente, "claves en la copia del cliente");
  si(a.garantia_dias != b.garantia_dias, "días de garantía");
  si(a.mensaje_diagnostico != b.mensaje_diagnostico, "diagnóstico en el mensaje");
  // An absent optional makes Guardar keep the stored value (its coalesce), so it does not count as
  // a change.
  si(b.etiqueta && a.etiqueta != b.etiqueta, "tamaño de etiqueta");
  si(b.metodos_pago && a.metodos_pago != b.metodos_pago, "métodos de pago");
  auto cambia = [](const auto& antes, const auto& nuevo) { return nuevo && antes != nuevo; };
  // Five fields share one label: a new symbol and new decimals together add a single "moneda".
  si(cambia(a.moneda_simbolo, b.moneda_simbolo) || cambia(a.moneda_decimales, b.moneda_decimales) ||
         cambia(a.moneda_miles, b.moneda_miles) || cambia(a.moneda_decimal, b.moneda_decimal) ||
         cambia(a.moneda_espacio, b.moneda_espacio),
     "moneda");
  return out;
}

}  // namespace

Resultado<models::TallerInfo> Ajustes::Obtener() {
  return laFila(db_.quizas(kSelectAjustes, leerAjustes));
}

Resultado<models::TallerInfo> Ajustes::Guardar(const models::TallerInfo& t, bool anotarCambios) {
  {
    // The enclosing block ends the transaction and lets go of this connection before Obtener reads
    // through db_ again.
    auto c = db_.tomar();
    if (!c) return fallo(c.error());
    auto tx = db::Transaccion::comenzar(*c);
    if (!tx) return fallo(tx.error());
    // Read inside the transaction, so the country check and the history line compare against the
    // very values the UPDATE replaces.
    auto previo = c->una(std::string(kSelectAjustes), leerAjustes);
    if (!previo) return fallo(previo.error());
    // The eleven plain marks take numbers 1 to 11 in order, so t.version is ?12 and the optionals
    // start at ?13; a field inserted among the arguments shifts all the numbers after it. A null
    // among ?13 to ?19 keeps the stored value, and a null version skips the conflict check.
    auto r = c->ejecutar(
        "UPDATE taller_info SET nombre = ?, direccion = ?, telefono = ?, ruc = ?, "
        "codigo_pais = ?, horario = ?, garantia = ?, pie = ?, clave_copia_cliente = ?, "
        "garantia_dias = ?, mensaje_diagnostico = ?, version = version + 1, "
        "etiqueta = coalesce(?13, etiqueta), moneda_simbolo = coalesce(?14, moneda_simbolo), "
        "moneda_decimales = coalesce(?15, moneda_decimales), "
        "moneda_miles = coalesce(?16, moneda_miles), "
        "moneda_decimal = coalesce(?17, moneda_decimal), "
        "moneda_espacio = coalesce(?18, moneda_espacio), "
        "metodos_pago = coalesce(?19, metodos_pago) "
        "WHERE id = 1 AND (?12 IS NULL OR version = ?12)",
        t.nombre, t.direccion, t.telefono, t.ruc, t.codigo_pais, t.horario, t.garantia, t.pie,
        int64_t{t.clave_copia_cliente ? 1 : 0}, t.garantia_dias,
        int64_t{t.mensaje_diagnostico ? 1 : 0}, t.version, t.etiqueta, t.moneda_simbolo,
        t.moneda_decimales, t.moneda_miles, t.moneda_decimal,
        t.moneda_espacio ? std::optional<int64_t>(*t.moneda_espacio ? 1 : 0) : std::nullopt,
        t.metodos_pago ? std::optional(textoDeMetodos(*t.metodos_pago)) : std::nullopt);
    if (!r) return fallo(r.error());
    // The row was just read, so no change means the version differed. Two devices load version 7:
    // the first save stores 8, and the second, still asking for 7, matches nothing.
    if (c->cambios() == 0)
      return fallo(conflicto(
          "Otro equipo cambió los ajustes mientras los editabas. Recárgalos antes de guardar."));
    // Phones are keyed by the country's numbering: a new country rekeys them
    // all, in the same transaction (a rare change, once per shop as a rule).
    if (previo->codigo_pais != t.codigo_pais) {
      // Keys are worked out again from the stored phone text, not from the old key, for every
      // client.
      r = c->ejecutar("UPDATE clientes SET telefono_clave = clave_telefono(telefono, ?)",
                      t.codigo_pais);
      if (!r) return fallo(r.error());
    }
    // A save that changes nothing still raises the version but leaves no history line. A line that
    // cannot be written fails the save before the commit.
    if (auto cambios = anotarCambios ? cambiosDeAjustes(*previo, t) : ""; !cambios.empty())
      if (auto h = anotar(*c, "taller", 1, "ajustes", "Ajustes cambiados: " + cambios); !h)
        return fallo(h.error());
    if (auto ok = tx->commit(); !ok) return fallo(ok.error());
  }
  return Obtener();
}

Resultado<Logo> Ajustes::ObtenerLogo() {
  auto l = laFila(db_.quizas("SELECT logo, logo_mime FROM taller_info WHERE id = 1",
                             [](const db::Sentencia& st) {
                               return Logo{st.texto(0), st.texto(1)};
                             }));
  // The row exists but holds no logo: this is the not-found answer, distinct from the missing-row
  // error, which passes through unchanged in l.
  if (l && l->bytes.empty()) return fallo(noEncontrado());
  return l;
}

// Empty bytes count as no logo, both here on reading and in tiene_logo.
Resultado<void> Ajustes::GuardarLogo(std::string_view bytes, std::string_view mime) {
  return db_.ejecutar("UPDATE taller_info SET logo = ?, logo_mime = ? WHERE id = 1",
                      db::Blob{bytes}, mime);
}

Resultado<void> Ajustes::BorrarLogo() {
  return db_.ejecutar("UPDATE taller_info SET logo = NULL, logo_mime = '' WHERE id = 1");
}

Resultado<std::string> Ajustes::CodigoAcceso() {
  return laFila(db_.quizas("SELECT codigo_acceso FROM taller_info WHERE id = 1",
                           [](const db::Sentencia& st) { return st.texto(0); }));
}

Resultado<void> Ajustes::GuardarCodigoAcceso(std::string_view codigo) {
  return db_.ejecutar("UPDATE taller_info SET codigo_acceso = ? WHERE id = 1", codigo);
}

Resultado<void> sembrarNombre(Ajustes& a, std::string_view nombre) {
  // Guardar replaces all the plain fields, so the whole row is loaded and only the name altered.
  // The loaded version goes back with it, so a save landing in between gives a conflict instead of
  // being overwritten.
  auto t = a.Obtener();
  if (!t) return fallo(t.error());
  if (!t->nombre.empty()) return {};
  t->nombre = std::string(nombre);
  if (auto g = a.Guardar(*t, false); !g) return fallo(g.error());
  return {};
}

// Guardar does not write this flag, so the configurado of the settings passed to it has no effect.
Resultado<void> Ajustes::MarcarConfigurado() {
  return db_.ejecutar("UPDATE taller_info SET configurado = 1 WHERE id = 1");
}

// As with CodigoAcceso, an empty text is a success; only a failed read or a missing row is an
// error.
Resultado<std::string> Ajustes::CarpetaCopias() {
  return laFila(db_.quizas("SELECT carpeta_copias FROM taller_info WHERE id = 1",
                           [](const db::Sentencia& st) { return st.texto(0); }));
}

Resultado<void> Ajustes::GuardarCarpetaCopias(std::string_view carpeta) {
  return db_.ejecutar("UPDATE taller_info SET carpeta_copias = ? WHERE id = 1", carpeta);
}

}  // namespace store
