// The order form in a real browser against the real server: taking in an
// order with a client created on the spot and a drawn pattern, the pattern
// pad's rules, the signature, the message link, deleting, and finger input.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { responderConfirmacion, sesion } from './lib/brevion.mjs';
import {
  registrarToasts,
  esperarToast,
  esperarForm,
  abrirNueva,
  abrirGuardada,
  trazarPatron,
  centrosPatron,
  firmar,
  arrastrarDedo,
  valor,
  texto,
} from './lib/orden.mjs';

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

test('a new order with a client created in the finder, a drawn pattern and a PIN', async () => {
  const p = s.pagina;
  await abrirNueva(s);
  await p.fill('#o-cliente-q', 'Lucía Andrade');
  await p.click('#o-cliente-drop .cli-crear');
  // The finder asks for the phone with the name: the message link needs it.
  assert.equal(await valor(p, '#nc-nombre'), 'Lucía Andrade');
  await p.fill('#nc-telefono', '0991234567');
  await p.click('#nc-crear');
  await esperarToast(p, 'Cliente creado');
  const clienteId = Number(await valor(p, '#o-cliente'));
  assert.ok(clienteId > 0, 'the created client is picked');
  assert.equal(await valor(p, '#o-cliente-q'), 'Lucía Andrade');

  // Clicking from one suggestion box into another keeps the first list open;
  // a click outside every box closes them all.
  await p.fill('#o-marca', 'Apple');
  await p.click('#o-modelo');
  assert.equal(await texto(p, '#o-modelo-drop .cli-opt:first-child'), 'iPhone 11');
  assert.deepEqual(
    [await p.locator('#o-marca-drop').isVisible(), await p.locator('#o-modelo-drop').isVisible()],
    [true, true],
  );
  await p.click('label[for="o-imei"]');
  assert.equal(await p.locator('.cli-drop:visible').count(), 0);

  await p.fill('#o-marca', 'sams');
  await p.click('#o-marca-drop .cli-opt >> text=Samsung');
  await p.click('#o-modelo');
  assert.equal(await texto(p, '#o-modelo-drop .cli-opt:first-child'), 'Galaxy A05');
  await p.click('#o-modelo-drop .cli-opt >> text=Galaxy A54');
  await p.fill('#o-problema', 'No carga');

  await trazarPatron(p, [1, 5, 9]);
  assert.equal(await valor(p, '#o-patron'), '1-5-9');
  assert.equal(await texto(p, '#o-pat-seq'), '1 → 5 → 9');
  assert.equal(await p.locator('#o-pat-lines line').count(), 2);
  await p.fill('#o-pin', ' 2468 ');
  await p.click('#o-guardar');
  await esperarToast(p, 'Orden creada');

  const lista = await s.api('GET', '/api/ordenes');
  const o = lista.find((x) => x.cliente_id === clienteId);
  assert.ok(o, 'the order was stored with the new client');
  assert.deepEqual(
    [o.equipo, o.marca, o.modelo, o.patron, o.pin, o.estado, o.cliente_nombre, o.cliente_tel],
    ['Celular', 'Samsung', 'Galaxy A54', '1-5-9', '2468', 'recibido', 'Lucía Andrade', '0991234567'],
  );
  // The form reopens in place as the saved order, with the pattern drawn again.
  await esperarForm(p, 'Orden #' + o.id);
  await p.waitForFunction(() => document.querySelectorAll('#o-pat-picker .pat-dot.is-on').length === 3);
  assert.equal(await texto(p, '#o-pat-seq'), '1 → 5 → 9');
  assert.equal(await valor(p, '#o-cliente-q'), 'Lucía Andrade');
  assert.ok(await p.locator('#o-wa').isVisible());
});

