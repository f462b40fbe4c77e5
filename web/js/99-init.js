// Start-up: the one list of what runs when the page has been parsed, in order.

// Every search box reloads its list 250 ms after the last keystroke.
function alTeclear(sel, fn) {
  const input = $(sel);
  input.addEventListener(
    'input',
    debounce(() => fn(input.value.trim())),
  );
}

async function init() {
  // 1. Navigation, "+", gear and QR buttons.
  $$('#navbar [data-view]').forEach((b) =>
    b.addEventListener('click', () => mostrarVista(b.dataset.view)),
  );
  $('#nav-nueva').addEventListener('click', () => abrirMenuNuevo());
  $('#btn-ajustes-top').addEventListener('click', () => abrirAjustes());
  $('#btn-conectar').addEventListener('click', () => mostrarVista('conectar'));
  // 2. Inventory view. 3. Report dates and ranges.
  montarInventario();
  montarReportes();
  // 4. "+ Cliente" and the two searches of this part of the client.
  $('#nuevo-cliente').addEventListener('click', () => abrirCliente(null));
  alTeclear('#ordenes-buscar', (texto) => {
    estado.ordenesBuscar = texto;
    listarOrdenes();
  });
  alTeclear('#clientes-buscar', (texto) => {
    estado.clientesBuscar = texto;
    cargarClientes();
  });
  // 5. State chips and the work board.
  renderChips();
  montarTablero();
  // 6. Backdrop and Escape close the drawer.
  $('#backdrop').addEventListener('click', pedirCerrarDrawer);
  document.addEventListener('keydown', (ev) => {
    if (ev.key === 'Escape') pedirCerrarDrawer();
  });
  // 6b. The back button closes the open drawer or modal; a money field's
  // content is selected on focus, so typing replaces it.
  window.addEventListener('popstate', alVolver);
  document.addEventListener('focusin', (ev) => {
    const t = ev.target;
    if (!(t instanceof HTMLInputElement) || t.inputMode !== 'decimal') return;
    t.select();
    // the click that focused the field would otherwise drop the selection on release
    t.addEventListener('mouseup', (e) => e.preventDefault(), { once: true });
  });
  // 7. Orders home (already the shown view): asked for at once, beside the
  // info and settings below, so the first cards wait for no other answer.
  cargarOrdenes();
  // 8. App info for the connect view; a failure leaves it blank.
  let info = null;
  try {
    info = await api('/api/info');
  } catch (_) {
    info = null;
  }
  if (info) pintarConectar(info);
  // 9. Shop settings cache.
  try {
    ajustesCache = (await api('/api/ajustes')) || {};
  } catch (_) {
    ajustesCache = {};
  }
  // 10. Brand.
  aplicarMarca(info ? info.taller : '', !!ajustesCache.tiene_logo);
  // 11. Service worker, only so that browsers offer to install the app.
  if ('serviceWorker' in navigator) navigator.serviceWorker.register('/sw.js').catch(() => {});
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
else init();
