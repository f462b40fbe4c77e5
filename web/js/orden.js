// The order form: a wide drawer with a blank form for a new order or a saved
// order with its message link, printouts, signature and the extra blocks.

import {
  ESTADOS,
  $,
  $$,
  esc,
  num,
  api,
  toast,
  SPINNER,
  campo,
  area,
  abrirPestana,
  abrirDrawer,
  ponerExtraSucio,
  marcarLimpio,
  montandoDrawer,
  pedirCerrarDrawer,
  cerrarDrawer,
  waHref,
  ICONOS,
  money,
  leerMonto,
  montoLocal,
  fusionar,
  avisarConflicto,
  alSoltar,
  debounce,
  drawerSucio,
} from './base.js';
import { estado } from './estado.js';
import { avisarOrdenCambiada, avisarOrdenBorrada, alAbrirOrden } from './eventos.js';
import { abrirRegistrarPago, htmlMetodo, htmlPagosOrden, pintarPagosOrden } from './pagos.js';
import { ofrecerAvisoListo, abrirDevolucion } from './acciones.js';
import {
  htmlClienteBuscador,
  htmlSugerencias,
  montarClienteBuscador,
  montarMarcaModelo,
} from './buscador.js';
import {
  htmlPatron,
  montarPatron,
  montarFirma,
  guardarFirma,
  firmaPNG,
} from './pads.js';
import {
  entradaFirma,
  pendientesDe,
  textoPendiente,
  alCambiarSubidas,
  reintentar,
  olvidarOrden,
} from './subidas.js';
import {
  htmlAdjuntos,
  tomarPendientes,
  subirAdjuntos,
  montarAdjuntos,
  htmlGastos,
  montarGastos,
} from './orden-extras.js';
import { montarHistorialEquipo } from './equipos.js';
import { htmlHistorialOrden, montarHistorialOrden } from './historial.js';

const TIPOS_EQUIPO = [
  {
    valor: 'Celular',
    svg: '<rect x="7" y="2.5" width="10" height="19" rx="2.2"/><path d="M11 18.5h2"/>',
  },
  {
    valor: 'Tablet',
    svg: '<rect x="4" y="3.5" width="16" height="17" rx="2.2"/><path d="M11 17.5h2"/>',
  },
  {
    valor: 'PC',
    svg: '<rect x="3" y="4" width="18" height="12" rx="1.8"/><path d="M8.5 20h7M12 16v4"/>',
  },
  {
    valor: 'Otros',
    svg:
      '<circle cx="6" cy="12" r="1.4"/><circle cx="12" cy="12" r="1.4"/>' +
      '<circle cx="18" cy="12" r="1.4"/>',
  },
];

function svgTipo(trazos) {
  return (
    '<svg viewBox="0 0 24 24" width="22" height="22" fill="none" stroke="currentColor" ' +
    `stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${trazos}</svg>`
  );
}

function htmlTipos(equipo) {
  const botones = TIPOS_EQUIPO.map(
    (t) =>
      `<button type="button" class="tipo-btn${t.valor === equipo ? ' is-on' : ''}" ` +
      `data-tipo="${t.valor}">${svgTipo(t.svg)}<span>${t.valor}</span></button>`,
  ).join('');
  return (
    '<div class="campo"><label>Tipo de equipo</label>' +
    `<div class="tipo-sel" id="o-tipo-sel">${botones}</div>` +
    `<input type="hidden" id="o-equipo" value="${esc(equipo)}"></div>`
  );
}

function htmlEstados(actual) {
  const ops = ESTADOS.map(
    (e) =>
      `<option value="${esc(e.valor)}"${e.valor === actual ? ' selected' : ''}>${esc(e.label)}</option>`,
  ).join('');
  return `<div class="campo"><label for="o-estado">Estado</label><select id="o-estado">${ops}</select></div>`;
}