test('an untouched new order with a typed but unpicked client name is saved without client', async () => {
  const p = s.pagina;
  await s.api('POST', '/api/clientes', { nombre: 'Ana', telefono: '0991112233' });
  await abrirNueva(s);
  await p.fill('#o-cliente-q', 'Ana');
  await p.click('label[for="o-imei"]'); // outside every dropdown: the list closes, nothing picked
  assert.equal(await p.locator('#o-cliente-drop').isHidden(), true);
  assert.equal(await valor(p, '#o-cliente'), '');
  await p.click('#o-guardar');
  await esperarToast(p, 'Orden creada');
  const [o] = await s.api('GET', '/api/ordenes');
  assert.deepEqual([o.cliente_id, o.equipo, o.estado, o.costo, o.abono], [null, 'Celular', 'recibido', 0, 0]);
});

test('the pattern pad keeps each dot once and ignores presses between dots', async () => {
  const p = s.pagina;
  const o = await orden({ patron: '5' });
  await abrirGuardada(s, o.id);
  // A stored pattern of one dot is shown as text and saved back unchanged.
  await p.waitForFunction(() => document.querySelector('#o-pat-seq').textContent === 'Guardado: 5');
  assert.equal(await p.locator('#o-pat-picker .pat-dot.is-on').count(), 0);
  assert.equal(await valor(p, '#o-patron'), '5');

  // Pressing between dots and releasing leaves it as it was.
  const [c1, c2] = await centrosPatron(p, [1, 2]);
  await p.mouse.move((c1[0] + c2[0]) / 2, c1[1] - 24);
  await p.mouse.down();
  await p.mouse.up();
  assert.equal(await valor(p, '#o-patron'), '5');
  assert.equal(await texto(p, '#o-pat-seq'), 'Guardado: 5');

  // 1, 2 and back to 1 in one drag stores 1-2.
  await trazarPatron(p, [1, 2, 1]);
  assert.equal(await valor(p, '#o-patron'), '1-2');
  await p.click('#o-guardar');
  await esperarToast(p, 'Cambios guardados');
  assert.equal((await s.api('GET', `/api/ordenes/${o.id}`)).patron, '1-2');

  // "Limpiar" empties it.
  await abrirGuardada(s, o.id);
  await p.waitForFunction(() => document.querySelector('#o-pat-seq').textContent === '1 → 2');
  await p.click('#o-pat-clear');
  assert.equal(await texto(p, '#o-pat-seq'), 'Toca o arrastra los puntos');
  assert.equal(await valor(p, '#o-patron'), '');
});

test('the signature is stored only on save, and "Borrar firma" deletes it', async () => {
  const p = s.pagina;
  const o = await orden({});
  const firma = async () => (await s.api('GET', `/api/ordenes/${o.id}`)).tiene_firma;

  await abrirGuardada(s, o.id);
  await firmar(p);
  // Closing asks first (the drawing is unsaved work), then drops the drawing.
  await responderConfirmacion(p, () => p.keyboard.press('Escape'), true);
  await p.waitForSelector('#drawer', { state: 'hidden' });
  assert.equal(await firma(), false);

  await abrirGuardada(s, o.id);
  await firmar(p);
  await p.click('#o-guardar');
  await esperarToast(p, 'Cambios guardados');
  assert.equal(await firma(), true);
  const png = await fetch(`${s.url}/api/ordenes/${o.id}/firma`);
  assert.equal(png.headers.get('content-type'), 'image/png');
  assert.deepEqual([...new Uint8Array(await png.arrayBuffer()).slice(1, 4)], [0x50, 0x4e, 0x47]);

  // The stored drawing is loaded back into the canvas.
  await abrirGuardada(s, o.id);
  await p.waitForFunction(() => {
    const c = document.querySelector('#o-firma');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    for (let i = 0; i < d.length; i += 4) if (d[i] < 128) return true;
    return false;
  });
  await p.click('#o-firma-clear');
  await p.click('#o-guardar');
  await esperarToast(p, 'Cambios guardados');
  assert.equal(await firma(), false);
});

