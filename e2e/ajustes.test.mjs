// Settings drawer and connect view in a real browser: shop details, logo
// upload and removal, backups on demand, and changing the access code while a
// phone (a second browser reaching the server by a host name) holds the old one.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { responderConfirmacion, sesion, toastVisible } from './lib/brevion.mjs';

let s;
let p;

// A valid 1×1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

before(async () => {
  // No timed copies, so the backup count moves only by the button.
  s = await sesion({ extra: ['-backup-horas', '0', '-taller', 'Taller Sol'] });
  p = s.pagina;
  await s.api('PUT', '/api/ajustes', { nombre: 'Taller Sol', direccion: 'Av. 10 de Agosto', codigo_pais: '' });
  await s.abrir();
});
after(async () => {
  if (s) await s.cerrar();
});

const esperarToast = (texto) => toastVisible(p, texto);

async function abrirAjustes() {
  await p.click('#btn-ajustes-top');
  await p.waitForSelector('#drawer.is-open #t-nombre');
  await p.waitForFunction(() => document.querySelector('#bk-estado').textContent !== 'Cargando…');
}

const cerrar = async () => {
  await p.click('#t-cancelar');
  await p.waitForSelector('#drawer', { state: 'hidden' });
};

test('the drawer shows the stored details, 593 for an empty country code, and saves them', async () => {
  await abrirAjustes();
  assert.equal(await p.textContent('#drawer h2'), 'Ajustes del taller');
  const valores = () =>
    Promise.all(['#t-nombre', '#t-direccion', '#t-codpais', '#t-telefono', '#t-ruc', '#t-horario', '#t-garantia', '#t-pie'].map((c) => p.inputValue(c)));
  assert.deepEqual(await valores(), ['Taller Sol', 'Av. 10 de Agosto', '593', '', '', '', '', '']);
  assert.equal(await p.textContent('#t-logo-img'), 'Sin logo');
  assert.ok(await p.isHidden('#t-logo-del'));
  // Where the data lives, named as the program found it.
  await p.waitForFunction(() => document.querySelector('#aj-carpeta-datos').textContent !== '');
  const linea = await p.textContent('#aj-carpeta-datos');
  assert.ok(linea.startsWith('Los datos del taller están en esta PC, en la carpeta '), linea);
  assert.ok(linea.endsWith(s.datos) || linea.endsWith(s.datos.replaceAll('/', '\\')), linea);

  await p.fill('#t-nombre', '  Taller El Rayo ');
  await p.fill('#t-telefono', '0991234567');
  await p.fill('#t-ruc', '1790012345001');
  await p.fill('#t-horario', 'Lun–Sáb 9:00–18:00');
  await p.fill('#t-garantia', '30 días');
  await p.fill('#t-pie', '¡Gracias!');
  await p.click('#t-guardar');
  await esperarToast('Datos del taller guardados');
  await p.waitForSelector('#drawer', { state: 'hidden' });
  assert.equal(await p.textContent('#taller-nombre'), 'Taller El Rayo');
  assert.equal(await p.title(), 'Taller El Rayo · Brevion');
  const t = await s.api('GET', '/api/ajustes');
  assert.deepEqual(
    [t.nombre, t.direccion, t.codigo_pais, t.telefono, t.ruc, t.horario, t.garantia, t.pie],
    ['Taller El Rayo', 'Av. 10 de Agosto', '593', '0991234567', '1790012345001', 'Lun–Sáb 9:00–18:00', '30 días', '¡Gracias!'],
  );

  await abrirAjustes();
  await p.fill('#t-nombre', '');
  await p.click('#t-guardar');
  // The first save's toast may still be showing: wait for the drawer to close instead.
  await p.waitForSelector('#drawer', { state: 'hidden' });
  await p.waitForFunction(() => document.querySelector('#taller-nombre').textContent === 'Brevion');
  assert.equal(await p.textContent('#taller-nombre'), 'Brevion');
  assert.equal(await p.title(), 'Brevion');
  await abrirAjustes();
  await p.fill('#t-nombre', 'Taller El Rayo');
  await p.click('#t-guardar');
  await p.waitForSelector('#drawer', { state: 'hidden' });
});

test('a logo shows at once in the preview and the brand, survives Cancelar, and can be removed', async () => {
  await abrirAjustes();
  await p.setInputFiles('#t-logo-file', { name: 'logo.svg', mimeType: 'image/svg+xml', buffer: Buffer.from('<svg/>') });
  await esperarToast('el logo debe ser PNG, JPG, WEBP o GIF');
  assert.equal(await p.textContent('#t-logo-img'), 'Sin logo');

  await p.setInputFiles('#t-logo-file', { name: 'logo.png', mimeType: 'image/png', buffer: PNG });
  await esperarToast('Logo actualizado');
  assert.match(await p.getAttribute('#t-logo-img img', 'src'), /^\/api\/logo\?t=\d+$/);
  assert.ok(await p.isVisible('#t-logo-del'));
  assert.match(await p.getAttribute('#brand-mark img', 'src'), /^\/api\/logo\?t=\d+$/);
  await p.waitForFunction(() => document.querySelector('#brand-mark img').naturalWidth === 1);
  assert.equal(await p.inputValue('#t-logo-file'), '', 'chooser reset');
  await cerrar();
  assert.ok(await p.$('#brand-mark img'), 'kept after Cancelar');
  assert.equal(await p.title(), 'Taller El Rayo · Brevion');
  const r = await fetch(s.url + '/api/logo');
  assert.deepEqual(Buffer.from(await r.arrayBuffer()), PNG);

  await abrirAjustes();
  assert.ok(await p.$('#t-logo-img img'), 'preview from the stored logo');
  await p.click('#t-logo-del');
  await esperarToast('Logo quitado');
  assert.equal(await p.textContent('#t-logo-img'), 'Sin logo');
  assert.ok(await p.isHidden('#t-logo-del'));
  assert.ok(await p.$('#brand-mark svg'), 'wrench back');
  assert.equal((await s.api('GET', '/api/ajustes')).tiene_logo, false);
  await cerrar();
});

