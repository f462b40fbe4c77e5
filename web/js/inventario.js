// Inventory view: figures, filters, quick stock taps and the product form.

import {
  $,
  $$,
  esc,
  num,
  money,
  debounce,
  api,
  toast,
  toastAccion,
  vacio,
  panelError,
  campo,
  area,
  abrirDrawer,
  pedirCerrarDrawer,
  cerrarDrawer,
  fusionar,
  avisarConflicto,
  encajarCifras,
  leerMonto,
  montoLocal,
} from './base.js';
import { estado } from './estado.js';

// Categories with their form labels (the chips are in the page).
const INV_CATEGORIAS = [
  { valor: 'repuesto', label: 'Repuesto' },
  { valor: 'producto', label: 'Producto' },
  { valor: 'accesorio', label: 'Accesorio' },
];

// First character in upper case; used for category names.
export function cap(s) {
  const t = s == null ? '' : String(s);
  return t ? t.charAt(0).toUpperCase() + t.slice(1) : '';
}

// Plain text of a quantity: 2 -> "2", 2.5 -> "2.5". Rounded to six decimals so
// that sums like 0.1 + 0.2 do not show binary noise.
export function fmtCant(n) {
  const v = Number(n);
  if (!Number.isFinite(v)) return '0';
  return String(Number(v.toFixed(6)));
}

// Products whose "name sku" contains the text, first 8 in list order: what a
// finder narrows its last answer to while the next is on its way.
export function filtrarProductos(productos, texto) {
  const t = String(texto ?? '').trim().toLowerCase();
  return (productos || [])
    .filter((p) => !t || `${p.nombre ?? ''} ${p.sku ?? ''}`.toLowerCase().includes(t))
    .slice(0, 8);
}

// The finders' question to the server: the first 8 products, by name, whose
// name, code or supplier hold every word typed.
export const ITEMS_BUSCADOR = 8;
export function rutaBuscarProductos(texto) {
  const t = String(texto || '').trim();
  return '/api/productos?' + (t ? 'buscar=' + encodeURIComponent(t) + '&' : '') + 'limite=' + ITEMS_BUSCADOR;
}

// Type-ahead over the server's product search for `input`, painted by
// `mostrar(productos)`: while an answer is on its way the last one is narrowed
// at once (never "none" before the server said so); only the answer to the
// newest text paints. `olvidar()` drops the answer on its way and the last
// one, whose stock may have changed.
export function buscadorDeProductos(input, mostrar) {
  let ultimos = [];
  let vez = 0;
  const pintar = async () => {
    const n = ++vez;
    const texto = input.value;
    const ya = filtrarProductos(ultimos, texto);
    if (ya.length) mostrar(ya);
    let r;
    try {
      r = await api(rutaBuscarProductos(texto));
    } catch (_) {
      r = null;
    }
    if (n !== vez || !input.isConnected || document.activeElement !== input) return;
    ultimos = (r && r.productos) || [];
    mostrar(ultimos);
  };
  const olvidar = () => {
    vez++;
    ultimos = [];
  };
  return { pintar, olvidar };
}

// Query of GET /api/productos, parameters in the order q, categoria, bajo.
export function queryInventario(buscar, cat, bajo) {
  const partes = [];
  if (buscar) partes.push('q=' + encodeURIComponent(buscar));
  if (cat) partes.push('categoria=' + encodeURIComponent(cat));
  if (bajo) partes.push('bajo=1');
  return partes.join('&');
}

export function esBajoStock(p) {
  return Number(p.stock) <= Number(p.stock_min);
}

// Wires search, category chips, "+ Producto" and the list; run once at start-up.
export function montarInventario() {
  const caja = $('#inv-filtros');
  caja.addEventListener('click', (ev) => {
    const chip = ev.target.closest('.chip');
    if (!chip) return;
    $$('.chip', caja).forEach((c) => c.classList.toggle('is-active', c === chip));
    const v = chip.dataset.cat;
    estado.invBajo = v === '__bajo';
    estado.invCat = estado.invBajo ? '' : v;
    cargarInventario();
  });
  const buscar = $('#inv-buscar');
  buscar.addEventListener(
    'input',
    debounce(() => {
      estado.invBuscar = buscar.value.trim();
      cargarInventario();
    }),
  );
  $('#nuevo-producto').addEventListener('click', () => abrirProducto(null));
  $('#inv-lista').addEventListener('click', (ev) => {
    const fila = ev.target.closest('.prod-row');
    if (!fila) return;
    const id = Number(fila.dataset.id);
    const boton = ev.target.closest('[data-delta]');
    const antes = num(invPintados.get(id)?.stock);
    if (boton) ajustarStockRapido(id, Number(boton.dataset.delta), antes);
    else abrirProducto(id);
  });
}

