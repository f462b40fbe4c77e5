// Orders home: stat cards, state chips with counters, search and order cards.

import {
  ESTADOS,
  estadoLabel,
  $,
  $$,
  esc,
  num,
  money,
  api,
  toast,
  vacio,
  panelError,
  esqueletoTarjetas,
  fechaCorta,
  hoyISO,
  abrirPestana,
  textoEquipo,
  waHref,
  ICONOS,
} from './base.js';
import { estado, ajustesCache } from './estado.js';
import { pintarTablero, rutaVista } from './tablero.js';
import { botonSiguiente, cambiarEstadoRapido, abrirMenuEstados, abrirEntrega } from './acciones.js';
import { abrirOrden, alCambiarOrden, alBorrarOrden } from './eventos.js';
import { tienePendientes, pendientesDe, textoPendiente, alCambiarSubidas } from './subidas.js';
import { abrirEscaner, FORMATOS } from './escaner.js';

// Refreshes the whole view; the three loads run together.
export function cargarOrdenes() {
  pintarCargandoOrdenes();
  return Promise.all([cargarResumen(), pintarStats(), listarOrdenes()]);
}

// Builds the chips once and wires them: a chip sets the filter and reloads the list.
export function renderChips() {
  const chips = [{ valor: '', label: 'Todas', clave: 'total' }].concat(
    ESTADOS.map((e) => ({ valor: e.valor, label: e.label, clave: e.valor })),
  );
  const caja = $('#ordenes-filtros');
  caja.innerHTML = chips
    .map(
      (c) =>
        `<button type="button" class="chip${c.valor === estado.ordenesFiltro ? ' is-active' : ''}"` +
        ` data-estado="${esc(c.valor)}">${esc(c.label)}` +
        `<span class="count" data-clave="${esc(c.clave)}"></span></button>`,
    )
    .join('');
  caja.addEventListener('click', (ev) => {
    const chip = ev.target.closest('.chip');
    if (!chip) return;
    estado.ordenesFiltro = chip.dataset.estado;
    $$('.chip', caja).forEach((c) => c.classList.toggle('is-active', c === chip));
    // the money owed follows the filter; a board list stays open, narrowed by it
    pintarStats();
    listarOrdenes();
  });
}

function ponerContador(clave, n) {
  const el = $(`#ordenes-filtros .count[data-clave="${clave}"]`);
  if (el) el.textContent = String(n);
}

// Until the first answers arrive the view shows placeholders, never a "0"
// or an empty list that would read as a shop with no orders.
function pintarCargandoOrdenes() {
  const stats = $('#ordenes-stats');
  if (!stats.firstElementChild) {
    stats.innerHTML =
      '<div class="stat stat-verde"><div class="stat-label">Pendiente por cobrar</div>' +
      '<div class="stat-valor"><span class="esq-valor"></span></div>' +
      '<span class="stat-pie">&nbsp;</span></div>' +
      '<div class="stat stat-azul"><div class="stat-label">Nuevas hoy</div>' +
      '<div class="stat-valor"><span class="esq-valor"></span></div></div>';
  }
  // The tiles too: arriving later, they would push the list down.
  const tablero = $('#ordenes-tablero');
  if (!tablero.firstElementChild) {
    const tile = (etiqueta, clase = '') =>
      `<div class="tile tile-esq${clase}" aria-hidden="true"><span class="esq-linea"></span>` +
      `<span>${etiqueta}</span><small>&nbsp;</small></div>`;
    tablero.innerHTML = tile('Para retirar') + tile('Atrasadas') + tile('Vencidas', ' tile-ancha');
  }
  const lista = $('#ordenes-lista');
  if (!lista.firstElementChild) lista.innerHTML = esqueletoTarjetas();
}

// Chip counters from the counts by state; a failure keeps what they showed.
async function cargarResumen() {
  let r;
  try {
    r = await api('/api/resumen');
  } catch (_) {
    return;
  }
  if (!r || typeof r !== 'object') return;
  let total = 0;
  for (const e of ESTADOS) {
    const n = num(r[e.valor]);
    total += n;
    ponerContador(e.valor, n);
  }
  ponerContador('total', total);
}

