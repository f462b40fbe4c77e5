// Pictures of codes for the camera tests, made from scratch in each run: an
// EAN-13's bars drawn from its digits, a picture laid on a white frame by
// the test's browser, and that frame as a y4m file, the raw video Chromium's
// fake camera plays in a loop (a text header, then each frame's luma plane
// and its two quarter-size chroma planes; grey chroma is 128).
import { writeFileSync } from 'node:fs';

// Each digit's seven modules on the left half with odd parity (L); even
// parity (G) is the right half's pattern (R) reversed, and R is L inverted.
const L = ['0001101', '0011001', '0010011', '0111101', '0100011', '0110001', '0101111', '0111011', '0110111', '0001011'];
const R = L.map((c) => c.replace(/./g, (b) => (b === '0' ? '1' : '0')));
const G = R.map((c) => [...c].reverse().join(''));
// The first digit is not drawn: it is the parity pattern of the next six.
const PARIDAD = ['LLLLLL', 'LLGLGG', 'LLGGLG', 'LLGGGL', 'LGLLGG', 'LGGLLG', 'LGGGLL', 'LGLGLG', 'LGLGGL', 'LGGLGL'];

// The full 13 digits of twelve, with their check digit.
export function conControlEan(doce) {
  const suma = [...doce].reduce((s, d, i) => s + Number(d) * (i % 2 === 0 ? 1 : 3), 0);
  return doce + ((10 - (suma % 10)) % 10);
}

// The 95 modules ('1' is a bar) of an EAN-13 of 13 digits.
export function modulosEan13(codigo) {
  const d = [...codigo].map(Number);
  const izquierda = d
    .slice(1, 7)
    .map((n, i) => (PARIDAD[d[0]][i] === 'L' ? L : G)[n])
    .join('');
  const derecha = d
    .slice(7)
    .map((n) => R[n])
    .join('');
  return '101' + izquierda + '01010' + derecha + '101';
}

// A white frame of ancho × alto with, in its middle, a PNG (base64) scaled
// up by whole pixels, or an EAN's bars four pixels a module; drawn by the
// page's canvas. Returns the frame as a PNG and as its luma plane.
export async function cuadro(pagina, dibujo, ancho = 640, alto = 480) {
  const r = await pagina.evaluate(
    async ({ dibujo, ancho, alto }) => {
      const c = document.createElement('canvas');
      c.width = ancho;
      c.height = alto;
      const g = c.getContext('2d');
      g.fillStyle = '#fff';
      g.fillRect(0, 0, ancho, alto);
      g.imageSmoothingEnabled = false;
      g.fillStyle = '#000';
      if (dibujo.png) {
        const img = new Image();
        img.src = 'data:image/png;base64,' + dibujo.png;
        await img.decode();
        const k = Math.max(1, Math.floor((Math.min(ancho, alto) * 0.7) / Math.max(img.width, img.height)));
        const w = img.width * k;
        const h = img.height * k;
        g.drawImage(img, Math.round((ancho - w) / 2), Math.round((alto - h) / 2), w, h);
      }
      if (dibujo.modulos) {
        const px = 4;
        const x0 = Math.round((ancho - dibujo.modulos.length * px) / 2);
        const y0 = Math.round(alto * 0.3);
        [...dibujo.modulos].forEach((b, i) => {
          if (b === '1') g.fillRect(x0 + i * px, y0, px, Math.round(alto * 0.4));
        });
      }
      const rgba = g.getImageData(0, 0, ancho, alto).data;
      let luma = '';
      for (let i = 0; i < rgba.length; i += 4) {
        luma += String.fromCharCode(Math.round(0.299 * rgba[i] + 0.587 * rgba[i + 1] + 0.114 * rgba[i + 2]));
      }
      return { png: c.toDataURL('image/png').split(',')[1], luma: btoa(luma) };
    },
    { dibujo, ancho, alto },
  );
  return { ancho, alto, png: Buffer.from(r.png, 'base64'), luma: Buffer.from(r.luma, 'base64') };
}

// Writes a frame as a one-frame y4m video.
export function escribirY4m(ruta, { ancho, alto, luma }) {
  const cabecera = Buffer.from(`YUV4MPEG2 W${ancho} H${alto} F10:1 Ip A1:1 C420jpeg\nFRAME\n`, 'ascii');
  const croma = Buffer.alloc((ancho / 2) * (alto / 2) * 2, 128);
  writeFileSync(ruta, Buffer.concat([cabecera, luma, croma]));
}
