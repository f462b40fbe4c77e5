// Shared page-level pieces used by every view: escaping, money, the API call,
// toasts, field builders, the empty-state panel, drawer and modals.

import { ajustesCache, estado, nombreTaller, ponerNombreTaller } from './estado.js';
import { tomarInicial } from './iniciales.js';

// The seven order states in workflow order.
export const ESTADOS = [
  { valor: 'recibido', label: 'Recibido' },
  { valor: 'presupuestado', label: 'Presupuestado' },
  { valor: 'reparacion', label: 'En reparación' },
  { valor: 'listo', label: 'Listo para retirar' },
  { valor: 'entregado', label: 'Entregado' },
  { valor: 'garantia', label: 'Garantía' },
  { valor: 'devuelto', label: 'Devuelto sin reparar' },
];

export function estadoLabel(valor) {
  const e = ESTADOS.find((x) => x.valor === valor);
  return e ? e.label : valor;
}

export function $(sel, raiz = document) {
  return raiz.querySelector(sel);
}

export function $$(sel, raiz = document) {
  return Array.from(raiz.querySelectorAll(sel));
}

const ESC_MAPA = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

// Every text put into markup goes through here.
export function esc(v) {
  if (v === null || v === undefined) return '';
  return String(v).replace(/[&<>"']/g, (c) => ESC_MAPA[c]);
}

// A number from a number or numeric text; anything else counts as 0.
export function num(v) {
  const n = typeof v === 'number' ? v : Number(v);
  return Number.isFinite(n) ? n : 0;
}

// How amounts are written until the shop picks its own way: "$80,000.00".
const MONEDA_POR_DEFECTO = {
  moneda_simbolo: '$',
  moneda_decimales: 2,
  moneda_miles: ',',
  moneda_decimal: '.',
  moneda_espacio: false,
};

// What a shop of each country writes; the settings offer them by country.
// Keep in step with kPresets in src/moneda.cpp.
export const PRESETS_MONEDA = [
  ['593', 'Ecuador', '$', 2, ',', '.', false],
  ['52', 'México', '$', 2, ',', '.', false],
  ['57', 'Colombia', '$', 0, '.', ',', true],
  ['56', 'Chile', '$', 0, '.', ',', true],
  ['54', 'Argentina', '$', 2, '.', ',', true],
  ['598', 'Uruguay', '$', 2, '.', ',', true],
  ['591', 'Bolivia', 'Bs', 2, '.', ',', true],
  ['51', 'Perú', 'S/', 2, ',', '.', true],
].map(([codigo, pais, simbolo, decimales, miles, decimal, espacio]) => ({
  codigo,
  pais,
  moneda_simbolo: simbolo,
  moneda_decimales: decimales,
  moneda_miles: miles,
  moneda_decimal: decimal,
  moneda_espacio: espacio,
}));

// The five currency fields proposed for a calling code; the default for one
// without a preset.
export function presetMoneda(codigo) {
  const c = String(codigo ?? '').replace(/\D/g, '');
  const p = PRESETS_MONEDA.find((x) => x.codigo === c) || MONEDA_POR_DEFECTO;
  return {
    moneda_simbolo: p.moneda_simbolo,
    moneda_decimales: p.moneda_decimales,
    moneda_miles: p.moneda_miles,
    moneda_decimal: p.moneda_decimal,
    moneda_espacio: p.moneda_espacio,
  };
}

const CLAVE_MONEDA = 'brevion-moneda';

function monedaRecordada() {
  try {
    const m = JSON.parse(globalThis.localStorage?.getItem(CLAVE_MONEDA) ?? 'null');
    return m && typeof m.moneda_decimal === 'string' ? m : null;
  } catch (_) {
    return null;
  }
}

// What this browser wrote amounts with last time: until the settings arrive
// the first cards show the shop's form, not the default's.
let monedaPrevia = monedaRecordada();

// The shop's way of writing amounts: the loaded settings', else the last seen.
export function monedaActual() {
  const t = ajustesCache;
  if (t && typeof t.moneda_decimal === 'string') return t;
  return monedaPrevia || MONEDA_POR_DEFECTO;
}

// Keeps the loaded settings' way for the next start; true when what is on
// screen was written another way and must be painted again.
export function recordarMoneda() {
  const m = formaMoneda(monedaActual());
  const antes = formaMoneda(monedaPrevia || MONEDA_POR_DEFECTO);
  monedaPrevia = m;
  try {
    globalThis.localStorage?.setItem(CLAVE_MONEDA, JSON.stringify(m));
  } catch (_) {
    // private mode: the next start shows the default until the settings arrive
  }
  return JSON.stringify(m) !== JSON.stringify(antes);
}

// The five fields of a way of writing amounts, each one usable as it is.
function formaMoneda(t) {
  return {
    moneda_simbolo: String(t.moneda_simbolo ?? ''),
    moneda_decimales: Number(t.moneda_decimales) === 0 ? 0 : 2,
    moneda_miles: String(t.moneda_miles ?? ''),
    moneda_decimal: t.moneda_decimal === ',' ? ',' : '.',
    moneda_espacio: !!t.moneda_espacio,
  };
}

// An amount as the shop types it (`m` holds its marks, see monedaActual):
// the symbol and spaces are ignored; with both marks the last one is the
// decimal one; a lone mark followed by exactly three digits is a thousands
// mark unless it is the shop's decimal one ("95.000" is 95000 where the
// decimal mark is a comma, 95 where it is a point); marks repeated are
// thousands. Empty is 0; NaN when it is no amount.
export function leerMonto(texto, m = monedaActual()) {
  const decimal = m.moneda_decimal === ',' ? ',' : '.';
  let t = String(texto ?? '');
  const simbolo = String(m.moneda_simbolo ?? '').trim();
  if (simbolo) t = t.split(simbolo).join('');
  t = t.replace(/[\s$\u00a0\u202f]/g, '');
  if (!t) return 0;
  const signo = t.startsWith('-') ? -1 : 1;
  if (signo < 0) t = t.slice(1);
  if (!/^\d[\d.,]*$/.test(t) || /[.,]$/.test(t)) return NaN;
  const puntos = (t.match(/\./g) || []).length;
  const comas = (t.match(/,/g) || []).length;
  let dec = null;
  if (puntos && comas) dec = t.lastIndexOf('.') > t.lastIndexOf(',') ? '.' : ',';
  else if (puntos + comas === 1) {
    const marca = puntos ? '.' : ',';
    const tras = t.length - t.indexOf(marca) - 1;
    dec = tras === 3 && marca !== decimal ? null : marca;
  }
  const corte = dec ? t.lastIndexOf(dec) : t.length;
  const entero = t.slice(0, corte);
  const fraccion = t.slice(corte + 1);
  if (dec && entero.includes(dec)) return NaN;
  const grupos = entero.split(/[.,]/);
  if (grupos.length > 1 && (grupos[0].length > 3 || grupos.slice(1).some((g) => g.length !== 3)))
    return NaN;
  if (grupos.length > 1 && new Set(entero.replace(/\d/g, '')).size > 1) return NaN;
  const n = Number(grupos.join('') + (fraccion ? '.' + fraccion : ''));
  return Number.isFinite(n) ? signo * n : NaN;
}

// A stored amount written for a field the shop types in (see leerMonto):
// every digit, the shop's decimal mark, no grouping.
export function montoLocal(v, m = monedaActual()) {
  const t = String(num(v));
  return m.moneda_decimal === ',' ? t.replace('.', ',') : t;
}

// Thousands separated by commas in the whole part of a plain number text;
// the decimal point stays.
function agrupar(t, marca = ',') {
  const [entero, dec] = String(t).split('.');
  const signo = entero.startsWith('-') ? '-' : '';
  const digitos = signo ? entero.slice(1) : entero;
  const grupos = digitos.replace(/\B(?=(\d{3})+(?!\d))/g, marca);
  return signo + grupos + (dec !== undefined ? '.' + dec : '');
}

// An amount written the way `m` says: its symbol, its decimals (toFixed
// rounds an exact half away from zero), its marks, the minus after the
// symbol and never on a zero. The spaces do not break, so an amount never
// wraps in the middle.
export function escribirMonto(v, m) {
  const f = formaMoneda(m);
  const n = num(v);
  const t = Math.abs(n).toFixed(f.moneda_decimales);
  const [entero, fraccion] = t.split('.');
  const miles = f.moneda_miles === ' ' ? '\u00a0' : f.moneda_miles;
  const signo = n < 0 && /[1-9]/.test(t) ? '-' : '';
  const cifra =
    signo +
    (/^\d+$/.test(entero) ? agrupar(entero, miles) : entero) +
    (fraccion !== undefined ? f.moneda_decimal + fraccion : '');
  const simbolo = f.moneda_simbolo;
  return simbolo + (simbolo && f.moneda_espacio ? '\u00a0' : '') + cifra;
}

// Every amount on screen, in the shop's way; a value that is not a number counts as 0.
export function money(v) {
  return escribirMonto(v, monedaActual());
}

// Shrinks a one-line figure until it fits its box, down to `minimo` px: an
// eight-digit amount on a phone is never cut, and its box keeps its height.
export function encajar(el, minimo = 14) {
  if (!el) return;
  el.style.fontSize = '';
  let t = parseFloat(getComputedStyle(el).fontSize) || minimo;
  while (el.scrollWidth > el.clientWidth && t > minimo) {
    t -= 1;
    el.style.fontSize = t + 'px';
  }
}

// Every figure box of a freshly painted part (stat cards, small boxes).
export function encajarCifras(raiz) {
  for (const el of raiz.querySelectorAll('.stat-valor, .rep-mini-valor')) encajar(el, 13);
}

// A whole count with its thousands separated.
export function miles(n) {
  return agrupar(String(Math.trunc(num(n))));
}

export function debounce(fn, ms = 250) {
  let timer = null;
  return function (...args) {
    clearTimeout(timer);
    timer = setTimeout(() => fn.apply(this, args), ms);
  };
}

const SIN_CONEXION = 'Sin conexión con el PC del taller. Revisa el Wi-Fi y que el PC esté encendido.';

// fetch whose network failure reads in Spanish: the browser's own text
// ("Failed to fetch") means nothing to the staff.
export async function pedir(ruta, opciones) {
  let r;
  try {
    r = await fetch(ruta, opciones);
  } catch (_) {
    throw new Error(SIN_CONEXION);
  }
  alResponderPC?.();
  return r;
}

// Runs after every answer from the PC (uploads kept on the device go then).
let alResponderPC = null;
export function alResponder(fn) {
  alResponderPC = fn;
}

// The one wrapper for JSON calls to the server. Fails with the server's
// `error` text, or "Error <status>" when the answer carries none. A GET the
// page came with an answer for (at start-up) takes that one instead.
// An owner-only action refused for want of owner mode asks for the PIN in
// place (through the handler the owner module sets) and is sent once more.
let pedirPinDueno = null;
export function alFaltarDueno(fn) {
  pedirPinDueno = fn;
}

export async function api(ruta, metodo = 'GET', cuerpo, reintento = false) {
  if (metodo === 'GET') {
    const inicial = tomarInicial(ruta);
    if (inicial !== undefined) return inicial;
  }
  const opciones = { method: metodo };
  if (cuerpo !== undefined && cuerpo !== null) {
    opciones.headers = { 'Content-Type': 'application/json' };
    opciones.body = JSON.stringify(cuerpo);
  }
  const r = await pedir(ruta, opciones);
  if (r.status === 204) return null;
  let datos;
  try {
    datos = await r.json();
  } catch (_) {
    datos = {};
  }
  if (r.status === 403 && datos && datos.pin_dueno === true && !reintento && pedirPinDueno) {
    if (await pedirPinDueno(datos.error)) return api(ruta, metodo, cuerpo, true);
  }
  if (r.status < 200 || r.status > 299) {
    const msg = datos && typeof datos.error === 'string' && datos.error ? datos.error : '';
    const e = new Error(msg || 'Error ' + r.status);
    e.status = r.status; // 409: another device saved the record meanwhile
    throw e;
  }
  return datos;
}

// Two values of one form field compare as typed: texts trimmed, numbers as numbers.
function mismoValor(a, b) {
  if (typeof a === 'number' || typeof b === 'number') return num(a) === num(b);
  if (typeof a === 'boolean' || typeof b === 'boolean') return Boolean(a) === Boolean(b);
  return String(a ?? '').trim() === String(b ?? '').trim();
}

// After a refused save: the record as another device left it (`fresco`), with
// every field typed here (where `escrito` differs from `leido`, the record the
// form opened with) kept as typed. `propios` names the kept fields.
export function fusionar(leido, escrito, fresco) {
  const datos = { ...fresco };
  const propios = [];
  for (const k of Object.keys(escrito)) {
    if (k === 'version' || mismoValor(escrito[k], leido[k])) continue;
    datos[k] = escrito[k];
    propios.push(k);
  }
  return { datos, propios };
}

// A notice at the top of a form whose save was refused because another device
// changed the record; its button runs `recargar`. One notice at a time.
export function avisarConflicto(form, mensaje, recargar) {
  form.querySelector('.aviso-conflicto')?.remove();
  const aviso = document.createElement('div');
  aviso.className = 'aviso-conflicto';
  aviso.setAttribute('role', 'alert');
  aviso.innerHTML =
    `<p>${esc(mensaje)}</p>` +
    '<button type="button" class="btn btn-primary btn-sm">Recargar conservando lo escrito</button>';
  aviso.querySelector('button').addEventListener('click', async () => {
    aviso.querySelector('button').disabled = true;
    try {
      await recargar();
      aviso.remove();
      toast('Datos recargados; lo que escribiste sigue en el formulario. Revisa y guarda.');
    } catch (e) {
      aviso.querySelector('button').disabled = false;
      toast(e.message, 'err');
    }
  });
  form.prepend(aviso);
  aviso.scrollIntoView?.({ block: 'nearest' });
}

export function toast(mensaje, tipo = 'ok') {
  const t = document.createElement('div');
  t.className = tipo === 'err' ? 'toast err' : 'toast';
  t.textContent = String(mensaje ?? '');
  $('#toasts').appendChild(t);
  setTimeout(() => t.remove(), 3200);
}

// A toast with one action (such as "Deshacer"); it stays longer, so a thumb
// has the time to reach it, and goes as soon as the action is taken.
export function toastAccion(mensaje, etiqueta, accion) {
  const t = document.createElement('div');
  t.className = 'toast toast-accion';
  t.innerHTML = `<span>${esc(mensaje)}</span><button type="button" class="toast-btn">${esc(etiqueta)}</button>`;
  $('.toast-btn', t).addEventListener('click', () => {
    t.remove();
    accion();
  });
  $('#toasts').appendChild(t);
  setTimeout(() => t.remove(), 10000);
}

// Empty-state panel; the caller wires the button when it gives an id.
export function vacio(titulo, texto, botonId) {
  const boton = botonId
    ? `<button type="button" class="btn btn-primary" id="${esc(botonId)}">+ Agregar</button>`
    : '';
  return `<div class="vacio"><h3>${esc(titulo)}</h3><p>${esc(texto)}</p>${boton}</div>`;
}

// A failed load: the error's message and a "Reintentar" that runs the load again.
export function panelError(caja, e, reintentar) {
  caja.innerHTML =
    '<div class="vacio"><h3>No se pudo cargar</h3>' +
    `<p>${esc(e && e.message ? e.message : SIN_CONEXION)}</p>` +
    '<button type="button" class="btn btn-secondary btn-reintentar">Reintentar</button></div>';
  $('.btn-reintentar', caja).addEventListener('click', () => {
    caja.innerHTML = esqueletoTarjetas();
    reintentar();
  });
}

// Placeholder cards shown until a list's first answer arrives.
export function esqueletoTarjetas(n = 3) {
  const una =
    '<div class="esqueleto" aria-hidden="true"><span class="esq-linea corta"></span>' +
    '<span class="esq-linea"></span><span class="esq-linea media"></span></div>';
  return `<div class="cargando-lista" role="status" aria-label="Cargando…">${una.repeat(n)}</div>`;
}

export const SPINNER = '<div class="spinner" role="status" aria-label="Cargando…"></div>';

// Extra attributes for campo(): escaped values; true gives a bare attribute.
function atributos(extra) {
  return Object.entries(extra)
    .filter(([, v]) => v !== false && v !== null && v !== undefined)
    .map(([k, v]) => (v === true ? ` ${k}` : ` ${k}="${esc(v)}"`))
    .join('');
}

// A labelled input. Options: type (default "text"), placeholder, and any other
// attribute as name: value (for example step: '0.01', inputmode: 'decimal').
export function campo(id, label, valor = '', opciones = {}) {
  const { type = 'text', placeholder = '', ...extra } = opciones;
  const ph = placeholder ? ` placeholder="${esc(placeholder)}"` : '';
  return (
    `<div class="campo"><label for="${esc(id)}">${esc(label)}</label>` +
    `<input id="${esc(id)}" type="${esc(type)}" value="${esc(valor)}"${ph}${atributos(extra)}></div>`
  );
}

export function area(id, label, valor = '') {
  return (
    `<div class="campo"><label for="${esc(id)}">${esc(label)}</label>` +
    `<textarea id="${esc(id)}">${esc(valor)}</textarea></div>`
  );
}

// Today's date in the browser's local calendar, YYYY-MM-DD.
export function hoyISO(d = new Date()) {
  const dos = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${dos(d.getMonth() + 1)}-${dos(d.getDate())}`;
}

// "2024-03-07 10:00:00" -> "07/03/2024"; '' when there is no date.
export function fechaCorta(creado) {
  const f = String(creado ?? '').slice(0, 10);
  if (!f) return '';
  const [a, m, d] = f.split('-');
  return d && m ? `${d}/${m}/${a}` : f;
}

// Opens a page in a new tab without giving it access to this one.
export function abrirPestana(url) {
  window.open(url, '_blank', 'noopener');
}

// ---- drawer ----

let drawerCierre = null; // pending clean-up of a close

// Run once when the drawer's content goes, closed or replaced by another:
// a form forgets the draft it kept on this device.
let alSoltarDrawer = null;

export function alSoltar(fn) {
  alSoltarDrawer = fn;
}

function soltarContenido() {
  const fn = alSoltarDrawer;
  alSoltarDrawer = null;
  if (fn) fn();
}

export function abrirDrawer(titulo, cuerpoHTML, pieHTML = '', ancho = false) {
  soltarContenido();
  clearTimeout(drawerCierre);
  drawerCierre = null;
  const d = $('#drawer');
  // Reopening an open drawer replaces its content in place, without sliding again.
  const yaAbierto = drawerAbierto() && d.classList.contains('is-open');
  d.className = (ancho ? 'drawer drawer--ancho' : 'drawer') + (yaAbierto ? ' is-open' : '');
  const pie = pieHTML ? `<div class="drawer-foot">${pieHTML}</div>` : '';
  d.innerHTML =
    `<div class="drawer-head"><h2>${esc(titulo)}</h2>` +
    `<button type="button" class="drawer-x" aria-label="Cerrar">×</button></div>` +
    `<div class="drawer-body">${cuerpoHTML}</div>${pie}`;
  d.hidden = false;
  d.setAttribute('aria-hidden', 'false');
  $('#backdrop').hidden = false;
  const vez = ++estado.drawerVez;
  if (!yaAbierto) {
    void d.offsetWidth; // lay out the closed position first, so the slide-in runs
    requestAnimationFrame(() => {
      if (vez === estado.drawerVez) d.classList.add('is-open');
    });
  }
  $('.drawer-x', d).addEventListener('click', pedirCerrarDrawer);
  marcarLimpio();
  empujarCapa();
  return d;
}

// ---- unsaved work ----

// What the drawer's fields held when it opened (or were last saved); a close
// asks before throwing away anything typed since. `extraSucio` lets a form
// add what is not a field, such as a drawn signature or photos held back.
let drawerFoto = ''; // null while a form is still being filled in by its opening
let extraSucio = null;

export function ponerExtraSucio(fn) {
  extraSucio = fn;
}

function fotoCampos() {
  const d = $('#drawer');
  if (!d) return '';
  return $$('input, textarea, select', d)
    // Fields that act on their own (a backup folder, a copy to restore) are not the form's.
    .filter((el) => el.type !== 'file' && !el.hasAttribute('data-aparte'))
    .map((el) => (el.type === 'checkbox' || el.type === 'radio' ? String(el.checked) : el.value))
    .join('\u0001');
}

export function marcarLimpio() {
  drawerFoto = fotoCampos();
  extraSucio = null;
}

// Until its opening has filled it, a form holds nothing the user typed.
export function montandoDrawer() {
  drawerFoto = null;
}

export function drawerSucio() {
  if (!drawerAbierto() || drawerFoto === null) return false;
  return fotoCampos() !== drawerFoto || (typeof extraSucio === 'function' && extraSucio());
}

// Closes the drawer unless it holds unsaved changes the user wants to keep.
export function pedirCerrarDrawer() {
  if (!drawerAbierto()) return true;
  if (drawerSucio() && !confirm('Hay cambios sin guardar. ¿Cerrar y descartarlos?')) return false;
  cerrarDrawer();
  return true;
}

function drawerAbierto() {
  const d = $('#drawer');
  return !!d && !d.hidden && d.getAttribute('aria-hidden') === 'false';
}

export function cerrarDrawer() {
  if (!drawerAbierto()) return;
  soltarContenido();
  const d = $('#drawer');
  estado.drawerVez++;
  d.classList.remove('is-open');
  d.setAttribute('aria-hidden', 'true');
  $('#backdrop').hidden = true;
  extraSucio = null;
  soltarCapa();
  clearTimeout(drawerCierre);
  drawerCierre = setTimeout(() => {
    drawerCierre = null;
    d.hidden = true;
    d.innerHTML = '';
    d.className = 'drawer';
  }, 200);
}

// ---- modals ----

// Appends a modal above everything (the drawer included) and returns its
// overlay. Options: id (of the overlay), ancho (max width in px), cerrarAlFondo
// (a click on the veil outside the dialog closes it). The "×" always closes it.
export function abrirModal(titulo, cuerpoHTML, pieHTML = '', opciones = {}) {
  const ov = document.createElement('div');
  ov.className = 'modal-overlay';
  if (opciones.id) ov.id = opciones.id;
  const cabeza = titulo
    ? `<div class="modal-head"><h3>${esc(titulo)}</h3>` +
      `<button type="button" class="modal-x" aria-label="Cerrar">×</button></div>`
    : '';
  const pie = pieHTML ? `<div class="modal-foot">${pieHTML}</div>` : '';
  ov.innerHTML =
    `<div class="modal" role="dialog" aria-modal="true">${cabeza}` +
    `<div class="modal-body">${cuerpoHTML}</div>${pie}</div>`;
  const m = $('.modal', ov);
  if (opciones.ancho) m.style.maxWidth = opciones.ancho + 'px';
  const x = $('.modal-x', ov);
  if (x) x.addEventListener('click', () => quitarModal(ov));
  if (opciones.cerrarAlFondo) {
    ov.addEventListener('click', (e) => {
      if (e.target === ov) quitarModal(ov);
    });
  }
  document.body.appendChild(ov);
  empujarCapa();
  return ov;
}

export function quitarModal(ov) {
  if (!ov) return;
  ov.remove();
  soltarCapa();
}

// ---- the back button ----

// While a drawer or modal is open, one history entry of our own sits on top,
// so the phone's back button closes the layer instead of leaving the app.
// Closing by other means takes the entry back off.
let capaEnHistoria = false;
let popPropio = false;

function hayCapa() {
  return drawerAbierto() || !!$('.modal-overlay');
}

function empujarCapa() {
  if (capaEnHistoria || popPropio) return;
  history.pushState({ brevionCapa: true }, '');
  capaEnHistoria = true;
}

function soltarCapa() {
  if (!capaEnHistoria || hayCapa()) return;
  capaEnHistoria = false;
  popPropio = true;
  history.back();
}

export function alVolver() {
  if (popPropio) {
    // our own back after a close; a layer opened meanwhile gets its entry now
    popPropio = false;
    if (hayCapa()) empujarCapa();
    return;
  }
  capaEnHistoria = false;
  const modales = $$('.modal-overlay');
  if (modales.length) {
    modales[modales.length - 1].remove();
  } else if (drawerAbierto() && !pedirCerrarDrawer()) {
    // kept open: the entry goes back so the next back press asks again
  }
  if (hayCapa()) empujarCapa();
}

// ---- views and brand ----

export function aplicarMarca(nombre, tieneLogo) {
  ponerNombreTaller(nombre);
  const n = nombreTaller;
  $('#taller-nombre').textContent = n || 'Brevion';
  document.title = n ? n + ' · Brevion' : 'Brevion';
  $('#brand-mark').innerHTML = tieneLogo
    ? `<img src="/api/logo?t=${Date.now()}" alt="">`
    : ICONOS.llave;
}

// ---- messaging link ----

// Brand and model joined, empty ones left out; else the device type; else ''.
export function textoEquipo(o) {
  const bm = [o.marca, o.modelo]
    .map((s) => String(s ?? '').trim())
    .filter(Boolean)
    .join(' ');
  return bm || String(o.equipo ?? '').trim();
}

// National significant number lengths from each country's numbering plan.
const LARGO_NACIONAL = { 54: 10, 56: 9, 57: 10, 52: 10, 593: 9, 51: 9, 591: 8, 598: 8 };

// The national number of a phone for the shop's country `cc`: digits without
// international, trunk and mobile prefixes (Argentina's 9 and 15, Mexico's
// former 1). Another country's number in international form is kept whole,
// with "+". The server keys and searches phones by the same rule.
export function telefonoNacional(tel, cc) {
  const texto = String(tel ?? '');
  const pais = String(cc ?? '').replace(/\D/g, '');
  let d = texto.replace(/\D/g, '');
  let internacional = texto.trim().startsWith('+');
  if (!internacional && d.startsWith('00')) {
    d = d.slice(2);
    internacional = true;
  }
  const largo = LARGO_NACIONAL[pais] || 0;
  if (internacional) {
    if (!pais || !d.startsWith(pais)) return '+' + d;
    d = d.slice(pais.length);
  } else if (largo && d.startsWith(pais) && [largo, largo + 1].includes(d.length - pais.length)) {
    d = d.slice(pais.length);
    internacional = true;
  }
  if (internacional) {
    const movil = (pais === '54' && d.startsWith('9')) || (pais === '52' && d.startsWith('1'));
    return movil && d.length === largo + 1 ? d.slice(1) : d;
  }
  if (pais === '52') {
    for (const p of ['044', '045', '01']) if (d.startsWith(p) && d.length === largo + p.length) d = d.slice(p.length);
  } else if (d.startsWith('0')) d = d.slice(1);
  if (pais === '54') {
    if (d.length === 12) {
      for (const pos of [2, 3, 4]) {
        if (d.slice(pos, pos + 2) === '15') {
          d = d.slice(0, pos) + d.slice(pos + 2);
          break;
        }
      }
    } else if (d.length === 10 && d.startsWith('15')) d = d.slice(2);
  }
  return d;
}

// The number a click-to-chat link wants: country code and national number;
// Argentina's mobiles take a 9 after 54. One already international is kept.
export function normalizarTel(tel, cc) {
  const pais = String(cc ?? '').replace(/\D/g, '');
  const n = telefonoNacional(tel, pais);
  if (!n || n === '+') return '';
  if (n.startsWith('+')) return n.slice(1);
  if (!pais) return n;
  return (pais === '54' ? '549' : pais) + n;
}

export const WA_BASE = 'https://wa.me/';

// The click-to-chat link with the order's pre-written status message.
export function waHref(o, taller, tel) {
  const ajustes = taller || {};
  const tienda = String(ajustes.nombre ?? '').trim() || 'Taller';
  const cliente = String(o.cliente_nombre ?? '').trim();
  const saludo = cliente ? 'Hola ' + cliente + ', ' : 'Hola, ';
  const costo = num(o.costo);
  const abono = num(o.abono);
  const diag = String(o.diagnostico ?? '').trim();
  const telTaller = String(ajustes.telefono ?? '').trim();
  const lineas = [
    `*${tienda}* — Orden #${o.id}`,
    `${saludo}el estado de tu ${textoEquipo(o) || 'equipo'}:`,
    'Estado: ' + estadoLabel(o.estado),
  ];
  // The diagnosis is the shop's internal note unless it chose to send it.
  if (diag && ajustes.mensaje_diagnostico === true) lineas.push('Trabajo: ' + diag);
  lineas.push(
    `Total: ${money(costo)} · Abonado: ${money(abono)} · Saldo: ${money(costo - abono)}`,
  );
  if (telTaller) lineas.push('Consultas: ' + telTaller);
  const numero = normalizarTel(tel, ajustes.codigo_pais);
  return WA_BASE + numero + '?text=' + encodeURIComponent(lineas.join('\n'));
}

// ---- line icons (24×24, stroke in currentColor) ----

function icono(trazos, tam = 22, grosor = 1.8) {
  return (
    `<svg viewBox="0 0 24 24" width="${tam}" height="${tam}" fill="none" stroke="currentColor" ` +
    `stroke-width="${grosor}" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">` +
    `${trazos}</svg>`
  );
}

export const ICONOS = {
  llave:
    '<svg class="llave" viewBox="0 0 24 24" width="26" height="26" fill="none" stroke="#2bd4ff" ' +
    'stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">' +
    '<path d="M14.7 6.3a4 4 0 0 0-5.4 5.1L3.6 17.1a1.6 1.6 0 0 0 2.3 2.3l5.7-5.7a4 4 0 0 0 5.1-5.4' +
    'l-2.5 2.5-2.2-.5-.5-2.2z"/></svg>',
  qr: icono(
    '<rect x="3.5" y="3.5" width="6.5" height="6.5" rx="1.2"/><rect x="14" y="3.5" width="6.5" ' +
      'height="6.5" rx="1.2"/><rect x="3.5" y="14" width="6.5" height="6.5" rx="1.2"/>' +
      '<path d="M14 14h2.5v2.5H14zM18 18h2.5v2.5H18zM14 20.5h1M20.5 14v1.5"/>',
  ),
  engranaje: icono(
    '<circle cx="12" cy="12" r="3"/><path d="M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 ' +
      '2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 ' +
      '0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 ' +
      '0 0 0-1.5-1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 ' +
      '1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 ' +
      '1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 ' +
      '0 0 1.5 1H21a2 2 0 1 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1z"/>',
  ),
  casa: icono('<path d="M3.5 11 12 4l8.5 7"/><path d="M5.5 9.5V20h13V9.5"/><path d="M10 20v-5h4v5"/>'),
  persona: icono('<circle cx="12" cy="8" r="4"/><path d="M4.5 20.5a7.5 7.5 0 0 1 15 0"/>'),
  mas: icono('<path d="M12 5v14M5 12h14"/>', 26, 2.6),
  barras: icono('<path d="M4 20h16"/><path d="M7 16v-5M12 16V6M17 16v-8"/>'),
  caja: icono(
    '<path d="M3.5 7.5 12 3.5l8.5 4v9L12 20.5l-8.5-4z"/><path d="M3.5 7.5 12 11.5l8.5-4M12 ' +
      '11.5v9"/>',
  ),
  lupa: icono('<circle cx="11" cy="11" r="6.5"/><path d="m20 20-4.3-4.3"/>'),
  impresora: icono(
    '<path d="M7 9V3.5h10V9"/><rect x="3.5" y="9" width="17" height="8" rx="2"/>' +
      '<path d="M7 14h10v6.5H7z"/>',
    18,
  ),
  documento: icono(
    '<path d="M14 3.5H6.5v17h11V7z"/><path d="M14 3.5V7h3.5M9 12h6M9 16h6"/>',
    18,
  ),
  hecho:
    '<svg viewBox="0 0 48 48" width="48" height="48" fill="none" stroke="#22c55e" stroke-width="3.2" ' +
    'stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><circle cx="24" cy="24" r="20"/>' +
    '<path d="m15 24.5 6.5 6.5L33.5 18"/></svg>',
  play: '<svg viewBox="0 0 24 24" width="22" height="22" fill="currentColor" aria-hidden="true"><path d="M8 5.5v13l10.5-6.5z"/></svg>',
  entregar: icono('<path d="M4 12.5 9 17.5 20 6.5"/>', 18, 2.2),
  flecha: icono('<path d="M5 12h14M13 6l6 6-6 6"/>', 18, 2),
  abajo: icono('<path d="m6 9 6 6 6-6"/>', 14, 2.2),
  telefono: icono(
    '<path d="M5 4h3.5l1.5 4-2 1.5a11 11 0 0 0 6.5 6.5l1.5-2 4 1.5V19a2 2 0 0 1-2 2A16 16 0 0 1 3 6a2 ' +
      '2 0 0 1 2-2z"/>',
    18,
  ),
  whatsapp: icono(
    '<path d="M4 20l1.3-4A8 8 0 1 1 8.4 19z"/><path d="M9 9.2c.2 2.6 2.3 4.8 5 5.2l1.1-1.2-1.7-.9' +
      '-.8.8a4 4 0 0 1-2-2l.8-.8-.8-1.7z"/>',
    18,
  ),
};
