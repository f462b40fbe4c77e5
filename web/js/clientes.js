// Clients view: searchable list and the small client form.

import {
  estadoLabel,
  fusionar,
  avisarConflicto,
  debounce,
  $,
  esc,
  num,
  money,
  api,
  toast,
  vacio,
  panelError,
  esqueletoTarjetas,
  campo,
  area,
  fechaCorta,
  abrirPestana,
  abrirDrawer,
  drawerSucio,
  pedirCerrarDrawer,
  cerrarDrawer,
  textoEquipo,
  normalizarTel,
  WA_BASE,
  ICONOS,
} from './base.js';
import { estado, ajustesCache } from './estado.js';
import { abrirOrden } from './eventos.js';
import { cargarEquiposCliente } from './equipos.js';

let clientesPeticion = 0;
const PAGINA_CLIENTES = 100;
let observadorClientes = null;

export function rutaClientes(q, despues = null) {
  let ruta = '/api/clientes?limite=' + PAGINA_CLIENTES;
  if (q) ruta += '&buscar=' + encodeURIComponent(q);
  if (despues !== null && despues !== undefined) ruta += '&despues=' + encodeURIComponent(despues);
  return ruta;
}

// Loads and paints the first page for the current search (the server's
// search: name and phone, accents and case aside); the next pages follow as
// the list scrolls. An overtaken answer is dropped.
export async function cargarClientes() {
  const caja = $('#clientes-lista');
  const q = estado.clientesBuscar;
  const vez = ++clientesPeticion;
  observadorClientes?.disconnect();
  let pagina;
  try {
    pagina = await api(rutaClientes(q));
  } catch (e) {
    if (vez === clientesPeticion) panelError(caja, e, cargarClientes);
    return;
  }
  if (vez !== clientesPeticion) return;
  const clientes = pagina && Array.isArray(pagina.clientes) ? pagina.clientes : [];
  if (clientes.length === 0) {
    pintarClientesVacio(caja, q);
    return;
  }
  caja.innerHTML = '';
  caja.onclick = (ev) => {
    const fila = ev.target.closest('.cli-row');
    if (fila) abrirCliente(Number(fila.dataset.id));
  };
  caja.onkeydown = (ev) => {
    const fila = ev.target.closest('.cli-row');
    if (fila && ev.key === 'Enter') abrirCliente(Number(fila.dataset.id));
  };
  pintarPaginaClientes(caja, pagina, q, vez);
}

// Paints a page and, when more follow, asks for the next one as its last row
// nears the screen.
function pintarPaginaClientes(caja, pagina, q, vez) {
  caja.insertAdjacentHTML('beforeend', pagina.clientes.map(filaCliente).join(''));
  if (!pagina.hay_mas || pagina.siguiente === null) return;
  const seguir = async () => {
    let otra;
    try {
      otra = await api(rutaClientes(q, pagina.siguiente));
    } catch (e) {
      if (vez === clientesPeticion) toast(e.message, 'err');
      return;
    }
    if (vez === clientesPeticion && otra && Array.isArray(otra.clientes))
      pintarPaginaClientes(caja, otra, q, vez);
  };
  if (typeof IntersectionObserver !== 'function') return seguir();
  observadorClientes = new IntersectionObserver(
    (vistas) => {
      if (!vistas.some((v) => v.isIntersecting)) return;
      observadorClientes.disconnect();
      seguir();
    },
    { rootMargin: '0px 0px 800px 0px' },
  );
  observadorClientes.observe(caja.lastElementChild);
}

function pintarClientesVacio(caja, q) {
  if (q) {
    caja.innerHTML = vacio('Sin resultados', 'Prueba con otro nombre o teléfono.');
    return;
  }
  caja.innerHTML = vacio(
    'Aún no hay clientes',
    'Agrega tu primer cliente para asociarlo a las órdenes.',
    'nuevo-cliente-vacio',
  );
  $('#nuevo-cliente-vacio').addEventListener('click', () => abrirCliente(null));
}

// One row: the name, and under it phone and e-mail when there are any.
export function filaCliente(c) {
  const contacto = [c.telefono, c.email]
    .map((s) => String(s ?? '').trim())
    .filter(Boolean)
    .join(' · ');
  const linea = contacto ? `<div class="cli-contacto">${esc(contacto)}</div>` : '';
  return (
    `<div class="cli-row" data-id="${esc(c.id)}" role="button" tabindex="0">` +
    `<div class="cli-nombre">${esc(c.nombre)}</div>${linea}</div>`
  );
}

