// Type-ahead inputs: the client finder (pick or create a client by typing)
// and the suggestion dropdown for free-text fields such as brand and model.

import { $, esc, debounce, api, toast, campo, abrirModal, quitarModal } from './base.js';
import { montarDesplegable } from './desplegable.js';

export const MARCAS_POP = [
  'Samsung', 'Apple', 'Xiaomi', 'Motorola', 'Huawei', 'Honor', 'Oppo', 'Realme', 'LG',
  'Nokia', 'ZTE', 'Tecno', 'Infinix', 'Lenovo', 'HP', 'Dell', 'Asus', 'Acer',
];

const MODELOS_POP = {
  Samsung: [
    'Galaxy A05', 'Galaxy A15', 'Galaxy A24', 'Galaxy A34', 'Galaxy A54', 'Galaxy A14',
    'Galaxy S21', 'Galaxy S22', 'Galaxy S23', 'Galaxy S24', 'Galaxy Note 20',
  ],
  Apple: [
    'iPhone 11', 'iPhone 12', 'iPhone 13', 'iPhone 14', 'iPhone 15', 'iPhone XR', 'iPhone SE',
    'iPad 9', 'iPad Air',
  ],
  Xiaomi: [
    'Redmi Note 12', 'Redmi Note 13', 'Redmi 12', 'Redmi 13C', 'Redmi A2', 'Poco X5', 'Poco X6',
    'Poco M5',
  ],
  Motorola: ['Moto E13', 'Moto G13', 'Moto G23', 'Moto G54', 'Moto G84', 'Edge 40'],
  Huawei: ['Y6', 'Y9', 'P30 Lite', 'Nova 9', 'Nova 11'],
  Honor: ['X5', 'X6', 'X7', 'X8', 'Magic5'],
  Oppo: ['A17', 'A38', 'A57', 'Reno 8', 'Reno 10'],
  Realme: ['C33', 'C53', 'C55', '11 Pro', 'Note 50'],
  LG: ['K42', 'K52', 'K61'],
  Nokia: ['C21', 'G21', 'G22'],
  ZTE: ['Blade A53', 'Blade A73', 'Blade V40'],
  Tecno: ['Spark 10', 'Spark 20', 'Camon 20', 'Pop 7'],
  Infinix: ['Hot 30', 'Hot 40', 'Smart 8', 'Note 30'],
  Lenovo: ['Tab M10', 'IdeaPad 3', 'ThinkPad E14'],
  HP: ['Pavilion 14', 'Pavilion 15', '250 G8', 'Victus'],
  Dell: ['Inspiron 15', 'Latitude 3420', 'Vostro'],
  Asus: ['VivoBook 15', 'TUF Gaming', 'Zenbook'],
  Acer: ['Aspire 3', 'Aspire 5', 'Nitro 5'],
};

// Texts without empty entries and without exact repeats, first one kept.
export function uniq(lista) {
  const vistos = new Set();
  const out = [];
  for (const t of lista || []) {
    if (t === null || t === undefined || t === '' || vistos.has(t)) continue;
    vistos.add(t);
    out.push(t);
  }
  return out;
}

// Markup of a client finder under the base id (input, hidden id, dropdown).
export function htmlClienteBuscador(base, etiqueta, clienteId, placeholder) {
  const valor = clienteId === null || clienteId === undefined ? '' : clienteId;
  return (
    `<div class="campo cliente-box"><label for="${esc(base)}-q">${esc(etiqueta)}</label>` +
    `<input id="${esc(base)}-q" type="text" autocomplete="off" ` +
    `placeholder="${esc(placeholder || 'Escribe para buscar o crear…')}">` +
    `<input id="${esc(base)}" type="hidden" value="${esc(valor)}">` +
    `<div class="cli-drop" id="${esc(base)}-drop" hidden></div></div>`
  );
}

