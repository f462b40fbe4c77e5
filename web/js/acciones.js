// An order's one-tap actions, from its card or its form: the next state, any
// state, delivery collecting the balance, return without repair; and, once an
// order is ready, the offer to tell the client.

import {
  ESTADOS,
  estadoLabel,
  $,
  esc,
  num,
  money,
  api,
  toast,
  campo,
  area,
  abrirPestana,
  cerrarDrawer,
  abrirModal,
  quitarModal,
  textoEquipo,
  waHref,
  ICONOS,
  leerMonto,
  montoLocal,
  monedaActual,
} from './base.js';
import { ajustesCache } from './estado.js';
import { avisarOrdenCambiada } from './eventos.js';
import { htmlSugerencias, montarSugerencias } from './buscador.js';
import { htmlMetodo } from './pagos.js';

// ---- one-tap state changes ----

// The usual next step of each state; "listo" goes on by delivery.
const SIGUIENTE = {
  recibido: 'presupuestado',
  presupuestado: 'reparacion',
  reparacion: 'listo',
  listo: 'entregado',
  garantia: 'listo',
};

export function botonSiguiente(o) {
  const sig = SIGUIENTE[o.estado];
  if (!sig) return '';
  if (sig === 'entregado') {
    return `<button type="button" class="btn btn-primary" data-accion="entregar">${ICONOS.entregar}Entregar</button>`;
  }
  return (
    `<button type="button" class="btn btn-secondary" data-accion="siguiente" data-estado="${esc(sig)}">` +
    `${ICONOS.flecha}${esc(estadoLabel(sig))}</button>`
  );
}

// Sets a state from a card. Delivery and return keep their own steps.
export async function cambiarEstadoRapido(o, nuevo) {
  if (nuevo === 'entregado') return abrirEntrega(o);
  if (nuevo === 'devuelto') return abrirDevolucion(o);
  if (nuevo === o.estado) return;
  let r;
  try {
    r = await api(`/api/ordenes/${o.id}/estado`, 'POST', { estado: nuevo });
  } catch (e) {
    toast(e.message, 'err');
    return;
  }
  toast(`Orden #${o.id}: ${estadoLabel(nuevo)}`);
  avisarOrdenCambiada(r);
  if (nuevo === 'listo') ofrecerAvisoListo(r);
}

// The full list of states, the current one marked.
export function abrirMenuEstados(o) {
  const ov = abrirModal(
    `Orden #${o.id} · estado`,
    '<div class="menu-estados">' +
      ESTADOS.map(
        (e) =>
          `<button type="button" class="btn btn-block ${e.valor === o.estado ? 'btn-primary' : 'btn-secondary'}" ` +
          `data-estado="${esc(e.valor)}"><span class="status ${esc(e.valor)}">${esc(e.label)}</span></button>`,
      ).join('') +
      '</div>',
    '',
    { ancho: 360, cerrarAlFondo: true, id: 'menu-estados' },
  );
  $('.menu-estados', ov).addEventListener('click', (ev) => {
    const b = ev.target.closest('[data-estado]');
    if (!b) return;
    quitarModal(ov);
    cambiarEstadoRapido(o, b.dataset.estado);
  });
}

// Right after an order becomes ready: the client can be told at once.
export function ofrecerAvisoListo(o) {
  if (!o || o.estado !== 'listo') return;
  const ov = abrirModal(
    `Orden #${o.id} lista para retirar`,
    `<p>¿Avisar a ${esc(o.cliente_nombre || 'el cliente')} por WhatsApp?</p>` +
      (o.cliente_tel ? '' : '<p class="hint">El cliente no tiene teléfono guardado.</p>'),
    '<button type="button" class="btn btn-secondary" id="aviso-no">Ahora no</button>' +
      `<button type="button" class="btn btn-wa" id="aviso-wa">${ICONOS.whatsapp}Enviar WhatsApp</button>`,
    { ancho: 380, cerrarAlFondo: true, id: 'aviso-listo' },
  );
  $('#aviso-no', ov).addEventListener('click', () => quitarModal(ov));
  $('#aviso-wa', ov).addEventListener('click', () => {
    quitarModal(ov);
    abrirPestana(waHref(o, ajustesCache, o.cliente_tel));
  });
}

// ---- delivery ----

// The balance as the field is prefilled: with the shop's cents when it writes them.
function saldoEnCampo(saldo) {
  const m = monedaActual();
  if (Number(m.moneda_decimales) === 0) return montoLocal(saldo);
  return saldo.toFixed(2).replace('.', m.moneda_decimal === ',' ? ',' : '.');
}

