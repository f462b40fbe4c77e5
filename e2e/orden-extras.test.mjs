// The blocks of a saved order in a real browser against the real server:
// photos and videos through the file chooser, expenses with the inventory
// picker and the live profit summary, and the return without repair.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { responderConfirmacion, sesion } from './lib/brevion.mjs';
import {
  registrarToasts,
  esperarToast,
  abrirGuardada,
  grabarVideo,
  valor,
  texto,
  toasts,
} from './lib/orden.mjs';

const PNG = readFileSync(new URL('../web/icon-192.png', import.meta.url));

let s;
before(async () => {
  s = await sesion();
  await registrarToasts(s.pagina);
});
after(async () => {
  if (s) await s.cerrar();
});

const orden = (datos) =>
  s.api('POST', '/api/ordenes', { equipo: 'Celular', marca: 'Samsung', modelo: 'Galaxy A54', ...datos });

async function elegirArchivos(p, boton, archivos) {
  const [chooser] = await Promise.all([p.waitForEvent('filechooser'), p.click(`[data-elegir="${boton}"]`)]);
  await chooser.setFiles(archivos);
}

const limpiarToasts = (p) => p.evaluate(() => (window.__toasts.length = 0));

test('photos and videos upload one by one; a refused file does not stop the rest', async () => {
  const p = s.pagina;
  const o = await orden({});
  await abrirGuardada(s, o.id);
  await p.waitForSelector('#o-adj-grid .adj-vacio');
  assert.equal(await texto(p, '#o-adj-grid'), 'Aún no hay fotos ni videos.');
  const video = await grabarVideo(p);
  await limpiarToasts(p);
  await elegirArchivos(p, 'o-adj-file', [
    { name: 'frente.png', mimeType: 'image/png', buffer: PNG },
    { name: 'nota.txt', mimeType: 'text/plain', buffer: Buffer.from('hola') },
    { name: 'prueba.webm', mimeType: 'video/webm', buffer: video },
    { name: 'sin-tipo', mimeType: '', buffer: Buffer.from('??') }, // sent as application/octet-stream
  ]);
  await esperarToast(p, '2 archivos agregados');
  assert.deepEqual(await toasts(p), [
    'Subiendo…',
    'err:solo se permiten imágenes o videos',
    'err:solo se permiten imágenes o videos',
    '2 archivos agregados',
  ]);
  await p.waitForFunction(() => document.querySelectorAll('#o-adj-grid .adj-tile').length === 2);
  // Newest first: the video, then the photo.
  const tiles = p.locator('#o-adj-grid .adj-tile');
  assert.match(await tiles.nth(0).locator('video').getAttribute('src'), /\/adjuntos\/\d+#t=0\.1$/);
  assert.equal(await tiles.nth(1).locator('img').getAttribute('alt'), 'frente.png');
  const lista = await s.api('GET', `/api/ordenes/${o.id}/adjuntos`);
  assert.deepEqual(
    lista.map((a) => [a.nombre, a.mime, a.tamano]),
    [
      ['prueba.webm', 'video/webm', video.length],
      ['frente.png', 'image/png', PNG.length],
    ],
  );

  // The same photo chosen twice in a row is uploaded twice.
  for (let i = 0; i < 2; i++) {
    await limpiarToasts(p);
    await elegirArchivos(p, 'o-adj-cam', [{ name: 'cam.png', mimeType: 'image/png', buffer: PNG }]);
    await esperarToast(p, 'Archivo agregado');
  }
  await p.waitForFunction(() => document.querySelectorAll('#o-adj-grid .adj-tile').length === 4);

  // Removing asks first.
  await responderConfirmacion(p, () => tiles.nth(0).locator('.adj-x').click(), true);
  await p.waitForFunction(() => document.querySelectorAll('#o-adj-grid .adj-tile').length === 3);
  assert.equal((await s.api('GET', `/api/ordenes/${o.id}/adjuntos`)).length, 3);
});

test("a photo's tile shows its reduced copy and opens the original", async () => {
  const p = s.pagina;
  const o = await orden({});
  const grande = readFileSync(new URL('../web/icon-512.png', import.meta.url));
  await abrirGuardada(s, o.id);
  await p.waitForSelector('#o-adj-grid .adj-vacio');
  await elegirArchivos(p, 'o-adj-file', [{ name: 'grande.png', mimeType: 'image/png', buffer: grande }]);
  // While the upload goes, a tile may show the local preview; the stored file's tile follows.
  const img = p.locator('#o-adj-grid .adj-tile:not(.adj-pendiente) img');
  await img.waitFor();
  const [a] = await s.api('GET', `/api/ordenes/${o.id}/adjuntos`);
  assert.equal(await img.getAttribute('src'), `${a.url}?tam=chico`);
  assert.equal(await p.locator('#o-adj-grid .adj-tile a').getAttribute('href'), a.url);
  // What the tile shows is the copy of 480 px; the link gives the file as uploaded.
  const ancho = await p.waitForFunction(() => {
    const i = document.querySelector('#o-adj-grid .adj-tile:not(.adj-pendiente) img');
    return i && i.complete && i.naturalWidth > 0 && i.naturalWidth;
  });
  assert.equal(await ancho.jsonValue(), 480);
  const original = await p.evaluate(async (url) => {
    const r = await fetch(url);
    return { tipo: r.headers.get('content-type'), largo: (await r.arrayBuffer()).byteLength };
  }, a.url);
  assert.deepEqual(original, { tipo: 'image/png', largo: grande.length });
});

test('expenses from the inventory take stock; the summary follows unsaved edits', async () => {
  const p = s.pagina;
  const prod = await s.api('POST', '/api/productos', {
    nombre: 'Pantalla A54',
    sku: 'PA54',
    categoria: 'repuesto',
    costo: 12,
    precio: 30,
    stock: 3,
    stock_min: 1,
  });
  const o = await orden({ costo: 50, abono: 20 });
  // The picker asks for a page of matches, never the whole inventory.
  const listas = [];
  const anotar = (r) => {
    const u = new URL(r.url());
    if (u.pathname === '/api/productos' && r.method() === 'GET') listas.push(u.search);
  };
  p.on('request', anotar);
  await abrirGuardada(s, o.id);
  await p.waitForSelector('#o-gastos .hint');
  assert.equal(await texto(p, '#o-gastos'), 'Sin gastos cargados todavía.');

  await p.fill('#g-prod-q', 'pa54');
  const opcion = p.locator('#g-prod-drop .cli-opt');
  await opcion.first().waitFor(); // the server's answer
  assert.equal(await opcion.count(), 1);
  assert.match(await opcion.innerText(), /costo \$12\.00 · stock 3/);
  await opcion.click();
  assert.deepEqual(
    [await valor(p, '#g-desc'), await valor(p, '#g-cu'), await valor(p, '#g-cant'), await valor(p, '#g-tipo')],
    ['Pantalla A54', '12', '1', 'Repuesto'],
  );
  await p.click('#g-add');
  await esperarToast(p, 'Repuesto usado (stock descontado)');
  assert.equal((await s.api('GET', `/api/productos/${prod.id}`)).stock, 2);
  await p.click('#g-prod-q');
  await p.locator('#g-prod-drop .cli-opt', { hasText: 'stock 2' }).waitFor();
  assert.doesNotMatch(await texto(p, '#g-prod-drop'), /stock 3/);
  p.off('request', anotar);
  assert.ok(listas.length > 0);
  for (const q of listas) assert.match(q, /[?&]limite=8(&|$)/);

  // One by hand, with quantity 0 (sent as 1) and the form reset after it.
  await p.selectOption('#g-tipo', 'Mano de obra');
  await p.fill('#g-desc', 'Cambio de pin de carga');
  await p.fill('#g-cant', '0');
  await p.fill('#g-cu', '5');
  await p.fill('#g-prov', ' Taller vecino ');
  await p.click('#g-add');
  await esperarToast(p, 'Gasto agregado');
  assert.deepEqual([await valor(p, '#g-desc'), await valor(p, '#g-cant'), await valor(p, '#g-cu')], ['', '1', '0']);
  const { gastos } = await s.api('GET', `/api/ordenes/${o.id}/gastos`);
  assert.deepEqual(
    gastos.map((g) => [g.descripcion, g.tipo, g.cantidad, g.costo_unit, g.proveedor]),
    [
      ['Cambio de pin de carga', 'Mano de obra', 1, 5, 'Taller vecino'],
      ['Pantalla A54', 'Repuesto', 1, 12, ''],
    ],
  );
  const filas = p.locator('#o-gastos .gasto');
  assert.equal(await filas.count(), 2);
  assert.match(await filas.nth(0).innerText(), /Mano de obra · 1 × \$5\.00 · Taller vecino/);

  const fila = (etiqueta) => p.locator('#o-fin .fin-fila', { hasText: etiqueta });
  assert.match(await fila('Gastos').innerText(), /\$17\.00/);
  assert.match(await fila('Ganancia estimada').innerText(), /\$33\.00/);
  // Typing a price updates the summary at once; zero profit is green.
  await p.fill('#o-costo', '17');
  assert.match(await fila('Ganancia estimada').innerText(), /\$0\.00/);
  assert.match(await fila('Ganancia estimada').getAttribute('class'), /\bpos\b/);
  // "Cobrar saldo" fills the amount collected and the summary, nothing is sent yet.
  await p.fill('#o-costo', '45.5');
  await p.click('#o-cobrar-saldo');
  await esperarToast(p, 'Saldo cobrado. Guarda los cambios.');
  assert.equal(await valor(p, '#o-abono'), '45.5');
  assert.match(await fila('Saldo por cobrar').innerText(), /\$0\.00/);
  assert.match(await fila('Cobrado').innerText(), /\$45\.50/);
  assert.equal((await s.api('GET', `/api/ordenes/${o.id}`)).abono, 20);

  await filas.nth(0).locator('.gasto-x').click();
  await p.waitForFunction(() => document.querySelectorAll('#o-gastos .gasto').length === 1);
  assert.match(await fila('Gastos').innerText(), /\$12\.00/);
  await p.click('#o-guardar');
  await esperarToast(p, 'Cambios guardados');
  const guardada = await s.api('GET', `/api/ordenes/${o.id}`);
  assert.deepEqual([guardada.costo, guardada.abono], [45.5, 45.5]);
  assert.equal((await s.api('GET', `/api/ordenes/${o.id}/gastos`)).gastos.length, 1);
});

test('the return modal shows the refund before saving and records the return', async () => {
  const p = s.pagina;
  const o = await orden({ costo: 60, abono: 20 });
  await abrirGuardada(s, o.id);
  await p.click('#o-devolver');
  await p.waitForSelector('#modal-overlay .modal[role="dialog"]');
  const resumen = () => texto(p, '#dv-resumen');
  const casos = [
    ['unticked', false, null, ['Se devuelve al cliente: $20.00', 'Queda cobrado: $0.00 · Pendiente: $0.00']],
    ['charge 5', true, '5', ['Cobro por diagnóstico: $5.00', 'Se devuelve al cliente: $15.00', 'Queda cobrado: $5.00 · Pendiente: $0.00']],
    ['charge 30', true, '30', ['Se devuelve al cliente: $0.00', 'Queda cobrado: $20.00 · Pendiente: $10.00']],
  ];
  assert.equal(await p.locator('#dv-monto').isVisible(), false);
  for (const [nombre, marcar, monto, lineas] of casos) {
    if (marcar) await p.check('#dv-cobrar');
    if (monto !== null) await p.fill('#dv-monto', monto);
    const r = await resumen();
    assert.ok(r.includes('Anticipo registrado: $20.00'), nombre);
    for (const l of lineas) assert.ok(r.includes(l), `${nombre}: ${JSON.stringify(l)} in ${JSON.stringify(r)}`);
  }

  await p.click('#dv-guardar');
  await esperarToast(p, 'err:Indica el motivo');
  await p.click('#dv-motivo');
  assert.equal(await p.locator('#dv-motivo-drop .cli-opt').count(), 5);
  await p.click('#dv-motivo-drop .cli-opt >> text=Repuesto no disponible');
  await p.fill('#dv-detalle', 'Sin stock del proveedor');

  // Escape closes the order form beneath; the modal stays and still saves.
  await p.keyboard.press('Escape');
  await p.waitForSelector('#drawer', { state: 'hidden' });
  assert.ok(await p.locator('#modal-overlay').isVisible());
  const antes = s.pestanas.length;
  await p.click('#dv-guardar');
  await esperarToast(p, 'Devolución registrada');
  await p.waitForSelector('#modal-overlay', { state: 'detached' });
  await s.esperarPestanas(antes + 1);
  assert.ok(s.pestanas.at(-1).endsWith(`/orden/${o.id}/comprobante`), s.pestanas.at(-1));
  const d = await s.api('GET', `/api/ordenes/${o.id}`);
  assert.deepEqual(
    [d.estado, d.costo, d.abono, d.devolucion_reembolso, d.devolucion_motivo, d.devolucion_detalle],
    ['devuelto', 30, 20, 0, 'Repuesto no disponible', 'Sin stock del proveedor'],
  );
});

test('the return modal closes with its buttons and the veil, leaving the form open', async () => {
  const p = s.pagina;
  const o = await orden({ abono: 10 });
  await abrirGuardada(s, o.id);
  for (const cerrar of ['#dv-cancel', '#dv-x', 'veil']) {
    await p.click('#o-devolver');
    await p.waitForSelector('#modal-overlay');
    if (cerrar === 'veil') await p.mouse.click(5, 5);
    else await p.click(cerrar);
    await p.waitForSelector('#modal-overlay', { state: 'detached' });
    assert.ok(await p.locator('#of-form').isVisible(), cerrar);
  }
  assert.equal((await s.api('GET', `/api/ordenes/${o.id}`)).estado, 'recibido');
});
