// "Cerrar caja": what the drawer should hold since the last close, the
// count typed in, its difference live, and the past closes.
import {
  $,
  abrirDrawer,
  abrirPestana,
  api,
  area,
  campo,
  esc,
  leerMonto,
  marcarLimpio,
  money,
  montoLocal,
  num,
  toast,
} from './base.js';

const cent = (v) => Math.round(num(v) * 100);

function fechaHora(t) {
  const m = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2})/.exec(String(t || ''));
  return m ? `${m[3]}/${m[2]}/${m[1]} ${m[4]}:${m[5]}` : String(t || '');
}

// The difference as the shop writes amounts; its colour says whether it matches to the cent.
function textoDiferencia(centavos) {
  return money(centavos / 100);
}

function filaCaja(nombre, monto, clase = '', id = '') {
  return (
    `<div class="rep-fila${clase}"${id ? ` id="${id}"` : ''}><span class="rep-fila-nombre">${esc(nombre)}</span>` +
    `<span class="rep-fila-val">${esc(monto)}</span></div>`
  );
}

// One past close: when, its count against what was expected, and its ticket.
export function filaCierre(k) {
  const d = cent(k.diferencia);
  return (
    `<button type="button" class="rep-venta caja-cierre" data-cierre="${esc(k.id)}">` +
    `<span class="rep-venta-izq">#${esc(k.id)} · ${esc(fechaHora(k.creado_en))}` +
    `<small>Esperado ${esc(money(k.esperado))} · contado ${esc(money(k.contado))}</small></span>` +
    `<span class="caja-dif ${d === 0 ? 'caja-cuadra' : 'caja-descuadre'}">${esc(textoDiferencia(d))}</span></button>`
  );
}

function htmlCaja(c, cierres) {
  const desde = c.desde ? `Desde el cierre del ${fechaHora(c.desde)}` : 'Desde el inicio (primer cierre)';
  return (
    `<p class="hint caja-desde">${esc(desde)} · ${esc(c.pagos)} pago${c.pagos === 1 ? '' : 's'}</p>` +
    '<div class="rep-bloque"><p class="sep-titulo">Cobrado por método</p>' +
    c.metodos.map((m) => filaCaja(m.metodo, money(m.monto))).join('') +
    '</div>' +
    '<div class="rep-bloque caja-efectivo"><p class="sep-titulo">Efectivo</p>' +
    campo('caja-fondo', 'Fondo inicial', montoLocal(c.fondo), { inputmode: 'decimal', autocomplete: 'off' }) +
    filaCaja('Entradas en efectivo', money(c.efectivo_entra)) +
    filaCaja('Reembolsos en efectivo', money(-num(c.efectivo_sale))) +
    filaCaja('Efectivo esperado', '', ' rep-fila-total', 'caja-esperado') +
    campo('caja-contado', 'Contado en caja', '', {
      inputmode: 'decimal',
      autocomplete: 'off',
      placeholder: '0',
    }) +
    filaCaja('Diferencia', '—', ' rep-fila-total', 'caja-diferencia') +
    '</div>' +
    area('caja-nota', 'Nota (opcional)') +
    '<div id="caja-hecho" aria-live="polite"></div>' +
    '<div class="rep-bloque"><p class="sep-titulo">Cierres anteriores</p><div id="caja-cierres">' +
    (cierres.cierres.length ? cierres.cierres.map(filaCierre).join('') : '<p class="hint">Aún no hay cierres.</p>') +
    '</div></div>'
  );
}

