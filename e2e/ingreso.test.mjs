// Intake at phone size against the real server: accessories by toggles and
// free text, the condition on arrival and a promised day, kept in the draft
// and through a save refused as stale, printed on the ticket, and marked
// overdue on the home's card and board.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { sesion } from './lib/brevion.mjs';
import {
  registrarToasts,
  esperarToast,
  abrirGuardada,
  abrirNueva,
  valor,
  texto,
} from './lib/orden.mjs';

let s;
before(async () => {
  s = await sesion({ extra: ['-backup-horas', '0'] });
  await registrarToasts(s.pagina);
});
after(async () => {
  if (s) await s.cerrar();
});

// A day counted from the browser's today (the same clock as this process).
function dia(desplazamiento) {
  const d = new Date();
  d.setDate(d.getDate() + desplazamiento);
  const dos = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${dos(d.getMonth() + 1)}-${dos(d.getDate())}`;
}
const corta = (f) => `${f.slice(8, 10)}/${f.slice(5, 7)}`;

const marcados = (p) =>
  p.$$eval('#o-acc-sel input[data-acc]', (l) => l.filter((c) => c.checked).map((c) => c.dataset.acc));

test('an intake with accessories, condition and a promised day: ticket, card and board', async () => {
  const p = s.pagina;
  const ayer = dia(-1);
  await abrirNueva(s);
  await p.fill('#o-marca', 'Samsung');
  await p.fill('#o-modelo', 'A15');
  await p.click('.acc-chip:has-text("Chip")');
  await p.click('.acc-chip:has-text("Cargador")');
  await p.fill('#o-acc-otros', 'caja original');
  await p.fill('#o-condicion', 'Pantalla rayada, sin tapa');
  await p.fill('#o-fecha-prometida', ayer);
  await p.fill('#o-problema', 'No carga');
  await p.click('#o-guardar');
  await esperarToast(p, 'Orden creada');

  const [o] = (await s.api('GET', '/api/ordenes?limite=10&buscar=A15')).ordenes;
  assert.deepEqual(
    [o.accesorios, o.condicion, o.fecha_prometida],
    ['Chip, Cargador, caja original', 'Pantalla rayada, sin tapa', ayer],
  );

  // The ticket the client takes home.
  await p.goto(`${s.url}/orden/${o.id}/comprobante`);
  const ticket = await p.textContent('body');
  assert.match(ticket, new RegExp(`Prometida\\s*${ayer.slice(8, 10)}/${ayer.slice(5, 7)}/${ayer.slice(0, 4)}`));
  assert.match(ticket, /Accesorios: Chip, Cargador, caja original/);
  assert.match(ticket, /Estado al ingresar: Pantalla rayada, sin tapa/);

  // The home: the card says it is overdue, the board counts it and lists it.
  await s.abrir();
  const card = p.locator(`article.order[data-id="${o.id}"]`);
  assert.equal(await card.locator('.prometida').textContent(), 'Vencida ' + corta(ayer));
  await p.waitForSelector('[data-vista="vencidas"]');
  assert.match(await texto(p, '[data-vista="vencidas"]'), /^1\s*Vencidas/);
  await p.click('[data-vista="vencidas"]');
  await p.waitForFunction(
    (id) => {
      const cards = [...document.querySelectorAll('#ordenes-lista article.order')];
      return cards.length === 1 && cards[0].dataset.id === String(id);
    },
    o.id,
  );
  assert.match(await texto(p, '#ordenes-vista'), /Prometidas para hoy o antes/);

  // Delivered, it is neither marked nor counted.
  await s.api('POST', `/api/ordenes/${o.id}/entrega`, { cobro: 0 });
  await s.abrir();
  await p.waitForSelector('[data-vista="vencidas"]');
  assert.match(await texto(p, '[data-vista="vencidas"]'), /^0\s*Vencidas/);
  assert.equal(await p.locator(`article.order[data-id="${o.id}"] .prometida`).count(), 0);
});

test('a promise due today is marked so, and the fields come back in the form', async () => {
  const p = s.pagina;
  const hoy = dia(0);
  const o = await s.api('POST', '/api/ordenes', {
    equipo: 'Tablet',
    marca: 'Lenovo',
    accesorios: 'Funda, lápiz',
    condicion: 'Golpe en una esquina',
    fecha_prometida: hoy,
  });
  await abrirGuardada(s, o.id);
  assert.deepEqual(await marcados(p), ['Funda']);
  assert.equal(await valor(p, '#o-acc-otros'), 'lápiz');
  assert.equal(await valor(p, '#o-condicion'), 'Golpe en una esquina');
  assert.equal(await valor(p, '#o-fecha-prometida'), hoy);
  await p.click('.drawer-x');
  await p.waitForSelector('#drawer[aria-hidden="true"]', { state: 'attached' });
  assert.equal(
    await p.locator(`article.order[data-id="${o.id}"] .prometida`).textContent(),
    'Vence hoy',
  );
});

test('the intake fields survive a reload as a draft', async () => {
  const p = s.pagina;
  const aceptar = (d) => d.accept();
  p.on('dialog', aceptar);
  try {
    await abrirNueva(s);
    await p.fill('#o-marca', 'Motorola');
    await p.click('.acc-chip:has-text("Memoria")');
    await p.fill('#o-fecha-prometida', dia(3));
    await p.fill('#o-condicion', 'Mojado');
    await p.waitForFunction(() =>
      (localStorage.getItem('brevion:borrador:orden:nueva') || '').includes('Mojado'),
    );
    await abrirNueva(s); // reloads the app, then opens a new order
    await p.waitForSelector('#o-recuperar');
    assert.deepEqual(await marcados(p), []);
    await p.click('#o-recuperar');
    await p.waitForSelector('#of-form[data-montado] #o-recuperar', { state: 'detached' });
    await p.waitForFunction(() => document.querySelector('#o-condicion')?.value === 'Mojado');
    assert.deepEqual(await marcados(p), ['Memoria']);
    assert.equal(await valor(p, '#o-fecha-prometida'), dia(3));
    await p.click('#o-guardar');
    await esperarToast(p, 'Orden creada');
  } finally {
    p.off('dialog', aceptar);
  }
});

test('a save refused as stale keeps the accessories typed and takes the other device’s date', async () => {
  const p = s.pagina;
  const o = await s.api('POST', '/api/ordenes', { equipo: 'Celular', marca: 'Nokia', fecha_prometida: dia(5) });
  await abrirGuardada(s, o.id);
  await p.click('.acc-chip:has-text("Funda")');
  await p.fill('#o-acc-otros', 'cable');

  // Meanwhile another device moves the promise.
  const leida = await s.api('GET', `/api/ordenes/${o.id}`);
  await s.api('PUT', `/api/ordenes/${o.id}`, { ...leida, fecha_prometida: dia(7) });

  await p.click('#o-guardar');
  await p.waitForSelector('.aviso-conflicto');
  await p.click('.aviso-conflicto button');
  await p.waitForSelector('.aviso-conflicto', { state: 'detached' });
  assert.deepEqual(await marcados(p), ['Funda']);
  assert.equal(await valor(p, '#o-acc-otros'), 'cable');
  assert.equal(await valor(p, '#o-fecha-prometida'), dia(7));
  await p.click('#o-guardar');
  await esperarToast(p, 'Cambios guardados');
  const guardada = await s.api('GET', `/api/ordenes/${o.id}`);
  assert.deepEqual([guardada.accesorios, guardada.fecha_prometida], ['Funda, cable', dia(7)]);
});
