// The camera scanner at phone size, in Chromium with a fake camera that
// plays a picture made here: a device label's QR opens its order from the
// home, a product's EAN-13 goes into the sale, and the camera is let go
// however the scanner closes. On a phone at plain http (no camera for the
// page) the phone's camera app takes a photo that is read instead, and so
// after a refused camera. The home's first load never fetches the decoder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sesion, lanzarNavegador } from './lib/brevion.mjs';
import { conControlEan, modulosEan13, cuadro, escribirY4m } from './lib/camara.mjs';

const CAMARA = ['--use-fake-device-for-media-stream'];
const PERMITIR = '--use-fake-ui-for-media-stream';
const NINGUNO = /^No se encontró ningún código en la foto/;
const DECODIFICADOR = /\/(lector-codigos\.js|zxing_reader\.wasm)$/;

let s;
let orden;
const carpeta = mkdtempSync(join(tmpdir(), 'brevion-escaner-'));
const ean = conControlEan('750103131130');
// An EAN-13 with a leading 0 is a UPC-A, which a USB reader types as 12 digits.
const upc = conControlEan('003600029145');
const archivos = {};
const navegadores = [];

// zbarimg, a decoder of its own, reads back what a picture holds.
function leerConZbar(png) {
  const ruta = join(carpeta, 'comprobar.png');
  writeFileSync(ruta, png);
  return execFileSync('zbarimg', ['-q', '--raw', ruta], { encoding: 'utf8' }).trim();
}

before(async () => {
  s = await sesion({ extra: ['-backup-horas', '0'] });
  const p = s.pagina;
  const cliente = await s.api('POST', '/api/clientes', { nombre: 'Marta Ruiz', telefono: '0991234567' });
  orden = await s.api('POST', '/api/ordenes', {
    cliente_id: cliente.id,
    equipo: 'Celular',
    marca: 'Samsung',
    modelo: 'A54',
    problema: 'no carga',
  });
  // The label's own QR, as printed, on a frame; and a product's barcode.
  await p.goto(`${s.url}/orden/${orden.id}/etiqueta`);
  const qr = (await p.locator('.qr').screenshot()).toString('base64');
  const conQr = await cuadro(p, { png: qr });
  const conEan = await cuadro(p, { modulos: modulosEan13(ean) });
  const conUpc = await cuadro(p, { modulos: modulosEan13(upc) });
  const vacio = await cuadro(p, {});
  const info = await s.api('GET', '/api/info');
  assert.equal(leerConZbar(conQr.png), `${info.url}/?orden=${orden.id}`, 'the QR frame');
  assert.equal(leerConZbar(conEan.png), ean, 'the EAN-13 frame');
  assert.equal(leerConZbar(conUpc.png), upc, 'the UPC-A frame');
  archivos.qrPng = join(carpeta, 'qr.png');
  archivos.vacioPng = join(carpeta, 'vacio.png');
  writeFileSync(archivos.qrPng, conQr.png);
  writeFileSync(archivos.vacioPng, vacio.png);
  archivos.upcPng = join(carpeta, 'upc.png');
  writeFileSync(archivos.upcPng, conUpc.png);
  archivos.qrY4m = join(carpeta, 'qr.y4m');
  archivos.eanY4m = join(carpeta, 'ean.y4m');
  escribirY4m(archivos.qrY4m, conQr);
  escribirY4m(archivos.eanY4m, conEan);
});
after(async () => {
  for (const n of navegadores) await n.close().catch(() => {});
  if (s) await s.cerrar();
  rmSync(carpeta, { recursive: true, force: true });
});

// A phone's page in its own Chromium with `args`, at 390 × 844, that
// records every camera stream the browser gives the page (the browser's own
// getUserMedia still answers), to see each one let go.
async function telefono(args) {
  const n = await lanzarNavegador(args);
  navegadores.push(n);
  const ctx = await n.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
  ctx.setDefaultTimeout(10000);
  const q = await ctx.newPage();
  await q.addInitScript(() => {
    window.__flujos = [];
    const original = navigator.mediaDevices?.getUserMedia?.bind(navigator.mediaDevices);
    if (!original) return;
    navigator.mediaDevices.getUserMedia = async (pedido) => {
      const f = await original(pedido);
      window.__flujos.push(f);
      return f;
    };
  });
  const errores = [];
  q.on('pageerror', (e) => errores.push(e.message));
  await q.goto(s.url + '/');
  await q.waitForSelector('#ordenes-lista article.order');
  return { q, errores };
}

