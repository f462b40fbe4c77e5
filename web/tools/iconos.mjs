// Draws the app icons (a cyan wrench on a dark-blue rounded square) from one
// geometry: web/favicon.svg and the PNG sizes the page and the manifest name.
// Run: node web/tools/iconos.mjs   (plain node, no packages; output is byte-stable)
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const WEB = join(dirname(fileURLToPath(import.meta.url)), '..');

// Geometry in a 64-unit square.
const CAJA = { x0: 2, y0: 2, x1: 62, y1: 62, r: 14, borde: 2 };
const GRAD = ['#123049', '#0b2138']; // top-left to bottom-right
const BORDE = '#1c3a5c';
const CIAN = '#2bd4ff';
const CABEZA = { x: 38.5, y: 25.5, r: 11.5 };
const COLA = { x: 19, y: 45 }; // handle end
const MANGO = 4.6; // half width of the handle
const BOCA = { ancho: 5.2, desde: 1.5 }; // jaw half width and its start along the axis
const AGUJERO = 2.1;

const eje = (() => {
  const dx = CABEZA.x - COLA.x;
  const dy = CABEZA.y - COLA.y;
  const l = Math.hypot(dx, dy);
  return { x: dx / l, y: dy / l };
})();

function hex(c) {
  return [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16));
}

function dentroCaja(px, py, inset) {
  const { x0, y0, x1, y1 } = CAJA;
  const r = CAJA.r - inset;
  const cx = Math.min(Math.max(px, x0 + CAJA.r), x1 - CAJA.r);
  const cy = Math.min(Math.max(py, y0 + CAJA.r), y1 - CAJA.r);
  if (px < x0 + inset || px > x1 - inset || py < y0 + inset || py > y1 - inset) return false;
  return Math.hypot(px - cx, py - cy) <= r;
}

function dentroLlave(px, py) {
  // Coordinates along the axis (from the head centre outwards) and across it.
  const rx = px - CABEZA.x;
  const ry = py - CABEZA.y;
  const a = rx * eje.x + ry * eje.y;
  const b = -rx * eje.y + ry * eje.x;
  if (a > BOCA.desde && Math.abs(b) < BOCA.ancho) return false;
  if (Math.hypot(px - COLA.x, py - COLA.y) < AGUJERO) return false;
  if (Math.hypot(rx, ry) <= CABEZA.r) return true;
  // Capsule from the tail to the head centre.
  const vx = CABEZA.x - COLA.x;
  const vy = CABEZA.y - COLA.y;
  const t = Math.min(1, Math.max(0, ((px - COLA.x) * vx + (py - COLA.y) * vy) / (vx * vx + vy * vy)));
  return Math.hypot(px - (COLA.x + t * vx), py - (COLA.y + t * vy)) <= MANGO;
}

// Colour (RGBA, 0..255) of one sample point.
function muestra(px, py) {
  if (!dentroCaja(px, py, 0)) return [0, 0, 0, 0];
  if (dentroLlave(px, py)) return [...hex(CIAN), 255];
  if (!dentroCaja(px, py, CAJA.borde)) return [...hex(BORDE), 255];
  const t = Math.min(1, Math.max(0, (px + py - 4) / 116));
  const [a, b] = GRAD.map(hex);
  return [0, 1, 2].map((i) => a[i] + (b[i] - a[i]) * t).concat(255);
}

// 8×8 samples per pixel, averaged with premultiplied alpha.
function pintar(tam) {
  const n = 8;
  const px = Buffer.alloc(tam * (tam * 4 + 1));
  for (let y = 0; y < tam; y++) {
    const fila = y * (tam * 4 + 1);
    px[fila] = 0;
    for (let x = 0; x < tam; x++) {
      let r = 0, g = 0, bl = 0, al = 0;
      for (let sy = 0; sy < n; sy++) {
        for (let sx = 0; sx < n; sx++) {
          const c = muestra(((x + (sx + 0.5) / n) * 64) / tam, ((y + (sy + 0.5) / n) * 64) / tam);
          r += c[0] * c[3];
          g += c[1] * c[3];
          bl += c[2] * c[3];
          al += c[3];
        }
      }
      const o = fila + 1 + x * 4;
      if (al > 0) {
        px[o] = Math.round(r / al);
        px[o + 1] = Math.round(g / al);
        px[o + 2] = Math.round(bl / al);
      }
      px[o + 3] = Math.round(al / (n * n));
    }
  }
  return px;
}

const CRC = new Int32Array(256).map((_, k) => {
  let c = k;
  for (let i = 0; i < 8; i++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c;
});

function crc32(buf) {
  let c = -1;
  for (const b of buf) c = CRC[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}

function trozo(tipo, datos) {
  const cab = Buffer.alloc(8);
  cab.writeUInt32BE(datos.length, 0);
  cab.write(tipo, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([cab.subarray(4), datos])));
  return Buffer.concat([cab, datos, crc]);
}

function png(tam) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(tam, 0);
  ihdr.writeUInt32BE(tam, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 6; // RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    trozo('IHDR', ihdr),
    trozo('IDAT', deflateSync(pintar(tam), { level: 9 })),
    trozo('IEND', Buffer.alloc(0)),
  ]);
}

const f = (v) => String(Math.round(v * 100) / 100);

// The same drawing as vector art.
function svg() {
  const { x0, y0, x1, y1, r, borde } = CAJA;
  const m = borde / 2;
  const lejos = CABEZA.r + 4;
  const p = (a, b) => `${f(CABEZA.x + a * eje.x - b * eje.y)},${f(CABEZA.y + a * eje.y + b * eje.x)}`;
  const boca = [p(BOCA.desde, -BOCA.ancho), p(lejos, -BOCA.ancho), p(lejos, BOCA.ancho), p(BOCA.desde, BOCA.ancho)];
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64" width="64" height="64">
  <defs>
    <linearGradient id="fondo" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="${GRAD[0]}"/>
      <stop offset="1" stop-color="${GRAD[1]}"/>
    </linearGradient>
    <mask id="hueco" maskUnits="userSpaceOnUse" x="0" y="0" width="64" height="64">
      <rect width="64" height="64" fill="#fff"/>
      <polygon points="${boca.join(' ')}" fill="#000"/>
      <circle cx="${f(COLA.x)}" cy="${f(COLA.y)}" r="${f(AGUJERO)}" fill="#000"/>
    </mask>
  </defs>
  <rect x="${f(x0 + m)}" y="${f(y0 + m)}" width="${f(x1 - x0 - borde)}" height="${f(y1 - y0 - borde)}" rx="${f(r - m)}" fill="url(#fondo)" stroke="${BORDE}" stroke-width="${f(borde)}"/>
  <g mask="url(#hueco)" fill="${CIAN}">
    <circle cx="${f(CABEZA.x)}" cy="${f(CABEZA.y)}" r="${f(CABEZA.r)}"/>
    <line x1="${f(COLA.x)}" y1="${f(COLA.y)}" x2="${f(CABEZA.x)}" y2="${f(CABEZA.y)}" stroke="${CIAN}" stroke-width="${f(MANGO * 2)}" stroke-linecap="round"/>
  </g>
</svg>
`;
}

writeFileSync(join(WEB, 'favicon.svg'), svg());
for (const [nombre, tam] of [
  ['favicon.png', 32],
  ['apple-touch-icon.png', 180],
  ['icon-192.png', 192],
  ['icon-512.png', 512],
]) {
  writeFileSync(join(WEB, nombre), png(tam));
}
