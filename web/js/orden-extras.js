// Blocks of a saved order: photos and videos, and expenses with the live
// profit summary. Each saves on its own at once.

import { $, $$, esc, num, money, leerMonto, montoLocal, api, toast, campo, ICONOS } from './base.js';
import { estado } from './estado.js';
import { montarDesplegable } from './desplegable.js';
import { buscadorDeProductos } from './inventario.js';
import {
  subir,
  entradaArchivo,
  pendientesDe,
  textoPendiente,
  archivosPendientes,
  alCambiarSubidas,
} from './subidas.js';

// ---- photos and videos ----

// Line icons instead of emoji, which not every system can draw.
const ICONO_CAMARA =
  '<svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" ' +
  'stroke-width="1.9" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">' +
  '<path d="M4 8h3l1.6-2.5h6.8L17 8h3v11H4z"/><circle cx="12" cy="13.2" r="3.4"/></svg>';
const ICONO_VIDEO =
  '<svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" ' +
  'stroke-width="1.9" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">' +
  '<rect x="3" y="6.5" width="12.5" height="11" rx="2"/><path d="m15.5 10.5 5.5-3v9l-5.5-3z"/></svg>';

export function htmlAdjuntos() {
  return (
    '<hr class="sep"><p class="sep-titulo">Fotos y videos del equipo</p>' +
    '<div class="adj-botones">' +
    '<button type="button" class="btn btn-secondary btn-sm" data-elegir="o-adj-file">Adjuntar</button>' +
    `<button type="button" class="btn btn-secondary btn-sm" data-elegir="o-adj-cam">${ICONO_CAMARA}Cámara</button>` +
    `<button type="button" class="btn btn-secondary btn-sm" data-elegir="o-adj-vid">${ICONO_VIDEO}Video</button>` +
    '</div>' +
    '<input type="file" id="o-adj-file" accept="image/*,video/*" multiple hidden>' +
    '<input type="file" id="o-adj-cam" accept="image/*" capture="environment" hidden>' +
    '<input type="file" id="o-adj-vid" accept="video/*" capture="environment" hidden>' +
    '<div class="adj-grid" id="o-adj-grid"></div>'
  );
}

// A tile shows the photo's reduced copy; opening it shows the original.
function filaAdjunto(a) {
  const url = esc(a.url);
  const media = a.es_video
    ? `<video muted playsinline preload="metadata" src="${url}#t=0.1"></video>` +
      `<span class="adj-play" aria-hidden="true">${ICONOS.play}</span>`
    : `<img src="${url}?tam=chico" loading="lazy" alt="${esc(a.nombre || 'foto')}">`;
  return (
    `<div class="adj-tile"><a href="${url}" target="_blank" rel="noopener">${media}</a>` +
    `<button type="button" class="adj-x" data-id="${esc(a.id)}" title="Quitar" ` +
    'aria-label="Quitar">×</button></div>'
  );
}

// Paints into the given grid only, which may have left the page meanwhile.
async function cargarAdjuntos(id, grid) {
  const lista = await api(`/api/ordenes/${id}/adjuntos`).catch(() => []);
  if (!grid.isConnected) return;
  $$('img[data-local]', grid).forEach((img) => URL.revokeObjectURL(img.src));
  const esperando = archivosPendientes(id);
  const guardados = Array.isArray(lista) ? lista : [];
  grid.innerHTML =
    esperando.length || guardados.length
      ? esperando.map(filaEsperando).join('') + guardados.map(filaAdjunto).join('')
      : '<p class="hint adj-vacio">Aún no hay fotos ni videos.</p>';
}

// A file kept on this device that the PC does not have yet.
function filaEsperando(e) {
  const media = String(e.mime).startsWith('video/')
    ? `<span class="adj-nombre">${ICONO_VIDEO}${esc(e.nombre || 'video')}</span>`
    : `<img data-local src="${esc(URL.createObjectURL(e.blob))}" alt="${esc(e.nombre || 'foto')}">`;
  return `<div class="adj-tile adj-pendiente">${media}<span class="marca-pendiente">pendiente</span></div>`;
}

