// Uploads that follow an order: its signature, photos and videos. Each one is
// kept on this device (IndexedDB holds the file itself) until the PC has it,
// so a dropped Wi-Fi, a reload or a closed tab loses nothing, and it is sent
// again on its own when the PC answers: the page opens, the browser comes
// back online, any other request gets an answer, or a timer that backs off.
//
// Never twice: each upload carries a key made once, when it is queued; the
// server keeps the key with the attachment, so a retry of an upload whose
// answer was lost gets the stored one back. A signature replaces the one
// stored, so sending it again changes nothing.

import { pedir, toast, alResponder } from './base.js';

const BASE = 'brevion-subidas';
const ALMACEN = 'subidas';

// What is waiting, by key; a mirror of the stored queue (or all there is
// where the browser keeps nothing).
const cola = new Map();
let secuencia = 0;
let cargada = null;
let dbPromesa = null;

function abrirBase() {
  if (!dbPromesa) {
    dbPromesa = new Promise((ok, mal) => {
      if (typeof indexedDB === 'undefined') return mal(new Error('sin almacenamiento'));
      const req = indexedDB.open(BASE, 1);
      req.onupgradeneeded = () => req.result.createObjectStore(ALMACEN, { keyPath: 'clave' });
      req.onsuccess = () => ok(req.result);
      req.onerror = () => mal(req.error);
    });
  }
  return dbPromesa;
}

// One request of the store, as a promise; a store that cannot be opened
// leaves the queue in memory only.
async function enAlmacen(modo, hacer) {
  try {
    const db = await abrirBase();
    return await new Promise((ok, mal) => {
      const tx = db.transaction(ALMACEN, modo);
      const req = hacer(tx.objectStore(ALMACEN));
      tx.oncomplete = () => ok(req.result);
      tx.onerror = () => mal(tx.error);
      tx.onabort = () => mal(tx.error);
    });
  } catch (_) {
    return undefined;
  }
}

// A key no other upload has: 16 random bytes. The page may be served over
// plain http on the shop's network, where randomUUID is not offered.
export function claveNueva() {
  const b = crypto.getRandomValues(new Uint8Array(16));
  return Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
}

// ---- what is pending, for the marks ----

const oyentes = new Set();

// `fn` runs on every change of the queue; returns how to stop listening.
export function alCambiarSubidas(fn) {
  oyentes.add(fn);
  return () => oyentes.delete(fn);
}

function avisar() {
  for (const fn of [...oyentes]) fn();
}

// What an order still has to upload: the signature, and how many photos and videos.
export function pendientesDe(orden) {
  const p = { firma: false, fotos: 0, videos: 0 };
  for (const e of cola.values()) {
    if (e.orden !== Number(orden)) continue;
    if (e.tipo === 'firma') p.firma = true;
    else if (String(e.mime).startsWith('video/')) p.videos++;
    else p.fotos++;
  }
  return p;
}

// The photos and videos an order still has to upload, oldest first.
export function archivosPendientes(orden) {
  return [...cola.values()]
    .filter((e) => e.orden === Number(orden) && e.tipo !== 'firma')
    .sort((a, b) => a.n - b.n);
}

export function tienePendientes(orden) {
  const p = pendientesDe(orden);
  return p.firma || p.fotos + p.videos > 0;
}

// "La firma y 2 fotos no se subieron todavía: se enviarán solas cuando vuelva
// la conexión"; empty when nothing is pending.
export function textoPendiente(p) {
  const partes = [];
  if (p.firma) partes.push('La firma');
  if (p.fotos) partes.push(p.fotos === 1 ? '1 foto' : p.fotos + ' fotos');
  if (p.videos) partes.push(p.videos === 1 ? '1 video' : p.videos + ' videos');
  if (!partes.length) return '';
  const uno = partes.length === 1 && (p.firma || p.fotos + p.videos === 1);
  const masculino = p.videos > 0;
  const lista =
    partes.length === 1 ? partes[0] : partes.slice(0, -1).join(', ') + ' y ' + partes.at(-1);
  const sola = (masculino ? 'solo' : 'sola') + (uno ? '' : 's');
  return uno
    ? `${lista} no se subió todavía: se enviará ${sola} cuando vuelva la conexión`
    : `${lista} no se subieron todavía: se enviarán ${sola} cuando vuelva la conexión`;
}

// ---- queueing ----

// Who waits for each entry sent by this page, by key.
const esperas = new Map();

async function guardar(e) {
  cola.set(e.clave, e);
  await enAlmacen('readwrite', (s) => s.put(e));
}

async function quitar(clave) {
  cola.delete(clave);
  await enAlmacen('readwrite', (s) => s.delete(clave));
}

// The order's signature to upload; a newer drawing takes the place of one
// still waiting (one key per order).
export function entradaFirma(orden, png) {
  return {
    clave: 'firma-' + Number(orden),
    orden: Number(orden),
    tipo: 'firma',
    nombre: 'firma.png',
    mime: 'image/png',
    blob: png,
    n: Date.now() * 1000 + (secuencia++ % 1000),
  };
}

export function entradaArchivo(orden, f) {
  return {
    clave: claveNueva(),
    orden: Number(orden),
    tipo: 'adjunto',
    nombre: f.name || '',
    mime: f.type || 'application/octet-stream',
    blob: f,
    n: Date.now() * 1000 + (secuencia++ % 1000),
  };
}

