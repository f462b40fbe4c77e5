// State shared by the views; each view keeps the rest of its own state.

// View state; lives in memory only, a reload starts afresh.
export const estado = {
  ordenesBuscar: '',
  ordenesFiltro: '',
  clientesBuscar: '',
  invBuscar: '',
  invCat: '',
  invBajo: false,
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
