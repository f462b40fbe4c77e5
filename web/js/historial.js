// The change history: an order's short timeline in its form, and the shop's
// history in the settings (the owner's), filtered by day and device.

import { $, esc, api, toast } from './base.js';

// "2026-03-02 09:05:11" → "02/03 09:05".
export function fechaLinea(creado) {
  const m = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2})/.exec(String(creado ?? ''));
  return m ? `${m[3]}/${m[2]} ${m[4]}:${m[5]}` : '';
}

const ENTIDADES = { orden: 'Orden', cliente: 'Cliente', producto: 'Producto', venta: 'Venta' };

// "Orden #12" for a line of the shop's history.
export function queRegistro(e) {
  return `${ENTIDADES[e.entidad] || e.entidad} #${e.entidad_id}`;
}

function filaEvento(e, conRegistro) {
  const registro = conRegistro ? `<span class="tl-reg">${esc(queRegistro(e))}</span> ` : '';
  return (
    `<li class="tl-item tl-${esc(e.accion)}">` +
    `<div class="tl-cab"><time>${esc(fechaLinea(e.creado_en))}</time> · <b>${esc(e.dispositivo)}</b></div>` +
    `<div class="tl-det">${registro}${esc(e.detalle)}</div></li>`
  );
}

// ---- the order's timeline ----

// How many lines the form shows before "Ver todo".
const CORTO = 5;

export function htmlHistorialOrden() {
  return (
    '<hr class="sep"><p class="sep-titulo">Historial</p>' +
    '<ol class="tl" id="o-tl"><li class="hint">Cargando…</li></ol>' +
    '<button type="button" class="btn btn-secondary btn-sm tl-mas" id="o-tl-todo" hidden>Ver todo</button>'
  );
}

export async function montarHistorialOrden(id) {
  const lista = $('#o-tl');
  if (!lista) return;
  let lineas;
  try {
    lineas = await api(`/api/ordenes/${encodeURIComponent(id)}/historial`);
  } catch (e) {
    if (lista.isConnected) lista.innerHTML = `<li class="hint">${esc(e.message)}</li>`;
    return;
  }
  if (!lista.isConnected) return;
  if (!lineas.length) {
    lista.innerHTML = '<li class="hint">Sin cambios registrados.</li>';
    return;
  }
  const pintar = (n) => (lista.innerHTML = lineas.slice(0, n).map((e) => filaEvento(e, false)).join(''));
  pintar(CORTO);
  const todo = $('#o-tl-todo');
  if (lineas.length > CORTO) {
    todo.textContent = `Ver todo (${lineas.length})`;
    todo.hidden = false;
    todo.addEventListener('click', () => {
      pintar(lineas.length);
      todo.hidden = true;
    });
  }
}

// ---- the shop's history, in the settings ----

// The query of a page: the day (both ends) and the device, then the cursor.
export function consultaHistorial(dia, dispositivo, antes) {
  const q = new URLSearchParams({ limite: '30' });
  if (dia) {
    q.set('desde', dia);
    q.set('hasta', dia);
  }
  if (dispositivo !== '') q.set('dispositivo', dispositivo);
  if (antes) q.set('antes', String(antes));
  return '/api/historial?' + q.toString();
}

export function montarAjustesHistorial(caja) {
  if (!caja) return;
  caja.innerHTML = `<hr class="sep">
<p class="sep-titulo">Historial</p>
<p class="hint">Cada cambio con su hora y el dispositivo que lo hizo. Lo ve el dueño.</p>
<div class="hist-filtros">
  <div class="campo"><label for="hist-dia">Día</label><input id="hist-dia" type="date" data-aparte></div>
  <div class="campo"><label for="hist-disp">Dispositivo</label>
  <select id="hist-disp" data-aparte><option value="">Todos</option></select></div>
</div>
<button type="button" class="btn btn-secondary" id="hist-ver">Ver historial</button>
<ol class="tl" id="hist-lista" hidden></ol>
<button type="button" class="btn btn-secondary btn-sm tl-mas" id="hist-mas" hidden>Ver más</button>`;
  let siguiente = null;
  let pedido = 0;
  const lista = $('#hist-lista', caja);
  const mas = $('#hist-mas', caja);
  const cargar = async (desdeCero) => {
    const mio = ++pedido;
    const dia = $('#hist-dia', caja).value;
    const disp = $('#hist-disp', caja).value;
    let pagina;
    try {
      pagina = await api(consultaHistorial(dia, disp, desdeCero ? null : siguiente));
    } catch (e) {
      toast(e.message, 'err');
      return;
    }
    if (mio !== pedido || !caja.isConnected) return;
    const filas = pagina.eventos.map((e) => filaEvento(e, true)).join('');
    if (desdeCero)
      lista.innerHTML = filas || '<li class="hint">Nada registrado con esos filtros.</li>';
    else lista.insertAdjacentHTML('beforeend', filas);
    lista.hidden = false;
    siguiente = pagina.hay_mas ? pagina.siguiente : null;
    mas.hidden = !pagina.hay_mas;
    $('#hist-ver', caja).hidden = true;
    if (desdeCero) cargarDispositivos();
  };
  let dispositivosListos = false;
  const cargarDispositivos = async () => {
    if (dispositivosListos) return;
    dispositivosListos = true;
    const ds = await api('/api/dispositivos').catch(() => []);
    const sel = $('#hist-disp', caja);
    if (!sel || !Array.isArray(ds)) return;
    sel.insertAdjacentHTML(
      'beforeend',
      ds.map((d) => `<option value="${esc(d.id)}">${esc(d.nombre)}</option>`).join('') +
        '<option value="0">Código de acceso</option>',
    );
  };
  $('#hist-ver', caja).addEventListener('click', () => cargar(true));
  mas.addEventListener('click', () => cargar(false));
  for (const id of ['#hist-dia', '#hist-disp'])
    $(id, caja).addEventListener('change', () => {
      if (!lista.hidden) cargar(true);
    });
}
