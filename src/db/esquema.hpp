#pragma once
// The schema: every table, index and default of the shop's records, as the
// numbered migrations of db.cpp build it. A change to the schema is a new
// migration at the end; the texts here are never edited once released.
namespace db {

// Version 1: the tables as every file before numbered versions had them.
// Written with IF NOT EXISTS because a file of that time may hold some of it.

inline constexpr const char* kEsquema = R"SQL(
CREATE TABLE IF NOT EXISTS clientes (
  id        INTEGER PRIMARY KEY AUTOINCREMENT,
  nombre    TEXT NOT NULL,
  telefono  TEXT NOT NULL DEFAULT '',
  email     TEXT NOT NULL DEFAULT '',
  notas     TEXT NOT NULL DEFAULT '',
  creado_en TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);

CREATE TABLE IF NOT EXISTS ordenes (
  id                   INTEGER PRIMARY KEY AUTOINCREMENT,
  cliente_id           INTEGER REFERENCES clientes(id) ON DELETE SET NULL,
  equipo               TEXT NOT NULL DEFAULT '',
  marca                TEXT NOT NULL DEFAULT '',
  modelo               TEXT NOT NULL DEFAULT '',
  imei                 TEXT NOT NULL DEFAULT '',
  problema             TEXT NOT NULL DEFAULT '',
  diagnostico          TEXT NOT NULL DEFAULT '',
  estado               TEXT NOT NULL DEFAULT 'recibido',
  costo                REAL NOT NULL DEFAULT 0,  -- price agreed with the client
  abono                REAL NOT NULL DEFAULT 0,  -- paid so far
  patron               TEXT NOT NULL DEFAULT '', -- encrypted when a key exists
  pin                  TEXT NOT NULL DEFAULT '', -- encrypted when a key exists
  notas                TEXT NOT NULL DEFAULT '',
  firma                BLOB,                     -- client's signature, PNG
  devolucion_motivo    TEXT NOT NULL DEFAULT '',
  devolucion_detalle   TEXT NOT NULL DEFAULT '',
  devolucion_reembolso REAL NOT NULL DEFAULT 0,
  creado_en            TEXT NOT NULL DEFAULT (datetime('now','localtime')),
  actualizado_en       TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);
CREATE INDEX IF NOT EXISTS idx_ordenes_estado ON ordenes(estado);
CREATE INDEX IF NOT EXISTS idx_ordenes_cliente ON ordenes(cliente_id);
-- Periods (the report) select orders by intake time.
CREATE INDEX IF NOT EXISTS idx_ordenes_creado ON ordenes(creado_en);
-- Intake recognises a device that came before by its IMEI or serial.
CREATE INDEX IF NOT EXISTS idx_ordenes_imei ON ordenes(imei);
-- The money owed (home board) reads only the orders that owe something.
CREATE INDEX IF NOT EXISTS idx_ordenes_debe ON ordenes(estado)
  WHERE costo - abono > 0.005 AND estado <> 'devuelto';

-- Photos and videos of an order; the file lives in the attachments folder.
CREATE TABLE IF NOT EXISTS adjuntos (
  id        INTEGER PRIMARY KEY AUTOINCREMENT,
  orden_id  INTEGER NOT NULL REFERENCES ordenes(id) ON DELETE CASCADE,
  nombre    TEXT NOT NULL DEFAULT '',
  mime      TEXT NOT NULL DEFAULT '',
  archivo   TEXT NOT NULL,
  tamano    INTEGER NOT NULL DEFAULT 0,
  creado_en TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);
CREATE INDEX IF NOT EXISTS idx_adjuntos_orden ON adjuntos(orden_id);

-- What a repair cost the shop (the price to the client is ordenes.costo).
CREATE TABLE IF NOT EXISTS gastos (
  id          INTEGER PRIMARY KEY AUTOINCREMENT,
  orden_id    INTEGER NOT NULL REFERENCES ordenes(id) ON DELETE CASCADE,
  tipo        TEXT NOT NULL DEFAULT 'Repuesto',
  descripcion TEXT NOT NULL DEFAULT '',
  cantidad    REAL NOT NULL DEFAULT 1,
  costo_unit  REAL NOT NULL DEFAULT 0,
  proveedor   TEXT NOT NULL DEFAULT '',
  observacion TEXT NOT NULL DEFAULT '',
  creado_en   TEXT NOT NULL DEFAULT (datetime('now','localtime')),
  producto_id INTEGER
);
CREATE INDEX IF NOT EXISTS idx_gastos_orden ON gastos(orden_id);

CREATE TABLE IF NOT EXISTS productos (
  id             INTEGER PRIMARY KEY AUTOINCREMENT,
  nombre         TEXT NOT NULL DEFAULT '',
  categoria      TEXT NOT NULL DEFAULT 'repuesto',
  sku            TEXT NOT NULL DEFAULT '',
  precio         REAL NOT NULL DEFAULT 0,  -- sale price
  costo          REAL NOT NULL DEFAULT 0,  -- purchase cost
  stock          REAL NOT NULL DEFAULT 0,
  stock_min      REAL NOT NULL DEFAULT 0,
  proveedor      TEXT NOT NULL DEFAULT '',
  notas          TEXT NOT NULL DEFAULT '',
  creado_en      TEXT NOT NULL DEFAULT (datetime('now','localtime')),
  actualizado_en TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);
CREATE INDEX IF NOT EXISTS idx_productos_cat ON productos(categoria);

CREATE TABLE IF NOT EXISTS ventas (
  id             INTEGER PRIMARY KEY AUTOINCREMENT,
  cliente_id     INTEGER REFERENCES clientes(id) ON DELETE SET NULL,
  cliente_nombre TEXT NOT NULL DEFAULT '',
  total          REAL NOT NULL DEFAULT 0,
  creado_en      TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);
CREATE INDEX IF NOT EXISTS idx_ventas_creado ON ventas(creado_en);

CREATE TABLE IF NOT EXISTS venta_items (
  id          INTEGER PRIMARY KEY AUTOINCREMENT,
  venta_id    INTEGER NOT NULL REFERENCES ventas(id) ON DELETE CASCADE,
  producto_id INTEGER,
  nombre      TEXT NOT NULL DEFAULT '',  -- product name at the time of the sale
  cantidad    REAL NOT NULL DEFAULT 1,
  precio_unit REAL NOT NULL DEFAULT 0,
  costo_unit  REAL NOT NULL DEFAULT 0,
  subtotal    REAL NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_venta_items_venta ON venta_items(venta_id);

-- The shop's details, logo and access code: exactly one row.
CREATE TABLE IF NOT EXISTS taller_info (
  id            INTEGER PRIMARY KEY CHECK (id = 1),
  nombre        TEXT NOT NULL DEFAULT '',
  direccion     TEXT NOT NULL DEFAULT '',
  telefono      TEXT NOT NULL DEFAULT '',
  ruc           TEXT NOT NULL DEFAULT '',
  codigo_pais   TEXT NOT NULL DEFAULT '593',
  pie           TEXT NOT NULL DEFAULT '',
  garantia      TEXT NOT NULL DEFAULT '',
  horario       TEXT NOT NULL DEFAULT '',
  logo          BLOB,
  logo_mime     TEXT NOT NULL DEFAULT '',
  codigo_acceso TEXT NOT NULL DEFAULT ''
);
INSERT OR IGNORE INTO taller_info (id) VALUES (1);
)SQL";

// Version 2: the search index and the indexes of pages and stat cards. Each
// order and client has one row of folded text (db/busqueda.hpp) under its own
// id. Triggers only note which rows changed, in plain SQL, so that any writer
// (the program, a tool, the sqlite3 shell) keeps the index honest; the
// program refolds the noted rows at start-up and before every search
// (db::ponerIndiceAlDia), with its own folding function.
inline constexpr const char* kIndiceBusqueda = R"SQL(
CREATE VIRTUAL TABLE ordenes_busqueda USING fts5(texto, tokenize = 'trigram');
CREATE VIRTUAL TABLE clientes_busqueda USING fts5(texto, tokenize = 'trigram');
CREATE TABLE ordenes_por_indexar (id INTEGER PRIMARY KEY);
CREATE TABLE clientes_por_indexar (id INTEGER PRIMARY KEY);
-- Client pages go by name, then id.
CREATE INDEX idx_clientes_nombre ON clientes(nombre COLLATE NOCASE, id);
-- The money still owed: only the orders that owe some, never the whole table.
CREATE INDEX idx_ordenes_pendientes ON ordenes(costo, abono) WHERE costo > abono;

CREATE TRIGGER ordenes_busqueda_alta AFTER INSERT ON ordenes BEGIN
  INSERT INTO ordenes_por_indexar (id)
  SELECT new.id WHERE new.id NOT IN (SELECT id FROM ordenes_por_indexar);
END;
CREATE TRIGGER ordenes_busqueda_cambio
AFTER UPDATE OF cliente_id, equipo, marca, modelo, imei, problema ON ordenes BEGIN
  INSERT INTO ordenes_por_indexar (id)
  SELECT new.id WHERE new.id NOT IN (SELECT id FROM ordenes_por_indexar);
END;
CREATE TRIGGER ordenes_busqueda_baja AFTER DELETE ON ordenes BEGIN
  INSERT INTO ordenes_por_indexar (id)
  SELECT old.id WHERE old.id NOT IN (SELECT id FROM ordenes_por_indexar);
END;
CREATE TRIGGER clientes_busqueda_alta AFTER INSERT ON clientes BEGIN
  INSERT INTO clientes_por_indexar (id)
  SELECT new.id WHERE new.id NOT IN (SELECT id FROM clientes_por_indexar);
END;
-- A client's new name or phone is also in the index rows of their orders.
CREATE TRIGGER clientes_busqueda_cambio AFTER UPDATE OF nombre, telefono ON clientes BEGIN
  INSERT INTO clientes_por_indexar (id)
  SELECT new.id WHERE new.id NOT IN (SELECT id FROM clientes_por_indexar);
  INSERT INTO ordenes_por_indexar (id) SELECT id FROM ordenes
  WHERE cliente_id = new.id AND id NOT IN (SELECT id FROM ordenes_por_indexar);
END;
CREATE TRIGGER clientes_busqueda_baja AFTER DELETE ON clientes BEGIN
  INSERT INTO clientes_por_indexar (id)
  SELECT old.id WHERE old.id NOT IN (SELECT id FROM clientes_por_indexar);
END;

INSERT INTO ordenes_busqueda (rowid, texto)
SELECT o.id, texto_busqueda(o.equipo, o.marca, o.modelo, o.imei, o.problema, c.nombre, c.telefono)
FROM ordenes o LEFT JOIN clientes c ON c.id = o.cliente_id;
INSERT INTO clientes_busqueda (rowid, texto) SELECT id, texto_busqueda(nombre, telefono) FROM clientes;
INSERT INTO ordenes_busqueda (ordenes_busqueda) VALUES ('optimize');
INSERT INTO clientes_busqueda (clientes_busqueda) VALUES ('optimize');
)SQL";