// The stat cards and the board's tiles come from the server's board: money
// owed by orders that really owe (returned ones never do), for the filter.
function pintarStats() {
  return pintarTablero();
}

const PAGINA_ORDENES = 60;

// Query of one page of the list: estado first, then the search (the server's
// wide search: device, IMEI, fault, client, phone, order number), the page
// size and the cursor of the page when it is not the first.
export function rutaOrdenes(filtro, buscar, antes = null) {
  const partes = [];
  if (filtro) partes.push('estado=' + encodeURIComponent(filtro));
  if (buscar) partes.push('buscar=' + encodeURIComponent(buscar));
  partes.push('limite=' + PAGINA_ORDENES);
  if (antes !== null && antes !== undefined) partes.push('antes=' + encodeURIComponent(antes));
  return '/api/ordenes?' + partes.join('&');
}

// The route of a page of the list shown: the board's list chosen, or the orders.
function rutaPagina(cursor = null) {
  return (
    rutaVista(estado.vistaTablero, estado.ordenesFiltro, cursor) ??
    rutaOrdenes(estado.ordenesFiltro, estado.ordenesBuscar, cursor)
  );
}

let ordenesPeticion = 0;

// Loads the first page for the current search and filter, or of the board
// list chosen, and paints it. An answer overtaken by a newer request is dropped,
// so fast typing never repaints old results.
export async function listarOrdenes() {
  const caja = $('#ordenes-lista');
  const vez = ++ordenesPeticion;
  let ordenes;
  let siguiente = null;
  try {
    const pagina = await api(rutaPagina());
    ordenes = pagina && Array.isArray(pagina.ordenes) ? pagina.ordenes : [];
    if (pagina && pagina.hay_mas) siguiente = pagina.siguiente;
  } catch (e) {
    if (vez !== ordenesPeticion) return;
    olvidarTarjetas();
    panelError(caja, e, () => cargarOrdenes());
    return;
  }
  if (vez !== ordenesPeticion) return;
  if (!Array.isArray(ordenes) || ordenes.length === 0) {
    olvidarTarjetas();
    pintarOrdenesVacio(caja);
    return;
  }
  pintarTarjetas(caja, ordenes, siguiente, vez);
}

// Cards are painted in batches as the list nears its end on screen, and the
// next page is asked for when the batches reach the end of what came: the
// home costs the same with fifty orders kept or fifty thousand. One click
// handler on the list serves every card.
const LOTE_TARJETAS = 60;
// The first batch only fills a screen or two: on a slow phone laying out a
// whole page of cards delayed the first ones, and a search's answer with them.
const PRIMER_LOTE = 16;
const listaVacia = () => ({
  ordenes: [],
  porId: new Map(),
  pintadas: 0,
  siguiente: null,
  vez: 0,
  pidiendo: false,
});
let listaPintada = listaVacia();
let observadorLista = null;

// A panel replaces the cards: batches and pages of the old list must not follow it.
function olvidarTarjetas() {
  observadorLista?.disconnect();
  listaPintada = listaVacia();
}

function pintarTarjetas(caja, ordenes, siguiente = null, vez = 0) {
  observadorLista?.disconnect();
  listaPintada = {
    ...listaVacia(),
    ordenes,
    porId: new Map(ordenes.map((o) => [String(o.id), o])),
    siguiente,
    vez,
  };
  caja.innerHTML = '';
  caja.onclick = (ev) => {
    const card = ev.target.closest('article.order');
    if (card) clickOrden(ev, listaPintada.porId.get(card.dataset.id));
  };
  // A card opens from the keyboard too; its own buttons keep their keys.
  caja.onkeydown = (ev) => {
    if (ev.key !== 'Enter' && ev.key !== ' ') return;
    const card = ev.target.closest('article.order');
    if (!card || ev.target !== card) return;
    ev.preventDefault();
    abrirOrden(Number(card.dataset.id));
  };
  pintarLote(caja);
}

