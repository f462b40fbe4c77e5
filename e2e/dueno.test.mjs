// Named devices and owner mode in real browsers at phone size: a phone that
// entered with the code names itself once; the PC sets the owner PIN; an
// owner-only action on the phone asks for the PIN in place and then goes
// through; the owner removes the phone, which is shut out at once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { sesion, toastVisible as esperarToast } from './lib/brevion.mjs';

let s;
let p; // the PC's browser
let telefono; // the phone's browser
let q; // its page
let base;

before(async () => {
  s = await sesion({ extra: ['-backup-horas', '0', '-taller', 'Taller Sol'] });
  p = s.pagina;
  await s.abrir();
  // A phone: the server reached by a host name, not an address of the PC.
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
});
after(async () => {
  if (telefono) await telefono.close();
  if (s) await s.cerrar();
});

async function abrirAjustes(pagina) {
  await pagina.click('#btn-ajustes-top');
  await pagina.waitForSelector('#drawer.is-open #t-nombre');
  await pagina.waitForFunction(() => !document.querySelector('#pin-estado')?.textContent.startsWith('Cargando') && document.querySelector('#pin-estado')?.textContent);
}

test('a phone that enters with the code is asked its name once', async () => {
  const info = await s.api('GET', '/api/info');
  await q.goto(`${base}/entrar?c=${info.codigo_acceso}`);
  await q.waitForSelector('#modal-dispositivo #disp-nombre');
  await q.screenshot({ path: '/tmp/brevion-dispositivo-nombre.png' });
  await q.fill('#disp-nombre', 'Celular de Ana');
  await q.click('#disp-guardar');
  await esperarToast(q, 'Listo: este dispositivo es «Celular de Ana».');
  await q.reload();
  await q.waitForSelector('#ordenes-lista > *');
  assert.equal(await q.locator('#modal-dispositivo').count(), 0, 'not asked again');
  const sesionTel = await q.evaluate(async () => (await fetch('/api/sesion')).json());
  assert.equal(sesionTel.tipo, 'dispositivo');
  assert.equal(sesionTel.dispositivo, 'Celular de Ana');
});

test('the PC sets the owner PIN; the badge leaves owner mode', async () => {
  await abrirAjustes(p);
  assert.match(await p.textContent('#pin-estado'), /^Pon un PIN de dueño/);
  await p.waitForSelector('#disp-lista .disp-fila >> text=Celular de Ana');
  await p.fill('#pin-nuevo', '4821');
  await p.click('#pin-guardar');
  await esperarToast(p, 'PIN de dueño guardado.');
  await p.waitForSelector('#insignia-dueno:visible');
  assert.equal(await p.textContent('#insignia-dueno'), 'Salir del modo dueño');
  const caja = await p.locator('#insignia-dueno').boundingBox();
  assert.ok(caja.height >= 44, 'badge is a thumb target');
  await p.locator('#aj-dueno').scrollIntoViewIfNeeded();
  await p.screenshot({ path: '/tmp/brevion-ajustes-dueno.png' });
  await p.click('#t-cancelar');
  await p.waitForSelector('#drawer', { state: 'hidden' });
  await p.screenshot({ path: '/tmp/brevion-insignia-dueno.png' });
  await p.click('#insignia-dueno');
  await esperarToast(p, 'Saliste del modo dueño.');
  await p.waitForSelector('#insignia-dueno', { state: 'hidden' });
});

test('an owner-only action on the phone asks for the PIN in place, then goes through', async () => {
  await abrirAjustes(q);
  await q.fill('#t-nombre', 'Taller Sol y Luna');
  await q.click('#t-guardar');
  await q.waitForSelector('#modal-pin #pin-dueno');
  await q.screenshot({ path: '/tmp/brevion-pin-dueno.png' });
  await q.fill('#pin-dueno', '1111');
  await q.click('#pin-entrar');
  await q.waitForFunction(() => document.querySelector('#pin-dueno-error')?.textContent === 'PIN incorrecto.');
  await q.fill('#pin-dueno', '4821');
  await q.click('#pin-entrar');
  await esperarToast(q, 'Datos del taller guardados');
  assert.equal((await s.api('GET', '/api/ajustes')).nombre, 'Taller Sol y Luna');
  await q.waitForSelector('#drawer', { state: 'hidden' });
  await q.waitForSelector('#insignia-dueno:visible');
});

test('cancelling the PIN prompt leaves the action undone with its message', async () => {
  await q.click('#insignia-dueno');
  await esperarToast(q, 'Saliste del modo dueño.');
  await q.waitForSelector('#insignia-dueno', { state: 'hidden' });
  await abrirAjustes(q);
  await q.fill('#t-nombre', 'Otro nombre');
  await q.click('#t-guardar');
  await q.waitForSelector('#modal-pin');
  await q.click('#pin-cancelar');
  await esperarToast(q, 'Hace falta el PIN de dueño para hacer esto.');
  assert.equal((await s.api('GET', '/api/ajustes')).nombre, 'Taller Sol y Luna');
});

test('the owner removes the phone and it is shut out at once', async () => {
  await abrirAjustes(p);
  const fila = p.locator('.disp-fila', { hasText: 'Celular de Ana' });
  await fila.locator('.disp-quitar').click();
  await p.waitForSelector('#modal-pin #pin-dueno');
  await p.fill('#pin-dueno', '4821');
  await p.click('#pin-entrar');
  await esperarToast(p, 'Dispositivo quitado: ya no puede entrar.');
  await p.waitForFunction(() => ![...document.querySelectorAll('.disp-fila')].some((f) => f.textContent.includes('Celular de Ana')));
  await q.reload();
  assert.equal(new URL(q.url()).pathname, '/entrar');
  assert.deepEqual(s.errores, []);
});
