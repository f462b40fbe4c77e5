// The shop's own currency in a real browser at phone size: a country's way
// picked in Ajustes shows on the cards and in the order, amounts typed the
// local way are read the local way, and the largest amount a shop meets fits
// every card and tile without being cut or broken.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { BIN, sesion } from './lib/brevion.mjs';
import { registrarToasts, esperarToast, abrirGuardada, abrirNueva, valor, texto } from './lib/orden.mjs';

const NB = '\u00a0';
let s;
let orden;
before(async () => {
  s = await sesion({ ancho: 390, alto: 844, extra: ['-backup-horas', '0'] });
  await registrarToasts(s.pagina);
  orden = await s.api('POST', '/api/ordenes', {
    equipo: 'Celular',
    marca: 'Samsung',
    modelo: 'A54',
    estado: 'reparacion',
    costo: 80000,
    abono: 30000.5,
  });
});
after(async () => {
  if (s) await s.cerrar();
});

const MONEDAS = {
  colombia: { moneda_simbolo: '$', moneda_decimales: 0, moneda_miles: '.', moneda_decimal: ',', moneda_espacio: true },
  mexico: { moneda_simbolo: '$', moneda_decimales: 2, moneda_miles: ',', moneda_decimal: '.', moneda_espacio: false },
};

async function ponerMoneda(m) {
  await s.api('PUT', '/api/ajustes', { nombre: 'Taller Sol', ...m });
}

// The money cells of a card: [text, colour class].
const celdas = (p, id) =>
  p.$$eval(`article.order[data-id="${id}"] .order-money b`, (bs) => bs.map((b) => [b.textContent, b.className]));

test('a country picked in Ajustes shows on the home card and in the order', async () => {
  const p = s.pagina;
  for (const c of [
    {
      pais: '57',
      ejemplo: `$${NB}1.234.568`,
      // No cents: each figure rounds on its own, halves away from zero.
      tarjeta: [`$${NB}80.000`, `$${NB}30.001`, `$${NB}50.000`],
      campo: '80000',
      fin: `$${NB}50.000`,
    },
    {
      pais: '54',
      ejemplo: `$${NB}1.234.567,50`,
      tarjeta: [`$${NB}80.000,00`, `$${NB}30.000,50`, `$${NB}49.999,50`],
      campo: '80000',
      fin: `$${NB}49.999,50`,
    },
  ]) {
    await s.abrir();
    await p.locator(`article.order[data-id="${orden.id}"]`).waitFor();
    await p.click('#btn-ajustes-top');
    await p.locator('#t-moneda-pais').waitFor();
    await p.selectOption('#t-moneda-pais', c.pais);
    assert.equal(await texto(p, '#t-moneda-ejemplo'), `Así se verá un monto: ${c.ejemplo}`, c.pais);
    await p.click('#t-guardar');
    await esperarToast(p, 'Datos del taller guardados');
    // The card already on screen is painted again in the new way.
    await p.waitForFunction(
      ([id, t]) => document.querySelector(`article.order[data-id="${id}"] .order-money b`)?.textContent === t,
      [orden.id, c.tarjeta[0]],
    );
    assert.deepEqual((await celdas(p, orden.id)).map(([t]) => t), c.tarjeta, c.pais);

    // A reload shows the shop's way from the first paint.
    await s.abrir();
    await p.locator(`article.order[data-id="${orden.id}"]`).waitFor();
    assert.deepEqual((await celdas(p, orden.id)).map(([t]) => t), c.tarjeta, `${c.pais} tras recargar`);

    await abrirGuardada(s, orden.id);
    assert.equal(await valor(p, '#o-costo'), c.campo, c.pais);
    const saldo = p.locator('#o-fin .fin-fila', { hasText: 'Saldo por cobrar' }).locator('b');
    assert.equal(await saldo.textContent(), c.fin, c.pais);
  }
  const t = await s.api('GET', '/api/ajustes');
  assert.deepEqual(
    [t.moneda_simbolo, t.moneda_decimales, t.moneda_miles, t.moneda_decimal, t.moneda_espacio],
    ['$', 2, '.', ',', true],
  );
  assert.deepEqual(s.errores, []);
});