// Main column: client, device, fault, state and money.
function htmlOrdenMain(o, guardada) {
  // Text, not a number field: amounts are typed with the country's marks
  // ("95.000", "1.500,50"), and what will be saved shows below as it is typed.
  // Zero shows as an empty field with a placeholder, so typing never gives "085".
  const dinero = { inputmode: 'decimal', placeholder: '0', autocomplete: 'off' };
  const cifra = (v) => (num(v) === 0 ? '' : montoLocal(v));
  return (
    '<div class="of-main">' +
    htmlClienteBuscador('o-cliente', 'Cliente', o.cliente_id) +
    htmlTipos(o.equipo) +
    '<div class="fila">' +
    htmlSugerencias('o-marca', 'Marca', o.marca, 'Samsung, Apple…') +
    htmlSugerencias('o-modelo', 'Modelo', o.modelo, 'Galaxy A54…') +
    '</div>' +
    campo('o-imei', 'IMEI / Serie', o.imei) +
    '<div id="o-historial" class="historial" hidden></div>' +
    htmlIngreso(o) +
    area('o-problema', 'Falla reportada', o.problema) +
    area('o-diagnostico', 'Diagnóstico', o.diagnostico) +
    '<hr class="sep">' +
    htmlEstados(o.estado) +
    '<div class="fila">' +
    campo('o-costo', 'Costo total', cifra(o.costo), dinero) +
    campo('o-abono', 'Cobrado', cifra(o.abono), dinero) +
    '</div>' +
    htmlMetodo('o-metodo', guardada ? 'Método de lo cobrado que cambies aquí' : 'Método del abono') +
    '<p class="hint monto-vista" id="o-montos-vista" aria-live="polite"></p>' +
    htmlMomentos(o) +
    (guardada ? htmlPagosOrden() : '') +
    (guardada
      ? '<button type="button" class="btn btn-secondary btn-sm btn-block" id="o-cobrar-saldo">' +
        'Cobrar saldo (marcar pagado)</button>' +
        '<button type="button" class="btn btn-danger-ghost btn-sm btn-block" id="o-devolver">' +
        'Devolver sin reparar…</button>'
      : '') +
    '</div>'
  );
}

// What is left with the device, as quick toggles plus free text, in this order.
export const ACCESORIOS = ['Chip', 'Funda', 'Cargador', 'Memoria'];

// The stored text ("Chip, Cargador, caja original") split into the toggles
// it names and the rest, as typed.
export function separarAccesorios(texto) {
  const marcados = [];
  const otros = [];
  for (const parte of String(texto ?? '').split(',')) {
    const t = parte.trim();
    if (!t) continue;
    const conocido = ACCESORIOS.find((a) => a.toLowerCase() === t.toLowerCase());
    if (!conocido) otros.push(t);
    else if (!marcados.includes(conocido)) marcados.push(conocido);
  }
  return { marcados, otros: otros.join(', ') };
}

// The text saved: the toggles on, in their order, then the free text.
export function juntarAccesorios(marcados, otros) {
  return ACCESORIOS.filter((a) => marcados.includes(a))
    .concat(String(otros ?? '').trim() ? [String(otros).trim()] : [])
    .join(', ');
}

// Intake: accessories, the device's condition on arrival, the day promised.
function htmlIngreso(o) {
  const { marcados, otros } = separarAccesorios(o.accesorios);
  const toggles = ACCESORIOS.map(
    (a) =>
      `<label class="acc-chip"><input type="checkbox" data-acc="${esc(a)}"` +
      `${marcados.includes(a) ? ' checked' : ''}><span>${esc(a)}</span></label>`,
  ).join('');
  return (
    '<div class="campo"><label for="o-acc-otros">Accesorios que deja</label>' +
    `<div class="acc-sel" id="o-acc-sel">${toggles}</div>` +
    `<input id="o-acc-otros" type="text" value="${esc(otros)}" placeholder="Otros: caja, cable USB…"></div>` +
    area('o-condicion', 'Estado al ingresar', o.condicion) +
    campo('o-fecha-prometida', 'Fecha prometida', o.fecha_prometida ?? '', { type: 'date' })
  );
}

function leerAccesorios() {
  const marcados = $$('#o-acc-sel input[data-acc]')
    .filter((c) => c.checked)
    .map((c) => c.dataset.acc);
  return juntarAccesorios(marcados, $('#o-acc-otros').value);
}

