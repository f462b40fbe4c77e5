// Orders home in a real browser: empty states, counters, stat cards, cards,
// chips, the debounced search and the card buttons.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { sesion } from './lib/brevion.mjs';

let s;
let p;
const ids = {};

before(async () => {
  s = await sesion({ extra: ['-taller', 'Taller Sol'] });
  p = s.pagina;
});
after(async () => {
  if (s) await s.cerrar();
});

const textos = (sel) => p.$$eval(sel, (els) => els.map((e) => e.textContent.trim()));

function fechaLocal(d) {
  const dos = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${dos(d.getMonth() + 1)}-${dos(d.getDate())}`;
}

// Counters by chip label: { Todas: '4', Recibido: '1', ... }.
async function contadores() {
  return p.$$eval('#ordenes-filtros .chip', (chips) =>
    Object.fromEntries(
      chips.map((c) => [c.firstChild.textContent.trim(), c.querySelector('.count').textContent]),
    ),
  );
}

async function tarjeta(id) {
  return p.$eval(`article.order[data-id="${id}"]`, (c) => ({
    cabeza: c.querySelector('.order-num').textContent,
    estado: c.querySelector('.status').textContent,
    estadoClase: c.querySelector('.status').className,
    principal: c.querySelector('.order-main').textContent,
    segunda: c.querySelector('.order-sub').textContent,
    montos: [...c.querySelectorAll('.order-money b')].map((b) => [b.textContent, b.className]),
  }));
}

test('an empty shop shows zero counters and the invitation to add an order', async () => {
  await s.abrir();
  await p.waitForSelector('#ordenes-lista .vacio');
  assert.equal(await p.textContent('#ordenes-lista .vacio h3'), 'Aún no hay órdenes');
  assert.equal(await p.textContent('#nueva-orden-vacio'), '+ Agregar');
  const c = await contadores();
  assert.deepEqual(Object.keys(c), [
    'Todas',
    'Recibido',
    'Presupuestado',
    'En reparación',
    'Listo para retirar',
    'Entregado',
    'Garantía',
    'Devuelto sin reparar',
  ]);
  assert.ok(Object.values(c).every((n) => n === '0'), JSON.stringify(c));
  assert.deepEqual(await textos('#ordenes-stats .stat-valor'), ['$0.00', '0']);
  assert.equal(await p.getAttribute('#ordenes-filtros .chip.is-active', 'data-estado'), '');
  await p.click('#nueva-orden-vacio');
  await p.waitForSelector('#drawer.is-open');
  assert.equal(await p.textContent('#drawer h2'), 'Nueva orden');
  await p.keyboard.press('Escape');
  await p.waitForSelector('#drawer', { state: 'hidden' });
});

test('seeded orders give counters, stat cards and card texts', async () => {
  const ana = await s.api('POST', '/api/clientes', { nombre: 'Ana', telefono: '0991112233' });
  const raro = await s.api('POST', '/api/clientes', {
    nombre: '<img src=x onerror="window.__xss=1">Eve & "Co"',
  });
  const orden = (o) => s.api('POST', '/api/ordenes', o);
  ids.ana = (
    await orden({ cliente_id: ana.id, equipo: 'Celular', marca: 'Samsung', modelo: 'Galaxy A54',
      imei: '356789012345678', estado: 'listo', costo: 50, abono: 20 })
  ).id;
  ids.raro = (
    await orden({ cliente_id: raro.id, equipo: 'Laptop', estado: 'reparacion', costo: 100, abono: 110 })
  ).id;
  ids.celular = (await orden({ equipo: 'Celular', estado: 'recibido' })).id;
  ids.ayer = (
    await orden({ equipo: 'Tablet', problema: 'No carga', estado: 'listo', costo: 30, abono: 0 })
  ).id;
  const ayer = new Date();
  ayer.setDate(ayer.getDate() - 1);
  // The API never stores an empty device kind nor an earlier intake time.
  s.sql(
    `UPDATE ordenes SET equipo = '', creado_en = '${fechaLocal(ayer)} 23:59:59' WHERE id = ${ids.ayer}`,
  );

  await s.abrir();
  await p.waitForSelector('article.order');
  const c = await contadores();
  assert.equal(c['Todas'], '4');
  assert.equal(c['Listo para retirar'], '2');
  assert.equal(c['Recibido'], '1');
  assert.equal(c['En reparación'], '1');
  assert.equal(c['Garantía'], '0');
  // 30 still owed by Ana's order and 30 by the order without client; the overpaid one adds nothing.
  assert.deepEqual(await textos('#ordenes-stats .stat-valor'), ['$60.00', '3']);
  assert.deepEqual(await textos('#ordenes-stats .stat-label'), ['Pendiente por cobrar', 'Nuevas hoy']);

  const orden_ids = await p.$$eval('article.order', (a) => a.map((e) => Number(e.dataset.id)));
  assert.deepEqual(orden_ids, [ids.ayer, ids.celular, ids.raro, ids.ana], 'newest first');

  const [a, m, d] = fechaLocal(new Date()).split('-');
  const t = await tarjeta(ids.ana);
  assert.equal(t.cabeza, `#${ids.ana} · ${d}/${m}/${a}`);
  assert.equal(t.estado, 'Listo para retirar');
  assert.match(t.estadoClase, /\bstatus listo\b/);
  assert.equal(t.principal, 'Ana');
  assert.equal(t.segunda, 'Samsung Galaxy A54 · IMEI 356789012345678');
  assert.deepEqual(t.montos, [['$50.00', ''], ['$20.00', 'verde'], ['$30.00', 'rojo']]);

  const r = await tarjeta(ids.raro);
  assert.equal(r.principal, '<img src=x onerror="window.__xss=1">Eve & "Co"');
  assert.equal(r.segunda, 'Laptop');
  assert.deepEqual(r.montos, [['$100.00', ''], ['$110.00', 'verde'], ['$-10.00', 'apagado']]);
  assert.equal(await p.$$eval('#ordenes-lista img', (x) => x.length), 0, 'markup in a name stays text');
  assert.equal(await p.evaluate(() => window.__xss), undefined);

  const sinCliente = await tarjeta(ids.celular);
  assert.equal(sinCliente.principal, 'Celular');
  assert.equal(sinCliente.segunda, '—');
  assert.deepEqual(sinCliente.montos.map((x) => x[1]), ['', 'apagado', 'apagado']);
  const sinEquipo = await tarjeta(ids.ayer);
  assert.equal(sinEquipo.principal, 'Equipo');
  assert.equal(sinEquipo.segunda, 'No carga');
  assert.equal(sinEquipo.cabeza, `#${ids.ayer} · ${fechaLocal(new Date(Date.now() - 864e5)).split('-').reverse().join('/')}`);
});

