// The page's entry module: navigation between the views and the start-up, the
// one list of what runs when the page has been parsed, in order. The other
// modules only declare; this one starts the app when loaded. Only the home's
// code comes with it: the other views arrive as one chunk (js/vistas.js)
// right after the first cards, and whatever needs them sooner waits for it.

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
  toast,
} from './js/base.js';
import { estado, ajustesCache, ponerAjustes, ponerVistaActual, vistaActual } from './js/estado.js';
import { olvidarIniciales, tomarInicial } from './js/iniciales.js';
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
import { abrirOrden, alAbrirOrden, alCambiarMoneda, avisarMonedaCambiada } from './js/eventos.js';
import { montarSubidas } from './js/subidas.js';
import { montarTablero } from './js/tablero.js';

// The other views, loaded once and mounted on arrival; a failed load (the PC
// out of reach) is tried again at the next use.
let vistas = null;
function cargarVistas() {
  vistas ??= import('./js/vistas.js').then(
    (v) => {
      montarVistas(v);
      return v;
    },
    (e) => {
      vistas = null;
      throw e;
    },
  );
  return vistas;
}

// Runs `fn` with the views once they are here.
function conVistas(fn) {
  return cargarVistas().then(fn, () =>
    toast('No se pudo cargar esta parte de la app. Revisa la conexión con el PC del taller.', 'err'),
  );
}

// What the other views set up once: their controls, the order form (which
// then opens orders itself), the owner badge and PIN prompt.
function montarVistas(v) {
  v.montarInventario();
  v.montarReportes();
  v.montarCaja();
  v.montarFormOrden();
  v.montarDueno();
}

// A device label's QR brings a phone here with ?orden=N: that order opens,
// and the address goes back to the home's, so a reload does not open it again.
function abrirOrdenPedida() {
  const pedida = new URLSearchParams(location.search).get('orden');
  if (pedida === null) return;
  history.replaceState(history.state, '', location.pathname + location.hash);
  if (/^[1-9]\d{0,15}$/.test(pedida)) abrirOrden(Number(pedida));
}

// Shows one view and loads its data afresh; the connect view loads nothing.
// A view other than the home shows once its code is here and mounted, so
// that none of its controls is on screen without its handler.
async function mostrarVista(nombre) {
  cerrarEscaner();
  ponerVistaActual(nombre);
  $$('#navbar [data-view]').forEach((b) =>
    b.classList.toggle('is-active', b.dataset.view === nombre),
  );
  let v = null;
  if (nombre !== 'ordenes') {
    v = await conVistas((x) => x);
    if (!v || vistaActual !== nombre) return; // not loaded, or another view was chosen meanwhile
  }
  $$('.view').forEach((el) => el.classList.toggle('is-active', el.id === 'view-' + nombre));
  if (nombre === 'ordenes') cargarOrdenes();
  else if (nombre === 'clientes') v.cargarClientes();
  else if (nombre === 'reportes') v.cargarReportes();
  else if (nombre === 'inventario') v.cargarInventario();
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
  // 0. The shop's settings, when the page came with them: the first cards
  // already write amounts the shop's way, and are not painted twice.
  const ajustesDePagina = tomarInicial('/api/ajustes');
  if (ajustesDePagina !== undefined) {
    ponerAjustes(ajustesDePagina);
    recordarMoneda();
  }
  // 1. Navigation, "+", gear and QR buttons.
  $$('#navbar [data-view]').forEach((b) =>
    b.addEventListener('click', () => mostrarVista(b.dataset.view)),
  );
  $('#nav-nueva').addEventListener('click', () => conVistas((v) => v.abrirMenuNuevo()));
  $('#btn-ajustes-top').addEventListener('click', () => conVistas((v) => v.abrirAjustes()));
  $('#btn-conectar').addEventListener('click', () => mostrarVista('conectar'));
  // 2. An order asked for before the views are here opens once they are
  // (the order form then takes over opening orders).
  alAbrirOrden((id, datos) => cargarVistas().then(() => abrirOrden(id, datos)));
  // 3. The inventory, reports and till mount with the views' chunk (cargarVistas).
  // 4. "+ Cliente" and the two searches of this part of the client.
  $('#nuevo-cliente').addEventListener('click', () => conVistas((v) => v.abrirCliente(null)));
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
    conVistas((v) => v.cargarClientes());
  });
  // 5. State chips and the work board; the list follows the order events,
  // and an order asked for by any view opens in the order form.
  renderChips();
  montarTablero(listarOrdenes);
  montarListaOrdenes();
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
  // 6d. Who this browser is (the owner badge, the PIN prompt, its name) is
  // mounted with the views' chunk (montarVistas).
  // 7. Orders home (already the shown view): asked for at once, beside the
  // info and settings below, so the first cards wait for no other answer;
  // the page came with those answers, so none waits for the network. The
  // other views load right after the first cards are on screen.
  // The PC's tray menu opens the page at #conectar: the connect view instead.
  const home = location.hash === '#conectar' ? mostrarVista('conectar') : cargarOrdenes();
  const vistasLuego = home
    .catch(() => {})
    .then(() => new Promise((listo) => requestAnimationFrame(() => setTimeout(listo))))
    .then(cargarVistas);
  vistasLuego.catch(() => {});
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
  if (info) vistasLuego.then((v) => v.pintarConectar(info), () => {});
  // 9. Shop settings cache, unless the page came with it; the views painted
  // before it came used the way of writing amounts this browser saw last.
  olvidarIniciales();
  if (ajustesDePagina === undefined) {
    try {
      ponerAjustes(await api('/api/ajustes'));
    } catch (_) {
      ponerAjustes({});
    }
    if (recordarMoneda()) avisarMonedaCambiada();
  }
  // 10. Brand.
  aplicarMarca(info ? info.taller : '', !!ajustesCache.tiene_logo);
  // 10b. A new shop's first run, on the PC: its name, country, phone, address.
  vistasLuego.then((v) => v.ofrecerPrimerUso(), () => {});
  // 11. Service worker, only so that browsers offer to install the app.
  if ('serviceWorker' in navigator) navigator.serviceWorker.register('/sw.js').catch(() => {});
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
else init();
