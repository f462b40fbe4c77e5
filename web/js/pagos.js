// Payments: how each amount was paid. The method picker every money form
// shares, an order's list of payments and "Registrar pago".
import { $, api, abrirModal, campo, esc, leerMonto, money, montoLocal, num, quitarModal, toast } from './base.js';
import { avisarOrdenCambiada } from './eventos.js';
import { ajustesCache } from './estado.js';

const METODOS = ['Efectivo', 'Transferencia', 'Tarjeta', 'Otro'];

// The shop's methods, cash first as the settings keep it.
export function metodosPago() {
  const m = ajustesCache.metodos_pago;
  return Array.isArray(m) && m.length ? m : METODOS;
}

// A labelled select of the shop's methods.
export function htmlMetodo(id, etiqueta = 'Método de pago', elegido = 'Efectivo') {
  const opciones = metodosPago()
    .map((m) => `<option${m === elegido ? ' selected' : ''}>${esc(m)}</option>`)
    .join('');
  return `<div class="campo"><label for="${esc(id)}">${esc(etiqueta)}</label><select id="${esc(id)}">${opciones}</select></div>`;
}

const MOTIVOS = {
  abono: 'Abono al recibir',
  pago: 'Pago',
  entrega: 'Cobro al entregar',
  ajuste: 'Ajuste de lo cobrado',
  reembolso: 'Reembolso',
  venta: 'Venta',
};

function fechaHora(t) {
  const m = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2})/.exec(String(t));
  return m ? `${m[3]}/${m[2]}/${m[1]} ${m[4]}:${m[5]}` : String(t);
}

// One line per payment, oldest first.
export function htmlListaPagos(pagos) {
  if (!pagos.length) return '<p class="hint">Sin pagos registrados.</p>';
  return (
    '<ul class="pagos-lista">' +
    pagos
      .map(
        (p) =>
          `<li class="pago${num(p.monto) < 0 ? ' pago-salida' : ''}"><span class="pago-que">` +
          `${esc(MOTIVOS[p.motivo] || p.motivo)} · ${esc(p.metodo)}` +
          `<small>${esc(fechaHora(p.creado_en))}${p.dispositivo ? ' · ' + esc(p.dispositivo) : ''}</small>` +
          `</span><b>${esc(money(p.monto))}</b></li>`,
      )
      .join('') +
    '</ul>'
  );
}

// The order form's payments block: the list and its button.
export function htmlPagosOrden() {
  return (
    '<div class="pagos-orden" id="o-pagos-box"><p class="sep-titulo">Pagos</p>' +
    '<div id="o-pagos" aria-live="polite"><p class="hint">Cargando…</p></div>' +
    '<button type="button" class="btn btn-secondary btn-sm btn-block" id="o-registrar-pago">Registrar pago</button></div>'
  );
}

export async function pintarPagosOrden(id) {
  const caja = $('#o-pagos');
  if (!caja) return;
  try {
    const pagos = await api(`/api/ordenes/${id}/pagos`);
    if (caja.isConnected) caja.innerHTML = htmlListaPagos(pagos);
  } catch (e) {
    if (caja.isConnected) caja.innerHTML = `<p class="hint">${esc(e.message)}</p>`;
  }
}

// "Registrar pago": the balance prefilled, one method; the order is saved
// at once on the server (it needs no "Guardar cambios"). `alRegistrar` runs
// once it is.
export function abrirRegistrarPago(o, alRegistrar = () => {}) {
  const saldo = Math.max(0, Math.round((num(o.costo) - num(o.abono)) * 100) / 100);
  const cuerpo =
    (num(o.costo) > 0 ? `<p class="entrega-saldo">Saldo pendiente <b>${esc(money(saldo))}</b></p>` : '') +
    campo('rp-monto', 'Monto', saldo > 0 ? montoLocal(saldo) : '', {
      inputmode: 'decimal',
      placeholder: '0',
      autocomplete: 'off',
    }) +
    htmlMetodo('rp-metodo');
  const ov = abrirModal(
    `Registrar pago · orden #${o.id}`,
    cuerpo,
    '<button type="button" class="btn btn-secondary" id="rp-cancelar">Cancelar</button>' +
      '<button type="button" class="btn btn-primary" id="rp-guardar">Registrar pago</button>',
    { ancho: 400, id: 'modal-pago' },
  );
  $('#rp-cancelar', ov).addEventListener('click', () => quitarModal(ov));
  $('#rp-guardar', ov).addEventListener('click', async () => {
    const monto = leerMonto($('#rp-monto', ov).value);
    if (!(monto > 0)) {
      toast('Escribe el monto del pago', 'err');
      return;
    }
    try {
      await api(`/api/ordenes/${o.id}/pagos`, 'POST', { monto, metodo: $('#rp-metodo', ov).value });
      const fresca = await api(`/api/ordenes/${o.id}`);
      quitarModal(ov);
      toast(`Pago de ${money(monto)} registrado`);
      avisarOrdenCambiada(fresca);
      alRegistrar(fresca);
    } catch (e) {
      toast(e.message, 'err');
    }
  });
  $('#rp-monto', ov).focus();
}
