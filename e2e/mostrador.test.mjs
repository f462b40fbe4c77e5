// A day at the counter on a phone (390×844, touch) against the real server:
// one-tap state changes and delivery collecting the balance, the work board,
// the client's record leading to a new order, typed work never lost (dirty
// close, back button, failed save), Spanish network errors with "Reintentar",
// placeholders until the first answer, and the small things seen at once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { sesion, responderConfirmacion, sinRespuestasIniciales } from './lib/brevion.mjs';
import { registrarToasts, esperarToast, esperarForm, firmar, valor, toasts } from './lib/orden.mjs';

let s;
let p;
before(async () => {
  s = await sesion({ tactil: true });
  p = s.pagina;
  await registrarToasts(p);
  await s.api('PUT', '/api/ajustes', { nombre: 'Celulares Doménica', codigo_pais: '593' });
});
after(async () => {
  if (s) await s.cerrar();
});

const SIN_RED = 'Sin conexión con el PC del taller. Revisa el Wi-Fi y que el PC esté encendido.';
const orden = (datos) => s.api('POST', '/api/ordenes', { equipo: 'Celular', ...datos });
const card = (id) => `article.order[data-id="${id}"]`;

async function borrarTodo() {
  s.sql('DELETE FROM ordenes; DELETE FROM clientes; DELETE FROM productos;');
}

// A request held until the test lets it go: what the user sees meanwhile.
async function retener(patron) {
  let soltar;
  const suelta = new Promise((r) => (soltar = r));
  await p.route(patron, async (ruta) => {
    await suelta;
    await ruta.continue().catch(() => {});
  });
  return async () => {
    soltar();
    await p.unroute(patron);
  };
}

test('a card moves its order one state on with one tap; "Listo" offers the message', async () => {
  await borrarTodo();
  const ana = await s.api('POST', '/api/clientes', { nombre: 'Ana Muñoz', telefono: '0991112233' });
  const o = await orden({ cliente_id: ana.id, estado: 'reparacion', costo: 85, abono: 20, problema: 'Pantalla' });
  await s.abrir();
  const siguiente = `${card(o.id)} [data-accion="siguiente"]`;
  assert.equal((await p.textContent(siguiente)).trim(), 'Listo para retirar');
  await p.tap(siguiente);
  await p.waitForSelector('#aviso-listo');
  assert.match(await p.textContent('#aviso-listo'), /Ana Muñoz/);
  const antes = s.pestanas.length;
  await p.tap('#aviso-wa');
  await p.waitForFunction(() => !document.querySelector('#aviso-listo'));
  await p.waitForFunction(() => document.querySelector('#ordenes-lista [data-accion="entregar"]'));
  await s.esperarPestanas(antes + 1);
  const wa = decodeURIComponent(s.pestanas.at(-1));
  assert.ok(wa.startsWith('https://wa.me/593991112233?text='), wa);
  assert.match(wa, /Estado: Listo para retirar/);
  const d = await s.api('GET', `/api/ordenes/${o.id}`);
  assert.deepEqual([d.estado, d.problema, d.costo, d.abono], ['listo', 'Pantalla', 85, 20]);

  // The state pill opens the whole list; a pick is saved at once.
  await p.tap(`${card(o.id)} .status`);
  await p.waitForSelector('#menu-estados');
  assert.equal(await p.locator('#menu-estados [data-estado]').count(), 7);
  await p.tap('#menu-estados [data-estado="garantia"]');
  await p.waitForFunction((sel) => document.querySelector(sel)?.className === 'status garantia', `${card(o.id)} .status`);
  assert.equal((await s.api('GET', `/api/ordenes/${o.id}`)).estado, 'garantia');

  // Saving the form into "Listo" offers the message too; "Ahora no" just closes.
  await p.tap(`${card(o.id)} .order-main`);
  await esperarForm(p, 'Orden #' + o.id);
  await p.selectOption('#o-estado', 'listo');
  await p.tap('#o-guardar');
  await p.waitForSelector('#aviso-listo');
  await p.tap('#aviso-no');
  await p.waitForFunction(() => !document.querySelector('#aviso-listo'));
  assert.equal((await s.api('GET', `/api/ordenes/${o.id}`)).estado, 'listo');
  assert.deepEqual(s.errores, []);
});