// The next page joins the list. An order already shown is not painted twice
// (the cursor keeps pages apart; this guards a card put on top by a save).
async function cargarPaginaSiguiente(caja, l) {
  if (l.pidiendo || l.siguiente === null) return;
  l.pidiendo = true;
  let pagina;
  try {
    pagina = await api(rutaPagina(l.siguiente));
  } catch (e) {
    l.pidiendo = false;
    if (l === listaPintada) toast(e.message, 'err');
    return;
  }
  l.pidiendo = false;
  if (l !== listaPintada || l.vez !== ordenesPeticion) return;
  const llegadas = pagina && Array.isArray(pagina.ordenes) ? pagina.ordenes : [];
  const nuevas = llegadas.filter((o) => !l.porId.has(String(o.id)));
  for (const o of nuevas) l.porId.set(String(o.id), o);
  l.ordenes = l.ordenes.concat(nuevas);
  l.siguiente = pagina && pagina.hay_mas ? pagina.siguiente : null;
  pintarLote(caja);
}

function pintarLote(caja) {
  const l = listaPintada;
  const lote = l.pintadas === 0 ? PRIMER_LOTE : LOTE_TARJETAS;
  const hasta = Math.min(l.ordenes.length, l.pintadas + lote);
  caja.insertAdjacentHTML('beforeend', l.ordenes.slice(l.pintadas, hasta).map(filaOrden).join(''));
  l.pintadas = hasta;
  observadorLista?.disconnect();
  if (l.pintadas >= l.ordenes.length && l.siguiente === null) return;
  const seguir = () =>
    l.pintadas < l.ordenes.length ? pintarLote(caja) : cargarPaginaSiguiente(caja, l);
  if (typeof IntersectionObserver !== 'function') return seguir();
  // The next batch (or page) is on its way while the last card is still a
  // screen or so away.
  observadorLista = new IntersectionObserver(
    (vistas) => {
      if (l === listaPintada && vistas.some((v) => v.isIntersecting)) seguir();
    },
    { rootMargin: '0px 0px 1200px 0px' },
  );
  observadorLista.observe(caja.lastElementChild);
}

// What a barcode reader types into the search when it reads a ticket's QR
// (the number, or "#" and the number) or a device label's (the address with
// ?orden=N): the order's number, or null for anything else, such as a phone.
export function ordenEscaneada(texto) {
  const t = String(texto ?? '').trim();
  const m = /^#?([1-9]\d{0,8})$/.exec(t) || /^https?:\/\/[^\s]*[?&]orden=([1-9]\d{0,8})(?:&|#|$)/.exec(t);
  return m ? Number(m[1]) : null;
}

// Opens the order a read text names (typed by a USB reader or read by the
// camera): true when it opened, or why not, in words for the scanner.
export async function abrirOrdenLeida(texto) {
  const id = ordenEscaneada(texto);
  if (id === null) return 'Ese código no es de una orden. Escanea el QR de la etiqueta o del ticket.';
  try {
    await api(`/api/ordenes/${id}`);
  } catch (e) {
    return e.status === 404 ? `No hay ninguna orden #${id}.` : e.message;
  }
  abrirOrden(id);
  return true;
}

// A reader ends what it reads with Enter: an order that exists opens, and the
// search box is cleared; otherwise the text stays a search.
export function montarLectorOrdenes(input) {
  input.addEventListener('keydown', async (ev) => {
    if (ev.key !== 'Enter' || ordenEscaneada(input.value) === null) return;
    ev.preventDefault();
    const leido = input.value;
    if ((await abrirOrdenLeida(leido)) !== true) return;
    input.value = '';
    input.dispatchEvent(new Event('input'));
  });
}

// The home's scan button: the camera reads a label's or a ticket's QR, and
// its order opens as if a USB reader had typed it.
export function montarEscanerOrdenes(boton) {
  boton.addEventListener('click', () =>
    abrirEscaner({
      titulo: 'Escanear orden',
      objeto: 'QR de la etiqueta del equipo o del ticket',
      formatos: FORMATOS.orden,
      alLeer: abrirOrdenLeida,
    }),
  );
}

