// The home page comes with the start-up's first answers: the first load asks
// the server for none of them and then behaves as if it had (the next page
// by its cursor, a reload shows a write made meanwhile); stored text that
// tries to close the page's script block shows as text; a phone without
// access gets the entry page and no order data.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { sesion } from './lib/brevion.mjs';

let s;
let p;
const ATAQUE = '</script><script>window.__inyectado = 1</script><!--';

before(async () => {
  s = await sesion();
  p = s.pagina;
  for (let i = 1; i <= 64; i++)
    await s.api('POST', '/api/ordenes', { equipo: 'Celular', marca: 'Moto', modelo: 'G' + i });
  await s.api('POST', '/api/ordenes', { equipo: 'Celular', marca: ATAQUE, modelo: 'Secreto-77', problema: ATAQUE });
});
after(async () => {
  if (s) await s.cerrar();
});

test('the first load asks for none of the home answers, pages on by the cursor and shows a later write', async () => {
  const pedidas = [];
  const anotar = (r) => {
    const u = new URL(r.url());
    if (u.pathname.startsWith('/api/')) pedidas.push(u.pathname + u.search);
  };
  p.on('request', anotar);
  try {
    await s.abrir();
    await p.locator('article.order').first().waitFor();
    const iniciales = ['/api/ordenes?limite=60', '/api/tablero?estado=&limite=1', '/api/resumen', '/api/info', '/api/ajustes'];
    assert.deepEqual(pedidas.filter((r) => iniciales.includes(r)), []);
    await p.waitForFunction(() => document.querySelector('#ordenes-filtros .count[data-clave="total"]')?.textContent === '65');
    // the rest of the list comes from the server, after the page's first 60
    for (;;) {
      const n = await p.locator('#ordenes-lista article.order').count();
      if (n === 65) break;
      await p.locator('#ordenes-lista article.order').last().scrollIntoViewIfNeeded();
      await p.waitForFunction((antes) => document.querySelectorAll('#ordenes-lista article.order').length > antes, n);
    }
    assert.ok(pedidas.some((r) => r.startsWith('/api/ordenes?limite=60&antes=')), pedidas.join(' '));
    await p.locator('article.order', { hasText: 'G1' }).last().waitFor();
  } finally {
    p.off('request', anotar);
  }
  // another device's write shows at the next load: the page is never kept
  await s.api('POST', '/api/ordenes', { equipo: 'Tablet', marca: 'Lenovo', modelo: 'Recien-llegada' });
  await p.reload();
  await p.locator('article.order', { hasText: 'Recien-llegada' }).waitFor();
  await p.waitForFunction(() => document.querySelector('#ordenes-filtros .count[data-clave="total"]')?.textContent === '66');
});

test('stored text that closes the script block shows as text and runs nothing', async () => {
  await s.abrir();
  const tarjeta = p.locator('article.order', { hasText: 'Secreto-77' });
  await tarjeta.waitFor();
  assert.ok((await tarjeta.textContent()).includes('</script><script>window.__inyectado = 1</script>'));
  assert.equal(await p.evaluate(() => window.__inyectado), undefined);
  assert.deepEqual(s.errores, []);
});

test('a phone without access gets the entry page and no order data', async () => {
  const telefono = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--host-resolver-rules=MAP brevion.test 127.0.0.1'],
  });
  try {
    const q = await (await telefono.newContext({ viewport: { width: 390, height: 844 } })).newPage();
    const cuerpos = [];
    q.on('response', async (r) => {
      cuerpos.push(await r.text().catch(() => ''));
    });
    await q.goto(`http://brevion.test:${s.puerto}/`);
    await q.waitForURL(/\/entrar/);
    await q.waitForLoadState('networkidle');
    assert.equal(await q.locator('#respuestas-iniciales').count(), 0);
    assert.ok(cuerpos.length > 0);
    for (const c of cuerpos) assert.ok(!c.includes('Secreto-77') && !c.includes('respuestas-iniciales'));
  } finally {
    await telefono.close();
  }
});
