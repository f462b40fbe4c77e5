// Who this browser is and what it may do: its device name (asked for once),
// owner mode with its badge, the PIN prompt that an owner-only action opens
// in place, and the settings' devices and owner PIN sections.

import { $, esc, api, toast, abrirModal, quitarModal, alFaltarDueno } from './base.js';

export const sesion = {
  tipo: '',
  dispositivo_id: 0,
  dispositivo: '',
  dueno: false,
  dueno_segundos: 0,
  pin_dueno: false,
};

let finDueno = null;

function ponerSesion(s) {
  Object.assign(sesion, s || {});
  pintarInsignia();
}

export async function cargarSesion() {
  try {
    ponerSesion(await api('/api/sesion'));
  } catch (_) {
    // the badge stays hidden; every action still works or asks for the PIN
  }
}

// The badge shows while owner mode lasts and hides by itself when it ends.
function pintarInsignia() {
  const b = $('#barra-dueno');
  if (!b) return;
  b.hidden = !sesion.dueno;
  clearTimeout(finDueno);
  if (sesion.dueno && sesion.dueno_segundos > 0) {
    finDueno = setTimeout(() => {
      sesion.dueno = false;
      pintarInsignia();
    }, sesion.dueno_segundos * 1000);
  }
}

async function salirDelModoDueno() {
  try {
    await api('/api/dueno', 'DELETE');
  } catch (e) {
    toast(e.message, 'err');
    return;
  }
  ponerSesion({ dueno: false, dueno_segundos: 0 });
  toast('Saliste del modo dueño.');
}

// Resolves true once owner mode is on, false when the person gives up.
export function pedirPin(motivo) {
  return new Promise((resolver) => {
    const ov = abrirModal(
      'PIN de dueño',
      `<p class="hint">${esc(motivo || 'Esta acción necesita el PIN de dueño.')}</p>
<div class="campo"><label for="pin-dueno">PIN de dueño</label>
<input id="pin-dueno" type="password" inputmode="numeric" autocomplete="off" maxlength="8" placeholder="••••"></div>
<p class="hint pin-error" id="pin-dueno-error" role="alert" hidden></p>`,
      '<button type="button" class="btn btn-secondary" id="pin-cancelar">Cancelar</button>' +
        '<button type="button" class="btn btn-primary" id="pin-entrar">Entrar como dueño</button>',
      { id: 'modal-pin', ancho: 380 },
    );
    let hecho = false;
    const terminar = (valor) => {
      if (hecho) return;
      hecho = true;
      vigia.disconnect();
      if (ov.isConnected) quitarModal(ov);
      resolver(valor);
    };
    // closed by "×" or the back button
    const vigia = new MutationObserver(() => {
      if (!ov.isConnected) terminar(false);
    });
    vigia.observe(document.body, { childList: true });
    const input = $('#pin-dueno', ov);
    const entrar = async () => {
      const boton = $('#pin-entrar', ov);
      boton.disabled = true;
      try {
        ponerSesion(await api('/api/dueno', 'POST', { pin: input.value.trim() }));
        toast('Modo dueño por 15 minutos.');
        terminar(true);
      } catch (e) {
        const err = $('#pin-dueno-error', ov);
        err.textContent = e.message;
        err.hidden = false;
        input.select();
        boton.disabled = false;
      }
    };
    $('#pin-entrar', ov).addEventListener('click', entrar);
    input.addEventListener('keydown', (ev) => {
      if (ev.key === 'Enter') entrar();
    });
    $('#pin-cancelar', ov).addEventListener('click', () => terminar(false));
    input.focus();
  });
}

// A browser that entered with the code is asked once for a name; with it, it
// keeps its own session, which survives a new code.
function pedirNombre() {
  const ov = abrirModal(
    '¿Quién usa este dispositivo?',
    `<p class="hint">El nombre sale en Ajustes → Dispositivos, donde el dueño puede quitar el acceso.</p>
<div class="campo"><label for="disp-nombre">Nombre del dispositivo</label>
<input id="disp-nombre" type="text" maxlength="40" autocomplete="off" placeholder="Celular de Ana"></div>
<p class="hint pin-error" id="disp-error" role="alert" hidden></p>`,
    '<button type="button" class="btn btn-secondary" id="disp-luego">Ahora no</button>' +
      '<button type="button" class="btn btn-primary" id="disp-guardar">Guardar</button>',
    { id: 'modal-dispositivo', ancho: 380 },
  );
  const input = $('#disp-nombre', ov);
  const guardar = async () => {
    try {
      await api('/api/dispositivos', 'POST', { nombre: input.value.trim() });
      quitarModal(ov);
      await cargarSesion();
      toast(`Listo: este dispositivo es «${sesion.dispositivo}».`);
    } catch (e) {
      const err = $('#disp-error', ov);
      err.textContent = e.message;
      err.hidden = false;
    }
  };
  $('#disp-guardar', ov).addEventListener('click', guardar);
  input.addEventListener('keydown', (ev) => {
    if (ev.key === 'Enter') guardar();
  });
  $('#disp-luego', ov).addEventListener('click', () => quitarModal(ov));
  input.focus();
}

