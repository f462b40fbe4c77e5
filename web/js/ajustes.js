// Settings drawer (shop details, logo, backups) and the connect view.

import {
  $,
  esc,
  pedir,
  api,
  toast,
  campo,
  area,
  abrirDrawer,
  pedirCerrarDrawer,
  cerrarDrawer,
  aplicarMarca,
  fusionar,
  avisarConflicto,
  PRESETS_MONEDA,
  presetMoneda,
  escribirMonto,
  recordarMoneda,
} from './base.js';
import { ajustesCache, nombreTaller, ponerAjustes } from './estado.js';
import { avisarMonedaCambiada } from './eventos.js';
import { montarAjustesDueno } from './dueno.js';
import { montarAjustesHistorial } from './historial.js';
import { montarAjustesPapelera } from './papelera.js';

const LOGO_TIPOS = 'image/png,image/jpeg,image/webp,image/gif';

function logoPreviewHTML(tieneLogo) {
  return tieneLogo
    ? `<img src="/api/logo?t=${Date.now()}" alt="">`
    : '<span class="logo-vacio">Sin logo</span>';
}

// "Última copia: … · N guardada(s) en data/backups." or the empty-folder text.
export function textoBackups(lista) {
  if (!lista || !lista.length) return 'Aún no hay copias. Se crean solas cada día; también puedes hacer una ahora.';
  return `Última copia: ${lista[0].fecha} · ${lista.length} guardada(s) en data/backups.`;
}