// A signature erased before its drawing reached the PC is not sent at all.
export async function olvidarFirma(orden) {
  const clave = 'firma-' + Number(orden);
  if (!cola.has(clave)) return;
  await quitar(clave);
  avisar();
}

// An order deleted here takes what it still had to upload with it.
export async function olvidarOrden(orden) {
  const claves = [...cola.values()].filter((e) => e.orden === Number(orden)).map((e) => e.clave);
  for (const clave of claves) await quitar(clave);
  if (claves.length) avisar();
}

// Keeps the entries on the device, then sends what is waiting. Resolves,
// for each entry, to 'ok', 'pendiente' (kept for later) or the server's
// refusal as { error }.
export async function subir(entradas) {
  await cargar();
  const resultados = entradas.map(
    (e) =>
      new Promise((ok) => {
        resolver(e.clave, 'pendiente'); // an earlier call for the same key waits no more
        esperas.set(e.clave, ok);
      }),
  );
  for (const e of entradas) await guardar(e);
  avisar();
  reintentar();
  return Promise.all(resultados);
}

// ---- sending ----

let vaciando = null;
let otraVuelta = false;
let temporizador = 0;
let espera = 5000;

function resolver(clave, resultado) {
  const ok = esperas.get(clave);
  esperas.delete(clave);
  ok?.(resultado);
}

function ruta(e) {
  const base = `/api/ordenes/${encodeURIComponent(e.orden)}`;
  if (e.tipo === 'firma') return base + '/firma';
  return (
    `${base}/adjuntos?nombre=${encodeURIComponent(e.nombre)}` +
    `&clave=${encodeURIComponent(e.clave)}`
  );
}

function descripcion(e) {
  if (e.tipo === 'firma') return 'la firma';
  const nombre = e.nombre ? ` «${e.nombre}»` : '';
  return (String(e.mime).startsWith('video/') ? 'el video' : 'la foto') + nombre;
}

// One try: 'ok', 'red' (the PC did not answer, or answered that it cannot
// now: kept), or the refusal's text (dropped: sending it again would be
// refused again).
async function enviar(e) {
  let r;
  try {
    r = await pedir(ruta(e), {
      method: 'POST',
      headers: { 'Content-Type': e.mime },
      body: e.blob,
    });
  } catch (_) {
    return 'red';
  }
  if (r.ok) return 'ok';
  if (r.status >= 500 || r.status === 401 || r.status === 408 || r.status === 429) return 'red';
  const datos = await r.json().catch(() => ({}));
  if (r.status === 404)
    return `La orden #${e.orden} ya no existe: se descartó ${descripcion(e)} que faltaba subir.`;
  return (datos && datos.error) || 'No se pudo subir';
}

// Sends what waits, oldest first, one at a time; stops at the first that the
// PC does not take now, since the rest would fail the same way.
async function vaciar() {
  const lista = [...cola.values()].sort((a, b) => a.n - b.n);
  for (const { clave } of lista) {
    const e = cola.get(clave);
    if (!e) continue; // erased meanwhile
    const r = await enviar(e);
    if (r === 'red') return false;
    // A newer drawing queued under the same key while this one went stays,
    // and its caller waits for it.
    if (cola.get(clave) !== e) continue;
    await quitar(clave);
    avisar();
    if (r === 'ok') resolver(clave, 'ok');
    else if (esperas.has(clave)) resolver(clave, { error: r });
    else toast(r, 'err'); // queued by an earlier page: nobody else tells
  }
  return true;
}

// Sends what waits, unless a round is under way (which then goes once more;
// with `volvio`, the network just came back, even after a failed try).
let volvioRed = false;
export function reintentar(volvio = false) {
  if (volvio) volvioRed = true;
  if (vaciando) {
    otraVuelta = true;
    return vaciando;
  }
  clearTimeout(temporizador);
  vaciando = (async () => {
    await cargar();
    let llego = true;
    do {
      otraVuelta = false;
      volvioRed = false;
      llego = await vaciar();
    } while (otraVuelta && (llego || volvioRed));
    return llego;
  })()
    .catch(() => false)
    .then((llego) => {
      vaciando = null;
      for (const clave of [...esperas.keys()]) if (cola.has(clave)) resolver(clave, 'pendiente');
      if (llego) espera = 5000;
      if (cola.size) {
        temporizador = setTimeout(reintentar, espera);
        espera = Math.min(espera * 2, 60000);
      }
    });
  return vaciando;
}

// Reads what an earlier page left waiting, once.
function cargar() {
  if (!cargada) {
    cargada = enAlmacen('readonly', (s) => s.getAll()).then((lista) => {
      for (const e of lista || []) if (!cola.has(e.clave)) cola.set(e.clave, e);
      secuencia = cola.size;
    });
  }
  return cargada;
}

// At start-up: what was left waiting is shown and sent.
export async function montarSubidas() {
  window.addEventListener('online', () => reintentar(true));
  // Any answer from the PC means it is reachable again.
  alResponder(() => {
    if (cola.size && !vaciando) reintentar();
  });
  await cargar();
  if (cola.size) avisar();
  reintentar();
}
