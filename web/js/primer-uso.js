// First run: on the PC's own browser, once, a short setup of the shop's name,
// country, phone and address. Saved or skipped, the server remembers it; all
// of it stays editable in Ajustes.

import {
  $,
  esc,
  api,
  toast,
  campo,
  abrirModal,
  quitarModal,
  aplicarMarca,
  presetMoneda,
  escribirMonto,
  recordarMoneda,
} from './base.js';
import { ajustesCache, ponerAjustes } from './estado.js';
import { avisarMonedaCambiada } from './eventos.js';

// What each country proposes: its calling code, its currency and how its
// phones are written. Amounts are written the country's way (presetMoneda).
export const PAISES = [
  { nombre: 'Ecuador', codigo: '593', moneda: 'dólar (USD)', telefono: '099 123 4567' },
  { nombre: 'Argentina', codigo: '54', moneda: 'peso argentino (ARS)', telefono: '11 2345-6789' },
  { nombre: 'Bolivia', codigo: '591', moneda: 'boliviano (BOB)', telefono: '712 34567' },
  { nombre: 'Chile', codigo: '56', moneda: 'peso chileno (CLP)', telefono: '9 1234 5678' },
  { nombre: 'Colombia', codigo: '57', moneda: 'peso colombiano (COP)', telefono: '300 123 4567' },
  { nombre: 'México', codigo: '52', moneda: 'peso mexicano (MXN)', telefono: '55 1234 5678' },
  { nombre: 'Perú', codigo: '51', moneda: 'sol (PEN)', telefono: '912 345 678' },
  { nombre: 'Uruguay', codigo: '598', moneda: 'peso uruguayo (UYU)', telefono: '094 123 456' },
];

export function paisDeCodigo(codigo) {
  const c = String(codigo ?? '').replace(/\D/g, '');
  return PAISES.find((p) => p.codigo === c) || null;
}

// The line under the country: currency, how amounts and phones are written.
export function textoPais(codigo) {
  const p = paisDeCodigo(codigo);
  const moneda = presetMoneda(codigo);
  const montos = escribirMonto(moneda.moneda_decimales ? 1500.5 : 1500, moneda);
  if (!p) return `Montos como ${montos}. El código arma los enlaces de WhatsApp.`;
  return `Moneda: ${p.moneda} · montos como ${montos} · teléfonos como ${p.telefono}.`;
}

// Shows the setup when this is the PC and the shop has not been through it.
export async function ofrecerPrimerUso() {
  if (ajustesCache.configurado === true) return;
  if (!('nombre' in ajustesCache)) return; // the settings could not be read
  let s;
  try {
    s = await api('/api/sesion');
  } catch (_) {
    return;
  }
  if (!s || s.tipo !== 'pc') return;
  abrirPrimerUso(ajustesCache);
}

function cuerpoPrimerUso(t) {
  const codigo = String(t.codigo_pais || '593');
  const actual = paisDeCodigo(codigo);
  const opciones =
    PAISES.map(
      (p) =>
        `<option value="${esc(p.codigo)}"${actual === p ? ' selected' : ''}>${esc(p.nombre)}</option>`,
    ).join('') + `<option value=""${actual ? '' : ' selected'}>Otro país</option>`;
  return (
    '<p class="hint">Estos datos salen en los tickets y en los mensajes a los clientes. ' +
    'Puedes cambiarlos cuando quieras en Ajustes.</p>' +
    campo('pu-nombre', 'Nombre del taller', t.nombre || '', { placeholder: 'Taller El Rayo' }) +
    '<div class="fila">' +
    `<div class="campo"><label for="pu-pais">País</label><select id="pu-pais">${opciones}</select></div>` +
    campo('pu-codigo', 'Código de país', codigo, { type: 'tel', inputmode: 'numeric' }) +
    '</div>' +
    `<p class="hint" id="pu-pais-texto">${esc(textoPais(codigo))}</p>` +
    campo('pu-telefono', 'Teléfono / WhatsApp del taller', t.telefono || '', {
      type: 'tel',
      placeholder: actual ? actual.telefono : '',
    }) +
    campo('pu-direccion', 'Dirección', t.direccion || '', { placeholder: 'Av. Principal y calle 5…' })
  );
}

export function abrirPrimerUso(t) {
  const pie =
    '<button type="button" class="btn btn-secondary" id="pu-omitir">Omitir</button>' +
    '<button type="button" class="btn btn-primary" id="pu-guardar">Guardar</button>';
  const ov = abrirModal('Bienvenido a Brevion', cuerpoPrimerUso(t), pie, { id: 'primer-uso' });
  // Closing by its "×" is skipping too: the setup is offered once.
  $('.modal-x', ov)?.addEventListener('click', () => marcarHecho());
  $('#pu-pais', ov).addEventListener('change', () => {
    const p = paisDeCodigo($('#pu-pais', ov).value);
    if (p) $('#pu-codigo', ov).value = p.codigo;
    pintarPais(ov);
  });
  $('#pu-codigo', ov).addEventListener('input', () => {
    const p = paisDeCodigo($('#pu-codigo', ov).value);
    $('#pu-pais', ov).value = p ? p.codigo : '';
    pintarPais(ov);
  });
  $('#pu-omitir', ov).addEventListener('click', async () => {
    await marcarHecho();
    quitarModal(ov);
  });
  $('#pu-guardar', ov).addEventListener('click', () => guardarPrimerUso(ov));
  $('#pu-nombre', ov).focus();
}

function pintarPais(ov) {
  const codigo = $('#pu-codigo', ov).value;
  const p = paisDeCodigo(codigo);
  $('#pu-pais-texto', ov).textContent = textoPais(codigo);
  $('#pu-telefono', ov).placeholder = p ? p.telefono : '';
}

async function marcarHecho() {
  try {
    await api('/api/ajustes/configurado', 'POST');
    ponerAjustes({ ...ajustesCache, configurado: true });
  } catch (e) {
    toast(e.message, 'err');
  }
}

// The four answers go over the settings as they are; the rest stays.
async function guardarPrimerUso(ov) {
  const v = (id) => $('#' + id, ov).value.trim();
  const codigo = v('pu-codigo').replace(/\D/g, '');
  if (!codigo) {
    toast('Indica el código de país (Ecuador: 593).', 'err');
    return;
  }
  const boton = $('#pu-guardar', ov);
  boton.disabled = true;
  const cuerpo = {
    ...ajustesCache,
    nombre: v('pu-nombre'),
    codigo_pais: codigo,
    telefono: v('pu-telefono'),
    direccion: v('pu-direccion'),
    // A new shop starts writing amounts its country's way; Ajustes changes it.
    ...presetMoneda(codigo),
  };
  delete cuerpo.configurado;
  let guardado;
  try {
    guardado = await api('/api/ajustes', 'PUT', cuerpo);
  } catch (e) {
    boton.disabled = false;
    toast(e.message, 'err');
    return;
  }
  ponerAjustes(guardado);
  await marcarHecho();
  aplicarMarca(guardado.nombre, !!guardado.tiene_logo);
  quitarModal(ov);
  toast('Datos del taller guardados');
  if (recordarMoneda()) avisarMonedaCambiada();
}
