// Helpers of the order-form browser tests: toasts in the order they appeared,
// opening the form like a user, drawing with mouse or finger.
import assert from 'node:assert/strict';

// Records every toast's text ("err:" first for error toasts) from page load on.
export async function registrarToasts(pagina) {
  await pagina.addInitScript(() => {
    window.__toasts = [];
    document.addEventListener('DOMContentLoaded', () => {
      const caja = document.getElementById('toasts');
      new MutationObserver((cambios) => {
        for (const c of cambios) {
          for (const n of c.addedNodes) {
            if (n.classList && n.classList.contains('toast')) {
              window.__toasts.push((n.classList.contains('err') ? 'err:' : '') + n.textContent);
            }
          }
        }
      }).observe(caja, { childList: true });
    });
  });
}

export const toasts = (pagina) => pagina.evaluate(() => window.__toasts.slice());

export async function esperarToast(pagina, texto) {
  await pagina
    .waitForFunction((t) => window.__toasts.includes(t), texto, { timeout: 5000 })
    .catch(async () => {
      assert.fail(`no apareció el aviso ${JSON.stringify(texto)}; hubo ${JSON.stringify(await toasts(pagina))}`);
    });
}

// The form is usable once every piece is wired (after the catalogue arrived).
export async function esperarForm(pagina, titulo) {
  await pagina.waitForFunction(
    (t) => document.querySelector('#drawer .drawer-head h2')?.textContent === t,
    titulo,
  );
  await pagina.waitForSelector('#of-form[data-montado]');
}

// New order through the "+" button and the new-item menu.
export async function abrirNueva(s) {
  await s.abrir();
  await s.pagina.click('#nav-nueva');
  await s.pagina.click('#mn-orden');
  await esperarForm(s.pagina, 'Nueva orden');
}

// A saved order through its card on the home screen (top-left corner, away
// from the card's own buttons).
export async function abrirGuardada(s, id) {
  await s.abrir();
  await s.pagina.click(`article.order[data-id="${id}"]`, { position: { x: 12, y: 12 } });
  await esperarForm(s.pagina, 'Orden #' + id);
}

async function centro(pagina, sel) {
  const b = await pagina.locator(sel).boundingBox();
  return [b.x + b.width / 2, b.y + b.height / 2];
}

export async function centrosPatron(pagina, puntos) {
  await pagina.locator('#o-pat-picker').scrollIntoViewIfNeeded();
  const c = [];
  for (const n of puntos) c.push(await centro(pagina, `#o-pat-picker .pat-dot[data-n="${n}"]`));
  return c;
}

// One mouse drag across the given dots, in order.
export async function trazarPatron(pagina, puntos) {
  const c = await centrosPatron(pagina, puntos);
  await pagina.mouse.move(...c[0]);
  await pagina.mouse.down();
  for (const p of c.slice(1)) await pagina.mouse.move(...p, { steps: 8 });
  await pagina.mouse.up();
}

// A zig-zag mouse stroke over the signature canvas.
export async function firmar(pagina) {
  const cv = pagina.locator('#o-firma');
  await cv.scrollIntoViewIfNeeded();
  const b = await cv.boundingBox();
  await pagina.mouse.move(b.x + 20, b.y + b.height * 0.7);
  await pagina.mouse.down();
  await pagina.mouse.move(b.x + b.width * 0.4, b.y + 20, { steps: 6 });
  await pagina.mouse.move(b.x + b.width - 20, b.y + b.height - 20, { steps: 6 });
  await pagina.mouse.up();
}

// A finger drag through the given screen points (Chromium's touch input).
// The events carry their own times, 16 ms apart, and the finger rests on the
// last point before it lifts, as a hand drawing does. Without that, the times
// were those the events happened to arrive at: on a busy machine a stroke
// could end at a glide's speed, the browser then took the lift for a flick
// and the next tap for the touch that stops it, and the tap made no click.
export async function arrastrarDedo(cdp, puntos) {
  const PASO = 0.016;
  const pasos = (puntos.length - 1) * 8;
  let t = Date.now() / 1000 - (pasos + 2) * PASO - 0.3; // ends now: times never go back
  const tocar = (type, touchPoints) =>
    cdp.send('Input.dispatchTouchEvent', { type, touchPoints, timestamp: t });
  const [x0, y0] = puntos[0];
  await tocar('touchStart', [{ x: x0, y: y0 }]);
  for (let i = 1; i < puntos.length; i++) {
    const [xa, ya] = puntos[i - 1];
    const [xb, yb] = puntos[i];
    for (let k = 1; k <= 8; k++) {
      t += PASO;
      await tocar('touchMove', [{ x: xa + ((xb - xa) * k) / 8, y: ya + ((yb - ya) * k) / 8 }]);
    }
  }
  const [xn, yn] = puntos.at(-1);
  t += 0.3;
  await tocar('touchMove', [{ x: xn, y: yn }]);
  t += PASO;
  await tocar('touchEnd', []);
  // Returns once the page has handled the lift (input is dispatched before the
  // next frames): a tap sent while the lift is still queued can be dropped.
  await cdp.send('Runtime.evaluate', {
    expression: 'new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))',
    awaitPromise: true,
  });
}

// A real, short WebM clip recorded by the browser itself from a canvas.
export async function grabarVideo(p) {
  const bytes = await p.evaluate(async () => {
    const c = document.createElement('canvas');
    c.width = 160;
    c.height = 120;
    const g = c.getContext('2d');
    const rec = new MediaRecorder(c.captureStream(15), { mimeType: 'video/webm' });
    const partes = [];
    rec.ondataavailable = (e) => partes.push(e.data);
    let i = 0;
    const pintar = setInterval(() => {
      g.fillStyle = `hsl(${(i++ * 25) % 360},70%,45%)`;
      g.fillRect(0, 0, 160, 120);
    }, 60);
    rec.start();
    await new Promise((r) => setTimeout(r, 600));
    rec.stop();
    await new Promise((r) => (rec.onstop = r));
    clearInterval(pintar);
    return Array.from(new Uint8Array(await new Blob(partes).arrayBuffer()));
  });
  return Buffer.from(bytes);
}

export const valor = (pagina, sel) => pagina.locator(sel).inputValue();
export const texto = (pagina, sel) => pagina.locator(sel).innerText();