test('"Entregar" records delivery and collects the balance in the same step', async () => {
  await borrarTodo();
  const casos = [
    { costo: 85, abono: 20, escrito: null, boton: 'Entregar y cobrar $65.00', abonoFinal: 85 },
    { costo: 1250, abono: 250, escrito: '600', boton: 'Entregar y cobrar $600.00', abonoFinal: 850 },
    { costo: 40, abono: 40, escrito: null, boton: 'Entregar', abonoFinal: 40 },
  ];
  for (const c of casos) {
    const o = await orden({ estado: 'listo', costo: c.costo, abono: c.abono });
    await s.abrir();
    await p.tap(`${card(o.id)} [data-accion="entregar"]`);
    await p.waitForSelector('#modal-entrega');
    if (c.costo > c.abono) {
      assert.equal(await valor(p, '#en-cobro'), (c.costo - c.abono).toFixed(2), 'balance prefilled');
      if (c.escrito !== null) await p.fill('#en-cobro', c.escrito);
    } else {
      assert.equal(await p.locator('#en-cobro').count(), 0);
    }
    assert.equal(await p.textContent('#en-confirmar'), c.boton);
    await p.tap('#en-confirmar');
    await esperarToast(p, `Orden #${o.id} entregada`);
    const d = await s.api('GET', `/api/ordenes/${o.id}`);
    assert.deepEqual([d.estado, d.abono], ['entregado', c.abonoFinal], JSON.stringify(c));
    await p.waitForFunction((sel) => document.querySelector(sel)?.className === 'status entregado', `${card(o.id)} .status`);
    assert.equal(await p.locator(`${card(o.id)} [data-accion="entregar"]`).count(), 0);
  }
  // More than the balance is refused before anything is sent.
  const o = await orden({ estado: 'listo', costo: 30, abono: 0 });
  await s.abrir();
  await p.tap(`${card(o.id)} [data-accion="entregar"]`);
  await p.fill('#en-cobro', '31');
  await p.tap('#en-confirmar');
  await esperarToast(p, 'err:El cobro supera el saldo de $30.00');
  assert.equal((await s.api('GET', `/api/ordenes/${o.id}`)).estado, 'listo');
  await p.tap('#en-cancelar');
});

test('the board: money owed follows the filter and lists its orders; pickups wait longest first', async () => {
  await borrarTodo();
  const debe = await orden({ estado: 'reparacion', costo: 103431, abono: 0 });
  const listoViejo = await orden({ estado: 'listo', costo: 50, abono: 50 });
  const listoNuevo = await orden({ estado: 'listo', costo: 20, abono: 10 });
  const dev = await orden({ costo: 80, abono: 0 });
  await s.api('POST', `/api/ordenes/${dev.id}/devolucion`, { motivo: 'Sin repuesto', cobrar: true, monto: 15 });
  const atrasada = await orden({ estado: 'recibido' });
  s.sql(`UPDATE ordenes SET actualizado_en = datetime('now','localtime','-36 days') WHERE id = ${listoViejo.id}`);
  s.sql(`UPDATE ordenes SET creado_en = datetime('now','localtime','-12 days') WHERE id = ${atrasada.id}`);
  await s.abrir();
  await p.waitForSelector('#stat-cobrar');
  assert.equal(await p.textContent('#stat-cobrar .stat-valor'), '$103,441.00');
  assert.equal(await p.textContent('#stat-cobrar .stat-pie'), '2 órdenes');

  await p.tap('#stat-cobrar');
  await p.waitForSelector('#ordenes-vista:not([hidden])');
  await p.waitForFunction(() => document.querySelectorAll('#ordenes-lista article.order').length === 2);
  const enLista = () => p.$$eval('#ordenes-lista article.order', (a) => a.map((x) => Number(x.dataset.id)));
  assert.deepEqual(await enLista(), [listoNuevo.id, debe.id]);
  // The chip narrows both the figure and the open list.
  await p.tap('#ordenes-filtros .chip[data-estado="listo"]');
  await p.waitForFunction(() => document.querySelector('#stat-cobrar .stat-valor')?.textContent === '$10.00');
  await p.waitForFunction(() => document.querySelectorAll('#ordenes-lista article.order').length === 1);
  assert.deepEqual(await enLista(), [listoNuevo.id]);
  await p.tap('#ordenes-filtros .chip[data-estado=""]');

  await p.tap('#ordenes-tablero [data-vista="listos"]');
  await p.waitForFunction(() => document.querySelector('#ordenes-vista span')?.textContent.startsWith('Listos'));
  // Until its answer the two cards of the list before stay: wait for the card only this list has.
  await p.waitForSelector(card(listoViejo.id));
  await p.waitForFunction(() => document.querySelectorAll('#ordenes-lista article.order').length === 2);
  assert.deepEqual(await enLista(), [listoViejo.id, listoNuevo.id]);
  assert.match(await p.textContent('#ordenes-tablero [data-vista="listos"]'), /la más antigua: 36 días/);

  await p.tap('#ordenes-tablero [data-vista="atrasadas"]');
  await p.waitForFunction(() => document.querySelectorAll('#ordenes-lista article.order').length === 1);
  assert.deepEqual(await enLista(), [atrasada.id]);
  await p.tap('#ordenes-vista .vista-quitar');
  await p.waitForSelector('#ordenes-vista', { state: 'hidden' });
  await p.waitForFunction(() => document.querySelectorAll('#ordenes-lista article.order').length === 5);
});