// The client as the form read it: its version goes with the save.
let clienteLeido = {};

// The form's fields, as they will be saved.
function leerFormCliente() {
  const valor = (sel) => $(sel).value.trim();
  return {
    nombre: valor('#c-nombre'),
    telefono: valor('#c-telefono'),
    email: valor('#c-email'),
    notas: valor('#c-notas'),
  };
}

// Another client with this phone (written any way): asked about before a
// second record of the same person is made.
async function avisarTelefonoRepetido(id) {
  const aviso = $('#c-tel-aviso');
  const tel = $('#c-telefono')?.value.trim() ?? '';
  if (!aviso) return;
  let otros = [];
  if (tel.replace(/\D/g, '').length >= 6) {
    const salvo = id === null ? '' : '&salvo=' + encodeURIComponent(id);
    otros = await api('/api/clientes?telefono=' + encodeURIComponent(tel) + salvo).catch(() => []);
  }
  if (!document.contains(aviso) || ($('#c-telefono')?.value.trim() ?? '') !== tel) return;
  aviso.hidden = otros.length === 0;
  if (!otros.length) return;
  const otro = otros[0];
  aviso.innerHTML =
    `Este teléfono ya es de otro cliente. ¿Es ${esc(otro.nombre)}? ` +
    `<button type="button" class="btn btn-secondary btn-sm" data-id="${esc(otro.id)}">Ver su ficha</button>`;
  $('button', aviso).addEventListener('click', () => {
    if (drawerSucio() && !confirm('Hay cambios sin guardar. ¿Cerrar y descartarlos?')) return;
    abrirCliente(otro.id);
  });
}

// Opens the client form; null opens it for a new client.
export async function abrirCliente(id) {
  const nuevo = id === null || id === undefined;
  let c = { nombre: '', telefono: '', email: '', notas: '' };
  if (!nuevo) {
    try {
      c = await api('/api/clientes/' + encodeURIComponent(id));
    } catch (e) {
      toast(e.message, 'err');
      return;
    }
  }
  const cuerpo =
    (nuevo ? '' : htmlFichaCliente(c)) +
    campo('c-nombre', 'Nombre', c.nombre, { placeholder: 'Nombre y apellido' }) +
    campo('c-telefono', 'Teléfono / WhatsApp', c.telefono, { type: 'tel', placeholder: '099…' }) +
    '<p class="hint aviso-tel" id="c-tel-aviso" role="status" hidden></p>' +
    campo('c-email', 'Correo', c.email, { type: 'email' }) +
    area('c-notas', 'Notas', c.notas) +
    (nuevo ? '' : '<div id="c-equipos"></div>');
  const pie = nuevo
    ? '<button type="button" class="btn btn-secondary" id="c-cancelar">Cancelar</button>' +
      '<button type="button" class="btn btn-primary" id="c-guardar">Crear cliente</button>'
    : '<button type="button" class="btn btn-danger" id="c-eliminar">Eliminar</button>' +
      '<button type="button" class="btn btn-primary" id="c-guardar">Guardar cambios</button>';
  clienteLeido = c;
  const d = abrirDrawer(nuevo ? 'Nuevo cliente' : 'Cliente', cuerpo, pie);
  const guardar = $('#c-guardar', d);
  $('#c-telefono', d).addEventListener(
    'input',
    debounce(() => avisarTelefonoRepetido(nuevo ? null : id), 300),
  );
  guardar.addEventListener('click', () => guardarCliente(nuevo ? null : id, guardar));
  if (nuevo) $('#c-cancelar', d).addEventListener('click', pedirCerrarDrawer);
  else {
    $('#c-eliminar', d).addEventListener('click', () => eliminarCliente(id, guardar));
    montarFichaCliente(c, d);
    cargarEquiposCliente(id);
  }
}

// The record's head: call and WhatsApp, a new order for this client, and
// their orders (newest first, with state and balance).
function htmlFichaCliente(c) {
  const tel = String(c.telefono ?? '').trim();
  const contacto = tel
    ? `<a class="btn btn-secondary" id="c-llamar" href="tel:${esc(tel.replace(/[^\d+]/g, ''))}">${ICONOS.telefono}Llamar</a>` +
      `<button type="button" class="btn btn-wa" id="c-wa">${ICONOS.whatsapp}WhatsApp</button>`
    : '';
  return (
    `<div class="ficha-acciones">${contacto}` +
    `<button type="button" class="btn btn-primary" id="c-nueva-orden">${ICONOS.mas}Nueva orden</button></div>` +
    '<p class="sep-titulo">Órdenes</p><div id="c-ordenes" class="ficha-ordenes">' +
    esqueletoTarjetas(1) +
    '</div><hr class="sep">'
  );
}