function ponerAccesorios(texto) {
  const { marcados, otros } = separarAccesorios(texto);
  $$('#o-acc-sel input[data-acc]').forEach((c) => (c.checked = marcados.includes(c.dataset.acc)));
  $('#o-acc-otros').value = otros;
}

// Side column: expenses, pattern and PIN, signature, photos, notes. Signature
// and photos are there before the first save too: intake is one pass.
function htmlOrdenSide(o, guardada) {
  const firma =
    '<hr class="sep"><p class="sep-titulo">Firma del cliente</p>' +
    '<p class="hint">Pídele al cliente que firme con el dedo (o el mouse).</p>' +
    '<div class="firma-pad"><canvas id="o-firma" width="620" height="230"></canvas></div>' +
    '<div class="firma-pie"><button type="button" class="btn btn-secondary btn-sm" ' +
    'id="o-firma-clear">Borrar firma</button></div>';
  return (
    '<div class="of-side">' +
    (guardada ? htmlGastos() : '') +
    '<p class="sep-titulo">Seguridad del equipo</p>' +
    htmlPatron(o.patron) +
    campo('o-pin', 'PIN', o.pin, { placeholder: 'Ej: 1234', autocomplete: 'off' }) +
    firma +
    htmlAdjuntos() +
    area('o-notas', 'Notas internas', o.notas) +
    (guardada ? htmlHistorialOrden() : '') +
    '</div>'
  );
}

// What of a saved order is still only on this device, said plainly.
function htmlPendiente() {
  return (
    '<div class="aviso-pendiente" id="o-pendiente" role="status" hidden>' +
    '<span class="marca-pendiente">pendiente</span><p></p>' +
    '<button type="button" class="btn btn-secondary btn-sm" id="o-reintentar">Reintentar ahora</button>' +
    '</div>'
  );
}

function pintarPendiente(id) {
  const aviso = $('#o-pendiente');
  if (!aviso) return;
  const texto = textoPendiente(pendientesDe(id));
  aviso.hidden = !texto;
  $('p', aviso).textContent = texto ? texto + '.' : '';
}

function montarPendiente(id, form) {
  pintarPendiente(id);
  $('#o-reintentar').addEventListener('click', async () => {
    await reintentar(true);
    if (textoPendiente(pendientesDe(id))) toast('Todavía no llegó al PC: se vuelve a intentar solo.', 'err');
  });
  const dejar = alCambiarSubidas(() => (form.isConnected ? pintarPendiente(id) : dejar()));
}

function htmlOrden(o, guardada) {
  const acciones = guardada
    ? '<div class="of-acciones">' +
      `<button type="button" class="btn btn-wa btn-sm" id="o-wa">${ICONOS.whatsapp}WhatsApp</button>` +
      `<button type="button" class="btn btn-secondary btn-sm" id="o-imprimir">${ICONOS.impresora}Ticket</button>` +
      `<button type="button" class="btn btn-secondary btn-sm" id="o-pdf">${ICONOS.documento}PDF A4</button>` +
      `<button type="button" class="btn btn-secondary btn-sm" id="o-etiqueta">${ICONOS.impresora}Etiqueta</button>` +
      '</div><hr class="sep">'
    : '';
  return (
    `<div class="of" id="of-form">${guardada ? htmlPendiente() : ''}${acciones}<div class="of-cols">` +
    htmlOrdenMain(o, guardada) +
    htmlOrdenSide(o, guardada) +
    '</div></div>'
  );
}

// When the device went back to its owner, as recorded then.
function htmlMomentos(o) {
  const partes = [];
  if (o.entregado_en) partes.push('Entregado el ' + fechaHora(o.entregado_en));
  if (o.devuelto_en) partes.push('Devuelto el ' + fechaHora(o.devuelto_en));
  return partes.length ? `<p class="hint" id="o-momentos">${esc(partes.join(' · '))}</p>` : '';
}

function fechaHora(t) {
  const m = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2})/.exec(String(t));
  return m ? `${m[3]}/${m[2]}/${m[1]} ${m[4]}:${m[5]}` : String(t);
}