test('a board list longer than a page: the tile counts them all, the list brings every one once', async () => {
  await borrarTodo();
  // 70 ready orders, the lower ids waiting longer: the list goes by waiting time.
  s.sql(
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 70) " +
      "INSERT INTO ordenes (equipo, estado, actualizado_en) " +
      "SELECT 'Celular ' || i, 'listo', datetime('now','localtime', '-' || (100 - i) || ' days') FROM n",
  );
  await s.abrir();
  await p.waitForFunction(() => document.querySelector('#ordenes-tablero [data-vista="listos"] b')?.textContent === '70');
  await p.tap('#ordenes-tablero [data-vista="listos"]');
  await p.waitForFunction(() => document.querySelector('#ordenes-vista span')?.textContent.startsWith('Listos'));
  // Scrolled to the end until the last one has come.
  for (let vueltas = 0; vueltas < 20; vueltas++) {
    const n = await p.$$eval('#ordenes-lista article.order', (a) => a.length);
    if (n === 70) break;
    await p.$eval('#ordenes-lista article.order:last-child', (a) => a.scrollIntoView());
    await p.waitForFunction((antes) => document.querySelectorAll('#ordenes-lista article.order').length > antes, n);
  }
  const textos = await p.$$eval('#ordenes-lista article.order .order-main', (a) => a.map((x) => x.textContent));
  assert.deepEqual(textos, Array.from({ length: 70 }, (_, i) => 'Celular ' + (i + 1)));
  await p.tap('#ordenes-vista .vista-quitar');
  await p.waitForSelector('#ordenes-vista', { state: 'hidden' });
});

test("the client's record lists their orders and starts a new one for them", async () => {
  await borrarTodo();
  const c = await s.api('POST', '/api/clientes', { nombre: 'Doménica Muñoz', telefono: '099 111 2233' });
  const vieja = await orden({ cliente_id: c.id, estado: 'entregado', costo: 30, abono: 30 });
  const nueva = await orden({ cliente_id: c.id, estado: 'listo', costo: 1500, abono: 500, marca: 'Samsung', modelo: 'A54' });
  await s.abrir();
  await p.tap('#navbar [data-view="clientes"]');
  await p.tap(`#clientes-lista .cli-row[data-id="${c.id}"]`);
  await p.waitForSelector('#c-ordenes .ficha-orden');
  const filas = await p.$$eval('#c-ordenes .ficha-orden', (f) =>
    f.map((x) => [Number(x.dataset.id), x.querySelector('.status').textContent, x.querySelector('.fo-saldo').textContent]),
  );
  assert.deepEqual(filas, [
    [nueva.id, 'Listo para retirar', 'Debe $1,000.00'],
    [vieja.id, 'Entregado', 'Pagado'],
  ]);
  assert.equal(await p.getAttribute('#c-llamar', 'href'), 'tel:0991112233');
  const antes = s.pestanas.length;
  await p.tap('#c-wa');
  await s.esperarPestanas(antes + 1);
  assert.equal(s.pestanas.at(-1), 'https://wa.me/593991112233');

  await p.tap('#c-nueva-orden');
  await esperarForm(p, 'Nueva orden');
  assert.equal(await valor(p, '#o-cliente'), String(c.id));
  assert.equal(await valor(p, '#o-cliente-q'), 'Doménica Muñoz');
  await p.fill('#o-problema', 'No enciende');
  await p.tap('#o-guardar');
  await esperarToast(p, 'Orden creada');
  const suyas = await s.api('GET', `/api/clientes/${c.id}/ordenes`);
  assert.equal(suyas.length, 3);
  assert.deepEqual([suyas[0].problema, suyas[0].cliente_tel], ['No enciende', '099 111 2233']);
  await esperarForm(p, 'Orden #' + suyas[0].id);
  await p.keyboard.press('Escape');
  await p.waitForSelector('#drawer', { state: 'hidden' });
});

