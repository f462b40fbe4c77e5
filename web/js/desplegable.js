// The type-ahead list under an input: a dropdown (`.cli-drop`, shown and
// hidden through its `hidden` property) of option buttons (`.cli-opt`), both
// inside a `.cliente-box`. It closes on a pick and on a click outside every
// type-ahead box (moving from one box to another keeps both lists); none
// closes on losing focus, and Escape is left to the drawer. The page is
// listened to only while the list is open.

// Whether a click landed in some type-ahead box. The path is the one of the
// click, so an option repainted away meanwhile still counts as inside.
function enAlgunaCaja(ev) {
  return ev.composedPath().some((n) => n instanceof Element && n.classList.contains('cliente-box'));
}

// Wires the list of `input`; `alElegir(opcion, boton)` runs on a click on an
// option, with the item it was painted from (undefined for an option painted
// as `extra`). Returns the list's controls.
export function montarDesplegable(input, drop, alElegir) {
  let opciones = [];
  // A list whose drawer closed while it was open goes at the next click.
  const fuera = (ev) => {
    if (!drop.isConnected || !enAlgunaCaja(ev)) cerrar();
  };
  function abrir() {
    drop.hidden = false;
    document.addEventListener('click', fuera);
  }
  function cerrar() {
    drop.hidden = true;
    document.removeEventListener('click', fuera);
  }
  drop.addEventListener('click', (ev) => {
    const b = ev.target.closest('.cli-opt');
    if (!b) return;
    alElegir(b.dataset.i === undefined ? undefined : opciones[Number(b.dataset.i)], b);
  });
  return {
    // Paints one option per item (its inner markup from `fila`), then
    // `extra`; `vacio` when that is nothing. Nothing at all closes the list.
    mostrar(items, fila, extra = '', vacio = '') {
      opciones = items;
      const html =
        items
          .map((x, i) => `<button type="button" class="cli-opt" data-i="${i}">${fila(x)}</button>`)
          .join('') + extra;
      drop.innerHTML = html || vacio;
      if (drop.innerHTML) abrir();
      else cerrar();
    },
    cerrar,
    abierto: () => !drop.hidden,
  };
}
