// Reports view in a real browser: every quick range over orders and sales
// dated in the past, the breakdown labels, empty periods, cleared dates and
// the receipt of a listed sale.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { sesion } from './lib/brevion.mjs';

let s;
let p;

const dd = (n) => String(n).padStart(2, '0');
const dia = (d) => `${d.getFullYear()}-${dd(d.getMonth() + 1)}-${dd(d.getDate())}`;
const dinero = (n) => '$' + n.toFixed(2);

const hoy = new Date();
const HOY = dia(hoy);
const MES_PASADO = dia(new Date(hoy.getFullYear(), hoy.getMonth() - 1, 15));
const MES_PASADO_10 = dia(new Date(hoy.getFullYear(), hoy.getMonth() - 1, 10));
const ANIO_PASADO = dia(new Date(hoy.getFullYear() - 1, 5, 10));

// The seeded records: orders with their intake day, expenses, and sales.
const ORDENES = [
  { fecha: HOY, equipo: 'Celular', estado: 'listo', costo: 100, abono: 40, gasto: 0 },
  { fecha: HOY, equipo: 'Celular', estado: 'recibido', costo: 30, abono: 30, gasto: 0 },
  { fecha: MES_PASADO, equipo: 'Laptop', estado: 'entregado', costo: 200, abono: 200, gasto: 30 },
  { fecha: ANIO_PASADO, equipo: 'Tablet', estado: 'garantia', costo: 50, abono: 10, gasto: 5 },
];
const VENTAS = [
  { fecha: HOY, cantidad: 2, cliente: 'Ana <b>' },
  { fecha: MES_PASADO_10, cantidad: 1, cliente: '' },
];
const PRECIO = 5;
const COSTO = 2;

// Expected figures of a period, computed from the data put in above.
function esperado(desde, hasta) {
  const dentro = (f) => f >= desde && f <= hasta;
  const os = ORDENES.filter((o) => dentro(o.fecha));
  const vs = VENTAS.filter((v) => dentro(v.fecha));
  const suma = (xs, f) => xs.reduce((a, x) => a + f(x), 0);
  const cobrado = suma(os, (o) => o.abono);
  const gastos = suma(os, (o) => o.gasto);
  const ventas = suma(vs, (v) => v.cantidad * PRECIO);
  const costoVentas = suma(vs, (v) => v.cantidad * COSTO);
  return {
    stats: [dinero(ventas + cobrado), dinero(ventas - costoVentas + cobrado - gastos)],
    kpis: [
      dinero(cobrado),
      dinero(ventas),
      dinero(gastos),
      dinero(suma(os, (o) => Math.max(0, o.costo - o.abono))),
      String(os.length),
      String(vs.length),
    ],
    ventas: vs.length,
  };
}

const ventaIds = [];

before(async () => {
  s = await sesion();
  p = s.pagina;
  for (const o of ORDENES) {
    const { id } = await s.api('POST', '/api/ordenes', { equipo: o.equipo, estado: o.estado, costo: o.costo, abono: o.abono });
    if (o.gasto) await s.api('POST', `/api/ordenes/${id}/gastos`, { descripcion: 'Repuesto', cantidad: 1, costo_unit: o.gasto });
    s.sql(`UPDATE ordenes SET creado_en = '${o.fecha} 10:00:00' WHERE id = ${id}`);
  }
  const prod = await s.api('POST', '/api/productos', { nombre: 'Cable', precio: PRECIO, costo: COSTO, stock: 50 });
  for (const v of VENTAS) {
    const { id } = await s.api('POST', '/api/ventas', {
      cliente_id: null,
      cliente_nombre: v.cliente,
      items: [{ producto_id: prod.id, cantidad: v.cantidad }],
    });
    s.sql(`UPDATE ventas SET creado_en = '${v.fecha} 11:30:00' WHERE id = ${id}`);
    ventaIds.push(id);
  }
  await s.abrir();
});
after(async () => {
  if (s) await s.cerrar();
});

const textos = (sel) => p.$$eval(sel, (xs) => xs.map((x) => x.textContent));

// Runs an action and waits for the report and the sales list it loads.
async function cargar(accion) {
  const rep = p.waitForRequest((r) => new URL(r.url()).pathname === '/api/reportes');
  const ven = p.waitForResponse((r) => new URL(r.url()).pathname === '/api/ventas');
  await accion();
  const pedido = await rep;
  const ventas = await ven;
  await p.waitForFunction(() => !document.querySelector('#rep-cuerpo .rep-cargando'));
  // The period's sales are painted after the report, when there are any.
  if ((await ventas.json()).length) await p.waitForSelector('#rep-cuerpo .rep-ventas');
  return { reporte: new URL(pedido.url()).search, ventas: new URL(ventas.url()).search };
}

const bloque = (titulo) =>
  p.$$eval(
    '#rep-cuerpo .rep-bloque',
    (bs, t) => {
      const b = bs.find((x) => x.querySelector('.sep-titulo').textContent === t);
      return b ? [...b.querySelectorAll('.rep-fila, .rep-venta')].map((f) => [f.children[0].textContent, f.children[1].textContent]) : null;
    },
    titulo,
  );

// The period's sales, folded behind their count: the rows, checked against
// the count the summary shows; null when the period has none.
const ventasDelPeriodo = async () => {
  const r = await p.$$eval('#rep-cuerpo details.rep-ventas', (ds) =>
    ds.map((d) => ({
      resumen: d.querySelector('summary').textContent,
      abierto: d.open,
      filas: [...d.querySelectorAll('.rep-venta')].map((f) => [f.children[0].textContent, f.children[1].textContent]),
    })),
  );
  if (!r.length) return null;
  assert.equal(r[0].abierto, false, 'folded until tapped');
  assert.equal(r[0].resumen, `Ventas del período (${r[0].filas.length}) · toca para el recibo`);
  return r[0].filas;
};