test('a form with unsaved changes asks before closing; an untouched one closes and is never saved', async () => {
  await borrarTodo();
  await s.abrir();
  // Untouched: every way of closing just closes; "Crear orden" refuses.
  await p.tap('#nav-nueva');
  await p.tap('#mn-orden');
  await esperarForm(p, 'Nueva orden');
  await p.tap('#o-guardar');
  await esperarToast(p, 'err:La orden está vacía: indica el cliente, el equipo o la falla.');
  assert.deepEqual(await s.api('GET', '/api/ordenes'), []);
  // The drawer covers a phone's width: its dimmed background is reached on the PC.
  const fondo = () => p.$eval('#backdrop', (b) => b.click());
  await fondo();
  await p.waitForSelector('#drawer', { state: 'hidden' });

  for (const cerrar of [
    fondo,
    () => p.tap('#drawer .drawer-x'),
    () => p.keyboard.press('Escape'),
    () => p.tap('#o-cancelar'),
  ]) {
    await p.tap('#nav-nueva');
    await p.tap('#mn-orden');
    await esperarForm(p, 'Nueva orden');
    await p.fill('#o-problema', 'Pantalla rota');
    const pregunta = await responderConfirmacion(p, cerrar, false);
    assert.equal(pregunta, 'Hay cambios sin guardar. ¿Cerrar y descartarlos?');
    assert.ok(await p.isVisible('#drawer.is-open'));
    assert.equal(await valor(p, '#o-problema'), 'Pantalla rota');
    await responderConfirmacion(p, cerrar, true);
    await p.waitForSelector('#drawer', { state: 'hidden' });
  }
  // A drawn signature alone counts as typed work.
  await p.tap('#nav-nueva');
  await p.tap('#mn-orden');
  await esperarForm(p, 'Nueva orden');
  await firmar(p);
  await responderConfirmacion(p, () => p.keyboard.press('Escape'), true);
  await p.waitForSelector('#drawer', { state: 'hidden' });
  assert.deepEqual(await s.api('GET', '/api/ordenes'), []);
});

test("the phone's back button closes the drawer or modal instead of leaving the app", async () => {
  await borrarTodo();
  const o = await orden({ problema: 'No carga', costo: 10 });
  await s.abrir();
  const inicio = p.url();
  await p.tap(`${card(o.id)} .order-main`);
  await esperarForm(p, 'Orden #' + o.id);
  await p.goBack();
  await p.waitForSelector('#drawer', { state: 'hidden' });
  assert.equal(p.url(), inicio);
  assert.ok(await p.isVisible('#ordenes-lista'));

  // Dirty: back asks; keeping the form keeps it, and a second back asks again.
  await p.tap(`${card(o.id)} .order-main`);
  await esperarForm(p, 'Orden #' + o.id);
  await p.fill('#o-diagnostico', 'Cambio de pin de carga');
  assert.equal(await responderConfirmacion(p, () => p.goBack(), false), 'Hay cambios sin guardar. ¿Cerrar y descartarlos?');
  assert.ok(await p.isVisible('#drawer.is-open'));
  assert.equal(await valor(p, '#o-diagnostico'), 'Cambio de pin de carga');
  await responderConfirmacion(p, () => p.goBack(), true);
  await p.waitForSelector('#drawer', { state: 'hidden' });
  assert.equal(p.url(), inicio);

  // A modal over the drawer goes first; the drawer stays until the next back.
  await p.tap(`${card(o.id)} .order-main`);
  await esperarForm(p, 'Orden #' + o.id);
  await p.tap('#o-devolver');
  await p.waitForSelector('#modal-overlay');
  await p.goBack();
  await p.waitForSelector('#modal-overlay', { state: 'detached' });
  assert.ok(await p.isVisible('#drawer.is-open'));
  await p.goBack();
  await p.waitForSelector('#drawer', { state: 'hidden' });
  assert.equal(p.url(), inicio);
  // Closed with its own button, the drawer leaves no entry behind: one back
  // from a freshly opened drawer still just closes it.
  await p.tap(`${card(o.id)} .order-main`);
  await esperarForm(p, 'Orden #' + o.id);
  await p.tap('#drawer .drawer-x');
  await p.waitForSelector('#drawer', { state: 'hidden' });
  await p.tap(`${card(o.id)} .order-main`);
  await esperarForm(p, 'Orden #' + o.id);
  await p.goBack();
  await p.waitForSelector('#drawer', { state: 'hidden' });
  assert.equal(p.url(), inicio);
  assert.deepEqual(s.errores, []);
});