test('amounts typed the local way are saved as the shop means them', async () => {
  const p = s.pagina;
  for (const c of [
    { moneda: MONEDAS.colombia, costo: '80.000', abono: '1.500', esperado: [80000, 1500], vista: `total $${NB}80.000` },
    { moneda: MONEDAS.mexico, costo: '80,000.00', abono: '1,500.50', esperado: [80000, 1500.5], vista: 'total $80,000.00' },
    { moneda: MONEDAS.mexico, costo: '80.000', abono: '0', esperado: [80, 0], vista: 'total $80.00' },
  ]) {
    await ponerMoneda(c.moneda);
    await abrirNueva(s);
    const marca = `Moto ${c.costo}`;
    await p.fill('#o-marca', marca);
    await p.fill('#o-costo', c.costo);
    await p.fill('#o-abono', c.abono);
    assert.match(await texto(p, '#o-montos-vista'), new RegExp('^Se guarda: ' + c.vista.replace(/[$.]/g, '\\$&')), c.costo);
    await p.click('#o-guardar');
    await esperarToast(p, 'Orden creada');
    const [creada] = (await s.api('GET', '/api/ordenes?limite=50&buscar=' + encodeURIComponent(marca))).ordenes;
    assert.deepEqual([creada.costo, creada.abono], c.esperado, c.costo);
  }

  // A product's price in the inventory, in Colombia.
  await ponerMoneda(MONEDAS.colombia);
  await s.abrir();
  await p.click('#navbar [data-view="inventario"]');
  await p.click('#nuevo-producto-vacio');
  await p.fill('#p-nombre', 'Pantalla A54');
  await p.fill('#p-precio', '125.000');
  await p.fill('#p-costo', '80.000');
  await p.click('#p-guardar');
  await p.waitForFunction(() => [...document.querySelectorAll('.prod-meta')].some((m) => m.textContent.includes('125.000')));
  const [prod] = await s.api('GET', '/api/productos?buscar=Pantalla').then((r) => r.productos ?? r);
  assert.deepEqual([prod.precio, prod.costo], [125000, 80000]);

  // Collecting at delivery, in Argentina: the balance is offered the local
  // way, and what is typed the local way is collected.
  await ponerMoneda({ ...MONEDAS.colombia, moneda_decimales: 2 });
  const lista = await s.api('POST', '/api/ordenes', { equipo: 'Tablet', estado: 'listo', costo: 80000.5, abono: 0 });
  await s.abrir();
  await p.click(`article.order[data-id="${lista.id}"] [data-accion="entregar"]`);
  await p.waitForSelector('#modal-entrega');
  assert.equal(await valor(p, '#en-cobro'), '80000,50');
  await p.fill('#en-cobro', '1.500,50');
  assert.equal(await p.textContent('#en-confirmar'), `Entregar y cobrar $${NB}1.500,50`);
  await p.click('#en-confirmar');
  await esperarToast(p, `Orden #${lista.id} entregada`);
  assert.equal((await s.api('GET', `/api/ordenes/${lista.id}`)).abono, 1500.5);
  assert.deepEqual(s.errores, []);
});

// Which of the elements that `sel` finds shows a figure cut, running past
// its box or the screen, or broken across lines.
async function cortadas(p, sel) {
  return p.$$eval(sel, (cifras) => {
    const lineas = (el) => {
      const r = document.createRange();
      r.selectNodeContents(el);
      return new Set([...r.getClientRects()].map((x) => Math.round(x.top))).size;
    };
    return cifras
      .filter(
        (el) =>
          el.scrollWidth > el.clientWidth ||
          el.getBoundingClientRect().right > innerWidth ||
          lineas(el) > 1 ||
          getComputedStyle(el).textOverflow === 'ellipsis',
      )
      .map((el) => el.textContent);
  });
}

test('eight-digit amounts fit every card and tile at 390x844, in every way of writing', async () => {
  const p = s.pagina;
  const grande = await s.api('POST', '/api/ordenes', {
    equipo: 'PC',
    marca: 'Lenovo',
    modelo: 'ThinkPad X1 Carbon',
    costo: 98765432.5,
    abono: 12345678.25,
  });
  for (const [nombre, moneda, total] of [
    ['colombia', MONEDAS.colombia, `$${NB}98.765.433`],
    ['mexico', MONEDAS.mexico, '$98,765,432.50'],
    ['peru', { ...MONEDAS.mexico, moneda_simbolo: 'S/', moneda_espacio: true }, `S/${NB}98,765,432.50`],
  ]) {
    await ponerMoneda(moneda);
    await s.abrir();
    const card = p.locator(`article.order[data-id="${grande.id}"]`);
    await card.waitFor();
    await p.locator('#stat-cobrar').waitFor();
    await card.scrollIntoViewIfNeeded();
    const captura = join(dirname(BIN), `moneda-${nombre}-390x844.png`);
    mkdirSync(dirname(captura), { recursive: true });
    await p.screenshot({ path: captura });
    assert.equal(await card.locator('.order-money b').first().textContent(), total, nombre);
    const inicio = `article.order[data-id="${grande.id}"] .order-money b, #stat-cobrar .stat-valor, #ordenes-tablero .tile b`;
    assert.deepEqual(await cortadas(p, inicio), [], nombre);
    assert.equal(await p.evaluate(() => document.documentElement.scrollWidth), 390, nombre);

    // The reports' figures of the same amounts.
    await p.click('#navbar [data-view="reportes"]');
    await p.locator('#rep-cuerpo .rep-stats .stat-valor').first().waitFor();
    await p.screenshot({ path: join(dirname(BIN), `moneda-reportes-${nombre}-390x844.png`) });
    assert.deepEqual(await cortadas(p, '#rep-cuerpo .stat-valor, #rep-cuerpo .rep-mini-valor'), [], nombre);
    assert.equal(await p.evaluate(() => document.documentElement.scrollWidth), 390, nombre);
  }
  assert.deepEqual(s.errores, []);
});