// What is wrong with the amounts typed, or null when they can be saved.
export function problemaMontos(costo, abono) {
  if (Number.isNaN(costo)) return 'El costo total no es un monto válido.';
  if (Number.isNaN(abono)) return 'Lo cobrado no es un monto válido.';
  if (costo < 0 || abono < 0) return 'Los montos no pueden ser negativos.';
  if (costo > 0 && abono > costo + 0.005)
    return `Lo cobrado (${money(abono)}) supera el costo total (${money(costo)}).`;
  return null;
}

// Below the amounts, what will be saved as it is typed, or what is wrong.
function pintarVistaMontos() {
  const vista = $('#o-montos-vista');
  if (!vista) return;
  const costo = leerMonto($('#o-costo').value);
  const abono = leerMonto($('#o-abono').value);
  const problema = problemaMontos(costo, abono);
  vista.classList.toggle('is-error', !!problema);
  const falta = money(Math.max(costo - abono, 0));
  vista.textContent =
    problema ||
    (costo || abono ? `Se guarda: total ${money(costo)} · cobrado ${money(abono)} · falta ${falta}` : '');
}

// The record sent on save, from the form's fields as they are now.
function leerFormOrden() {
  const v = (id) => $('#' + id).value.trim();
  const cid = v('o-cliente');
  return {
    cliente_id: cid ? Number(cid) : null,
    equipo: v('o-equipo'),
    marca: v('o-marca'),
    modelo: v('o-modelo'),
    imei: v('o-imei'),
    problema: v('o-problema'),
    diagnostico: v('o-diagnostico'),
    estado: $('#o-estado').value,
    costo: leerMonto($('#o-costo').value),
    abono: leerMonto($('#o-abono').value),
    patron: v('o-patron'),
    pin: v('o-pin'),
    notas: v('o-notas'),
    accesorios: leerAccesorios(),
    condicion: v('o-condicion'),
    fecha_prometida: v('o-fecha-prometida'),
  };
}

// Fills an empty device type from brand and model; false when all three are empty.
export function completarEquipo(r) {
  if (!r.equipo && !r.marca && !r.modelo) return false;
  if (!r.equipo) r.equipo = [r.marca, r.modelo].filter(Boolean).join(' ');
  return true;
}

// A new order with nothing typed, drawn or attached: the default device type
// alone is not an order. A name typed in the finder, even unpicked, is typing.
function ordenVacia(r, pendientes) {
  const textos = ['marca', 'modelo', 'imei', 'problema', 'diagnostico', 'patron', 'pin', 'notas',
    'accesorios', 'condicion', 'fecha_prometida'];
  return (
    r.cliente_id === null &&
    !$('#o-cliente-q').value.trim() &&
    textos.every((k) => !r[k]) &&
    r.costo === 0 &&
    r.abono === 0 &&
    !estado.firmaSucia &&
    pendientes.length === 0
  );
}

// The form element tells whether this opening is still the one on screen
// when an answer arrives. A failed save leaves the form as typed. An order
// that has just become ready offers the message to the client.
async function guardarOrden(id, form, estadoAntes = '') {
  const r = leerFormOrden();
  const problema = problemaMontos(r.costo, r.abono);
  if (problema) {
    toast(problema, 'err');
    return;
  }
  if (!id && ordenVacia(r, estado.adjuntosPendientes)) {
    toast('La orden está vacía: indica el cliente, el equipo o la falla.', 'err');
    return;
  }
  if (!completarEquipo(r)) {
    toast('Indica al menos el tipo de equipo o la marca/modelo', 'err');
    return;
  }
  if (id) {
    let guardada;
    try {
      guardada = await api(`/api/ordenes/${id}`, 'PUT', {
        ...r,
        version: ordenLeida.version,
        metodo_pago: $('#o-metodo').value,
      });
    } catch (e) {
      if (e.status === 409 && form.isConnected)
        avisarConflicto(form, e.message, () => recargarConservando(id, form));
      else toast(e.message, 'err');
      return;
    }
    const firma = form.isConnected ? await guardarFirma(id) : null;
    if (form.isConnected) cerrarDrawer();
    toast('Cambios guardados');
    if (firma === 'pendiente') toast(textoPendiente(pendientesDe(id)) + '.', 'err');
    avisarOrdenCambiada(guardada);
    if (estadoAntes !== 'listo') ofrecerAvisoListo(guardada);
    return;
  }
  let nueva;
  try {
    nueva = await api('/api/ordenes', 'POST', { ...r, metodo_pago: $('#o-metodo').value });
  } catch (e) {
    toast(e.message, 'err');
    return;
  }
  // The signature and photos taken before the first save follow the order
  // at once, kept on this device until the PC has them.
  const pendientes = tomarPendientes();
  const png = form.isConnected ? await firmaPNG() : null;
  const firma = png ? [entradaFirma(nueva.id, png)] : [];
  await subirAdjuntos(nueva.id, pendientes, null, firma);
  toast('Orden creada');
  avisarOrdenCambiada(nueva);
  if (form.isConnected) abrirOrden(nueva.id);
}