function filaOrdenCliente(o) {
  const saldo = num(o.costo) - num(o.abono);
  const debe = o.estado !== 'devuelto' && saldo > 0.005;
  return (
    `<button type="button" class="ficha-orden" data-id="${esc(o.id)}">` +
    `<span class="fo-num">#${esc(o.id)} · ${esc(fechaCorta(o.creado_en))}</span>` +
    `<span class="status ${esc(o.estado)}">${esc(estadoLabel(o.estado))}</span>` +
    `<span class="fo-equipo">${esc(textoEquipo(o) || 'Equipo')}</span>` +
    `<span class="fo-saldo${debe ? ' rojo' : ''}">${debe ? 'Debe ' + esc(money(saldo)) : 'Pagado'}</span>` +
    '</button>'
  );
}

async function cargarOrdenesCliente(c, caja) {
  let lista;
  try {
    lista = await api(`/api/clientes/${encodeURIComponent(c.id)}/ordenes`);
  } catch (e) {
    if (caja.isConnected) panelError(caja, e, () => cargarOrdenesCliente(c, caja));
    return;
  }
  if (!caja.isConnected) return;
  caja.innerHTML =
    Array.isArray(lista) && lista.length
      ? lista.map(filaOrdenCliente).join('')
      : '<p class="hint">Aún no tiene órdenes.</p>';
}

function montarFichaCliente(c, d) {
  const caja = $('#c-ordenes', d);
  $('#c-wa', d)?.addEventListener('click', () =>
    abrirPestana(WA_BASE + normalizarTel(c.telefono, ajustesCache.codigo_pais)),
  );
  $('#c-nueva-orden', d).addEventListener('click', () => {
    if (drawerSucio() && !confirm('Hay cambios sin guardar. ¿Cerrar y descartarlos?')) return;
    abrirOrden(null, { cliente_id: c.id });
  });
  caja.addEventListener('click', (ev) => {
    const b = ev.target.closest('.ficha-orden');
    if (!b) return;
    if (drawerSucio() && !confirm('Hay cambios sin guardar. ¿Cerrar y descartarlos?')) return;
    abrirOrden(Number(b.dataset.id));
  });
  cargarOrdenesCliente(c, caja);
}

// Closes the drawer only while it still shows the form that made the request.
function cerrarSiSigue(boton) {
  if (document.contains(boton)) cerrarDrawer();
}

async function guardarCliente(id, boton) {
  const datos = leerFormCliente();
  if (!datos.nombre) {
    toast('El nombre es obligatorio', 'err');
    return;
  }
  try {
    if (id === null) await api('/api/clientes', 'POST', datos);
    else {
      const cuerpo = { ...datos, version: clienteLeido.version };
      await api('/api/clientes/' + encodeURIComponent(id), 'PUT', cuerpo);
    }
  } catch (e) {
    if (e.status === 409 && document.contains(boton))
      avisarConflicto($('#drawer .drawer-body'), e.message, () => recargarCliente(id, boton));
    else toast(e.message, 'err');
    return;
  }
  cerrarSiSigue(boton);
  toast(id === null ? 'Cliente creado' : 'Cambios guardados');
  cargarClientes();
}

// The client as another device left it, with what was typed here kept.
async function recargarCliente(id, boton) {
  const fresco = await api('/api/clientes/' + encodeURIComponent(id));
  if (!document.contains(boton)) return;
  const { datos } = fusionar(clienteLeido, leerFormCliente(), fresco);
  for (const k of ['nombre', 'telefono', 'email', 'notas']) $('#c-' + k).value = datos[k] ?? '';
  clienteLeido = fresco;
}

async function eliminarCliente(id, boton) {
  if (!confirm('¿Eliminar este cliente? Sus órdenes quedarán sin cliente asociado. Queda 30 días en la papelera (Ajustes → Papelera).')) return;
  try {
    await api('/api/clientes/' + encodeURIComponent(id), 'DELETE');
  } catch (e) {
    toast(e.message, 'err');
    return;
  }
  cerrarSiSigue(boton);
  toast('Cliente eliminado');
  cargarClientes();
}
