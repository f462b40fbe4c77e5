// Shared harness of the browser tests: the real brevion binary on a free
// loopback port with a fresh data folder, an API helper to put data in, and
// Debian's Chromium driven by playwright-core. Everything started here is
// stopped and removed again on every path, including a failed start.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const RAIZ = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const BIN = process.env.BREVION_BIN || join(RAIZ, 'build', 'brevion');
const CHROMIUM = process.env.BREVION_CHROMIUM || '/usr/bin/chromium';

// Children still running, killed if the test process leaves abruptly.
const vivos = new Set();
process.on('exit', () => {
  for (const h of vivos) h.kill('SIGKILL');
});

function puertoLibre() {
  return new Promise((ok, mal) => {
    const s = createServer();
    s.unref();
    s.on('error', mal);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

const espera = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls until the server answers HTTP, the child dies, or 15 s pass.
async function esperarServidor(url, hijo, salida) {
  const limite = Date.now() + 15000;
  while (Date.now() < limite) {
    if (hijo.exitCode !== null || hijo.signalCode !== null) {
      throw new Error(`brevion terminó al arrancar (${hijo.exitCode ?? hijo.signalCode}):\n${salida()}`);
    }
    try {
      await fetch(url + '/api/info', { signal: AbortSignal.timeout(1000) });
      return;
    } catch (_) {
      await espera(50);
    }
  }
  throw new Error(`brevion no respondió en ${url}:\n${salida()}`);
}

// Starts brevion; returns { url, puerto, datos, api, pedir, sql, detener }.
// extra: more command-line options, for example ['-taller', 'Taller Sol'].
// The shop's first-run setup is marked done, as the test's browser is the
// PC's own, unless `primerUso` keeps it for a test of that setup.
export async function arrancarServidor(extra = [], { primerUso = false } = {}) {
  if (!existsSync(BIN)) throw new Error(`no existe el binario ${BIN} (make build)`);
  const datos = mkdtempSync(join(tmpdir(), 'brevion-e2e-'));
  let hijo = null;
  const detener = async () => {
    if (hijo && hijo.exitCode === null && hijo.signalCode === null) {
      const fin = new Promise((r) => hijo.once('exit', r));
      hijo.kill('SIGTERM');
      const t = setTimeout(() => hijo.kill('SIGKILL'), 6000);
      await fin;
      clearTimeout(t);
    }
    if (hijo) vivos.delete(hijo);
    rmSync(datos, { recursive: true, force: true });
  };
  try {
    const puerto = await puertoLibre();
    const url = `http://127.0.0.1:${puerto}`;
    hijo = spawn(BIN, ['-port', String(puerto), '-data', datos, '-abrir=false', ...extra], {
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    vivos.add(hijo);
    let log = '';
    const juntar = (b) => {
      log = (log + b.toString()).slice(-20000);
    };
    hijo.stdout.on('data', juntar);
    hijo.stderr.on('data', juntar);
    await esperarServidor(url, hijo, () => log);
    if (!primerUso) {
      const r = await fetch(url + '/api/ajustes/configurado', { method: 'POST' });
      if (r.status !== 204) throw new Error(`primer uso: ${r.status} ${await r.text()}`);
    }
    return { url, puerto, datos, api: clienteApi(url), pedir: pedido(url), sql: sqlEn(datos), log: () => log, detener };
  } catch (e) {
    await detener();
    throw e;
  }
}

// Raw request: { status, cuerpo } with the body parsed as JSON when it is JSON.
function pedido(url) {
  return async (metodo, ruta, cuerpo) => {
    const r = await fetch(url + ruta, {
      method: metodo,
      headers: cuerpo === undefined ? {} : { 'Content-Type': 'application/json' },
      body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo),
    });
    const texto = await r.text();
    let json = null;
    try {
      json = texto ? JSON.parse(texto) : null;
    } catch (_) {
      json = null;
    }
    return { status: r.status, cuerpo: json, texto };
  };
}

// Seeding helper: the decoded answer, or a thrown error naming the request.
function clienteApi(url) {
  const p = pedido(url);
  return async (metodo, ruta, cuerpo) => {
    const r = await p(metodo, ruta, cuerpo);
    if (r.status < 200 || r.status > 299) {
      throw new Error(`${metodo} ${ruta} -> ${r.status} ${r.texto}`);
    }
    return r.cuerpo;
  };
}

// Runs one SQL statement on the data folder's database (sqlite3 CLI), for the
// few facts the API cannot set, such as an order's intake time.
function sqlEn(datos) {
  return (sentencia) =>
    execFileSync('sqlite3', ['-cmd', '.timeout 5000', join(datos, 'taller.db'), sentencia], {
      encoding: 'utf8',
    });
}

// `extra`: more Chromium switches, such as a fake camera's.
export async function lanzarNavegador(extra = []) {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      ...extra,
    ],
  });
}

// One server and one browser for a whole test file. The page stays open and
// is reused; abrir() reloads the app at the root. Pages the app opens in new
// tabs are recorded in `pestanas` (their address) and closed at once; any
// request that would leave the machine is refused. `tactil`: a phone's touch
// screen (taps instead of clicks).
export async function sesion({
  extra = [],
  ancho = 390,
  alto = 844,
  tactil = false,
  primerUso = false,
} = {}) {
  const srv = await arrancarServidor(extra, { primerUso });
  let navegador = null;
  try {
    navegador = await lanzarNavegador();
    const contexto = await navegador.newContext({
      viewport: { width: ancho, height: alto },
      ...(tactil ? { hasTouch: true, isMobile: true } : {}),
    });
    contexto.setDefaultTimeout(8000);
    await contexto.route(
      (u) => u.hostname !== '127.0.0.1',
      (ruta) => ruta.fulfill({ status: 200, contentType: 'text/plain', body: 'fuera de la red' }),
    );
    const pestanas = [];
    let avisar = () => {};
    const pagina = await contexto.newPage();
    contexto.on('page', async (p) => {
      if (p === pagina) return;
      await p.waitForURL(/^(?!about:blank)/, { timeout: 5000 }).catch(() => {});
      pestanas.push(p.url());
      avisar();
      await p.close().catch(() => {});
    });
    // Resolves once `n` tabs have been recorded (fails after the test timeout).
    const esperarPestanas = (n) =>
      new Promise((listo, mal) => {
        const limite = setTimeout(() => mal(new Error(`sin la pestaña ${n}: ${JSON.stringify(pestanas)}`)), 8000);
        avisar = () => {
          if (pestanas.length < n) return;
          clearTimeout(limite);
          avisar = () => {};
          listo();
        };
        avisar();
      });
    const errores = [];
    pagina.on('pageerror', (e) => errores.push(e.message));
    const abrir = async () => {
      await pagina.goto(srv.url + '/');
      await pagina.waitForLoadState('networkidle');
    };
    const cerrar = async () => {
      await navegador.close().catch(() => {});
      await srv.detener();
    };
    return { ...srv, navegador, contexto, pagina, pestanas, esperarPestanas, errores, abrir, cerrar };
  } catch (e) {
    if (navegador) await navegador.close().catch(() => {});
    await srv.detener();
    throw e;
  }
}

// The home page without the answers it comes with (on a page or a context),
// so that the start-up asks the server for them: a test of how it waits for
// them or does without. Returns the function that stops it.
export async function sinRespuestasIniciales(destino) {
  const inicio = (u) => u.pathname === '/';
  const quitar = async (ruta) => {
    const r = await ruta.fetch();
    const html = await r.text();
    const sin = html.replace(/<script type="application\/json" id="respuestas-iniciales">[\s\S]*?<\/script>\n?/, '');
    if (sin === html) throw new Error('the home page came without its answers');
    await ruta.fulfill({ status: r.status(), contentType: 'text/html; charset=utf-8', body: sin });
  };
  await destino.route(inicio, quitar);
  return () => destino.unroute(inicio, quitar);
}

// A session over a shop with one client, Ana Pérez, and one delivered order
// of her Samsung A54 (IMEI 356789012345678); `orden` adds fields to the order.
// No backup timer runs.
export async function sesionConOrdenEntregada(orden = {}) {
  const s = await sesion({ extra: ['-backup-horas', '0'] });
  try {
    const ana = await s.api('POST', '/api/clientes', { nombre: 'Ana Pérez', telefono: '0991234567' });
    await s.api('POST', '/api/ordenes', {
      cliente_id: ana.id,
      equipo: 'Celular',
      marca: 'Samsung',
      modelo: 'A54',
      imei: '356789012345678',
      problema: 'no carga',
      diagnostico: 'pin de carga cambiado',
      estado: 'entregado',
      ...orden,
    });
    return s;
  } catch (e) {
    await s.cerrar();
    throw e;
  }
}

// Waits until a predicate on the page holds; for checks that follow a debounce.
export async function hasta(pagina, fn, arg, timeout = 5000) {
  await pagina.waitForFunction(fn, arg, { timeout });
}

// Runs an action that raises one confirm(), answers it and returns its text.
// Waiting for the event (not a once-listener) ties the answer to this dialog
// alone, so an earlier dialog can never be answered twice.
export async function responderConfirmacion(pagina, accion, aceptar) {
  const dialogo = pagina.waitForEvent('dialog');
  const hecha = accion();
  const d = await dialogo;
  const pregunta = d.message();
  await (aceptar ? d.accept() : d.dismiss());
  await hecha;
  return pregunta;
}

// Waits until a toast with exactly this text is on screen.
export async function toastVisible(pagina, texto) {
  await pagina.waitForFunction(
    (t) => [...document.querySelectorAll('#toasts .toast')].some((x) => x.textContent === t),
    texto,
  );
}
