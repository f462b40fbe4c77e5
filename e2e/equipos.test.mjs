// A device's past at intake, in a real browser: its earlier orders appear in
// the order form as its IMEI is typed, and a client's record lists the
// devices they brought.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { sesionConOrdenEntregada } from './lib/brevion.mjs';
import { abrirNueva } from './lib/orden.mjs';

let s;
let p;

before(async () => {
  s = await sesionConOrdenEntregada();
  p = s.pagina;
});
after(async () => {
  if (s) await s.cerrar();
});

const texto = (sel) => p.evaluate((x) => document.querySelector(x).textContent, sel);

test('typing a known IMEI in a new order shows its earlier orders before saving', async () => {
  await abrirNueva(s);
  assert.ok(await p.isHidden('#o-historial'));
  await p.fill('#o-imei', '356789012345678');
  await p.waitForSelector('#o-historial:not([hidden]) .hist-item');
  assert.equal(await texto('#o-historial .hist-titulo'), 'Este equipo ya vino 1 vez');
  const item = await texto('#o-historial .hist-item');
  assert.match(item, /#1 · \d{2}\/\d{2}\/\d{4} · Entregado · Ana Pérez/);
  assert.match(item, /Samsung A54: no carga/);
  assert.match(item, /pin de carga cambiado/);
  await p.fill('#o-imei', '35678901234567');
  await p.waitForSelector('#o-historial', { state: 'hidden' });
});

test("the client's record lists the devices they brought", async () => {
  await s.abrir();
  await p.click('#navbar [data-view="clientes"]');
  await p.click('#clientes-lista .cli-row:has-text("Ana Pérez")');
  await p.waitForSelector('#c-equipos .equipo-cli');
  const item = await texto('#c-equipos .equipo-cli');
  assert.match(item, /Celular Samsung A54 · 356789012345678/);
  assert.match(item, /1 orden · última \d{2}\/\d{2}\/\d{4} \(#1\)/);
});