// Version 4: what the home and the reports read without a scan that grows
// with the years. The orders and the money owed per state are kept in
// cifras_estado by triggers, in the same transaction as the change that moves
// them (any writer, the program or the sqlite3 shell, keeps them true). The
// money is kept in whole cents, so the sum never drifts however many changes
// it goes through: an amount is what the client pays, to the cent.
// An order owes when its balance is over half a cent and it was not returned.
inline constexpr const char* kCifrasEstado = R"SQL(
CREATE TABLE cifras_estado (
  estado    TEXT PRIMARY KEY,
  ordenes   INTEGER NOT NULL DEFAULT 0,
  con_saldo INTEGER NOT NULL DEFAULT 0,
  centavos  INTEGER NOT NULL DEFAULT 0
) WITHOUT ROWID;

INSERT INTO cifras_estado (estado, ordenes, con_saldo, centavos)
SELECT estado, count(*),
       count(CASE WHEN costo - abono > 0.005 AND estado <> 'devuelto' THEN 1 END),
       coalesce(sum(CASE WHEN costo - abono > 0.005 AND estado <> 'devuelto'
                    THEN CAST(round((costo - abono) * 100) AS INTEGER) END), 0)
FROM ordenes GROUP BY estado;

CREATE TRIGGER cifras_estado_alta AFTER INSERT ON ordenes BEGIN
  INSERT INTO cifras_estado (estado, ordenes, con_saldo, centavos)
  VALUES (new.estado, 1, new.costo - new.abono > 0.005 AND new.estado <> 'devuelto',
          CASE WHEN new.costo - new.abono > 0.005 AND new.estado <> 'devuelto'
          THEN CAST(round((new.costo - new.abono) * 100) AS INTEGER) ELSE 0 END)
  ON CONFLICT (estado) DO UPDATE SET ordenes = ordenes + excluded.ordenes,
    con_saldo = con_saldo + excluded.con_saldo, centavos = centavos + excluded.centavos;
END;
CREATE TRIGGER cifras_estado_baja AFTER DELETE ON ordenes BEGIN
  UPDATE cifras_estado SET ordenes = ordenes - 1,
    con_saldo = con_saldo - (old.costo - old.abono > 0.005 AND old.estado <> 'devuelto'),
    centavos = centavos - CASE WHEN old.costo - old.abono > 0.005 AND old.estado <> 'devuelto'
               THEN CAST(round((old.costo - old.abono) * 100) AS INTEGER) ELSE 0 END
  WHERE estado = old.estado;
END;
CREATE TRIGGER cifras_estado_cambio AFTER UPDATE OF estado, costo, abono ON ordenes BEGIN
  UPDATE cifras_estado SET ordenes = ordenes - 1,
    con_saldo = con_saldo - (old.costo - old.abono > 0.005 AND old.estado <> 'devuelto'),
    centavos = centavos - CASE WHEN old.costo - old.abono > 0.005 AND old.estado <> 'devuelto'
               THEN CAST(round((old.costo - old.abono) * 100) AS INTEGER) ELSE 0 END
  WHERE estado = old.estado;
  INSERT INTO cifras_estado (estado, ordenes, con_saldo, centavos)
  VALUES (new.estado, 1, new.costo - new.abono > 0.005 AND new.estado <> 'devuelto',
          CASE WHEN new.costo - new.abono > 0.005 AND new.estado <> 'devuelto'
          THEN CAST(round((new.costo - new.abono) * 100) AS INTEGER) ELSE 0 END)
  ON CONFLICT (estado) DO UPDATE SET ordenes = ordenes + excluded.ordenes,
    con_saldo = con_saldo + excluded.con_saldo, centavos = centavos + excluded.centavos;
