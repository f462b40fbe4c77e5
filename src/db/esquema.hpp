#pragma once
// The schema: every table, index and default of the shop's records. Written so
// that it is harmless on every start: nothing here changes an existing table.
namespace db {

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

}  // namespace db