test('with the PC unreachable: Spanish errors, "Reintentar", and a failed save keeps the form', async () => {
  await borrarTodo();
  await orden({ marca: 'Samsung', modelo: 'A54' });
  await s.abrir();
  await p.tap('#nav-nueva');
  await p.tap('#mn-orden');
  await esperarForm(p, 'Nueva orden');
  await p.fill('#o-marca', 'Motorola');
  await p.fill('#o-problema', 'Se apaga sola');
  await p.fill('#o-costo', '45');
  await p.route('**/api/ordenes', (r) => r.abort('internetdisconnected'));
  await p.tap('#o-guardar');
  await esperarToast(p, 'err:' + SIN_RED);
  assert.ok(!(await toasts(p)).some((t) => t.includes('Failed to fetch')));
  assert.deepEqual(
    [await valor(p, '#o-marca'), await valor(p, '#o-problema'), await valor(p, '#o-costo')],
    ['Motorola', 'Se apaga sola', '45'],
  );
  await p.unroute('**/api/ordenes');
  await p.tap('#o-guardar');
  await esperarToast(p, 'Orden creada');
  await esperarForm(p, 'Orden #' + (await s.api('GET', '/api/ordenes'))[0].id);
  await p.keyboard.press('Escape'); // the reopened form is as saved: no question
  await p.waitForSelector('#drawer', { state: 'hidden' });

  await p.route('**/api/ordenes?*', (r) => r.abort('internetdisconnected'));
  await p.tap('#ordenes-filtros .chip[data-estado="recibido"]');
  await p.waitForSelector('#ordenes-lista .btn-reintentar');
  assert.equal(await p.textContent('#ordenes-lista .vacio h3'), 'No se pudo cargar');
  assert.equal(await p.textContent('#ordenes-lista .vacio p'), SIN_RED);
  await p.unroute('**/api/ordenes?*');
  await p.tap('#ordenes-lista .btn-reintentar');
  await p.waitForFunction(() => document.querySelectorAll('#ordenes-lista article.order').length === 2);
});

test('placeholders until the first answer: never a "0" nor an empty list', async () => {
  await borrarTodo();
  const o = await orden({ costo: 10 });
  // the answers the page comes with are asked for instead, and held
  const conRespuestas = await sinRespuestasIniciales(p);
  const soltarLista = await retener('**/api/ordenes?*');
  const soltarTablero = await retener('**/api/tablero?*');
  const soltarResumen = await retener('**/api/resumen');
  await p.goto(s.url + '/');
  await p.waitForSelector('#ordenes-lista .cargando-lista .esqueleto');
  assert.equal(await p.locator('#ordenes-stats .esq-valor').count(), 2);
  assert.ok(!/\$0\.00|\b0\b/.test(await p.textContent('#ordenes-stats')), await p.textContent('#ordenes-stats'));
  assert.deepEqual(
    [...new Set(await p.$$eval('#ordenes-filtros .count', (c) => c.map((x) => x.textContent)))],
    [''],
  );
  assert.equal(await p.locator('#ordenes-lista .vacio').count(), 0);
  await soltarLista();
  await soltarTablero();
  await soltarResumen();
  await p.waitForSelector(card(o.id));
  await p.waitForFunction(() => document.querySelector('#ordenes-filtros .count[data-clave="total"]').textContent === '1');
  assert.equal(await p.textContent('#stat-cobrar .stat-valor'), '$10.00');

  // Opening an order shows a spinner in the drawer until it arrives.
  const soltarOrden = await retener(`**/api/ordenes/${o.id}`);
  await p.tap(`${card(o.id)} .order-main`);
  await p.waitForSelector('#drawer.is-open .spinner');
  await soltarOrden();
  await esperarForm(p, 'Orden #' + o.id);
  await p.keyboard.press('Escape');
  await p.waitForSelector('#drawer', { state: 'hidden' });
  await conRespuestas();
});

