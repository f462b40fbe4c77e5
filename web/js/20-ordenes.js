// Orders home: stat cards, state chips with counters, search and order cards.

// Refreshes the whole view; the three loads run together. Without a search or
// a filter the list is every order, so one download serves the stat cards too.
function cargarOrdenes() {
  const todas = estado.ordenesFiltro || estado.ordenesBuscar ? null : api(rutaOrdenes('', ''));
  return Promise.all([cargarResumen(), pintarStats(todas), listarOrdenes(todas)]);
}

// Builds the chips once and wires them: a chip sets the filter and reloads the list.
function renderChips() {
  const chips = [{ valor: '', label: 'Todas', clave: 'total' }].concat(
    ESTADOS.map((e) => ({ valor: e.valor, label: e.label, clave: e.valor })),
  );
  const caja = $('#ordenes-filtros');
  caja.innerHTML = chips
    .map(
      (c) =>
        `<button type="button" class="chip${c.valor === estado.ordenesFiltro ? ' is-active' : ''}"` +
        ` data-estado="${esc(c.valor)}">${esc(c.label)}` +
        `<span class="count" data-clave="${esc(c.clave)}">0</span></button>`,
    )
    .join('');
  caja.addEventListener('click', (ev) => {
    const chip = ev.target.closest('.chip');
    if (!chip) return;
    estado.ordenesFiltro = chip.dataset.estado;
    $$('.chip', caja).forEach((c) => c.classList.toggle('is-active', c === chip));
    listarOrdenes();
  });
}

function ponerContador(clave, n) {
  const el = $(`#ordenes-filtros .count[data-clave="${clave}"]`);
  if (el) el.textContent = String(n);
}

// Chip counters from the counts by state; a failure keeps what they showed.
async function cargarResumen() {
  let r;
  try {
    r = await api('/api/resumen');
  } catch (_) {
    return;
  }
  if (!r || typeof r !== 'object') return;
  let total = 0;
  for (const e of ESTADOS) {
    const n = num(r[e.valor]);
    total += n;
    ponerContador(e.valor, n);
  }
  ponerContador('total', total);
}

// Money still owed (an overpaid order adds nothing) and orders taken in today.
function calcularStats(ordenes, hoy) {
  let pendiente = 0;
  let nuevas = 0;
  for (const o of ordenes) {
    pendiente += Math.max(0, num(o.costo) - num(o.abono));
    if (String(o.creado_en ?? '').startsWith(hoy)) nuevas++;
  }
  return { pendiente, nuevas };
}

// `todas`: a download of every order already under way, when there is one.
async function pintarStats(todas = null) {
  const caja = $('#ordenes-stats');
  let ordenes;
  try {
    ordenes = await (todas ?? api('/api/ordenes'));
  } catch (_) {
    caja.innerHTML = '';
    return;
  }
  if (!Array.isArray(ordenes)) {
    caja.innerHTML = '';
    return;
  }
  const s = calcularStats(ordenes, hoyISO());
  caja.innerHTML =
    `<div class="stat stat-verde"><div class="stat-label">Pendiente por cobrar</div>` +
    `<div class="stat-valor">${esc(money(s.pendiente))}</div></div>` +
    `<div class="stat stat-azul"><div class="stat-label">Nuevas hoy</div>` +
    `<div class="stat-valor">${s.nuevas}</div></div>`;
}

// Query of the list: estado first, then q; "?" is sent even when both are empty.
function rutaOrdenes(filtro, buscar) {
  const partes = [];
  if (filtro) partes.push('estado=' + encodeURIComponent(filtro));
  if (buscar) partes.push('q=' + encodeURIComponent(buscar));
  return '/api/ordenes?' + partes.join('&');
}

let ordenesPeticion = 0;

// Loads and paints the list for the current search and filter. An answer
// overtaken by a newer request is dropped, so fast typing never repaints old
// results. `todas`: a download of every order already under way, when there is one.
async function listarOrdenes(todas = null) {
  const caja = $('#ordenes-lista');
  const vez = ++ordenesPeticion;
  let ordenes;
  try {
    ordenes = await (todas ?? api(rutaOrdenes(estado.ordenesFiltro, estado.ordenesBuscar)));
  } catch (e) {
    if (vez !== ordenesPeticion) return;
    olvidarTarjetas();
    caja.innerHTML = vacio('No se pudo cargar', e.message);
    return;
  }
  if (vez !== ordenesPeticion) return;
  if (!Array.isArray(ordenes) || ordenes.length === 0) {
    olvidarTarjetas();
    pintarOrdenesVacio(caja);
    return;
  }
  pintarTarjetas(caja, ordenes);
}