// The toast after a batch: none, one, or the count of files stored.
export function textoSubidos(n) {
  if (n <= 0) return '';
  return n === 1 ? 'Archivo agregado' : n + ' archivos agregados';
}

// The server's limit per file. It answers a longer upload at once and
// closes the connection, which a browser may report as a network failure,
// so such a file is refused here with the server's own words.
const LIMITE_ADJUNTO = 64 * 1024 * 1024;

// The files held back, handed over once: the list starts empty again.
export function tomarPendientes() {
  const lista = estado.adjuntosPendientes;
  estado.adjuntosPendientes = [];
  return lista;
}

// Local previews of the files held back, each removable.
function pintarPendientes(grid) {
  $$('img[data-local]', grid).forEach((img) => URL.revokeObjectURL(img.src));
  grid.innerHTML = estado.adjuntosPendientes.length
    ? estado.adjuntosPendientes
        .map(
          (f, i) =>
            '<div class="adj-tile adj-pendiente">' +
            (String(f.type).startsWith('video/')
              ? `<span class="adj-nombre">${ICONO_VIDEO}${esc(f.name || 'video')}</span>`
              : `<img data-local src="${esc(URL.createObjectURL(f))}" alt="${esc(f.name || 'foto')}">`) +
            `<button type="button" class="adj-x" data-i="${i}" title="Quitar" aria-label="Quitar">×</button></div>`,
        )
        .join('')
    : '<p class="hint adj-vacio">Se guardan junto con la orden.</p>';
}

// Sends the files one after the other as raw bodies, through the uploads
// kept on this device: a refused file does not stop the rest, and what the PC
// cannot take now waits there and goes on its own. `previas` (a new order's
// signature) go first. `grid` (when given) is repainted after.
export async function subirAdjuntos(id, archivos, grid, previas = []) {
  const entradas = [...previas];
  for (const f of archivos) {
    if (f.size > LIMITE_ADJUNTO) toast('el archivo supera el límite de 64 MB', 'err');
    else entradas.push(entradaArchivo(id, f));
  }
  if (!entradas.length) return;
  if (entradas.length > previas.length) toast('Subiendo…');
  const resultados = await subir(entradas);
  let bien = 0;
  resultados.forEach((r, i) => {
    if (r === 'ok' && i >= previas.length) bien++;
    else if (r && r.error) toast(r.error, 'err');
  });
  if (bien) toast(textoSubidos(bien));
  const falta = textoPendiente(pendientesDe(id));
  if (falta) toast(falta + '.', 'err');
  if (grid) cargarAdjuntos(id, grid);
}

async function quitarAdjunto(id, adjId, grid) {
  if (!confirm('¿Quitar este archivo?')) return;
  try {
    await api(`/api/ordenes/${id}/adjuntos/${adjId}`, 'DELETE');
  } catch (e) {
    toast(e.message, 'err');
    return;
  }
  cargarAdjuntos(id, grid);
}

// `id` null: a new order, whose files are held until it is created.
export function montarAdjuntos(id) {
  const grid = $('#o-adj-grid');
  $$('[data-elegir]').forEach((b) =>
    b.addEventListener('click', () => $('#' + b.dataset.elegir).click()),
  );
  ['o-adj-file', 'o-adj-cam', 'o-adj-vid'].forEach((inputId) => {
    const inp = $('#' + inputId);
    inp.addEventListener('change', () => {
      const archivos = Array.from(inp.files || []);
      inp.value = ''; // the same file can be chosen again
      if (id !== null) return subirAdjuntos(id, archivos, grid);
      estado.adjuntosPendientes = estado.adjuntosPendientes.concat(archivos);
      pintarPendientes(grid);
    });
  });
  grid.addEventListener('click', (e) => {
    const b = e.target.closest('.adj-x');
    if (!b) return;
    if (id !== null) return quitarAdjunto(id, b.dataset.id, grid);
    estado.adjuntosPendientes = estado.adjuntosPendientes.filter(
      (_, i) => i !== Number(b.dataset.i),
    );
    pintarPendientes(grid);
  });
  if (id !== null) {
    cargarAdjuntos(id, grid);
    // A file that waited on this device shows among the stored ones once sent.
    let antes = archivosPendientes(id).length;
    const dejar = alCambiarSubidas(() => {
      if (!grid.isConnected) return dejar();
      const ahora = archivosPendientes(id).length;
      if (ahora !== antes) cargarAdjuntos(id, grid);
      antes = ahora;
    });
  } else pintarPendientes(grid);
}

