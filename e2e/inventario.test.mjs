// Inventory view in a real browser: add, quick stock taps that never go below
// zero, category and low-stock chips, supplier search, edit and delete.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { responderConfirmacion, sesion, toastVisible } from './lib/brevion.mjs';

let s;
let p;

before(async () => {
  s = await sesion();
  p = s.pagina;
  await s.abrir();
  await p.click('#navbar [data-view="inventario"]');
  await p.waitForSelector('#inv-lista > *');
});
after(async () => {
  if (s) await s.cerrar();
});

const filas = () =>
  p.$$eval('#inv-lista .prod-row', (rs) =>
    rs.map((r) => ({
      nombre: r.querySelector('.prod-nombre').firstChild.textContent.trim(),
      bajo: !!r.querySelector('.pill-bajo'),
      meta: r.querySelector('.prod-meta').textContent,
      stock: r.querySelector('.qty-num').textContent,
      rojo: r.querySelector('.qty-num').classList.contains('is-bajo'),
    })),
  );

const kpis = () =>
  p.$$eval('#inv-stats .rep-mini-box', (bs) =>
    bs.map((b) => [b.querySelector('.rep-mini-label').textContent, b.querySelector('.rep-mini-valor').textContent]),
  );

const esperarToast = (texto) => toastVisible(p, texto);

// Runs an action and returns the query of the list request it causes (its
// first page, 50 products), once its answer has been painted.
async function consultaDe(accion) {
  const respuesta = p.waitForResponse(
    (r) =>
      new URL(r.url()).pathname === '/api/productos' &&
      new URL(r.url()).searchParams.get('limite') === '50' &&
      !new URL(r.url()).searchParams.has('despues') &&
      r.request().method() === 'GET',
  );
  await accion();
  const r = await respuesta;
  const ids = ((await r.json()).productos || []).map((x) => String(x.id));
  await p.waitForFunction((ids) => {
    const filas = [...document.querySelectorAll('#inv-lista .prod-row')].map((f) => f.dataset.id);
    return ids.length ? ids.every((id, i) => filas[i] === id) : !!document.querySelector('#inv-lista .vacio');
  }, ids);
  return new URL(r.url()).search;
}

const stockDe = async (id) => (await s.api('GET', `/api/productos/${id}`)).stock;

test('a new product saved with empty numbers is sent with 0 and shows as low', async () => {
  assert.equal(await p.textContent('#inv-lista .vacio h3'), 'Sin productos');
  assert.equal(await p.textContent('#inv-lista .vacio p'), 'Agrega tu primer repuesto o producto al inventario.');
  await p.click('#nuevo-producto-vacio');
  await p.waitForSelector('#drawer.is-open');
  assert.equal(await p.textContent('#drawer h2'), 'Nuevo producto');
  assert.equal(await p.inputValue('#p-cat'), 'repuesto');
  assert.deepEqual(
    await p.$$eval('#drawer .drawer-foot .btn', (b) => b.map((x) => x.textContent)),
    ['Cancelar', 'Agregar'],
  );
  await p.click('#p-guardar');
  await esperarToast('Escribe el nombre del producto');

  await p.fill('#p-nombre', '  Pantalla <A54>  ');
  await p.fill('#p-sku', 'PA54');
  const envio = p.waitForRequest((r) => r.url().endsWith('/api/productos') && r.method() === 'POST');
  await p.click('#p-guardar');
  const cuerpo = JSON.parse((await envio).postData());
  assert.deepEqual(
    [cuerpo.nombre, cuerpo.categoria, cuerpo.precio, cuerpo.costo, cuerpo.stock, cuerpo.stock_min],
    ['Pantalla <A54>', 'repuesto', 0, 0, 0, 0],
  );
  await esperarToast('Producto agregado');
  await p.waitForSelector('#inv-lista .prod-row');
  assert.deepEqual(await filas(), [
    { nombre: 'Pantalla <A54>', bajo: true, meta: 'Repuesto · PA54 · $0.00', stock: '0', rojo: true },
  ]);
  assert.deepEqual(await kpis(), [
    ['Productos', '1'],
    ['Valor (venta)', '$0.00'],
    ['Valor (costo)', '$0.00'],
    ['Bajo stock', '1'],
  ]);
});