// Cards are painted in batches as the list nears its end on screen: laying out
// thousands of cards at once froze the home for seconds in a shop with years
// of orders. One click handler on the list serves every card.
const LOTE_TARJETAS = 60;
let listaPintada = { ordenes: [], porId: new Map(), pintadas: 0 };
let observadorLista = null;

// A panel replaces the cards: batches of the old list must not follow it.
function olvidarTarjetas() {
  observadorLista?.disconnect();
  listaPintada = { ordenes: [], porId: new Map(), pintadas: 0 };
}

function pintarTarjetas(caja, ordenes) {
  listaPintada = { ordenes, porId: new Map(ordenes.map((o) => [String(o.id), o])), pintadas: 0 };
  caja.innerHTML = '';
  caja.onclick = (ev) => {
    const card = ev.target.closest('article.order');
    if (card) clickOrden(ev, listaPintada.porId.get(card.dataset.id));
  };
  pintarLote(caja);
}

function pintarLote(caja) {
  const l = listaPintada;
  const hasta = Math.min(l.ordenes.length, l.pintadas + LOTE_TARJETAS);
  caja.insertAdjacentHTML('beforeend', l.ordenes.slice(l.pintadas, hasta).map(filaOrden).join(''));
  l.pintadas = hasta;
  observadorLista?.disconnect();
  if (l.pintadas >= l.ordenes.length) return;
  if (typeof IntersectionObserver !== 'function') return pintarLote(caja);
  // The next batch is painted while the last card is still a screen or so away.
  observadorLista = new IntersectionObserver(
    (vistas) => {
      if (l === listaPintada && vistas.some((v) => v.isIntersecting)) pintarLote(caja);
    },
    { rootMargin: '0px 0px 1200px 0px' },
  );
  observadorLista.observe(caja.lastElementChild);
}

function pintarOrdenesVacio(caja) {
  if (estado.ordenesBuscar || estado.ordenesFiltro) {
    caja.innerHTML = vacio('Sin resultados', 'Prueba con otra búsqueda o quita el filtro.');
    return;
  }
  caja.innerHTML = vacio(
    'Aún no hay órdenes',
    'Registra el primer equipo que entró al taller.',
    'nueva-orden-vacio',
  );
  $('#nueva-orden-vacio').addEventListener('click', () => abrirOrden(null));
}

// A card's buttons print or message; anywhere else opens the order form.
function clickOrden(ev, o) {
  if (!o) return;
  const accion = ev.target.closest('[data-accion]');
  if (accion && accion.dataset.accion === 'print') {
    abrirPestana(`/orden/${encodeURIComponent(o.id)}/comprobante`);
  } else if (accion && accion.dataset.accion === 'wa') {
    abrirPestana(waHref(o, ajustesCache, o.cliente_tel));
  } else {
    abrirOrden(o.id);
  }
}

// The HTML of one order card.
function filaOrden(o) {
  const equipo = textoEquipo(o) || 'Equipo';
  const cliente = String(o.cliente_nombre ?? '').trim();
  const fecha = fechaCorta(o.creado_en);
  const imei = String(o.imei ?? '').trim();
  const principal = cliente || equipo;
  let segunda = cliente ? equipo : String(o.problema ?? '').trim() || '—';
  if (imei) segunda += ' · IMEI ' + imei;
  const costo = num(o.costo);
  const abono = num(o.abono);
  const falta = costo - abono;
  const claseCobrado = abono !== 0 ? 'verde' : 'apagado';
  const claseFalta = falta > 0 && money(falta) !== '$0.00' ? 'rojo' : 'apagado';
  return (
    `<article class="order" data-id="${esc(o.id)}">` +
    `<div class="order-head"><span class="order-num">#${esc(o.id)}${fecha ? ' · ' + esc(fecha) : ''}</span>` +
    `<span class="status ${esc(o.estado)}">${esc(estadoLabel(o.estado))}</span></div>` +
    `<div class="order-main">${esc(principal)}</div>` +
    `<div class="order-sub">${esc(segunda)}</div>` +
    `<div class="order-money">` +
    `<div><span>Total</span><b>${esc(money(costo))}</b></div>` +
    `<div><span>Cobrado</span><b class="${claseCobrado}">${esc(money(abono))}</b></div>` +
    `<div><span>Falta</span><b class="${claseFalta}">${esc(money(falta))}</b></div>` +
    `</div>` +
    `<div class="order-btns">` +
    `<button type="button" class="btn btn-wa" data-accion="wa">${ICONOS.whatsapp}WhatsApp</button>` +
    `<button type="button" class="btn btn-ghost" data-accion="print">${ICONOS.impresora}Imprimir</button>` +
    `</div></article>`
  );
}