END;

-- The owed list, newest first, whole or for one state.
CREATE INDEX idx_ordenes_saldo ON ordenes(id)
  WHERE costo - abono > 0.005 AND estado <> 'devuelto';
CREATE INDEX idx_ordenes_saldo_estado ON ordenes(estado, id)
  WHERE costo - abono > 0.005 AND estado <> 'devuelto';
DROP INDEX IF EXISTS idx_ordenes_debe;
-- Ready for pickup, waiting longest first.
CREATE INDEX idx_ordenes_listos ON ordenes(actualizado_en, id) WHERE estado = 'listo';
-- Still in the shop's hands, oldest first (the late ones).
CREATE INDEX idx_ordenes_en_taller ON ordenes(creado_en, id)
  WHERE estado IN ('recibido', 'presupuestado', 'reparacion');
-- A period's figures read from indexes alone (an order row holds its
-- signature: reading the rows of a year touched megabytes).
CREATE INDEX idx_ordenes_periodo ON ordenes(creado_en, estado, equipo, costo, abono);
DROP INDEX IF EXISTS idx_ordenes_creado;
CREATE INDEX idx_gastos_orden_costo ON gastos(orden_id, cantidad, costo_unit);
DROP INDEX IF EXISTS idx_gastos_orden;
CREATE INDEX idx_ventas_periodo ON ventas(creado_en, total);
DROP INDEX IF EXISTS idx_ventas_creado;
CREATE INDEX idx_venta_items_costo ON venta_items(venta_id, costo_unit, cantidad);
DROP INDEX IF EXISTS idx_venta_items_venta;
-- Inventory pages go by name, then id.
CREATE INDEX idx_productos_nombre ON productos(nombre COLLATE NOCASE, id);
)SQL";

// Version 5: a version number on every record edited in a form (a save
// based on an older one is refused), the phone key of each client, the
// moments of delivery and return, and the warranty and message settings.
// clave_telefono is the program's own function (db/busqueda.hpp); the key is
// written by the same statement that writes the phone.
inline constexpr const char* kVersiones = R"SQL(
ALTER TABLE ordenes ADD COLUMN version INTEGER NOT NULL DEFAULT 1;
ALTER TABLE clientes ADD COLUMN version INTEGER NOT NULL DEFAULT 1;
ALTER TABLE productos ADD COLUMN version INTEGER NOT NULL DEFAULT 1;
ALTER TABLE taller_info ADD COLUMN version INTEGER NOT NULL DEFAULT 1;

-- The national number's digits reversed: a number typed without its area
-- code is a prefix of it, so both forms are found by this index.
ALTER TABLE clientes ADD COLUMN telefono_clave TEXT NOT NULL DEFAULT '';
UPDATE clientes
SET telefono_clave = clave_telefono(telefono, (SELECT codigo_pais FROM taller_info WHERE id = 1));
CREATE INDEX idx_clientes_telefono ON clientes(telefono_clave);

-- Written once, when it happens; an order delivered before this version
-- takes its last change, the best record there is.
ALTER TABLE ordenes ADD COLUMN entregado_en TEXT NOT NULL DEFAULT '';
ALTER TABLE ordenes ADD COLUMN devuelto_en TEXT NOT NULL DEFAULT '';
UPDATE ordenes SET entregado_en = actualizado_en WHERE estado = 'entregado';
UPDATE ordenes SET devuelto_en = actualizado_en WHERE estado = 'devuelto';

-- Days of warranty counted from delivery (0: none printed), and whether the
-- message to the client carries the diagnosis.
ALTER TABLE taller_info ADD COLUMN garantia_dias INTEGER NOT NULL DEFAULT 0;
ALTER TABLE taller_info ADD COLUMN mensaje_diagnostico INTEGER NOT NULL DEFAULT 0;
)SQL";

// Version 7: what came in with the device (accessories, its state on
// arrival), the day promised to the client, and whether this PC's first-run
// setup was done or skipped. A shop that already has records is not new.
inline constexpr const char* kIngreso = R"SQL(
ALTER TABLE ordenes ADD COLUMN accesorios TEXT NOT NULL DEFAULT '';
ALTER TABLE ordenes ADD COLUMN condicion TEXT NOT NULL DEFAULT '';
ALTER TABLE ordenes ADD COLUMN fecha_prometida TEXT NOT NULL DEFAULT '';
-- Promises still open, earliest first: the board's due and overdue orders
-- read only these entries, and count them from the index alone.
CREATE INDEX idx_ordenes_prometidas ON ordenes(fecha_prometida, id, estado)
  WHERE fecha_prometida <> '' AND estado NOT IN ('entregado', 'devuelto');

ALTER TABLE taller_info ADD COLUMN configurado INTEGER NOT NULL DEFAULT 0;
UPDATE taller_info SET configurado = 1
WHERE EXISTS (SELECT 1 FROM ordenes) OR EXISTS (SELECT 1 FROM clientes)
   OR nombre NOT IN ('', 'Mi Taller');
)SQL";

// Refolds the rows the triggers noted, and forgets the notes.
inline constexpr const char* kIndexarPendientes = R"SQL(
DELETE FROM ordenes_busqueda WHERE rowid IN (SELECT id FROM ordenes_por_indexar);
INSERT INTO ordenes_busqueda (rowid, texto)
SELECT o.id, texto_busqueda(o.equipo, o.marca, o.modelo, o.imei, o.problema, c.nombre, c.telefono)
FROM ordenes_por_indexar p JOIN ordenes o ON o.id = p.id LEFT JOIN clientes c ON c.id = o.cliente_id;
DELETE FROM ordenes_por_indexar;
DELETE FROM clientes_busqueda WHERE rowid IN (SELECT id FROM clientes_por_indexar);
INSERT INTO clientes_busqueda (rowid, texto)
SELECT c.id, texto_busqueda(c.nombre, c.telefono)
FROM clientes_por_indexar p JOIN clientes c ON c.id = p.id;
DELETE FROM clientes_por_indexar;
)SQL";

// The devices that entered with the code and kept a session of their own (the
// token is kept only as its SHA-256), and the owner PIN (PBKDF2, as
// "pbkdf2-sha256$iterations$salt$hash", hex). Row 1 is the PC itself, which
// needs no token. Ids are never reused: the history names them.
inline constexpr const char* kDispositivos = R"SQL(
CREATE TABLE dispositivos (
    id           INTEGER PRIMARY KEY AUTOINCREMENT,
    nombre       TEXT NOT NULL,
    token_sha256 BLOB UNIQUE,
    creado_en    TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    visto_en     TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    ip           TEXT NOT NULL DEFAULT ''
);
INSERT INTO dispositivos (id, nombre) VALUES (1, 'PC del taller');
CREATE TABLE dueno (
    id  INTEGER PRIMARY KEY CHECK (id = 1),
    pin TEXT NOT NULL DEFAULT ''
);
INSERT INTO dueno (id) VALUES (1);
)SQL";

