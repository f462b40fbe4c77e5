// The till close on a phone: payments made through the API, the expected
// cash shown, the count typed with its difference turning green when it
// matches, the saved close in the list, and its 58 mm ticket.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { sesion, toastVisible } from './lib/brevion.mjs';

let s;
let p;

before(async () => {
  s = await sesion();
  p = s.pagina;
  // Yesterday's close left a float of 50.00.
  await s.api('POST', '/api/caja/cierres', { fondo: 50, contado: 50 });
  // Cash in: 20 + 20 + 40; out: the 25 refunded. By card 30, by transfer 5.
  const o = await s.api('POST', '/api/ordenes', { equipo: 'Celular', costo: 100, abono: 20 });
  await s.api('POST', `/api/ordenes/${o.id}/pagos`, { monto: 30, metodo: 'Tarjeta' });
  const prod = await s.api('POST', '/api/productos', { nombre: 'Mica', precio: 12.5, stock: 10 });
  await s.api('POST', '/api/ventas', {
    items: [{ producto_id: prod.id, cantidad: 2 }],
    pagos: [
      { monto: 20, metodo: 'Efectivo' },
      { monto: 5, metodo: 'Transferencia' },
    ],
  });
  const d = await s.api('POST', '/api/ordenes', { equipo: 'Tablet', costo: 80, abono: 40 });
  await s.api('POST', `/api/ordenes/${d.id}/devolucion`, { motivo: 'Sin repuesto', cobrar: true, monto: 15 });
  await s.abrir();
});

after(async () => {
  await s?.cerrar();
});

const texto = (sel) => p.$eval(sel, (el) => el.textContent.trim());
const hastaTexto = (sel, t) =>
  p.waitForFunction(([q, v]) => document.querySelector(q)?.textContent.trim() === v, [sel, t]);

test('the close shows the expected cash, the live difference, saves and prints', async () => {
  await p.click('#navbar [data-view="reportes"]');
  await p.click('#rep-caja');
  await p.waitForSelector('#drawer.is-open #caja-fondo');
  assert.equal(await p.inputValue('#caja-fondo'), '50', 'the float of the last close');
  assert.equal(await texto('#caja-esperado .rep-fila-val'), '$105.00');
  const metodos = await p.$$eval('#drawer .rep-bloque:first-of-type .rep-fila', (fs) =>
    fs.map((f) => [...f.children].map((c) => c.textContent.trim()).join(' ')),
  );
  assert.deepEqual(metodos, ['Efectivo $55.00', 'Transferencia $5.00', 'Tarjeta $30.00', 'Otro $0.00']);

  // Every control of the close is at least 44 px tall on the phone.
  const bajos = await p.$$eval('#drawer .drawer-body input, #drawer .drawer-body textarea, #drawer .drawer-body button, #drawer .drawer-foot button', (els) =>
    els.filter((e) => e.getBoundingClientRect().height < 44).map((e) => e.id || e.outerHTML.slice(0, 60)),
  );
  assert.deepEqual(bajos, []);

  const casos = [
    { contado: '104.99', diferencia: '$-0.01', clase: 'caja-descuadre', color: 'rgb(239, 68, 68)' },
    { contado: '105.10', diferencia: '$0.10', clase: 'caja-descuadre', color: 'rgb(239, 68, 68)' },
    { contado: '105', diferencia: '$0.00', clase: 'caja-cuadra', color: 'rgb(34, 197, 94)' },
  ];
  for (const c of casos) {
    await p.fill('#caja-contado', c.contado);
    await hastaTexto('#caja-diferencia .rep-fila-val', c.diferencia);
    const fila = await p.$eval('#caja-diferencia', (el) => ({
      clases: [...el.classList],
      color: getComputedStyle(el.querySelector('.rep-fila-val')).color,
    }));
    assert.ok(fila.clases.includes(c.clase), `${c.contado}: ${fila.clases}`);
    assert.equal(fila.color, c.color, c.contado);
  }
  // A different float moves the expected cash.
  await p.fill('#caja-fondo', '60');
  await hastaTexto('#caja-esperado .rep-fila-val', '$115.00');
  await hastaTexto('#caja-diferencia .rep-fila-val', '$-10.00');
  await p.fill('#caja-fondo', '50');
  await hastaTexto('#caja-diferencia .rep-fila-val', '$0.00');

  await p.click('#caja-guardar');
  await toastVisible(p, 'Cierre #2 guardado');
  await p.waitForSelector('#caja-cierres [data-cierre="2"]');
  assert.equal(await texto('#caja-cierres .caja-cierre:first-child .caja-dif'), '$0.00');
  assert.equal(await p.$$eval('#caja-cierres .caja-cierre', (bs) => bs.length), 2);
  const guardado = (await s.api('GET', '/api/caja/cierres')).cierres[0];
  assert.equal(guardado.id, 2);
  assert.equal(guardado.esperado, 105);
  assert.equal(guardado.diferencia, 0);
  assert.equal((await s.api('GET', '/api/caja')).pagos, 0, 'the period starts again');

  await p.click('#caja-imprimir');
  await s.esperarPestanas(1);
  assert.equal(s.pestanas.at(-1), `${s.url}/caja/2/ticket`);
  assert.deepEqual(s.errores, []);
});

test('the ticket prints on one 58 mm page', async () => {
  const ctx = await s.navegador.newContext();
  try {
    const t = await ctx.newPage();
    await t.goto(`${s.url}/caja/2/ticket`);
    await t.waitForLoadState('load');
    const pdf = (await t.pdf({ preferCSSPageSize: true })).toString('latin1');
    const paginas = pdf.match(/\/Type\s*\/Page\b/g) || [];
    assert.equal(paginas.length, 1);
    const caja = /\/MediaBox\s*\[\s*0\s+0\s+([\d.]+)\s+([\d.]+)\s*\]/.exec(pdf);
    assert.ok(caja, 'a media box');
    assert.ok(Math.abs(Number(caja[1]) - (58 * 72) / 25.4) < 1, `width ${caja[1]} pt`);
  } finally {
    await ctx.close();
  }
});
