'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { cargarApp } = require('./cargar.js');

const { get } = cargarApp();

test('stats: pending money ignores overpaid orders, new today compares the local date', () => {
  const calcularStats = get('calcularStats');
  const ordenes = [
    { costo: 50, abono: 20, creado_en: '2025-03-15 00:00:00' },
    { costo: 40, abono: 50, creado_en: '2025-03-14 23:59:59' },
    { costo: 'x', abono: null, creado_en: '' },
    { costo: '12.5', abono: '2.5', creado_en: '2025-03-15 18:30:00' },
  ];
  assert.deepEqual({ ...calcularStats(ordenes, '2025-03-15') }, { pendiente: 40, nuevas: 2 });
  assert.deepEqual({ ...calcularStats([], '2025-03-15') }, { pendiente: 0, nuevas: 0 });
  assert.equal(get('hoyISO')(new Date(2025, 0, 5, 23, 59)), '2025-01-05');
});

test('the list query puts estado before q and always sends the question mark', () => {
  const rutaOrdenes = get('rutaOrdenes');
  const casos = [
    ['', '', '/api/ordenes?'],
    ['listo', 'sam', '/api/ordenes?estado=listo&q=sam'],
    ['', 'Ana María & co', '/api/ordenes?q=Ana%20Mar%C3%ADa%20%26%20co'],
    ['garantia', '', '/api/ordenes?estado=garantia'],
  ];
  for (const [f, q, esperado] of casos) assert.equal(rutaOrdenes(f, q), esperado, `${f}|${q}`);
});

test('fechaCorta reorders the intake date', () => {
  const fechaCorta = get('fechaCorta');
  assert.equal(fechaCorta('2024-03-07 10:00:00'), '07/03/2024');
  assert.equal(fechaCorta(''), '');
  assert.equal(fechaCorta(undefined), '');
});

// Minimal element parsing of one card: the texts of the classes we look at.
function partes(html) {
  const texto = (clase) => {
    const m = html.match(new RegExp(`class="${clase}[^"]*">([^<]*)<`));
    return m ? m[1] : null;
  };
  return {
    principal: texto('order-main'),
    segunda: texto('order-sub'),
    montos: [...html.matchAll(/<b(?: class="([^"]*)")?>([^<]*)<\/b>/g)].map((m) => [m[2], m[1] ?? '']),
  };
}

test('order card texts', () => {
  const filaOrden = get('filaOrden');
  const casos = [
    {
      nombre: 'client with brand, model and IMEI',
      o: { id: 1, cliente_nombre: 'Ana', marca: 'Samsung', modelo: 'A54', equipo: 'Celular', imei: '35', costo: 50, abono: 20 },
      principal: 'Ana',
      segunda: 'Samsung A54 · IMEI 35',
      montos: [['$50.00', ''], ['$20.00', 'verde'], ['$30.00', 'rojo']],
    },
    {
      nombre: 'no client, type only, no fault',
      o: { id: 2, equipo: 'Celular', costo: 10, abono: 10 },
      principal: 'Celular',
      segunda: '—',
      montos: [['$10.00', ''], ['$10.00', 'verde'], ['$0.00', 'apagado']],
    },
    {
      nombre: 'no client, nothing about the device, overpaid',
      o: { id: 3, problema: 'No carga', imei: '99', costo: 0, abono: 5 },
      principal: 'Equipo',
      segunda: 'No carga · IMEI 99',
      montos: [['$0.00', ''], ['$5.00', 'verde'], ['$-5.00', 'apagado']],
    },
    {
      nombre: 'markup in every text',
      o: { id: 4, cliente_nombre: '<i>x</i>', modelo: '"A"&B', costo: 0, abono: 0 },
      principal: '&lt;i&gt;x&lt;/i&gt;',
      segunda: '&quot;A&quot;&amp;B',
      montos: [['$0.00', ''], ['$0.00', 'apagado'], ['$0.00', 'apagado']],
    },
  ];
  for (const c of casos) {
    const r = partes(filaOrden(c.o));
    assert.equal(r.principal, c.principal, c.nombre);
    assert.equal(r.segunda, c.segunda, c.nombre);
    assert.deepEqual(r.montos, c.montos, c.nombre);
  }
  assert.match(filaOrden({ id: 5, estado: 'devuelto' }), /<span class="status devuelto">Devuelto sin reparar<\/span>/);
});

test('client row contact line', () => {
  const filaCliente = get('filaCliente');
  const casos = [
    [{ id: 1, nombre: 'Ana', telefono: '099', email: 'a@b.ec' }, '099 · a@b.ec'],
    [{ id: 2, nombre: 'Bruno', telefono: '099', email: '' }, '099'],
    [{ id: 3, nombre: 'Carla', telefono: ' ', email: 'c@d.ec' }, 'c@d.ec'],
    [{ id: 4, nombre: 'Dora', telefono: '', email: '' }, null],
  ];
  for (const [c, contacto] of casos) {
    const m = filaCliente(c).match(/class="cli-contacto">([^<]*)</);
    assert.equal(m ? m[1] : null, contacto, c.nombre);
  }
  assert.match(filaCliente({ id: 5, nombre: '<b>' }), /class="cli-nombre">&lt;b&gt;</);
});