test('intake in one pass: signature and photos before the first save; money fields replace their content', async () => {
  await borrarTodo();
  await s.abrir();
  await p.tap('#nav-nueva');
  await p.tap('#mn-orden');
  await esperarForm(p, 'Nueva orden');
  assert.deepEqual(
    [await valor(p, '#o-costo'), await p.getAttribute('#o-costo', 'placeholder')],
    ['', '0'],
  );
  await p.tap('#o-costo');
  await p.keyboard.type('85');
  assert.equal(await valor(p, '#o-costo'), '85');
  await p.fill('#o-problema', 'Pantalla rota');
  await firmar(p);
  const png = readFileSync(new URL('../web/icon-192.png', import.meta.url));
  const [fc] = await Promise.all([p.waitForEvent('filechooser'), p.tap('[data-elegir="o-adj-file"]')]);
  await fc.setFiles([{ name: 'frente.png', mimeType: 'image/png', buffer: png }]);
  await p.waitForSelector('#o-adj-grid .adj-pendiente');
  await p.tap('#o-guardar');
  await esperarToast(p, 'Orden creada');
  const [o] = await s.api('GET', '/api/ordenes');
  await esperarForm(p, 'Orden #' + o.id);
  assert.deepEqual([o.costo, o.tiene_firma], [85, true]);
  const adj = await s.api('GET', `/api/ordenes/${o.id}/adjuntos`);
  assert.deepEqual(adj.map((a) => a.nombre), ['frente.png']);
  await p.waitForSelector('#o-adj-grid .adj-tile img');

  // A saved amount is selected on focus, so typing replaces it.
  await p.tap('#o-costo');
  await p.keyboard.type('120');
  assert.equal(await valor(p, '#o-costo'), '120');
  await responderConfirmacion(p, () => p.keyboard.press('Escape'), true);
  await p.waitForSelector('#drawer', { state: 'hidden' });
});

test('cards open from the keyboard; stock changes can be undone; a picked product closes the list', async () => {
  await borrarTodo();
  const o = await orden({ costo: 5 });
  await s.abrir();
  await p.focus(card(o.id));
  await p.keyboard.press('Enter');
  await esperarForm(p, 'Orden #' + o.id);
  await p.keyboard.press('Escape');
  await p.waitForSelector('#drawer', { state: 'hidden' });

  const prod = await s.api('POST', '/api/productos', { nombre: 'Cable USB-C', categoria: 'accesorio', precio: 3.5, stock: 4 });
  await p.tap('#navbar [data-view="inventario"]');
  const fila = `#inv-lista .prod-row[data-id="${prod.id}"]`;
  await p.waitForSelector(fila);
  const caja = await p.locator(`${fila} .qty-btn[data-delta="1"]`).boundingBox();
  assert.ok(caja.width >= 44 && caja.height >= 44, JSON.stringify(caja));
  await p.tap(`${fila} .qty-btn[data-delta="1"]`);
  await p.waitForSelector('.toast-accion .toast-btn');
  assert.equal((await s.api('GET', `/api/productos/${prod.id}`)).stock, 5);
  await p.tap('.toast-accion .toast-btn');
  await esperarToast(p, 'Cambio deshecho');
  assert.equal((await s.api('GET', `/api/productos/${prod.id}`)).stock, 4);
  await p.waitForFunction((sel) => document.querySelector(sel)?.textContent === '4', `${fila} .qty-num`);

  await p.tap('#nav-nueva');
  await p.tap('#mn-venta');
  await p.waitForSelector('#v-prod-q');
  await p.tap('#v-prod-q');
  await p.fill('#v-prod-q', 'cable');
  await p.tap('#v-prod-drop .cli-opt');
  await p.waitForSelector('#v-cart .v-linea');
  assert.ok(await p.isHidden('#v-prod-drop'));
  const quitar = await p.locator('#v-cart .v-quitar').boundingBox();
  assert.ok(quitar.width >= 44 && quitar.height >= 44, JSON.stringify(quitar));
  await p.tap('#v-registrar');
  await p.waitForSelector('.venta-ok .venta-ok-icono svg');
  assert.ok(!/\p{Extended_Pictographic}/u.test(await p.textContent('.venta-ok')));
  await p.tap('#ve-cerrar');
  assert.deepEqual(s.errores, []);
});