test('minus and plus change the stock by one and never below zero', async () => {
  const id = (await s.api('POST', '/api/productos', { nombre: 'Batería', precio: 10, stock: 1, stock_min: 0 })).id;
  await consultaDe(() => p.click('#navbar [data-view="inventario"]'));
  const fila = `#inv-lista .prod-row[data-id="${id}"]`;
  await p.click(`${fila} [aria-label="Agregar 1"]`);
  await p.waitForFunction((f) => document.querySelector(f + ' .qty-num').textContent === '2', fila);
  assert.equal(await stockDe(id), 2);

  // Three quick taps: three separate -1 requests; the server clamps at 0.
  const ajustes = [];
  const anotar = (r) => r.url().endsWith(`/api/productos/${id}/stock`) && ajustes.push(r.postData());
  p.on('request', anotar);
  for (let i = 0; i < 3; i++) await p.click(`${fila} [aria-label="Quitar 1"]`);
  await p.waitForFunction(
    (f) => document.querySelector(f + ' .qty-num').textContent === '0' && document.querySelector(f + ' .pill-bajo'),
    fila,
  );
  // Only the last tap's answer paints, and every tap was sent before it.
  p.off('request', anotar);
  assert.deepEqual(ajustes, ['{"delta":-1}', '{"delta":-1}', '{"delta":-1}']);
  assert.equal(await stockDe(id), 0);
  assert.equal(await p.getAttribute('#drawer', 'aria-hidden'), 'true', 'a tap does not open the form');
  await s.api('DELETE', `/api/productos/${id}`);
});

test('chips filter by category or low stock, never both; the figures stay whole', async () => {
  for (const [nombre, categoria, stock, stock_min, proveedor] of [
    ['Cable USB-C', 'accesorio', 10, 2, 'Distribuidora Norte'],
    ['Flex de carga', 'repuesto', 1, 3, 'Repuestos Quito'],
    ['Mica templada', 'accesorio', 2.5, 5, 'Distribuidora Norte'],
    ['Parlante', 'producto', 4, 1, ''],
  ]) {
    await s.api('POST', '/api/productos', { nombre, categoria, stock, stock_min, proveedor, precio: 2, costo: 1 });
  }
  await consultaDe(() => p.click('#navbar [data-view="inventario"]'));
  const todas = await kpis();
  assert.deepEqual(todas, [
    ['Productos', '5'],
    ['Valor (venta)', '$35.00'],
    ['Valor (costo)', '$17.50'],
    ['Bajo stock', '3'],
  ]);
  const nombres = async () => (await filas()).map((f) => f.nombre);
  assert.deepEqual(await nombres(), ['Cable USB-C', 'Flex de carga', 'Mica templada', 'Pantalla <A54>', 'Parlante']);
  assert.equal((await filas()).find((f) => f.nombre === 'Mica templada').stock, '2.5');

  const casos = [
    ['Bajo stock', '?bajo=1&limite=50', ['Flex de carga', 'Mica templada', 'Pantalla <A54>']],
    ['Repuestos', '?categoria=repuesto&limite=50', ['Flex de carga', 'Pantalla <A54>']],
    ['Accesorios', '?categoria=accesorio&limite=50', ['Cable USB-C', 'Mica templada']],
    ['Productos', '?categoria=producto&limite=50', ['Parlante']],
    ['Todos', '?limite=50', ['Cable USB-C', 'Flex de carga', 'Mica templada', 'Pantalla <A54>', 'Parlante']],
  ];
  for (const [chip, query, esperado] of casos) {
    const q = await consultaDe(() => p.click(`#inv-filtros .chip:text-is("${chip}")`));
    assert.equal(q, query, chip);
    assert.deepEqual(await nombres(), esperado, chip);
    assert.deepEqual(
      await p.$$eval('#inv-filtros .chip.is-active', (c) => c.map((x) => x.textContent)),
      [chip],
      chip,
    );
    assert.deepEqual(await kpis(), todas, `figures with ${chip}`);
  }
});