// The order as another device left it, with every field typed here kept.
// Plain fields are set in place (a drawn signature and photos held back stay);
// a client or pattern changed elsewhere needs the form drawn again.
async function recargarConservando(id, form) {
  const fresca = await api(`/api/ordenes/${id}`);
  if (!form.isConnected) return;
  const actual = leerFormOrden();
  const { datos, propios } = fusionar(ordenLeida, actual, fresca);
  const redibujar = ['cliente_id', 'patron'].some(
    (k) => !propios.includes(k) && String(datos[k] ?? '') !== String(actual[k] ?? ''),
  );
  if (redibujar) {
    await abrirOrden(id, {}, Object.fromEntries(propios.map((k) => [k, datos[k]])));
    return;
  }
  ponerEnForm(datos);
  ordenLeida = fresca;
  $('#o-momentos')?.remove();
  $('#o-montos-vista').insertAdjacentHTML('afterend', htmlMomentos(fresca));
}

// Writes an order's plain fields into the open form.
function ponerEnForm(o) {
  for (const k of ['marca', 'modelo', 'imei', 'problema', 'diagnostico', 'pin', 'notas', 'condicion'])
    $('#o-' + k).value = o[k] ?? '';
  $('#o-fecha-prometida').value = o.fecha_prometida ?? '';
  ponerAccesorios(o.accesorios);
  $('#o-estado').value = o.estado;
  for (const k of ['costo', 'abono'])
    $('#o-' + k).value = num(o[k]) !== 0 ? montoLocal(o[k]) : '';
  $('#o-equipo').value = o.equipo ?? '';
  $$('.tipo-btn').forEach((b) => b.classList.toggle('is-on', b.dataset.tipo === o.equipo));
  pintarVistaMontos();
}

async function eliminarOrden(id, form) {
  if (!confirm('¿Eliminar esta orden? Queda 30 días en la papelera (Ajustes → Papelera).')) return;
  try {
    await api(`/api/ordenes/${id}`, 'DELETE');
  } catch (e) {
    toast(e.message, 'err');
    return;
  }
  if (form.isConnected) cerrarDrawer();
  toast('Orden eliminada');
  olvidarOrden(id);
  avisarOrdenBorrada(id);
}

// The message link from the form's current values, saved or not.
function abrirWhatsApp(id, clientes, taller) {
  const cid = Number($('#o-cliente').value);
  const c = cid ? clientes.find((x) => x.id === cid) : null;
  const datos = {
    id,
    cliente_nombre: c ? c.nombre : '',
    marca: $('#o-marca').value.trim(),
    modelo: $('#o-modelo').value.trim(),
    equipo: $('#o-equipo').value.trim(),
    estado: $('#o-estado').value,
    costo: num(leerMonto($('#o-costo').value)),
    abono: num(leerMonto($('#o-abono').value)),
    diagnostico: $('#o-diagnostico').value.trim(),
  };
  abrirPestana(waHref(datos, taller, c ? c.telefono : ''));
}

function montarTipos() {
  const sel = $('#o-tipo-sel');
  sel.addEventListener('click', (e) => {
    const b = e.target.closest('.tipo-btn');
    if (!b) return;
    $('#o-equipo').value = b.dataset.tipo;
    $$('.tipo-btn', sel).forEach((x) => x.classList.toggle('is-on', x === b));
  });
}

