import test from 'node:test';
import assert from 'node:assert/strict';
import { textoBackups } from '../js/ajustes.js';
import { filaVenta, graficoMeses, rangoFechas, repBloque } from '../js/reportes.js';

test('quick ranges on the browser calendar, including last month in January', () => {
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
    assert.deepEqual(Array.from(rangoFechas(valor, new Date(y, m, d, 23, 59))), esperado, `${valor} on ${y}-${m + 1}-${d}`);
  }
});

test('breakdown block: empty gives nothing, states show their labels', () => {
  assert.equal(repBloque('Por estado', [], true), '');
  assert.equal(repBloque('Por estado', undefined, true), '');
  const estados = repBloque('Por estado', [{ nombre: 'listo', ordenes: 3, cobrado: 120 }, { nombre: 'raro', ordenes: 1, cobrado: 0 }], true);
  assert.match(estados, /Listo para retirar<\/span><span class="rep-fila-val">3 órd · \$120\.00</);
  assert.match(estados, />raro</);
  const tipos = repBloque('Por tipo de equipo', [{ nombre: '<i>Celular</i>', ordenes: 2, cobrado: 10.5 }], false);
  assert.match(tipos, /&lt;i&gt;Celular&lt;\/i&gt;/);
  assert.match(tipos, /2 órd · \$10\.50/);
});

test('sale row of the report: date reordered, client only when present', () => {
  assert.match(
    filaVenta({ id: 4, fecha: '2025-03-07 10:00:00', cliente_nombre: 'Ana <x>', items: 2, total: 7 }),
    /#4 · 07\/03\/2025 · Ana &lt;x&gt;<\/span><span class="rep-fila-val">2 ít · \$7\.00/,
  );
  assert.match(filaVenta({ id: 5, fecha: '', cliente_nombre: '', items: 1, total: 1 }), /rep-venta-izq">#5<\/span>/);
});

test('backup status line', () => {
  assert.equal(textoBackups([]), 'Aún no hay copias. Se crean solas cada día; también puedes hacer una ahora.');
  assert.equal(textoBackups(null), 'Aún no hay copias. Se crean solas cada día; también puedes hacer una ahora.');
  assert.equal(
    textoBackups([{ fecha: '2025-03-14 09:00:02' }, { fecha: '2025-03-13 09:00:00' }, { fecha: 'x' }]),
    'Última copia: 2025-03-14 09:00:02 · 3 guardada(s) en data/backups.',
  );
});

test('the month chart: none for one month, two bars a month, a loss below the zero line', () => {
  for (const meses of [undefined, null, [], [{ mes: '2024-01', ingresos: 5, ganancia: 1 }]]) {
    assert.equal(graficoMeses(meses), '', JSON.stringify(meses));
  }
  const svg = graficoMeses([
    { mes: '2024-12', ingresos: 100, ganancia: 40 },
    { mes: '2025-01', ingresos: 0, ganancia: -20 },
    { mes: '2025-02', ingresos: 1234.5, ganancia: 600 },
  ]);
  const barras = [...svg.matchAll(/<rect x="[^"]+" y="([^"]+)" width="[^"]+" height="([^"]+)"[^>]*><title>([^<]+)<\/title>/g)];
  assert.deepEqual(
    barras.map((b) => b[3]),
    [
      '2024-12 · Ingresos $100.00',
      '2024-12 · Ganancia $40.00',
      '2025-01 · Ingresos $0.00',
      '2025-01 · Ganancia $-20.00',
      '2025-02 · Ingresos $1,234.50',
      '2025-02 · Ganancia $600.00',
    ],
  );
  const cero = Number(/<line x1="0" x2="\d+" y1="([^"]+)"/.exec(svg)[1]);
  const [, yPerdida, hPerdida] = barras[3].map(Number);
  assert.equal(yPerdida, cero, 'a loss starts at the zero line');
  assert.ok(hPerdida > 0);
  const [, yMax, hMax] = barras[4].map(Number);
  assert.ok(Math.abs(yMax + hMax - cero) < 0.2, 'income stands on the zero line');
  // Month names, the year where it starts and where it turns.
  assert.deepEqual([...svg.matchAll(/<text[^>]*>([^<]+)<\/text>/g)].map((t) => t[1]), ['dic 24', 'ene 25', 'feb']);
});