// Waits until every camera track the page was given has ended; `n` streams at least.
const camaraSoltada = (q, n = 1) =>
  q.waitForFunction(
    (n) => window.__flujos.length >= n && window.__flujos.every((f) => f.getTracks().every((t) => t.readyState === 'ended')),
    n,
  );
const aviso = (q) => q.textContent('#escaner-aviso');
const drawerDeOrden = (q, id) =>
  q.waitForFunction((id) => document.querySelector('#drawer.is-open h2')?.textContent === `Orden #${id}`, id);

test("the home's first load does not fetch the decoder; opening a scanner does", async () => {
  const p = s.pagina;
  const pedidos = [];
  const anotar = (r) => pedidos.push(new URL(r.url()).pathname);
  p.on('request', anotar);
  await s.abrir();
  await p.waitForSelector('#ordenes-lista article.order');
  assert.deepEqual(pedidos.filter((r) => DECODIFICADOR.test(r)), []);
  assert.ok(pedidos.includes('/app.js'), 'requests were recorded');
  const respuestas = Promise.all(
    ['/lector-codigos.js', '/zxing_reader.wasm'].map((r) =>
      p.waitForResponse((x) => new URL(x.url()).pathname === r && x.status() === 200),
    ),
  );
  await p.click('#ordenes-escanear');
  const [js, wasm] = await respuestas;
  assert.equal(wasm.headers()['content-type'], 'application/wasm');
  assert.match(js.headers()['content-type'], /^text\/javascript/);
  await p.click('#escaner-cerrar');
  await p.waitForFunction(() => !document.querySelector('#escaner'));
  p.off('request', anotar);
});

test("the home's scan button reads a label's QR from the camera and opens the order", async () => {
  const { q, errores } = await telefono([...CAMARA, PERMITIR, `--use-file-for-fake-video-capture=${archivos.qrY4m}`]);
  const boton = q.locator('#ordenes-escanear');
  const caja = await boton.boundingBox();
  assert.ok(caja.height >= 44 && caja.width >= 44, JSON.stringify(caja));
  assert.match(await boton.getAttribute('aria-label'), /^Escanear/);

  await boton.click();
  await drawerDeOrden(q, orden.id);
  await q.waitForFunction(() => !document.querySelector('#escaner'));
  await camaraSoltada(q, 1);
  assert.deepEqual(errores, []);
});

test("the sale's scan button reads a product's EAN-13 and adds the product", async () => {
  const { q, errores } = await telefono([...CAMARA, PERMITIR, `--use-file-for-fake-video-capture=${archivos.eanY4m}`]);
  await q.click('#nav-nueva');
  await q.click('.modal-overlay #mn-venta');
  const boton = q.locator('#drawer.is-open #v-escanear');
  await boton.waitFor();
  const caja = await boton.boundingBox();
  assert.ok(caja.height >= 44 && caja.width >= 44, JSON.stringify(caja));

  // No product has the code yet: the scanner says so and stays open, until
  // one of the ways out, each of which lets the camera go.
  const salidas = [
    ['the close button', () => q.click('#escaner-cerrar')],
    ['the back button', () => q.evaluate(() => history.back())],
    ['Escape', () => q.keyboard.press('Escape')],
  ];
  for (const [i, [nombre, salir]] of salidas.entries()) {
    await boton.click();
    await q.waitForFunction(() => /^Ningún producto/.test(document.querySelector('#escaner-aviso')?.textContent));
    assert.equal(await aviso(q), `Ningún producto tiene el código ${ean}.`, nombre);
    if (i === 0) {
      await q.screenshot({ path: '/tmp/brevion-escaner-vivo.png' });
      for (const sel of ['#escaner-cerrar', '.escaner-foto']) {
        const b = await q.locator(sel).boundingBox();
        assert.ok(b.height >= 44 && b.width >= 44, `${sel} ${JSON.stringify(b)}`);
      }
      const visor = await q.locator('.escaner-visor').boundingBox();
      assert.ok(visor.width >= 350 && visor.height >= 500, `full screen: ${JSON.stringify(visor)}`);
    }
    await salir();
    await q.waitForFunction(() => !document.querySelector('#escaner'));
    await camaraSoltada(q, i + 1);
    assert.ok(await q.locator('#drawer.is-open').isVisible(), `${nombre}: the sale stays open`);
  }

  // A product whose code only starts with the read one is not it.
  await s.api('POST', '/api/productos', { nombre: 'Funda roja', sku: ean + '1', precio: 6, stock: 3 });
  await s.api('POST', '/api/productos', { nombre: 'Cargador 20 W', sku: ean, precio: 15, stock: 4 });
  await boton.click();
  await q.waitForSelector('#v-cart .v-linea');
  assert.deepEqual(await q.$$eval('#v-cart .v-linea-nombre', (l) => l.map((x) => x.textContent)), ['Cargador 20 W']);
  await q.waitForFunction(() => !document.querySelector('#escaner'));
  await camaraSoltada(q, salidas.length + 1);
  assert.ok(await q.locator('#drawer.is-open').isVisible(), 'the sale stays open');
  assert.deepEqual(errores, []);
});