// Wires everything that exists only for a saved order.
function montarOrdenGuardada(o, clientes, taller, form) {
  $('#o-wa').addEventListener('click', () => abrirWhatsApp(o.id, clientes, taller));
  $('#o-imprimir').addEventListener('click', () => abrirPestana(`/orden/${o.id}/comprobante`));
  $('#o-pdf').addEventListener('click', () => abrirPestana(`/orden/${o.id}/a4`));
  $('#o-etiqueta').addEventListener('click', () => abrirPestana(`/orden/${o.id}/etiqueta`));
  $('#o-devolver').addEventListener('click', () => abrirDevolucion(o));
  $('#o-cobrar-saldo').addEventListener('click', () => {
    const abono = $('#o-abono');
    abono.value = $('#o-costo').value;
    abono.dispatchEvent(new Event('input', { bubbles: true }));
    toast('Saldo cobrado. Guarda los cambios.');
  });
  $('#o-registrar-pago').addEventListener('click', () =>
    abrirRegistrarPago(ordenLeida, async () => {
      // The payment is saved: the form takes the new amount paid and version,
      // and stays as clean as it was.
      const limpio = !drawerSucio();
      pintarPagosOrden(o.id);
      await recargarConservando(o.id, form);
      if (!form.isConnected) return;
      $('#o-abono').dispatchEvent(new Event('input', { bubbles: true }));
      if (limpio) marcarLimpio();
    }),
  );
  pintarPagosOrden(o.id);
  montarAdjuntos(o.id);
  montarGastos(o.id);
  montarPendiente(o.id, form);
  $('#o-eliminar').addEventListener('click', () => eliminarOrden(o.id, form));
}

// The finder asks the server; it starts knowing the order's own client (a
// saved order carries its name and phone; a client chosen elsewhere is read).
async function clienteConocido(o) {
  const id = o.cliente_id;
  if (id === null || id === undefined || id === '') return null;
  if (o.cliente_nombre !== undefined) {
    return { id: Number(id), nombre: o.cliente_nombre ?? '', telefono: o.cliente_tel ?? '' };
  }
  return api('/api/clientes/' + encodeURIComponent(id)).catch(() => null);
}

// Opens the order form: a saved order by id, or a new one for null. `datos`
// presets fields of a new order (a client chosen elsewhere). The drawer opens
// at once with a spinner; a close or another opening meanwhile wins.
// What was typed in an order form and not saved yet, kept on this device so
// that a reload or a closed tab loses nothing; one per order, one for a new one.
const claveBorrador = (id) => 'brevion:borrador:orden:' + (id ?? 'nueva');

function leerBorrador(id) {
  try {
    const b = JSON.parse(localStorage.getItem(claveBorrador(id)) || 'null');
    return b && typeof b === 'object' ? b : null;
  } catch (_) {
    return null;
  }
}

function olvidarBorrador(id) {
  try {
    localStorage.removeItem(claveBorrador(id));
  } catch (_) {
    /* storage off: nothing was kept */
  }
}

function guardarBorrador(id) {
  try {
    if (drawerSucio()) localStorage.setItem(claveBorrador(id), JSON.stringify(leerFormOrden()));
    else localStorage.removeItem(claveBorrador(id));
  } catch (_) {
    /* storage full or off: the form itself still holds the typing */
  }
}

// Offers a draft kept from an earlier opening that differs from the order
// read now; "Recuperar lo escrito" draws the form again with it.
function ofrecerBorrador(id, o, form) {
  const borrador = leerBorrador(id);
  if (!borrador) return;
  const { propios } = fusionar(o, borrador, o);
  if (!propios.length) {
    olvidarBorrador(id);
    return;
  }
  const aviso = document.createElement('div');
  aviso.className = 'aviso-conflicto aviso-borrador';
  aviso.setAttribute('role', 'status');
  aviso.innerHTML =
    '<p>Hay datos escritos en este equipo que no se guardaron.</p>' +
    '<button type="button" class="btn btn-primary btn-sm" id="o-recuperar">Recuperar lo escrito</button>' +
    '<button type="button" class="btn btn-secondary btn-sm" id="o-descartar-borrador">Descartar</button>';
  form.prepend(aviso);
  $('#o-recuperar').addEventListener('click', () => {
    const conservar = Object.fromEntries(propios.map((k) => [k, borrador[k]]));
    abrirOrden(id, id === null ? conservar : {}, conservar);
  });
  $('#o-descartar-borrador').addEventListener('click', () => {
    olvidarBorrador(id);
    aviso.remove();
  });
}

