// Counter sale in a real browser: the "+" menu, the cart, a walk-in client,
// the server's total in the dialog, the receipt tab and the stock taken.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { responderConfirmacion, sesion, toastVisible } from './lib/brevion.mjs';

let s;
let p;
const ids = {};

before(async () => {
  s = await sesion();
  p = s.pagina;
  ids.cable = (await s.api('POST', '/api/productos', { nombre: 'Cable USB-C', sku: 'CAB-1', precio: 3.5, stock: 10 })).id;
  ids.funda = (await s.api('POST', '/api/productos', { nombre: 'Funda A54', precio: 12, stock: 2 })).id;
  ids.mica = (await s.api('POST', '/api/productos', { nombre: 'Mica', precio: 1, stock: 0 })).id;
  ids.ana = (await s.api('POST', '/api/clientes', { nombre: 'Ana Pérez', telefono: '0991112233' })).id;
  await s.abrir();
});
after(async () => {
  if (s) await s.cerrar();
});

const esperarToast = (texto) => toastVisible(p, texto);

const lineas = () =>
  p.$$eval('#v-cart .v-linea', (ls) =>
    ls.map((l) => [
      l.querySelector('.v-linea-nombre').textContent,
      l.querySelector('.qty-num').textContent,
      l.querySelector('.v-linea-total').textContent,
    ]),
  );

async function abrirVentaDesdeMenu() {
  await p.click('#nav-nueva');
  await p.waitForSelector('.modal-overlay #mn-venta');
  await p.click('#mn-venta');
  await p.waitForSelector('#drawer.is-open #v-prod-q');
  assert.equal(await p.$('.modal-overlay'), null, 'menu removed');
}

// Waits until the product list shows these texts: the list is the server's
// answer to what was typed last.
async function esperarOpciones(textos) {
  await p.waitForFunction(
    (t) => JSON.stringify([...document.querySelectorAll('#v-prod-drop .cli-opt')].map((x) => x.textContent)) === t,
    JSON.stringify(textos),
  );
}

// Picks a product from the sale's search by its name.
async function elegir(nombre, texto = '') {
  await p.click('#v-prod-q');
  if (texto) await p.fill('#v-prod-q', texto);
  await p.click(`#v-prod-drop .cli-opt:has(.cli-nom:text-is("${nombre}"))`);
}

const stockDe = async (id) => (await s.api('GET', `/api/productos/${id}`)).stock;

test('the "+" menu offers an order or a sale and closes on its veil', async () => {
  await p.click('#nav-nueva');
  await p.waitForSelector('.modal-overlay');
  assert.equal(await p.textContent('.modal-overlay .modal-head h3'), 'Crear nuevo');
  assert.deepEqual(await p.$$eval('.modal-overlay .modal-body .btn', (b) => b.map((x) => [x.id, x.textContent])), [
    ['mn-orden', 'Nueva orden de servicio'],
    ['mn-venta', 'Nueva venta de mostrador'],
  ]);
  await p.mouse.click(5, 5);
  assert.equal(await p.$('.modal-overlay'), null, 'veil click');
  await p.click('#nav-nueva');
  await p.click('.modal-overlay .modal-x');
  assert.equal(await p.$('.modal-overlay'), null, '× click');
  await p.click('#nav-nueva');
  await p.click('#mn-orden');
  await p.waitForSelector('#drawer.is-open');
  assert.equal(await p.$('.modal-overlay'), null);
  assert.equal(await p.textContent('#drawer h2'), 'Nueva orden');
  await p.keyboard.press('Escape');
  await p.waitForSelector('#drawer', { state: 'hidden' });
});