test('a refused camera says so, and a photo still reads: an order opens, a UPC-A product is added', async () => {
  await s.api('POST', '/api/productos', { nombre: 'Pila AA', sku: upc.slice(1), precio: 2, stock: 20 });
  const { q, errores } = await telefono(CAMARA);
  const rechazada = async (boton) => {
    await q.click(boton);
    await q.waitForFunction(() => document.querySelector('#escaner-aviso.escaner-error'));
    assert.match(await aviso(q), /^No se pudo usar la cámara: el permiso fue denegado/, boton);
    assert.ok(await q.locator('.escaner-visor').isHidden(), boton);
  };
  await rechazada('#ordenes-escanear');
  await q.setInputFiles('#escaner-archivo', archivos.qrPng);
  await drawerDeOrden(q, orden.id);
  await q.keyboard.press('Escape');
  await q.waitForFunction(() => !document.querySelector('#drawer.is-open'));

  await q.click('#nav-nueva');
  await q.click('.modal-overlay #mn-venta');
  await q.waitForSelector('#drawer.is-open #v-escanear');
  await rechazada('#v-escanear');
  await q.setInputFiles('#escaner-archivo', archivos.upcPng);
  await q.waitForSelector('#v-cart .v-linea');
  assert.deepEqual(await q.$$eval('#v-cart .v-linea-nombre', (l) => l.map((x) => x.textContent)), ['Pila AA']);
  assert.deepEqual(errores, []);
});

test("at plain http the phone's camera app takes the photo: no code, then the label's QR", async () => {
  // A phone on the shop's Wi-Fi: the server by a host name, not a secure context.
  const base = `http://brevion.test:${s.puerto}`;
  const n = await lanzarNavegador(['--host-resolver-rules=MAP brevion.test 127.0.0.1']);
  navegadores.push(n);
  const ctx = await n.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
  ctx.setDefaultTimeout(10000);
  const q = await ctx.newPage();
  const errores = [];
  q.on('pageerror', (e) => errores.push(e.message));
  const info = await s.api('GET', '/api/info');
  await q.goto(`${base}/entrar?c=${info.codigo_acceso}`);
  await q.waitForSelector('#modal-dispositivo #disp-nombre');
  await q.fill('#disp-nombre', 'Celular del mostrador');
  await q.click('#disp-guardar');
  await q.waitForFunction(() => !document.querySelector('#modal-dispositivo'));
  await q.waitForSelector('#ordenes-lista article.order');
  assert.deepEqual(await q.evaluate(() => [isSecureContext, typeof navigator.mediaDevices]), [false, 'undefined']);

  // The tap opens the phone's camera app at once.
  const [selector] = await Promise.all([q.waitForEvent('filechooser'), q.click('#ordenes-escanear')]);
  const entrada = q.locator('#escaner-archivo');
  assert.equal(await entrada.getAttribute('accept'), 'image/*');
  assert.equal(await entrada.getAttribute('capture'), 'environment');
  assert.ok(await q.locator('.escaner-visor').isHidden(), 'no live video');
  await q.screenshot({ path: '/tmp/brevion-escaner-foto.png' });

  // A photo with no code: the scanner says so and stays for another one.
  await selector.setFiles(archivos.vacioPng);
  await q.waitForFunction(
    (re) => new RegExp(re).test(document.querySelector('#escaner-aviso.escaner-error')?.textContent),
    NINGUNO.source,
  );
  await entrada.setInputFiles(archivos.qrPng);
  await drawerDeOrden(q, orden.id);
  assert.equal(await q.locator('#escaner').count(), 0);
  assert.deepEqual(errores, []);
});
