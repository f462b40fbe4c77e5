'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { cargarApp } = require('./cargar.js');

const { get } = cargarApp();

test('quick ranges on the browser calendar, including last month in January', () => {
  const rango = get('rangoFechas');
  const casos = [
    [[2025, 2, 15], 'hoy', ['2025-03-15', '2025-03-15']],
    [[2025, 2, 15], 'mes', ['2025-03-01', '2025-03-15']],
    [[2025, 2, 15], 'mespasado', ['2025-02-01', '2025-02-28']],
    [[2025, 2, 15], 'anio', ['2025-01-01', '2025-03-15']],
    [[2026, 0, 10], 'mespasado', ['2025-12-01', '2025-12-31']],
    [[2024, 2, 31], 'mespasado', ['2024-02-01', '2024-02-29']],
    [[2025, 6, 31], 'mespasado', ['2025-06-01', '2025-06-30']],
    [[2025, 11, 31], 'hoy', ['2025-12-31', '2025-12-31']],
    [[2025, 2, 15], 'otro', ['2025-03-01', '2025-03-15']],
    [[2025, 2, 15], undefined, ['2025-03-01', '2025-03-15']],
  ];
  for (const [[y, m, d], valor, esperado] of casos) {
    assert.deepEqual(Array.from(rango(valor, new Date(y, m, d, 23, 59))), esperado, `${valor} on ${y}-${m + 1}-${d}`);
  }
});

test('breakdown block: empty gives nothing, states show their labels', () => {
  const bloque = get('repBloque');
  assert.equal(bloque('Por estado', [], true), '');
  assert.equal(bloque('Por estado', undefined, true), '');
  const estados = bloque('Por estado', [{ nombre: 'listo', ordenes: 3, cobrado: 120 }, { nombre: 'raro', ordenes: 1, cobrado: 0 }], true);
  assert.match(estados, /Listo para retirar<\/span><span class="rep-fila-val">3 órd · \$120\.00</);
  assert.match(estados, />raro</);
  const tipos = bloque('Por tipo de equipo', [{ nombre: '<i>Celular</i>', ordenes: 2, cobrado: 10.5 }], false);
  assert.match(tipos, /&lt;i&gt;Celular&lt;\/i&gt;/);
  assert.match(tipos, /2 órd · \$10\.50/);
});

test('sale row of the report: date reordered, client only when present', () => {
  const fila = get('filaVenta');
  assert.match(
    fila({ id: 4, fecha: '2025-03-07 10:00:00', cliente_nombre: 'Ana <x>', items: 2, total: 7 }),
    /#4 · 07\/03\/2025 · Ana &lt;x&gt;<\/span><span class="rep-fila-val">2 ít · \$7\.00/,
  );
  assert.match(fila({ id: 5, fecha: '', cliente_nombre: '', items: 1, total: 1 }), /rep-venta-izq">#5<\/span>/);
});

test('backup status line', () => {
  const texto = get('textoBackups');
  assert.equal(texto([]), 'Aún no hay copias. Se crean solas cada día; también puedes hacer una ahora.');
  assert.equal(texto(null), 'Aún no hay copias. Se crean solas cada día; también puedes hacer una ahora.');
  assert.equal(
    texto([{ fecha: '2025-03-14 09:00:02' }, { fecha: '2025-03-13 09:00:00' }, { fecha: 'x' }]),
    'Última copia: 2025-03-14 09:00:02 · 3 guardada(s) en data/backups.',
  );
});
