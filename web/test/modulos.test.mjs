// The client's modules only declare: importing one needs no page, and the
// app starts from the entry alone (web/app.js). They form layers: no module
// reaches itself through its imports.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';

const DIR = new URL('../js/', import.meta.url);
const modulos = readdirSync(DIR).filter((f) => f.endsWith('.js')).sort();

test('every module imports without a page: nothing runs at import', async () => {
  assert.equal(typeof document, 'undefined');
  for (const m of modulos) await import(new URL(m, DIR));
});

// The specifiers a module's source imports: static imports and re-exports
// (a statement starts a line or follows a ";"), and dynamic imports of a
// literal path. Comments are not code; a comment starts where code can
// (so "image/*" in a string starts none).
function importaciones(fuente) {
  const codigo = fuente
    .replace(/(^|[\s;{}(,])\/\*[\s\S]*?\*\//g, '$1')
    .replace(/(^|[ \t])\/\/.*$/gm, '$1');
  const estaticas = /(?:^|;)[ \t]*(?:import|export)\b\s*(?:[\w$*{}\s,]*?\bfrom\s*)?(['"])([^'"\n]+)\1/gm;
  const dinamicas = /\bimport\s*\(\s*(['"`])([^'"`$\n]+)\1\s*\)/g;
  return [...codigo.matchAll(estaticas), ...codigo.matchAll(dinamicas)].map((m) => m[2]);
}

test('the import parser finds every form of import and nothing else', () => {
  const casos = [
    ["import { a, b } from './x.js';", ['./x.js']],
    ['import {\n  a,\n  $,\n  $$,\n} from "./base.js";', ['./base.js']],
    ["import x, { y as z } from './x.js'", ['./x.js']],
    ["import * as todo from './x.js';", ['./x.js']],
    ["import './efecto.js';", ['./efecto.js']],
    ["import{a}from'./pegado.js'", ['./pegado.js']],
    ["const a = 1; import { b } from './tras.js';", ['./tras.js']],
    ["export { a } from './x.js';\nexport * from './y.js';\nexport * as z from './z.js';", ['./x.js', './y.js', './z.js']],
    ["async function f() { const m = await import('./luego.js'); }", ['./luego.js']],
    ['const m = import( "./luego.js" );', ['./luego.js']],
    ['const m = import(`./${nombre}.js`);', []],
    ['const m = import(ruta);', []],
    ["// import { a } from './comentado.js';", []],
    ["/* import { a } from './bloque.js';\n   import('./bloque2.js') */", []],
    ["export function importar() { return 'import desde el PC'; }", []],
    ["export const desde = 'x'; // from './no.js'", []],
    ["const a = '<input accept=\"image/*,video/*\">';\nimport('./tras-glob.js');\n/* nota */", ['./tras-glob.js']],
    ["abrirPestana('https://wa.me/'); import { c } from './c.js';", ['./c.js']],
  ];
  for (const [fuente, esperado] of casos)
    assert.deepEqual(importaciones(fuente).sort(), esperado.sort(), fuente);
});

// The cycles a depth-first walk of `grafo` (module -> the modules it
// imports) closes, at least one in every group of modules that reach each
// other; each is named from its first module by name, e.g. ['a', 'b', 'a'].
function ciclos(grafo) {
  const hallados = [];
  const hecho = new Set();
  const camino = [];
  const visitar = (m) => {
    if (hecho.has(m)) return;
    const i = camino.indexOf(m);
    if (i >= 0) {
      const ciclo = camino.slice(i);
      const desde = ciclo.indexOf([...ciclo].sort()[0]);
      const girado = ciclo.slice(desde).concat(ciclo.slice(0, desde));
      hallados.push(girado.concat(girado[0]));
      return;
    }
    camino.push(m);
    for (const d of grafo.get(m) ?? []) visitar(d);
    camino.pop();
    hecho.add(m);
  };
  for (const m of [...grafo.keys()].sort()) visitar(m);
  return hallados;
}

test('the cycle finder names each cycle and passes layers', () => {
  const casos = [
    ['layers', { app: ['vista', 'base'], vista: ['base'], base: [] }, []],
    ['a diamond is no cycle', { a: ['b', 'c'], b: ['d'], c: ['d'], d: [] }, []],
    ['itself', { a: ['a'] }, [['a', 'a']]],
    ['two modules', { a: ['b'], b: ['a'] }, [['a', 'b', 'a']]],
    ['three, met from the middle', { z: ['b'], b: ['c'], c: ['a'], a: ['b'] }, [['a', 'b', 'c', 'a']]],
    ['two loops through one module', { a: ['b', 'c'], b: ['a'], c: ['a'] }, [['a', 'b', 'a'], ['a', 'c', 'a']]],
    ['below a module with no cycle', { x: ['y'], y: ['z'], z: ['y'] }, [['y', 'z', 'y']]],
  ];
  for (const [nombre, g, esperado] of casos) {
    const grafo = new Map(Object.entries(g));
    assert.deepEqual(ciclos(grafo), esperado, nombre);
  }
});

test('no module of the client imports itself back, directly or round about', () => {
  const raiz = new URL('../', import.meta.url);
  const archivos = [new URL('app.js', raiz), ...modulos.map((m) => new URL(m, DIR))];
  const nombre = (url) => url.href.slice(raiz.href.length);
  const conocidos = new Set(archivos.map(nombre));
  const grafo = new Map();
  for (const url of archivos) {
    const destinos = importaciones(readFileSync(url, 'utf8'))
      .filter((e) => e.startsWith('.'))
      .map((e) => nombre(new URL(e, url)));
    for (const d of destinos)
      assert.ok(conocidos.has(d), `${nombre(url)} imports ${d}, which is not a module of the client`);
    grafo.set(nombre(url), destinos);
  }
  assert.ok(grafo.get('app.js').includes('js/ordenes.js'), 'the entry imports the orders view');
  const hallados = ciclos(grafo).map((c) => c.join(' → '));
  assert.deepEqual(hallados, [], 'import cycles:\n  ' + hallados.join('\n  '));
});
