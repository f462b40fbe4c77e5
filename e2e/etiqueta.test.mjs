// The device label at phone size: one tap from a saved order, its QR read
// back by a real decoder, and the address it holds opening that order; and a
// barcode reader that types what it reads and Enter, at the search and the sale.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sesion } from './lib/brevion.mjs';

let s;
let p;
let orden;
const carpeta = mkdtempSync(join(tmpdir(), 'brevion-etiqueta-'));

before(async () => {
  s = await sesion({ extra: ['-backup-horas', '0'] });
  p = s.pagina;
  const cliente = await s.api('POST', '/api/clientes', { nombre: 'Marta Ruiz', telefono: '0991234567' });
  orden = await s.api('POST', '/api/ordenes', {
    cliente_id: cliente.id,
    equipo: 'Celular',
    marca: 'Samsung',
    modelo: 'A54',
    problema: 'no carga',
  });
});
after(async () => {
  if (s) await s.cerrar();
  rmSync(carpeta, { recursive: true, force: true });
});

test("an order's label is one tap away and its QR opens the order", async () => {
  await s.abrir();
  await p.click(`article.order[data-id="${orden.id}"]`, { position: { x: 12, y: 12 } });
  const boton = p.locator('#o-etiqueta');
  assert.ok((await boton.boundingBox()).height >= 44);
  const antes = s.pestanas.length;
  await boton.click();
  await s.esperarPestanas(antes + 1);
  assert.equal(new URL(s.pestanas.at(-1)).pathname, `/orden/${orden.id}/etiqueta`);

  await p.goto(`${s.url}/orden/${orden.id}/etiqueta`);
  const png = join(carpeta, 'qr.png');
  writeFileSync(png, await p.locator('.qr').screenshot({ scale: 'device' }));
  const leido = execFileSync('zbarimg', ['-q', '--raw', png], { encoding: 'utf8' }).trim();
  const info = await s.api('GET', '/api/info');
  assert.equal(leido, `${info.url}/?orden=${orden.id}`);

  // What a phone's camera opens: the same path on this server.
  await p.goto(`${s.url}/?orden=${orden.id}`);
  await p.waitForFunction((id) => document.querySelector('#drawer h2')?.textContent === `Orden #${id}`, orden.id);
  assert.equal(await p.evaluate(() => location.search), '');
  await p.screenshot({ path: '/tmp/brevion-etiqueta-abre.png' });
});

test('the label size is chosen in the settings', async () => {
  await s.abrir();
  await p.click('#btn-ajustes-top');
  await p.selectOption('#t-etiqueta', '58');
  await p.click('#t-guardar');
  await p.waitForFunction(() => !document.querySelector('#t-etiqueta'));
  assert.equal((await s.api('GET', '/api/ajustes')).etiqueta, '58');
  await p.goto(`${s.url}/orden/${orden.id}/etiqueta`);
  assert.equal(await p.locator('main.etiqueta').getAttribute('class'), 'etiqueta rollo');
});

test('a barcode reader opens an order from the search and adds a product to a sale', async () => {
  await s.abrir();
  const info = await s.api('GET', '/api/info');
  const titulo = () => p.evaluate(() => (document.querySelector('#drawer.is-open h2') || {}).textContent || '');
  for (const leido of [String(orden.id), `${info.url}/?orden=${orden.id}`]) {
    await p.fill('#ordenes-buscar', leido);
    await p.press('#ordenes-buscar', 'Enter');
    await p.waitForFunction((id) => document.querySelector('#drawer.is-open h2')?.textContent === `Orden #${id}`, orden.id);
    assert.equal(await p.inputValue('#ordenes-buscar'), '');
    await p.keyboard.press('Escape');
    await p.waitForFunction(() => !document.querySelector('#drawer.is-open'));
  }
  // A phone number is a search: the list finds the client's order, nothing opens.
  await p.fill('#ordenes-buscar', '0991234567');
  await p.press('#ordenes-buscar', 'Enter');
  await p.waitForFunction(() => document.querySelectorAll('article.order').length === 1);
  assert.equal(await titulo(), '');
  await p.fill('#ordenes-buscar', '');
  await p.locator('#ordenes-buscar').blur(); // the bottom bar hides while the search has the keyboard

  const funda = await s.api('POST', '/api/productos', { nombre: 'Funda', sku: '7501031311309', precio: 5, stock: 3 });
  await s.api('POST', '/api/productos', { nombre: 'Funda roja', sku: '75010313113', precio: 6, stock: 3 });
  await p.click('#nav-nueva');
  await p.click('.modal-overlay #mn-venta');
  await p.waitForSelector('#drawer.is-open #v-prod-q');
  await p.fill('#v-prod-q', funda.sku);
  await p.press('#v-prod-q', 'Enter');
  await p.waitForSelector('#v-cart .v-linea');
  assert.deepEqual(await p.$$eval('#v-cart .v-linea-nombre', (l) => l.map((x) => x.textContent)), ['Funda']);
  assert.equal(await p.inputValue('#v-prod-q'), '');
});