// The key a device gives each upload: a retry of an upload whose answer was
// lost finds the attachment already stored instead of storing it twice.
inline constexpr const char* kClavesSubida = R"SQL(
ALTER TABLE adjuntos ADD COLUMN clave TEXT;
CREATE UNIQUE INDEX idx_adjuntos_clave ON adjuntos(orden_id, clave) WHERE clave IS NOT NULL;
)SQL";

// What each write changed, who made it and when, written by the store in the
// same transaction as the change. The device is kept by name too: a removed
// device's rows still say who it was. Read newest first: an order's own rows
// by its index, the shop's by time (with or without one device).
inline constexpr const char* kHistorial = R"SQL(
CREATE TABLE historial (
    id             INTEGER PRIMARY KEY,
    creado_en      TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    dispositivo_id INTEGER,
    dispositivo    TEXT NOT NULL,
    entidad        TEXT NOT NULL,
    entidad_id     INTEGER NOT NULL,
    accion         TEXT NOT NULL,
    detalle        TEXT NOT NULL DEFAULT ''
);
CREATE INDEX idx_historial_entidad ON historial(entidad, entidad_id, id);
CREATE INDEX idx_historial_cuando ON historial(creado_en, id);
CREATE INDEX idx_historial_dispositivo ON historial(dispositivo_id, creado_en, id);
)SQL";

// Version 10: the bin. A deleted order, client or product leaves the live
// tables whole (so no list, figure or search sees it) and its rows are kept
// here, value by value under their column names, for 30 days: a column added
// later is simply absent from older entries and takes its default when they
// come back. The files of binned attachments stay until the entry goes.
inline constexpr const char* kPapelera = R"SQL(
CREATE TABLE papelera (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    tipo        TEXT NOT NULL,
    objeto_id   INTEGER NOT NULL,
    titulo      TEXT NOT NULL,
    borrado_en  TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    dispositivo TEXT NOT NULL DEFAULT ''
);
CREATE INDEX idx_papelera_borrado ON papelera(borrado_en, id);
CREATE TABLE papelera_valores (
    papelera_id INTEGER NOT NULL REFERENCES papelera(id) ON DELETE CASCADE,
    tabla       TEXT NOT NULL,
    fila        INTEGER NOT NULL,
    columna     TEXT NOT NULL,
    valor,
    PRIMARY KEY (papelera_id, tabla, fila, columna)
);
)SQL";

// Version 11: the size of the label stuck on each device in the shop: a
// 50 × 25 mm label or the 58 mm roll of the ticket printer.
inline constexpr const char* kEtiqueta = R"SQL(
ALTER TABLE taller_info ADD COLUMN etiqueta TEXT NOT NULL DEFAULT '50x25';
)SQL";

// Version 12: every payment a row of its own. An amount is whole cents (a
// refund is negative), so any sum is exact; the order's `abono` is the sum
// of its payments, written by the triggers below whatever writes a payment.
// An existing order's deposit becomes one cash payment on the day it came in
// (a returned order's refund a second one, on the day it went back); an
// existing sale, one cash payment of its total.
inline constexpr const char* kPagos = R"SQL(
CREATE TABLE pagos (
    id             INTEGER PRIMARY KEY AUTOINCREMENT,
    orden_id       INTEGER REFERENCES ordenes(id) ON DELETE CASCADE,
    venta_id       INTEGER REFERENCES ventas(id) ON DELETE CASCADE,
    centavos       INTEGER NOT NULL,
    metodo         TEXT NOT NULL DEFAULT 'Efectivo',
    motivo         TEXT NOT NULL DEFAULT 'pago',
    dispositivo_id INTEGER,
    dispositivo    TEXT NOT NULL DEFAULT '',
    creado_en      TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    CHECK ((orden_id IS NULL) <> (venta_id IS NULL))
);
CREATE INDEX idx_pagos_orden ON pagos(orden_id, id);
CREATE INDEX idx_pagos_venta ON pagos(venta_id, id);
-- A period's income by method, and the till since its last close, from the index alone.
CREATE INDEX idx_pagos_cuando ON pagos(creado_en, metodo, centavos, motivo, orden_id);

INSERT INTO pagos (orden_id, centavos, motivo, dispositivo, creado_en)
SELECT id, CAST(round((abono + devolucion_reembolso) * 100) AS INTEGER), 'abono', 'Brevion', creado_en
FROM ordenes WHERE round((abono + devolucion_reembolso) * 100) <> 0;
INSERT INTO pagos (orden_id, centavos, motivo, dispositivo, creado_en)
SELECT id, -CAST(round(devolucion_reembolso * 100) AS INTEGER), 'reembolso', 'Brevion',
       CASE WHEN devuelto_en <> '' THEN devuelto_en ELSE actualizado_en END
FROM ordenes WHERE round(devolucion_reembolso * 100) <> 0;
INSERT INTO pagos (venta_id, centavos, motivo, dispositivo, creado_en)
SELECT id, CAST(round(total * 100) AS INTEGER), 'venta', 'Brevion', creado_en
FROM ventas WHERE round(total * 100) <> 0;

CREATE TRIGGER pagos_alta AFTER INSERT ON pagos WHEN new.orden_id IS NOT NULL BEGIN
  UPDATE ordenes SET abono = (SELECT total(centavos) FROM pagos WHERE orden_id = new.orden_id) / 100.0
  WHERE id = new.orden_id;
END;
CREATE TRIGGER pagos_baja AFTER DELETE ON pagos WHEN old.orden_id IS NOT NULL BEGIN
  UPDATE ordenes SET abono = (SELECT total(centavos) FROM pagos WHERE orden_id = old.orden_id) / 100.0
  WHERE id = old.orden_id;
END;
CREATE TRIGGER pagos_cambio AFTER UPDATE OF orden_id, centavos ON pagos BEGIN
  UPDATE ordenes SET abono = (SELECT total(centavos) FROM pagos WHERE orden_id = ordenes.id) / 100.0
  WHERE id IN (old.orden_id, new.orden_id);
END;

-- The ways the shop takes money, one per line; the first is cash.
ALTER TABLE taller_info ADD COLUMN metodos_pago TEXT NOT NULL
  DEFAULT 'Efectivo
Transferencia
Tarjeta
Otro';
)SQL";

// Version 13: how the shop writes amounts. The defaults are how every amount was written
// before, so a shop sees no change until its owner picks its own.
inline constexpr const char* kMoneda = R"SQL(
ALTER TABLE taller_info ADD COLUMN moneda_simbolo TEXT NOT NULL DEFAULT '$';
ALTER TABLE taller_info ADD COLUMN moneda_decimales INTEGER NOT NULL DEFAULT 2;
ALTER TABLE taller_info ADD COLUMN moneda_miles TEXT NOT NULL DEFAULT ',';
ALTER TABLE taller_info ADD COLUMN moneda_decimal TEXT NOT NULL DEFAULT '.';
ALTER TABLE taller_info ADD COLUMN moneda_espacio INTEGER NOT NULL DEFAULT 0;
)SQL";

