import test from 'node:test';
import assert from 'node:assert/strict';
import {
  api,
  area,
  campo,
  debounce,
  esc,
  estadoLabel,
  ESTADOS,
  fusionar,
  escribirMonto,
  leerMonto,
  money,
  montoLocal,
  PRESETS_MONEDA,
  presetMoneda,
  normalizarTel,
  vacio,
  waHref,
} from '../js/base.js';
import { ponerAjustes } from '../js/estado.js';

test('esc turns every markup character into an entity', () => {
  const casos = [
    [null, ''],
    [undefined, ''],
    [0, '0'],
    ['<b>"Ana" & \'Luis\'</b>', '&lt;b&gt;&quot;Ana&quot; &amp; &#39;Luis&#39;&lt;/b&gt;'],
    ['&amp;', '&amp;amp;'],
    ['sin nada', 'sin nada'],
  ];
  for (const [entrada, esperado] of casos) assert.equal(esc(entrada), esperado, String(entrada));
});

test('money prints two decimals and thousands separated, non-numbers as 0', () => {
  const casos = [
    ['abc', '$0.00'],
    [null, '$0.00'],
    [undefined, '$0.00'],
    ['', '$0.00'],
    [12.5, '$12.50'],
    ['12.5', '$12.50'],
    [-5, '$-5.00'],
    [0.125, '$0.13'],
    [-0.125, '$-0.13'],
    [-0.001, '$0.00'],
    [1234567.891, '$1,234,567.89'],
    [103431, '$103,431.00'],
    [999.99, '$999.99'],
    [1000, '$1,000.00'],
    [-1234.5, '$-1,234.50'],
    [-999, '$-999.00'],
    [Infinity, '$0.00'],
  ];
  for (const [entrada, esperado] of casos) assert.equal(money(entrada), esperado, String(entrada));
});

test('estadoLabel gives the label, or the value when unknown', () => {
  assert.equal(estadoLabel('listo'), 'Listo para retirar');
  assert.equal(estadoLabel('reparacion'), 'En reparación');
  assert.equal(estadoLabel('en_proceso'), 'en_proceso');
  assert.deepEqual(
    Array.from(ESTADOS, (e) => e.valor),
    ['recibido', 'presupuestado', 'reparacion', 'listo', 'entregado', 'garantia', 'devuelto'],
  );
});

test('normalizarTel gives international digits', () => {
  const casos = [
    ['0991112233', '593', '593991112233'],
    ['+593 99 111 2233', '593', '593991112233'],
    ['00593991112233', '593', '593991112233'],
    ['593991112233', '593', '593991112233'],
    ['991112233', '593', '593991112233'],
    ['0991112233', '+593', '593991112233'],
    ['0991112233', '', '991112233'],
    ['(099) 111-2233', '593', '593991112233'],
    ['', '593', ''],
    ['sin número', '593', ''],
    [null, '593', ''],
  ];
  for (const [tel, cc, esperado] of casos) {
    assert.equal(normalizarTel(tel, cc), esperado, `${tel} con ${cc}`);
  }
});

test('normalizarTel builds the chat number per country', () => {
  const casos = [
    // Argentina: 54 9 + area + number, without the trunk 0 or the 15.
    ['11 4321 8765', '54', '5491143218765'],
    ['011 15 4321-8765', '54', '5491143218765'],
    ['(0351) 15 123-4567', '54', '5493511234567'],
    ['+54 9 11 4321 8765', '54', '5491143218765'],
    ['+54 11 4321 8765', '54', '5491143218765'],
    ['5491143218765', '54', '5491143218765'],
    ['1155551234', '54', '5491155551234'],
    // Ecuador: trunk 0 dropped.
    ['098-926-0564', '593', '593989260564'],
    ['+593 98 926 0564', '593', '593989260564'],
    // Chile: 56 + the 9-digit mobile.
    ['9 8765 4321', '56', '56987654321'],
    ['+56 9 8765 4321', '56', '56987654321'],
    // Colombia: 57 + ten digits.
    ['300 123 4567', '57', '573001234567'],
    ['+57 300 123 4567', '57', '573001234567'],
    // Mexico: 52 + ten digits, without the former 1 or 044.
    ['55 1234 5678', '52', '525512345678'],
    ['044 55 1234 5678', '52', '525512345678'],
    ['+52 1 55 1234 5678', '52', '525512345678'],
    // Another country's number already international is kept.
    ['+54 9 11 4321 8765', '593', '5491143218765'],
    ['+1 305 555 1234', '54', '13055551234'],
  ];
  for (const [tel, cc, esperado] of casos) {
    assert.equal(normalizarTel(tel, cc), esperado, `${tel} con ${cc}`);
  }
});

