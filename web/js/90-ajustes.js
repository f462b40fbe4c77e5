// Settings drawer (shop details, logo, backups) and the connect view.

const LOGO_TIPOS = 'image/png,image/jpeg,image/webp,image/gif';

// Shop name as the top bar shows it; the "Brevion" stand-in counts as no name.
function nombreEnBarra() {
  const t = $('#taller-nombre').textContent.trim();
  return t === 'Brevion' ? '' : t;
}

function logoPreviewHTML(tieneLogo) {
  return tieneLogo
    ? `<img src="/api/logo?t=${Date.now()}" alt="">`
    : '<span class="logo-vacio">Sin logo</span>';
}

// "Última copia: … · N guardada(s) en data/backups." or the empty-folder text.
function textoBackups(lista) {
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
<hr class="sep">
<p class="sep-titulo">Copias de seguridad</p>
<p class="hint" id="bk-estado">Cargando…</p>
<button type="button" class="btn btn-secondary btn-sm" id="bk-ahora">Respaldar ahora</button>`;
}

// Reads the settings and opens the settings drawer.
async function abrirAjustes() {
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
  abrirDrawer('Ajustes del taller', cuerpoAjustes(t || {}), pie);
  $('#t-cancelar').addEventListener('click', cerrarDrawer);
  $('#t-guardar').addEventListener('click', guardarAjustes);
  $('#t-logo-file').addEventListener('change', subirLogo);
  $('#t-logo-del').addEventListener('click', quitarLogo);
  $('#bk-ahora').addEventListener('click', respaldarAhora);
  cargarBackups();
}

async function cargarBackups() {
  let texto;
  try {
    texto = textoBackups(await api('/api/backups'));
  } catch (e) {
    texto = 'No se pudo leer el estado de las copias.';
  }
  const linea = $('#bk-estado');
  if (linea) linea.textContent = texto;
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
    const res = await fetch('/api/logo', {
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
    aplicarMarca(nombreEnBarra(), true);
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
  aplicarMarca(nombreEnBarra(), false);
  toast('Logo quitado');
}

async function guardarAjustes() {
  const v = (id) => $(id).value.trim();
  const body = {
    nombre: v('#t-nombre'),
    direccion: v('#t-direccion'),
    telefono: v('#t-telefono'),
    ruc: v('#t-ruc'),
    codigo_pais: v('#t-codpais'),
    horario: v('#t-horario'),
    garantia: v('#t-garantia'),
    pie: v('#t-pie'),
  };
  let t;
  try {
    t = await api('/api/ajustes', 'PUT', body);
  } catch (e) {
    toast(e.message, 'err');
    return;
  }
  ajustesCache = t || {};
  aplicarMarca(ajustesCache.nombre, ajustesCache.tiene_logo);
  cerrarDrawer();
  toast('Datos del taller guardados');
}

// Paints the connect view from the app info and wires "Cambiar"; run once at start-up.
function pintarConectar(info) {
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