test('searching a supplier finds its products, and a miss shows the empty panel', async () => {
  const buscar = (texto) =>
    consultaDe(async () => {
      await p.fill('#inv-buscar', texto);
    });
  assert.equal(await buscar('  distribuidora norte '), '?q=distribuidora%20norte&limite=50');
  assert.deepEqual(
    (await filas()).map((f) => f.nombre),
    ['Cable USB-C', 'Mica templada'],
  );
  await p.click('#inv-filtros .chip:text-is("Bajo stock")');
  await p.waitForFunction(() => document.querySelectorAll('#inv-lista .prod-row').length === 1);
  assert.deepEqual((await filas()).map((f) => f.nombre), ['Mica templada']);
  await buscar('zzz');
  assert.equal(await p.textContent('#inv-lista .vacio h3'), 'Sin productos');
  await buscar('');
  await consultaDe(() => p.click('#inv-filtros .chip:text-is("Todos")'));
});

test('the list comes a page at a time as it is scrolled, and a tap keeps the pages', async () => {
  const creados = [];
  for (let i = 0; i < 60; i++) {
    const nombre = 'Zócalo ' + String(i).padStart(2, '0');
    creados.push((await s.api('POST', '/api/productos', { nombre, precio: 1, stock: 5, stock_min: 1 })).id);
  }
  await consultaDe(() => p.click('#navbar [data-view="inventario"]'));
  const cuantas = () => p.$$eval('#inv-lista .prod-row', (r) => r.length);
  assert.equal(await cuantas(), 50, 'the first page only');
  assert.equal((await kpis())[0][1], '65', 'the figures count the whole inventory');
  await p.$eval('#inv-lista .prod-row:last-child', (r) => r.scrollIntoView());
  await p.waitForFunction(() => document.querySelectorAll('#inv-lista .prod-row').length === 65);
  const nombres = await p.$$eval('#inv-lista .prod-nombre', (n) => n.map((x) => x.textContent.trim()));
  assert.equal(new Set(nombres).size, 65, 'none twice');
  assert.equal(nombres.at(-1), 'Zócalo 59');

  // A tap on a row of the second page: that row shows the new stock, the
  // pages stay.
  const ultima = `#inv-lista .prod-row[data-id="${creados.at(-1)}"]`;
  await p.click(`${ultima} [aria-label="Quitar 1"]`);
  await p.waitForFunction((f) => document.querySelector(f + ' .qty-num').textContent === '4', ultima);
  assert.equal(await cuantas(), 65);
  for (const id of creados) await s.api('DELETE', `/api/productos/${id}`);
  await consultaDe(() => p.click('#navbar [data-view="inventario"]'));
});

test('a row opens its form; save and delete refresh the list', async () => {
  const id = Number(await p.$eval('#inv-lista .prod-row:has-text("Flex de carga")', (r) => r.dataset.id));
  await p.click(`#inv-lista .prod-row[data-id="${id}"] .prod-nombre`);
  await p.waitForSelector('#drawer.is-open');
  assert.equal(await p.textContent('#drawer h2'), 'Editar producto');
  assert.deepEqual(
    await p.$$eval('#drawer .drawer-foot .btn', (b) => b.map((x) => x.textContent)),
    ['Eliminar', 'Guardar'],
  );
  assert.deepEqual(
    await Promise.all(['#p-nombre', '#p-cat', '#p-stock', '#p-min', '#p-prov'].map((c) => p.inputValue(c))),
    ['Flex de carga', 'repuesto', '1', '3', 'Repuestos Quito'],
  );
  await p.fill('#p-precio', '7.5');
  await p.selectOption('#p-cat', 'accesorio');
  await p.click('#p-guardar');
  await esperarToast('Producto actualizado');
  await p.waitForFunction(() => [...document.querySelectorAll('.prod-meta')].some((m) => m.textContent === 'Accesorio · $7.50'));

  await p.click(`#inv-lista .prod-row[data-id="${id}"] .prod-nombre`);
  await p.waitForSelector('#drawer.is-open');
  await responderConfirmacion(p, () => p.click('#p-eliminar'), false);
  assert.equal(await p.getAttribute('#drawer', 'aria-hidden'), 'false', 'not confirmed: kept');
  const pregunta = await responderConfirmacion(p, () => p.click('#p-eliminar'), true);
  await esperarToast('Producto eliminado');
  assert.equal(pregunta, '¿Eliminar este producto del inventario? Queda 30 días en la papelera (Ajustes → Papelera).');
  await p.waitForFunction((i) => !document.querySelector(`.prod-row[data-id="${i}"]`), id);
  const r = await s.pedir('GET', `/api/productos/${id}`);
  assert.equal(r.status, 404);
  assert.deepEqual(s.errores, []);
});