test('waHref builds the status message and the number', () => {
  const orden = {
    id: 12,
    cliente_nombre: 'Ana',
    marca: 'Samsung',
    modelo: 'Galaxy A54',
    equipo: 'Celular',
    estado: 'listo',
    costo: 50,
    abono: 20,
    diagnostico: '',
  };
  const taller = { nombre: 'Taller Sol', telefono: '042345678', codigo_pais: '593' };
  const url = new URL(waHref(orden, taller, '0991112233'));
  assert.equal(url.origin + url.pathname, 'https://wa.me/593991112233');
  assert.equal(
    url.searchParams.get('text'),
    [
      '*Taller Sol* — Orden #12',
      'Hola Ana, el estado de tu Samsung Galaxy A54:',
      'Estado: Listo para retirar',
      'Total: $50.00 · Abonado: $20.00 · Saldo: $30.00',
      'Consultas: 042345678',
    ].join('\n'),
  );
});

test('waHref leaves out the optional lines and falls back', () => {
  const orden = { id: 3, estado: 'garantia', costo: 'x', abono: 15, diagnostico: ' Pantalla ' };
  const href = waHref(orden, undefined, '');
  assert.ok(href.startsWith('https://wa.me/?text='), href);
  assert.equal(
    decodeURIComponent(href.slice(href.indexOf('?text=') + 6)),
    [
      '*Taller* — Orden #3',
      'Hola, el estado de tu equipo:',
      'Estado: Garantía',
      'Total: $0.00 · Abonado: $15.00 · Saldo: $-15.00',
    ].join('\n'),
  );
  // The diagnosis is internal: it goes only when the shop chose to send it.
  for (const [taller, con] of [
    [{ mensaje_diagnostico: true }, true],
    [{ mensaje_diagnostico: false }, false],
    [{}, false],
  ]) {
    const texto = decodeURIComponent(waHref(orden, taller, ''));
    assert.equal(texto.includes('\nTrabajo: Pantalla\n'), con, JSON.stringify(taller));
  }
  const soloTipo = waHref({ id: 4, equipo: 'Laptop', estado: 'recibido' }, { nombre: '  ' }, '');
  assert.match(decodeURIComponent(soloTipo), /el estado de tu Laptop:/);
  assert.match(decodeURIComponent(soloTipo), /^https:\/\/wa.me\/\?text=\*Taller\*/);
});

test('debounce runs once with the last arguments after the quiet time', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const llamadas = [];
  const f = debounce((x) => llamadas.push(x), 250);
  for (const c of 'hola!') {
    f(c);
    t.mock.timers.tick(100);
  }
  assert.deepEqual(llamadas, []);
  t.mock.timers.tick(150);
  assert.deepEqual(llamadas, ['!']);
  t.mock.timers.tick(1000);
  assert.deepEqual(llamadas, ['!']);
});

// A fetch stand-in that records the request and answers with the given status and body.
function respuesta(status, cuerpo, registro) {
  return async (ruta, opciones) => {
    registro.push({ ruta, opciones });
    return {
      status,
      async json() {
        if (status === 204) throw new Error('204 sin cuerpo no se lee');
        return JSON.parse(cuerpo);
      },
    };
  };
}

test('api answers and failures', async () => {
  const casos = [
    { status: 200, cuerpo: '[{"id":1}]', espera: [{ id: 1 }] },
    { status: 201, cuerpo: '{"id":7}', espera: { id: 7 } },
    { status: 204, cuerpo: '', espera: null },
    { status: 200, cuerpo: 'no es json', espera: {} },
    { status: 502, cuerpo: '<html>Bad gateway</html>', falla: 'Error 502' },
    { status: 400, cuerpo: '{"error":"el nombre es obligatorio"}', falla: 'el nombre es obligatorio' },
    { status: 401, cuerpo: '{"error":""}', falla: 'Error 401' },
    { status: 404, cuerpo: 'null', falla: 'Error 404' },
  ];
  for (const c of casos) {
    const registro = [];
    globalThis.fetch = respuesta(c.status, c.cuerpo, registro);
    const nombre = `${c.status} ${c.cuerpo}`;
    if (c.falla) {
      await assert.rejects(api('/api/x'), { message: c.falla }, nombre);
    } else {
      assert.deepEqual(JSON.parse(JSON.stringify(await api('/api/x'))), c.espera, nombre);
    }
  }
});

