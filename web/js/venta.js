// New-item menu and the counter sale drawer.

import {
  $,
  esc,
  money,
  api,
  toast,
  abrirDrawer,
  pedirCerrarDrawer,
  cerrarDrawer,
  abrirModal,
  quitarModal,
  ICONOS,
  leerMonto,
  montoLocal,
} from './base.js';
import { htmlMetodo } from './pagos.js';
import { montarDesplegable } from './desplegable.js';
import { vistaActual } from './estado.js';
import { htmlClienteBuscador, montarClienteBuscador } from './buscador.js';
import { abrirOrden } from './eventos.js';
import { fmtCant, cargarInventario, buscadorDeProductos, rutaBuscarProductos } from './inventario.js';
import { abrirEscaner, botonEscanear, FORMATOS } from './escaner.js';

// Menu of the round "+" button: a new work order or a counter sale.
export function abrirMenuNuevo() {
  const ov = abrirModal(
    'Crear nuevo',
    '<div class="menu-nuevo">' +
      '<button type="button" class="btn btn-primary btn-block" id="mn-orden">Nueva orden de servicio</button>' +
      '<button type="button" class="btn btn-secondary btn-block" id="mn-venta">Nueva venta de mostrador</button>' +
      '</div>',
    '',
    { ancho: 340, cerrarAlFondo: true },
  );
  $('#mn-orden', ov).addEventListener('click', () => {
    quitarModal(ov);
    abrirOrden(null);
  });
  $('#mn-venta', ov).addEventListener('click', () => {
    quitarModal(ov);
    abrirVenta();
  });
}

// Adds one unit of a product to the cart (a new line at the end, or +1).
export function agregarAlCarrito(carrito, p) {
  const linea = carrito.find((l) => l.producto_id === p.id);
  if (linea) linea.cantidad += 1;
  else {
    const precio = Number(p.precio) || 0;
    carrito.push({ producto_id: p.id, nombre: p.nombre, precio, lista: precio, stock: Number(p.stock) || 0, cantidad: 1 });
  }
  return carrito;
}

export function totalCarrito(carrito) {
  return carrito.reduce((s, l) => s + l.precio * l.cantidad, 0);
}

// Whole cents, so that what the parts add up to is what the server checks.
const centavos = (v) => Math.round(Number(v) * 100);

// The change to give back when the client hands over `recibido` in cash.
export function vueltoDe(total, recibido) {
  return Math.max(0, centavos(recibido) - centavos(total)) / 100;
}

// How the sale is paid: all by one method, or split with `monto2` by a
// second method and the rest by the first. Null when the split does not fit.
export function pagosDeVenta(total, metodo, dividir, monto2, metodo2) {
  const t = centavos(total);
  if (!dividir) return [{ monto: t / 100, metodo }];
  const segundo = centavos(monto2);
  if (!(segundo > 0) || segundo >= t) return null;
  return [
    { monto: (t - segundo) / 100, metodo },
    { monto: segundo / 100, metodo: metodo2 },
  ];
}

// The lines that sell more than the stock the product had when added.
export function lineasSinStock(carrito) {
  return carrito.filter((l) => l.cantidad > l.stock);
}

