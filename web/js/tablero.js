// The home as a work board: money owed (tap to list it), what waits for
// pickup longest, orders late in repair, new today; and the one-tap actions
// of an order card: next state, any state, delivery collecting the balance.

import {
  ESTADOS,
  estadoLabel,
  $,
  esc,
  num,
  money,
  miles,
  encajar,
  api,
  toast,
  campo,
  abrirPestana,
  abrirModal,
  quitarModal,
  textoEquipo,
  waHref,
  ICONOS,
} from './base.js';
import { estado, ajustesCache } from './estado.js';
import { listarOrdenes, actualizarOrdenEnLista } from './ordenes.js';
import { abrirDevolucion } from './orden-extras.js';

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
  $('#stat-cobrar').addEventListener('click', () => mostrarVistaTablero('cobrar'));
  encajar($('#stat-cobrar .stat-valor'));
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

export function montarTablero() {
  $('#ordenes-tablero').addEventListener('click', (ev) => {
    const b = ev.target.closest('[data-vista]');
    if (b) mostrarVistaTablero(b.dataset.vista);
  });
  $('#ordenes-vista').addEventListener('click', (ev) => {
    if (ev.target.closest('.vista-quitar')) mostrarVistaTablero('');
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
  listarOrdenes();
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

// ---- one-tap state changes ----

// The usual next step of each state; "listo" goes on by delivery.
const SIGUIENTE = {
  recibido: 'presupuestado',
  presupuestado: 'reparacion',
  reparacion: 'listo',
  listo: 'entregado',
  garantia: 'listo',
};

export function botonSiguiente(o) {
  const sig = SIGUIENTE[o.estado];
  if (!sig) return '';
  if (sig === 'entregado') {
    return `<button type="button" class="btn btn-primary" data-accion="entregar">${ICONOS.entregar}Entregar</button>`;
  }
  return (
    `<button type="button" class="btn btn-secondary" data-accion="siguiente" data-estado="${esc(sig)}">` +
    `${ICONOS.flecha}${esc(estadoLabel(sig))}</button>`
  );
}

// Sets a state from a card. Delivery and return keep their own steps.
export async function cambiarEstadoRapido(o, nuevo) {
  if (nuevo === 'entregado') return abrirEntrega(o);
  if (nuevo === 'devuelto') return abrirDevolucion(o);
  if (nuevo === o.estado) return;
  let r;
  try {
    r = await api(`/api/ordenes/${o.id}/estado`, 'POST', { estado: nuevo });
  } catch (e) {
    toast(e.message, 'err');
    return;
  }
  toast(`Orden #${o.id}: ${estadoLabel(nuevo)}`);
  actualizarOrdenEnLista(r);
  if (nuevo === 'listo') ofrecerAvisoListo(r);
}

// The full list of states, the current one marked.
export function abrirMenuEstados(o) {
  const ov = abrirModal(
    `Orden #${o.id} · estado`,
    '<div class="menu-estados">' +
      ESTADOS.map(
        (e) =>
          `<button type="button" class="btn btn-block ${e.valor === o.estado ? 'btn-primary' : 'btn-secondary'}" ` +
          `data-estado="${esc(e.valor)}"><span class="status ${esc(e.valor)}">${esc(e.label)}</span></button>`,
      ).join('') +
      '</div>',
    '',
    { ancho: 360, cerrarAlFondo: true, id: 'menu-estados' },
  );
  $('.menu-estados', ov).addEventListener('click', (ev) => {
    const b = ev.target.closest('[data-estado]');
    if (!b) return;
    quitarModal(ov);
    cambiarEstadoRapido(o, b.dataset.estado);
  });
}

// Right after an order becomes ready: the client can be told at once.
export function ofrecerAvisoListo(o) {
  if (!o || o.estado !== 'listo') return;
  const ov = abrirModal(
    `Orden #${o.id} lista para retirar`,
    `<p>¿Avisar a ${esc(o.cliente_nombre || 'el cliente')} por WhatsApp?</p>` +
      (o.cliente_tel ? '' : '<p class="hint">El cliente no tiene teléfono guardado.</p>'),
    '<button type="button" class="btn btn-secondary" id="aviso-no">Ahora no</button>' +
      `<button type="button" class="btn btn-wa" id="aviso-wa">${ICONOS.whatsapp}Enviar WhatsApp</button>`,
    { ancho: 380, cerrarAlFondo: true, id: 'aviso-listo' },
  );
  $('#aviso-no', ov).addEventListener('click', () => quitarModal(ov));
  $('#aviso-wa', ov).addEventListener('click', () => {
    quitarModal(ov);
    abrirPestana(waHref(o, ajustesCache, o.cliente_tel));
  });
}

// ---- delivery ----

// Delivery in one step: the balance is prefilled and collected with it.
export function abrirEntrega(o) {
  const saldo = Math.max(0, Math.round((num(o.costo) - num(o.abono)) * 100) / 100);
  const quien = [o.cliente_nombre, textoEquipo(o)].filter(Boolean).join(' · ');
  const cuerpo =
    (quien ? `<p>${esc(quien)}</p>` : '') +
    (saldo > 0
      ? `<p class="entrega-saldo">Saldo pendiente <b>${esc(money(saldo))}</b></p>` +
        campo('en-cobro', 'Cobrar ahora', saldo.toFixed(2), {
          type: 'number',
          step: 'any',
          min: 0,
          inputmode: 'decimal',
          placeholder: '0',
        })
      : '<p class="entrega-saldo">Sin saldo pendiente.</p>');
  const ov = abrirModal(`Entregar orden #${o.id}`, cuerpo,
    '<button type="button" class="btn btn-secondary" id="en-cancelar">Cancelar</button>' +
      '<button type="button" class="btn btn-primary" id="en-confirmar"></button>',
    { ancho: 400, id: 'modal-entrega' },
  );
  const boton = $('#en-confirmar', ov);
  const cobro = () => (saldo > 0 ? Math.max(0, num($('#en-cobro', ov).value)) : 0);
  const rotular = () => {
    boton.textContent = cobro() > 0 ? 'Entregar y cobrar ' + money(cobro()) : 'Entregar';
  };
  rotular();
  if (saldo > 0) $('#en-cobro', ov).addEventListener('input', rotular);
  $('#en-cancelar', ov).addEventListener('click', () => quitarModal(ov));
  boton.addEventListener('click', async () => {
    if (cobro() > saldo + 0.005) {
      toast('El cobro supera el saldo de ' + money(saldo), 'err');
      return;
    }
    let entregada;
    try {
      entregada = await api(`/api/ordenes/${o.id}/entrega`, 'POST', { cobro: cobro() });
    } catch (e) {
      toast(e.message, 'err');
      return;
    }
    quitarModal(ov);
    toast(`Orden #${o.id} entregada`);
    actualizarOrdenEnLista(entregada);
  });
}
