// The shop's data leaving and coming back, in a real browser: a whole copy
// downloaded from the settings drawer (size first, then the bar), and a
// restore that asks first and reports what came back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { responderConfirmacion, sesionConOrdenEntregada } from './lib/brevion.mjs';

let s;
let p;
const tmp = mkdtempSync(join(tmpdir(), 'brevion-copias-'));

before(async () => {
  s = await sesionConOrdenEntregada({ patron: '1-2-3' });
  p = s.pagina;
});
after(async () => {
  if (s) await s.cerrar();
  rmSync(tmp, { recursive: true, force: true });
});

async function abrirAjustes() {
  await s.abrir();
  await p.click('#btn-ajustes-top');
  await p.waitForSelector('#drawer.is-open #bk-descargar');
  await p.waitForFunction(() => document.querySelector('#bk-estado').textContent !== 'Cargando…');
}

const texto = (sel) => p.evaluate((x) => document.querySelector(x).textContent, sel);

test('"Descargar copia" shows the size, saves a tar with the database and key, and fills the bar', async () => {
  await abrirAjustes();
  const descarga = p.waitForEvent('download');
  await p.click('#bk-descargar');
  const d = await descarga;
  assert.match(d.suggestedFilename(), /^brevion-copia-\d{8}-\d{6}\.tar$/);
  // The size was on screen before the bytes arrived.
  assert.match(await texto('#bk-descarga-texto'), /^(Descargando|Copia descargada:) brevion-copia-.*\(\d+(,\d)? KB\)/);
  const ruta = join(tmp, 'copia.tar');
  await d.saveAs(ruta);
  const lista = execFileSync('tar', ['-tf', ruta], { encoding: 'utf8' }).split('\n');
  assert.ok(lista.includes('taller.db') && lista.includes('clave.bin') && lista.includes('adjuntos/'), lista.join(','));
  await p.waitForFunction(() => document.querySelector('#bk-descarga-texto').textContent.startsWith('Copia descargada:'));
  const barra = await p.evaluate(() => [document.querySelector('#bk-progreso').value, document.querySelector('#bk-progreso').max]);
  assert.equal(barra[0], barra[1]);
  assert.equal(barra[1], statSync(ruta).size);
});

test('a listed backup is restored only after the confirmation, with the counts shown', async () => {
  await abrirAjustes();
  await p.click('#bk-ahora');
  await p.waitForFunction(() => document.querySelector('#bk-lista option[value^="taller-"]'));
  await s.api('POST', '/api/clientes', { nombre: 'Cliente de después' });

  // Declined: nothing is sent, nothing changes.
  const pregunta = await responderConfirmacion(p, () => p.click('#bk-restaurar'), false);
  assert.match(pregunta, /^¿Restaurar la copia taller-\d{8}-\d{6}-manual\.db\? Los datos actuales se reemplazarán/);
  assert.equal((await s.api('GET', '/api/clientes')).length, 2);

  await responderConfirmacion(p, () => p.click('#bk-restaurar'), true);
  await p.waitForFunction(() => document.querySelector('#bk-restaurar-estado').textContent.startsWith('Copia restaurada'));
  assert.equal(await texto('#bk-restaurar-estado'), 'Copia restaurada: 1 órdenes, 1 clientes, 0 ventas.');
  assert.deepEqual((await s.api('GET', '/api/clientes')).map((c) => c.nombre), ['Ana Pérez']);
});

test('a restore is undone whole, and what was kept is dropped only after asking', async () => {
  await abrirAjustes();
  await p.waitForSelector('#bk-anterior:not([hidden])');
  assert.match(await texto('#bk-anterior-texto'), /^Datos guardados antes de restaurar \(.+\): 1 órdenes, 2 clientes, 0 ventas\.$/);
  await responderConfirmacion(p, () => p.click('#bk-deshacer'), true);
  await p.waitForFunction(() => document.querySelector('#bk-restaurar-estado').textContent.startsWith('Copia restaurada: 1 órdenes, 2 clientes'));
  assert.deepEqual((await s.api('GET', '/api/clientes')).map((c) => c.nombre).sort(), ['Ana Pérez', 'Cliente de después']);

  // Declined, nothing is dropped; accepted, the box goes.
  await responderConfirmacion(p, () => p.click('#bk-descartar'), false);
  assert.equal((await s.api('GET', '/api/restaurar/anterior')).hay, true);
  await responderConfirmacion(p, () => p.click('#bk-descartar'), true);
  await p.waitForSelector('#bk-anterior[hidden]', { state: 'attached' });
  assert.equal((await s.api('GET', '/api/restaurar/anterior')).hay, false);
});

test('a downloaded file is restored from the chooser; a bad one is refused in Spanish', async () => {
  await abrirAjustes();
  const malo = join(tmp, 'malo.tar');
  execFileSync('sh', ['-c', `head -c 3000 /dev/zero | tr '\\0' 'x' > '${malo}'`]);
  await responderConfirmacion(p, () => p.setInputFiles('#bk-archivo', malo), true);
  await p.waitForFunction(() => document.querySelector('#bk-restaurar-estado').classList.contains('bk-aviso'));
  assert.equal(await texto('#bk-restaurar-estado'), 'no se restauró la copia: el archivo no es una copia de Brevion');

  await s.api('POST', '/api/clientes', { nombre: 'Otro más' });
  await responderConfirmacion(p, () => p.setInputFiles('#bk-archivo', join(tmp, 'copia.tar')), true);
  await p.waitForFunction(() => document.querySelector('#bk-restaurar-estado').textContent.startsWith('Copia restaurada'));
  assert.equal(await texto('#bk-restaurar-estado'), 'Copia restaurada: 1 órdenes, 1 clientes, 0 ventas.');
  const o = await s.api('GET', '/api/ordenes/1');
  assert.equal(o.patron, '1-2-3');
});
