// Clients view in a real browser: create, search, edit, refused save, delete
// with confirmation, and names with markup.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { responderConfirmacion, sesion, toastVisible } from './lib/brevion.mjs';

let s;
let p;

before(async () => {
  s = await sesion();
  p = s.pagina;
  await s.abrir();
  await p.click('#navbar [data-view="clientes"]');
  await p.waitForSelector('#clientes-lista > *');
});
after(async () => {
  if (s) await s.cerrar();
});

// Rows as [name, contact line or null].
const filas = () =>
  p.$$eval('#clientes-lista .cli-row', (rs) =>
    rs.map((r) => [
      r.querySelector('.cli-nombre').textContent,
      r.querySelector('.cli-contacto')?.textContent ?? null,
    ]),
  );

const toasts = () => p.$$eval('#toasts .toast', (ts) => ts.map((t) => [t.textContent, t.className]));

const esperarToast = (texto) => toastVisible(p, texto);

const drawerAbierto = () => p.evaluate(() => document.querySelector('#drawer').getAttribute('aria-hidden') === 'false');

// Types a search (an unchanged text is sent again too) and waits for the rows.
async function buscar(texto, esperado) {
  await p.fill('#clientes-buscar', texto);
  await p.dispatchEvent('#clientes-buscar', 'input');
  await p.waitForFunction(
    (n) => document.querySelectorAll('#clientes-lista .cli-row').length === n,
    esperado,
  );
}

test('the empty list invites to add, and a blank name is refused on the client', async () => {
  assert.equal(await p.textContent('#clientes-lista .vacio h3'), 'Aún no hay clientes');
  await p.click('#nuevo-cliente-vacio');
  await p.waitForSelector('#drawer.is-open');
  assert.equal(await p.textContent('#drawer h2'), 'Nuevo cliente');
  assert.deepEqual(await p.$$eval('#drawer .drawer-foot .btn', (b) => b.map((x) => x.textContent)), [
    'Cancelar',
    'Crear cliente',
  ]);
  const pedidos = [];
  const anotar = (r) => r.method() !== 'GET' && pedidos.push(r.url());
  p.on('request', anotar);
  await p.fill('#c-nombre', '   ');
  await p.fill('#c-telefono', '0991112233');
  await p.click('#c-guardar');
  await esperarToast('El nombre es obligatorio');
  p.off('request', anotar);
  assert.deepEqual(pedidos, [], 'nothing sent');
  assert.ok((await toasts()).some(([t, c]) => t === 'El nombre es obligatorio' && c === 'toast err'));
  assert.ok(await drawerAbierto());
  assert.equal(await p.inputValue('#c-telefono'), '0991112233', 'input kept');

  await p.fill('#c-nombre', '  Ana Pérez ');
  await p.fill('#c-email', 'ana@correo.ec');
  await p.click('#c-guardar');
  await esperarToast('Cliente creado');
  await p.waitForSelector('#clientes-lista .cli-row');
  assert.equal(await drawerAbierto(), false);
  assert.deepEqual(await filas(), [['Ana Pérez', '0991112233 · ana@correo.ec']]);
});

test('search by a phone fragment, contact lines and escaped names', async () => {
  await s.api('POST', '/api/clientes', { nombre: 'Bruno', telefono: '0987000111' });
  await s.api('POST', '/api/clientes', { nombre: 'carla' });
  await s.api('POST', '/api/clientes', { nombre: '<b onmouseover="x()">Dora</b> & "hijos"' });
  await buscar('', 4);
  assert.deepEqual(await filas(), [
    ['<b onmouseover="x()">Dora</b> & "hijos"', null],
    ['Ana Pérez', '0991112233 · ana@correo.ec'],
    ['Bruno', '0987000111'],
    ['carla', null],
  ]);
  assert.equal(await p.$$eval('#clientes-lista b', (b) => b.length), 0, 'markup stays text');

  await buscar('0987', 1);
  assert.deepEqual(await filas(), [['Bruno', '0987000111']]);
  await p.fill('#clientes-buscar', 'zzzz');
  await p.waitForSelector('#clientes-lista .vacio');
  assert.equal(await p.textContent('#clientes-lista .vacio h3'), 'Sin resultados');
  assert.equal(await p.$('#clientes-lista .vacio button'), null);
  await buscar('', 4);
});