// Delivery in one step: the balance is prefilled and collected with it.
export function abrirEntrega(o) {
  const saldo = Math.max(0, Math.round((num(o.costo) - num(o.abono)) * 100) / 100);
  const quien = [o.cliente_nombre, textoEquipo(o)].filter(Boolean).join(' · ');
  const cuerpo =
    (quien ? `<p>${esc(quien)}</p>` : '') +
    (saldo > 0
      ? `<p class="entrega-saldo">Saldo pendiente <b>${esc(money(saldo))}</b></p>` +
        campo('en-cobro', 'Cobrar ahora', saldoEnCampo(saldo), {
          inputmode: 'decimal',
          placeholder: '0',
          autocomplete: 'off',
        }) +
        htmlMetodo('en-metodo')
      : '<p class="entrega-saldo">Sin saldo pendiente.</p>');
  const ov = abrirModal(`Entregar orden #${o.id}`, cuerpo,
    '<button type="button" class="btn btn-secondary" id="en-cancelar">Cancelar</button>' +
      '<button type="button" class="btn btn-primary" id="en-confirmar"></button>',
    { ancho: 400, id: 'modal-entrega' },
  );
  const boton = $('#en-confirmar', ov);
  const cobro = () => (saldo > 0 ? Math.max(0, num(leerMonto($('#en-cobro', ov).value))) : 0);
  const rotular = () => {
    boton.textContent = cobro() > 0 ? 'Entregar y cobrar ' + money(cobro()) : 'Entregar';
  };
  rotular();
  if (saldo > 0) $('#en-cobro', ov).addEventListener('input', rotular);
  $('#en-cancelar', ov).addEventListener('click', () => quitarModal(ov));
  boton.addEventListener('click', async () => {
    if (cobro() > saldo + 0.005) {
      toast('El cobro supera el saldo de ' + money(saldo), 'err');
      return;
    }
    let entregada;
    try {
      entregada = await api(`/api/ordenes/${o.id}/entrega`, 'POST', {
        cobro: cobro(),
        metodo: saldo > 0 ? $('#en-metodo', ov).value : '',
      });
    } catch (e) {
      toast(e.message, 'err');
      return;
    }
    quitarModal(ov);
    toast(`Orden #${o.id} entregada`);
    avisarOrdenCambiada(entregada);
  });
}

// ---- return without repair ----

const MOTIVOS_DEVOLUCION = [
  'Cliente no acepta el presupuesto',
  'Repuesto no disponible',
  'Sin reparación posible',
  'Cliente desiste',
  'Daño de placa / humedad',
];

// What a return gives back and keeps; a negative charge counts as none, as on the server.
export function calcularDevolucion(anticipo, cobrar, monto) {
  const a = num(anticipo);
  const cargo = cobrar ? Math.max(0, num(monto)) : 0;
  return {
    anticipo: a,
    cargo,
    queda: Math.min(a, cargo),
    devuelve: Math.max(0, a - cargo),
    pendiente: Math.max(0, cargo - a),
  };
}

function pintarResumenDevolucion(anticipo) {
  const r = calcularDevolucion(anticipo, $('#dv-cobrar').checked, num(leerMonto($('#dv-monto').value)));
  $('#dv-resumen').innerHTML =
    `<div>Anticipo registrado: <b>${money(r.anticipo)}</b></div>` +
    `<div>Cobro por diagnóstico: <b>${money(r.cargo)}</b></div>` +
    `<div>Se devuelve al cliente: <b>${money(r.devuelve)}</b></div>` +
    `<div>Queda cobrado: <b>${money(r.queda)}</b> · Pendiente: <b>${money(r.pendiente)}</b></div>`;
}

function cerrarModal() {
  quitarModal($('#modal-overlay'));
}

function htmlDevolucion() {
  return (
    htmlSugerencias('dv-motivo', 'Motivo', '', 'Elige o escribe el motivo') +
    area('dv-detalle', 'Explicación (saldrá en el comprobante)', '') +
    '<label class="dv-check"><input type="checkbox" id="dv-cobrar"> Cobrar diagnóstico / revisión</label>' +
    '<div id="dv-monto-box" hidden>' +
    campo('dv-monto', 'Monto del diagnóstico', 0, { inputmode: 'decimal', autocomplete: 'off' }) +
    '</div><div class="dv-resumen" id="dv-resumen"></div>' +
    htmlMetodo('dv-metodo', 'Cómo se devuelve el dinero')
  );
}

async function guardarDevolucion(o) {
  const motivo = $('#dv-motivo').value.trim();
  if (!motivo) {
    toast('Indica el motivo', 'err');
    return;
  }
  const cuerpo = {
    motivo,
    detalle: $('#dv-detalle').value.trim(),
    cobrar: $('#dv-cobrar').checked,
    monto: num(leerMonto($('#dv-monto').value)),
    metodo: $('#dv-metodo').value,
  };
  let devuelta;
  try {
    devuelta = await api(`/api/ordenes/${o.id}/devolucion`, 'POST', cuerpo);
  } catch (e) {
    toast(e.message, 'err');
    return;
  }
  cerrarModal();
  cerrarDrawer();
  toast('Devolución registrada');
  avisarOrdenCambiada(devuelta);
  abrirPestana(`/orden/${o.id}/comprobante`);
}

export function abrirDevolucion(o) {
  cerrarModal();
  const abonoEl = $('#o-abono');
  const anticipo = num(abonoEl ? leerMonto(abonoEl.value) : o.abono);
  const pie =
    '<button type="button" class="btn btn-secondary" id="dv-cancel">Cancelar</button>' +
    '<button type="button" class="btn btn-danger-solid" id="dv-guardar">Guardar devolución</button>';
  const ov = abrirModal('Devolver sin reparar', htmlDevolucion(), pie, {
    id: 'modal-overlay',
    cerrarAlFondo: true,
  });
  const x = $('.modal-x', ov);
  if (x) x.id = 'dv-x';
  montarSugerencias('dv-motivo', () => MOTIVOS_DEVOLUCION);
  const repintar = () => pintarResumenDevolucion(anticipo);
  $('#dv-cobrar').addEventListener('change', () => {
    $('#dv-monto-box').hidden = !$('#dv-cobrar').checked;
    repintar();
  });
  $('#dv-monto').addEventListener('input', repintar);
  $('#dv-cancel').addEventListener('click', cerrarModal);
  $('#dv-guardar').addEventListener('click', () => guardarDevolucion(o));
  repintar();
}