test('a walk-in sale of two products: cart, total, receipt and stock', async () => {
  await abrirVentaDesdeMenu();
  assert.equal(await p.textContent('#drawer h2'), 'Nueva venta');
  assert.equal(await p.textContent('#v-cart'), 'Agrega productos a la venta.');
  assert.equal(await p.textContent('#v-total'), '$0.00');
  await p.click('#v-registrar');
  await esperarToast('Agrega productos a la venta');

  // Focus lists every product, the out-of-stock one too, with price and stock.
  await p.click('#v-prod-q');
  await esperarOpciones(['Cable USB-C$3.50 · stock 10', 'Funda A54$12.00 · stock 2', 'Mica$1.00 · stock 0']);
  // The server searches word by word, accents and case aside, in name and code.
  await p.fill('#v-prod-q', 'FUNDA a54');
  await esperarOpciones(['Funda A54$12.00 · stock 2']);
  await p.fill('#v-prod-q', 'zzz');
  await p.waitForFunction(
    () => document.querySelector('#v-prod-drop').textContent === 'Sin productos. Agrégalos en Stock.',
  );

  await elegir('Cable USB-C', 'cab-1');
  assert.equal(await p.inputValue('#v-prod-q'), '', 'search emptied');
  assert.equal(await p.evaluate(() => document.activeElement.id), 'v-prod-q', 'focus back');
  await elegir('Cable USB-C');
  await elegir('Cable USB-C');
  await elegir('Funda A54', 'funda');
  await elegir('Mica');
  assert.deepEqual(await lineas(), [
    ['Cable USB-C', '3', '$10.50'],
    ['Funda A54', '1', '$12.00'],
    ['Mica', '1', '$1.00'],
  ]);
  const linea = (n) => `#v-cart .v-linea:has(.v-linea-nombre:text-is("${n}"))`;
  await p.click(`${linea('Mica')} .v-quitar`);
  await p.click(`${linea('Cable USB-C')} [aria-label="Quitar 1"]`);
  await p.click(`${linea('Funda A54')} [aria-label="Quitar 1"]`);
  for (let i = 0; i < 4; i++) await p.click(`${linea('Funda A54')} [aria-label="Agregar 1"]`);
  assert.deepEqual(await lineas(), [
    ['Cable USB-C', '2', '$7.00'],
    ['Funda A54', '5', '$60.00'],
  ]);
  assert.equal(await p.inputValue(`${linea('Cable USB-C')} .v-precio`), '3.5');
  assert.equal(await p.textContent('#v-total'), '$67.00');

  // A typed name that is not picked travels as a walk-in name without id.
  await p.fill('#v-cliente-q', '  Pedro Mostrador ');
  await p.click('#drawer h2');
  const envio = p.waitForRequest((r) => r.url().endsWith('/api/ventas') && r.method() === 'POST');
  // Five of a product with two in stock: asked before it is sold.
  const pregunta = await responderConfirmacion(p, () => p.click('#v-registrar'), true);
  assert.equal(pregunta, 'Sin stock suficiente: Funda A54. ¿Vender igual?');
  assert.deepEqual(JSON.parse((await envio).postData()), {
    pagos: [{ monto: 67, metodo: 'Efectivo' }],
    items: [
      { producto_id: ids.cable, cantidad: 2 },
      { producto_id: ids.funda, cantidad: 5 },
    ],
    cliente_id: null,
    cliente_nombre: 'Pedro Mostrador',
  });
  await p.waitForSelector('.modal-overlay .venta-ok');
  assert.equal(await p.getAttribute('#drawer', 'aria-hidden'), 'true');
  assert.equal(await p.textContent('.venta-ok h3'), 'Venta registrada');
  assert.equal(await p.textContent('.venta-ok-total'), 'Total $67.00');

  const antes = s.pestanas.length;
  await p.click('.venta-ok a:text-is("Imprimir recibo")');
  await s.esperarPestanas(antes + 1);
  const url = s.pestanas.at(-1);
  assert.match(url, /\/venta\/\d+\/recibo$/);
  assert.ok(await p.$('.venta-ok'), 'dialog stays after printing');
  await p.click('#ve-cerrar');
  assert.equal(await p.$('.modal-overlay'), null);

  // Selling more than on hand is accepted and leaves 0.
  assert.deepEqual([await stockDe(ids.cable), await stockDe(ids.funda)], [8, 0]);
  const recibo = await fetch(url);
  assert.equal(recibo.status, 200);
  assert.match(await recibo.text(), /Pedro Mostrador/);
});

