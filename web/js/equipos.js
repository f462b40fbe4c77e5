// A device's past at the shop: earlier orders of the IMEI/serial typed in the
// order form, and the devices listed in a client's record.

import { estadoLabel, $, esc, debounce, api, fechaCorta } from './base.js';
import { abrirOrden } from './eventos.js';

// One earlier order: date, fault, state and what was done.
function filaOrdenPrevia(p) {
  const equipo = [p.marca, p.modelo].filter(Boolean).join(' ') || p.equipo || '';
  const hecho = p.diagnostico ? `<div class="hist-hecho">${esc(p.diagnostico)}</div>` : '';
  return (
    `<li class="hist-item" data-id="${esc(p.id)}">` +
    `<div class="hist-cab"><b>#${esc(p.id)}</b> · ${esc(fechaCorta(p.creado_en))} · ` +
    `<span class="hist-estado">${esc(estadoLabel(p.estado))}</span>` +
    (p.cliente_nombre ? ` · ${esc(p.cliente_nombre)}` : '') +
    `</div><div class="hist-falla">${esc(equipo)}${equipo && p.problema ? ': ' : ''}${esc(p.problema || '')}</div>` +
    hecho +
    '</li>'
  );
}

function pintarHistorial(caja, lista) {
  if (!lista.length) {
    caja.hidden = true;
    caja.innerHTML = '';
    return;
  }
  const n = lista.length;
  caja.innerHTML =
    `<p class="hist-titulo">Este equipo ya vino ${n === 1 ? '1 vez' : n + ' veces'}</p>` +
    `<ul class="hist-lista">${lista.map(filaOrdenPrevia).join('')}</ul>`;
  caja.hidden = false;
}

// Looks the IMEI up as it is typed (and once at opening), before anything is saved.
export function montarHistorialEquipo(ordenId) {
  const input = $('#o-imei');
  const caja = $('#o-historial');
  if (!input || !caja) return;
  let pedido = 0;
  const buscar = async () => {
    const imei = input.value.trim();
    const mio = ++pedido;
    if (imei.length < 4) return pintarHistorial(caja, []);
    const q = `/api/equipos/historial?imei=${encodeURIComponent(imei)}` + (ordenId ? `&excluir=${ordenId}` : '');
    const lista = await api(q).catch(() => []);
    if (mio === pedido && caja.isConnected) pintarHistorial(caja, Array.isArray(lista) ? lista : []);
  };
  input.addEventListener('input', debounce(buscar, 300));
  buscar();
}

// The devices a client brought, newest first; a click opens the last order.
export async function cargarEquiposCliente(clienteId) {
  const caja = $('#c-equipos');
  if (!caja) return;
  const lista = await api(`/api/clientes/${encodeURIComponent(clienteId)}/equipos`).catch(() => []);
  if (!caja.isConnected || !Array.isArray(lista) || !lista.length) return;
  caja.innerHTML =
    '<hr class="sep"><p class="sep-titulo">Equipos que ha traído</p><ul class="hist-lista">' +
    lista
      .map((e) => {
        const nombre = [e.equipo, e.marca, e.modelo].filter(Boolean).join(' ') || 'Equipo';
        const veces = e.ordenes === 1 ? '1 orden' : `${e.ordenes} órdenes`;
        return (
          `<li class="hist-item equipo-cli" data-orden="${esc(e.ultima_orden)}">` +
          `<div class="hist-cab"><b>${esc(nombre)}</b>${e.imei ? ` · ${esc(e.imei)}` : ''}</div>` +
          `<div class="hist-falla">${esc(veces)} · última ${esc(fechaCorta(e.ultima_fecha))} (#${esc(e.ultima_orden)})</div>` +
          '</li>'
        );
      })
      .join('') +
    '</ul>';
  caja.querySelectorAll('.equipo-cli').forEach((li) =>
    li.addEventListener('click', () => abrirOrden(Number(li.dataset.orden))),
  );
}
