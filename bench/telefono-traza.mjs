// Where the home's first load spends the phone's main thread: Chromium at
// 390×844 with the processor slowed 4×, traced from navigation to the first
// order cards, then the page's renderer thread summed by kind of work, its
// long pieces in order, and what its first big layout waited on.
//
//   node bench/telefono-traza.mjs BIN DIR PUERTO
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';

import { abrirTelefono } from './telefono-comun.mjs';

const require = createRequire(new URL('../e2e/package.json', import.meta.url));
const { chromium } = require('playwright-core');

const [bin, dir, puerto] = process.argv.slice(2);
const url = `http://127.0.0.1:${puerto}/`;
const hijo = spawn(bin, ['-port', puerto, '-data', dir, '-abrir=false'], { stdio: 'ignore' });
process.on('exit', () => hijo.kill('SIGTERM'));

async function esperarPuerto() {
  for (let i = 0; i < 200; i++) {
    try {
      if ((await fetch(url + 'api/info')).ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`${bin} no arrancó con ${dir}`);
}

await esperarPuerto();
const navegador = await chromium.launch({
  executablePath: process.env.BREVION_CHROMIUM || '/usr/bin/chromium',
  headless: true,
});
const { pagina } = await abrirTelefono(navegador);
await navegador.startTracing(pagina, {
  categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink', 'fonts'],
});
await pagina.goto(url);
await pagina.waitForSelector('#ordenes-lista article.order');
// the frame that shows them
await pagina.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
const eventos = JSON.parse((await navegador.stopTracing()).toString()).traceEvents;
await navegador.close();

// The renderer thread of this page (the browser also runs its new-tab page).
const clave = (e) => `${e.pid}:${e.tid}`;
const delServidor = new Set(
  eventos.filter((e) => JSON.stringify(e.args || {}).includes(url)).map((e) => e.pid),
);
const hilos = new Map();
for (const e of eventos)
  if (e.name === 'thread_name' && e.args.name === 'CrRendererMain' && delServidor.has(e.pid))
    hilos.set(clave(e), 0);
for (const e of eventos) if (hilos.has(clave(e))) hilos.set(clave(e), hilos.get(clave(e)) + 1);
const hilo = [...hilos].sort((a, b) => b[1] - a[1])[0][0];
const propios = eventos.filter((e) => clave(e) === hilo && e.ph === 'X' && e.dur);
const ms = (us) => (us / 1000).toFixed(1);

const porNombre = new Map();
for (const e of propios) porNombre.set(e.name, (porNombre.get(e.name) || 0) + e.dur);
console.log('ms por tipo de trabajo (anidados: un trabajo cuenta también en el que lo contiene)');
for (const [n, d] of [...porNombre].sort((a, b) => b[1] - a[1]).slice(0, 20))
  console.log(ms(d).padStart(8), n);

const t0 = Math.min(...propios.map((e) => e.ts));
const piezas = ['RunTask', 'v8.evaluateModule', 'RunMicrotasks', 'ParseHTML', 'Layout', 'Paint'];
console.log('\npiezas de más de 20 ms: inicio ms, duración ms, tipo');
for (const e of propios.filter((x) => piezas.includes(x.name) && x.dur > 20000))
  console.log(ms(e.ts - t0).padStart(8), ms(e.dur).padStart(8), e.name);

const primero = propios.find((e) => e.name === 'Layout' && e.dur > 20000);
if (primero) {
  const dentro = new Map();
  for (const e of propios)
    if (e !== primero && e.ts >= primero.ts && e.ts + e.dur <= primero.ts + primero.dur)
      dentro.set(e.name, (dentro.get(e.name) || 0) + e.dur);
  console.log(`\nel primer layout grande (${ms(primero.dur)} ms), por dentro`);
  for (const [n, d] of [...dentro].sort((a, b) => b[1] - a[1]).slice(0, 8))
    console.log(ms(d).padStart(8), n);
}
