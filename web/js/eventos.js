// Order events. A view says here that an order changed, was deleted or is to
// be opened, and the views that show orders listen: no view imports another
// just to tell it. The start-up adds the listeners; nothing runs at import.

const alCambiar = new Set();
const alBorrar = new Set();

// Returns the function that stops listening.
export function alCambiarOrden(fn) {
  alCambiar.add(fn);
  return () => alCambiar.delete(fn);
}

// `o` is the order as the server answered the change.
export function avisarOrdenCambiada(o) {
  for (const fn of [...alCambiar]) fn(o);
}

export function alBorrarOrden(fn) {
  alBorrar.add(fn);
  return () => alBorrar.delete(fn);
}

export function avisarOrdenBorrada(id) {
  for (const fn of [...alBorrar]) fn(id);
}

// Orders open in one place, the order form, which sets itself here.
let abrirEnForm = null;

export function alAbrirOrden(fn) {
  abrirEnForm = fn;
}

// A saved order by id, or a new one for null with `datos` preset (a client
// chosen elsewhere).
export function abrirOrden(id, datos = {}) {
  return abrirEnForm?.(id, datos);
}

// The shop changed how amounts are written: the view on screen paints again.
const alCambiarMonedaFns = new Set();

export function alCambiarMoneda(fn) {
  alCambiarMonedaFns.add(fn);
  return () => alCambiarMonedaFns.delete(fn);
}

export function avisarMonedaCambiada() {
  for (const fn of [...alCambiarMonedaFns]) fn();
}
