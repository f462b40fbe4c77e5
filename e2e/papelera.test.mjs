// The bin at phone size: an order deleted from its form, with its photo and
// signature, is found in Ajustes → Papelera and comes back whole to the home;
// what is let go for good leaves the bin.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { sesion, responderConfirmacion, toastVisible } from './lib/brevion.mjs';

let s;
let p;
let orden;
const FOTO = Buffer.from('\x89PNG\r\n\x1a\nfoto de prueba', 'latin1');

before(async () => {
  s = await sesion({ extra: ['-backup-horas', '0'] });
  p = s.pagina;
  const cliente = await s.api('POST', '/api/clientes', { nombre: 'Marta Ruiz', telefono: '0991234567' });
  orden = await s.api('POST', '/api/ordenes', {
    cliente_id: cliente.id,
    equipo: 'Celular',
    marca: 'Google',
    modelo: 'Pixel 7',
    problema: 'no carga',
    costo: 80,
  });
  for (const [ruta, tipo] of [
    [`/api/ordenes/${orden.id}/adjuntos?nombre=frente.png`, 'image/png'],
    [`/api/ordenes/${orden.id}/firma`, 'image/png'],
  ]) {
    const r = await fetch(s.url + ruta, { method: 'POST', headers: { 'Content-Type': tipo }, body: FOTO });
    assert.ok(r.ok, `${ruta}: ${r.status}`);
  }
});
after(async () => {
  if (s) await s.cerrar();
});

async function abrirPapelera() {
  await p.click('#btn-ajustes-top');
  await p.locator('#pap-ver').scrollIntoViewIfNeeded();
  await p.click('#pap-ver');
  await p.waitForSelector('#pap-lista:not([hidden])');
}

test('an order deleted from its form comes back whole from the bin', async () => {
  await s.abrir();
  const tarjeta = p.locator(`article.order[data-id="${orden.id}"]`);
  await tarjeta.click({ position: { x: 12, y: 12 } });
  const pregunta = await responderConfirmacion(p, () => p.click('#o-eliminar'), true);
  assert.equal(pregunta, '¿Eliminar esta orden? Queda 30 días en la papelera (Ajustes → Papelera).');
  await toastVisible(p, 'Orden eliminada');
  await tarjeta.waitFor({ state: 'detached' });

  await abrirPapelera();
  const fila = p.locator('.pap-fila').first();
  assert.equal(await fila.locator('b').textContent(), `Orden #${orden.id}: Celular Google Pixel 7`);
  assert.match(await fila.locator('.hint').textContent(), /^Orden · borrado el \d\d\/\d\d \d\d:\d\d por PC del taller · se borra para siempre el \d\d\/\d\d$/);
  for (const boton of ['.pap-restaurar', '.pap-borrar']) {
    const caja = await fila.locator(boton).boundingBox();
    assert.ok(caja.height >= 44 && caja.x >= 0 && caja.x + caja.width <= 390, `${boton}: ${JSON.stringify(caja)}`);
  }
  await fila.scrollIntoViewIfNeeded();
  await p.screenshot({ path: '/tmp/brevion-papelera.png' });

  await fila.locator('.pap-restaurar').click();
  await toastVisible(p, `Orden restaurada: Orden #${orden.id}: Celular Google Pixel 7`);
  await p.waitForSelector('#pap-lista li.hint');
  assert.equal(await p.locator('#pap-lista').textContent(), 'La papelera está vacía.');

  // Back on the home, with its photo and signature.
  await p.click('#t-cancelar');
  await tarjeta.waitFor();
  const adjuntos = await s.api('GET', `/api/ordenes/${orden.id}/adjuntos`);
  assert.equal(adjuntos.length, 1);
  const bytes = Buffer.from(await (await fetch(s.url + adjuntos[0].url)).arrayBuffer());
  assert.deepEqual(bytes, FOTO);
  assert.equal((await s.api('GET', `/api/ordenes/${orden.id}`)).tiene_firma, true);
});

test('deleting for good and emptying the bin ask first and leave it empty', async () => {
  for (const nombre of ['Funda', 'Vidrio']) {
    const prod = await s.api('POST', '/api/productos', { nombre });
    await s.api('DELETE', `/api/productos/${prod.id}`);
  }
  await s.abrir();
  await abrirPapelera();
  assert.deepEqual(await p.locator('.pap-fila b').allTextContents(), ['Vidrio', 'Funda']);

  // Said no: nothing goes.
  const pregunta = await responderConfirmacion(p, () => p.locator('.pap-fila .pap-borrar').first().click(), false);
  assert.equal(pregunta, '¿Borrar para siempre? Sus fotos y videos también se borran. No se puede deshacer.');
  assert.equal(await p.locator('.pap-fila').count(), 2);

  await responderConfirmacion(p, () => p.locator('.pap-fila .pap-borrar').first().click(), true);
  await toastVisible(p, 'Borrado para siempre');
  await p.waitForFunction(() => document.querySelectorAll('.pap-fila').length === 1);

  await responderConfirmacion(p, () => p.click('#pap-vaciar'), true);
  await toastVisible(p, 'Papelera vaciada');
  await p.waitForSelector('#pap-lista li.hint');
  assert.ok(await p.locator('#pap-vaciar').isHidden());
  assert.deepEqual((await s.api('GET', '/api/papelera')).items, []);
});