// Version 14: the till closes. A close covers the payments with an id above
// the previous close's `hasta_pago`, so none is counted twice or missed
// whatever second it lands in. Amounts are whole cents; `efectivo_sale` is
// the cash given back, as a positive amount.
inline constexpr const char* kCierresCaja = R"SQL(
CREATE TABLE cierres_caja (
    id             INTEGER PRIMARY KEY AUTOINCREMENT,
    creado_en      TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    hasta_pago     INTEGER NOT NULL,
    fondo          INTEGER NOT NULL,
    efectivo_entra INTEGER NOT NULL,
    efectivo_sale  INTEGER NOT NULL,
    esperado       INTEGER NOT NULL,
    contado        INTEGER NOT NULL,
    diferencia     INTEGER NOT NULL,
    pagos          INTEGER NOT NULL,
    nota           TEXT NOT NULL DEFAULT '',
    dispositivo_id INTEGER,
    dispositivo    TEXT NOT NULL DEFAULT ''
);
-- Each method's net total of a close.
CREATE TABLE cierres_caja_metodos (
    cierre_id INTEGER NOT NULL REFERENCES cierres_caja(id) ON DELETE CASCADE,
    orden     INTEGER NOT NULL,
    metodo    TEXT NOT NULL,
    centavos  INTEGER NOT NULL,
    PRIMARY KEY (cierre_id, orden)
);
)SQL";

// Version 15: a period's figures month by month, so that a year's report
// reads a few hundred rows instead of every order and sale of the year. Kept
// by triggers in the same transaction as the change (any writer keeps them
// true), in whole cents, each amount rounded once, as the client pays it.
// Orders go by (month taken in, state, device type) with the smallest id of
// the group (the report lists groups of equal amount by first occurrence);
// the expenses of the orders taken in a month, the counter sales of the
// month and the cost of what they sold; payments by (month, method, whether
// for a repair). A month is the first 7 characters of creado_en.
// An order or sale about to be deleted takes its expenses or sold goods'
// cost with it before the foreign key removes those rows (their own triggers
// then find no order or sale and change nothing); one inserted takes back
// rows left under its id by a writer without foreign keys, as a join would.
inline constexpr const char* kCifrasMes = R"SQL(
CREATE TABLE cifras_mes_ordenes (
  mes       TEXT NOT NULL,
  estado    TEXT NOT NULL,
  tipo      TEXT NOT NULL,
  ordenes   INTEGER NOT NULL,
  facturado INTEGER NOT NULL,
  cobrado   INTEGER NOT NULL,
  pendiente INTEGER NOT NULL,
  primero   INTEGER NOT NULL,
  PRIMARY KEY (mes, estado, tipo)
) WITHOUT ROWID;
CREATE TABLE cifras_mes (
  mes          TEXT PRIMARY KEY,
  gastos       INTEGER NOT NULL DEFAULT 0,
  ventas       INTEGER NOT NULL DEFAULT 0,
  ventas_total INTEGER NOT NULL DEFAULT 0,
  ventas_costo INTEGER NOT NULL DEFAULT 0
) WITHOUT ROWID;
CREATE TABLE cifras_mes_pagos (
  mes      TEXT NOT NULL,
  metodo   TEXT NOT NULL,
  de_orden INTEGER NOT NULL,
  pagos    INTEGER NOT NULL,
  centavos INTEGER NOT NULL,
  PRIMARY KEY (mes, metodo, de_orden)
) WITHOUT ROWID;

INSERT INTO cifras_mes_ordenes
SELECT substr(creado_en, 1, 7), estado, trim(equipo, ' ' || char(9, 10, 11, 12, 13)), count(*),
       sum(CAST(round(costo * 100) AS INTEGER)), sum(CAST(round(abono * 100) AS INTEGER)),
       sum(CASE WHEN costo - abono > 0 THEN CAST(round((costo - abono) * 100) AS INTEGER) ELSE 0 END),
       min(id)
FROM ordenes GROUP BY 1, 2, 3;
INSERT INTO cifras_mes (mes, gastos)
SELECT substr(o.creado_en, 1, 7), sum(CAST(round(g.cantidad * g.costo_unit * 100) AS INTEGER))
FROM gastos g JOIN ordenes o ON o.id = g.orden_id GROUP BY 1;
INSERT INTO cifras_mes (mes, ventas, ventas_total)
SELECT substr(creado_en, 1, 7), count(*), sum(CAST(round(total * 100) AS INTEGER))
FROM ventas WHERE true GROUP BY 1
ON CONFLICT (mes) DO UPDATE SET ventas = excluded.ventas, ventas_total = excluded.ventas_total;
INSERT INTO cifras_mes (mes, ventas_costo)
SELECT substr(v.creado_en, 1, 7), sum(CAST(round(i.costo_unit * i.cantidad * 100) AS INTEGER))
FROM venta_items i JOIN ventas v ON v.id = i.venta_id WHERE true GROUP BY 1
ON CONFLICT (mes) DO UPDATE SET ventas_costo = excluded.ventas_costo;
INSERT INTO cifras_mes_pagos
SELECT substr(creado_en, 1, 7), metodo, orden_id IS NOT NULL, count(*), sum(centavos)
FROM pagos GROUP BY 1, 2, 3;

-- Orders.
CREATE TRIGGER cifras_mes_orden_alta AFTER INSERT ON ordenes BEGIN
  INSERT INTO cifras_mes_ordenes
  VALUES (substr(new.creado_en, 1, 7), new.estado, trim(new.equipo, ' ' || char(9, 10, 11, 12, 13)), 1,
          CAST(round(new.costo * 100) AS INTEGER), CAST(round(new.abono * 100) AS INTEGER),
          CASE WHEN new.costo - new.abono > 0
          THEN CAST(round((new.costo - new.abono) * 100) AS INTEGER) ELSE 0 END, new.id)
  ON CONFLICT (mes, estado, tipo) DO UPDATE SET ordenes = ordenes + 1,
    facturado = facturado + excluded.facturado, cobrado = cobrado + excluded.cobrado,
    pendiente = pendiente + excluded.pendiente, primero = min(primero, excluded.primero);
  INSERT INTO cifras_mes (mes, gastos)
  SELECT substr(new.creado_en, 1, 7), sum(CAST(round(cantidad * costo_unit * 100) AS INTEGER))
  FROM gastos WHERE orden_id = new.id GROUP BY orden_id
  ON CONFLICT (mes) DO UPDATE SET gastos = gastos + excluded.gastos;
END;
CREATE TRIGGER cifras_mes_orden_gastos_baja BEFORE DELETE ON ordenes BEGIN
  UPDATE cifras_mes SET gastos = gastos -
    (SELECT coalesce(sum(CAST(round(cantidad * costo_unit * 100) AS INTEGER)), 0)
     FROM gastos WHERE orden_id = old.id)
  WHERE mes = substr(old.creado_en, 1, 7);