// The list follows what the other views do to orders.
export function montarListaOrdenes() {
  alCambiarOrden(actualizarOrdenEnLista);
  alBorrarOrden(quitarOrdenDeLista);
}

// A saved or changed order repaints its own card in place, and a new one goes
// on top when the list shows every order: the list is not loaded again.
// Counters and figures are asked for anew. A board list is asked for again
// from its first page (the order may have left it).
export function actualizarOrdenEnLista(o) {
  if (!o || estado.vistaTablero) return cargarOrdenes();
  cargarResumen();
  pintarStats();
  const caja = $('#ordenes-lista');
  const l = listaPintada;
  const clave = String(o.id);
  if (l.porId.has(clave)) {
    if (estado.ordenesFiltro && o.estado !== estado.ordenesFiltro) return quitarDeLista(clave);
    l.porId.set(clave, o);
    l.ordenes = l.ordenes.map((x) => (String(x.id) === clave ? o : x));
    const card = caja.querySelector(`article.order[data-id="${CSS.escape(clave)}"]`);
    if (card) card.outerHTML = filaOrden(o);
    return;
  }
  const arriba = l.ordenes.length > 0 && Number(o.id) > Number(l.ordenes[0].id);
  if (estado.ordenesBuscar || estado.ordenesFiltro || l.vez === 0 || !arriba) {
    // an older order on a page not loaded yet comes with its page
    const masVieja = l.ordenes.length > 0 && Number(o.id) < Number(l.ordenes.at(-1).id);
    if (!(masVieja && l.siguiente !== null && !estado.ordenesBuscar && !estado.ordenesFiltro))
      listarOrdenes();
    return;
  }
  l.porId.set(clave, o);
  l.ordenes = [o].concat(l.ordenes);
  l.pintadas++;
  caja.insertAdjacentHTML('afterbegin', filaOrden(o));
}

// A deleted order's card leaves the list.
export function quitarOrdenDeLista(id) {
  if (estado.vistaTablero) return cargarOrdenes();
  cargarResumen();
  pintarStats();
  quitarDeLista(String(id));
}

function quitarDeLista(clave) {
  const l = listaPintada;
  if (!l.porId.has(clave)) return;
  l.porId.delete(clave);
  const i = l.ordenes.findIndex((x) => String(x.id) === clave);
  if (i >= 0) {
    l.ordenes.splice(i, 1);
    if (i < l.pintadas) l.pintadas--;
  }
  $(`#ordenes-lista article.order[data-id="${CSS.escape(clave)}"]`)?.remove();
  if (l.ordenes.length === 0) listarOrdenes();
}

function pintarOrdenesVacio(caja) {
  if (estado.vistaTablero) {
    caja.innerHTML = vacio('Nada pendiente', 'No hay órdenes en esta lista.');
    return;
  }
  if (estado.ordenesBuscar || estado.ordenesFiltro) {
    caja.innerHTML = vacio('Sin resultados', 'Prueba con otra búsqueda o quita el filtro.');
    return;
  }
  caja.innerHTML = vacio(
    'Aún no hay órdenes',
    'Registra el primer equipo que entró al taller.',
    'nueva-orden-vacio',
  );
  $('#nueva-orden-vacio').addEventListener('click', () => abrirOrden(null));
}

// A card's buttons print, message, change the state or deliver; anywhere
// else opens the order form.
function clickOrden(ev, o) {
  if (!o) return;
  const accion = ev.target.closest('[data-accion]');
  const a = accion ? accion.dataset.accion : '';
  if (a === 'print') abrirPestana(`/orden/${encodeURIComponent(o.id)}/comprobante`);
  else if (a === 'wa') abrirPestana(waHref(o, ajustesCache, o.cliente_tel));
  else if (a === 'siguiente') cambiarEstadoRapido(o, accion.dataset.estado);
  else if (a === 'estados') abrirMenuEstados(o);
  else if (a === 'entregar') abrirEntrega(o);
  else abrirOrden(o.id);
}

