import test from 'node:test';
import assert from 'node:assert/strict';
import { fechaCorta, hoyISO, miles } from '../js/base.js';
import { opcionesServidor } from '../js/buscador.js';
import { filaCliente, rutaClientes } from '../js/clientes.js';
import { filaOrden, ordenEscaneada, rutaOrdenes } from '../js/ordenes.js';
import { botonSiguiente } from '../js/acciones.js';
import { diasDesde, rutaVista } from '../js/tablero.js';

test('the local date and whole days waited', () => {
  assert.equal(hoyISO(new Date(2025, 0, 5, 23, 59)), '2025-01-05');
  const hace = (dias, horas = 0) => {
    const d = new Date(Date.now() - dias * 86400000 - horas * 3600000);
    const dos = (n) => String(n).padStart(2, '0');
    return `${hoyISO(d)} ${dos(d.getHours())}:${dos(d.getMinutes())}:${dos(d.getSeconds())}`;
  };
  for (const [fecha, esperado] of [
    [hace(0, 1), 0],
    [hace(1, 1), 1],
    [hace(36, 2), 36],
    ['', 0],
    ['no es fecha', 0],
  ]) {
    assert.equal(diasDesde(fecha), esperado, fecha);
  }
});

test('miles separates thousands of whole counts', () => {
  for (const [n, t] of [[0, '0'], [999, '999'], [1000, '1,000'], [50000, '50,000'], [1234567, '1,234,567'], ['x', '0']]) {
    assert.equal(miles(n), t, String(n));
  }
});

test('a page of the list: estado, then the search, the page size and the cursor', () => {
  const casos = [
    ['', '', null, '/api/ordenes?limite=60'],
    ['listo', 'sam', null, '/api/ordenes?estado=listo&buscar=sam&limite=60'],
    ['', 'Ana María & co', null, '/api/ordenes?buscar=Ana%20Mar%C3%ADa%20%26%20co&limite=60'],
    ['garantia', '', 4120, '/api/ordenes?estado=garantia&limite=60&antes=4120'],
    ['', '#12', undefined, '/api/ordenes?buscar=%2312&limite=60'],
  ];
  for (const [f, q, antes, esperado] of casos)
    assert.equal(rutaOrdenes(f, q, antes), esperado, `${f}|${q}|${antes}`);
});

test('a page of a board list: the owed one narrowed by the filter, the timed ones by their cursor', () => {
  const casos = [
    ['cobrar', '', null, '/api/tablero/por-cobrar?estado=&limite=60'],
    ['cobrar', 'listo', 4810, '/api/tablero/por-cobrar?estado=listo&limite=60&antes=4810'],
    ['listos', 'listo', null, '/api/tablero/listos?limite=60'],
    ['listos', '', '12,2025-03-01 10:00:00', '/api/tablero/listos?limite=60&despues=12%2C2025-03-01%2010%3A00%3A00'],
    ['atrasadas', 'recibido', 0, '/api/tablero/atrasadas?limite=60&despues=0'],
    ['', 'listo', 5, null],
  ];
  for (const [vista, filtro, cursor, esperado] of casos)
    assert.equal(rutaVista(vista, filtro, cursor), esperado, `${vista}|${filtro}|${cursor}`);
});

test('a page of clients: the search, then the cursor after the last name shown', () => {
  assert.equal(rutaClientes('', null), '/api/clientes?limite=100');
  assert.equal(rutaClientes('Muñoz', 215), '/api/clientes?limite=100&buscar=Mu%C3%B1oz&despues=215');
});

test('the finder offers what the server found, and creation unless the name is there', () => {
  const nueve = Array.from({ length: 9 }, (_, i) => ({ id: i + 1, nombre: 'Ana ' + i }));
  const casos = [
    [[{ id: 1, nombre: 'Muñoz' }], 'munoz', 1, true],
    [[{ id: 1, nombre: 'Ana' }, { id: 2, nombre: 'Andrés' }], ' ANA ', 2, false],
    [nueve, 'ana', 8, true],
    [[], '', 0, false],
    [[], '  ', 0, false],
  ];
  for (const [encontrados, texto, n, crear] of casos) {
    const r = opcionesServidor(encontrados, texto);
    assert.equal(r.vis.length, n, texto);
    assert.equal(r.crear, crear, texto);
  }
});

test('fechaCorta reorders the intake date', () => {
  assert.equal(fechaCorta('2024-03-07 10:00:00'), '07/03/2024');
  assert.equal(fechaCorta(''), '');
  assert.equal(fechaCorta(undefined), '');
});

