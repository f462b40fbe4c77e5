// Uploads that outlive a dropped Wi-Fi, at phone size: the signature and
// photos of a saved order are kept on the device, marked "pendiente" on its
// card and in its form, survive a reload, go on their own when the browser is
// back online, and reach the PC exactly once, even when an answer was lost
// after the PC had stored the file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { sesion } from './lib/brevion.mjs';
import { registrarToasts, esperarToast, esperarForm, abrirNueva, firmar } from './lib/orden.mjs';

const PNG = readFileSync(new URL('../web/icon-192.png', import.meta.url));

let s;
before(async () => {
  s = await sesion({ ancho: 390, alto: 844 });
  await registrarToasts(s.pagina);
});
after(async () => {
  if (s) await s.cerrar();
});

const esSubida = (u) => /^\/api\/ordenes\/\d+\/(firma|adjuntos)$/.test(u.pathname);

// How the uploads of the page fare: 'caida' fails them before they leave,
// 'incierta' lets the first photo reach the PC and loses its answer, 'normal'
// lets all through. Counts the photo uploads that reached the PC.
let modo = 'normal';
let fotosRecibidas = 0;
let alPerderRespuesta = () => {};
async function encaminar(ruta) {
  const req = ruta.request();
  if (req.method() !== 'POST') return ruta.continue();
  if (modo === 'caida') return ruta.abort('internetdisconnected');
  const esFoto = new URL(req.url()).pathname.endsWith('/adjuntos');
  if (esFoto) fotosRecibidas++;
  if (modo === 'incierta' && esFoto) {
    modo = 'normal';
    await ruta.fetch(); // the PC stores it...
    await ruta.abort('connectionreset'); // ...and the answer never arrives
    return alPerderRespuesta();
  }
  return ruta.continue();
}

async function elegirFoto(p, nombre) {
  const [chooser] = await Promise.all([p.waitForEvent('filechooser'), p.click('[data-elegir="o-adj-cam"]')]);
  await chooser.setFiles([{ name: nombre, mimeType: 'image/png', buffer: PNG }]);
}

const marcaEnTarjeta = (id) => `article.order[data-id="${id}"] .marca-pendiente`;

// Drops the Wi-Fi and brings it back: the browser says it is online again.
async function cortarYVolver() {
  await s.contexto.setOffline(true);
  await s.contexto.setOffline(false);
}

test('a signature and a photo saved while the Wi-Fi drops reach the PC once, after a reload', async () => {
  const p = s.pagina;
  await s.contexto.route(esSubida, encaminar);
  modo = 'caida';
  fotosRecibidas = 0;
  await abrirNueva(s);
  await p.fill('#o-marca', 'Motorola');
  await firmar(p);
  await elegirFoto(p, 'pantalla.png');
  await p.click('#o-guardar');
  await esperarToast(p, 'Orden creada');
  const id = Number(
    (await p.locator('#drawer .drawer-head h2').textContent({ timeout: 8000 })).match(/\d+$/)?.[0] ??
      NaN,
  );
  await esperarForm(p, 'Orden #' + id);
  const aviso = p.locator('#o-pendiente');
  await aviso.waitFor({ state: 'visible' });
  assert.equal(
    await p.locator('#o-pendiente p').textContent(),
    'La firma y 1 foto no se subieron todavía: se enviarán solas cuando vuelva la conexión.',
  );
  await p.locator('#o-adj-grid .adj-pendiente').waitFor();

  // A reload keeps them: the card says so before anything was sent.
  await s.abrir();
  await p.locator(marcaEnTarjeta(id)).waitFor();
  assert.equal(await p.locator(marcaEnTarjeta(id)).textContent(), 'pendiente');

  // The Wi-Fi comes back; the photo's answer is lost once, then it comes back again.
  await s.contexto.setOffline(true);
  modo = 'incierta';
  const perdida = new Promise((ok) => (alPerderRespuesta = ok));
  await s.contexto.setOffline(false);
  await perdida;
  await cortarYVolver();
  await p.locator(marcaEnTarjeta(id)).waitFor({ state: 'detached' });

  const orden = await s.api('GET', `/api/ordenes/${id}`);
  assert.equal(orden.tiene_firma, true);
  const fotos = await s.api('GET', `/api/ordenes/${id}/adjuntos`);
  assert.deepEqual(
    fotos.map((f) => f.nombre),
    ['pantalla.png'],
  );
  assert.equal(fotosRecibidas, 2, 'the retry of the lost answer reached the PC');
  const firma = await s.pedir('GET', `/api/ordenes/${id}/firma`);
  assert.equal(firma.status, 200);

  // Nothing is left on the device: a new page shows no mark and sends nothing.
  fotosRecibidas = 0;
  await s.abrir();
  await p.locator(`article.order[data-id="${id}"]`).waitFor();
  assert.equal(await p.locator(marcaEnTarjeta(id)).count(), 0);
  assert.equal(fotosRecibidas, 0);
  await s.contexto.unroute(esSubida, encaminar);
  assert.deepEqual(s.errores, []);
});

test('a photo waiting for an order deleted meanwhile is dropped with a message', async () => {
  const p = s.pagina;
  const o = await s.api('POST', '/api/ordenes', { equipo: 'Tablet', marca: 'Lenovo' });
  await s.contexto.route(esSubida, encaminar);
  modo = 'caida';
  await s.abrir();
  await p.click(`article.order[data-id="${o.id}"]`, { position: { x: 12, y: 12 } });
  await esperarForm(p, 'Orden #' + o.id);
  await elegirFoto(p, 'tapa.png');
  await esperarToast(
    p,
    'err:1 foto no se subió todavía: se enviará sola cuando vuelva la conexión.',
  );
  await p.keyboard.press('Escape');
  await p.locator(marcaEnTarjeta(o.id)).waitFor();

  await s.api('DELETE', `/api/ordenes/${o.id}`);
  modo = 'normal';
  await cortarYVolver();
  await esperarToast(p, 'err:La orden #' + o.id + ' ya no existe: se descartó la foto «tapa.png» que faltaba subir.');
  await p.locator(marcaEnTarjeta(o.id)).waitFor({ state: 'detached' });
  const quedan = await p.evaluate(
    () =>
      new Promise((ok) => {
        const req = indexedDB.open('brevion-subidas');
        req.onsuccess = () => {
          const c = req.result.transaction('subidas').objectStore('subidas').count();
          c.onsuccess = () => ok(c.result);
        };
      }),
  );
  assert.equal(quedan, 0);
  await s.contexto.unroute(esSubida, encaminar);
  assert.deepEqual(s.errores, []);
});
