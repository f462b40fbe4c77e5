// The orders home as a phone feels it: Debian's Chromium at 390×844 with the
// processor slowed 4× (DevTools Emulation.setCPUThrottlingRate), measuring
// navigation → first order cards painted, a typed search → its results
// painted, and the bytes downloaded to show the home. Every data set and
// program is measured once per round, rounds alternating, medians printed.
//
//   node bench/telefono.mjs RONDAS BUSQUEDA nombre=BIN:DIR ...
//
// Prints one line per entry: "nombre tarjetas_ms busqueda_ms bytes vacia_ms".
// BENCH_RTT_MS=150 puts a relay between browser and program that holds every
// connection's set-up and each piece of data half that time each way: a slow
// Wi-Fi, with the browser's own limit of connections per host in play.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { connect, createServer } from 'node:net';

import { abrirTelefono } from './telefono-comun.mjs';

const require = createRequire(new URL('../e2e/package.json', import.meta.url));
const { chromium } = require('playwright-core');

const [rondas, busqueda, ...entradas] = process.argv.slice(2);
const RTT = Number(process.env.BENCH_RTT_MS || 0);
const vivos = [];
process.on('exit', () => vivos.forEach((h) => h.kill('SIGKILL')));

function puertoLibre() {
  return new Promise((ok, mal) => {
    const s = createServer();
    s.on('error', mal);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

// The relay of BENCH_RTT_MS in front of the program's port; its own port.
async function retardar(destino) {
  const puerto = await puertoLibre();
  const relevo = createServer((cliente) => {
    cliente.pause();
    setTimeout(() => {
      const servidor = connect(destino, '127.0.0.1');
      const pasar = (de, a) => {
        de.on('data', (b) => setTimeout(() => a.write(b), RTT / 2));
        de.on('end', () => setTimeout(() => a.end(), RTT / 2));
        de.on('error', () => a.destroy());
      };
      pasar(cliente, servidor);
      pasar(servidor, cliente);
      cliente.resume();
    }, RTT);
  });
  await new Promise((ok) => relevo.listen(puerto, '127.0.0.1', ok));
  relevo.unref();
  return puerto;
}

async function arrancar(bin, dir) {
  const puerto = await puertoLibre();
  const hijo = spawn(bin, ['-port', String(puerto), '-data', dir, '-abrir=false'], {
    stdio: 'ignore',
  });
  vivos.push(hijo);
  const url = `http://127.0.0.1:${puerto}`;
  const limite = Date.now() + 300000; // a large file may migrate first
  while (Date.now() < limite) {
    try {
      await fetch(url + '/api/info', { signal: AbortSignal.timeout(1000) });
      return RTT > 0 ? `http://127.0.0.1:${await retardar(puerto)}` : url;
    } catch (_) {
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  throw new Error(`${bin} no arrancó con ${dir}`);
}

async function contexto(navegador) {
  const { ctx, pagina, cdp } = await abrirTelefono(navegador);
  await cdp.send('Network.enable');
  const red = { bytes: 0 };
  cdp.on('Network.loadingFinished', (e) => {
    red.bytes += e.encodedDataLength;
  });
  return { ctx, pagina, red };
}

// One round of one program on one data set.
async function medir(navegador, url) {
  const { ctx, pagina, red } = await contexto(navegador);
  try {
    await pagina.addInitScript(() => {
      new MutationObserver((_, obs) => {
        if (!document.querySelector('#ordenes-lista article.order')) return;
        obs.disconnect();
        requestAnimationFrame(() => {
          window.__tarjetas = performance.now();
        });
      }).observe(document, { childList: true, subtree: true });
    });
    await pagina.goto(url + '/');
    await pagina.waitForFunction(() => window.__tarjetas !== undefined, null, { timeout: 120000 });
    const tarjetas = await pagina.evaluate(() => window.__tarjetas);
    await pagina.waitForLoadState('networkidle');
    const bytes = red.bytes;
    // The search: from the input event to the list's repaint (the box's 250 ms
    // debounce included, the same for every data set).
    await pagina.evaluate(() => {
      const lista = document.querySelector('#ordenes-lista');
      document.querySelector('#ordenes-buscar').addEventListener(
        'input',
        () => {
          window.__t0 = performance.now();
          new MutationObserver((_, obs) => {
            obs.disconnect();
            requestAnimationFrame(() => {
              window.__resultados = performance.now() - window.__t0;
            });
          }).observe(lista, { childList: true });
        },
        { once: true, capture: true },
      );
    });
    await pagina.fill('#ordenes-buscar', busqueda);
    await pagina.waitForFunction(() => window.__resultados !== undefined, null, {
      timeout: 120000,
    });
    const buscar = await pagina.evaluate(() => window.__resultados);
    // A page with nothing in it from the same server, under the same throttle.
    await pagina.goto(url + '/pagina-vacia-de-referencia');
    const vacia = await pagina.evaluate(
      () => performance.getEntriesByType('navigation')[0].loadEventEnd,
    );
    return { tarjetas, buscar, bytes, vacia };
  } finally {
    await ctx.close();
  }
}

const mediana = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return s[Math.floor((s.length - 1) / 2)];
};

const navegador = await chromium.launch({
  executablePath: process.env.BREVION_CHROMIUM || '/usr/bin/chromium',
  headless: true,
});
try {
  const casos = [];
  for (const e of entradas) {
    const [nombre, resto] = e.split('=');
    const [bin, dir] = resto.split(':');
    casos.push({ nombre, url: await arrancar(bin, dir), cifras: [] });
  }
  for (let r = 0; r < Number(rondas); r++) {
    for (const c of casos) c.cifras.push(await medir(navegador, c.url));
  }
  for (const c of casos) {
    const m = (k) => mediana(c.cifras.map((x) => x[k]));
    console.log(
      `${c.nombre} ${m('tarjetas').toFixed(0)} ${m('buscar').toFixed(0)} ${m('bytes')} ${m('vacia').toFixed(0)}`,
    );
  }
} finally {
  await navegador.close();
  vivos.forEach((h) => h.kill('SIGTERM'));
}