// Start-up: who we are, the badge, the PIN prompt for refused actions, and
// the name prompt for a browser that holds only the code.
export async function montarDueno() {
  alFaltarDueno(pedirPin);
  $('#insignia-dueno').addEventListener('click', salirDelModoDueno);
  await cargarSesion();
  if (sesion.tipo === 'codigo') pedirNombre();
}

// ---- settings: devices and owner PIN ----

function textoPin() {
  if (sesion.pin_dueno)
    return sesion.dueno
      ? 'Estás en modo dueño. Puedes cambiar el PIN:'
      : 'Hay un PIN de dueño: copias, restauración, borrados, ajustes y dispositivos lo piden.';
  return sesion.tipo === 'pc'
    ? 'Pon un PIN de dueño (4 a 8 dígitos) para que solo tú puedas restaurar copias, borrar, exportar y cambiar los ajustes.'
    : 'Sin PIN de dueño, cualquiera con el código puede borrar o restaurar. Ponlo desde el PC del taller.';
}

function htmlDispositivo(d) {
  const yo = d.actual ? ' <span class="disp-yo">este</span>' : '';
  const quitar =
    d.id === 1
      ? ''
      : `<button type="button" class="btn btn-danger-ghost disp-quitar" data-id="${d.id}">Quitar</button>`;
  return `<li class="disp-fila"><div class="disp-datos"><strong>${esc(d.nombre)}</strong>${yo}
<span class="hint">Visto: ${esc(d.visto_en)}${d.ip ? ' · ' + esc(d.ip) : ''}</span></div>${quitar}</li>`;
}

async function cargarDispositivos(caja) {
  const lista = $('#disp-lista', caja);
  try {
    const ds = await api('/api/dispositivos');
    lista.innerHTML = ds.map(htmlDispositivo).join('');
  } catch (e) {
    lista.innerHTML = `<li class="hint">${esc(e.message)}</li>`;
  }
}

async function quitarDispositivo(caja, id) {
  try {
    await api('/api/dispositivos/' + encodeURIComponent(id), 'DELETE');
    toast('Dispositivo quitado: ya no puede entrar.');
  } catch (e) {
    toast(e.message, 'err');
  }
  cargarDispositivos(caja);
}

async function guardarPin(caja) {
  const input = $('#pin-nuevo', caja);
  try {
    ponerSesion(await api('/api/dueno/pin', 'PUT', { pin: input.value.trim() }));
    input.value = '';
    toast('PIN de dueño guardado.');
    pintarSeccionPin(caja);
  } catch (e) {
    toast(e.message, 'err');
  }
}

function pintarSeccionPin(caja) {
  $('#pin-estado', caja).textContent = textoPin();
  const puede = sesion.pin_dueno ? sesion.dueno : sesion.tipo === 'pc';
  $('#pin-fila', caja).hidden = !puede;
  $('#pin-entrar-dueno', caja).hidden = !sesion.pin_dueno || sesion.dueno;
}

// Fills the settings' section for devices and the owner PIN.
export async function montarAjustesDueno(caja) {
  if (!caja) return;
  caja.innerHTML = `<hr class="sep">
<p class="sep-titulo">PIN de dueño</p>
<p class="hint" id="pin-estado"></p>
<div class="bk-linea" id="pin-fila" hidden>
  <div class="campo"><label for="pin-nuevo">PIN nuevo</label>
  <input id="pin-nuevo" type="password" inputmode="numeric" autocomplete="new-password" maxlength="8" placeholder="4 a 8 dígitos" data-aparte></div>
  <button type="button" class="btn btn-secondary" id="pin-guardar">Guardar PIN</button>
</div>
<button type="button" class="btn btn-secondary" id="pin-entrar-dueno" hidden>Entrar en modo dueño</button>
<hr class="sep">
<p class="sep-titulo">Dispositivos</p>
<p class="hint">Los que entraron con el código y tienen nombre. Quitar uno lo saca al instante.</p>
<ul class="disp-lista" id="disp-lista"><li class="hint">Cargando…</li></ul>`;
  await cargarSesion();
  pintarSeccionPin(caja);
  $('#pin-guardar', caja).addEventListener('click', () => guardarPin(caja));
  $('#pin-entrar-dueno', caja).addEventListener('click', async () => {
    if (await pedirPin('Entra en modo dueño por 15 minutos.')) pintarSeccionPin(caja);
  });
  $('#disp-lista', caja).addEventListener('click', (ev) => {
    const b = ev.target.closest('.disp-quitar');
    if (b) quitarDispositivo(caja, b.dataset.id);
  });
  cargarDispositivos(caja);
}