function cuerpoAjustes(t) {
  return `<p class="hint">Estos datos y el logo salen impresos en el comprobante del cliente.</p>
<div class="logo-fila">
  <div id="t-logo-img" class="logo-prev">${logoPreviewHTML(t.tiene_logo)}</div>
  <div class="logo-acciones">
    <div class="logo-botones">
      <label class="btn btn-secondary btn-sm logo-subir">Subir logo<input type="file" id="t-logo-file" accept="${LOGO_TIPOS}" hidden></label>
      <button type="button" class="btn btn-danger-ghost btn-sm" id="t-logo-del"${t.tiene_logo ? '' : ' hidden'}>Quitar</button>
    </div>
    <p class="hint">Un PNG con fondo claro imprime mejor en la térmica.</p>
  </div>
</div>
${campo('t-nombre', 'Nombre del taller', t.nombre, { placeholder: 'Taller El Rayo' })}
${campo('t-direccion', 'Dirección', t.direccion, { placeholder: 'Av. Principal y calle 5…' })}
<div class="fila">
  ${campo('t-codpais', 'Código de país', t.codigo_pais || '593', { type: 'tel', placeholder: '593' })}
  ${campo('t-telefono', 'Teléfono / WhatsApp', t.telefono, { type: 'tel', placeholder: '099…' })}
</div>
<p class="hint aj-hint">El código de país arma el WhatsApp del cliente (Ecuador: 593). Los números guardados como 09… se convierten solos a 5939…</p>
<div class="fila">
  ${campo('t-ruc', 'RUC / Cédula', t.ruc)}
  ${campo('t-horario', 'Horario', t.horario, { placeholder: 'Lun–Sáb 9:00–18:00' })}
</div>
${area('t-garantia', 'Garantía y condiciones', t.garantia)}
${area('t-pie', 'Mensaje de pie', t.pie)}
<label class="check-fila"><input type="checkbox" id="t-clave-cliente"${t.clave_copia_cliente ? ' checked' : ''}>
  <span>Imprimir patrón y PIN también en las copias del cliente</span></label>
<p class="hint aj-hint">Apagado, solo salen en la copia del taller: un ticket perdido no entrega la clave del equipo.</p>
${campo('t-garantia-dias', 'Días de garantía desde la entrega', t.garantia_dias || '', { type: 'number', min: 0, max: 3650, inputmode: 'numeric', placeholder: '0 = no se imprime' })}
<p class="hint aj-hint">El comprobante de entrega imprime «Garantía hasta dd/mm/aaaa», contada desde el día de la entrega.</p>
<label class="check-fila"><input type="checkbox" id="t-msj-diagnostico"${t.mensaje_diagnostico ? ' checked' : ''}>
  <span>Incluir el diagnóstico en el mensaje de WhatsApp al cliente</span></label>
<p class="hint aj-hint">Apagado, el diagnóstico queda como nota interna del taller.</p>
<div class="campo"><label for="t-etiqueta">Etiqueta para pegar en el equipo</label>
<select id="t-etiqueta">${TAMANOS_ETIQUETA.map(([v, texto]) => `<option value="${v}"${(t.etiqueta || '50x25') === v ? ' selected' : ''}>${texto}</option>`).join('')}</select></div>
<p class="hint aj-hint">Lleva el número de la orden grande y un código QR que abre la orden con la cámara de un celular del taller.</p>
<div class="campo"><label for="t-metodos">Métodos de pago (uno por línea)</label>
<textarea id="t-metodos" rows="4">${esc((t.metodos_pago || []).join('\n'))}</textarea></div>
<p class="hint aj-hint">Efectivo siempre está: la caja lo cuenta. Cada pago guarda su método.</p>
${htmlMoneda(t)}
<hr class="sep">
<p class="sep-titulo">Copias de seguridad</p>
<p class="hint" id="aj-carpeta-datos"></p>
<p class="hint" id="bk-estado">Cargando…</p>
<div class="bk-botones">
  <button type="button" class="btn btn-secondary btn-sm" id="bk-ahora">Respaldar ahora</button>
  <button type="button" class="btn btn-secondary btn-sm" id="bk-descargar">Descargar copia</button>
</div>
<div class="bk-descarga" id="bk-descarga" hidden>
  <p class="hint" id="bk-descarga-texto"></p>
  <progress id="bk-progreso" max="1" value="0"></progress>
</div>
<p class="hint">La descarga lleva la base de datos, la clave de los patrones y PIN, y las fotos y videos: guárdala fuera de esta PC.</p>
<div class="bk-linea">
  ${campo('bk-carpeta', 'Segunda carpeta de copias', '', { placeholder: 'E:\\Copias Brevion', 'data-aparte': true })}
  <button type="button" class="btn btn-secondary btn-sm" id="bk-carpeta-guardar">Guardar carpeta</button>
</div>
<p class="hint" id="bk-carpeta-estado">Una memoria USB o una carpeta sincronizada con la nube: cada copia automática se guarda también allí, con su clave.</p>
<hr class="sep">
<p class="sep-titulo">Restaurar una copia</p>
<div class="bk-linea">
  <div class="campo"><label for="bk-lista">Copia guardada</label><select id="bk-lista" data-aparte></select></div>
  <button type="button" class="btn btn-danger-ghost btn-sm" id="bk-restaurar">Restaurar</button>
</div>
<label class="btn btn-secondary btn-sm">Restaurar desde un archivo descargado…<input type="file" id="bk-archivo" hidden></label>
<p class="hint" id="bk-restaurar-estado">Antes de restaurar se guardan aparte los datos actuales, con sus fotos, para poder deshacerlo.</p>
<div class="bk-anterior" id="bk-anterior" hidden>
  <p class="hint" id="bk-anterior-texto"></p>
  <div class="bk-botones">
    <button type="button" class="btn btn-secondary btn-sm" id="bk-deshacer">Deshacer restauración</button>
    <button type="button" class="btn btn-danger-ghost btn-sm" id="bk-descartar">Descartar lo guardado</button>
  </div>
</div>
<div id="aj-dueno"></div>
<div id="aj-historial"></div>
<div id="aj-papelera"></div>`;
}