test('api sends a JSON body only when one is given', async () => {
  const registro = [];
  globalThis.fetch = respuesta(200, '{}', registro);
  await api('/api/ordenes?');
  await api('/api/clientes', 'POST', { nombre: 'Ana' });
  await api('/api/backup', 'POST', {});
  await api('/api/clientes/3', 'DELETE');
  const [get1, post, vacio, del] = registro;
  assert.equal(get1.ruta, '/api/ordenes?');
  assert.equal(get1.opciones.method, 'GET');
  assert.equal(get1.opciones.headers, undefined);
  assert.equal(post.opciones.headers['Content-Type'], 'application/json');
  assert.equal(post.opciones.body, '{"nombre":"Ana"}');
  assert.equal(vacio.opciones.body, '{}');
  assert.equal(del.opciones.method, 'DELETE');
  assert.equal(del.opciones.body, undefined);
});

test('campo, area and vacio escape what they are given', () => {
  const html = campo('c-nombre', 'Nombre', '"><script>', { placeholder: 'Nombre y apellido' });
  assert.match(html, /value="&quot;&gt;&lt;script&gt;"/);
  assert.match(html, /type="text"/);
  assert.match(html, /placeholder="Nombre y apellido"/);
  assert.match(html, /<label for="c-nombre">Nombre<\/label>/);
  assert.doesNotMatch(campo('x', 'X'), /placeholder/);
  assert.match(campo('x', 'X', 3, { type: 'number', step: '0.01', required: true }), /type="number" value="3" step="0.01" required>/);
  assert.match(area('c-notas', 'Notas', '</textarea><b>'), /<textarea id="c-notas">&lt;\/textarea&gt;&lt;b&gt;<\/textarea>/);
  const v = vacio;
  assert.doesNotMatch(v('Sin resultados', 'Prueba con otra búsqueda o quita el filtro.'), /button/);
  assert.match(v('<t>', 'x', 'nuevo-cliente-vacio'), /<h3>&lt;t&gt;<\/h3>.*id="nuevo-cliente-vacio">\+ Agregar</);
});

test('leerMonto reads amounts the way each country types them', () => {
  const coma = presetMoneda('54');
  const punto = presetMoneda('52');
  const casos = [
    ['95.000', coma, 95000],
    ['95.000', punto, 95],
    ['1.500,50', coma, 1500.5],
    ['1.500,50', punto, 1500.5],
    ['1,500.50', punto, 1500.5],
    ['1,500.50', coma, 1500.5],
    ['1,500', punto, 1500],
    ['1,500', coma, 1.5],
    ['1.500.000', coma, 1500000],
    ['1,500,000', punto, 1500000],
    ['95.5', coma, 95.5],
    ['12,5', coma, 12.5],
    ['$ 2.300', coma, 2300],
    ['15000', coma, 15000],
    ['', coma, 0],
    ['  ', coma, 0],
    ['-5', coma, -5],
    ['abc', coma, NaN],
    ['1.50.0', coma, NaN],
    ['1.500.50', coma, NaN],
    ['1.500,5,0', coma, NaN],
    ['12.', coma, NaN],
    ['1,500.000,5', coma, NaN],
  ];
  for (const [texto, m, esperado] of casos) {
    assert.equal(leerMonto(texto, m), esperado, `${JSON.stringify(texto)} con ${m.moneda_decimal}`);
  }
  // What a field shows is read back as the same amount, in every shop's way.
  for (const v of [1500.125, 95000, 0.5, 12.75, 12345678]) {
    for (const m of PRESETS_MONEDA) assert.equal(leerMonto(montoLocal(v, m), m), v, `${v} ${m.pais}`);
  }
});

