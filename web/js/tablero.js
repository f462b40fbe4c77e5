// The home as a work board: money owed (tap to list it), what waits for
// pickup longest, orders late in repair, new today.

import { $, esc, num, money, miles, encajar, api } from './base.js';
import { estado } from './estado.js';

// The board's lists, each with the title shown above it in place of the home's list.
const VISTAS_TABLERO = {
  cobrar: 'Pendiente por cobrar',
  listos: 'Listos para retirar · los que más esperan primero',
  atrasadas: 'En el taller hace más de {d} días',
  vencidas: 'Prometidas para hoy o antes · la promesa más antigua primero',
};
let tableroDatos = null;

// Board figures for the current state filter; the stat cards and the tiles.
export async function pintarTablero() {
  const caja = $('#ordenes-stats');
  const filtro = estado.ordenesFiltro;
  let t;
  try {
    // The figures and counts, and one order of each list (the pickup tile
    // tells how long the first has waited): the lists are paged apart.
    t = await api('/api/tablero?estado=' + encodeURIComponent(filtro) + '&limite=1');
  } catch (_) {
    caja.innerHTML = '';
    $('#ordenes-tablero').innerHTML = '';
    return;
  }
  if (filtro !== estado.ordenesFiltro || !t) return; // the filter moved on meanwhile
  tableroDatos = t;
  caja.innerHTML =
    '<button type="button" class="stat stat-verde" id="stat-cobrar">' +
    '<span class="stat-label">Pendiente por cobrar</span>' +
    `<span class="stat-valor">${esc(money(t.pendiente))}</span>` +
    `<span class="stat-pie">${esc(contar(t.con_saldo, 'orden', 'órdenes'))}</span></button>` +
    '<div class="stat stat-azul"><div class="stat-label">Nuevas hoy</div>' +
    `<div class="stat-valor">${esc(miles(t.nuevas_hoy))}</div></div>`;
  // measured with the frame's own layout, not a whole extra one of its own
  requestAnimationFrame(() => encajar($('#stat-cobrar .stat-valor')));
  const listos = num(t.listos_n);
  const atrasadas = num(t.atrasadas_n);
  const primero = (t.listos || [])[0];
  const espera = primero ? diasDesde(primero.actualizado_en) : 0;
  $('#ordenes-tablero').innerHTML =
    `<button type="button" class="tile${listos ? ' tile-aviso' : ''}" data-vista="listos">` +
    `<b>${esc(miles(listos))}</b><span>Para retirar</span>` +
    `<small>${listos && espera > 0 ? esc('la más antigua: ' + contar(espera, 'día', 'días')) : 'al día'}</small></button>` +
    `<button type="button" class="tile${atrasadas ? ' tile-alerta' : ''}" data-vista="atrasadas">` +
    `<b>${esc(miles(atrasadas))}</b><span>Atrasadas</span>` +
    `<small>${esc('más de ' + contar(t.dias_atraso, 'día', 'días'))}</small></button>` +
    htmlTileVencidas(t);
}

// Promises past their day, and those due today, of orders still to hand back.
function htmlTileVencidas(t) {
  const vencidas = num(t.vencidas_n);
  const hoy = num(t.vencen_hoy_n);
  const clase = vencidas ? ' tile-alerta' : hoy ? ' tile-aviso' : '';
  return (
    `<button type="button" class="tile tile-ancha${clase}" data-vista="vencidas">` +
    `<b>${esc(miles(vencidas))}</b><span>Vencidas</span>` +
    `<small>${hoy ? esc(contar(hoy, 'vence hoy', 'vencen hoy')) : 'ninguna vence hoy'}</small></button>`
  );
}

function contar(n, uno, varios) {
  return miles(n) + ' ' + (Number(n) === 1 ? uno : varios);
}

// Whole days from a local "YYYY-MM-DD HH:MM:SS" to now.
export function diasDesde(fecha) {
  const t = Date.parse(String(fecha ?? '').replace(' ', 'T'));
  if (!Number.isFinite(t)) return 0;
  return Math.max(0, Math.floor((Date.now() - t) / 86400000));
}

// `listar` paints the home's list again once a board list is chosen or left.
export function montarTablero(listar) {
  const elegir = (vista) => {
    mostrarVistaTablero(vista);
    listar();
  };
  $('#ordenes-stats').addEventListener('click', (ev) => {
    if (ev.target.closest('#stat-cobrar')) elegir('cobrar');
  });
  $('#ordenes-tablero').addEventListener('click', (ev) => {
    const b = ev.target.closest('[data-vista]');
    if (b) elegir(b.dataset.vista);
  });
  $('#ordenes-vista').addEventListener('click', (ev) => {
    if (ev.target.closest('.vista-quitar')) elegir('');
  });
}

// Shows one of the board's lists in place of the home list ('' goes back).
function mostrarVistaTablero(vista) {
  estado.vistaTablero = vista;
  const barra = $('#ordenes-vista');
  if (!vista) {
    barra.hidden = true;
    barra.innerHTML = '';
  } else {
    const titulo = VISTAS_TABLERO[vista].replace('{d}', String(tableroDatos?.dias_atraso ?? 7));
    barra.hidden = false;
    barra.innerHTML =
      `<span>${esc(titulo)}</span>` +
      '<button type="button" class="btn btn-secondary btn-sm vista-quitar">Ver todas</button>';
  }
}

// The route of a page of the board list `vista`, or null for the home list.
// Pages go like the orders': the same size, and the cursor the previous page
// gave (an id for the owed list, newest first; a time and an id for the two
// timed lists).
export const PAGINA_TABLERO = 60;
export function rutaVista(vista, filtro, cursor = null) {
  const sigue = cursor !== null && cursor !== undefined;
  const pagina = '&limite=' + PAGINA_TABLERO;
  if (vista === 'cobrar') {
    return (
      '/api/tablero/por-cobrar?estado=' +
      encodeURIComponent(filtro || '') +
      pagina +
      (sigue ? '&antes=' + encodeURIComponent(cursor) : '')
    );
  }
  if (vista === 'listos' || vista === 'atrasadas' || vista === 'vencidas') {
    return `/api/tablero/${vista}?` + pagina.slice(1) + (sigue ? '&despues=' + encodeURIComponent(cursor) : '');
  }
  return null;
}