END;
CREATE TRIGGER cifras_mes_orden_baja AFTER DELETE ON ordenes BEGIN
  UPDATE cifras_mes_ordenes SET ordenes = ordenes - 1,
    facturado = facturado - CAST(round(old.costo * 100) AS INTEGER),
    cobrado = cobrado - CAST(round(old.abono * 100) AS INTEGER),
    pendiente = pendiente - CASE WHEN old.costo - old.abono > 0
                THEN CAST(round((old.costo - old.abono) * 100) AS INTEGER) ELSE 0 END
  WHERE mes = substr(old.creado_en, 1, 7) AND estado = old.estado
    AND tipo = trim(old.equipo, ' ' || char(9, 10, 11, 12, 13));
  DELETE FROM cifras_mes_ordenes
  WHERE mes = substr(old.creado_en, 1, 7) AND estado = old.estado
    AND tipo = trim(old.equipo, ' ' || char(9, 10, 11, 12, 13))
    AND ordenes <= 0;
  -- The group lost its first order: the next is found among that month's rows,
  -- read from idx_ordenes_periodo alone ('+' keeps the index by state out).
  UPDATE cifras_mes_ordenes SET primero = (
    SELECT min(o.id) FROM ordenes o
    WHERE o.creado_en >= cifras_mes_ordenes.mes AND o.creado_en < cifras_mes_ordenes.mes || '~'
      AND substr(o.creado_en, 1, 7) = cifras_mes_ordenes.mes
      AND +o.estado = cifras_mes_ordenes.estado
      AND trim(o.equipo, ' ' || char(9, 10, 11, 12, 13)) = cifras_mes_ordenes.tipo)
  WHERE mes = substr(old.creado_en, 1, 7) AND estado = old.estado
    AND tipo = trim(old.equipo, ' ' || char(9, 10, 11, 12, 13))
    AND primero = old.id;
END;
-- Only amounts moved: the order stays in its group.
CREATE TRIGGER cifras_mes_orden_montos AFTER UPDATE OF costo, abono ON ordenes
WHEN new.id = old.id AND substr(new.creado_en, 1, 7) = substr(old.creado_en, 1, 7)
  AND new.estado = old.estado
  AND trim(new.equipo, ' ' || char(9, 10, 11, 12, 13)) = trim(old.equipo, ' ' || char(9, 10, 11, 12, 13))
BEGIN
  UPDATE cifras_mes_ordenes SET
    facturado = facturado + CAST(round(new.costo * 100) AS INTEGER)
                          - CAST(round(old.costo * 100) AS INTEGER),
    cobrado = cobrado + CAST(round(new.abono * 100) AS INTEGER)
                      - CAST(round(old.abono * 100) AS INTEGER),
    pendiente = pendiente
      + CASE WHEN new.costo - new.abono > 0
        THEN CAST(round((new.costo - new.abono) * 100) AS INTEGER) ELSE 0 END
      - CASE WHEN old.costo - old.abono > 0
        THEN CAST(round((old.costo - old.abono) * 100) AS INTEGER) ELSE 0 END
  WHERE mes = substr(new.creado_en, 1, 7) AND estado = new.estado
    AND tipo = trim(new.equipo, ' ' || char(9, 10, 11, 12, 13));
END;
-- The order changes group: out of the old one, into the new one.
CREATE TRIGGER cifras_mes_orden_grupo AFTER UPDATE OF id, creado_en, estado, equipo ON ordenes
WHEN new.id <> old.id OR substr(new.creado_en, 1, 7) <> substr(old.creado_en, 1, 7)
  OR new.estado <> old.estado
  OR trim(new.equipo, ' ' || char(9, 10, 11, 12, 13)) <> trim(old.equipo, ' ' || char(9, 10, 11, 12, 13))
BEGIN
  UPDATE cifras_mes_ordenes SET ordenes = ordenes - 1,
    facturado = facturado - CAST(round(old.costo * 100) AS INTEGER),
    cobrado = cobrado - CAST(round(old.abono * 100) AS INTEGER),
    pendiente = pendiente - CASE WHEN old.costo - old.abono > 0
                THEN CAST(round((old.costo - old.abono) * 100) AS INTEGER) ELSE 0 END
  WHERE mes = substr(old.creado_en, 1, 7) AND estado = old.estado
    AND tipo = trim(old.equipo, ' ' || char(9, 10, 11, 12, 13));
  DELETE FROM cifras_mes_ordenes
  WHERE mes = substr(old.creado_en, 1, 7) AND estado = old.estado
    AND tipo = trim(old.equipo, ' ' || char(9, 10, 11, 12, 13))
    AND ordenes <= 0;
  UPDATE cifras_mes_ordenes SET primero = (
    SELECT min(o.id) FROM ordenes o
    WHERE o.creado_en >= cifras_mes_ordenes.mes AND o.creado_en < cifras_mes_ordenes.mes || '~'
      AND substr(o.creado_en, 1, 7) = cifras_mes_ordenes.mes
      AND +o.estado = cifras_mes_ordenes.estado
      AND trim(o.equipo, ' ' || char(9, 10, 11, 12, 13)) = cifras_mes_ordenes.tipo)
  WHERE mes = substr(old.creado_en, 1, 7) AND estado = old.estado
    AND tipo = trim(old.equipo, ' ' || char(9, 10, 11, 12, 13))
    AND primero = old.id;
  INSERT INTO cifras_mes_ordenes
  VALUES (substr(new.creado_en, 1, 7), new.estado, trim(new.equipo, ' ' || char(9, 10, 11, 12, 13)), 1,
          CAST(round(new.costo * 100) AS INTEGER), CAST(round(new.abono * 100) AS INTEGER),
          CASE WHEN new.costo - new.abono > 0
          THEN CAST(round((new.costo - new.abono) * 100) AS INTEGER) ELSE 0 END, new.id)
  ON CONFLICT (mes, estado, tipo) DO UPDATE SET ordenes = ordenes + 1,
    facturado = facturado + excluded.facturado, cobrado = cobrado + excluded.cobrado,
    pendiente = pendiente + excluded.pendiente, primero = min(primero, excluded.primero);
END;
-- Its expenses follow it to another month.
CREATE TRIGGER cifras_mes_orden_gastos_cambio AFTER UPDATE OF id, creado_en ON ordenes
WHEN new.id <> old.id OR substr(new.creado_en, 1, 7) <> substr(old.creado_en, 1, 7)
BEGIN
  UPDATE cifras_mes SET gastos = gastos -
    (SELECT coalesce(sum(CAST(round(cantidad * costo_unit * 100) AS INTEGER)), 0)
     FROM gastos WHERE orden_id = old.id)
  WHERE mes = substr(old.creado_en, 1, 7);
  INSERT INTO cifras_mes (mes, gastos)
  SELECT substr(new.creado_en, 1, 7), sum(CAST(round(cantidad * costo_unit * 100) AS INTEGER))
  FROM gastos WHERE orden_id = new.id GROUP BY orden_id
  ON CONFLICT (mes) DO UPDATE SET gastos = gastos + excluded.gastos;
END;

