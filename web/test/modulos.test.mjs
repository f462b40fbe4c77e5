// The client's modules only declare: importing one needs no page, and the
// app starts from the entry alone (web/app.js).
import test from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';

const DIR = new URL('../js/', import.meta.url);
const modulos = readdirSync(DIR).filter((f) => f.endsWith('.js')).sort();

test('every module imports without a page: nothing runs at import', async () => {
  assert.equal(typeof document, 'undefined');
  for (const m of modulos) await import(new URL(m, DIR));
});