test('chips filter the list and a burst of typing sends one request', async () => {
  const pedidos = [];
  // What follows the path, "?" included, as the page sent it.
  const anotar = (req) => {
    const m = req.url().match(/\/api\/ordenes(\?.*)?$/);
    if (m) pedidos.push(m[1] ?? '');
  };
  p.on('request', anotar);
  try {
    await p.click('#ordenes-filtros .chip[data-estado="listo"]');
    await p.waitForFunction(() => document.querySelectorAll('article.order').length === 2);
    assert.deepEqual(pedidos, ['?estado=listo&limite=60']);
    assert.deepEqual(await textos('#ordenes-filtros .chip.is-active'), ['Listo para retirar2']);

    pedidos.length = 0;
    // Five keystrokes in one burst (one task, so a busy machine cannot spread them out).
    await p.$eval('#ordenes-buscar', (input) => {
      for (const letra of 'samsu') {
        input.value += letra;
        input.dispatchEvent(new InputEvent('input', { bubbles: true, data: letra }));
      }
    });
    await p.waitForFunction(() => document.querySelectorAll('article.order').length === 1);

    // A stray request of the burst would come before the next search's.
    await p.fill('#ordenes-buscar', 'no-existe');
    await p.waitForSelector('#ordenes-lista .vacio');
    assert.deepEqual(
      pedidos,
      ['?estado=listo&buscar=samsu&limite=60', '?estado=listo&buscar=no-existe&limite=60'],
      'one request per search, estado first',
    );
    assert.equal(await p.textContent('#ordenes-lista .vacio h3'), 'Sin resultados');
    assert.equal(await p.$('#ordenes-lista .vacio button'), null);
    // The counters belong to the whole shop, not to the filter.
    assert.equal((await contadores())['Todas'], '4');

    pedidos.length = 0;
    await p.fill('#ordenes-buscar', '');
    await p.click('#ordenes-filtros .chip[data-estado=""]');
    await p.waitForFunction(() => document.querySelectorAll('article.order').length === 4);
    assert.equal(pedidos.at(-1), '?limite=60');
  } finally {
    p.off('request', anotar);
  }
});

test('card buttons open the message link and the ticket without opening the form', async () => {
  s.pestanas.length = 0;
  await p.click(`article.order[data-id="${ids.ana}"] [data-accion="wa"]`);
  await p.click(`article.order[data-id="${ids.ana}"] [data-accion="print"]`);
  await s.esperarPestanas(2);
  const wa = s.pestanas.find((u) => u.includes('wa.me'));
  assert.ok(wa, JSON.stringify(s.pestanas));
  const u = new URL(wa);
  assert.equal(u.pathname, '/593991112233');
  assert.equal(
    u.searchParams.get('text'),
    `*Taller Sol* — Orden #${ids.ana}\nHola Ana, el estado de tu Samsung Galaxy A54:\n` +
      'Estado: Listo para retirar\nTotal: $50.00 · Abonado: $20.00 · Saldo: $30.00',
  );
  assert.ok(s.pestanas.includes(`${s.url}/orden/${ids.ana}/comprobante`), JSON.stringify(s.pestanas));
  assert.equal(await p.getAttribute('#drawer', 'aria-hidden'), 'true');

  // Anywhere else on the card opens that order's form.
  await p.click(`article.order[data-id="${ids.ana}"] .order-main`);
  await p.waitForSelector('#drawer.is-open');
  assert.equal(await p.textContent('#drawer h2'), `Orden #${ids.ana}`);
  await p.keyboard.press('Escape');
  await p.waitForSelector('#drawer', { state: 'hidden' });
});

test('a list the server refuses shows the panel with its message', async () => {
  await p.route('**/api/ordenes?*', (r) =>
    r.fulfill({ status: 401, contentType: 'application/json', body: '{"error":"acceso denegado"}' }),
  );
  try {
    await p.click('#ordenes-filtros .chip[data-estado="recibido"]');
    await p.waitForSelector('#ordenes-lista .vacio');
    assert.equal(await p.textContent('#ordenes-lista .vacio h3'), 'No se pudo cargar');
    assert.equal(await p.textContent('#ordenes-lista .vacio p'), 'acceso denegado');
  } finally {
    await p.unroute('**/api/ordenes?*');
  }
  assert.deepEqual(s.errores, []);
});