test('editing saves the four fields', async () => {
  await p.click('#clientes-lista .cli-row:has-text("Bruno")');
  await p.waitForSelector('#drawer.is-open #c-eliminar');
  assert.equal(await p.textContent('#drawer h2'), 'Cliente');
  assert.equal(await p.inputValue('#c-telefono'), '0987000111');
  assert.equal(await p.getAttribute('#c-telefono', 'type'), 'tel');
  assert.equal(await p.getAttribute('#c-email', 'type'), 'email');
  await p.fill('#c-email', 'no es un correo');
  await p.fill('#c-notas', 'Prefiere WhatsApp');
  await p.click('#c-guardar');
  await esperarToast('Cambios guardados');
  await p.waitForFunction(() =>
    [...document.querySelectorAll('.cli-contacto')].some((c) => c.textContent.includes('no es un correo')),
  );
  const guardado = (await s.api('GET', '/api/clientes?q=Bruno'))[0];
  assert.equal(guardado.email, 'no es un correo');
  assert.equal(guardado.notas, 'Prefiere WhatsApp');
});

test('a save the server refuses keeps the form open with an error toast', async () => {
  const carla = (await s.api('GET', '/api/clientes?q=carla'))[0];
  await p.click('#clientes-lista .cli-row:has-text("carla")');
  await p.waitForSelector('#drawer.is-open #c-eliminar');
  await p.fill('#c-telefono', '0999999999');
  // Another device deletes her meanwhile.
  await s.api('DELETE', `/api/clientes/${carla.id}`);
  await p.click('#c-guardar');
  await esperarToast('no encontrado');
  assert.ok((await toasts()).some(([t, c]) => t === 'no encontrado' && c === 'toast err'));
  assert.ok(await drawerAbierto());
  assert.equal(await p.inputValue('#c-telefono'), '0999999999');
  // What was typed is still unsaved: closing asks first.
  const pregunta = await responderConfirmacion(p, () => p.keyboard.press('Escape'), true);
  assert.equal(pregunta, 'Hay cambios sin guardar. ¿Cerrar y descartarlos?');
  await p.waitForSelector('#drawer', { state: 'hidden' });
});

test('deleting asks first and unlinks the client from her orders', async () => {
  const ana = (await s.api('GET', '/api/clientes?q=Ana'))[0];
  const orden = await s.api('POST', '/api/ordenes', {
    cliente_id: ana.id,
    equipo: 'Celular',
    marca: 'Motorola',
    modelo: 'G32',
  });
  await buscar('', 3);
  await p.click('#clientes-lista .cli-row:has-text("Ana Pérez")');
  await p.waitForSelector('#drawer.is-open #c-eliminar');

  const pregunta = await responderConfirmacion(p, () => p.click('#c-eliminar'), false);
  assert.equal(pregunta, '¿Eliminar este cliente? Sus órdenes quedarán sin cliente asociado. Queda 30 días en la papelera (Ajustes → Papelera).');
  assert.ok(await drawerAbierto(), 'a dismissed question deletes nothing');
  assert.equal((await s.api('GET', '/api/clientes?q=Ana')).length, 1);

  await responderConfirmacion(p, () => p.click('#c-eliminar'), true);
  await esperarToast('Cliente eliminado');
  await buscar('', 2);
  assert.equal(await drawerAbierto(), false);

  await p.click('#navbar [data-view="ordenes"]');
  await p.waitForSelector(`article.order[data-id="${orden.id}"]`);
  assert.equal(
    await p.textContent(`article.order[data-id="${orden.id}"] .order-main`),
    'Motorola G32',
  );
  assert.deepEqual(s.errores, []);
});