// Markup of a free-text input with a suggestion dropdown.
export function htmlSugerencias(id, etiqueta, valor, placeholder) {
  return (
    `<div class="campo cliente-box"><label for="${esc(id)}">${esc(etiqueta)}</label>` +
    `<input id="${esc(id)}" type="text" autocomplete="off" value="${esc(valor)}" ` +
    `placeholder="${esc(placeholder)}"><div class="cli-drop" id="${esc(id)}-drop" hidden></div></div>`
  );
}

// The clients a finder shows for a search text: name and phone contain it,
// list order, at most 8; `crear` tells whether the create option applies.
export function filtrarClientes(lista, texto) {
  const crudo = String(texto ?? '').trim();
  const t = crudo.toLowerCase();
  const vis = (lista || [])
    .filter((c) => !t || `${c.nombre ?? ''} ${c.telefono ?? ''}`.toLowerCase().includes(t))
    .slice(0, 8);
  const crear = crudo !== '' && !vis.some((c) => String(c.nombre ?? '').toLowerCase() === t);
  return { vis, crear, crudo };
}

// The options of a finder for the clients the server found: at most 8, and
// the create option unless one of them is named exactly as typed (case aside).
export function opcionesServidor(encontrados, texto) {
  const crudo = String(texto ?? '').trim();
  const t = crudo.toLowerCase();
  const vis = (encontrados || []).slice(0, 8);
  const crear = crudo !== '' && !vis.some((c) => String(c.nombre ?? '').toLowerCase() === t);
  return { vis, crear, crudo };
}

const CLIENTES_BUSCADOR = 8;

// Mounts a client finder; returns its own list, which grows with the clients
// shown or created in it (the order form reads names and phones from it).
// With `clientes` null the finder asks the server as one types (a limited,
// indexed search: a shop keeps thousands of clients), its list starting with
// `conocido` when given.
export function montarClienteBuscador(base, clientes, idInicial, conocido = null) {
  const q = $('#' + base + '-q');
  const hid = $('#' + base);
  const drop = $('#' + base + '-drop');
  const enServidor = clientes === null;
  let lista;
  if (enServidor) lista = conocido ? [conocido] : [];
  else lista = Array.isArray(clientes) ? clientes.slice() : [];
  let pedido = 0;
  if (idInicial !== null && idInicial !== undefined) {
    const c = lista.find((x) => x.id === Number(idInicial));
    if (c) q.value = c.nombre;
  }
  const desplegable = montarDesplegable(q, drop, (c, b) => {
    if (b.dataset.crear) crear();
    else if (c) elegir(c);
  });
  const mostrar = (r) =>
    desplegable.mostrar(
      r.vis,
      (c) =>
        `<span class="cli-nom">${esc(c.nombre)}</span>` +
        (c.telefono ? `<span class="cli-sec">${esc(c.telefono)}</span>` : ''),
      r.crear
        ? `<button type="button" class="cli-opt cli-crear" data-crear="1">+ Crear «${esc(r.crudo)}»</button>`
        : '',
      '<div class="cli-vacio">Escribe un nombre para crear el cliente</div>',
    );
  // An answer overtaken by a newer keystroke is dropped, and so is one that
  // arrives after the user left the field (the list must not reopen under
  // whatever they went on to); a failed one shows only the create option, as
  // a search that found nothing.
  const buscarEnServidor = async () => {
    const texto = q.value;
    const t = texto.trim();
    const vez = ++pedido;
    let encontrados = [];
    try {
      const r = await api(
        '/api/clientes?limite=' + CLIENTES_BUSCADOR + (t ? '&buscar=' + encodeURIComponent(t) : ''),
      );
      encontrados = r && Array.isArray(r.clientes) ? r.clientes : [];
    } catch (_) {
      encontrados = [];
    }
    if (vez !== pedido || !q.isConnected) return;
    for (const c of encontrados) if (!lista.some((x) => x.id === c.id)) lista.push(c);
    if (document.activeElement === q) mostrar(opcionesServidor(encontrados, texto));
  };
  const pintar = () =>
    enServidor ? buscarEnServidor() : mostrar(filtrarClientes(lista, q.value));
  const elegir = (c) => {
    hid.value = c.id;
    q.value = c.nombre;
    desplegable.cerrar();
  };
  // A client made here gets a phone too: the message link and the printouts need it.
  const crear = () => {
    const nombre = q.value.trim();
    if (!nombre) return;
    desplegable.cerrar();
    const ov = abrirModal(
      'Nuevo cliente',
      campo('nc-nombre', 'Nombre', nombre) +
        campo('nc-telefono', 'Teléfono / WhatsApp', '', { type: 'tel', placeholder: '099…', inputmode: 'tel' }),
      '<button type="button" class="btn btn-secondary" id="nc-cancelar">Cancelar</button>' +
        '<button type="button" class="btn btn-primary" id="nc-crear">Crear cliente</button>',
      { ancho: 400, id: 'modal-nuevo-cliente' },
    );
    $('#nc-telefono', ov).focus();
    $('#nc-cancelar', ov).addEventListener('click', () => quitarModal(ov));
    $('#nc-crear', ov).addEventListener('click', async () => {
      const datos = { nombre: $('#nc-nombre', ov).value.trim(), telefono: $('#nc-telefono', ov).value.trim() };
      if (!datos.nombre) return toast('El nombre es obligatorio', 'err');
      try {
        const c = await api('/api/clientes', 'POST', datos);
        lista.push(c);
        quitarModal(ov);
        if (hid.isConnected) elegir(c);
        toast('Cliente creado');
      } catch (e) {
        toast(e.message, 'err');
      }
    });
  };
  const pintarLuego = debounce(pintar, 150);
  q.addEventListener('input', () => {
    hid.value = '';
    if (enServidor) pintarLuego();
    else pintar();
  });
  q.addEventListener('focus', pintar);
  return lista;
}