// Expected cash and the difference, from the float and the count as typed.
function recalcular(d, c) {
  const fondo = leerMonto($('#caja-fondo', d).value);
  const esperado = Number.isFinite(fondo) ? cent(fondo) + cent(c.efectivo_entra) - cent(c.efectivo_sale) : NaN;
  $('#caja-esperado .rep-fila-val', d).textContent = Number.isFinite(esperado) ? money(esperado / 100) : '—';
  const texto = $('#caja-contado', d).value.trim();
  const contado = leerMonto(texto);
  const fila = $('#caja-diferencia', d);
  const val = $('.rep-fila-val', fila);
  fila.classList.remove('caja-cuadra', 'caja-descuadre');
  if (!texto || !Number.isFinite(contado) || !Number.isFinite(esperado)) {
    val.textContent = '—';
    return;
  }
  const dif = cent(contado) - esperado;
  val.textContent = textoDiferencia(dif);
  fila.classList.add(dif === 0 ? 'caja-cuadra' : 'caja-descuadre');
}

// Opens the close in the drawer with the period as the server counts it now.
export async function abrirCaja() {
  let c, cierres;
  try {
    [c, cierres] = await Promise.all([api('/api/caja'), api('/api/caja/cierres?limite=20')]);
  } catch (e) {
    toast(e.message, 'err');
    return;
  }
  const d = abrirDrawer(
    'Cerrar caja',
    htmlCaja(c, cierres),
    '<button type="button" class="btn btn-primary" id="caja-guardar">Guardar cierre</button>',
  );
  const alTeclear = () => recalcular(d, c);
  $('#caja-fondo', d).addEventListener('input', alTeclear);
  $('#caja-contado', d).addEventListener('input', alTeclear);
  recalcular(d, c);
  $('#caja-cierres', d).addEventListener('click', (ev) => {
    const b = ev.target.closest('[data-cierre]');
    if (b) abrirPestana(`/caja/${encodeURIComponent(b.dataset.cierre)}/ticket`);
  });
  $('#caja-guardar', d).addEventListener('click', () => guardarCierre(d));
  $('#caja-contado', d).focus();
}

async function guardarCierre(d) {
  const fondo = leerMonto($('#caja-fondo', d).value);
  const texto = $('#caja-contado', d).value.trim();
  const contado = leerMonto(texto);
  if (!Number.isFinite(fondo) || fondo < 0) return toast('Revisa el fondo inicial', 'err');
  if (!texto || !Number.isFinite(contado) || contado < 0) return toast('Escribe lo contado en caja', 'err');
  const boton = $('#caja-guardar', d);
  boton.disabled = true;
  let k;
  try {
    k = await api('/api/caja/cierres', 'POST', { fondo, contado, nota: $('#caja-nota', d).value });
  } catch (e) {
    boton.disabled = false;
    toast(e.message, 'err');
    return;
  }
  marcarLimpio();
  toast(`Cierre #${k.id} guardado`);
  const dif = cent(k.diferencia);
  $('#caja-hecho', d).innerHTML =
    `<div class="rep-bloque caja-guardado"><p class="sep-titulo">Cierre #${esc(k.id)} guardado</p>` +
    filaCaja('Esperado', money(k.esperado)) +
    filaCaja('Contado', money(k.contado)) +
    `<div class="rep-fila rep-fila-total ${dif === 0 ? 'caja-cuadra' : 'caja-descuadre'}"><span class="rep-fila-nombre">Diferencia</span>` +
    `<span class="rep-fila-val">${esc(textoDiferencia(dif))}</span></div>` +
    '<button type="button" class="btn btn-secondary btn-block" id="caja-imprimir">Imprimir</button></div>';
  $('#caja-imprimir', d).addEventListener('click', () => abrirPestana(`/caja/${encodeURIComponent(k.id)}/ticket`));
  const lista = $('#caja-cierres', d);
  $('.hint', lista)?.remove();
  lista.insertAdjacentHTML('afterbegin', filaCierre(k));
  // The period just closed: a second close starts from the next payment.
  boton.textContent = 'Cierre guardado';
  for (const sel of ['#caja-fondo', '#caja-contado', '#caja-nota']) $(sel, d).disabled = true;
}

// Wires the Reportes view's "Cerrar caja" button; run once at start-up.
export function montarCaja() {
  $('#rep-caja').addEventListener('click', abrirCaja);
}