function cuerpoVenta() {
  return `<div class="venta">
  ${htmlClienteBuscador('v-cliente', 'Cliente (opcional)', null, 'Buscar o crear…')}
  <div class="campo cliente-box">
    <label for="v-prod-q">Agregar producto</label>
    <div class="v-prod-fila">
      <input id="v-prod-q" type="text" autocomplete="off" placeholder="Escribe para buscar producto…">
      ${botonEscanear('v-escanear', 'Escanear código de barras de un producto')}
    </div>
    <div class="cli-drop" id="v-prod-drop" hidden></div>
  </div>
  <div id="v-cart" class="v-cart"></div>
  <div class="v-total-fila"><span>Total</span><span id="v-total" class="v-total">$0.00</span></div>
  <div class="v-cobro">
    ${htmlMetodo('v-metodo', 'Cómo paga')}
    <div class="campo" id="v-recibido-box"><label for="v-recibido">Recibido en efectivo</label>
      <input id="v-recibido" type="text" inputmode="decimal" autocomplete="off" placeholder="0"></div>
    <p class="v-vuelto" id="v-vuelto" aria-live="polite"></p>
    <label class="dv-check"><input type="checkbox" id="v-dividir"> Pagar con dos métodos</label>
    <div class="fila" id="v-dividir-box" hidden>
      <div class="campo"><label for="v-monto2">Monto del segundo método</label>
        <input id="v-monto2" type="text" inputmode="decimal" autocomplete="off" placeholder="0"></div>
      ${htmlMetodo('v-metodo2', 'Segundo método', 'Transferencia')}
    </div>
  </div>
</div>`;
}

// Opens the sale drawer with an empty cart; the products are asked for as the finder is used.
function abrirVenta() {
  const carrito = [];
  const pie =
    '<button type="button" class="btn btn-secondary" id="v-cancelar">Cancelar</button>' +
    '<button type="button" class="btn btn-primary" id="v-registrar">Registrar venta</button>';
  abrirDrawer('Nueva venta', cuerpoVenta(), pie, true);
  montarClienteBuscador('v-cliente', null, null);
  montarVentaProductos((p) => {
    agregarAlCarrito(carrito, p);
    pintarCarrito(carrito);
  });
  $('#v-cart').addEventListener('click', (ev) => {
    const b = ev.target.closest('button[data-i]');
    if (!b) return;
    const i = Number(b.dataset.i);
    if (b.dataset.acc === 'quitar') carrito.splice(i, 1);
    else carrito[i].cantidad = Math.max(1, carrito[i].cantidad + Number(b.dataset.acc));
    pintarCarrito(carrito);
  });
  // A price typed on a line (a discount, a price agreed at the counter).
  $('#v-cart').addEventListener('change', (ev) => {
    const input = ev.target.closest('input.v-precio');
    if (!input) return;
    const precio = leerMonto(input.value);
    const linea = carrito[Number(input.dataset.i)];
    if (linea && precio >= 0) linea.precio = Math.round(precio * 100) / 100;
    else toast('El precio no es un monto válido', 'err');
    pintarCarrito(carrito);
  });
  for (const id of ['v-metodo', 'v-recibido', 'v-dividir', 'v-monto2'])
    $('#' + id).addEventListener(id === 'v-dividir' || id === 'v-metodo' ? 'change' : 'input', () =>
      pintarCobro(carrito),
    );
  $('#v-cancelar').addEventListener('click', pedirCerrarDrawer);
  $('#v-registrar').addEventListener('click', () => registrarVenta(carrito));
  pintarCarrito(carrito);
}

// The product whose code is exactly what a barcode reader typed, letter case
// aside; null when none or more than one has it.
export function productoPorCodigo(productos, texto) {
  const t = String(texto ?? '').trim().toLowerCase();
  if (!t) return null;
  const con = (productos || []).filter((p) => String(p.sku ?? '').trim().toLowerCase() === t);
  return con.length === 1 ? con[0] : null;
}

