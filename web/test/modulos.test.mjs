// The client's modules as the page loads them: each one preloaded by the
// page, and none doing anything but declare when imported (no page needed).
import test from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';

const DIR = new URL('../js/', import.meta.url);
const modulos = readdirSync(DIR).filter((f) => f.endsWith('.js')).sort();

test('the page preloads exactly the modules there are', () => {
  const html = readFileSync(new URL('../index.html', import.meta.url), 'utf8');
  const precargados = [...html.matchAll(/<link rel="modulepreload" href="\/js\/([^"]+)">/g)]
    .map((m) => m[1])
    .sort();
  assert.deepEqual(precargados, modulos);
  assert.match(html, /<script type="module" src="\/app.js"><\/script>/);
});

test('every module imports without a page: nothing runs at import', async () => {
  assert.equal(typeof document, 'undefined');
  for (const m of modulos) await import(new URL(m, DIR));
});
