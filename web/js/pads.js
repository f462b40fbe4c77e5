// The unlock-pattern pad (3×3 dots) and the signature canvas of the order
// form. Both take mouse, pen and touch through pointer events.

import { $, $$, esc, pedir } from './base.js';
import { estado } from './estado.js';
import { subir, entradaFirma, olvidarFirma } from './subidas.js';

// Dot numbers named by a text: each digit 1-9 the first time it occurs.
export function parseSeq(texto) {
  const out = [];
  for (const ch of String(texto ?? '')) {
    if (ch < '1' || ch > '9') continue;
    const n = ch.charCodeAt(0) - 48;
    if (!out.includes(n)) out.push(n);
  }
  return out;
}

// Markup of the pattern pad with its sequence text, "Limpiar" and hidden value.
export function htmlPatron(valor) {
  let puntos = '';
  for (let n = 1; n <= 9; n++) puntos += `<span class="pat-dot" data-n="${n}"></span>`;
  return (
    '<div class="campo"><label>Patrón de desbloqueo</label>' +
    '<div class="pat-picker" id="o-pat-picker">' +
    `<svg class="pat-lines" id="o-pat-lines" aria-hidden="true"></svg>${puntos}</div>` +
    '<div class="pat-pie"><span class="pat-seq" id="o-pat-seq">Toca o arrastra los puntos</span>' +
    '<button type="button" class="btn btn-secondary btn-sm" id="o-pat-clear">Limpiar</button></div>' +
    `<input type="hidden" id="o-patron" value="${esc(valor)}"></div>`
  );
}

// Window-wide "pointer up" listeners of the current pads; replaced at every
// mount so that reopening the form never piles them up.
let patronEscucha = null;
let firmaEscucha = null;

function alSoltarEnVentana(anterior, fin) {
  if (anterior) anterior.abort();
  const ctl = new AbortController();
  window.addEventListener('pointerup', fin, { signal: ctl.signal });
  window.addEventListener('pointercancel', fin, { signal: ctl.signal });
  return ctl;
}

// Mounts the pattern pad and shows the stored pattern (empty for none).
export function montarPatron(inicial) {
  const pad = $('#o-pat-picker');
  const svg = $('#o-pat-lines');
  const seqEl = $('#o-pat-seq');
  const hid = $('#o-patron');
  const dots = $$('.pat-dot', pad);
  let seq = [];
  let dibujando = false;
  let tocado = false;

  const lineas = () => {
    const r = svg.getBoundingClientRect();
    svg.setAttribute('viewBox', `0 0 ${r.width} ${r.height}`);
    const centro = (n) => {
      const d = dots[n - 1].getBoundingClientRect();
      return [d.left + d.width / 2 - r.left, d.top + d.height / 2 - r.top];
    };
    let html = '';
    for (let i = 1; i < seq.length; i++) {
      const [x1, y1] = centro(seq[i - 1]);
      const [x2, y2] = centro(seq[i]);
      html += `<line x1="${x1}" y1="${y1}" x2="${x2}" y2="${y2}"/>`;
    }
    svg.innerHTML = html;
  };
  const redibujar = () => {
    lineas();
    dots.forEach((d) => d.classList.toggle('is-on', seq.includes(Number(d.dataset.n))));
    hid.value = seq.join('-');
    seqEl.textContent = seq.length ? seq.join(' → ') : 'Toca o arrastra los puntos';
  };
  // Only a dot of this pad under the pointer counts; points between dots add nothing.
  const agregar = (e) => {
    const el = document.elementFromPoint(e.clientX, e.clientY);
    if (!el || !el.classList.contains('pat-dot') || !pad.contains(el)) return;
    const n = Number(el.dataset.n);
    if (seq.includes(n)) return;
    seq.push(n);
    redibujar();
  };

  pad.addEventListener('pointerdown', (e) => {
    e.preventDefault();
    try {
      pad.setPointerCapture(e.pointerId);
    } catch (_) {
      // a synthetic pointer has no capture; drawing works without it
    }
    dibujando = true;
    tocado = true;
    seq = [];
    agregar(e);
  });
  pad.addEventListener('pointermove', (e) => {
    if (!dibujando) return;
    e.preventDefault();
    agregar(e);
  });
  patronEscucha = alSoltarEnVentana(patronEscucha, () => {
    dibujando = false;
  });
  $('#o-pat-clear').addEventListener('click', () => {
    tocado = true;
    seq = [];
    redibujar();
  });
  // Lines follow the dots when the layout changes (rotation, wide/narrow drawer).
  if (typeof ResizeObserver === 'function') new ResizeObserver(lineas).observe(pad);

  // Two frames later the drawer has its final layout and dots can be measured.
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      if (tocado) return;
      const s = parseSeq(inicial);
      if (s.length >= 2) {
        seq = s;
        redibujar();
      } else if (String(inicial ?? '').trim()) {
        seqEl.textContent = 'Guardado: ' + inicial;
        hid.value = inicial;
      }
    }),
  );
}