test('"Respaldar ahora" disables itself while it runs and the count grows', async () => {
  await abrirAjustes();
  assert.equal(
    await p.textContent('#bk-estado'),
    'Aún no hay copias. Se crean solas cada día; también puedes hacer una ahora.',
  );
  let soltar;
  const retenido = new Promise((r) => (soltar = r));
  await p.route('**/api/backup', async (ruta) => {
    await retenido;
    await ruta.continue();
  });
  await p.click('#bk-ahora');
  assert.deepEqual(
    await p.$eval('#bk-ahora', (b) => [b.disabled, b.textContent]),
    [true, 'Respaldando…'],
  );
  soltar();
  await esperarToast('Copia creada');
  await p.unroute('**/api/backup');
  await p.waitForFunction(() => document.querySelector('#bk-estado').textContent.includes('1 guardada(s)'));
  assert.match(
    await p.textContent('#bk-estado'),
    /^Última copia: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d · 1 guardada\(s\) en data\/backups\.$/,
  );
  assert.deepEqual(await p.$eval('#bk-ahora', (b) => [b.disabled, b.textContent]), [false, 'Respaldar ahora']);

  // Backup files are named by the second: the next one waits for the clock
  // to pass the first one's.
  const primera = (await s.api('GET', '/api/backups'))[0].fecha;
  await p.waitForFunction((f) => {
    const d = new Date();
    const n = (x) => String(x).padStart(2, '0');
    const ahora = `${d.getFullYear()}-${n(d.getMonth() + 1)}-${n(d.getDate())} ${n(d.getHours())}:${n(d.getMinutes())}:${n(d.getSeconds())}`;
    return ahora > f;
  }, primera);
  await p.click('#bk-ahora');
  await esperarToast('Copia creada');
  await p.waitForFunction(() => document.querySelector('#bk-estado').textContent.includes(' · 2 guardada(s)'));
  const lista = await s.api('GET', '/api/backups');
  assert.equal(lista.length, 2);
  assert.ok((await p.textContent('#bk-estado')).startsWith(`Última copia: ${lista[0].fecha} · `));
  await cerrar();
});

test('changing the code shows the new code and QR and shuts out the old cookie', async () => {
  const info = await s.api('GET', '/api/info');
  await p.click('#btn-conectar');
  assert.equal(await p.textContent('#acceso-codigo'), info.codigo_acceso);
  assert.equal(await p.textContent('#qr-url'), info.url);
  await p.waitForFunction(() => document.querySelector('#qr-img').naturalWidth === 512);
  const qrAntes = await p.getAttribute('#qr-img', 'src');

  // A phone: a host name that is neither localhost nor an address literal.
  const telefono = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--host-resolver-rules=MAP brevion.test 127.0.0.1'],
  });
  try {
    const ctx = await telefono.newContext({ viewport: { width: 390, height: 844 } });
    const q = await ctx.newPage();
    const base = `http://brevion.test:${s.puerto}`;
    await q.goto(base + '/');
    assert.equal(new URL(q.url()).pathname, '/entrar', 'no cookie yet');
    await q.goto(`${base}/entrar?c=${info.codigo_acceso}`);
    assert.equal(new URL(q.url()).pathname, '/');
    await q.waitForSelector('#ordenes-lista > *');

    await responderConfirmacion(p, () => p.click('#btn-regen-acceso'), false);
    assert.equal(await p.textContent('#acceso-codigo'), info.codigo_acceso, 'not confirmed');
    const pregunta = await responderConfirmacion(p, () => p.click('#btn-regen-acceso'), true);
    await esperarToast('Código actualizado');
    assert.equal(pregunta, '¿Cambiar el código? Los celulares ya conectados tendrán que volver a escanear el QR.');
    const nuevo = (await s.api('GET', '/api/info')).codigo_acceso;
    assert.notEqual(nuevo, info.codigo_acceso);
    assert.equal(await p.textContent('#acceso-codigo'), nuevo);
    assert.match(nuevo, /^[A-HJ-NP-Z2-9]{6}$/);
    assert.notEqual(await p.getAttribute('#qr-img', 'src'), qrAntes, 'QR loaded again');
    await p.waitForFunction(() => document.querySelector('#qr-img').complete);
    assert.equal(await p.textContent('#qr-url'), info.url, 'address unchanged');

    await q.reload();
    assert.equal(new URL(q.url()).pathname, '/entrar', 'old cookie refused');
    const api = await q.evaluate(async () => (await fetch('/api/info')).status);
    assert.equal(api, 401);
    await q.goto(`${base}/entrar?c=${nuevo}`);
    assert.equal(new URL(q.url()).pathname, '/');
  } finally {
    await telefono.close();
  }
  assert.deepEqual(s.errores, []);
});