// The order as the form read it: its version goes with the save, and a save
// refused as stale is merged against it.
let ordenLeida = {};

// `conservar` holds fields typed before a reload, written over the order read.
export async function abrirOrden(id, datos = {}, conservar = null) {
  const guardada = id !== null && id !== undefined;
  let o = { estado: 'recibido', costo: 0, abono: 0, equipo: 'Celular', cliente_id: null, ...datos };
  abrirDrawer(guardada ? 'Orden #' + id : 'Nueva orden', SPINNER, '', true);
  const vez = estado.drawerVez;
  const [leida, taller] = await Promise.all([
    guardada ? api(`/api/ordenes/${id}`).catch((e) => e) : null,
    api('/api/ajustes').catch(() => ({})),
  ]);
  if (vez !== estado.drawerVez) return;
  if (leida instanceof Error) {
    toast(leida.message, 'err');
    cerrarDrawer();
    return;
  }
  if (leida) o = leida;
  ordenLeida = leida || {};
  if (conservar) o = { ...o, ...conservar };
  const conocido = await clienteConocido(o);
  if (vez !== estado.drawerVez) return;
  const pie = guardada
    ? '<button type="button" class="btn btn-danger" id="o-eliminar">Eliminar</button>' +
      '<button type="button" class="btn btn-primary" id="o-guardar">Guardar cambios</button>'
    : '<button type="button" class="btn btn-secondary" id="o-cancelar">Cancelar</button>' +
      '<button type="button" class="btn btn-primary" id="o-guardar">Crear orden</button>';
  abrirDrawer(guardada ? 'Orden #' + o.id : 'Nueva orden', htmlOrden(o, guardada), pie, true);
  montandoDrawer();
  const form = $('#of-form');
  const lista = montarClienteBuscador('o-cliente', null, o.cliente_id, conocido);
  const catalogo = await api('/api/catalogo').catch(() => null);
  if (!form.isConnected) return; // closed or replaced meanwhile
  montarMarcaModelo(catalogo);
  montarTipos();
  montarPatron(o.patron || '');
  montarHistorialEquipo(guardada ? o.id : 0);
  montarFirma(o);
  tomarPendientes(); // a new opening holds no files yet
  if (guardada) {
    montarOrdenGuardada(o, lista, taller || {}, form);
    montarHistorialOrden(o.id);
  }
  else {
    montarAdjuntos(null);
    $('#o-cancelar').addEventListener('click', pedirCerrarDrawer);
  }
  $('#o-guardar').addEventListener('click', () =>
    guardarOrden(guardada ? o.id : null, form, guardada ? o.estado : ''),
  );
  for (const k of ['costo', 'abono']) $('#o-' + k).addEventListener('input', pintarVistaMontos);
  pintarVistaMontos();
  marcarLimpio();
  // Fields kept over a reload are still unsaved typing.
  ponerExtraSucio(
    () =>
      !!conservar ||
      estado.firmaSucia ||
      estado.firmaBorrar ||
      estado.adjuntosPendientes.length > 0,
  );
  const idBorrador = guardada ? o.id : null;
  const anotar = debounce(() => form.isConnected && guardarBorrador(idBorrador), 300);
  form.addEventListener('input', anotar);
  form.addEventListener('change', anotar);
  form.addEventListener('click', anotar); // the pattern pad and the device buttons
  if (conservar) guardarBorrador(idBorrador);
  else ofrecerBorrador(idBorrador, o, form);
  // Closed, saved or replaced: what it kept goes with it.
  alSoltar(() => olvidarBorrador(idBorrador));
  form.dataset.montado = '1';
}

// Any view opens an order through the order events; this form is what opens.
export function montarFormOrden() {
  alAbrirOrden(abrirOrden);
}
