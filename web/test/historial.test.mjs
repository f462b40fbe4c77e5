import test from 'node:test';
import assert from 'node:assert/strict';
import { fechaLinea, queRegistro, consultaHistorial } from '../js/historial.js';

test('a line shows day/month hour:minute, and nothing for what is not a time', () => {
  const casos = [
    ['2026-03-02 09:05:11', '02/03 09:05'],
    ['2026-12-31 23:59:59', '31/12 23:59'],
    ['2026-03-02', ''],
    ['', ''],
    [null, ''],
    [undefined, ''],
  ];
  for (const [entrada, esperado] of casos) assert.equal(fechaLinea(entrada), esperado, String(entrada));
});

test('a line of the shop names its record, an unknown kind as it came', () => {
  assert.equal(queRegistro({ entidad: 'orden', entidad_id: 12 }), 'Orden #12');
  assert.equal(queRegistro({ entidad: 'venta', entidad_id: 3 }), 'Venta #3');
  assert.equal(queRegistro({ entidad: 'otra', entidad_id: 1 }), 'otra #1');
});

test('the query of a page: one day is both ends, device 0 is kept, the cursor last', () => {
  const casos = [
    [['', '', null], '/api/historial?limite=30'],
    [['2026-03-02', '', null], '/api/historial?limite=30&desde=2026-03-02&hasta=2026-03-02'],
    [['', '0', null], '/api/historial?limite=30&dispositivo=0'],
    [['', '4', 91], '/api/historial?limite=30&dispositivo=4&antes=91'],
  ];
  for (const [args, esperado] of casos) assert.equal(consultaHistorial(...args), esperado, args.join(','));
});
