// Pure pieces of the order form: pattern parsing, suggestions, the client
// finder's filter, expense and return figures, device type completion.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  filtrarClientes,
  MARCAS_POP,
  opcionesMarca,
  opcionesModelo,
  uniq,
} from '../js/buscador.js';
import { resumenGastos, textoSubidos } from '../js/orden-extras.js';
import { filtrarProductos } from '../js/inventario.js';
import { calcularDevolucion } from '../js/acciones.js';
import { completarEquipo } from '../js/orden.js';
import { parseSeq } from '../js/pads.js';
import { textoPendiente, claveNueva } from '../js/subidas.js';

test('parseSeq takes each digit 1-9 once, in order, and skips the rest', () => {
  const casos = [
    ['1-2-6-9', [1, 2, 6, 9]],
    ['3 3 5', [3, 5]],
    ['1-2-1', [1, 2]],
    ['0-10-20', [1, 2]],
    ['9876', [9, 8, 7, 6]],
    ['', []],
    ['abc', []],
    [null, []],
    [undefined, []],
    ['١-٢', []], // non-ASCII digits are not dots
  ];
  for (const [texto, esperado] of casos) {
    assert.deepEqual(parseSeq(texto), esperado, JSON.stringify(texto));
  }
});

test('uniq drops empty entries and exact repeats, keeping the first and the order', () => {
  assert.deepEqual(uniq(['Apple', '', 'apple', 'Apple', null, 'Samsung', 'apple']), [
    'Apple',
    'apple',
    'Samsung',
  ]);
  assert.deepEqual(uniq(undefined), []);
});

test('brand options are the popular list followed by the new brands of earlier orders', () => {
  assert.equal(MARCAS_POP.length, 18);
  assert.deepEqual(opcionesMarca({ marcas: ['samsung', 'Nueva', 'Samsung'], modelos: [] }), [
    ...MARCAS_POP,
    'samsung',
    'Nueva',
  ]);
  assert.deepEqual(opcionesMarca(null), MARCAS_POP);
});

test('model options follow the brand text', () => {
  const catalogo = {
    marcas: [],
    modelos: [
      { marca: 'apple', modelo: 'iPhone 7' },
      { marca: 'Apple', modelo: 'iPhone 11' },
      { marca: 'Samsung', modelo: 'A15' },
    ],
  };
  const casos = [
    // popular models under exactly the text, then catalogue models of that brand in any case
    ['Apple', catalogo, (r) => r[0] === 'iPhone 11' && r.includes('iPhone 7') && r.length === 10],
    // another letter case gets no popular model, only the catalogue's
    ['apple', catalogo, (r) => JSON.stringify(r) === '["iPhone 7","iPhone 11"]'],
    // blanks around the brand do not matter
    ['  Samsung ', catalogo, (r) => r[0] === 'Galaxy A05' && r[r.length - 1] === 'A15'],
    // an empty brand offers the models of every catalogue pair
    ['', catalogo, (r) => JSON.stringify(r) === '["iPhone 7","iPhone 11","A15"]'],
    // names of the object's own machinery are not brands
    ['constructor', null, (r) => r.length === 0],
    ['__proto__', null, (r) => r.length === 0],
    ['Apple', null, (r) => r.length === 9 && r[8] === 'iPad Air'],
  ];
  for (const [marca, cat, ok] of casos) {
    const r = opcionesModelo(marca, cat);
    assert.ok(ok(r), `${JSON.stringify(marca)} gave ${JSON.stringify(r)}`);
  }
});

test('the client finder filters by name and phone and offers to create unknown names', () => {
  const clientes = [
    { id: 1, nombre: 'Ana', telefono: '0991112233' },
    { id: 2, nombre: 'Andrés', telefono: '' },
    { id: 3, nombre: 'Beto', telefono: '0987654321' },
  ];
  const casos = [
    ['an', [1, 2], true],
    ['ana', [1], false],
    ['  ANA ', [1], false],
    ['0991', [1], true],
    ['', [1, 2, 3], false],
    ['zz', [], true],
  ];
  for (const [texto, ids, crear] of casos) {
    const r = filtrarClientes(clientes, texto);
    assert.deepEqual(r.vis.map((c) => c.id), ids, `ids for ${JSON.stringify(texto)}`);
    assert.equal(r.crear, crear, `create option for ${JSON.stringify(texto)}`);
  }
  const doce = Array.from({ length: 12 }, (_, i) => ({ id: i + 1, nombre: 'C' + (i + 1) }));
  const r = filtrarClientes(doce, '');
  assert.deepEqual(r.vis.map((c) => c.id), [1, 2, 3, 4, 5, 6, 7, 8]);
  assert.equal(r.crear, false);
});