// Prepares the signature canvas and, for a saved order, loads its stored image.
export function montarFirma(o) {
  estado.firmaSucia = false;
  estado.firmaBorrar = false;
  const cv = $('#o-firma');
  const ctx = cv.getContext('2d');
  const teniaFirma = !!o.tiene_firma;
  let borrada = false;
  let dibujando = false;
  let ultimo = null;

  const blanco = () => {
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, cv.width, cv.height);
  };
  blanco();
  ctx.lineWidth = 2.5;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  ctx.strokeStyle = '#111';

  if (teniaFirma) {
    const img = new Image();
    img.onload = () => {
      if (borrada) return;
      // Strokes made before the image arrived stay on top of it.
      ctx.globalCompositeOperation = estado.firmaSucia ? 'multiply' : 'source-over';
      ctx.drawImage(img, 0, 0, cv.width, cv.height);
      ctx.globalCompositeOperation = 'source-over';
    };
    img.src = `/api/ordenes/${o.id}/firma?t=${Date.now()}`;
  }

  // The pointer in drawing units, whatever size the canvas is shown at.
  const punto = (e) => {
    const r = cv.getBoundingClientRect();
    return [
      ((e.clientX - r.left) * cv.width) / (r.width || 1),
      ((e.clientY - r.top) * cv.height) / (r.height || 1),
    ];
  };
  cv.addEventListener('pointerdown', (e) => {
    e.preventDefault();
    try {
      cv.setPointerCapture(e.pointerId);
    } catch (_) {
      // a synthetic pointer has no capture; drawing works without it
    }
    dibujando = true;
    ultimo = punto(e);
    estado.firmaSucia = true;
    estado.firmaBorrar = false;
  });
  cv.addEventListener('pointermove', (e) => {
    if (!dibujando) return;
    e.preventDefault();
    const p = punto(e);
    ctx.beginPath();
    ctx.moveTo(ultimo[0], ultimo[1]);
    ctx.lineTo(p[0], p[1]);
    ctx.stroke();
    ultimo = p;
  });
  firmaEscucha = alSoltarEnVentana(firmaEscucha, () => {
    dibujando = false;
  });
  $('#o-firma-clear').addEventListener('click', () => {
    borrada = true;
    blanco();
    estado.firmaSucia = false;
    estado.firmaBorrar = estado.firmaBorrar || teniaFirma;
  });
}

// The drawing as a PNG, or null when the form holds none.
export async function firmaPNG() {
  const cv = $('#o-firma');
  if (!cv || !estado.firmaSucia) return null;
  return new Promise((ok) => cv.toBlob(ok, 'image/png'));
}

// Run after the order's save succeeded: the drawing joins the uploads kept
// on this device until the PC has them, or the stored signature is deleted.
// The order itself is already saved; what the upload came to is returned
// ('ok', 'pendiente', { error }) for the caller to tell, or null.
export async function guardarFirma(id) {
  if (estado.firmaSucia) {
    const png = await firmaPNG();
    if (!png) return null;
    const [r] = await subir([entradaFirma(id, png)]);
    return r;
  }
  if (estado.firmaBorrar) {
    await olvidarFirma(id);
    try {
      await pedir(`/api/ordenes/${id}/firma`, { method: 'DELETE' });
    } catch (_) {
      // ignored: the order's save stands
    }
  }
  return null;
}