// Minimal element parsing of one card: the texts of the classes we look at.
function partes(html) {
  const texto = (clase) => {
    const m = html.match(new RegExp(`class="${clase}[^"]*">([^<]*)<`));
    return m ? m[1] : null;
  };
  return {
    principal: texto('order-main'),
    segunda: texto('order-sub'),
    montos: [...html.matchAll(/<b(?: class="([^"]*)")?>([^<]*)<\/b>/g)].map((m) => [m[2], m[1] ?? '']),
  };
}

test('order card texts', () => {
  const casos = [
    {
      nombre: 'client with brand, model and IMEI',
      o: { id: 1, cliente_nombre: 'Ana', marca: 'Samsung', modelo: 'A54', equipo: 'Celular', imei: '35', costo: 50, abono: 20 },
      principal: 'Ana',
      segunda: 'Samsung A54 · IMEI 35',
      montos: [['$50.00', ''], ['$20.00', 'verde'], ['$30.00', 'rojo']],
    },
    {
      nombre: 'no client, type only, no fault',
      o: { id: 2, equipo: 'Celular', costo: 10, abono: 10 },
      principal: 'Celular',
      segunda: '—',
      montos: [['$10.00', ''], ['$10.00', 'verde'], ['$0.00', 'apagado']],
    },
    {
      nombre: 'no client, nothing about the device, overpaid',
      o: { id: 3, problema: 'No carga', imei: '99', costo: 0, abono: 5 },
      principal: 'Equipo',
      segunda: 'No carga · IMEI 99',
      montos: [['$0.00', ''], ['$5.00', 'verde'], ['$-5.00', 'apagado']],
    },
    {
      nombre: 'markup in every text',
      o: { id: 4, cliente_nombre: '<i>x</i>', modelo: '"A"&B', costo: 0, abono: 0 },
      principal: '&lt;i&gt;x&lt;/i&gt;',
      segunda: '&quot;A&quot;&amp;B',
      montos: [['$0.00', ''], ['$0.00', 'apagado'], ['$0.00', 'apagado']],
    },
  ];
  for (const c of casos) {
    const r = partes(filaOrden(c.o));
    assert.equal(r.principal, c.principal, c.nombre);
    assert.equal(r.segunda, c.segunda, c.nombre);
    assert.deepEqual(r.montos, c.montos, c.nombre);
  }
  // The state pill is a button that opens the list of states.
  assert.match(
    filaOrden({ id: 5, estado: 'devuelto' }),
    /<button type="button" class="status devuelto" data-accion="estados"[^>]*>Devuelto sin reparar<svg/,
  );
});

test('the quick action of a card: the next state in the workflow, or delivery', () => {
  const casos = [
    ['recibido', 'siguiente', 'presupuestado'],
    ['presupuestado', 'siguiente', 'reparacion'],
    ['reparacion', 'siguiente', 'listo'],
    ['listo', 'entregar', ''],
    ['garantia', 'siguiente', 'listo'],
    ['entregado', '', ''],
    ['devuelto', '', ''],
    ['desconocido', '', ''],
  ];
  for (const [estado, accion, siguiente] of casos) {
    const html = botonSiguiente({ id: 1, estado });
    assert.equal(/data-accion="([^"]*)"/.exec(html)?.[1] ?? '', accion, estado);
    assert.equal(/data-estado="([^"]*)"/.exec(html)?.[1] ?? '', siguiente, estado);
  }
});

test('client row contact line', () => {
  const casos = [
    [{ id: 1, nombre: 'Ana', telefono: '099', email: 'a@b.ec' }, '099 · a@b.ec'],
    [{ id: 2, nombre: 'Bruno', telefono: '099', email: '' }, '099'],
    [{ id: 3, nombre: 'Carla', telefono: ' ', email: 'c@d.ec' }, 'c@d.ec'],
    [{ id: 4, nombre: 'Dora', telefono: '', email: '' }, null],
  ];
  for (const [c, contacto] of casos) {
    const m = filaCliente(c).match(/class="cli-contacto">([^<]*)</);
    assert.equal(m ? m[1] : null, contacto, c.nombre);
  }
  assert.match(filaCliente({ id: 5, nombre: '<b>' }), /class="cli-nombre">&lt;b&gt;</);
});

test('ordenEscaneada reads what a barcode reader types from a ticket or a label', () => {
  const casos = [
    ['123', 123],
    [' #45 ', 45],
    ['http://192.168.1.20:8080/?orden=77', 77],
    ['http://192.168.1.20:8080/?x=1&orden=8#y', 8],
    ['0991234567', null], // a phone typed to search starts with 0
    ['1234567890', null], // ten digits: a phone or an IMEI, not an order
    ['12a', null],
    ['', null],
    ['http://192.168.1.20:8080/?orden=0', null],
    ['http://x/?ordenes=5', null],
  ];
  for (const [texto, esperado] of casos) assert.equal(ordenEscaneada(texto), esperado, texto);
});