// Type-ahead over the server's search; a pick adds to the cart and closes the
// list. A code read by a barcode reader (typed, then Enter) adds its product
// at once. While an answer is on its way the last one is narrowed at once; only
// the answer to the newest text paints.
function montarVentaProductos(alElegir) {
  const input = $('#v-prod-q');
  let trasElegir = false;
  const desplegable = montarDesplegable(input, $('#v-prod-drop'), (p) => {
    alElegir(p);
    // The list closes on a pick and stays closed: reopened, it covered the
    // cart and its buttons. With a mouse the search keeps the focus for the
    // next product; on a touch screen it lets go, or the keyboard would come
    // back over the cart.
    input.value = '';
    desplegable.cerrar();
    if (matchMedia('(pointer: fine)').matches) {
      trasElegir = true;
      input.focus();
    } else {
      input.blur();
    }
  });
  const mostrar = (productos) =>
    desplegable.mostrar(
      productos,
      (p) =>
        `<span class="cli-nom">${esc(p.nombre)}</span>` +
        `<span class="cli-sec">${esc(money(p.precio))} · stock ${esc(fmtCant(p.stock))}</span>`,
      '',
      '<div class="cli-vacio">Sin productos. Agrégalos en Stock.</div>',
    );
  const buscador = buscadorDeProductos(input, mostrar);
  const pintar = buscador.pintar;
  input.addEventListener('input', pintar);
  input.addEventListener('keydown', async (ev) => {
    if (ev.key !== 'Enter') return;
    ev.preventDefault();
    const texto = input.value;
    let p;
    try {
      p = await productoLeido(texto);
    } catch (_) {
      return;
    }
    if (p && input.value === texto) {
      alElegir(p);
      input.value = '';
      desplegable.cerrar();
      buscador.olvidar(); // an answer to the code typed is no longer wanted
    }
  });
  input.addEventListener('focus', () => {
    if (trasElegir) trasElegir = false;
    else pintar();
  });
  // A click on the search that already has the focus opens the list again.
  input.addEventListener('click', () => {
    if (!desplegable.abierto()) pintar();
  });
  // The camera reads a product's barcode and adds it as the reader's Enter does.
  $('#v-escanear').addEventListener('click', () =>
    abrirEscaner({
      titulo: 'Escanear producto',
      objeto: 'código de barras del producto',
      formatos: FORMATOS.producto,
      alLeer: async (texto) => {
        const p = await productoLeido(texto);
        if (!p) return `Ningún producto tiene el código ${texto}.`;
        alElegir(p);
        desplegable.cerrar();
        buscador.olvidar(); // an answer to what was typed before is no longer wanted
        toast(`Agregado: ${p.nombre}`);
        return true;
      },
    }),
  );
}

// The texts a read code may be kept under: a UPC-A is the EAN-13 with a
// leading 0, and readers (and cameras) differ on which of the two they give.
export function codigosEquivalentes(texto) {
  const t = String(texto ?? '').trim();
  if (/^\d{12}$/.test(t)) return [t, '0' + t];
  if (/^0\d{12}$/.test(t)) return [t, t.slice(1)];
  return [t];
}

// The product a read code (typed by a reader or read by the camera) names,
// or null. The search asks for the shortest form, which the others contain.
async function productoLeido(texto) {
  const formas = codigosEquivalentes(texto);
  const corta = formas.reduce((a, b) => (b.length < a.length ? b : a));
  const r = await api(rutaBuscarProductos(corta));
  for (const f of formas) {
    const p = productoPorCodigo(r && r.productos, f);
    if (p) return p;
  }
  return null;
}

function filaVentaLinea(l, i) {
  const sinStock = l.cantidad > l.stock
    ? `<div class="v-sin-stock">Sin stock suficiente (hay ${esc(fmtCant(l.stock))})</div>`
    : '';
  return `<div class="v-linea">
  <div class="v-linea-info"><div class="v-linea-nombre">${esc(l.nombre)}</div>
    <div class="v-linea-precio"><input class="v-precio" data-i="${i}" data-aparte inputmode="decimal" autocomplete="off"
      aria-label="Precio de ${esc(l.nombre)}" value="${esc(montoLocal(l.precio))}"> c/u</div>${sinStock}</div>
  <div class="qty">
    <button type="button" class="qty-btn" data-i="${i}" data-acc="-1" aria-label="Quitar 1">−</button>
    <span class="qty-num">${esc(fmtCant(l.cantidad))}</span>
    <button type="button" class="qty-btn" data-i="${i}" data-acc="1" aria-label="Agregar 1">+</button>
  </div>
  <div class="v-linea-total">${esc(money(l.precio * l.cantidad))}</div>
  <button type="button" class="v-quitar" data-i="${i}" data-acc="quitar" title="Quitar" aria-label="Quitar">×</button>
</div>`;
}