test('the message link carries the form values and the pre-written text', async () => {
  const p = s.pagina;
  await s.api('PUT', '/api/ajustes', { nombre: 'Taller Sol', telefono: '042 555 123', codigo_pais: '593' });
  const ana = await s.api('POST', '/api/clientes', { nombre: 'Ana', telefono: '0991112233' });
  const o = await orden({ cliente_id: ana.id, estado: 'recibido', costo: 50, abono: 20 });
  await abrirGuardada(s, o.id);
  await p.selectOption('#o-estado', 'listo'); // unsaved edits count
  const antes = s.pestanas.length;
  await p.click('#o-wa');
  await s.esperarPestanas(antes + 1);
  const u = new URL(s.pestanas.at(-1));
  assert.equal(u.pathname, '/593991112233');
  assert.deepEqual(u.searchParams.get('text').split('\n'), [
    `*Taller Sol* — Orden #${o.id}`,
    'Hola Ana, el estado de tu Samsung Galaxy A54:',
    'Estado: Listo para retirar',
    'Total: $50.00 · Abonado: $20.00 · Saldo: $30.00',
    'Consultas: 042 555 123',
  ]);
  assert.equal((await s.api('GET', `/api/ordenes/${o.id}`)).estado, 'recibido');
});

test('deleting an order asks first and removes it', async () => {
  const p = s.pagina;
  const o = await orden({});
  await abrirGuardada(s, o.id);
  await responderConfirmacion(p, () => p.click('#o-eliminar'), false);
  assert.equal((await s.pedir('GET', `/api/ordenes/${o.id}`)).status, 200);
  const pregunta = await responderConfirmacion(p, () => p.click('#o-eliminar'), true);
  assert.equal(pregunta, '¿Eliminar esta orden? Queda 30 días en la papelera (Ajustes → Papelera).');
  await esperarToast(p, 'Orden eliminada');
  assert.equal((await s.pedir('GET', `/api/ordenes/${o.id}`)).status, 404);
  await p.waitForSelector(`article.order[data-id="${o.id}"]`, { state: 'detached' });
});

test('on a phone a finger draws the pattern and the signature without scrolling', async () => {
  const o = await orden({});
  const ctx = await s.navegador.newContext({
    viewport: { width: 390, height: 844 },
    hasTouch: true,
    isMobile: true,
    deviceScaleFactor: 2,
  });
  try {
    const p = await ctx.newPage();
    await p.goto(s.url + '/');
    await p.tap(`article.order[data-id="${o.id}"]`, { position: { x: 12, y: 12 } });
    await esperarForm(p, 'Orden #' + o.id);
    const cdp = await ctx.newCDPSession(p);
    const cuerpo = p.locator('#drawer .drawer-body');

    const puntos = await centrosPatron(p, [1, 5, 9]);
    const scroll = await cuerpo.evaluate((b) => b.scrollTop);
    await arrastrarDedo(cdp, puntos);
    assert.equal(await valor(p, '#o-patron'), '1-5-9');
    assert.equal(await cuerpo.evaluate((b) => b.scrollTop), scroll, 'the drag did not scroll');

    // A stroke on the canvas, shown narrower than its 620 units, lands under the finger.
    const cv = p.locator('#o-firma');
    await cv.scrollIntoViewIfNeeded();
    const b = await cv.boundingBox();
    assert.ok(b.width < 620, 'the canvas is shown scaled down');
    const y = b.y + b.height * 0.6;
    await arrastrarDedo(cdp, [
      [b.x + b.width * 0.2, y],
      [b.x + b.width * 0.8, y],
    ]);
    const pixel = (fx, fy) =>
      cv.evaluate(
        (c, [u, v]) => c.getContext('2d').getImageData(Math.round(u * c.width), Math.round(v * c.height), 1, 1).data[0],
        [fx, fy],
      );
    assert.ok((await pixel(0.5, 0.6)) < 100, 'ink under the finger');
    assert.equal(await pixel(0.5, 0.3), 255, 'white away from the stroke');
    await p.tap('#o-guardar');
    await p.waitForSelector('#drawer', { state: 'hidden' });
    assert.equal((await s.api('GET', `/api/ordenes/${o.id}`)).tiene_firma, true);
  } finally {
    await ctx.close();
  }
});