-- Expenses, in the month their order was taken.
CREATE TRIGGER cifras_mes_gasto_alta AFTER INSERT ON gastos BEGIN
  INSERT INTO cifras_mes (mes, gastos)
  SELECT substr(creado_en, 1, 7), CAST(round(new.cantidad * new.costo_unit * 100) AS INTEGER)
  FROM ordenes WHERE id = new.orden_id
  ON CONFLICT (mes) DO UPDATE SET gastos = gastos + excluded.gastos;
END;
CREATE TRIGGER cifras_mes_gasto_baja AFTER DELETE ON gastos BEGIN
  UPDATE cifras_mes SET gastos = gastos - CAST(round(old.cantidad * old.costo_unit * 100) AS INTEGER)
  WHERE mes = (SELECT substr(creado_en, 1, 7) FROM ordenes WHERE id = old.orden_id);
END;
CREATE TRIGGER cifras_mes_gasto_cambio AFTER UPDATE OF orden_id, cantidad, costo_unit ON gastos
BEGIN
  UPDATE cifras_mes SET gastos = gastos - CAST(round(old.cantidad * old.costo_unit * 100) AS INTEGER)
  WHERE mes = (SELECT substr(creado_en, 1, 7) FROM ordenes WHERE id = old.orden_id);
  INSERT INTO cifras_mes (mes, gastos)
  SELECT substr(creado_en, 1, 7), CAST(round(new.cantidad * new.costo_unit * 100) AS INTEGER)
  FROM ordenes WHERE id = new.orden_id
  ON CONFLICT (mes) DO UPDATE SET gastos = gastos + excluded.gastos;
END;

-- Counter sales and the cost of what they sold, in the month of the sale.
CREATE TRIGGER cifras_mes_venta_alta AFTER INSERT ON ventas BEGIN
  INSERT INTO cifras_mes (mes, ventas, ventas_total, ventas_costo)
  VALUES (substr(new.creado_en, 1, 7), 1, CAST(round(new.total * 100) AS INTEGER),
          (SELECT coalesce(sum(CAST(round(costo_unit * cantidad * 100) AS INTEGER)), 0)
           FROM venta_items WHERE venta_id = new.id))
  ON CONFLICT (mes) DO UPDATE SET ventas = ventas + 1,
    ventas_total = ventas_total + excluded.ventas_total,
    ventas_costo = ventas_costo + excluded.ventas_costo;
END;
CREATE TRIGGER cifras_mes_venta_baja BEFORE DELETE ON ventas BEGIN
  UPDATE cifras_mes SET ventas = ventas - 1,
    ventas_total = ventas_total - CAST(round(old.total * 100) AS INTEGER),
    ventas_costo = ventas_costo -
      (SELECT coalesce(sum(CAST(round(costo_unit * cantidad * 100) AS INTEGER)), 0)
       FROM venta_items WHERE venta_id = old.id)
  WHERE mes = substr(old.creado_en, 1, 7);
END;
CREATE TRIGGER cifras_mes_venta_cambio AFTER UPDATE OF id, creado_en, total ON ventas BEGIN
  UPDATE cifras_mes SET ventas = ventas - 1,
    ventas_total = ventas_total - CAST(round(old.total * 100) AS INTEGER),
    ventas_costo = ventas_costo -
      (SELECT coalesce(sum(CAST(round(costo_unit * cantidad * 100) AS INTEGER)), 0)
       FROM venta_items WHERE venta_id = old.id)
  WHERE mes = substr(old.creado_en, 1, 7);
  INSERT INTO cifras_mes (mes, ventas, ventas_total, ventas_costo)
  VALUES (substr(new.creado_en, 1, 7), 1, CAST(round(new.total * 100) AS INTEGER),
          (SELECT coalesce(sum(CAST(round(costo_unit * cantidad * 100) AS INTEGER)), 0)
           FROM venta_items WHERE venta_id = new.id))
  ON CONFLICT (mes) DO UPDATE SET ventas = ventas + 1,
    ventas_total = ventas_total + excluded.ventas_total,
    ventas_costo = ventas_costo + excluded.ventas_costo;
END;
CREATE TRIGGER cifras_mes_item_alta AFTER INSERT ON venta_items BEGIN
  UPDATE cifras_mes SET ventas_costo = ventas_costo
    + CAST(round(new.costo_unit * new.cantidad * 100) AS INTEGER)
  WHERE mes = (SELECT substr(creado_en, 1, 7) FROM ventas WHERE id = new.venta_id);
END;
CREATE TRIGGER cifras_mes_item_baja AFTER DELETE ON venta_items BEGIN
  UPDATE cifras_mes SET ventas_costo = ventas_costo
    - CAST(round(old.costo_unit * old.cantidad * 100) AS INTEGER)
  WHERE mes = (SELECT substr(creado_en, 1, 7) FROM ventas WHERE id = old.venta_id);
END;
CREATE TRIGGER cifras_mes_item_cambio AFTER UPDATE OF venta_id, costo_unit, cantidad ON venta_items
BEGIN
  UPDATE cifras_mes SET ventas_costo = ventas_costo
    - CAST(round(old.costo_unit * old.cantidad * 100) AS INTEGER)
  WHERE mes = (SELECT substr(creado_en, 1, 7) FROM ventas WHERE id = old.venta_id);
  UPDATE cifras_mes SET ventas_costo = ventas_costo
    + CAST(round(new.costo_unit * new.cantidad * 100) AS INTEGER)
  WHERE mes = (SELECT substr(creado_en, 1, 7) FROM ventas WHERE id = new.venta_id);
END;

-- Payments, in the month they were made.
CREATE TRIGGER cifras_mes_pago_alta AFTER INSERT ON pagos BEGIN
  INSERT INTO cifras_mes_pagos
  VALUES (substr(new.creado_en, 1, 7), new.metodo, new.orden_id IS NOT NULL, 1, new.centavos)
  ON CONFLICT (mes, metodo, de_orden) DO UPDATE SET pagos = pagos + 1,
    centavos = centavos + excluded.centavos;
END;
CREATE TRIGGER cifras_mes_pago_baja AFTER DELETE ON pagos BEGIN
  UPDATE cifras_mes_pagos SET pagos = pagos - 1, centavos = centavos - old.centavos
  WHERE mes = substr(old.creado_en, 1, 7) AND metodo = old.metodo
    AND de_orden = (old.orden_id IS NOT NULL);
  DELETE FROM cifras_mes_pagos
  WHERE mes = substr(old.creado_en, 1, 7) AND metodo = old.metodo
    AND de_orden = (old.orden_id IS NOT NULL) AND pagos <= 0;
END;
CREATE TRIGGER cifras_mes_pago_cambio
AFTER UPDATE OF creado_en, metodo, orden_id, centavos ON pagos BEGIN
  UPDATE cifras_mes_pagos SET pagos = pagos - 1, centavos = centavos - old.centavos
  WHERE mes = substr(old.creado_en, 1, 7) AND metodo = old.metodo
    AND de_orden = (old.orden_id IS NOT NULL);
  DELETE FROM cifras_mes_pagos
  WHERE mes = substr(old.creado_en, 1, 7) AND metodo = old.metodo
    AND de_orden = (old.orden_id IS NOT NULL) AND pagos <= 0;
  INSERT INTO cifras_mes_pagos
  VALUES (substr(new.creado_en, 1, 7), new.metodo, new.orden_id IS NOT NULL, 1, new.centavos)
  ON CONFLICT (mes, metodo, de_orden) DO UPDATE SET pagos = pagos + 1,
    centavos = centavos + excluded.centavos;
