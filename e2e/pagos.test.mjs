// Payments at phone size: "Registrar pago" on an order and its list, the
// delivery's method, and a counter sale split over two methods with the
// change for the cash handed over.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { sesion } from './lib/brevion.mjs';
import { abrirGuardada, esperarToast, registrarToasts } from './lib/orden.mjs';

let s;
let p;

before(async () => {
  s = await sesion({ extra: ['-backup-horas', '0'] });
  p = s.pagina;
  await registrarToasts(p);
});
after(async () => {
  if (s) await s.cerrar();
});

const lineasPagos = () =>
  p.$$eval('#o-pagos .pago', (l) => l.map((x) => x.innerText.replace(/\s+/g, ' ').trim()));

test('a payment registered on an order is listed, counted and the form still saves', async () => {
  const o = await s.api('POST', '/api/ordenes', {
    equipo: 'Celular',
    marca: 'Motorola',
    costo: 100,
    abono: 30,
    metodo_pago: 'Transferencia',
  });
  await abrirGuardada(s, o.id);
  await p.waitForFunction(() => document.querySelectorAll('#o-pagos .pago').length === 1);
  assert.match((await lineasPagos())[0], /^Abono al recibir · Transferencia .*\$30\.00$/);

  const boton = p.locator('#o-registrar-pago');
  assert.ok((await boton.boundingBox()).height >= 44);
  await boton.click();
  await p.waitForSelector('#modal-pago');
  assert.equal(await p.inputValue('#rp-monto'), '70', 'the balance is prefilled');
  for (const sel of ['#rp-monto', '#rp-metodo', '#rp-guardar'])
    assert.ok((await p.locator(sel).boundingBox()).height >= 44, sel);
  await p.fill('#rp-monto', '20');
  await p.selectOption('#rp-metodo', 'Tarjeta');
  await p.click('#rp-guardar');
  await esperarToast(p, 'Pago de $20.00 registrado');
  await p.waitForFunction(() => document.querySelectorAll('#o-pagos .pago').length === 2);
  assert.match((await lineasPagos())[1], /^Pago · Tarjeta .*\$20\.00$/);
  await p.waitForFunction(() => document.querySelector('#o-abono').value === '50');
  // The order's figures below follow: paid 50, 50 still owed.
  await p.waitForFunction(() => /Cobrado\s*\$50\.00/.test(document.querySelector('#o-fin').innerText));
  await p.screenshot({ path: '/tmp/brevion-pagos-orden.png' });

  // The form read the order again: a save now is not refused as stale.
  await p.fill('#o-notas', 'pagó con tarjeta');
  await p.click('#o-guardar');
  await esperarToast(p, 'Cambios guardados');
  const guardada = await s.api('GET', `/api/ordenes/${o.id}`);
  assert.equal(guardada.abono, 50);
  assert.equal(guardada.notas, 'pagó con tarjeta');
  const pagos = await s.api('GET', `/api/ordenes/${o.id}/pagos`);
  assert.deepEqual(pagos.map((x) => [x.motivo, x.metodo, x.monto]), [
    ['abono', 'Transferencia', 30],
    ['pago', 'Tarjeta', 20],
  ]);

  // A payment leaves an untouched form as clean as it was: it closes without asking.
  await abrirGuardada(s, o.id);
  await p.click('#o-registrar-pago');
  await p.fill('#rp-monto', '10');
  await p.click('#rp-guardar');
  await esperarToast(p, 'Pago de $10.00 registrado');
  await p.waitForFunction(() => document.querySelector('#o-abono').value === '60');
  let pregunta = null;
  const preguntar = (d) => {
    pregunta = d.message();
    d.dismiss();
  };
  p.on('dialog', preguntar);
  await p.keyboard.press('Escape');
  await p.waitForFunction(() => !document.querySelector('#drawer.is-open'));
  p.off('dialog', preguntar);
  assert.equal(pregunta, null);
});

test('delivery collects the balance by the method chosen', async () => {
  const o = await s.api('POST', '/api/ordenes', { equipo: 'Tablet', costo: 80, abono: 0, estado: 'listo' });
  await s.abrir();
  await p.click(`article.order[data-id="${o.id}"] [data-accion="entregar"]`);
  await p.waitForSelector('#modal-entrega #en-metodo');
  assert.ok((await p.locator('#en-metodo').boundingBox()).height >= 44);
  await p.selectOption('#en-metodo', 'Transferencia');
  await p.click('#en-confirmar');
  await esperarToast(p, `Orden #${o.id} entregada`);
  const pagos = await s.api('GET', `/api/ordenes/${o.id}/pagos`);
  assert.deepEqual(pagos.map((x) => [x.motivo, x.metodo, x.monto]), [['entrega', 'Transferencia', 80]]);
});

test('a sale split over two methods, with the change for the cash', async () => {
  await s.api('POST', '/api/productos', { nombre: 'Cargador', sku: 'CG1', precio: 25, stock: 1 });
  await s.abrir();
  await p.click('#nav-nueva');
  await p.click('.modal-overlay #mn-venta');
  await p.waitForSelector('#drawer.is-open #v-prod-q');
  await p.fill('#v-prod-q', 'CG1');
  await p.press('#v-prod-q', 'Enter');
  await p.waitForSelector('#v-cart .v-linea');
  // Two of a product with one in stock: the line warns.
  await p.click('#v-cart [data-acc="1"]');
  await p.waitForSelector('#v-cart .v-sin-stock');
  // A price of its own on the line: 22.50 each, 45.00 in all.
  await p.fill('#v-cart .v-precio', '22.50');
  await p.locator('#v-cart .v-precio').blur();
  await p.waitForFunction(() => document.querySelector('#v-total').textContent === '$45.00');

  await p.fill('#v-recibido', '50');
  await p.waitForFunction(() => document.querySelector('#v-vuelto').textContent === 'Vuelto: $5.00');
  await p.check('#v-dividir');
  await p.fill('#v-monto2', '15');
  await p.selectOption('#v-metodo2', 'Tarjeta');
  // Now 30 of it in cash: 50 handed over gives 20 back.
  await p.waitForFunction(() => document.querySelector('#v-vuelto').textContent === 'Vuelto: $20.00');
  for (const sel of ['#v-metodo', '#v-recibido', '#v-monto2', '#v-metodo2', '#v-cart .v-precio'])
    assert.ok((await p.locator(sel).boundingBox()).height >= 44, sel);
  await p.screenshot({ path: '/tmp/brevion-pagos-venta.png' });

  const dialogo = p.waitForEvent('dialog');
  const click = p.click('#v-registrar');
  const d = await dialogo;
  assert.match(d.message(), /^Sin stock suficiente: Cargador\./);
  await d.accept();
  await click;
  await p.waitForSelector('.venta-ok');
  const hoy = new Date().toLocaleDateString('sv');
  const r = await s.api('GET', `/api/reportes?desde=${hoy}&hasta=${hoy}`);
  assert.equal(r.pagado_ventas, 45);
  const porMetodo = Object.fromEntries(r.por_metodo.map((m) => [m.metodo, m.monto]));
  assert.equal(porMetodo.Tarjeta, 20 + 15, 'the order payment by card and the sale part');
  assert.equal(porMetodo.Efectivo, 10 + 30, "the first order's second payment and the sale's cash");
});