// ---- expenses and profit ----

const TIPOS_GASTO = ['Repuesto', 'Mano de obra', 'Envío', 'Otro'];

export function htmlGastos() {
  const tipos = TIPOS_GASTO.map((t) => `<option>${esc(t)}</option>`).join('');
  return (
    '<p class="sep-titulo">Cobros y gastos</p><div class="fin" id="o-fin"></div>' +
    '<div class="gasto-form">' +
    '<div class="campo cliente-box"><label for="g-prod-q">Del inventario (opcional)</label>' +
    '<input id="g-prod-q" type="text" autocomplete="off" placeholder="Buscar repuesto del stock…">' +
    '<input id="g-prod-id" type="hidden"><div class="cli-drop" id="g-prod-drop" hidden></div></div>' +
    '<div class="fila"><div class="campo"><label for="g-tipo">Tipo</label>' +
    `<select id="g-tipo">${tipos}</select></div>` +
    campo('g-desc', 'Descripción', '', { placeholder: 'Ej: módulo A54' }) +
    '</div><div class="fila">' +
    campo('g-cant', 'Cantidad', 1, { type: 'number', min: 0, step: 1, inputmode: 'decimal' }) +
    campo('g-cu', 'Costo unitario', 0, { inputmode: 'decimal', autocomplete: 'off' }) +
    '</div>' +
    campo('g-prov', 'Proveedor (opcional)', '', { placeholder: 'Proveedor' }) +
    '<button type="button" class="btn btn-secondary btn-sm btn-block" id="g-add">+ Agregar gasto</button>' +
    '</div><div class="gastos" id="o-gastos"></div>'
  );
}

// An expense's line total: its `total` when it has one, else quantity × unit cost.
function totalGasto(g) {
  if (g.total !== undefined && g.total !== null) return num(g.total);
  return num(g.cantidad) * num(g.costo_unit);
}

// The figures of the profit summary from the form's price, collected amount
// and the expenses.
export function resumenGastos(costo, abono, gastos) {
  const acordado = num(costo);
  const cobrado = num(abono);
  const total = (gastos || []).reduce((s, g) => s + totalGasto(g), 0);
  return { acordado, cobrado, saldo: acordado - cobrado, gastos: total, ganancia: acordado - total };
}

function pintarResumenGastos(gastos) {
  const fin = $('#o-fin');
  if (!fin) return;
  const monto = (id) => num(leerMonto($(id).value));
  const r = resumenGastos(monto('#o-costo'), monto('#o-abono'), gastos);
  const fila = (etiqueta, valor, clase = '') =>
    `<div class="fin-fila${clase}"><span>${etiqueta}</span><b>${money(valor)}</b></div>`;
  fin.innerHTML =
    fila('Precio acordado', r.acordado) +
    fila('Cobrado', r.cobrado) +
    fila('Saldo por cobrar', r.saldo, r.saldo > 0 ? ' neg' : '') +
    fila('Gastos', r.gastos) +
    fila('Ganancia estimada', r.ganancia, r.ganancia >= 0 ? ' fin-total pos' : ' fin-total neg');
}

function filaGasto(g) {
  const prov = g.proveedor ? ' · ' + esc(g.proveedor) : '';
  return (
    '<div class="gasto"><div class="gasto-info">' +
    `<b>${esc(g.descripcion || g.tipo)}</b>` +
    `<small>${esc(g.tipo)} · ${esc(num(g.cantidad))} × ${money(g.costo_unit)}${prov}</small></div>` +
    `<span class="gasto-total">${money(totalGasto(g))}</span>` +
    `<button type="button" class="gasto-x" data-id="${esc(g.id)}" title="Quitar" aria-label="Quitar">×</button>` +
    '</div>'
  );
}