// A page of the list: the query of the filters, the page size and, past the
// first page, the cursor the previous page gave.
export const PAGINA_INVENTARIO = 50;
export function rutaInventario(buscar, cat, bajo, despues = null) {
  const q = queryInventario(buscar, cat, bajo);
  return (
    '/api/productos?' +
    (q ? q + '&' : '') +
    'limite=' +
    PAGINA_INVENTARIO +
    (despues === null || despues === undefined ? '' : '&despues=' + encodeURIComponent(despues))
  );
}

let invPeticion = 0;
// The products on screen by id: a quick tap knows the stock it started from.
let invPintados = new Map();
let invSiguiente = null;
let invObservador = null;

// Loads figures and the first page for the current search and filter. Only
// the newest request paints, so quick taps never leave an older stock on
// screen; further pages come as the list's end nears the screen.
export async function cargarInventario() {
  const n = ++invPeticion;
  const lista = $('#inv-lista');
  let r;
  try {
    r = await api(rutaInventario(estado.invBuscar, estado.invCat, estado.invBajo));
  } catch (e) {
    if (n === invPeticion) panelError(lista, e, cargarInventario);
    return;
  }
  if (n !== invPeticion) return;
  invObservador?.disconnect();
  pintarInvStats((r && r.resumen) || {});
  const productos = (r && r.productos) || [];
  if (!productos.length) {
    invPintados = new Map();
    invSiguiente = null;
    lista.innerHTML = vacio(
      'Sin productos',
      'Agrega tu primer repuesto o producto al inventario.',
      'nuevo-producto-vacio',
    );
    $('#nuevo-producto-vacio').addEventListener('click', () => abrirProducto(null));
    return;
  }
  invPintados = new Map();
  lista.innerHTML = '';
  agregarProductos(lista, productos, r.hay_mas ? r.siguiente : null, n);
}

function agregarProductos(lista, productos, siguiente, n) {
  const nuevos = productos.filter((p) => !invPintados.has(Number(p.id)));
  for (const p of nuevos) invPintados.set(Number(p.id), p);
  lista.insertAdjacentHTML('beforeend', nuevos.map(filaProducto).join(''));
  invSiguiente = siguiente;
  invObservador?.disconnect();
  if (invSiguiente === null || !lista.lastElementChild) return;
  const seguir = () => cargarPaginaInventario(lista, n);
  if (typeof IntersectionObserver !== 'function') return seguir();
  invObservador = new IntersectionObserver(
    (vistas) => {
      if (vistas.some((v) => v.isIntersecting)) seguir();
    },
    { rootMargin: '0px 0px 800px 0px' },
  );
  invObservador.observe(lista.lastElementChild);
}

async function cargarPaginaInventario(lista, n) {
  invObservador?.disconnect();
  if (n !== invPeticion || invSiguiente === null) return;
  let r;
  try {
    r = await api(rutaInventario(estado.invBuscar, estado.invCat, estado.invBajo, invSiguiente));
  } catch (e) {
    if (n === invPeticion) toast(e.message, 'err');
    return;
  }
  if (n !== invPeticion) return;
  agregarProductos(lista, (r && r.productos) || [], r && r.hay_mas ? r.siguiente : null, n);
}

// After a tap: the row shows the stock the server holds, and the figures are
// asked for again (the list keeps its place and its pages).
async function refrescarProducto(p) {
  if (p && invPintados.has(Number(p.id))) {
    invPintados.set(Number(p.id), p);
    const fila = $(`#inv-lista .prod-row[data-id="${CSS.escape(String(p.id))}"]`);
    if (fila) fila.outerHTML = filaProducto(p);
  }
  const n = invPeticion;
  let r;
  try {
    r = await api('/api/productos?limite=1');
  } catch (_) {
    return;
  }
  if (n === invPeticion && r && r.resumen) pintarInvStats(r.resumen);
}