// Reads the settings and opens the settings drawer.
export async function abrirAjustes() {
  let t;
  try {
    t = await api('/api/ajustes');
  } catch (e) {
    toast(e.message, 'err');
    return;
  }
  const pie =
    '<button type="button" class="btn btn-secondary" id="t-cancelar">Cancelar</button>' +
    '<button type="button" class="btn btn-primary" id="t-guardar">Guardar</button>';
  ajustesLeidos = t || {};
  abrirDrawer('Ajustes del taller', cuerpoAjustes(t || {}), pie);
  $('#t-cancelar').addEventListener('click', pedirCerrarDrawer);
  $('#t-guardar').addEventListener('click', guardarAjustes);
  montarMoneda();
  $('#t-logo-file').addEventListener('change', subirLogo);
  $('#t-logo-del').addEventListener('click', quitarLogo);
  $('#bk-ahora').addEventListener('click', respaldarAhora);
  $('#bk-descargar').addEventListener('click', descargarCopia);
  $('#bk-carpeta-guardar').addEventListener('click', guardarCarpetaCopias);
  $('#bk-restaurar').addEventListener('click', restaurarDeLista);
  $('#bk-archivo').addEventListener('change', restaurarDeArchivo);
  $('#bk-deshacer').addEventListener('click', deshacerRestauracion);
  $('#bk-descartar').addEventListener('click', descartarRestauracion);
  cargarBackups();
  cargarRestauracionAnterior();
  cargarCarpetaCopias();
  montarAjustesDueno($('#aj-dueno'));
  montarAjustesHistorial($('#aj-historial'));
  montarAjustesPapelera($('#aj-papelera'));
  cargarCarpetaDatos();
}

// Where this PC keeps the shop's data, for whoever must find or move it.
async function cargarCarpetaDatos() {
  let info;
  try {
    info = await api('/api/info');
  } catch (_) {
    return;
  }
  const linea = $('#aj-carpeta-datos');
  if (linea && info.carpeta_datos) {
    linea.textContent = `Los datos del taller están en esta PC, en la carpeta ${info.carpeta_datos}`;
  }
}

async function cargarBackups() {
  let texto;
  let lista = [];
  try {
    lista = await api('/api/backups');
    texto = textoBackups(lista);
  } catch (e) {
    texto = 'No se pudo leer el estado de las copias.';
  }
  const linea = $('#bk-estado');
  if (linea) linea.textContent = texto;
  const sel = $('#bk-lista');
  if (sel) {
    sel.innerHTML = lista.length
      ? lista.map((b) => `<option value="${esc(b.nombre)}">${esc(b.fecha || b.nombre)} · ${esc(tamanoLegible(b.tamano))}</option>`).join('')
      : '<option value="">(no hay copias)</option>';
  }
}

// Bytes as a person reads them, with the decimal comma: "12,3 MB".
function tamanoLegible(n) {
  const unidades = ['B', 'KB', 'MB', 'GB', 'TB'];
  let v = Number(n) || 0;
  let i = 0;
  while (v >= 1024 && i < unidades.length - 1) {
    v /= 1024;
    i++;
  }
  const texto = i === 0 ? String(v) : v.toFixed(1).replace('.', ',');
  return `${texto} ${unidades[i]}`;
}

// The server lays out the archive first, so its size shows before the
// download starts; the browser then saves it as a normal download while the
// bar follows what the server has sent.
async function descargarCopia() {
  const b = $('#bk-descargar');
  b.disabled = true;
  b.textContent = 'Preparando…';
  try {
    const c = await api('/api/copia', 'POST', {});
    $('#bk-descarga').hidden = false;
    $('#bk-descarga-texto').textContent = `Descargando ${c.nombre} (${tamanoLegible(c.tamano)})…`;
    $('#bk-progreso').max = c.tamano || 1;
    $('#bk-progreso').value = 0;
    const a = document.createElement('a');
    a.href = '/api/copia/' + encodeURIComponent(c.token);
    a.download = c.nombre;
    document.body.appendChild(a);
    a.click();
    a.remove();
    await seguirDescarga(c);
  } catch (e) {
    toast(e.message, 'err');
  } finally {
    b.disabled = false;
    b.textContent = 'Descargar copia';
  }
}

