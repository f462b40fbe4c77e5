// Two devices and the country's ways of writing, in a real browser at phone
// size against the real server: a form saved after another device delivered
// the order, amounts typed with thousands marks, a phone already on file, a
// reload with a form holding changes.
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
  await s.api('PUT', '/api/ajustes', {
    nombre: 'Taller Sur',
    codigo_pais: '54',
    moneda_simbolo: '$',
    moneda_decimales: 2,
    moneda_miles: '.',
    moneda_decimal: ',',
    moneda_espacio: true,
  });
});
after(async () => {
  if (s) await s.cerrar();
});

test('a stale save is refused, and the reload keeps what was typed', async () => {
  const p = s.pagina;
  const o = await s.api('POST', '/api/ordenes', {
    equipo: 'Celular',
    marca: 'Motorola',
    costo: 15000,
    estado: 'listo',
  });
  await abrirGuardada(s, o.id);
  await p.fill('#o-notas', 'Avisado por teléfono');
  await p.fill('#o-imei', '356789012345678');

  // Meanwhile a phone delivers it and collects the balance.
  await s.api('POST', `/api/ordenes/${o.id}/entrega`, { cobro: 15000 });

  await p.click('#o-guardar');
  await p.waitForSelector('.aviso-conflicto');
  assert.match(await texto(p, '.aviso-conflicto'), /Otro equipo cambió esta orden/);
  let guardada = await s.api('GET', `/api/ordenes/${o.id}`);
  assert.equal(guardada.estado, 'entregado');
  assert.equal(guardada.abono, 15000);
  assert.equal(guardada.notas, '');

  await p.click('.aviso-conflicto button');
  await p.waitForSelector('.aviso-conflicto', { state: 'detached' });
  assert.equal(await valor(p, '#o-notas'), 'Avisado por teléfono');
  assert.equal(await valor(p, '#o-imei'), '356789012345678');
  assert.equal(await valor(p, '#o-estado'), 'entregado');
  assert.equal(await valor(p, '#o-abono'), '15000');
  assert.match(await texto(p, '#o-momentos'), /^Entregado el \d\d\/\d\d\/\d{4} \d\d:\d\d$/);

  await p.click('#o-guardar');
  await esperarToast(p, 'Cambios guardados');
  guardada = await s.api('GET', `/api/ordenes/${o.id}`);
  assert.equal(guardada.notas, 'Avisado por teléfono');
  assert.equal(guardada.imei, '356789012345678');
  assert.equal(guardada.estado, 'entregado');
  assert.equal(guardada.abono, 15000);
});

test('amounts typed with thousands marks, and a deposit above the total refused', async () => {
  const p = s.pagina;
  await abrirNueva(s);
  await p.fill('#o-marca', 'Samsung');
  await p.fill('#o-costo', '95.000');
  await p.fill('#o-abono', '1.500,50');
  assert.equal(
    await texto(p, '#o-montos-vista'),
    'Se guarda: total $\u00a095.000,00 · cobrado $\u00a01.500,50 · falta $\u00a093.499,50',
  );
  await p.fill('#o-abono', '100.000');
  assert.match(await texto(p, '#o-montos-vista'), /Lo cobrado \(\$\u00a0100\.000,00\) supera el costo total/);
  await p.click('#o-guardar');
  await esperarToast(p, 'err:Lo cobrado ($\u00a0100.000,00) supera el costo total ($\u00a095.000,00).');
  assert.equal((await s.api('GET', '/api/ordenes?limite=50&buscar=Samsung')).ordenes.length, 0);

  await p.fill('#o-abono', '1.500,50');
  await p.click('#o-guardar');
  await esperarToast(p, 'Orden creada');
  const [creada] = (await s.api('GET', '/api/ordenes?limite=50&buscar=Samsung')).ordenes;
  assert.equal(creada.costo, 95000);
  assert.equal(creada.abono, 1500.5);
});

test('a new client whose phone is already on file is asked about', async () => {
  const p = s.pagina;
  await s.api('POST', '/api/clientes', { nombre: 'Lucía Fernández', telefono: '11 4321 8765' });
  await s.abrir();
  await p.click('#navbar [data-view="clientes"]');
  await p.click('#nuevo-cliente');
  await p.fill('#c-nombre', 'Lucia F');
  await p.fill('#c-telefono', '+54 9 11 4321-8765');
  await p.waitForSelector('#c-tel-aviso:not([hidden])');
  assert.match(await texto(p, '#c-tel-aviso'), /¿Es Lucía Fernández\?/);
  await p.fill('#c-telefono', '11 4321 0000');
  await p.waitForSelector('#c-tel-aviso[hidden]', { state: 'attached' });
});

test('a reload with a form holding changes asks first', async () => {
  const p = s.pagina;
  await abrirNueva(s);
  await p.fill('#o-problema', 'No enciende');
  const dialogo = p.waitForEvent('dialog');
  const recarga = p.evaluate(() => location.reload());
  const d = await dialogo;
  assert.equal(d.type(), 'beforeunload');
  await d.dismiss();
  await recarga;
  assert.equal(await valor(p, '#o-problema'), 'No enciende');
});

test('a half-filled intake survives a reload and is offered back', async () => {
  const p = s.pagina;
  const aceptar = (d) => d.accept();
  p.on('dialog', aceptar);
  try {
    await abrirNueva(s);
    await p.fill('#o-marca', 'Xiaomi');
    await p.fill('#o-problema', 'Pantalla rota');
    await p.waitForFunction(() =>
      (localStorage.getItem('brevion:borrador:orden:nueva') || '').includes('Pantalla rota'),
    );
    await abrirNueva(s); // reloads the app, then opens a new order
    await p.waitForSelector('#o-recuperar');
    assert.equal(await valor(p, '#o-problema'), '');
    await p.click('#o-recuperar');
    await p.waitForSelector('#of-form[data-montado] #o-recuperar', { state: 'detached' });
    await p.waitForFunction(() => document.querySelector('#o-problema')?.value === 'Pantalla rota');
    assert.equal(await valor(p, '#o-marca'), 'Xiaomi');

    await p.click('#o-guardar');
    await esperarToast(p, 'Orden creada');
    await abrirNueva(s);
    assert.equal(await p.locator('#o-recuperar').count(), 0, 'a saved draft is not offered');
  } finally {
    p.off('dialog', aceptar);
  }
});
