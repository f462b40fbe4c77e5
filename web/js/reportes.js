// Reports view: period figures, breakdowns and the period's counter sales.

import {
  estadoLabel,
  $,
  $$,
  esc,
  num,
  money,
  miles,
  api,
  panelError,
  abrirPestana,
  encajarCifras,
} from './base.js';
import { miniKpi } from './inventario.js';

function repIsoDia(d) {
  const dd = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${dd(d.getMonth() + 1)}-${dd(d.getDate())}`;
}

// [desde, hasta] of a quick range on the browser's calendar; unknown values mean "mes".
export function rangoFechas(valor, hoy = new Date()) {
  const y = hoy.getFullYear();
  const m = hoy.getMonth();
  switch (valor) {
    case 'hoy':
      return [repIsoDia(hoy), repIsoDia(hoy)];
    case 'mespasado':
      // Day 0 of a month is the last day of the one before; month -1 rolls the year back.
      return [repIsoDia(new Date(y, m - 1, 1)), repIsoDia(new Date(y, m, 0))];
    case 'anio':
      return [repIsoDia(new Date(y, 0, 1)), repIsoDia(hoy)];
    default:
      return [repIsoDia(new Date(y, m, 1)), repIsoDia(hoy)];
  }
}

// "2025-03-07 10:00:00" -> "07/03/2025"; empty when there is no date.
function repFechaCorta(f) {
  const s = String(f || '').slice(0, 10);
  const p = s.split('-');
  return p.length === 3 ? `${p[2]}/${p[1]}/${p[0]}` : s;
}

function repPonerRango(valor) {
  const [desde, hasta] = rangoFechas(valor);
  $('#rep-desde').value = desde;
  $('#rep-hasta').value = hasta;
}

// Sets the current month and wires "Ver" and the quick ranges; run once at start-up.
export function montarReportes() {
  const caja = $('#rep-rapidos');
  repPonerRango('mes');
  caja.addEventListener('click', (ev) => {
    const chip = ev.target.closest('.chip');
    if (!chip) return;
    $$('.chip', caja).forEach((c) => c.classList.toggle('is-active', c === chip));
    repPonerRango(chip.dataset.rango);
    cargarReportes();
  });
  $('#rep-aplicar').addEventListener('click', cargarReportes);
  // The link takes the period shown at the moment it is clicked.
  $('#rep-exportar').addEventListener('click', (ev) => {
    const a = ev.target.closest('[data-exportar]');
    if (a) {
      const d = encodeURIComponent($('#rep-desde').value);
      const h = encodeURIComponent($('#rep-hasta').value);
      a.href = `/api/exportar/${a.dataset.exportar}.csv?desde=${d}&hasta=${h}`;
    }
  });
  $('#rep-cuerpo').addEventListener('click', (ev) => {
    const b = ev.target.closest('[data-venta]');
    if (b) abrirPestana(`/venta/${encodeURIComponent(b.dataset.venta)}/recibo`);
  });
}

// One breakdown block; nothing for an empty list.
export function repBloque(titulo, filas, sonEstados) {
  if (!filas || !filas.length) return '';
  const fila = (f) =>
    `<div class="rep-fila"><span class="rep-fila-nombre">${esc(sonEstados ? estadoLabel(f.nombre) : f.nombre)}</span>` +
    `<span class="rep-fila-val">${esc(f.ordenes)} órd · ${esc(money(f.cobrado))}</span></div>`;
  return `<div class="rep-bloque"><p class="sep-titulo">${esc(titulo)}</p>${filas.map(fila).join('')}</div>`;
}

// The money as it came in during the period, by method; and what is owed
// today on every order, the same figure as the home's.
export function bloqueMetodos(r) {
  if (!r.por_metodo || !r.por_metodo.length) return '';
  const fila = (nombre, monto, clase = '') =>
    `<div class="rep-fila${clase}"><span class="rep-fila-nombre">${esc(nombre)}</span>` +
    `<span class="rep-fila-val">${esc(money(monto))}</span></div>`;
  return (
    '<div class="rep-bloque" id="rep-metodos"><p class="sep-titulo">Cobrado en el periodo, por fecha de pago</p>' +
    (r.por_metodo || []).map((m) => fila(m.metodo, m.monto)).join('') +
    fila('Reparaciones', r.pagado_reparaciones, ' rep-fila-sub') +
    fila('Ventas', r.pagado_ventas, ' rep-fila-sub') +
    fila('Total cobrado', r.pagado, ' rep-fila-total') +
    fila('Por cobrar hoy (todas las órdenes)', r.por_cobrar, ' rep-fila-sub') +
    '</div>'
  );
}

const MESES_CORTOS = ['ene', 'feb', 'mar', 'abr', 'may', 'jun', 'jul', 'ago', 'sep', 'oct', 'nov', 'dic'];

// Income and profit by month as grouped bars, drawn as inline SVG; only for
// ranges that cross a month. A loss hangs below the zero line.
export function graficoMeses(meses) {
  if (!Array.isArray(meses) || meses.length < 2) return '';
  const W = 640;
  const H = 220;
  const izq = 8;
  const arriba = 12;
  const abajo = 26;
  const alto = H - arriba - abajo;
  const max = Math.max(1, ...meses.map((m) => Math.max(num(m.ingresos), num(m.ganancia))));
  const min = Math.min(0, ...meses.map((m) => num(m.ganancia)));
  const escala = alto / (max - min);
  const cero = arriba + max * escala;
  const paso = (W - izq * 2) / meses.length;
  const ancho = Math.max(3, Math.min(28, paso * 0.36));
  const barra = (x, v, color, titulo) => {
    const h = Math.abs(num(v)) * escala;
    const y = num(v) >= 0 ? cero - h : cero;
    return `<rect x="${x.toFixed(1)}" y="${y.toFixed(1)}" width="${ancho.toFixed(1)}" height="${Math.max(h, 0.5).toFixed(1)}" rx="2" fill="${color}"><title>${esc(titulo)}</title></rect>`;
  };
  const partes = meses.map((m, i) => {
    const centro = izq + paso * i + paso / 2;
    const [a, mm] = String(m.mes).split('-');
    const nombre = (MESES_CORTOS[Number(mm) - 1] || m.mes) + (i === 0 || mm === '01' ? ' ' + String(a).slice(2) : '');
    return (
      barra(centro - ancho - 1, m.ingresos, '#22d3ee', `${m.mes} · Ingresos ${money(m.ingresos)}`) +
      barra(centro + 1, m.ganancia, '#22c55e', `${m.mes} · Ganancia ${money(m.ganancia)}`) +
      `<text x="${centro.toFixed(1)}" y="${H - 8}" text-anchor="middle" font-size="12" fill="#8ea3bd">${esc(nombre)}</text>`
    );
  });
  return (
    '<div class="rep-grafico">' +
    `<svg viewBox="0 0 ${W} ${H}" role="img" aria-label="Ingresos y ganancia por mes">` +
    `<line x1="0" x2="${W}" y1="${cero.toFixed(1)}" y2="${cero.toFixed(1)}" stroke="#2a3f57" stroke-width="1"/>` +
    partes.join('') +
    '</svg><div class="rep-leyenda"><span><i style="background:#22d3ee"></i>Ingresos</span>' +
    '<span><i style="background:#22c55e"></i>Ganancia</span></div></div>'
  );
}

function pintarReporte(r) {
  return `<div class="stats rep-stats">
  <div class="stat stat-verde"><div class="stat-label">Ingresos totales</div><div class="stat-valor">${esc(money(r.ingresos_total))}</div></div>
  <div class="stat stat-azul"><div class="stat-label">Ganancia total</div><div class="stat-valor">${esc(money(r.ganancia_total))}</div></div>
</div>
<div class="rep-mini">
  ${miniKpi('Cobrado (reparaciones)', money(r.cobrado))}
  ${miniKpi('Ventas (mostrador)', money(r.ventas))}
  ${miniKpi('Gastos (repuestos)', money(r.gastos))}
  ${miniKpi('Pendiente', money(r.pendiente))}
  ${miniKpi('Órdenes', r.ordenes || 0)}
  ${miniKpi('N.º ventas', r.ventas_n || 0)}
</div>
${bloqueMetodos(r)}
${graficoMeses(r.por_mes)}
${repBloque('Por tipo de equipo', r.por_tipo, false)}
${repBloque('Por estado', r.por_estado, true)}`;
}

export function filaVenta(v) {
  let izq = '#' + esc(v.id);
  if (v.fecha) izq += ' · ' + esc(repFechaCorta(v.fecha));
  if (v.cliente_nombre) izq += ' · ' + esc(v.cliente_nombre);
  return `<button type="button" class="rep-venta" data-venta="${esc(v.id)}"><span class="rep-venta-izq">${izq}</span>` +
    `<span class="rep-fila-val">${esc(v.items)} ít · ${esc(money(v.total))}</span></button>`;
}

let repPeticion = 0;

// Loads and paints the report and the period's sales for the dates in the fields.
export async function cargarReportes() {
  const n = ++repPeticion;
  const cuerpo = $('#rep-cuerpo');
  const q = (d, h) => `desde=${encodeURIComponent(d)}&hasta=${encodeURIComponent(h)}`;
  cuerpo.innerHTML = '<p class="hint rep-cargando">Cargando…</p>';
  let r;
  try {
    r = await api('/api/reportes?' + q($('#rep-desde').value, $('#rep-hasta').value));
  } catch (e) {
    if (n === repPeticion) panelError(cuerpo, e, cargarReportes);
    return;
  }
  if (n !== repPeticion) return;
  cuerpo.innerHTML = pintarReporte(r);
  encajarCifras(cuerpo);
  let ventas;
  try {
    ventas = await api('/api/ventas?' + q(r.desde || '', r.hasta || ''));
  } catch (e) {
    return;
  }
  if (n !== repPeticion || !ventas || !ventas.length) return;
  // A year holds hundreds of sales: the list stays folded behind its count.
  cuerpo.insertAdjacentHTML(
    'beforeend',
    `<details class="rep-bloque rep-ventas"><summary class="sep-titulo">Ventas del período (${esc(miles(ventas.length))})` +
      ` · toca para el recibo</summary>${ventas.map(filaVenta).join('')}</details>`,
  );
}