test('each quick range fills the dates and shows its figures', async () => {
  const [y, m] = [hoy.getFullYear(), hoy.getMonth()];
  const casos = [
    ['Hoy', HOY, HOY],
    ['Mes pasado', dia(new Date(y, m - 1, 1)), dia(new Date(y, m, 0))],
    ['Este año', `${y}-01-01`, HOY],
    ['Este mes', dia(new Date(y, m, 1)), HOY],
  ];
  // The view opens on the current month.
  const primera = await cargar(() => p.click('#navbar [data-view="reportes"]'));
  assert.equal(primera.reporte, `?desde=${dia(new Date(y, m, 1))}&hasta=${HOY}`);
  for (const [chip, desde, hasta] of casos) {
    const q = await cargar(() => p.click(`#rep-rapidos .chip:text-is("${chip}")`));
    assert.equal(q.reporte, `?desde=${desde}&hasta=${hasta}`, chip);
    assert.equal(q.ventas, `?desde=${desde}&hasta=${hasta}`, chip);
    assert.deepEqual([await p.inputValue('#rep-desde'), await p.inputValue('#rep-hasta')], [desde, hasta], chip);
    assert.deepEqual(await textos('#rep-rapidos .chip.is-active'), [chip]);
    const e = esperado(desde, hasta);
    assert.deepEqual(await textos('#rep-cuerpo .stat-valor'), e.stats, `${chip} stat cards`);
    assert.deepEqual(await textos('#rep-cuerpo .stat-label'), ['Ingresos totales', 'Ganancia total']);
    assert.deepEqual(
      await textos('#rep-cuerpo .rep-mini-label'),
      ['Cobrado (reparaciones)', 'Ventas (mostrador)', 'Gastos (repuestos)', 'Pendiente', 'Órdenes', 'N.º ventas'],
    );
    assert.deepEqual(await textos('#rep-cuerpo .rep-mini-valor'), e.kpis, `${chip} KPI`);
    const lista = await ventasDelPeriodo();
    assert.equal(lista ? lista.length : 0, e.ventas, `${chip} sales`);
  }
});

test('breakdowns: device types as stored, states by their label in workflow order', async () => {
  await cargar(() => p.click('#rep-rapidos .chip:text-is("Hoy")'));
  assert.deepEqual(await bloque('Por tipo de equipo'), [['Celular', '2 órd · $70.00']]);
  assert.deepEqual(await bloque('Por estado'), [
    ['Recibido', '1 órd · $30.00'],
    ['Listo para retirar', '1 órd · $40.00'],
  ]);
  const [a, m, d] = HOY.split('-');
  assert.deepEqual(await ventasDelPeriodo(), [
    [`#${ventaIds[0]} · ${d}/${m}/${a} · Ana <b>`, '1 ít · $10.00'],
  ]);
});

test('a listed sale opens its receipt in a new tab', async () => {
  await cargar(() => p.click('#rep-rapidos .chip:text-is("Este año")'));
  const antes = s.pestanas.length;
  await p.click('#rep-cuerpo .rep-ventas summary');
  await p.click(`#rep-cuerpo .rep-venta[data-venta="${ventaIds[0]}"]`);
  await s.esperarPestanas(antes + 1);
  assert.equal(s.pestanas.at(-1), `${s.url}/venta/${ventaIds[0]}/recibo`);
});

test('an empty period shows zeros and no blocks; "Ver" keeps the active chip', async () => {
  await p.fill('#rep-desde', '2001-01-01');
  await p.fill('#rep-hasta', '2001-01-31');
  const q = await cargar(() => p.click('#rep-aplicar'));
  assert.equal(q.reporte, '?desde=2001-01-01&hasta=2001-01-31');
  assert.deepEqual(await textos('#rep-cuerpo .stat-valor'), ['$0.00', '$0.00']);
  assert.deepEqual(await textos('#rep-cuerpo .rep-mini-valor'), ['$0.00', '$0.00', '$0.00', '$0.00', '0', '0']);
  assert.equal(await p.$('#rep-cuerpo .rep-bloque'), null);
  assert.deepEqual(await textos('#rep-rapidos .chip.is-active'), ['Este año']);
});

test('cleared dates ask for the server default and list that same period', async () => {
  await p.fill('#rep-desde', '');
  await p.fill('#rep-hasta', '');
  const q = await cargar(() => p.click('#rep-aplicar'));
  assert.equal(q.reporte, '?desde=&hasta=');
  const mes = dia(new Date(hoy.getFullYear(), hoy.getMonth(), 1));
  assert.equal(q.ventas, `?desde=${mes}&hasta=${HOY}`);
  assert.deepEqual(await textos('#rep-cuerpo .rep-mini-valor'), esperado(mes, HOY).kpis);

  // Showing the view again reloads with the fields as they stand.
  await p.fill('#rep-desde', HOY);
  await p.fill('#rep-hasta', HOY);
  await p.click('#navbar [data-view="ordenes"]');
  const otra = await cargar(() => p.click('#navbar [data-view="reportes"]'));
  assert.equal(otra.reporte, `?desde=${HOY}&hasta=${HOY}`);
  assert.deepEqual(s.errores, []);
});
