// The database file: schema, migrations of an older file, keys and checks.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <vector>

#include "archivo_db.hpp"
#include "db/db.hpp"
#include "servidor_fixture.hpp"

namespace {

// Runs a query on a lease and gives its first column as text, rows joined by ",".
std::string consulta(db::DB& d, const std::string& sql) {
  // The lease lives until the function returns, so each call gives its connection back before the
  // caller asks for the next query. The checks are EXPECT because gtest's ASSERT macros only
  // compile in functions that return void, and this one returns the text.
  auto c = d.tomar();
  EXPECT_TRUE(c.has_value());
  auto st = c->preparar(sql);
  EXPECT_TRUE(st.has_value()) << sql << ": " << st.error().texto;
  std::string out;
  // Two things end this loop: a step that fails makes `fila` false, and a step that works but
  // finds no further row holds false, which the check inside turns into a break.
  while (auto fila = st->paso()) {
    if (!*fila) break;
    // The comma goes in only once there is text before it: rows 1 and 2 give "1,2", a single row
    // gives itself, and no rows give "". Tests rely on that last case to check that a search finds
    // nothing.
    if (!out.empty()) out += ",";
    out += st->texto(0);
  }
  return out;
}

// Hands the error back instead of failing the test, so the same helper serves statements that must
// work and statements that must be refused. It goes through `script`, which takes several
// statements separated by semicolons but no bound values.
Resultado<void> ejecutar(db::DB& d, const std::string& sql) {
  auto c = d.tomar();
  if (!c) return fallo(c.error());
  return c->script(sql.c_str());
}

// A file as an early version left it: fewer columns, old state names.
void crearArchivoViejo(const std::string& ruta) {
  // The file is written through the plain SQLite API because `db::DB::Open` would create the
  // current schema at once. Nothing here sets `user_version`, so it stays at SQLite's default of
  // 0.
  sqlite3* s = nullptr;
  ASSERT_EQ(sqlite3_open(ruta.c_str(), &s), SQLITE_OK);
  // The rows matter as much as the missing columns: the three orders get ids 1, 2 and 3 in this
  // order, with one state each, and the sale with its item exists so that a column added later has
  // an old row to fill. A change here must be matched in MigraUnArchivoViejo.
  const char* viejo = R"SQL(
    CREATE TABLE clientes (id INTEGER PRIMARY KEY AUTOINCREMENT, nombre TEXT NOT NULL,
      telefono TEXT NOT NULL DEFAULT '', email TEXT NOT NULL DEFAULT '', notas TEXT NOT NULL DEFAULT '',
      creado_en TEXT NOT NULL DEFAULT (datetime('now','localtime')));
    CREATE TABLE ordenes (id INTEGER PRIMARY KEY AUTOINCREMENT,
      cliente_id INTEGER REFERENCES clientes(id) ON DELETE SET NULL,
      equipo TEXT NOT NULL DEFAULT '', marca TEXT NOT NULL DEFAULT '', modelo TEXT NOT NULL DEFAULT '',
      imei TEXT NOT NULL DEFAULT '', problema TEXT NOT NULL DEFAULT '', diagnostico TEXT NOT NULL DEFAULT '',
      estado TEXT NOT NULL DEFAULT 'recibido', costo REAL NOT NULL DEFAULT 0, abono REAL NOT NULL DEFAULT 0,
      patron TEXT NOT NULL DEFAULT '', pin TEXT NOT NULL DEFAULT '', notas TEXT NOT NULL DEFAULT '',
      creado_en TEXT NOT NULL DEFAULT (datetime('now','localtime')),
      actualizado_en TEXT NOT NULL DEFAULT (datetime('now','localtime')));
    CREATE TABLE gastos (id INTEGER PRIMARY KEY AUTOINCREMENT,
      orden_id INTEGER NOT NULL REFERENCES ordenes(id) ON DELETE CASCADE,
      tipo TEXT NOT NULL DEFAULT 'Repuesto', descripcion TEXT NOT NULL DEFAULT '',
      cantidad REAL NOT NULL DEFAULT 1, costo_unit REAL NOT NULL DEFAULT 0,
      proveedor TEXT NOT NULL DEFAULT '', observacion TEXT NOT NULL DEFAULT '',
      creado_en TEXT NOT NULL DEFAULT (datetime('now','localtime')));
    CREATE TABLE ventas (id INTEGER PRIMARY KEY AUTOINCREMENT,
      cliente_id INTEGER REFERENCES clientes(id) ON DELETE SET NULL,
      cliente_nombre TEXT NOT NULL DEFAULT '', total REAL NOT NULL DEFAULT 0,
      creado_en TEXT NOT NULL DEFAULT (datetime('now','localtime')));
    CREATE TABLE venta_items (id INTEGER PRIMARY KEY AUTOINCREMENT,
      venta_id INTEGER NOT NULL REFERENCES ventas(id) ON DELETE CASCADE, producto_id INTEGER,
      nombre TEXT NOT NULL DEFAULT '', cantidad REAL NOT NULL DEFAULT 1,
      precio_unit REAL NOT NULL DEFAULT 0, subtotal REAL NOT NULL DEFAULT 0);
    CREATE TABLE taller_info (id INTEGER PRIMARY KEY CHECK (id = 1), nombre TEXT NOT NULL DEFAULT '',
      direccion TEXT NOT NULL DEFAULT '', telefono TEXT NOT NULL DEFAULT '', ruc TEXT NOT NULL DEFAULT '',
      pie TEXT NOT NULL DEFAULT '');
    INSERT INTO taller_info (id, nombre) VALUES (1, 'Taller Viejo');
    INSERT INTO ordenes (equipo, estado) VALUES ('a', 'en_proceso'), ('b', 'reparado'), ('c', 'listo');
    INSERT INTO ventas (total) VALUES (5);
    INSERT INTO venta_items (venta_id, nombre) VALUES (1, 'x');
  )SQL";
  char* msg = nullptr;
  // SQLite sets `msg` only when the script fails, so it is tested before being streamed, since a
  // null pointer is not a valid C string.
  ASSERT_EQ(sqlite3_exec(s, viejo, nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
  sqlite3_close(s);
}

}  // namespace

TEST(DB, ArchivoNuevoConTodoElEsquema) {
  CarpetaTemporal t;
  auto d = db::DB::Open((t.ruta / "taller.db").string());
  ASSERT_TRUE(d.has_value()) << d.error().texto;
  auto& base = **d;
  // The list is exact and sorted, so a migration that adds, renames or drops a table must change
  // it too. The names ending in _config, _content, _data, _docsize and _idx are tables the
  // full-text engine makes for each search table, not ones to be written by hand. The filter
  // leaves out SQLite's own tables, such as the one that keeps the AUTOINCREMENT counters.
  EXPECT_EQ(
      consulta(base,
               "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE "
               "'sqlite_%' ORDER BY name"),
      "adjuntos,caja_abierta,catalogo_equipos,cierres_caja,cierres_caja_metodos,cifras_estado,"
      "cifras_mes,"
      "cifras_mes_ordenes,"
      "cifras_mes_pagos,clientes,clientes_busqueda,"
      "clientes_busqueda_config,"
      "clientes_busqueda_content,clientes_busqueda_data,clientes_busqueda_docsize,"
      "clientes_busqueda_idx,clientes_por_indexar,dispositivos,dueno,gastos,historial,ordenes,"
      "ordenes_busqueda,"
      "ordenes_busqueda_config,ordenes_busqueda_content,ordenes_busqueda_data,"
      "ordenes_busqueda_docsize,ordenes_busqueda_idx,ordenes_por_indexar,pagos,papelera,"
      "papelera_valores,productos,taller_info,venta_items,ventas");
  // Only indexes named with the idx_ prefix are compared; those SQLite makes by itself for unique
  // constraints have names starting with sqlite_autoindex_ and don't show up here. As with the
  // tables, the list is exact.
  EXPECT_EQ(consulta(base,
                     "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%' "
                     "ORDER BY name"),
            "idx_adjuntos_clave,idx_adjuntos_orden,idx_clientes_nombre,idx_clientes_telefono,"
            "idx_gastos_orden_costo,"
            "idx_historial_cuando,idx_historial_dispositivo,idx_historial_entidad,"
            "idx_ordenes_cliente,idx_ordenes_en_taller,idx_ordenes_estado,idx_ordenes_imei,"
            "idx_ordenes_listos,idx_ordenes_pendientes,idx_ordenes_periodo,idx_ordenes_prometidas,"
            "idx_ordenes_saldo,"
            "idx_ordenes_saldo_estado,idx_pagos_cuando,idx_pagos_orden,idx_pagos_venta,"
            "idx_papelera_borrado,idx_productos_cat,idx_productos_nombre,"
            "idx_venta_items_costo,idx_ventas_periodo");
  // A new file must be stamped with the current version, or the next start would take it for an
  // older one and migrate it again.
  EXPECT_EQ(consulta(base, "PRAGMA user_version"), std::to_string(db::DB::versionActual()));
  // A new file already holds its one settings row. The fields read as id 1, empty name, country
  // code 593, empty access code, logo NULL (1) and not configured (0). A NULL in a joined column
  // would turn the whole text into NULL, so this also shows that the name and both codes are empty
  // strings and not NULL.
  EXPECT_EQ(
      consulta(base,
               "SELECT id || '|' || nombre || '|' || codigo_pais || '|' || "
               "codigo_acceso || '|' || (logo IS NULL) || '|' || configurado FROM taller_info"),
      "1||593||1|0");
  // WAL mode is stored in the file, but foreign keys and the busy timeout (in milliseconds) belong
  // to each connection. Reading them through a lease shows that the leased connection was set up,
  // not just the file.
  EXPECT_EQ(consulta(base, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(consulta(base, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(consulta(base, "PRAGMA busy_timeout"), "5000");
}

TEST(DB, AbrirDosVecesNoCambiaNada) {
  CarpetaTemporal t;
  auto ruta = (t.ruta / "taller.db").string();
  std::string antes;
  {
    // The inner block destroys the first database before the second Open, so the second one works
    // as a fresh start of the program on an existing file.
    auto d = db::DB::Open(ruta);
    ASSERT_TRUE(d.has_value());
    // The joined text of every CREATE statement serves as a fingerprint of the schema: a table,
    // index or trigger added, dropped or altered by the second start would change it.
    antes = consulta(**d, "SELECT group_concat(sql, ';') FROM sqlite_master");
  }
  auto d = db::DB::Open(ruta);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(consulta(**d, "SELECT group_concat(sql, ';') FROM sqlite_master"), antes);
  // The schema text can't show duplicated rows, so the initial settings row is counted apart:
  // opening again must not insert it a second time.
  EXPECT_EQ(consulta(**d, "SELECT count(*) FROM taller_info"), "1");
}

TEST(DB, MigraUnArchivoViejo) {
  CarpetaTemporal t;
  auto ruta = (t.ruta / "taller.db").string();
  crearArchivoViejo(ruta);
  auto d = db::DB::Open(ruta);
  ASSERT_TRUE(d.has_value()) << d.error().texto;
  auto& base = **d;
  struct Caso {
    const char *tabla, *columna, *tipo, *porDefecto;
  };
  for (auto c : std::vector<Caso>{{"taller_info", "garantia", "TEXT", "''"},
                                  {"taller_info", "horario", "TEXT", "''"},
                                  {"taller_info", "logo", "BLOB", ""},
                                  {"taller_info", "logo_mime", "TEXT", "''"},
                                  {"taller_info", "codigo_pais", "TEXT", "'593'"},
                                  {"taller_info", "codigo_acceso", "TEXT", "''"},
                                  {"gastos", "producto_id", "INTEGER", ""},
                                  {"venta_items", "costo_unit", "REAL", "0"},
                                  {"ordenes", "firma", "BLOB", ""},
                                  {"ordenes", "devolucion_motivo", "TEXT", "''"},
                                  {"ordenes", "devolucion_detalle", "TEXT", "''"},
                                  {"ordenes", "devolucion_reembolso", "REAL", "0"},
                                  {"taller_info", "clave_copia_cliente", "INTEGER", "0"}}) {
    // One query checks that the column exists, its type and its default. For `garantia` it gives
    // TEXT|'' and for `logo` it gives BLOB| because `ifnull` turns the missing default into
    // nothing. A column that was not added gives no row, so the text is empty and the comparison
    // fails.
    auto fila = consulta(base, std::string("SELECT type || '|' || ifnull(dflt_value, '') FROM "
                                           "pragma_table_info('") +
                                   c.tabla + "') WHERE name = '" + c.columna + "'");
    EXPECT_EQ(fila, std::string(c.tipo) + "|" + c.porDefecto) << c.tabla << "." << c.columna;
  }
  // Old state names are translated: en_proceso becomes reparacion and reparado becomes listo,
  // while listo was already a current name and must stay as it is.
  EXPECT_EQ(consulta(base, "SELECT estado FROM ordenes ORDER BY id"), "reparacion,listo,listo");
  // The shop's own name survives, and the added country code column takes its default in the row
  // that was already there.
  EXPECT_EQ(consulta(base, "SELECT nombre || '|' || codigo_pais FROM taller_info"),
            "Taller Viejo|593");
  // The old item had no cost, so it gets the default of the new column. It reads "0.0" and not "0"
  // because the column is REAL, and SQLite writes a real number as text with its decimal point.
  EXPECT_EQ(consulta(base, "SELECT costo_unit FROM venta_items"), "0.0");
  // The old script has no `productos` table, so migrating has to create whole tables as well as
  // add columns.
  EXPECT_EQ(consulta(base, "SELECT count(*) FROM sqlite_master WHERE name = 'productos'"), "1");
}

TEST(DB, ClavesYRestricciones) {
  CarpetaTemporal t;
  auto d = db::DB::Open((t.ruta / "taller.db").string());
  ASSERT_TRUE(d.has_value());
  auto& base = **d;
  // The file is new, so the client, the order and the sale each get id 1, and the later rows refer
  // to them by that number. This leaves one child row under each parent for the deletes below.
  ASSERT_TRUE(ejecutar(base, R"SQL(
    INSERT INTO clientes (nombre) VALUES ('Ana');
    INSERT INTO ordenes (cliente_id) VALUES (1);
    INSERT INTO adjuntos (orden_id, archivo) VALUES (1, 'a.jpg');
    INSERT INTO gastos (orden_id) VALUES (1);
    INSERT INTO ventas (cliente_id) VALUES (1);
    INSERT INTO venta_items (venta_id) VALUES (1);
  )SQL"));
  // Each statement breaks one rule: a settings row with an id other than 1, a second one with id
  // 1, a client without a name, an attachment without its file, and an expense for an order that
  // doesn't exist. The last is refused only while foreign keys are switched on for the connection.
  for (const char* malo :
       {"INSERT INTO taller_info (id) VALUES (2)", "INSERT INTO taller_info (id) VALUES (1)",
        "INSERT INTO clientes (telefono) VALUES ('1')",
        "INSERT INTO adjuntos (orden_id) VALUES (1)",
        "INSERT INTO gastos (orden_id) VALUES (999)"}) {
    EXPECT_FALSE(ejecutar(base, malo).has_value()) << malo;
  }
  // Deleting a client must not take its history along: the order and the sale stay, with their
  // client reference set to NULL.
  ASSERT_TRUE(ejecutar(base, "DELETE FROM clientes WHERE id = 1"));
  EXPECT_EQ(consulta(base, "SELECT ifnull(cliente_id, 'NULL') FROM ordenes"), "NULL");
  EXPECT_EQ(consulta(base, "SELECT ifnull(cliente_id, 'NULL') FROM ventas"), "NULL");
  // Orders and sales do own their rows: deleting them must also remove the attachment, the expense
  // and the sale item.
  ASSERT_TRUE(ejecutar(base, "DELETE FROM ordenes WHERE id = 1; DELETE FROM ventas WHERE id = 1"));
  // Three counts are joined into one text, so "000" means that all three tables are empty; an item
  // left behind by the sale would give "001".
  EXPECT_EQ(consulta(base,
                     "SELECT (SELECT count(*) FROM adjuntos) || (SELECT count(*) FROM gastos) "
                     "|| (SELECT count(*) FROM venta_items)"),
            "000");
  // Identifiers are never reused after a delete.
  ASSERT_TRUE(ejecutar(base, "INSERT INTO ordenes (equipo) VALUES ('x')"));
  // The table was empty before this insert, so without AUTOINCREMENT the new order would have got
  // id 1 again, the number of the deleted one.
  EXPECT_EQ(consulta(base, "SELECT id FROM ordenes"), "2");
}

TEST(DB, UnArchivoQueNoEsBaseDeDatos) {
  CarpetaTemporal t;
  auto ruta = t.ruta / "taller.db";
  // The stream is a temporary, so it is closed and the text is on file by the end of this
  // statement, before Open reads it. The length matters because a SQLite header takes 100 bytes,
  // and the filling puts the file well past that.
  std::ofstream(ruta) << "esto no es una base de datos, pero ocupa más de cien bytes: "
                      << std::string(200, 'x');
  auto d = db::DB::Open(ruta.string());
  ASSERT_FALSE(d.has_value());
  // SQLite doesn't read the file when it opens it, so bad contents only show at the first real
  // access, and the error carries the message of that later step. Looking for the prefix with
  // `rfind` at position 0 is a starts-with test that leaves SQLite's own wording free.
  EXPECT_EQ(d.error().texto.rfind("conectar con la base de datos: ", 0), 0u) << d.error().texto;
  // SQLite creates a missing file but not missing folders, so this path fails already at the
  // opening itself and must give the other message.
  auto carpeta = db::DB::Open((t.ruta / "no" / "existe" / "taller.db").string());
  ASSERT_FALSE(carpeta.has_value());
  EXPECT_EQ(carpeta.error().texto.rfind("abrir base de datos: ", 0), 0u) << carpeta.error().texto;
}

// A bind the statement cannot take fails the statement instead of running it
// with that parameter left NULL.
TEST(DB, CadaEnlaceSeComprueba) {
  CarpetaTemporal t;
  auto d = db::DB::Open((t.ruta / "taller.db").string());
  ASSERT_TRUE(d.has_value()) << d.error().texto;
  // One lease is kept for the whole test because both the temporary table and the length limit set
  // below belong to a single connection; another lease might not see them.
  auto c = (*d)->tomar();
  ASSERT_TRUE(c.has_value());
  ASSERT_TRUE(c->script("CREATE TEMP TABLE t (x, y)"));
  // Strings and blobs above 64 bytes are refused by the engine at bind time.
  sqlite3_limit(c->crudo(), SQLITE_LIMIT_LENGTH, 64);
  // One byte over the limit of 64, the smallest size that must be refused.
  const std::string largo(65, 'x');
  // The cases call `ejecutar` with different numbers and types of values, so each call is wrapped
  // in a function without arguments. The lambdas hold references to `c` and `largo`, which outlive
  // the loop.
  struct Caso {
    const char* nombre;
    std::function<Resultado<void>()> ejecutar;
    bool ok;
  };
  // The number of values must fit the number of parameters, not of question marks: ?1 written
  // twice is one parameter and takes one value. A vector is spread over several parameters, so
  // three texts for two places is one too many.
  for (const auto& caso : std::vector<Caso>{
           {"uno por parámetro",
            [&] { return c->ejecutar("INSERT INTO t VALUES (?, ?)", "a", int64_t{1}); }, true},
           {"?1 dos veces, un valor",
            [&] { return c->ejecutar("INSERT INTO t VALUES (?1, ?1)", "b"); }, true},
           {"un valor de más",
            [&] { return c->ejecutar("INSERT INTO t VALUES (?, ?)", "c", 1, 2); }, false},
           {"valores sin parámetros", [&] { return c->ejecutar("INSERT INTO t VALUES (1, 2)", 3); },
            false},
           {"lista de textos de más",
            [&] {
              return c->ejecutar("INSERT INTO t VALUES (?, ?)",
                                 std::vector<std::string>{"d", "e", "f"});
            },
            false},
           {"texto demasiado largo",
            [&] { return c->ejecutar("INSERT INTO t VALUES (?, 'g')", largo); }, false},
           {"blob demasiado largo",
            [&] { return c->ejecutar("INSERT INTO t VALUES ('h', ?)", db::Blob{largo}); }, false},
       }) {
    // Rows from earlier cases stay in the table, so each case is judged by the difference: the
    // second good case goes from 1 to 2, and a refused one must leave the count as it was.
    auto antes = c->unaFila("SELECT count(*) FROM temp.t")->entero(0);
    auto r = caso.ejecutar();
    EXPECT_EQ(r.has_value(), caso.ok) << caso.nombre;
    if (!r) {
      // The message must come from binding; any other error would mean that the statement was
      // refused for a different reason than the one under test.
      EXPECT_NE(r.error().texto.find("enlazar ?"), std::string::npos) << r.error().texto;
    }
    auto despues = c->unaFila("SELECT count(*) FROM temp.t")->entero(0);
    EXPECT_EQ(despues - antes, caso.ok ? 1 : 0) << caso.nombre << ": no row may be written";
  }
}

// The query helpers: every row in order, the first row, and no row told apart
// from a failed query.
TEST(DB, AyudasDeConsulta) {
  CarpetaTemporal t;
  auto d = db::DB::Open((t.ruta / "taller.db").string());
  ASSERT_TRUE(d.has_value()) << d.error().texto;
  auto& base = **d;
  // A single statement inserts all three into an empty table, so Ana, Beto and Ciro get ids 1, 2
  // and 3, which the lookups below depend on.
  ASSERT_TRUE(
      base.ejecutar("INSERT INTO clientes (nombre) VALUES (?), (?), (?)", "Ana", "Beto", "Ciro"));
  // Turns the current row into a value. The helpers take it right after the SQL, and whatever
  // follows it is bound to the parameters.
  auto nombre = [](const db::Sentencia& st) { return st.texto(0); };

  // The descending order is the reverse of the insertion order, so the result shows that the list
  // keeps the order of the query. The comparison is strict, so Ana herself is left out.
  auto todos = base.lista("SELECT nombre FROM clientes WHERE nombre > ? ORDER BY nombre DESC",
                          nombre, "Ana");
  ASSERT_TRUE(todos.has_value()) << todos.error().texto;
  EXPECT_EQ(*todos, (std::vector<std::string>{"Ciro", "Beto"}));

  auto uno = base.una("SELECT nombre FROM clientes WHERE id = ?", nombre, 2);
  ASSERT_TRUE(uno.has_value());
  EXPECT_EQ(*uno, "Beto");

  // With `una` a missing row is an error marked `noEncontrado`. With `quizas` the same lookup
  // succeeds and holds an empty optional: the outer `has_value` says that the query ran, the inner
  // one that a row was found.
  auto ninguno = base.una("SELECT nombre FROM clientes WHERE id = ?", nombre, 99);
  ASSERT_FALSE(ninguno.has_value());
  EXPECT_TRUE(ninguno.error().noEncontrado);
  auto quizas = base.quizas("SELECT nombre FROM clientes WHERE id = ?", nombre, 99);
  ASSERT_TRUE(quizas.has_value());
  EXPECT_FALSE(quizas->has_value());

  // A broken query and a bad bind are errors, never "not found" or an empty list.
  for (auto r : {base.una("SELECT nombre FROM nada WHERE id = ?", nombre, 1),
                 base.una("SELECT nombre FROM clientes WHERE id = ?", nombre, 1, 2)}) {
    ASSERT_FALSE(r.has_value());
    EXPECT_FALSE(r.error().noEncontrado) << r.error().texto;
  }
  // The query has no parameters, so the extra value must make the call fail, even though the three
  // clients could have been listed without it.
  EXPECT_FALSE(base.lista("SELECT nombre FROM clientes", nombre, "sobra").has_value());
}

namespace {

// A copy of a kept database made by the program at an earlier schema version.
// Versions released together on one day share the file of the first.
bool hayArchivoDeVersion(int version) {
  return fs::exists(fs::path(FUENTES_DIR) / "tests" / "datos" / ("v" + std::to_string(version)));
}

// Tests work on a copy in the temporary folder because opening a file migrates it, and the kept
// one must stay at its old version for later runs. Each version gets its own subfolder, so the
// file keeps the name taller.db.
std::string copiaDeVersion(const CarpetaTemporal& t, int version) {
  auto origen = fs::path(FUENTES_DIR) / "tests" / "datos" / ("v" + std::to_string(version));
  auto destino = t.ruta / ("v" + std::to_string(version));
  fs::create_directories(destino);
  fs::copy_file(origen / "taller.db", destino / "taller.db");
  return (destino / "taller.db").string();
}

}  // namespace

// A file of an older schema is copied whole before it is migrated; a current,
// new or missing one is not.
TEST(DB, CopiaAntesDeMigrarSoloLoQueSeVaAMigrar) {
  // The current version is left out on purpose, since a file already at that version has nothing
  // to migrate and so gets no copy.
  for (int version = 0; version < db::DB::versionActual(); ++version) {
    if (!hayArchivoDeVersion(version)) continue;
    CarpetaTemporal t;
    auto ruta = copiaDeVersion(t, version);
    auto destino = t.ruta / "antes.db";
    // The result has two levels: an error when the check or the copy fails, and otherwise a bool
    // telling whether a copy was made. That is why the value is tested apart from `has_value`.
    auto r = db::DB::CopiarSiHayQueMigrar(ruta, destino.string());
    ASSERT_TRUE(r.has_value()) << "v" << version << ": " << r.error().texto;
    EXPECT_TRUE(*r) << "v" << version;
    // The copy is checked as a database of its own: it must pass the integrity check and hold the
    // three orders of the kept file.
    EXPECT_EQ(integridad(destino), "ok") << "v" << version;
    EXPECT_EQ(filas(destino, "ordenes"), 3) << "v" << version;
    // Copying changed nothing: the original still migrates from its version.
    EXPECT_TRUE(db::DB::Open(ruta).has_value()) << "v" << version;
    // The Open above has brought the file up to date, so the same call now answers false and must
    // not leave a file behind at the target path.
    EXPECT_FALSE(*db::DB::CopiarSiHayQueMigrar(ruta, (t.ruta / "otra.db").string()))
        << "v" << version << " ya migrada";
    EXPECT_FALSE(fs::exists(t.ruta / "otra.db")) << "v" << version;
  }
  CarpetaTemporal t;
  auto nueva = t.ruta / "nueva.db";
  for (int vez = 0; vez < 2; ++vez) {  // missing, then made empty by a first open
    auto r = db::DB::CopiarSiHayQueMigrar(nueva.string(), (t.ruta / "copia.db").string());
    ASSERT_TRUE(r.has_value()) << vez << ": " << r.error().texto;
    EXPECT_FALSE(*r) << vez;
    EXPECT_FALSE(fs::exists(t.ruta / "copia.db")) << vez;
    if (vez == 0) {
      sqlite3* c = nullptr;
      // Plain SQLite is used so that the file exists without any schema; `db::DB::Open` would have
      // filled it in, and the second turn would not test an empty file.
      ASSERT_EQ(sqlite3_open(nueva.string().c_str(), &c), SQLITE_OK);
      sqlite3_close(c);
    }
  }
}

// Every earlier version kept in tests/datos reaches the current one with its
// records intact and the search index filled from them.
TEST(DB, MigraCadaVersionAnterior) {
  for (int version = 0; version < db::DB::versionActual(); ++version) {
    if (!hayArchivoDeVersion(version)) continue;
    CarpetaTemporal t;
    auto ruta = copiaDeVersion(t, version);
    // Declared outside the block because it is compared after the first database has been closed
    // and the file opened again.
    std::string esquema;
    {
      auto d = db::DB::Open(ruta);
      ASSERT_TRUE(d.has_value()) << "v" << version << ": " << d.error().texto;
      auto& base = **d;
      EXPECT_EQ(consulta(base, "PRAGMA user_version"), std::to_string(db::DB::versionActual()))
          << "v" << version;
      EXPECT_EQ(consulta(base, "SELECT nombre FROM clientes ORDER BY id"),
                "Doménica MUÑOZ,Luis Peña")
          << "v" << version;
      // "099 123 4567" and "0987654321": the national numbers, keyed in reverse.
      EXPECT_EQ(consulta(base, "SELECT telefono_clave FROM clientes ORDER BY id"),
                "765432199,123456789")
          << "v" << version;
      EXPECT_EQ(consulta(base, "SELECT id || ':' || estado FROM ordenes ORDER BY id"),
                "1:reparacion,2:recibido,3:recibido")
          << "v" << version;
      // A shop with records is past its first run; its orders have no promise yet.
      EXPECT_EQ(consulta(base, "SELECT configurado FROM taller_info"), "1") << "v" << version;
      // It keeps writing amounts as before ($80,000.00) until its owner chooses.
      EXPECT_EQ(consulta(base,
                         "SELECT moneda_simbolo || moneda_decimales || moneda_miles || "
                         "moneda_decimal || moneda_espacio FROM taller_info"),
                "$2,.0")
          << "v" << version;
      // The three columns are joined before the comparison, so an order counts as soon as one of
      // them holds text; zero means that all of them are empty in every order.
      EXPECT_EQ(consulta(base,
                         "SELECT count(*) FROM ordenes WHERE accesorios || condicion || "
                         "fecha_prometida <> ''"),
                "0")
          << "v" << version;
      // The index holds folded text: no accents, lower case, and phone numbers without spaces.
      // MATCH gets the term as written here, so "danado" finds order 3 while "dañado" finds
      // nothing. Code that searches this index has to fold its term first.
      for (auto [busca, ids] : std::vector<std::pair<std::string, std::string>>{{"munoz", "1"},
                                                                                {"0991234567", "1"},
                                                                                {"pena", "2"},
                                                                                {"dañado", ""},
                                                                                {"danado", "3"},
                                                                                {"9012345", "1"}}) {
        // The inner double quotes make the term a single full-text string, so nothing in it is
        // read as query syntax. The row ids are the order ids, and sorting them makes the joined
        // text comparable.
        EXPECT_EQ(consulta(base, "SELECT rowid FROM ordenes_busqueda WHERE texto MATCH '\"" +
                                     busca + "\"' ORDER BY rowid"),
                  ids)
            << "v" << version << " " << busca;
      }
      EXPECT_EQ(consulta(base,
                         "SELECT rowid FROM clientes_busqueda WHERE texto MATCH "
                         "'\"domenica\"'"),
                "1")
          << "v" << version;
      // Only the search index's triggers stay; those a restored file brought
      // (v2 carries a trigger and a view of someone else's) are gone.
      EXPECT_EQ(consulta(base,
                         "SELECT count(*) FROM sqlite_master WHERE name IN ('planta', 'vista "
                         "\"rara\"')"),
                "0")
          << "v" << version;
      // The counts by state start from the orders the file already had.
      EXPECT_EQ(consulta(base,
                         "SELECT group_concat(estado || ':' || ordenes) FROM "
                         "(SELECT * FROM cifras_estado ORDER BY estado)"),
                "recibido:2,reparacion:1")
          << "v" << version;
      // Taken after the migration and before the block closes the database, to be compared with
      // the schema after the next start.
      esquema = consulta(base, "SELECT group_concat(sql, ';') FROM sqlite_master");
    }
    // A second start finds nothing left to do.
    auto d = db::DB::Open(ruta);
    ASSERT_TRUE(d.has_value()) << d.error().texto;
    EXPECT_EQ(consulta(**d, "SELECT group_concat(sql, ';') FROM sqlite_master"), esquema);
    // One index row per order: filling the index again on the second start would show up here as a
    // count other than 3.
    EXPECT_EQ(consulta(**d, "SELECT count(*) FROM ordenes_busqueda"), "3");
  }
}

// A migration that fails leaves the file whole at the version before it, and a
// file of a version this program does not know is refused untouched.
TEST(DB, VersionQueNoSePuedeAplicar) {
  CarpetaTemporal t;
  auto ruta = (t.ruta / "taller.db").string();
  {
    // Starts from a complete file at the current version and takes parts away, and the block
    // closes it so that the next Open meets it like a file from disk.
    auto d = db::DB::Open(ruta);
    ASSERT_TRUE(d.has_value());
    // Back to version 1 but for one index of version 2, which then clashes
    // with the migration half-way through.
    ASSERT_TRUE(ejecutar(**d, R"SQL(
      DROP TABLE ordenes_busqueda; DROP TABLE clientes_busqueda; DROP INDEX idx_clientes_nombre;
      DROP TABLE ordenes_por_indexar; DROP TABLE clientes_por_indexar;
      DROP TRIGGER ordenes_busqueda_alta; DROP TRIGGER ordenes_busqueda_cambio;
      DROP TRIGGER ordenes_busqueda_baja; DROP TRIGGER clientes_busqueda_alta;
      DROP TRIGGER clientes_busqueda_cambio; DROP TRIGGER clientes_busqueda_baja;
      PRAGMA user_version = 1)SQL"));
  }
  {
    // The message must name the version and the step that failed, not just carry SQLite's error.
    auto d = db::DB::Open(ruta);
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error().texto.rfind("migrar a la versión 2 (índice de búsqueda): ", 0), 0u)
        << d.error().texto;
  }
  sqlite3* s = nullptr;
  // The file is inspected through plain SQLite because `db::DB::Open` refuses it, and would try
  // the migration again.
  ASSERT_EQ(sqlite3_open(ruta.c_str(), &s), SQLITE_OK);
  // Gives the first column of the first row. The text belongs to the statement, so it is copied
  // into `out` before `sqlite3_finalize` frees it.
  auto leer = [&](const char* sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(s, sql, -1, &st, nullptr);
    std::string out = sqlite3_step(st) == SQLITE_ROW
                          ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0))
                          : "";
    sqlite3_finalize(st);
    return out;
  };
  // The version number and the tables must agree: still version 1, and no search table of version
  // 2 left behind. A half-applied migration would fail one of the two.
  EXPECT_EQ(leer("PRAGMA user_version"), "1");
  EXPECT_EQ(leer("SELECT count(*) FROM sqlite_master WHERE name = 'clientes_busqueda'"), "0");
  // Any number above `versionActual()` would do; 99 stands for a file written by a later program,
  // and the error must quote that number.
  sqlite3_exec(s, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
  sqlite3_close(s);
  auto d = db::DB::Open(ruta);
  ASSERT_FALSE(d.has_value());
  EXPECT_NE(d.error().texto.find("versión más nueva de Brevion (99)"), std::string::npos)
      << d.error().texto;
}

// Another program (the sqlite3 shell, a repair script) writes orders and
// clients without the program's folding function: its rows are noted, not
// refused, and reach the index at the next start.
TEST(DB, EscriturasDeOtroProgramaLleganAlIndice) {
  CarpetaTemporal t;
  auto ruta = (t.ruta / "taller.db").string();
  {
    auto d = db::DB::Open(ruta);
    ASSERT_TRUE(d.has_value());
    // The program itself writes and indexes client 1 with order 1, so the changes made below from
    // outside have something already indexed to make stale.
    ASSERT_TRUE(ejecutar(**d,
                         "INSERT INTO clientes (nombre) VALUES ('Ana'); "
                         "INSERT INTO ordenes (cliente_id, marca) VALUES (1, 'Nokia')"));
  }
  sqlite3* s = nullptr;
  ASSERT_EQ(sqlite3_open(ruta.c_str(), &s), SQLITE_OK);
  char* msg = nullptr;
  // Renaming client 1 must refresh order 1 too, because an order is also found by its client's
  // name. The Xiaomi order becomes 2 and the Alcatel one 3. The delete of 'Nada' matches no row
  // and must still work. Client 2 is added, used and deleted before the program opens the file
  // again, so the index must cope with a noted client that no longer exists.
  int rc = sqlite3_exec(s, R"SQL(
    UPDATE clientes SET nombre = 'Íñigo Peña' WHERE id = 1;
    INSERT INTO ordenes (marca, imei) VALUES ('Xiaomi', '86-0001');
    DELETE FROM ordenes WHERE marca = 'Nada';
    INSERT INTO clientes (nombre) VALUES ('Zoe');
    INSERT INTO ordenes (cliente_id, marca) VALUES (2, 'Alcatel');
    DELETE FROM clientes WHERE id = 2;
  )SQL",
                        nullptr, nullptr, &msg);
  EXPECT_EQ(rc, SQLITE_OK) << (msg ? msg : "");
  // SQLite allocated the message, so SQLite must free it; on success it is null, which
  // `sqlite3_free` accepts.
  sqlite3_free(msg);
  sqlite3_close(s);
  auto d = db::DB::Open(ruta);
  ASSERT_TRUE(d.has_value()) << d.error().texto;
  // Finding nothing matters as much as finding: "ana" must be gone after the rename, and "zoe"
  // must not linger after the delete, while order 3 is still found by its brand. "860001" finds
  // the IMEI written as 86-0001, since the hyphen is dropped when indexing.
  for (auto [busca, ids] : std::vector<std::pair<std::string, std::string>>{{"inigo", "1"},
                                                                            {"ana", ""},
                                                                            {"860001", "2"},
                                                                            {"xiaomi", "2"},
                                                                            {"nokia", "1"},
                                                                            {"zoe", ""},
                                                                            {"alcatel", "3"}}) {
    EXPECT_EQ(consulta(**d, "SELECT rowid FROM ordenes_busqueda WHERE texto MATCH '\"" + busca +
                                "\"' ORDER BY rowid"),
              ids)
        << busca;
  }
  EXPECT_EQ(consulta(**d, "SELECT rowid FROM clientes_busqueda WHERE texto MATCH '\"pena\"'"), "1");
  // Once indexed, the noted orders are cleared from the waiting table, so the next start doesn't
  // do the same work again.
  EXPECT_EQ(consulta(**d, "SELECT count(*) FROM ordenes_por_indexar"), "0");
}
