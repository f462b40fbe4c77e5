// The home on a phone (390 px): it does not move as its parts arrive (layout
// shift summed the way the browser reports it, entry by entry, without the
// shifts that follow the user's own input), a search puts its results above
// the keyboard, eight-digit amounts fit, labels are legible and everything
// tappable is a thumb wide.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { BIN, sesion, sinRespuestasIniciales } from './lib/brevion.mjs';

let s;
let grande;
before(async () => {
  s = await sesion({ ancho: 390, alto: 844 });
  const lucia = await s.api('POST', '/api/clientes', { nombre: 'Lucía Fernández', telefono: '1143218765' });
  for (let i = 0; i < 18; i++) {
    await s.api('POST', '/api/ordenes', {
      equipo: 'Celular',
      marca: 'Samsung',
      modelo: 'A' + (10 + i),
      estado: i % 3 === 0 ? 'listo' : 'reparacion',
      costo: 100 + i,
      abono: 20,
    });
  }
  await s.api('POST', '/api/ordenes', {
    cliente_id: lucia.id,
    equipo: 'Celular',
    marca: 'Motorola',
    modelo: 'G9',
    estado: 'reparacion',
  });
  grande = await s.api('POST', '/api/ordenes', {
    equipo: 'PC',
    marca: 'Lenovo',
    modelo: 'ThinkPad',
    costo: 12345678,
    abono: 0,
  });
  // Layout shifts as the browser reports them, summed from the page's start.
  await s.pagina.addInitScript(() => {
    window.__cls = 0;
    new PerformanceObserver((lista) => {
      for (const e of lista.getEntries()) if (!e.hadRecentInput) window.__cls += e.value;
    }).observe({ type: 'layout-shift', buffered: true });
  });
});
after(async () => {
  if (s) await s.cerrar();
});

// Two frames: the layout of the last change has been measured and reported.
const dosCuadros = (p) =>
  p.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));

test('the home does not move while the figures, tiles and counters arrive after the list', async () => {
  const p = s.pagina;
  // The figures answer only once the list is on screen: the slow case on a phone.
  let soltar;
  const listaPintada = new Promise((ok) => (soltar = ok));
  const tardias = (u) => u.pathname === '/api/tablero' || u.pathname === '/api/resumen';
  const retener = async (ruta) => {
    await listaPintada;
    await ruta.continue();
  };
  await s.contexto.route(tardias, retener);
  // The page without the answers it comes with: they come from the network.
  const conRespuestas = await sinRespuestasIniciales(s.contexto);
  await p.goto(s.url + '/');
  await p.locator('article.order').first().waitFor();
  await dosCuadros(p);
  soltar();
  await p.locator('#ordenes-tablero .tile[data-vista="listos"]').waitFor();
  await p.waitForFunction(
    () => document.querySelector('#ordenes-filtros .count[data-clave="total"]')?.textContent === '20',
  );
  await dosCuadros(p);
  const cls = await p.evaluate(() => window.__cls);
  console.log(`layout shift of the home at 390x844: ${cls.toFixed(4)}`);
  assert.ok(cls <= 0.05, `layout shift ${cls}`);
  await s.contexto.unroute(tardias, retener);
  await conRespuestas();
  assert.deepEqual(s.errores, []);
});

test('with the keyboard up, the first result of a search is on screen', async () => {
  const p = s.pagina;
  await p.setViewportSize({ width: 390, height: 500 });
  try {
    await s.abrir();
    await p.locator('#ordenes-tablero .tile').first().waitFor();
    await p.focus('#ordenes-buscar');
    await p.keyboard.type('Lucía');
    const tarjeta = p.locator('article.order', { hasText: 'Lucía Fernández' });
    await tarjeta.waitFor();
    await p.waitForFunction(() => document.querySelectorAll('#ordenes-lista article.order').length === 1);
    const captura = join(dirname(BIN), 'inicio-buscando-390x500.png');
    mkdirSync(dirname(captura), { recursive: true });
    await p.screenshot({ path: captura });
    assert.equal(await p.locator('#ordenes-stats').isVisible(), false);
    assert.equal(await p.locator('#ordenes-tablero').isVisible(), false);
    const caja = await tarjeta.boundingBox();
    const buscador = await p.locator('#ordenes-buscar').boundingBox();
    assert.ok(caja.y >= buscador.y + buscador.height, 'the card is under the search box');
    // Nothing fixed covers it either.
    const barra = (await p.locator('#navbar').isVisible()) ? (await p.locator('#navbar').boundingBox()).y : 500;
    const fin = Math.min(500, barra);
    assert.ok(caja.y + caja.height <= fin, `the card ends at ${caja.y + caja.height}, past ${fin}`);
    assert.equal(await p.evaluate(() => document.activeElement?.id), 'ordenes-buscar');

    // Clearing the search brings the figures back.
    await p.fill('#ordenes-buscar', '');
    await p.locator('#ordenes-stats').waitFor({ state: 'visible' });
    await p.locator('#ordenes-tablero').waitFor({ state: 'visible' });
  } finally {
    await p.setViewportSize({ width: 390, height: 844 });
  }
});

test('eight-digit amounts fit at 390 px; labels are 12 px and buttons 44 px at least', async () => {
  const p = s.pagina;
  await s.abrir();
  await p.locator('#stat-cobrar').waitFor();
  const card = p.locator(`article.order[data-id="${grande.id}"]`);
  await card.waitFor();
  const cortes = await p.evaluate((id) => {
    const cifras = [
      ...document.querySelectorAll(`article.order[data-id="${id}"] .order-money b`),
      document.querySelector('#stat-cobrar .stat-valor'),
      ...document.querySelectorAll('#ordenes-tablero .tile b'),
    ];
    return cifras
      .filter((el) => el.scrollWidth > el.clientWidth || el.getBoundingClientRect().right > innerWidth)
      .map((el) => el.textContent);
  }, grande.id);
  assert.deepEqual(cortes, []);
  assert.match(await card.locator('.order-money b').first().textContent(), /^\$12.345.678/);
  assert.match(await p.locator('#stat-cobrar .stat-valor').textContent(), /^\$\d{2}.\d{3}.\d{3}/);
  assert.equal(await p.evaluate(() => document.documentElement.scrollWidth), 390);

  const pequenos = await p.evaluate(() => {
    const zonas = document.querySelectorAll('.topbar, #view-ordenes, #navbar');
    const fallos = [];
    for (const zona of zonas) {
      for (const el of zona.querySelectorAll('*')) {
        const r = el.getBoundingClientRect();
        if (!r.width || !r.height) continue;
        const propio = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
        if (propio && parseFloat(getComputedStyle(el).fontSize) < 12)
          fallos.push(`texto ${el.className || el.tagName}: ${getComputedStyle(el).fontSize}`);
        if (el.matches('button, a, [role="button"]') && (r.height < 44 || r.width < 44))
          fallos.push(`botón ${el.className || el.tagName} ${el.textContent.trim()}: ${r.width}x${r.height}`);
      }
    }
    return fallos;
  });
  assert.deepEqual(pequenos, []);
  assert.deepEqual(s.errores, []);
});
