// A shop with a long history: the home paints the newest cards first and the
// rest as the list is scrolled, while counters and stat cards cover every order.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { sesion } from './lib/brevion.mjs';
import { money } from '../web/js/base.js';

const N = 150;
let s;
let p;

before(async () => {
  s = await sesion();
  p = s.pagina;
  s.sql(
    `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${N}) ` +
      `INSERT INTO ordenes (equipo, marca, modelo, costo, abono) ` +
      `SELECT 'Celular', 'Moto', 'G' || i, 10, 0 FROM n`,
  );
});
after(async () => {
  if (s) await s.cerrar();
});

const idsPintados = () =>
  p.$$eval('#ordenes-lista article.order', (a) => a.map((e) => Number(e.dataset.id)));

test('the list grows as it is scrolled until every order has its card', async () => {
  await s.abrir();
  await p.waitForSelector('article.order');
  await p.waitForFunction(() => document.querySelector('#ordenes-stats .stat-valor'));
  const primeros = await idsPintados();
  assert.ok(primeros.length < N, `${primeros.length} tarjetas pintadas de entrada`);
  assert.equal(primeros[0], N, 'newest first');
  // Counters and stat cards count all the orders, painted or not.
  assert.equal(await p.textContent('#ordenes-filtros .count[data-clave="total"]'), String(N));
  const pendiente = money(10 * N);
  assert.equal(await p.textContent('#ordenes-stats .stat-valor'), pendiente);

  // Each scroll brings more cards (a batch, or the next page from the server).
  for (let n = (await idsPintados()).length; n < N; n = (await idsPintados()).length) {
    await p.$eval('#ordenes-lista article.order:last-of-type', (e) => e.scrollIntoView());
    await p.waitForFunction(
      (m) => document.querySelectorAll('#ordenes-lista article.order').length > m,
      n,
    );
  }
  const todos = await idsPintados();
  assert.deepEqual(todos, Array.from({ length: N }, (_, i) => N - i), 'every order once, in order');

  // A card painted late opens its own order.
  await p.click(`article.order[data-id="1"] .order-main`);
  await p.waitForSelector('#drawer.is-open');
  assert.equal(await p.textContent('#drawer h2'), 'Orden #1');
  await p.keyboard.press('Escape');
  await p.waitForSelector('#drawer', { state: 'hidden' });
});

test('a search paints its own results from the start', async () => {
  await p.fill('#ordenes-buscar', 'G7');
  await p.waitForFunction(() => document.querySelectorAll('#ordenes-lista article.order').length < 60);
  const ids = await idsPintados();
  // G7, G70..G79 and G7x hundreds: every match of the search, newest first.
  const esperados = Array.from({ length: N }, (_, i) => N - i).filter((i) => `G${i}`.includes('G7'));
  assert.deepEqual(ids, esperados);
  assert.deepEqual(s.errores, []);
});
