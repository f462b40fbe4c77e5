// A shop with years of data, on a phone (390×844, touch): the home, the
// clients view and the order form's client finder ask the server for pages
// and searches instead of downloading every record, and the counter finds an
// order by whatever the client says.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { sesion, hasta } from './lib/brevion.mjs';
import { registrarToasts, esperarToast } from './lib/orden.mjs';

const N = 1200; // orders seeded in bulk; #997 among them
const CLIENTES = 20000;
let s;
let p;
let domenica; // the client the counter searches find
const suyas = {}; // her orders
const imei997 = []; // orders whose IMEI contains 997 but are not #997
const pedidos = [];

before(async () => {
  s = await sesion({ tactil: true });
  p = s.pagina;
  await registrarToasts(p);
  // Bulk rows through SQL (the program indexes what the triggers noted before
  // any search); the rows a search must find go through the API.
  s.sql(
    `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${CLIENTES}) ` +
      `INSERT INTO clientes (nombre, telefono) SELECT 'Cliente ' || i, '09' || (10000000 + i) FROM n`,
  );
  s.sql(
    `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${N}) ` +
      `INSERT INTO ordenes (cliente_id, equipo, marca, modelo, problema, costo) ` +
      `SELECT i, 'Celular', 'Moto', 'G' || i, 'No carga', 10 FROM n`,
  );
  domenica = await s.api('POST', '/api/clientes', { nombre: 'Doménica MUÑOZ', telefono: '099 555 1234' });
  const orden = (datos) => s.api('POST', '/api/ordenes', { equipo: 'Celular', ...datos });
  for (const imei of ['359970001112223', '350000000009970', '351234599701234']) {
    imei997.push((await orden({ marca: 'Xiaomi', modelo: 'Redmi 9', imei })).id);
  }
  suyas.a54 = (await orden({ cliente_id: domenica.id, marca: 'Samsung', modelo: 'Galaxy A54', problema: 'Pantalla rota' })).id;
  suyas.a32 = (await orden({ cliente_id: domenica.id, marca: 'Samsung', modelo: 'A32', problema: 'Batería' })).id;
  // Each has one of the two words only.
  await orden({ marca: 'Motorola', problema: 'Pantalla negra' });
  await orden({ marca: 'Huawei', problema: 'Tapa rota' });
  p.on('request', (r) => {
    const u = new URL(r.url());
    if (u.pathname.startsWith('/api/')) pedidos.push(u.pathname + u.search);
  });
});
after(async () => {
  if (s) await s.cerrar();
});

const idsPintados = () =>
  p.$$eval('#ordenes-lista article.order', (a) => a.map((e) => Number(e.dataset.id)));

async function ultimoId() {
  return (await s.api('GET', '/api/ordenes?limite=1')).ordenes[0].id;
}

test('scrolling the home loads the next pages: every order once, none skipped', async () => {
  pedidos.length = 0;
  await s.abrir();
  await p.waitForSelector('#ordenes-lista article.order');
  // the first page came with the page itself
  assert.ok(!pedidos.includes('/api/ordenes?limite=60'), pedidos.join(' '));
  assert.ok(!pedidos.some((u) => /^\/api\/(ordenes|clientes)(\?)?$/.test(u)), 'no whole list');
  const arriba = await ultimoId();
  assert.ok((await idsPintados()).length < 60, 'a screenful first, the rest as it is scrolled');
  // An order taken in between pages does not shift the next ones.
  const entre = await s.api('POST', '/api/ordenes', { equipo: 'Tablet', marca: 'Lenovo' });
  const quiero = 200;
  while ((await idsPintados()).length < quiero) {
    const n = (await idsPintados()).length;
    await p.$eval('#ordenes-lista article.order:last-of-type', (e) => e.scrollIntoView());
    await hasta(p, (m) => document.querySelectorAll('#ordenes-lista article.order').length > m, n);
  }
  const ids = await idsPintados();
  const esperados = Array.from({ length: ids.length }, (_, i) => arriba - i);
  assert.deepEqual(ids, esperados, 'newest first, each once, no gap');
  assert.ok(!ids.includes(entre.id), 'the new order waits for the list to be asked anew');
  const paginas = pedidos.filter((u) => u.startsWith('/api/ordenes?'));
  assert.ok(paginas.includes(`/api/ordenes?limite=60&antes=${arriba - 59}`), paginas.join(' '));
  assert.ok(paginas.includes(`/api/ordenes?limite=60&antes=${arriba - 119}`), paginas.join(' '));
});

// Types like a user and waits until the list shows what the server found.
async function buscar(texto) {
  await p.fill('#ordenes-buscar', texto);
  await hasta(
    p,
    (t) => {
      if (document.querySelector('#ordenes-buscar').value !== t) return false;
      const l = document.querySelector('#ordenes-lista');
      return !l.querySelector('.esqueleto') && l.dataset.buscado === t;
    },
    texto,
  );
  return idsPintados();
}