test('the inventory picker matches name and SKU, at most 8', () => {
  const productos = [
    { id: 1, nombre: 'Pantalla A54', sku: 'PA54' },
    { id: 2, nombre: 'Batería', sku: 'BAT-9' },
    ...Array.from({ length: 10 }, (_, i) => ({ id: 10 + i, nombre: 'Mica ' + i, sku: '' })),
  ];
  const casos = [
    ['a54', [1]],
    ['bat-9', [2]],
    ['mica', [10, 11, 12, 13, 14, 15, 16, 17]],
    ['nada', []],
  ];
  for (const [texto, ids] of casos) {
    assert.deepEqual(filtrarProductos(productos, texto).map((p) => p.id), ids, texto);
  }
});

test('the profit summary follows price, collected amount and expense totals', () => {
  const gastos = [
    { total: 20, cantidad: 9, costo_unit: 9 }, // the record's total wins
    { cantidad: 2, costo_unit: 7.5 }, // no total: quantity × unit cost
    { cantidad: 'x', costo_unit: 3 }, // non-numbers count 0
  ];
  assert.deepEqual(resumenGastos('100', '40', gastos), {
    acordado: 100,
    cobrado: 40,
    saldo: 60,
    gastos: 35,
    ganancia: 65,
  });
  assert.deepEqual(resumenGastos('', 'abc', []), {
    acordado: 0,
    cobrado: 0,
    saldo: 0,
    gastos: 0,
    ganancia: 0,
  });
});

test('the return summary splits the advance between refund, kept and owed', () => {
  const casos = [
    ['unticked', 20, false, 40, { cargo: 0, devuelve: 20, queda: 0, pendiente: 0 }],
    ['charge below advance', 20, true, 5, { cargo: 5, devuelve: 15, queda: 5, pendiente: 0 }],
    ['charge above advance', 20, true, 30, { cargo: 30, devuelve: 0, queda: 20, pendiente: 10 }],
    ['negative charge', 20, true, -5, { cargo: 0, devuelve: 20, queda: 0, pendiente: 0 }],
    ['text amount', '20', true, 'x', { cargo: 0, devuelve: 20, queda: 0, pendiente: 0 }],
  ];
  for (const [nombre, anticipo, cobrar, monto, esperado] of casos) {
    const r = calcularDevolucion(anticipo, cobrar, monto);
    assert.deepEqual(r, { anticipo: 20, ...esperado }, nombre);
  }
});

test('an empty device type is filled from brand and model', () => {
  const casos = [
    [{ equipo: 'Celular', marca: 'Samsung', modelo: 'A54' }, 'Celular'],
    [{ equipo: '', marca: 'Samsung', modelo: 'Galaxy A54' }, 'Samsung Galaxy A54'],
    [{ equipo: '', marca: '', modelo: 'A15' }, 'A15'],
    [{ equipo: '', marca: 'Apple', modelo: '' }, 'Apple'],
    [{ equipo: '', marca: '', modelo: '' }, null],
  ];
  for (const [r, esperado] of casos) {
    const ok = completarEquipo(r);
    assert.equal(ok ? r.equipo : null, esperado, JSON.stringify(r));
  }
});

test('the upload toast names one file or counts several', () => {
  assert.equal(textoSubidos(0), '');
  assert.equal(textoSubidos(1), 'Archivo agregado');
  assert.equal(textoSubidos(3), '3 archivos agregados');
});

test('what is still only on the device, said plainly', () => {
  const casos = [
    [{ firma: false, fotos: 0, videos: 0 }, ''],
    [{ firma: true, fotos: 0, videos: 0 }, 'La firma no se subió todavía: se enviará sola cuando vuelva la conexión'],
    [{ firma: false, fotos: 1, videos: 0 }, '1 foto no se subió todavía: se enviará sola cuando vuelva la conexión'],
    [{ firma: false, fotos: 0, videos: 1 }, '1 video no se subió todavía: se enviará solo cuando vuelva la conexión'],
    [{ firma: true, fotos: 2, videos: 0 }, 'La firma y 2 fotos no se subieron todavía: se enviarán solas cuando vuelva la conexión'],
    [{ firma: false, fotos: 3, videos: 0 }, '3 fotos no se subieron todavía: se enviarán solas cuando vuelva la conexión'],
    [{ firma: true, fotos: 1, videos: 2 }, 'La firma, 1 foto y 2 videos no se subieron todavía: se enviarán solos cuando vuelva la conexión'],
  ];
  for (const [p, esperado] of casos) assert.equal(textoPendiente(p), esperado, JSON.stringify(p));
});

test('upload keys are of the shape the server takes, and never repeat', () => {
  const claves = new Set(Array.from({ length: 200 }, () => claveNueva()));
  assert.equal(claves.size, 200);
  for (const c of claves) assert.match(c, /^[0-9a-f]{32}$/);
});