// One KPI box (inventory figures and the report's figures).
export function miniKpi(label, valor) {
  return `<div class="rep-mini-box"><div class="rep-mini-label">${esc(label)}</div><div class="rep-mini-valor">${esc(valor)}</div></div>`;
}

function pintarInvStats(res) {
  $('#inv-stats').innerHTML =
    miniKpi('Productos', res.productos || 0) +
    miniKpi('Valor (venta)', money(res.valor_venta)) +
    miniKpi('Valor (costo)', money(res.valor_costo)) +
    miniKpi('Bajo stock', res.bajo_stock || 0);
  encajarCifras($('#inv-stats'));
}

export function filaProducto(p) {
  const bajo = esBajoStock(p);
  let meta = esc(cap(p.categoria));
  if (p.sku) meta += ' · ' + esc(p.sku);
  meta += ' · ' + esc(money(p.precio));
  return `<div class="prod-row" data-id="${esc(p.id)}">
  <div class="prod-info">
    <div class="prod-nombre">${esc(p.nombre)}${bajo ? ' <span class="pill-bajo">bajo</span>' : ''}</div>
    <div class="prod-meta">${meta}</div>
  </div>
  <div class="qty">
    <button type="button" class="qty-btn" data-delta="-1" aria-label="Quitar 1">−</button>
    <span class="qty-num${bajo ? ' is-bajo' : ''}">${esc(fmtCant(p.stock))}</span>
    <button type="button" class="qty-btn" data-delta="1" aria-label="Agregar 1">+</button>
  </div>
</div>`;
}

// One tap changes the stock at once; the toast can take back what really
// changed (a stock at 0 does not go lower). `antes`: the stock shown before,
// or null for the undo itself.
let invToques = 0;
async function ajustarStockRapido(id, delta, antes = null) {
  const toque = ++invToques;
  let p;
  try {
    p = await api(`/api/productos/${id}/stock`, 'POST', { delta });
  } catch (e) {
    toast(e.message, 'err');
    return;
  }
  // Only the answer to the last tap paints: an earlier one may come later.
  if (toque === invToques) refrescarProducto(p);
  if (antes === null) {
    toast('Cambio deshecho');
    return;
  }
  const hecho = num(p && p.stock) - antes;
  if (!p || Math.abs(hecho) < 1e-9) return;
  const texto = `${p.nombre || 'Producto'}: stock ${fmtCant(p.stock)}`;
  toastAccion(texto, 'Deshacer', () => ajustarStockRapido(id, -hecho));
}

function invNumero(id) {
  const v = parseFloat($(id).value);
  return Number.isFinite(v) ? v : 0;
}

// Number fields that take decimals (fractional stock).
const INV_NUMERO = { type: 'number', step: 'any', inputmode: 'decimal' };
// Prices are typed with the shop's marks ("80.000"), so they are text.
const INV_MONTO = { inputmode: 'decimal', autocomplete: 'off' };
const MONTOS_PRODUCTO = ['precio', 'costo'];

function invMonto(id) {
  const v = leerMonto($(id).value);
  return Number.isFinite(v) ? v : 0;
}

function invFormProducto(p) {
  const nuevo = !p.id;
  const cifra = (v) => (nuevo ? '' : v);
  const opciones = INV_CATEGORIAS.map(
    (c) =>
      `<option value="${c.valor}"${c.valor === (p.categoria || 'repuesto') ? ' selected' : ''}>${c.label}</option>`,
  ).join('');
  return `${campo('p-nombre', 'Nombre', p.nombre, { placeholder: 'Ej: Módulo Samsung A54' })}
<div class="fila">
  <div class="campo"><label for="p-cat">Categoría</label><select id="p-cat">${opciones}</select></div>
  ${campo('p-sku', 'Código / código de barras', p.sku, { placeholder: 'Opcional: escríbelo o léelo con el lector' })}
</div>
<div class="fila">
  ${campo('p-precio', 'Precio de venta', nuevo ? '' : montoLocal(p.precio), INV_MONTO)}
  ${campo('p-costo', 'Costo (compra)', nuevo ? '' : montoLocal(p.costo), INV_MONTO)}
</div>
<div class="fila">
  ${campo('p-stock', 'Stock (cantidad)', cifra(p.stock), INV_NUMERO)}
  ${campo('p-min', 'Stock mínimo', cifra(p.stock_min), INV_NUMERO)}
</div>
${campo('p-prov', 'Proveedor', p.proveedor, { placeholder: 'Opcional' })}
${area('p-notas', 'Notas', p.notas)}`;
}

