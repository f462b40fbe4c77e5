// The answers the home page came with: the server writes the start-up's first
// answers into the page (by route), so the first cards wait for no round
// trip. Each is taken once, by the very route it answers; after the start-up
// the rest are dropped, and every later call asks the server afresh.

let iniciales = null;

// The block's text as a map of route to answer; an absent or broken block is
// an empty map (the start-up then asks for everything).
export function leerIniciales(texto) {
  if (!texto) return new Map();
  try {
    const datos = JSON.parse(texto);
    return datos && typeof datos === 'object' && !Array.isArray(datos)
      ? new Map(Object.entries(datos))
      : new Map();
  } catch (_) {
    return new Map();
  }
}

// The page's answer for a GET of `ruta`, once; undefined when it has none.
export function tomarInicial(ruta) {
  if (iniciales === null) {
    const bloque =
      typeof document === 'undefined' ? null : document.getElementById('respuestas-iniciales');
    iniciales = leerIniciales(bloque ? bloque.textContent : '');
    bloque?.remove();
  }
  if (!iniciales.has(ruta)) return undefined;
  const datos = iniciales.get(ruta);
  iniciales.delete(ruta);
  return datos;
}

// The start-up is over: what it did not take would be stale later.
export function olvidarIniciales() {
  iniciales = new Map();
}
