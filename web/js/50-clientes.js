// Clients view: searchable list and the small client form.

let clientesPeticion = 0;

// Loads and paints the list for the current search; an overtaken answer is dropped.
async function cargarClientes() {
  const caja = $('#clientes-lista');
  const q = estado.clientesBuscar;
  const vez = ++clientesPeticion;
  let clientes;
  try {
    clientes = await api('/api/clientes?' + (q ? 'q=' + encodeURIComponent(q) : ''));
  } catch (e) {
    if (vez === clientesPeticion) caja.innerHTML = vacio('No se pudo cargar', e.message);
    return;
  }
  if (vez !== clientesPeticion) return;
  if (!Array.isArray(clientes) || clientes.length === 0) {
    pintarClientesVacio(caja, q);
    return;
  }
  caja.innerHTML = clientes.map(filaCliente).join('');
  $$('.cli-row', caja).forEach((fila) => {
    fila.addEventListener('click', () => abrirCliente(Number(fila.dataset.id)));
    fila.addEventListener('keydown', (ev) => {
      if (ev.key === 'Enter') abrirCliente(Number(fila.dataset.id));
    });
  });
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
function filaCliente(c) {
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

// Opens the client form; null opens it for a new client.
async function abrirCliente(id) {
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
    campo('c-nombre', 'Nombre', c.nombre, { placeholder: 'Nombre y apellido' }) +
    campo('c-telefono', 'Teléfono / WhatsApp', c.telefono, { type: 'tel', placeholder: '099…' }) +
    campo('c-email', 'Correo', c.email, { type: 'email' }) +
    area('c-notas', 'Notas', c.notas) +
    (nuevo ? '' : '<div id="c-equipos"></div>');
  const pie = nuevo
    ? '<button type="button" class="btn btn-secondary" id="c-cancelar">Cancelar</button>' +
      '<button type="button" class="btn btn-primary" id="c-guardar">Crear cliente</button>'
    : '<button type="button" class="btn btn-danger" id="c-eliminar">Eliminar</button>' +
      '<button type="button" class="btn btn-primary" id="c-guardar">Guardar cambios</button>';
  const d = abrirDrawer(nuevo ? 'Nuevo cliente' : 'Cliente', cuerpo, pie);
  const guardar = $('#c-guardar', d);
  guardar.addEventListener('click', () => guardarCliente(nuevo ? null : id, guardar));
  if (nuevo) $('#c-cancelar', d).addEventListener('click', cerrarDrawer);
  else $('#c-eliminar', d).addEventListener('click', () => eliminarCliente(id, guardar));
  if (!nuevo) cargarEquiposCliente(id);
}

// Closes the drawer only while it still shows the form that made the request.
function cerrarSiSigue(boton) {
  if (document.contains(boton)) cerrarDrawer();
}

async function guardarCliente(id, boton) {
  const valor = (sel) => $(sel).value.trim();
  const datos = {
    nombre: valor('#c-nombre'),
    telefono: valor('#c-telefono'),
    email: valor('#c-email'),
    notas: valor('#c-notas'),
  };
  if (!datos.nombre) {
    toast('El nombre es obligatorio', 'err');
    return;
  }
  try {
    if (id === null) await api('/api/clientes', 'POST', datos);
    else await api('/api/clientes/' + encodeURIComponent(id), 'PUT', datos);
  } catch (e) {
    toast(e.message, 'err');
    return;
  }
  cerrarSiSigue(boton);
  toast(id === null ? 'Cliente creado' : 'Cambios guardados');
  cargarClientes();
}

async function eliminarCliente(id, boton) {
  if (!confirm('¿Eliminar este cliente? Sus órdenes quedarán sin cliente asociado.')) return;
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
