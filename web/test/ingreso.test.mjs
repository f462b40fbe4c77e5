// Intake: accessories split into toggles and free text and joined back, the
// promised-day mark of an order card, and what the first-run setup proposes
// for each country.
import test from 'node:test';
import assert from 'node:assert/strict';
import { separarAccesorios, juntarAccesorios } from '../js/orden.js';
import { marcaPrometida } from '../js/ordenes.js';
import { paisDeCodigo, textoPais } from '../js/primer-uso.js';

test('accessories: known ones are toggles whatever their case, the rest is free text', () => {
  const casos = [
    ['', [], ''],
    ['Chip, Cargador', ['Chip', 'Cargador'], ''],
    ['cargador,  CHIP ,caja original', ['Cargador', 'Chip'], 'caja original'],
    ['Funda, Funda', ['Funda'], ''],
    ['cable usb, Memoria, lápiz', ['Memoria'], 'cable usb, lápiz'],
    [' , ,', [], ''],
    [null, [], ''],
  ];
  for (const [texto, marcados, otros] of casos) {
    assert.deepEqual(separarAccesorios(texto), { marcados, otros }, String(texto));
  }
});

test('accessories are saved in the toggles order, then the free text, and read back the same', () => {
  assert.equal(juntarAccesorios(['Memoria', 'Chip'], '  caja '), 'Chip, Memoria, caja');
  assert.equal(juntarAccesorios([], ''), '');
  assert.equal(juntarAccesorios(['Funda'], '   '), 'Funda');
  const texto = juntarAccesorios(['Cargador', 'Funda'], 'cable, caja');
  const { marcados, otros } = separarAccesorios(texto);
  assert.equal(juntarAccesorios(marcados, otros), texto);
});

test('promised day: overdue, due today or ahead, and nothing once the device went back', () => {
  const hoy = '2026-03-10';
  const casos = [
    [{ fecha_prometida: '2026-03-09', estado: 'reparacion' }, 'vencida', 'Vencida 09/03'],
    [{ fecha_prometida: '2025-12-31', estado: 'listo' }, 'vencida', 'Vencida 31/12'],
    [{ fecha_prometida: '2026-03-10', estado: 'recibido' }, 'hoy', 'Vence hoy'],
    [{ fecha_prometida: '2026-03-11', estado: 'garantia' }, 'futura', 'Para el 11/03'],
    [{ fecha_prometida: '2026-03-01', estado: 'entregado' }, null, null],
    [{ fecha_prometida: '2026-03-01', estado: 'devuelto' }, null, null],
    [{ estado: 'recibido' }, null, null],
    [{ fecha_prometida: 'pronto', estado: 'recibido' }, null, null],
  ];
  for (const [o, clase, texto] of casos) {
    const m = marcaPrometida(o, hoy);
    assert.deepEqual(m && [m.clase, m.texto], clase && [clase, texto], JSON.stringify(o));
  }
});

test('a country proposes its code, currency, amounts and phone form', () => {
  assert.equal(paisDeCodigo('+54')?.nombre, 'Argentina');
  assert.equal(paisDeCodigo('999'), null);
  assert.match(textoPais('593'), /dólar \(USD\).*\$1,500\.50 .*099 123 4567/);
  assert.match(textoPais('52'), /peso mexicano.*\$1,500\.50 /);
  assert.match(textoPais('57'), /peso colombiano.*\$\u00a01\.500 /);
  assert.match(textoPais('54'), /peso argentino.*\$\u00a01\.500,50 /);
  assert.match(textoPais('999'), /\$1,500\.50\./);
});
