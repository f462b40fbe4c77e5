// State shared by the views; each view keeps the rest of its own state.

// View state; lives in memory only, a reload starts afresh.
export const estado = {
  ordenesBuscar: '',
  ordenesFiltro: '',
  // The board's list the home shows in place of its own, or '' for none.
  vistaTablero: '',
  clientesBuscar: '',
  invBuscar: '',
  invCat: '',
  invBajo: false,
  // The open order form's signature: drawn since it opened, or a stored one
  // cleared, to be deleted on save.
  firmaSucia: false,
  firmaBorrar: false,
  // Files chosen on a new order before its first save; sent right after creation.
  adjuntosPendientes: [],
  // Bumps on every open and close of the drawer, so that an answer or an
  // animation frame meant for an earlier content does nothing.
  drawerVez: 0,
};

// Last shop settings (TallerInfo) read at start-up or returned by a settings save.
export let ajustesCache = {};

export function ponerAjustes(t) {
  ajustesCache = t || {};
}

// The view on screen: 'ordenes' at start-up, then as navigation shows others.
export let vistaActual = 'ordenes';

export function ponerVistaActual(nombre) {
  vistaActual = nombre;
}

// The shop name the top bar shows ('' when it shows none): the settings' name,
// or the program's own when the settings have none.
export let nombreTaller = '';

export function ponerNombreTaller(nombre) {
  nombreTaller = String(nombre ?? '');
}