// Follows the server's count of bytes sent; a download the browser cancelled
// stops moving, and after half a minute still the bar says so.
async function seguirDescarga(c) {
  let quieto = 0;
  let antes = -1;
  for (;;) {
    await new Promise((r) => setTimeout(r, 500));
    const barra = $('#bk-progreso');
    if (!barra) return; // the drawer was closed
    let e;
    try {
      e = await api('/api/copia/' + encodeURIComponent(c.token) + '/estado');
    } catch (_) {
      return;
    }
    barra.value = e.enviados;
    if (e.enviados >= e.tamano) {
      $('#bk-descarga-texto').textContent = `Copia descargada: ${c.nombre} (${tamanoLegible(c.tamano)}).`;
      return;
    }
    quieto = e.enviados === antes ? quieto + 1 : 0;
    antes = e.enviados;
    if (quieto >= 60) {
      $('#bk-descarga-texto').textContent = 'La descarga se detuvo. Vuelve a intentarlo con «Descargar copia».';
      return;
    }
  }
}

function pintarCarpetaCopias(c) {
  const input = $('#bk-carpeta');
  const linea = $('#bk-carpeta-estado');
  if (!input || !linea) return;
  input.value = c.carpeta || '';
  linea.classList.toggle('bk-aviso', !!c.error);
  if (c.error) linea.textContent = `Aviso: ${c.error}. Las copias siguen guardándose en esta PC.`;
  else if (c.carpeta && c.ultima) linea.textContent = `Última copia enviada allí: ${c.ultima}.`;
  else if (c.carpeta) linea.textContent = 'La próxima copia se guardará también allí.';
}

async function cargarCarpetaCopias() {
  try {
    pintarCarpetaCopias(await api('/api/backups/carpeta'));
  } catch (_) {
    /* the hint stays */
  }
}

async function guardarCarpetaCopias() {
  try {
    pintarCarpetaCopias(await api('/api/backups/carpeta', 'PUT', { carpeta: $('#bk-carpeta').value.trim() }));
    toast('Carpeta guardada');
  } catch (e) {
    toast(e.message, 'err');
  }
}

export function textoRestaurada(n) {
  let texto = `Copia restaurada: ${n.ordenes} órdenes, ${n.clientes} clientes, ${n.ventas} ventas.`;
  const ignorados = n.ignorados || [];
  if (ignorados.length) texto += ` No se tomó de la copia: ${ignorados.join(', ')}.`;
  return texto;
}

// What the last restore put aside, with the buttons to undo it or drop it.
async function cargarRestauracionAnterior() {
  const caja = $('#bk-anterior');
  if (!caja) return;
  let a;
  try {
    a = await api('/api/restaurar/anterior');
  } catch (e) {
    a = null;
  }
  caja.hidden = !(a && a.hay);
  if (!caja.hidden) {
    $('#bk-anterior-texto').textContent =
      `Datos guardados antes de restaurar (${a.fecha}): ${a.ordenes} órdenes, ${a.clientes} clientes, ${a.ventas} ventas.`;
  }
}

async function deshacerRestauracion() {
  if (!confirm('¿Deshacer la restauración? Vuelven los datos y fotos de antes; los actuales quedan guardados aparte.')) return;
  await restaurar(() => api('/api/restaurar/deshacer', 'POST', {}), 'Restauración deshecha');
}

async function descartarRestauracion() {
  if (!confirm('¿Descartar lo guardado antes de restaurar? Ya no se podrá deshacer la restauración.')) return;
  try {
    await api('/api/restaurar/anterior', 'DELETE');
    toast('Datos anteriores descartados');
  } catch (e) {
    toast(e.message, 'err');
  }
  await cargarRestauracionAnterior();
}