test('escribirMonto writes each country\'s way', () => {
  const nb = '\u00a0';
  const casos = [
    ['593', 1234567.5, '$1,234,567.50'],
    ['593', 0, '$0.00'],
    ['593', -80000, '$-80,000.00'],
    ['52', 1234567.5, '$1,234,567.50'],
    ['57', 1234567.5, `$${nb}1.234.568`], // no cents: the half goes up
    ['57', 0, `$${nb}0`],
    ['57', -2.5, `$${nb}-3`], // away from zero
    ['57', -0.4, `$${nb}0`], // a zero has no sign
    ['57', 12345678, `$${nb}12.345.678`],
    ['56', 1234567.5, `$${nb}1.234.568`],
    ['56', 999.5, `$${nb}1.000`], // the carry adds a group
    ['54', 1234567.5, `$${nb}1.234.567,50`],
    ['54', 0, `$${nb}0,00`],
    ['54', -80000.5, `$${nb}-80.000,50`],
    ['51', 1234567.5, `S/${nb}1,234,567.50`],
    ['51', -0.125, `S/${nb}-0.13`],
    ['591', 1234567.5, `Bs${nb}1.234.567,50`],
    ['598', 999.994, `$${nb}999,99`],
  ];
  for (const [codigo, v, esperado] of casos) {
    assert.equal(escribirMonto(v, presetMoneda(codigo)), esperado, `${codigo} ${v}`);
  }
  // A country without a preset, and marks a shop may combine freely.
  assert.equal(escribirMonto(1234.5, presetMoneda('1')), '$1,234.50');
  const espacio = { moneda_simbolo: 'US$', moneda_decimales: 2, moneda_miles: ' ', moneda_decimal: ',', moneda_espacio: false };
  assert.equal(escribirMonto(1234567.5, espacio), `US$1${nb}234${nb}567,50`);
  const sinMiles = { ...espacio, moneda_simbolo: '', moneda_miles: '', moneda_espacio: true };
  assert.equal(escribirMonto(1234567.5, sinMiles), '1234567,50');
});

test('money and leerMonto follow the loaded settings', () => {
  try {
    ponerAjustes({ nombre: 'T', ...presetMoneda('57') });
    assert.equal(money(80000), '$\u00a080.000');
    assert.equal(leerMonto('80.000'), 80000);
    assert.equal(leerMonto('$ 80.000'), 80000);
    assert.equal(montoLocal(80000.5), '80000,5');
    ponerAjustes({ nombre: 'T', ...presetMoneda('54') });
    assert.equal(money(80000.5), '$\u00a080.000,50');
    assert.equal(leerMonto('80.000,50'), 80000.5);
    ponerAjustes({ nombre: 'T', ...presetMoneda('52') });
    assert.equal(money(80000), '$80,000.00');
    assert.equal(leerMonto('80,000.00'), 80000);
    assert.equal(leerMonto('80.000'), 80);
    ponerAjustes({ nombre: 'T', ...presetMoneda('51') });
    assert.equal(leerMonto('S/ 1,234.50'), 1234.5);
    assert.equal(leerMonto('S/\u00a01,234.50'), 1234.5);
    assert.equal(leerMonto(money(-1234.5)), -1234.5); // what is shown reads back
  } finally {
    ponerAjustes({});
  }
  assert.equal(money(1234.5), '$1,234.50');
});

test('fusionar keeps what was typed and takes the rest from the other device', () => {
  const leido = { version: 3, estado: 'listo', abono: 0, costo: 15000, notas: '', marca: 'Moto' };
  const escrito = { estado: 'listo', abono: 0, costo: 15000, notas: 'Cliente avisado', marca: ' Moto ' };
  const fresco = { version: 4, estado: 'entregado', abono: 15000, costo: 15000, notas: '', marca: 'Moto' };
  const { datos, propios } = fusionar(leido, escrito, fresco);
  assert.deepEqual(propios, ['notas']);
  assert.deepEqual(datos, { ...fresco, notas: 'Cliente avisado' });
  // A field both changed: the typed value is kept, the version is the new one.
  const ambos = fusionar(leido, { ...escrito, abono: 500 }, fresco);
  assert.equal(ambos.datos.abono, 500);
  assert.equal(ambos.datos.version, 4);
});
