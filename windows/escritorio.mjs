// Shared by the desktop tests under Wine (windows/probar steps 4 and 6): one
// Wine prefix with a virtual desktop where Brevion is installed, and the ways
// a Windows user and Windows itself act on it.
import { execFileSync, spawnSync } from 'node:child_process';
import { closeSync, existsSync, openSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';

const WINE = '/usr/lib/wine/wine64';
export const PREFIJO = process.env.BREVION_PREFIJO;
export const WIN = process.env.BREVION_WIN; // the Windows build folder
export const PUERTO = Number(process.env.BREVION_PUERTO);
export const C = PREFIJO ? join(PREFIJO, 'drive_c') : '';
export const PROGRAMA = join(C, 'Program Files', 'Brevion');
export const DATOS = join(C, 'ProgramData', 'Brevion');
export const URL_LOCAL = `http://127.0.0.1:${PUERTO}`;

export const entorno = {
  ...process.env,
  WINEPREFIX: PREFIJO,
  WINEDEBUG: '-all',
  WINEDLLOVERRIDES: 'mscoree,mshtml=;winemenubuilder.exe=d',
  LC_ALL: 'C.UTF-8',
};

// Every Windows program of the tests writes to one file. Under Wine a
// program started by another (the installer starts Brevion, a log-on starts
// what the start-up entry names) inherits its standard output and error, so
// Brevion's log lands there rather than in brevion.log, where it goes on
// Windows; a file, not a pipe, also never keeps a call waiting for them.
const SALIDA = PREFIJO ? join(PREFIJO, 'salida-wine.txt') : '';

// A Windows program to its end; its status and what was written meanwhile.
export function wine(...args) {
  const desde = existsSync(SALIDA) ? statSync(SALIDA).size : 0;
  const fd = openSync(SALIDA, 'a');
  try {
    const r = spawnSync(WINE, args, { env: entorno, stdio: ['ignore', fd, fd], timeout: 120000 });
    return { estado: r.status, salida: readFileSync(SALIDA).subarray(desde).toString('utf8') };
  } finally {
    closeSync(fd);
  }
}

export function regQuery(clave, valor) {
  return wine('reg', 'query', clave, '/v', valor).salida;
}

// The test helper cross-built beside brevion.exe (windows/mando.cpp).
export function mando(...args) {
  return wine(join(WIN, 'obj', 'mando.exe'), ...args);
}

// Waits, up to a generous bound, for a state a user would see.
export async function esperarA(descripcion, comprobar, segundos = 90) {
  const limite = Date.now() + segundos * 1000;
  for (;;) {
    const valor = await comprobar();
    if (valor) return valor;
    if (Date.now() > limite) throw new Error(`no llegó: ${descripcion}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

export async function info() {
  try {
    const r = await fetch(URL_LOCAL + '/api/info', { signal: AbortSignal.timeout(3000) });
    return r.ok ? await r.json() : null;
  } catch {
    return null;
  }
}

export const enMarcha = () => esperarA('Brevion responde en ' + URL_LOCAL, info);
export const detenido = () => esperarA('Brevion deja el puerto', async () => !(await info()));

export async function api(metodo, ruta, cuerpo) {
  const r = await fetch(URL_LOCAL + ruta, {
    method: metodo,
    headers: cuerpo ? { 'Content-Type': 'application/json' } : {},
    body: cuerpo ? JSON.stringify(cuerpo) : undefined,
  });
  const texto = await r.text();
  return { status: r.status, cuerpo: texto ? JSON.parse(texto) : null };
}

// Brevion's process log, wherever this run of Wine sent it.
export function log() {
  return [join(DATOS, 'brevion.log'), SALIDA]
    .map((f) => (existsSync(f) ? readFileSync(f, 'utf8') : ''))
    .join('');
}

export const veces = (texto, trozo) => texto.split(trozo).length - 1;

export function sql(sentencia, archivo = join(DATOS, 'taller.db')) {
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', archivo, sentencia], {
    encoding: 'utf8',
  }).trim();
}

export function copias() {
  const d = join(DATOS, 'backups');
  return existsSync(d) ? readdirSync(d).filter((n) => n.endsWith('.db')) : [];
}

// Runs an installer silently, to its end.
export const instalar = (exe, ...args) => wine(exe, '/S', ...args);
