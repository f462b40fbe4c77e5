// A new shop's first run on the PC's own browser: the setup shows once,
// "Omitir" ends it for good, and what it saves is what Ajustes shows.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { sesion } from './lib/brevion.mjs';
import { registrarToasts, esperarToast, valor, texto } from './lib/orden.mjs';

let s;
before(async () => {
  s = await sesion({ extra: ['-backup-horas', '0'], ancho: 1280, alto: 800, primerUso: true });
  await registrarToasts(s.pagina);
});
after(async () => {
  if (s) await s.cerrar();
});

// The home has read its settings and painted the shop's name: the setup
// would be on its way by then (s.abrir also waits for the network to rest).
async function abrirYEsperarAjustes(nombre) {
  await s.abrir();
  await s.pagina.waitForFunction((n) => document.title === n + ' · Brevion', nombre);
}

async function configurado() {
  return (await s.api('GET', '/api/ajustes')).configurado === true;
}

test('skipped, the setup is not offered again', async () => {
  const p = s.pagina;
  await s.abrir();
  await p.waitForSelector('#primer-uso');
  assert.equal(await valor(p, '#pu-nombre'), 'Mi Taller');
  assert.equal(await valor(p, '#pu-pais'), '593');
  assert.match(await texto(p, '#pu-pais-texto'), /dólar \(USD\)/);
  await p.click('#pu-omitir');
  await p.waitForSelector('#primer-uso', { state: 'detached' });
  assert.equal(await configurado(), true);

  await abrirYEsperarAjustes('Mi Taller');
  assert.equal(await p.locator('#primer-uso').count(), 0);
});

test('saved, the shop’s details are in Ajustes and the setup is over', async () => {
  const p = s.pagina;
  s.sql('UPDATE taller_info SET configurado = 0');
  await s.abrir();
  await p.waitForSelector('#primer-uso');

  // The country proposes its code and tells how amounts and phones are written.
  await p.selectOption('#pu-pais', '54');
  assert.equal(await valor(p, '#pu-codigo'), '54');
  assert.match(await texto(p, '#pu-pais-texto'), /peso argentino \(ARS\).*1\.500,50.*11 2345-6789/);
  // A code typed by hand picks its country back.
  await p.fill('#pu-codigo', '52');
  assert.equal(await valor(p, '#pu-pais'), '52');
  await p.selectOption('#pu-pais', '54');

  await p.fill('#pu-nombre', 'Celulares Rosa');
  await p.fill('#pu-telefono', '11 4321-8765');
  await p.fill('#pu-direccion', 'Av. Corrientes 1234');
  await p.click('#pu-guardar');
  await esperarToast(p, 'Datos del taller guardados');
  await p.waitForSelector('#primer-uso', { state: 'detached' });
  assert.equal(await texto(p, '#taller-nombre'), 'Celulares Rosa');
  assert.equal(await configurado(), true);

  await abrirYEsperarAjustes('Celulares Rosa');
  assert.equal(await p.locator('#primer-uso').count(), 0);
  await p.click('#btn-ajustes-top');
  await p.waitForSelector('#t-nombre');
  assert.deepEqual(
    [
      await valor(p, '#t-nombre'),
      await valor(p, '#t-codpais'),
      await valor(p, '#t-telefono'),
      await valor(p, '#t-direccion'),
    ],
    ['Celulares Rosa', '54', '11 4321-8765', 'Av. Corrientes 1234'],
  );
  // The shop starts writing amounts its country's way.
  assert.equal(await texto(p, '#t-moneda-ejemplo'), 'Así se verá un monto: $\u00a01.234.567,50');
  const t = await s.api('GET', '/api/ajustes');
  assert.deepEqual(
    [t.moneda_simbolo, t.moneda_decimales, t.moneda_miles, t.moneda_decimal, t.moneda_espacio],
    ['$', 2, '.', ',', true],
  );
  assert.equal(await p.locator('#primer-uso').count(), 0);
});
