import test from 'node:test';
import assert from 'node:assert/strict';
import {
  cap,
  esBajoStock,
  filaProducto,
  filtrarProductos,
  fmtCant,
  queryInventario,
  rutaBuscarProductos,
  rutaInventario,
} from '../js/inventario.js';
import {
  agregarAlCarrito,
  codigosEquivalentes,
  productoPorCodigo,
  totalCarrito,
} from '../js/venta.js';

test('cap upper-cases only the first character', () => {
  const casos = [
    [null, ''],
    ['', ''],
    ['repuesto', 'Repuesto'],
    ['ñandú', 'Ñandú'],
    ['Accesorio', 'Accesorio'],
    ['a', 'A'],
  ];
  for (const [entrada, esperado] of casos) assert.equal(cap(entrada), esperado, String(entrada));
});

test('fmtCant prints quantities plainly, without binary noise', () => {
  const casos = [
    [2, '2'],
    [2.5, '2.5'],
    ['3', '3'],
    [0, '0'],
    [-1.25, '-1.25'],
    [0.1 + 0.2, '0.3'],
    ['abc', '0'],
    [undefined, '0'],
  ];
  for (const [entrada, esperado] of casos) assert.equal(fmtCant(entrada), esperado, String(entrada));
});

test('inventory query: q, categoria, bajo in that order, each only when set', () => {
  const casos = [
    [['', '', false], ''],
    [['', '', true], 'bajo=1'],
    [['', 'repuesto', false], 'categoria=repuesto'],
    [['José & hijos', '', false], 'q=Jos%C3%A9%20%26%20hijos'],
    [['pant', 'accesorio', false], 'q=pant&categoria=accesorio'],
    [['pant', '', true], 'q=pant&bajo=1'],
  ];
  for (const [args, esperado] of casos) assert.equal(queryInventario(...args), esperado, JSON.stringify(args));
});

test('inventory pages and the sale finder ask the server for a bounded answer', () => {
  const casos = [
    [rutaInventario('', '', false), '/api/productos?limite=50'],
    [rutaInventario('pant', 'repuesto', false, 31), '/api/productos?q=pant&categoria=repuesto&limite=50&despues=31'],
    [rutaInventario('', '', true, null), '/api/productos?bajo=1&limite=50'],
    [rutaBuscarProductos(''), '/api/productos?limite=8'],
    [rutaBuscarProductos('  batería a54 '), '/api/productos?buscar=bater%C3%ADa%20a54&limite=8'],
  ];
  for (const [ruta, esperado] of casos) assert.equal(ruta, esperado);
});

test('a product at or under its minimum is low, also with minimum 0 and stock 0', () => {
  const casos = [
    [{ stock: 0, stock_min: 0 }, true],
    [{ stock: 2, stock_min: 2 }, true],
    [{ stock: 2.5, stock_min: 2 }, false],
    [{ stock: 1, stock_min: 0 }, false],
  ];
  for (const [p, esperado] of casos) assert.equal(esBajoStock(p), esperado, JSON.stringify(p));
});

test('product row escapes texts and marks low stock', () => {
  const html = filaProducto({
    id: 7,
    nombre: '<b>Pantalla</b>',
    categoria: 'repuesto',
    sku: 'X"1',
    precio: 12.5,
    stock: 0,
    stock_min: 0,
  });
  assert.match(html, /&lt;b&gt;Pantalla&lt;\/b&gt;/);
  assert.match(html, /Repuesto · X&quot;1 · \$12\.50/);
  assert.match(html, /class="pill-bajo">bajo</);
  assert.match(html, /qty-num is-bajo">0</);
  const sinSku = filaProducto({ id: 8, nombre: 'Funda', categoria: 'accesorio', sku: '', precio: 3, stock: 5, stock_min: 1 });
  assert.match(sinSku, /Accesorio · \$3\.00/);
  assert.doesNotMatch(sinSku, /pill-bajo/);
});

test('cart: the same product picked three times is one line of quantity 3', () => {
  const carrito = [];
  const a = { id: 1, nombre: 'Cable', precio: 2.5 };
  const b = { id: 2, nombre: 'Funda', precio: '4' };
  agregarAlCarrito(carrito, a);
  agregarAlCarrito(carrito, b);
  agregarAlCarrito(carrito, a);
  agregarAlCarrito(carrito, a);
  assert.deepEqual(
    carrito.map((l) => [l.producto_id, l.cantidad]),
    [
      [1, 3],
      [2, 1],
    ],
  );
  assert.equal(totalCarrito(carrito), 11.5);
  assert.equal(totalCarrito([]), 0);
});

test('sale product search matches name or SKU, keeps list order, at most 8', () => {
  const prods = Array.from({ length: 12 }, (_, i) => ({ id: i + 1, nombre: 'Item ' + (i + 1), sku: i === 10 ? 'ABC-9' : '' }));
  prods.push({ id: 99, nombre: 'Cargador Samsung', sku: null });
  const ids = (t) => filtrarProductos(prods, t).map((p) => p.id);
  assert.deepEqual(ids(''), [1, 2, 3, 4, 5, 6, 7, 8]);
  assert.deepEqual(ids('  abc-9 '), [11]);
  assert.deepEqual(ids('SAMSUNG'), [99]);
  assert.deepEqual(ids('item 1'), [1, 10, 11, 12]);
  assert.deepEqual(ids('nada'), []);
});

test('productoPorCodigo takes only the one product whose code is exactly the text read', () => {
  const productos = [
    { id: 1, nombre: 'Funda', sku: '7501031311309' },
    { id: 2, nombre: 'Vidrio', sku: 'VID-01' },
    { id: 3, nombre: 'Vidrio 2', sku: 'vid-01 ' },
    { id: 4, nombre: 'Cable', sku: '' },
  ];
  const casos = [
    ['7501031311309', 1],
    [' 7501031311309\n', 1],
    ['750103131130', null], // a prefix is a search, not a code
    ['VID-01', null], // two products share it: the reader's text stays a search
    ['', null],
  ];
  for (const [texto, esperado] of casos) assert.equal(productoPorCodigo(productos, texto)?.id ?? null, esperado, texto);
  assert.equal(productoPorCodigo(null, '1'), null);
});

test('a UPC-A and its EAN-13 with a leading 0 are one code; other texts have one form', () => {
  const casos = [
    ['012345678905', ['012345678905', '0012345678905']],
    ['0012345678905', ['0012345678905', '012345678905']],
    [' 036000291452\n', ['036000291452', '0036000291452']],
    ['7501031311309', ['7501031311309']], // an EAN-13 of another country
    ['12345678901', ['12345678901']],
    ['00123456789012', ['00123456789012']],
    ['01234567890A', ['01234567890A']],
    ['VID-01', ['VID-01']],
    ['', ['']],
  ];
  for (const [texto, esperado] of casos) assert.deepEqual(codigosEquivalentes(texto), esperado, texto);
});