// An order whose signature or photos are still only on this device says so.
function marcaPendiente(id) {
  if (!tienePendientes(id)) return '';
  const texto = textoPendiente(pendientesDe(id));
  return `<span class="marca-pendiente" title="${esc(texto)}">pendiente</span>`;
}

// The marks follow the uploads as they go, without repainting the cards.
export function montarMarcasPendientes() {
  alCambiarSubidas(() => {
    for (const card of $$('#ordenes-lista article.order')) {
      const actual = $('.order-head .marca-pendiente', card);
      const nueva = marcaPendiente(card.dataset.id);
      if (!nueva) actual?.remove();
      else if (actual) actual.outerHTML = nueva;
      else $('.order-num', card).insertAdjacentHTML('afterend', nueva);
    }
  });
}

// The promise of an order still to be handed back, against `hoy`
// (YYYY-MM-DD): overdue, due today, or the day it is due; null when there is
// none or the device already went back.
export function marcaPrometida(o, hoy = hoyISO()) {
  const f = String(o.fecha_prometida ?? '');
  if (!/^\d{4}-\d{2}-\d{2}$/.test(f) || o.estado === 'entregado' || o.estado === 'devuelto')
    return null;
  const dia = `${f.slice(8, 10)}/${f.slice(5, 7)}`;
  if (f < hoy) return { clase: 'vencida', texto: 'Vencida ' + dia };
  if (f === hoy) return { clase: 'hoy', texto: 'Vence hoy' };
  return { clase: 'futura', texto: 'Para el ' + dia };
}

function htmlPrometida(o) {
  const m = marcaPrometida(o);
  if (!m) return '';
  const titulo = 'Prometida para el ' + fechaCorta(o.fecha_prometida);
  return `<span class="prometida prometida-${m.clase}" title="${esc(titulo)}">${esc(m.texto)}</span>`;
}

// The HTML of one order card.
export function filaOrden(o) {
  const equipo = textoEquipo(o) || 'Equipo';
  const cliente = String(o.cliente_nombre ?? '').trim();
  const fecha = fechaCorta(o.creado_en);
  const imei = String(o.imei ?? '').trim();
  const principal = cliente || equipo;
  let segunda = cliente ? equipo : String(o.problema ?? '').trim() || '—';
  if (imei) segunda += ' · IMEI ' + imei;
  const costo = num(o.costo);
  const abono = num(o.abono);
  const falta = costo - abono;
  const claseCobrado = abono !== 0 ? 'verde' : 'apagado';
  const claseFalta = falta > 0 && money(falta) !== money(0) ? 'rojo' : 'apagado';
  return (
    `<article class="order" data-id="${esc(o.id)}" tabindex="0" aria-label="Orden #${esc(o.id)}">` +
    `<div class="order-head"><span class="order-num">#${esc(o.id)}${fecha ? ' · ' + esc(fecha) : ''}</span>` +
    marcaPendiente(o.id) +
    htmlPrometida(o) +
    `<button type="button" class="status ${esc(o.estado)}" data-accion="estados" ` +
    `title="Cambiar estado">${esc(estadoLabel(o.estado))}${ICONOS.abajo}</button></div>` +
    `<div class="order-main">${esc(principal)}</div>` +
    `<div class="order-sub">${esc(segunda)}</div>` +
    `<div class="order-money">` +
    `<div><span>Total</span><b>${esc(money(costo))}</b></div>` +
    `<div><span>Cobrado</span><b class="${claseCobrado}">${esc(money(abono))}</b></div>` +
    `<div><span>Falta</span><b class="${claseFalta}">${esc(money(falta))}</b></div>` +
    `</div>` +
    `<div class="order-btns">` +
    `<button type="button" class="btn btn-wa" data-accion="wa">${ICONOS.whatsapp}WhatsApp</button>` +
    `<button type="button" class="btn btn-ghost" data-accion="print">${ICONOS.impresora}Imprimir</button>` +
    botonSiguiente(o) +
    `</div></article>`
  );
}
