// The bin, in the settings (the owner's): what was deleted in the last 30
// days, put back whole or let go for good.

import { $, esc, api, toast } from './base.js';
import { fechaLinea } from './historial.js';
import { cargarOrdenes } from './ordenes.js';
import { cargarClientes } from './clientes.js';
import { cargarInventario } from './inventario.js';

const TIPOS = { orden: 'Orden', cliente: 'Cliente', producto: 'Producto' };
const RECARGAR = { orden: cargarOrdenes, cliente: cargarClientes, producto: cargarInventario };

// "Orden restaurada", "Cliente restaurado".
export function textoRestaurado(tipo) {
  return tipo === 'orden' ? 'Orden restaurada' : `${TIPOS[tipo] || 'Registro'} restaurado`;
}

function filaEntrada(e) {
  return (
    `<li class="disp-fila pap-fila" data-id="${esc(e.id)}">` +
    `<div class="disp-datos"><b>${esc(e.titulo || TIPOS[e.tipo] || e.tipo)}</b>` +
    `<span class="hint">${esc(TIPOS[e.tipo] || e.tipo)} · borrado el ${esc(fechaLinea(e.borrado_en))}` +
    `${e.dispositivo ? ' por ' + esc(e.dispositivo) : ''} · se borra para siempre el ` +
    `${esc(fechaLinea(e.vence_en).slice(0, 5))}</span></div>` +
    '<div class="pap-botones">' +
    '<button type="button" class="btn btn-secondary btn-sm pap-restaurar">Restaurar</button>' +
    '<button type="button" class="btn btn-danger-ghost btn-sm pap-borrar">Borrar para siempre</button>' +
    '</div></li>'
  );
}

export function montarAjustesPapelera(caja) {
  if (!caja) return;
  caja.innerHTML = `<hr class="sep">
<p class="sep-titulo">Papelera</p>
<p class="hint">Las órdenes, clientes y productos eliminados se guardan aquí 30 días, con sus fotos, firma y gastos. Lo ve el dueño.</p>
<button type="button" class="btn btn-secondary" id="pap-ver">Ver papelera</button>
<ul class="disp-lista" id="pap-lista" hidden></ul>
<div class="pap-pie">
  <button type="button" class="btn btn-secondary btn-sm tl-mas" id="pap-mas" hidden>Ver más</button>
  <button type="button" class="btn btn-danger-ghost btn-sm" id="pap-vaciar" hidden>Vaciar papelera</button>
</div>`;
  const lista = $('#pap-lista', caja);
  const mas = $('#pap-mas', caja);
  const vaciar = $('#pap-vaciar', caja);
  let siguiente = null;
  let pedido = 0;
  const cargar = async (desdeCero) => {
    const mio = ++pedido;
    const q = new URLSearchParams({ limite: '30' });
    if (!desdeCero && siguiente) q.set('antes', String(siguiente));
    let pagina;
    try {
      pagina = await api('/api/papelera?' + q.toString());
    } catch (e) {
      toast(e.message, 'err');
      return;
    }
    if (mio !== pedido || !caja.isConnected) return;
    const filas = pagina.items.map(filaEntrada).join('');
    if (desdeCero) lista.innerHTML = filas || '<li class="hint">La papelera está vacía.</li>';
    else lista.insertAdjacentHTML('beforeend', filas);
    lista.hidden = false;
    siguiente = pagina.hay_mas ? pagina.siguiente : null;
    mas.hidden = !pagina.hay_mas;
    vaciar.hidden = !lista.querySelector('.pap-fila');
    $('#pap-ver', caja).hidden = true;
  };
  const quitarFila = (fila) => {
    fila.remove();
    if (!lista.querySelector('.pap-fila')) cargar(true);
  };
  lista.addEventListener('click', async (ev) => {
    const boton = ev.target.closest('button');
    const fila = boton?.closest('.pap-fila');
    if (!fila) return;
    const id = fila.dataset.id;
    if (boton.classList.contains('pap-restaurar')) {
      boton.disabled = true;
      try {
        const vuelto = await api(`/api/papelera/${encodeURIComponent(id)}/restaurar`, 'POST');
        toast(`${textoRestaurado(vuelto.tipo)}: ${fila.querySelector('b').textContent}`);
        quitarFila(fila);
        RECARGAR[vuelto.tipo]?.();
      } catch (e) {
        boton.disabled = false;
        toast(e.message, 'err');
      }
    } else if (boton.classList.contains('pap-borrar')) {
      if (!confirm('¿Borrar para siempre? Sus fotos y videos también se borran. No se puede deshacer.')) return;
      try {
        await api(`/api/papelera/${encodeURIComponent(id)}`, 'DELETE');
        toast('Borrado para siempre');
        quitarFila(fila);
      } catch (e) {
        toast(e.message, 'err');
      }
    }
  });
  vaciar.addEventListener('click', async () => {
    if (!confirm('¿Vaciar la papelera? Todo lo que tiene se borra para siempre, con sus fotos y videos.')) return;
    try {
      await api('/api/papelera', 'DELETE');
      toast('Papelera vaciada');
      cargar(true);
    } catch (e) {
      toast(e.message, 'err');
    }
  });
  $('#pap-ver', caja).addEventListener('click', () => cargar(true));
  mas.addEventListener('click', () => cargar(false));
}