test('a client created from the finder is sent with its id', async () => {
  await abrirVentaDesdeMenu();
  await p.fill('#v-cliente-q', 'Nueva Clienta');
  await p.click('#v-cliente-drop .cli-crear');
  await p.fill('#nc-telefono', '0987 654 321');
  await p.click('#nc-crear');
  await esperarToast('Cliente creado');
  assert.equal(await p.inputValue('#v-cliente-q'), 'Nueva Clienta');
  await elegir('Cable USB-C');
  const envio = p.waitForRequest((r) => r.url().endsWith('/api/ventas') && r.method() === 'POST');
  await p.click('#v-registrar');
  const cuerpo = JSON.parse((await envio).postData());
  const creada = (await s.api('GET', '/api/clientes?q=Nueva')).find((c) => c.nombre === 'Nueva Clienta');
  assert.deepEqual([cuerpo.cliente_id, cuerpo.cliente_nombre], [creada.id, 'Nueva Clienta']);
  assert.equal(creada.telefono, '0987 654 321');
  await p.click('#ve-cerrar');

  // Picking an existing client sends its id and name.
  await abrirVentaDesdeMenu();
  await p.fill('#v-cliente-q', 'ana');
  await p.click('#v-cliente-drop .cli-opt:has-text("Ana Pérez")');
  await elegir('Cable USB-C');
  const envio2 = p.waitForRequest((r) => r.url().endsWith('/api/ventas') && r.method() === 'POST');
  await p.click('#v-registrar');
  const cuerpo2 = JSON.parse((await envio2).postData());
  assert.deepEqual([cuerpo2.cliente_id, cuerpo2.cliente_nombre], [ids.ana, 'Ana Pérez']);
  await p.click('#ve-cerrar');
});

test('a refused sale keeps the drawer and its cart; a sale from Stock refreshes it', async () => {
  await abrirVentaDesdeMenu();
  await elegir('Cable USB-C');
  await p.route('**/api/ventas', (r) => r.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"sin conexión"}' }));
  await p.click('#v-registrar');
  await esperarToast('sin conexión');
  await p.unroute('**/api/ventas');
  assert.deepEqual(await lineas(), [['Cable USB-C', '1', '$3.50']]);
  await p.click('#v-cancelar');
  await p.waitForSelector('#drawer', { state: 'hidden' });

  await p.click('#navbar [data-view="inventario"]');
  const fila = `#inv-lista .prod-row[data-id="${ids.cable}"] .qty-num`;
  await p.waitForSelector(fila);
  const antes = Number(await p.textContent(fila));
  await abrirVentaDesdeMenu();
  await elegir('Cable USB-C');
  await p.click('#v-registrar');
  await p.waitForSelector('.venta-ok');
  await p.waitForFunction(([f, n]) => document.querySelector(f).textContent === String(n), [fila, antes - 1]);
  await p.click('#ve-cerrar');
  assert.deepEqual(s.errores, []);
});

test('the two lists of the sale drawer: kept moving between them, closed outside or with the drawer', async () => {
  const abiertas = async () => [await p.isVisible('#v-cliente-drop'), await p.isVisible('#v-prod-drop')];
  await abrirVentaDesdeMenu();
  await p.click('#v-prod-q');
  await p.waitForSelector('#v-prod-drop .cli-opt');
  await p.click('#v-cliente-q');
  await p.waitForSelector('#v-cliente-drop .cli-opt:has-text("Ana Pérez")');
  assert.deepEqual(await abiertas(), [true, true], 'moving to another box keeps the first list');
  await p.click('#drawer h2');
  assert.deepEqual(await abiertas(), [false, false], 'a click outside closes both');

  // Escape with a list open closes the drawer, list and all.
  await p.click('#v-prod-q');
  await p.waitForSelector('#v-prod-drop .cli-opt');
  await p.keyboard.press('Escape');
  await p.waitForSelector('#drawer', { state: 'hidden' });
  assert.deepEqual(await abiertas(), [false, false]);

  // A drawer closed with its list open leaves nothing behind: the next one's
  // lists open and close as the first ones did.
  await abrirVentaDesdeMenu();
  await p.click('#v-prod-q');
  await p.waitForSelector('#v-prod-drop .cli-opt');
  await p.click('#v-cancelar');
  await p.waitForSelector('#drawer', { state: 'hidden' });
  await abrirVentaDesdeMenu();
  await p.click('#v-prod-q');
  await p.waitForSelector('#v-prod-drop .cli-opt');
  await p.click('#drawer h2');
  assert.deepEqual(await abiertas(), [false, false]);
  await elegir('Funda A54');
  assert.deepEqual(await lineas(), [['Funda A54', '1', '$12.00']]);
  await p.click('#v-cancelar');
  await p.waitForSelector('#drawer', { state: 'hidden' });
});
