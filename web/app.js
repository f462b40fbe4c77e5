// The page's entry module: navigation between the views and the start-up, the
// one list of what runs when the page has been parsed, in order. The other
// modules only declare; this one starts the app when loaded.

import {
  $,
  $$,
  debounce,
  api,
  pedirCerrarDrawer,
  alVolver,
  aplicarMarca,
  drawerSucio,
  recordarMoneda,
} from './js/base.js';
import { estado, ajustesCache, ponerAjustes, ponerVistaActual, vistaActual } from './js/estado.js';
import {
  cargarOrdenes,
  renderChips,
  listarOrdenes,
  montarListaOrdenes,
  montarLectorOrdenes,
  montarEscanerOrdenes,
  montarMarcasPendientes,
} from './js/ordenes.js';
import { cerrarEscaner } from './js/escaner.js';
import { montarFormOrden } from './js/orden.js';
import { abrirOrden, alCambiarMoneda, avisarMonedaCambiada } from './js/eventos.js';
import { montarSubidas } from './js/subidas.js';
import { montarTablero } from './js/tablero.js';
import { cargarClientes, abrirCliente } from './js/clientes.js';
import { montarInventario, cargarInventario } from './js/inventario.js';
import { abrirMenuNuevo } from './js/venta.js';
import { montarReportes, cargarReportes } from './js/reportes.js';
import { montarCaja } from './js/caja.js';
import { abrirAjustes, pintarConectar } from './js/ajustes.js';
import { montarDueno } from './js/dueno.js';
import { ofrecerPrimerUso } from './js/primer-uso.js';

// A device label's QR brings a phone here with ?orden=N: that order opens,
// and the address goes back to the home's, so a reload does not open it again.
function abrirOrdenPedida() {
  const pedida = new URLSearchParams(location.search).get('orden');
  if (pedida === null) return;
  history.replaceState(history.state, '', location.pathname + location.hash);
  if (/^[1-9]\d{0,15}$/.test(pedida)) abrirOrden(Number(pedida));
}

// Shows one view and loads its data afresh; the connect view loads nothing.
function mostrarVista(nombre) {
  cerrarEscaner();
  ponerVistaActual(nombre);
  $$('.view').forEach((v) => v.classList.toggle('is-active', v.id === 'view-' + nombre));
  $$('#navbar [data-view]').forEach((b) =>
    b.classList.toggle('is-active', b.dataset.view === nombre),
  );
  if (nombre === 'ordenes') cargarOrdenes();
  else if (nombre === 'clientes') cargarClientes();
  else if (nombre === 'reportes') cargarReportes();
  else if (nombre === 'inventario') cargarInventario();
}

// Every search box reloads its list 250 ms after the last keystroke.
function alTeclear(sel, fn) {
  const input = $(sel);
  input.addEventListener(
    'input',
    debounce(() => fn(input.value.trim())),
  );
}

async function init() {
  // 1. Navigation, "+", gear and QR buttons.
  $$('#navbar [data-view]').forEach((b) =>
    b.addEventListener('click', () => mostrarVista(b.dataset.view)),
  );
  $('#nav-nueva').addEventListener('click', () => abrirMenuNuevo());
  $('#btn-ajustes-top').addEventListener('click', () => abrirAjustes());
  $('#btn-conectar').addEventListener('click', () => mostrarVista('conectar'));
  // 2. Inventory view. 3. Report dates and ranges.
  montarInventario();
  montarReportes();
  montarCaja();
  // 4. "+ Cliente" and the two searches of this part of the client.
  $('#nuevo-cliente').addEventListener('click', () => abrirCliente(null));
  alTeclear('#ordenes-buscar', (texto) => {
    estado.ordenesBuscar = texto;
    listarOrdenes();
  });
  // While a search has text its results come first: the figures step aside
  // at the first keystroke, so on a phone the list sits above the keyboard.
  const buscar = $('#ordenes-buscar');
  buscar.addEventListener('input', () =>
    $('#view-ordenes').classList.toggle('buscando', buscar.value.trim() !== ''),
  );
  buscar.addEventListener('focus', () => document.body.classList.add('tecleando'));
  montarLectorOrdenes(buscar);
  montarEscanerOrdenes($('#ordenes-escanear'));
  buscar.addEventListener('blur', () => document.body.classList.remove('tecleando'));
  alTeclear('#clientes-buscar', (texto) => {
    estado.clientesBuscar = texto;
    cargarClientes();
  });
  // 5. State chips and the work board; the list follows the order events,
  // and an order asked for by any view opens in the order form.
  renderChips();
  montarTablero(listarOrdenes);
  montarListaOrdenes();
  montarFormOrden();
  // 5b. Amounts written another way (settings saved, or read at start-up):
  // the view on screen loads and paints again.
  alCambiarMoneda(() => mostrarVista(vistaActual));
  // 6. Backdrop and Escape close the drawer.
  $('#backdrop').addEventListener('click', pedirCerrarDrawer);
  document.addEventListener('keydown', (ev) => {
    if (ev.key === 'Escape') pedirCerrarDrawer();
  });
  // 6b. The back button closes the open drawer or modal; a money field's
  // content is selected on focus, so typing replaces it.
  window.addEventListener('popstate', alVolver);
  document.addEventListener('focusin', (ev) => {
    const t = ev.target;
    if (!(t instanceof HTMLInputElement) || t.inputMode !== 'decimal') return;
    t.select();
    // the click that focused the field would otherwise drop the selection on release
    t.addEventListener('mouseup', (e) => e.preventDefault(), { once: true });
  });
  // 6c. A reload or a closed tab asks first while a form holds changes.
  window.addEventListener('beforeunload', (ev) => {
    if (!drawerSucio()) return;
    ev.preventDefault();
    ev.returnValue = '';
  });
  // 6d. Who this browser is: the owner badge, the PIN prompt, its name.
  montarDueno();
  // 7. Orders home (already the shown view): asked for at once, beside the
  // info and settings below, so the first cards wait for no other answer.
  // The PC's tray menu opens the page at #conectar: the connect view instead.
  if (location.hash === '#conectar') mostrarVista('conectar');
  else cargarOrdenes();
  abrirOrdenPedida();
  // 7b. Signatures and photos a dropped Wi-Fi left on this device go now,
  // and their order cards say "pendiente" until they do.
  montarMarcasPendientes();
  montarSubidas();
  // 8. App info for the connect view; a failure leaves it blank.
  let info = null;
  try {
    info = await api('/api/info');
  } catch (_) {
    info = null;
  }
  if (info) pintarConectar(info);
  // 9. Shop settings cache; the views painted before it came used the way of
  // writing amounts this browser saw last.
  try {
    ponerAjustes(await api('/api/ajustes'));
  } catch (_) {
    ponerAjustes({});
  }
  if (recordarMoneda()) avisarMonedaCambiada();
  // 10. Brand.
  aplicarMarca(info ? info.taller : '', !!ajustesCache.tiene_logo);
  // 10b. A new shop's first run, on the PC: its name, country, phone, address.
  ofrecerPrimerUso();
  // 11. Service worker, only so that browsers offer to install the app.
  if ('serviceWorker' in navigator) navigator.serviceWorker.register('/sw.js').catch(() => {});
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
else init();