async function restaurarDeLista() {
  const nombre = $('#bk-lista').value;
  if (!nombre) return;
  if (!confirm(`¿Restaurar la copia ${nombre}? Los datos actuales se reemplazarán por los de la copia (antes se guarda una copia de ellos).`)) return;
  await restaurar(() => api('/api/restaurar/copia', 'POST', { nombre }));
}

async function restaurarDeArchivo(ev) {
  const input = ev.target;
  const archivo = input.files && input.files[0];
  input.value = '';
  if (!archivo) return;
  if (!confirm(`¿Restaurar ${archivo.name}? Los datos actuales se reemplazarán por los de la copia (antes se guarda una copia de ellos).`)) return;
  await restaurar(async () => {
    const res = await fetch('/api/restaurar', {
      method: 'POST',
      headers: { 'Content-Type': 'application/octet-stream' },
      body: archivo,
    });
    const cuerpo = await res.json().catch(() => ({}));
    if (!res.ok) throw new Error((cuerpo && cuerpo.error) || 'No se pudo restaurar la copia');
    return cuerpo;
  });
}

async function restaurar(pedir, aviso = 'Copia restaurada') {
  const linea = $('#bk-restaurar-estado');
  const botones = ['#bk-restaurar', '#bk-archivo', '#bk-deshacer'].map((s) => $(s));
  botones.forEach((b) => (b.disabled = true));
  linea.classList.remove('bk-aviso');
  linea.textContent = 'Restaurando…';
  try {
    const n = await pedir();
    linea.textContent = textoRestaurada(n);
    toast(aviso);
    await cargarBackups();
    await cargarRestauracionAnterior();
  } catch (e) {
    linea.classList.add('bk-aviso');
    linea.textContent = e.message;
    toast(e.message, 'err');
  } finally {
    botones.forEach((b) => (b.disabled = false));
  }
}

async function respaldarAhora() {
  const b = $('#bk-ahora');
  b.disabled = true;
  b.textContent = 'Respaldando…';
  try {
    await api('/api/backup', 'POST', {});
    toast('Copia creada');
    await cargarBackups();
  } catch (e) {
    toast(e.message, 'err');
  } finally {
    b.disabled = false;
    b.textContent = 'Respaldar ahora';
  }
}

// Sends the chosen file as the raw body; the logo is stored at once, apart from "Guardar".
async function subirLogo(ev) {
  const input = ev.target;
  const archivo = input.files && input.files[0];
  if (!archivo) return;
  try {
    const res = await pedir('/api/logo', {
      method: 'POST',
      headers: { 'Content-Type': archivo.type },
      body: archivo,
    });
    if (!res.ok) {
      const cuerpo = await res.json().catch(() => ({}));
      throw new Error((cuerpo && cuerpo.error) || 'No se pudo subir el logo');
    }
    $('#t-logo-img').innerHTML = logoPreviewHTML(true);
    $('#t-logo-del').hidden = false;
    ajustesCache.tiene_logo = true;
    aplicarMarca(nombreTaller, true);
    toast('Logo actualizado');
  } catch (e) {
    toast(e.message, 'err');
  } finally {
    input.value = '';
  }
}

async function quitarLogo() {
  try {
    await api('/api/logo', 'DELETE');
  } catch (e) {
    toast(e.message, 'err');
    return;
  }
  $('#t-logo-img').innerHTML = logoPreviewHTML(false);
  $('#t-logo-del').hidden = true;
  ajustesCache.tiene_logo = false;
  aplicarMarca(nombreTaller, false);
  toast('Logo quitado');
}

// The settings as the form read them: their version goes with the save.
let ajustesLeidos = {};

const TAMANOS_ETIQUETA = [
  ['50x25', 'Etiqueta de 50 × 25 mm'],
  ['58', 'Rollo de 58 mm (la impresora de tickets)'],
];

