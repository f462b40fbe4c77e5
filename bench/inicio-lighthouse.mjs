// The orders home as Lighthouse sees it on a phone: Debian's Chromium at
// 390×844, Lighthouse's mobile throttling, a shop of a few hundred orders.
// Prints the cumulative layout shift (the goal is 0.05 at most), the shifts
// it counted and the home's other timings. Lighthouse is not a dependency of
// the program or its tests: it is installed on first use into bench/out.
//
//   node bench/inicio-lighthouse.mjs [BIN] [RONDAS]
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const RAIZ = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const BIN = resolve(process.argv[2] || join(RAIZ, 'build', 'brevion'));
const RONDAS = Number(process.argv[3] || 3);
// 13 wants a newer Node than Debian's; 12.2.3 runs on it.
const VERSION = '12.2.3';
const DIR_LH = join(RAIZ, 'bench', 'out', 'lighthouse');

function instalar() {
  const lh = join(DIR_LH, 'node_modules', 'lighthouse', 'core', 'index.js');
  if (!existsSync(lh)) {
    mkdirSync(DIR_LH, { recursive: true });
    execFileSync('npm', ['i', '--prefix', DIR_LH, '--no-save', '-E', 'lighthouse@' + VERSION], {
      stdio: 'inherit',
    });
  }
  return {
    lighthouse: pathToFileURL(lh).href,
    launcher: pathToFileURL(join(DIR_LH, 'node_modules', 'chrome-launcher', 'dist', 'index.js')).href,
  };
}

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

async function esperar(url, limite = Date.now() + 15000) {
  while (Date.now() < limite) {
    try {
      await fetch(url + '/api/info', { signal: AbortSignal.timeout(1000) });
      return;
    } catch (_) {
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  throw new Error('brevion no respondió en ' + url);
}

async function api(url, metodo, ruta, cuerpo) {
  const r = await fetch(url + ruta, {
    method: metodo,
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(cuerpo),
  });
  if (!r.ok) throw new Error(`${metodo} ${ruta}: ${r.status}`);
  return r.json();
}

// A shop of 300 orders in every state, some owing money.
async function sembrar(url) {
  // A shop already set up: the first-run questions would cover the home.
  const r = await fetch(url + '/api/ajustes/configurado', { method: 'POST' });
  if (r.status !== 204) throw new Error('primer uso: ' + r.status);
  const estados = ['recibido', 'presupuestado', 'reparacion', 'listo', 'entregado'];
  const cli = await api(url, 'POST', '/api/clientes', { nombre: 'Lucía Fernández', telefono: '1143218765' });
  for (let i = 0; i < 300; i++) {
    await api(url, 'POST', '/api/ordenes', {
      cliente_id: i % 4 === 0 ? cli.id : null,
      equipo: 'Celular',
      marca: 'Samsung',
      modelo: 'A' + (i % 60),
      estado: estados[i % estados.length],
      costo: 1000 + i * 37,
      abono: i % 3 ? 500 : 0,
    });
  }
}

const mediana = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

async function main() {
  const { lighthouse: rutaLh, launcher: rutaLanzador } = instalar();
  const { default: lighthouse } = await import(rutaLh);
  const lanzador = await import(rutaLanzador);
  const datos = mkdtempSync(join(tmpdir(), 'brevion-lh-'));
  const puerto = await puertoLibre();
  const url = `http://127.0.0.1:${puerto}`;
  const hijo = spawn(BIN, ['-port', String(puerto), '-data', datos, '-abrir=false', '-backup-horas', '0'], {
    stdio: 'ignore',
  });
  let chrome = null;
  try {
    await esperar(url);
    await sembrar(url);
    chrome = await lanzador.launch({
      chromePath: process.env.BREVION_CHROMIUM || '/usr/bin/chromium',
      chromeFlags: [
        '--headless=new',
        '--no-sandbox',
        '--disable-gpu',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
      ],
    });
    const cls = [];
    const lcp = [];
    let ultimo = null;
    for (let i = 0; i < RONDAS; i++) {
      const r = await lighthouse(
        url + '/',
        { port: chrome.port, output: 'json', logLevel: 'error', onlyCategories: ['performance'] },
        {
          extends: 'lighthouse:default',
          settings: {
            formFactor: 'mobile',
            screenEmulation: { mobile: true, width: 390, height: 844, deviceScaleFactor: 3, disabled: false },
          },
        },
      );
      cls.push(r.lhr.audits['cumulative-layout-shift'].numericValue);
      lcp.push(r.lhr.audits['largest-contentful-paint'].numericValue);
      ultimo = r.lhr;
    }
    console.log(`lighthouse ${VERSION}, ${RONDAS} rounds, 390x844, 300 orders`);
    console.log(`CLS median ${mediana(cls).toFixed(4)} (rounds: ${cls.map((c) => c.toFixed(4)).join(' ')}; goal <= 0.05)`);
    console.log(`LCP median ${Math.round(mediana(lcp))} ms (simulated mobile)`);
    const desplazados = ultimo.audits['layout-shifts']?.details?.items ?? [];
    for (const d of desplazados) console.log(`  shift ${Number(d.score).toFixed(4)} ${d.node?.selector ?? ''}`);
    process.exitCode = mediana(cls) <= 0.05 ? 0 : 1;
  } finally {
    if (chrome) await chrome.kill();
    hijo.kill('SIGTERM');
    await new Promise((r) => hijo.once('exit', r));
    rmSync(datos, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
