// The application frame in a real browser: brand, views, drawer mechanics,
// start-up without app info, the service worker and the icon files.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { sesion, sinRespuestasIniciales } from './lib/brevion.mjs';

let s;
let p;

before(async () => {
  s = await sesion({ extra: ['-taller', 'Taller Sol'] });
  p = s.pagina;
  await s.abrir();
});
after(async () => {
  if (s) await s.cerrar();
});

const vistaActiva = () =>
  p.evaluate(() => ({
    vistas: [...document.querySelectorAll('.view.is-active')].map((v) => v.id),
    nav: [...document.querySelectorAll('#navbar .is-active')].map((b) => b.dataset.view),
  }));

test('the brand shows the shop name in the top bar and the title', async () => {
  assert.equal(await p.textContent('#taller-nombre'), 'Taller Sol');
  assert.equal(await p.title(), 'Taller Sol · Brevion');
  assert.ok(await p.$('#brand-mark svg'), 'wrench drawing without a logo');
  assert.equal(await p.textContent('.brand-sub'), 'Servicio técnico');
});

test('navigation shows one view at a time and reloads its data', async () => {
  const casos = [
    ['#navbar [data-view="clientes"]', 'view-clientes', ['clientes'], '/api/clientes'],
    ['#btn-conectar', 'view-conectar', [], null],
    ['#navbar [data-view="ordenes"]', 'view-ordenes', ['ordenes'], '/api/ordenes'],
    ['#navbar [data-view="reportes"]', 'view-reportes', ['reportes'], null],
    ['#navbar [data-view="inventario"]', 'view-inventario', ['inventario'], null],
    ['#navbar [data-view="ordenes"]', 'view-ordenes', ['ordenes'], '/api/resumen'],
  ];
  for (const [boton, vista, nav, ruta] of casos) {
    const pedido = ruta
      ? p.waitForRequest((r) => new URL(r.url()).pathname === ruta, { timeout: 3000 })
      : null;
    await p.click(boton);
    if (pedido) await pedido;
    assert.deepEqual(await vistaActiva(), { vistas: [vista], nav }, boton);
    assert.ok(await p.isVisible('#' + vista), vista);
  }
});

test('escape and the backdrop close the drawer; escape alone changes nothing', async () => {
  await p.keyboard.press('Escape');
  assert.equal(await p.getAttribute('#drawer', 'aria-hidden'), 'true');
  assert.ok(await p.isHidden('#backdrop'));

  await p.click('#navbar [data-view="clientes"]');
  await p.click('#nuevo-cliente');
  await p.waitForSelector('#drawer.is-open');
  assert.ok(await p.isVisible('#backdrop'));
  await p.keyboard.press('Escape');
  assert.equal(await p.getAttribute('#drawer', 'aria-hidden'), 'true');
  assert.ok(await p.isHidden('#backdrop'), 'backdrop hides at once');
  await p.waitForSelector('#drawer', { state: 'hidden' });
  assert.equal(await p.innerHTML('#drawer'), '', 'emptied after the slide-out');

  await p.click('#nuevo-cliente');
  await p.waitForSelector('#drawer.is-open');
  // On a phone the drawer covers the whole width, so the veil is clicked directly.
  await p.$eval('#backdrop', (b) => b.click());
  await p.waitForSelector('#drawer', { state: 'hidden' });
});

test('a form opened right after a close stays open', async () => {
  await p.click('#nuevo-cliente');
  await p.waitForSelector('#drawer.is-open');
  // Close and reopen within the 200 ms clean-up of the close; the page's own
  // later timer runs after that clean-up however slow the machine is.
  await p.evaluate(
    () =>
      new Promise((listo) => {
        document.querySelector('#drawer .drawer-x').click();
        setTimeout(() => document.querySelector('#nuevo-cliente').click(), 50);
        setTimeout(listo, 400);
      }),
  );
  assert.ok(await p.isVisible('#drawer'));
  assert.equal(await p.getAttribute('#drawer', 'aria-hidden'), 'false');
  assert.match(await p.getAttribute('#drawer', 'class'), /\bis-open\b/);
  assert.equal(await p.textContent('#drawer h2'), 'Nuevo cliente');
  assert.ok(await p.isVisible('#backdrop'));
  await p.click('#c-cancelar');
  await p.waitForSelector('#drawer', { state: 'hidden' });
});

test('without app info the orders still load and the brand falls back', async () => {
  const otro = await s.navegador.newContext({ viewport: { width: 390, height: 844 } });
  const q = await otro.newPage();
  try {
    await sinRespuestasIniciales(q);
    await q.route('**/api/info', (r) => r.abort());
    await q.goto(s.url + '/');
    await q.waitForSelector('#ordenes-lista .vacio');
    assert.equal(await q.textContent('#ordenes-lista .vacio h3'), 'Aún no hay órdenes');
    assert.equal(await q.textContent('#taller-nombre'), 'Brevion');
    assert.equal(await q.title(), 'Brevion');
    assert.equal(await q.textContent('#acceso-codigo'), '------');
  } finally {
    await otro.close();
  }
});

test('the service worker registers and the icons have their sizes', async () => {
  const scope = await p.evaluate(async () => (await navigator.serviceWorker.ready).scope);
  assert.equal(scope, s.url + '/');
  for (const [ruta, lado] of [
    ['/favicon.png', 32],
    ['/apple-touch-icon.png', 180],
    ['/icon-192.png', 192],
    ['/icon-512.png', 512],
  ]) {
    const r = await fetch(s.url + ruta);
    assert.equal(r.status, 200, ruta);
    const b = Buffer.from(await r.arrayBuffer());
    assert.deepEqual([b.readUInt32BE(16), b.readUInt32BE(20)], [lado, lado], ruta);
  }
  const svg = await fetch(s.url + '/favicon.svg');
  assert.match(svg.headers.get('content-type'), /^image\/svg\+xml/);
  assert.deepEqual(s.errores, []);
});

test('the page opened at #conectar shows the connect view with its QR, not the orders', async () => {
  await p.goto('about:blank'); // a fresh load, not a hash change on the open page
  await p.goto(s.url + '/#conectar');
  await p.waitForSelector('#view-conectar.is-active');
  assert.deepEqual(await vistaActiva(), { vistas: ['view-conectar'], nav: [] });
  await p.waitForFunction(() => document.querySelector('#qr-url').textContent.startsWith('http'));
  await p.goto(s.url + '/');
  await p.waitForSelector('#view-ordenes.is-active');
});