const TEXTOS_AJUSTES = [
  ['nombre', '#t-nombre'],
  ['direccion', '#t-direccion'],
  ['telefono', '#t-telefono'],
  ['ruc', '#t-ruc'],
  ['codigo_pais', '#t-codpais'],
  ['horario', '#t-horario'],
  ['garantia', '#t-garantia'],
  ['pie', '#t-pie'],
  ['etiqueta', '#t-etiqueta'],
];
const MARCAS_AJUSTES = [
  ['clave_copia_cliente', '#t-clave-cliente'],
  ['mensaje_diagnostico', '#t-msj-diagnostico'],
];

// The methods typed one per line; cash added first when left out.
export function metodosEscritos(texto) {
  const lista = [];
  for (const linea of String(texto ?? '').split('\n')) {
    const m = linea.trim();
    if (m && !lista.includes(m)) lista.push(m);
  }
  if (!lista.includes('Efectivo')) lista.unshift('Efectivo');
  return lista;
}

function leerFormAjustes() {
  const body = {};
  for (const [k, sel] of TEXTOS_AJUSTES) body[k] = $(sel).value.trim();
  for (const [k, sel] of MARCAS_AJUSTES) body[k] = $(sel).checked;
  body.garantia_dias = Math.max(0, Math.trunc(Number($('#t-garantia-dias').value) || 0));
  body.metodos_pago = metodosEscritos($('#t-metodos').value);
  return { ...body, ...leerMoneda() };
}

// ---- how amounts are written ----

const EJEMPLO_MONTO = 1234567.5;
const MARCAS_MILES = [
  ['.', 'Punto (80.000)'],
  [',', 'Coma (80,000)'],
  [' ', 'Espacio (80 000)'],
  ['', 'Ninguno (80000)'],
];
const MARCAS_DECIMAL = [
  [',', 'Coma (0,50)'],
  ['.', 'Punto (0.50)'],
];

function opciones(lista, actual) {
  return lista
    .map(([v, texto]) => `<option value="${esc(v)}"${v === actual ? ' selected' : ''}>${esc(texto)}</option>`)
    .join('');
}

// The preset picker, the five fields and a live example of an amount.
function htmlMoneda(t) {
  const m = { ...presetMoneda(''), ...soloMoneda(t) };
  const paises = PRESETS_MONEDA.map((p) => [p.codigo, p.pais]);
  return `<hr class="sep">
<p class="sep-titulo">Moneda</p>
<div class="campo"><label for="t-moneda-pais">Usar la forma de un país</label>
<select id="t-moneda-pais" data-aparte><option value="">Elegir país…</option>${opciones(paises, '')}</select></div>
<div class="fila">
  ${campo('t-moneda-simbolo', 'Símbolo', m.moneda_simbolo, { maxlength: 5, placeholder: '$', autocomplete: 'off' })}
  <div class="campo"><label for="t-moneda-decimales">Centavos</label>
  <select id="t-moneda-decimales">${opciones([['2', 'Con 2 decimales'], ['0', 'Sin decimales']], String(m.moneda_decimales))}</select></div>
</div>
<div class="fila">
  <div class="campo"><label for="t-moneda-miles">Separador de miles</label>
  <select id="t-moneda-miles">${opciones(MARCAS_MILES, m.moneda_miles)}</select></div>
  <div class="campo"><label for="t-moneda-decimal">Separador decimal</label>
  <select id="t-moneda-decimal">${opciones(MARCAS_DECIMAL, m.moneda_decimal)}</select></div>
</div>
<label class="check-fila"><input type="checkbox" id="t-moneda-espacio"${m.moneda_espacio ? ' checked' : ''}>
  <span>Espacio entre el símbolo y el número</span></label>
<p class="hint aj-hint" id="t-moneda-ejemplo">${esc(textoEjemplo(m))}</p>`;
}

function soloMoneda(t) {
  const m = {};
  for (const k of ['moneda_simbolo', 'moneda_decimales', 'moneda_miles', 'moneda_decimal', 'moneda_espacio'])
    if (t && t[k] !== undefined) m[k] = t[k];
  return m;
}

