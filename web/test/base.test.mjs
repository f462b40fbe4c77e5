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
  money,
  normalizarTel,
  vacio,
  waHref,
} from '../js/base.js';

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
      'Trabajo: Pantalla',
      'Total: $0.00 · Abonado: $15.00 · Saldo: $-15.00',
    ].join('\n'),
  );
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