function pintarCarrito(carrito) {
  $('#v-cart').innerHTML = carrito.length
    ? carrito.map(filaVentaLinea).join('')
    : '<p class="hint">Agrega productos a la venta.</p>';
  $('#v-total').textContent = money(totalCarrito(carrito));
  pintarCobro(carrito);
}

// The cash handed over and the change, and the split's two parts.
function pintarCobro(carrito) {
  const total = totalCarrito(carrito);
  const dividir = $('#v-dividir').checked;
  $('#v-dividir-box').hidden = !dividir;
  const efectivo = $('#v-metodo').value === 'Efectivo';
  $('#v-recibido-box').hidden = !efectivo;
  const vuelto = $('#v-vuelto');
  const pagos = pagosDeVenta(total, $('#v-metodo').value, dividir,
    leerMonto($('#v-monto2').value), $('#v-metodo2').value);
  const enEfectivo = pagos ? pagos[0].monto : total;
  const recibido = leerMonto($('#v-recibido').value);
  if (dividir && !pagos) vuelto.textContent = 'El segundo monto va de 0 al total.';
  else if (efectivo && recibido > 0)
    vuelto.textContent = recibido + 0.005 < enEfectivo
      ? `Faltan ${money(enEfectivo - recibido)}`
      : `Vuelto: ${money(vueltoDe(enEfectivo, recibido))}`;
  else if (dividir) vuelto.textContent = `${pagos[0].metodo}: ${money(pagos[0].monto)} · ${pagos[1].metodo}: ${money(pagos[1].monto)}`;
  else vuelto.textContent = '';
}

async function registrarVenta(carrito) {
  if (!carrito.length) {
    toast('Agrega productos a la venta', 'err');
    return;
  }
  const pagos = pagosDeVenta(totalCarrito(carrito), $('#v-metodo').value, $('#v-dividir').checked,
    leerMonto($('#v-monto2').value), $('#v-metodo2').value);
  if (!pagos) {
    toast('El segundo monto va de 0 al total de la venta', 'err');
    return;
  }
  const faltan = lineasSinStock(carrito);
  if (faltan.length && !confirm(`Sin stock suficiente: ${faltan.map((l) => l.nombre).join(', ')}. ¿Vender igual?`))
    return;
  const idCliente = $('#v-cliente').value;
  const body = {
    pagos,
    items: carrito.map((l) => ({
      producto_id: l.producto_id,
      cantidad: l.cantidad,
      ...(l.precio !== l.lista ? { precio_unit: l.precio } : {}),
    })),
    cliente_id: idCliente ? Number(idCliente) : null,
    cliente_nombre: $('#v-cliente-q').value.trim(),
  };
  let r;
  try {
    r = await api('/api/ventas', 'POST', body);
  } catch (e) {
    toast(e.message, 'err');
    return;
  }
  cerrarDrawer();
  ventaExito(r.id, r.total);
  if (vistaActual === 'inventario') cargarInventario();
}

// Sale-done dialog with the receipt link; stays until "Listo" or the veil.
function ventaExito(id, total) {
  const ov = abrirModal(
    '',
    `<div class="venta-ok">
  <div class="venta-ok-icono">${ICONOS.hecho}</div>
  <h3>Venta registrada</h3>
  <p class="venta-ok-total">Total ${esc(money(total))}</p>
  <a class="btn btn-primary btn-block" href="/venta/${encodeURIComponent(id)}/recibo" target="_blank" rel="noopener noreferrer">Imprimir recibo</a>
  <button type="button" class="btn btn-secondary btn-block" id="ve-cerrar">Listo</button>
</div>`,
    '',
    { ancho: 340, cerrarAlFondo: true },
  );
  $('#ve-cerrar', ov).addEventListener('click', () => quitarModal(ov));
}