function textoEjemplo(m) {
  if (m.moneda_miles === m.moneda_decimal) return 'Los separadores de miles y decimal deben ser distintos.';
  return `Así se verá un monto: ${escribirMonto(EJEMPLO_MONTO, m)}`;
}

function leerMoneda() {
  return {
    moneda_simbolo: $('#t-moneda-simbolo').value.trim(),
    moneda_decimales: Number($('#t-moneda-decimales').value),
    moneda_miles: $('#t-moneda-miles').value,
    moneda_decimal: $('#t-moneda-decimal').value,
    moneda_espacio: $('#t-moneda-espacio').checked,
  };
}

function ponerMonedaForm(m) {
  $('#t-moneda-simbolo').value = m.moneda_simbolo;
  $('#t-moneda-decimales').value = String(m.moneda_decimales);
  $('#t-moneda-miles').value = m.moneda_miles;
  $('#t-moneda-decimal').value = m.moneda_decimal;
  $('#t-moneda-espacio').checked = !!m.moneda_espacio;
}

function pintarEjemplo() {
  $('#t-moneda-ejemplo').textContent = textoEjemplo(leerMoneda());
}

function montarMoneda() {
  const pais = $('#t-moneda-pais');
  pais.addEventListener('change', () => {
    if (!pais.value) return;
    ponerMonedaForm(presetMoneda(pais.value));
    pintarEjemplo();
  });
  for (const id of ['#t-moneda-simbolo', '#t-moneda-decimales', '#t-moneda-miles', '#t-moneda-decimal', '#t-moneda-espacio']) {
    $(id).addEventListener('input', pintarEjemplo);
    $(id).addEventListener('change', pintarEjemplo);
  }
}

// The settings as another device left them, with what was typed here kept.
async function recargarAjustes() {
  const fresco = await api('/api/ajustes');
  const { datos } = fusionar(ajustesLeidos, leerFormAjustes(), fresco);
  for (const [k, sel] of TEXTOS_AJUSTES) $(sel).value = datos[k] ?? '';
  for (const [k, sel] of MARCAS_AJUSTES) $(sel).checked = !!datos[k];
  $('#t-garantia-dias').value = datos.garantia_dias || '';
  $('#t-metodos').value = (datos.metodos_pago || []).join('\n');
  ponerMonedaForm({ ...presetMoneda(''), ...soloMoneda(datos) });
  pintarEjemplo();
  ajustesLeidos = fresco;
}

async function guardarAjustes() {
  const body = { ...leerFormAjustes(), version: ajustesLeidos.version };
  let t;
  try {
    t = await api('/api/ajustes', 'PUT', body);
  } catch (e) {
    const form = $('#drawer .drawer-body');
    if (e.status === 409 && form) avisarConflicto(form, e.message, recargarAjustes);
    else toast(e.message, 'err');
    return;
  }
  ponerAjustes(t);
  aplicarMarca(ajustesCache.nombre, ajustesCache.tiene_logo);
  cerrarDrawer();
  toast('Datos del taller guardados');
  if (recordarMoneda()) avisarMonedaCambiada();
}

// Paints the connect view from the app info and wires "Cambiar"; run once at start-up.
export function pintarConectar(info) {
  const img = $('#qr-img');
  const codigo = $('#acceso-codigo');
  img.src = '/qr.png?t=' + Date.now();
  $('#qr-url').textContent = info.url || '';
  codigo.textContent = info.codigo_acceso || '------';
  $('#btn-regen-acceso').onclick = async () => {
    if (!confirm('¿Cambiar el código? Los celulares ya conectados tendrán que volver a escanear el QR.')) return;
    let r;
    try {
      r = await api('/api/acceso/regenerar', 'POST', {});
    } catch (e) {
      toast(e.message, 'err');
      return;
    }
    codigo.textContent = r.codigo_acceso || '------';
    img.src = '/qr.png?t=' + Date.now();
    toast('Código actualizado');
  };
}