function pintarGastos(gastos) {
  const el = $('#o-gastos');
  if (!el) return;
  el.innerHTML = gastos.length
    ? gastos.map(filaGasto).join('')
    : '<p class="hint">Sin gastos cargados todavía.</p>';
  pintarResumenGastos(gastos);
}

// The inventory picker: the products found by the server as the text is
// typed. Gives its finder.
function montarPickerProductos() {
  const q = $('#g-prod-q');
  const hid = $('#g-prod-id');
  const desplegable = montarDesplegable(q, $('#g-prod-drop'), (p) => {
    if (!p) return;
    hid.value = p.id;
    q.value = p.nombre;
    $('#g-desc').value = p.nombre;
    $('#g-cu').value = montoLocal(p.costo);
    $('#g-cant').value = 1;
    $('#g-tipo').value = 'Repuesto';
    desplegable.cerrar();
  });
  const mostrar = (productos) =>
    desplegable.mostrar(
      productos,
      (p) =>
        `<span class="cli-nom">${esc(p.nombre)}</span>` +
        `<span class="cli-sec">costo ${money(p.costo)} · stock ${esc(num(p.stock))}</span>`,
      '',
      '<div class="cli-vacio">Sin productos en stock</div>',
    );
  const buscador = buscadorDeProductos(q, mostrar);
  const pintar = buscador.pintar;
  q.addEventListener('input', () => {
    hid.value = '';
    pintar();
  });
  q.addEventListener('focus', pintar);
  return buscador;
}

// The body of a new expense from the form; null when the description is empty.
function leerGasto() {
  const descripcion = $('#g-desc').value.trim();
  if (!descripcion) return null;
  const cant = num($('#g-cant').value);
  const prod = $('#g-prod-id').value;
  return {
    tipo: $('#g-tipo').value,
    descripcion,
    cantidad: cant === 0 ? 1 : cant,
    costo_unit: num(leerMonto($('#g-cu').value)),
    proveedor: $('#g-prov').value.trim(),
    producto_id: prod ? Number(prod) : null,
  };
}

function limpiarFormGasto() {
  $('#g-desc').value = '';
  $('#g-cant').value = 1;
  $('#g-cu').value = 0;
  $('#g-prov').value = '';
  $('#g-prod-id').value = '';
  $('#g-prod-q').value = '';
}

export async function montarGastos(id) {
  const lista = $('#o-gastos'); // answers arriving after the form closed paint nothing
  let gastos = [];
  const buscador = montarPickerProductos();
  $('#g-add').addEventListener('click', async () => {
    const g = leerGasto();
    if (!g) {
      toast('Escribe la descripción del gasto', 'err');
      return;
    }
    let nuevo;
    try {
      nuevo = await api(`/api/ordenes/${id}/gastos`, 'POST', g);
    } catch (e) {
      toast(e.message, 'err');
      return;
    }
    gastos.unshift(nuevo);
    if (!lista.isConnected) return;
    limpiarFormGasto();
    if (g.producto_id !== null) buscador.olvidar(); // its stock went down
    if (lista.isConnected) pintarGastos(gastos);
    toast(g.producto_id !== null ? 'Repuesto usado (stock descontado)' : 'Gasto agregado');
  });
  lista.addEventListener('click', async (e) => {
    const b = e.target.closest('.gasto-x');
    if (!b) return;
    try {
      await api(`/api/ordenes/${id}/gastos/${b.dataset.id}`, 'DELETE');
    } catch (err) {
      toast(err.message, 'err');
      return;
    }
    gastos = gastos.filter((x) => String(x.id) !== b.dataset.id);
    if (lista.isConnected) pintarGastos(gastos);
  });
  const repintar = () => pintarResumenGastos(gastos);
  $('#o-costo').addEventListener('input', repintar);
  $('#o-abono').addEventListener('input', repintar);
  const r = await api(`/api/ordenes/${id}/gastos`).catch(() => null);
  gastos = r && Array.isArray(r.gastos) ? r.gastos : [];
  if (lista.isConnected) pintarGastos(gastos);
}