END;
)SQL";

// Version 16: the brands and models the intake form offers, with how many
// orders name each pair, kept by triggers on ordenes (any writer keeps them
// true). The form's list is read from a table as long as the shop's brands,
// not scanned from every order ever taken in. Names are kept trimmed; an
// order without a brand names no pair.
inline constexpr const char* kCatalogo = R"SQL(
CREATE TABLE catalogo_equipos (
  marca   TEXT NOT NULL,
  modelo  TEXT NOT NULL,
  ordenes INTEGER NOT NULL,
  PRIMARY KEY (marca, modelo)
) WITHOUT ROWID;

INSERT INTO catalogo_equipos (marca, modelo, ordenes)
SELECT TRIM(marca), TRIM(COALESCE(modelo, '')), count(*) FROM ordenes
WHERE TRIM(marca) <> '' GROUP BY 1, 2;

CREATE TRIGGER catalogo_alta AFTER INSERT ON ordenes BEGIN
  INSERT INTO catalogo_equipos (marca, modelo, ordenes)
  SELECT TRIM(new.marca), TRIM(COALESCE(new.modelo, '')), 1 WHERE TRIM(new.marca) <> ''
  ON CONFLICT (marca, modelo) DO UPDATE SET ordenes = ordenes + 1;
END;
CREATE TRIGGER catalogo_baja AFTER DELETE ON ordenes BEGIN
  UPDATE catalogo_equipos SET ordenes = ordenes - 1
  WHERE marca = TRIM(old.marca) AND modelo = TRIM(COALESCE(old.modelo, ''));
  DELETE FROM catalogo_equipos
  WHERE marca = TRIM(old.marca) AND modelo = TRIM(COALESCE(old.modelo, '')) AND ordenes <= 0;
END;
CREATE TRIGGER catalogo_cambio AFTER UPDATE OF marca, modelo ON ordenes BEGIN
  UPDATE catalogo_equipos SET ordenes = ordenes - 1
  WHERE marca = TRIM(old.marca) AND modelo = TRIM(COALESCE(old.modelo, ''));
  DELETE FROM catalogo_equipos
  WHERE marca = TRIM(old.marca) AND modelo = TRIM(COALESCE(old.modelo, '')) AND ordenes <= 0;
  INSERT INTO catalogo_equipos (marca, modelo, ordenes)
  SELECT TRIM(new.marca), TRIM(COALESCE(new.modelo, '')), 1 WHERE TRIM(new.marca) <> ''
  ON CONFLICT (marca, modelo) DO UPDATE SET ordenes = ordenes + 1;
END;
)SQL";

// Version 17: the open till, method by method: the payments after the last
// close's `hasta_pago`, their net sum, the cash given back, how many and the
// first id (methods the shop no longer lists show in that order). Kept by
// triggers in the same transaction as the change, so the till reads a row
// per method instead of every payment since a close that a shop may never
// make. A close, or any change to the closes, counts the new period again
// from the payments after it. Only losing a method's first payment looks for
// the next one.
inline constexpr const char* kCajaAbierta = R"SQL(
CREATE TABLE caja_abierta (
  metodo  TEXT PRIMARY KEY,
  neto    INTEGER NOT NULL,
  salida  INTEGER NOT NULL,
  pagos   INTEGER NOT NULL,
  primero INTEGER NOT NULL
);

CREATE VIEW caja_desde AS
SELECT coalesce((SELECT hasta_pago FROM cierres_caja ORDER BY id DESC LIMIT 1), 0) AS pago;
-- The open period counted from the payments themselves, along their ids.
CREATE VIEW caja_recuento AS
SELECT metodo, sum(centavos), sum(max(-centavos, 0)), count(*), min(id) FROM pagos
WHERE id > (SELECT pago FROM caja_desde) GROUP BY metodo;

INSERT INTO caja_abierta SELECT * FROM caja_recuento;

CREATE TRIGGER caja_abierta_alta AFTER INSERT ON pagos
WHEN new.id > (SELECT pago FROM caja_desde) BEGIN
  INSERT INTO caja_abierta VALUES (new.metodo, new.centavos, max(-new.centavos, 0), 1, new.id)
  ON CONFLICT (metodo) DO UPDATE SET neto = neto + excluded.neto,
    salida = salida + excluded.salida, pagos = pagos + 1, primero = min(primero, excluded.primero);
END;
CREATE TRIGGER caja_abierta_baja AFTER DELETE ON pagos
WHEN old.id > (SELECT pago FROM caja_desde) BEGIN
  UPDATE caja_abierta SET neto = neto - old.centavos, salida = salida - max(-old.centavos, 0),
    pagos = pagos - 1,
    primero = CASE WHEN primero = old.id THEN coalesce((SELECT id FROM pagos
      WHERE id > (SELECT pago FROM caja_desde) AND metodo = old.metodo ORDER BY id LIMIT 1), 0)
      ELSE primero END
  WHERE metodo = old.metodo;
  DELETE FROM caja_abierta WHERE metodo = old.metodo AND pagos <= 0;
END;
CREATE TRIGGER caja_abierta_cambio AFTER UPDATE OF id, metodo, centavos ON pagos BEGIN
  UPDATE caja_abierta SET neto = neto - old.centavos, salida = salida - max(-old.centavos, 0),
    pagos = pagos - 1,
    primero = CASE WHEN primero = old.id THEN coalesce((SELECT id FROM pagos
      WHERE id > (SELECT pago FROM caja_desde) AND metodo = old.metodo ORDER BY id LIMIT 1), 0)
      ELSE primero END
  WHERE metodo = old.metodo AND old.id > (SELECT pago FROM caja_desde);
  DELETE FROM caja_abierta WHERE metodo = old.metodo AND pagos <= 0;
  INSERT INTO caja_abierta
  SELECT new.metodo, new.centavos, max(-new.centavos, 0), 1, new.id
  WHERE new.id > (SELECT pago FROM caja_desde)
  ON CONFLICT (metodo) DO UPDATE SET neto = neto + excluded.neto,
    salida = salida + excluded.salida, pagos = pagos + 1, primero = min(primero, excluded.primero);
END;
CREATE TRIGGER caja_abierta_cierre AFTER INSERT ON cierres_caja BEGIN
  DELETE FROM caja_abierta;
  INSERT INTO caja_abierta SELECT * FROM caja_recuento;
END;
CREATE TRIGGER caja_abierta_sin_cierre AFTER DELETE ON cierres_caja BEGIN
  DELETE FROM caja_abierta;
  INSERT INTO caja_abierta SELECT * FROM caja_recuento;
END;
CREATE TRIGGER caja_abierta_otro_cierre AFTER UPDATE OF id, hasta_pago ON cierres_caja BEGIN
  DELETE FROM caja_abierta;
  INSERT INTO caja_abierta SELECT * FROM caja_recuento;
END;
)SQL";

}  // namespace db
