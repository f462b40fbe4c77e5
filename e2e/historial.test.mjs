// The change history at phone size: an order's timeline names the devices
// that changed it, and the owner's history in the settings filters by day
// and device and pages on.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { sesion } from './lib/brevion.mjs';

let s;
let p; // the PC's browser
let telefono;
let q; // the phone's page
let base;
let orden;

before(async () => {
  s = await sesion({ extra: ['-backup-horas', '0'] });
  p = s.pagina;
  telefono = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--host-resolver-rules=MAP brevion.test 127.0.0.1',
    ],
  });
  const ctx = await telefono.newContext({ viewport: { width: 390, height: 844 } });
  ctx.setDefaultTimeout(8000);
  q = await ctx.newPage();
  base = `http://brevion.test:${s.puerto}`;
  // The phone enters with the code and names itself.
  const info = await s.api('GET', '/api/info');
  await q.goto(`${base}/entrar?c=${info.codigo_acceso}`);
  await q.waitForSelector('#modal-dispositivo #disp-nombre');
  await q.fill('#disp-nombre', 'Celular de Ana');
  await q.click('#disp-guardar');
  await q.waitForFunction(() => !document.querySelector('#modal-dispositivo'));
  // The PC takes the order in; the phone moves it on and changes its price.
  orden = await s.api('POST', '/api/ordenes', {
    equipo: 'Celular',
    marca: 'Motorola',
    modelo: 'G32',
    problema: 'no enciende',
    costo: 40,
  });
  const desdeTelefono = (ruta, metodo, cuerpo) =>
    q.evaluate(
      async ([r, m, c]) => {
        const res = await fetch(r, { method: m, headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(c) });
        return res.status;
      },
      [ruta, metodo, cuerpo],
    );
  assert.equal(await desdeTelefono(`/api/ordenes/${orden.id}/estado`, 'POST', { estado: 'reparacion' }), 200);
  const leida = await s.api('GET', `/api/ordenes/${orden.id}`);
  assert.equal(await desdeTelefono(`/api/ordenes/${orden.id}`, 'PUT', { ...leida, costo: 55 }), 200);
  await s.api('POST', `/api/ordenes/${orden.id}/estado`, { estado: 'listo' });
  for (let i = 0; i < 4; i++) await s.api('POST', '/api/clientes', { nombre: `Cliente ${i + 1}` });
});
after(async () => {
  if (telefono) await telefono.close();
  if (s) await s.cerrar();
});

async function alto(pagina, sel) {
  return (await pagina.locator(sel).boundingBox()).height;
}

test("the order's timeline shows each step with its device and time", async () => {
  await q.goto(base + '/');
  await q.click(`article.order[data-id="${orden.id}"]`, { position: { x: 12, y: 12 } });
  await q.waitForSelector('#o-tl .tl-item');
  const lineas = await q.$$eval('#o-tl .tl-item', (li) =>
    li.map((x) => [x.querySelector('.tl-cab').textContent, x.querySelector('.tl-det').textContent]),
  );
  const detalles = lineas.map((l) => l[1]);
  assert.deepEqual(detalles, [
    'Estado: En reparación → Listo para retirar',
    'Precio: $40.00 → $55.00',
    'Estado: Recibido → En reparación',
    'Recibida: Celular Motorola G32. Precio $40.00, abono $0.00',
  ]);
  const quienes = lineas.map((l) => l[0].replace(/^\d\d\/\d\d \d\d:\d\d · /, ''));
  assert.deepEqual(quienes, ['PC del taller', 'Celular de Ana', 'Celular de Ana', 'PC del taller']);
  for (const [cab] of lineas) assert.match(cab, /^\d\d\/\d\d \d\d:\d\d · /);
  await q.locator('#o-tl').scrollIntoViewIfNeeded();
  await q.screenshot({ path: '/tmp/brevion-historial-orden.png' });
});

test('the owner reads the shop history by device and by day, page after page', async () => {
  await s.abrir();
  await p.click('#btn-ajustes-top');
  await p.waitForSelector('#drawer.is-open #hist-ver');
  assert.ok((await alto(p, '#hist-ver')) >= 44, 'the button is a thumb target');
  await p.click('#hist-ver');
  await p.waitForSelector('#hist-lista .tl-item');
  // 30 a page: the whole shop fits, so there is no "Ver más".
  assert.equal(await p.locator('#hist-lista .tl-item').count(), 8);
  assert.equal(await p.locator('#hist-mas').isHidden(), true);
  assert.match(await p.textContent('#hist-lista .tl-item:last-child'), /Orden #1/);
  for (const sel of ['#hist-dia', '#hist-disp']) assert.ok((await alto(p, sel)) >= 44, sel);

  // Only the phone's lines.
  await p.waitForSelector('#hist-disp option:has-text("Celular de Ana")', { state: 'attached' });
  await p.selectOption('#hist-disp', { label: 'Celular de Ana' });
  await p.waitForFunction(() => document.querySelectorAll('#hist-lista .tl-item').length === 2);
  const cabezas = await p.$$eval('#hist-lista .tl-cab b', (b) => b.map((x) => x.textContent));
  assert.deepEqual(cabezas, ['Celular de Ana', 'Celular de Ana']);
  await p.locator('#aj-historial').scrollIntoViewIfNeeded();
  await p.screenshot({ path: '/tmp/brevion-historial-ajustes.png' });

  // A day without changes, then today again.
  await p.selectOption('#hist-disp', '');
  await p.fill('#hist-dia', '2020-01-01');
  await p.dispatchEvent('#hist-dia', 'change');
  await p.waitForSelector('#hist-lista >> text=Nada registrado con esos filtros.');
  const hoy = await p.evaluate(() => {
    const d = new Date();
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  });
  await p.fill('#hist-dia', hoy);
  await p.dispatchEvent('#hist-dia', 'change');
  await p.waitForFunction(() => document.querySelectorAll('#hist-lista .tl-item').length === 8);
});

test('"Ver más" brings the next page after the last one shown', async () => {
  for (let i = 0; i < 30; i++) await s.api('POST', '/api/clientes', { nombre: `Otro ${i + 1}` });
  await s.abrir();
  await p.click('#btn-ajustes-top');
  await p.click('#hist-ver');
  await p.waitForFunction(() => document.querySelectorAll('#hist-lista .tl-item').length === 30);
  assert.ok((await alto(p, '#hist-mas')) >= 44);
  await p.click('#hist-mas');
  await p.waitForFunction(() => document.querySelectorAll('#hist-lista .tl-item').length === 38);
  await p.waitForSelector('#hist-mas', { state: 'hidden' });
  const textos = await p.$$eval('#hist-lista .tl-det', (d) => d.map((x) => x.textContent));
  assert.equal(new Set(textos).size, textos.length, 'no line twice');
  assert.match(textos[0], /Otro 30/);
  assert.match(textos[37], /Recibida/);
});