test('the counter finds an order by what the client says', async () => {
  // The list notes the search it painted (the one last asked of the server,
  // as the app drops overtaken answers), so the test waits for exactly that answer.
  await p.evaluate(() => {
    const l = document.querySelector('#ordenes-lista');
    const fetchPagina = window.fetch;
    let buscado = '';
    window.fetch = (ruta, ...resto) => {
      const u = new URL(String(ruta), location.href);
      if (u.pathname === '/api/ordenes') buscado = u.searchParams.get('buscar') ?? '';
      return fetchPagina(ruta, ...resto);
    };
    new MutationObserver(() => {
      l.dataset.buscado = buscado;
    }).observe(l, { childList: true });
  });
  const casos = [
    // the ticket's number first, then the IMEIs holding it
    ['997', (ids) => ids[0] === 997 && imei997.every((id) => ids.includes(id))],
    ['#997', (ids) => ids[0] === 997],
    ['0995551234', (ids) => sameSet(ids, [suyas.a54, suyas.a32])],
    ['099 555 1234', (ids) => sameSet(ids, [suyas.a54, suyas.a32])],
    ['munoz', (ids) => sameSet(ids, [suyas.a54, suyas.a32])],
    ['DOMENICA', (ids) => sameSet(ids, [suyas.a54, suyas.a32])],
    ['samsung a54', (ids) => sameSet(ids, [suyas.a54])],
    ['a54 samsung', (ids) => sameSet(ids, [suyas.a54])],
    ['pantalla rota', (ids) => sameSet(ids, [suyas.a54])],
    ['cliente 1177', (ids) => sameSet(ids, [1177])],
  ];
  for (const [texto, bien] of casos) {
    const ids = await buscar(texto);
    assert.ok(bien(ids), `${texto}: ${ids.slice(0, 12).join(',')}`);
  }
  await p.fill('#ordenes-buscar', 'zzzz');
  await p.waitForSelector('#ordenes-lista >> text=Sin resultados');
  await p.fill('#ordenes-buscar', '');
  await hasta(p, () => !document.querySelector('#ordenes-buscar').value && document.querySelector('#ordenes-lista').dataset.buscado === '');
  assert.deepEqual(s.errores, []);
});

function sameSet(a, b) {
  return a.length === b.length && b.every((x) => a.includes(x));
}

test('a changed order repaints its card in place; the list is not asked for again', async () => {
  const id = (await idsPintados())[2];
  const siguiente = `article.order[data-id="${id}"] [data-accion="siguiente"]`;
  assert.equal((await p.textContent(`article.order[data-id="${id}"] .status`)).trim(), 'Recibido');
  pedidos.length = 0;
  await p.tap(siguiente);
  await esperarToast(p, `Orden #${id}: Presupuestado`);
  await hasta(
    p,
    (i) => document.querySelector(`article.order[data-id="${i}"] .status`)?.textContent.trim() === 'Presupuestado',
    id,
  );
  assert.ok(!pedidos.some((u) => u.startsWith('/api/ordenes?')), pedidos.join(' '));
  assert.equal((await idsPintados())[2], id, 'the card kept its place');
});

test('the order form finds a client among twenty thousand, asking the server', async () => {
  await p.tap('#nav-nueva');
  await p.tap('#mn-orden');
  await p.waitForSelector('#of-form[data-montado="1"]');
  pedidos.length = 0;
  const cases = [
    ['domenica', 'Doménica MUÑOZ'],
    ['5551234', 'Doménica MUÑOZ'],
    ['10019999', 'Cliente 19999'],
  ];
  for (const [texto, nombre] of cases) {
    await p.fill('#o-cliente-q', texto);
    await hasta(
      p,
      (n) => [...document.querySelectorAll('#o-cliente-drop .cli-nom')].some((e) => e.textContent === n),
      nombre,
    );
  }
  await p.tap('#o-cliente-drop .cli-opt >> text=Cliente 19999');
  assert.equal(await p.inputValue('#o-cliente'), String(19999));
  const clientes = pedidos.filter((u) => u.startsWith('/api/clientes'));
  assert.ok(clientes.length > 0 && clientes.every((u) => u.includes('limite=8')), clientes.join(' '));
  assert.deepEqual(s.errores, []);
});

test('the clients view searches the server and pages its list by name', async () => {
  await s.abrir();
  await p.tap('#navbar [data-view="clientes"]');
  await p.waitForSelector('#clientes-lista .cli-row');
  assert.equal(await p.$$eval('#clientes-lista .cli-row', (f) => f.length), 100);
  await p.fill('#clientes-buscar', 'MUNOZ');
  await hasta(p, () => {
    const filas = document.querySelectorAll('#clientes-lista .cli-row');
    return filas.length === 1 && filas[0].textContent.includes('Doménica MUÑOZ');
  });
  await p.fill('#clientes-buscar', '');
  await hasta(p, () => document.querySelectorAll('#clientes-lista .cli-row').length === 100);
  await p.$eval('#clientes-lista .cli-row:last-of-type', (e) => e.scrollIntoView());
  await hasta(p, () => document.querySelectorAll('#clientes-lista .cli-row').length === 200);
  const nombres = await p.$$eval('#clientes-lista .cli-nombre', (f) => f.map((e) => e.textContent));
  assert.equal(new Set(nombres).size, 200, 'no client twice');
  const ordenados = nombres.slice().sort((a, b) => (a.toLowerCase() < b.toLowerCase() ? -1 : 1));
  assert.deepEqual(nombres, ordenados, 'by name across the pages');
  assert.deepEqual(s.errores, []);
});
