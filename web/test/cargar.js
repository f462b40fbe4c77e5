'use strict';
// Joins web/js/*.js in file-name order, as the build does for /app.js, and runs
// the result in a fresh vm context with just enough browser stubs for the pure
// functions. Nothing runs at load except top-level declarations.
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const DIR_JS = path.join(__dirname, '..', 'js');

function fuente() {
  return fs
    .readdirSync(DIR_JS)
    .filter((f) => f.endsWith('.js'))
    .sort()
    .map((f) => fs.readFileSync(path.join(DIR_JS, f), 'utf8'))
    .join('\n');
}

// Returns get(name) that reads any top-level binding of the joined script
// (functions, const and let alike), plus the context for extra stubs.
function cargarApp(stubs = {}) {
  const ctx = vm.createContext({
    console,
    setTimeout: (...a) => setTimeout(...a),
    clearTimeout: (...a) => clearTimeout(...a),
    encodeURIComponent,
    document: { addEventListener() {}, readyState: 'loading' },
    window: {},
    navigator: {},
    ...stubs,
  });
  vm.runInContext(fuente(), ctx, { filename: 'app.js' });
  const get = (nombre) => vm.runInContext(nombre, ctx);
  return { get, ctx };
}

module.exports = { cargarApp, fuente };