// Mounts suggestions on a free-text input; getOpciones gives the current
// options at each rendering. The input still accepts any text.
export function montarSugerencias(inputId, getOpciones) {
  const inp = $('#' + inputId);
  const desplegable = montarDesplegable(inp, $('#' + inputId + '-drop'), (o) => {
    if (o === undefined) return;
    inp.value = o;
    desplegable.cerrar();
    inp.dispatchEvent(new Event('change', { bubbles: true }));
  });
  const pintar = () => {
    const t = inp.value.trim().toLowerCase();
    const ops = (getOpciones() || [])
      .filter((o) => !t || String(o).toLowerCase().includes(t))
      .slice(0, 10);
    desplegable.mostrar(ops, esc);
  };
  inp.addEventListener('input', pintar);
  inp.addEventListener('focus', pintar);
}

// Brand options: the popular ones, then those of earlier orders.
export function opcionesMarca(catalogo) {
  const usadas = catalogo && Array.isArray(catalogo.marcas) ? catalogo.marcas : [];
  return uniq(MARCAS_POP.concat(usadas));
}

// Model options for the brand text: popular models under exactly that text,
// then catalogue models of that brand in any letter case (all when empty).
export function opcionesModelo(marca, catalogo) {
  const m = String(marca ?? '').trim();
  const ml = m.toLowerCase();
  const pop = Object.hasOwn(MODELOS_POP, m) ? MODELOS_POP[m] : [];
  const pares = catalogo && Array.isArray(catalogo.modelos) ? catalogo.modelos : [];
  const usados = pares
    .filter((p) => !m || String(p.marca ?? '').toLowerCase() === ml)
    .map((p) => p.modelo);
  return uniq(pop.concat(usados));
}

export function montarMarcaModelo(catalogo) {
  montarSugerencias('o-marca', () => opcionesMarca(catalogo));
  montarSugerencias('o-modelo', () => opcionesModelo($('#o-marca').value, catalogo));
}