// The product as the form read it: its version goes with the save (a sale
// or a stock adjustment meanwhile makes it stale).
let productoLeido = {};

// The product form's fields and the record key each holds.
const CAMPOS_PRODUCTO = [
  ['nombre', '#p-nombre'],
  ['categoria', '#p-cat'],
  ['sku', '#p-sku'],
  ['precio', '#p-precio'],
  ['costo', '#p-costo'],
  ['stock', '#p-stock'],
  ['stock_min', '#p-min'],
  ['proveedor', '#p-prov'],
  ['notas', '#p-notas'],
];
const NUMEROS_PRODUCTO = ['precio', 'costo', 'stock', 'stock_min'];

function leerFormProducto() {
  return Object.fromEntries(
    CAMPOS_PRODUCTO.map(([k, sel]) => [
      k,
      MONTOS_PRODUCTO.includes(k)
        ? invMonto(sel)
        : NUMEROS_PRODUCTO.includes(k)
          ? invNumero(sel)
          : $(sel).value.trim(),
    ]),
  );
}

// The product as another device left it, with what was typed here kept.
async function recargarProducto(id) {
  const fresco = await api('/api/productos/' + id);
  const { datos } = fusionar(productoLeido, leerFormProducto(), fresco);
  for (const [k, sel] of CAMPOS_PRODUCTO)
    if ($(sel)) $(sel).value = MONTOS_PRODUCTO.includes(k) ? montoLocal(datos[k]) : (datos[k] ?? '');
  productoLeido = fresco;
}

// Opens the product form; id null for a new product.
async function abrirProducto(id) {
  let p = {};
  if (id) {
    try {
      p = await api('/api/productos/' + id);
    } catch (e) {
      toast(e.message, 'err');
      return;
    }
  }
  const pie = id
    ? '<button type="button" class="btn btn-danger" id="p-eliminar">Eliminar</button>' +
      '<button type="button" class="btn btn-primary" id="p-guardar">Guardar</button>'
    : '<button type="button" class="btn btn-secondary" id="p-cancelar">Cancelar</button>' +
      '<button type="button" class="btn btn-primary" id="p-guardar">Agregar</button>';
  productoLeido = p;
  abrirDrawer(id ? 'Editar producto' : 'Nuevo producto', invFormProducto(p), pie);
  $('#p-guardar').addEventListener('click', () => guardarProducto(id));
  if (id) $('#p-eliminar').addEventListener('click', () => eliminarProducto(id));
  else $('#p-cancelar').addEventListener('click', pedirCerrarDrawer);
}

async function guardarProducto(id) {
  const body = leerFormProducto();
  if (!body.nombre) {
    toast('Escribe el nombre del producto', 'err');
    return;
  }
  try {
    if (id) await api('/api/productos/' + id, 'PUT', { ...body, version: productoLeido.version });
    else await api('/api/productos', 'POST', body);
  } catch (e) {
    const form = $('#drawer .drawer-body');
    if (e.status === 409 && form) avisarConflicto(form, e.message, () => recargarProducto(id));
    else toast(e.message, 'err');
    return;
  }
  cerrarDrawer();
  toast(id ? 'Producto actualizado' : 'Producto agregado');
  cargarInventario();
}

async function eliminarProducto(id) {
  if (!confirm('¿Eliminar este producto del inventario? Queda 30 días en la papelera (Ajustes → Papelera).')) return;
  try {
    await api('/api/productos/' + id, 'DELETE');
  } catch (e) {
    toast(e.message, 'err');
    return;
  }
  cerrarDrawer();
  toast('Producto eliminado');
  cargarInventario();
}
