// The camera scanner: a full-screen layer that reads a QR or a barcode and
// hands its text to the view that opened it, the same text a USB reader
// would type. Live video where the browser gives the camera (https or the
// PC itself); elsewhere (a phone on the shop's plain-http Wi-Fi) a photo
// taken with the phone's camera app. The browser's own detector reads where
// it has one; otherwise a decoder that is fetched only when a scanner opens.

import { $, esc, abrirModal, quitarModal } from './base.js';

// What each kind of scan looks for, in the browser's detector's names and in
// the fallback decoder's.
export const FORMATOS = {
  orden: {
    nativos: ['qr_code', 'code_128', 'code_39', 'data_matrix'],
    propios: ['QRCode', 'Code128', 'Code39', 'DataMatrix'],
  },
  producto: {
    nativos: ['ean_13', 'ean_8', 'upc_a', 'upc_e', 'code_128', 'code_39', 'itf', 'qr_code'],
    propios: ['EAN13', 'EAN8', 'UPCA', 'UPCE', 'Code128', 'Code39', 'ITF', 'QRCode'],
  },
};

const NINGUN_CODIGO =
  'No se encontró ningún código en la foto. Acerca la cámara al código, con buena luz, y vuelve a intentar.';

// The camera's refusal in words a shop's staff can act on.
function mensajeCamara(error) {
  const n = error && error.name;
  if (n === 'NotAllowedError' || n === 'SecurityError')
    return 'No se pudo usar la cámara: el permiso fue denegado. Permite la cámara en el navegador o toma una foto del código.';
  if (n === 'NotFoundError' || n === 'OverconstrainedError')
    return 'Este equipo no tiene una cámara disponible. Puedes elegir una foto del código.';
  if (n === 'NotReadableError' || n === 'AbortError')
    return 'La cámara está en uso por otra aplicación. Ciérrala y vuelve a intentar, o toma una foto del código.';
  return 'No se pudo abrir la cámara. Puedes tomar una foto del código.';
}

// The fallback decoder's module and its wasm are served beside the page,
// not bundled into it; both are asked for the first time a scanner needs them.
const RUTA_DECODIFICADOR = '/lector-codigos.js';
const RUTA_WASM = '/zxing_reader.wasm';
let decodificadorPropio = null;

function cargarDecodificadorPropio() {
  decodificadorPropio ??= (async () => {
    const m = await import(new URL(RUTA_DECODIFICADOR, location.href).href);
    await m.prepareZXingModule({
      overrides: {
        locateFile: (ruta, prefijo) =>
          ruta.endsWith('.wasm') ? new URL(RUTA_WASM, location.href).href : prefijo + ruta,
      },
      fireImmediately: true,
    });
    return m;
  })();
  // a failed load is tried again by the next scanner
  decodificadorPropio.catch(() => {
    decodificadorPropio = null;
  });
  return decodificadorPropio;
}

// A reader for `formatos`: canvas -> the texts found on it. The browser's
// detector when it reads every format asked for; the fallback otherwise.
async function crearLector(formatos) {
  if (typeof globalThis.BarcodeDetector === 'function') {
    try {
      const tiene = await globalThis.BarcodeDetector.getSupportedFormats();
      const usables = formatos.nativos.filter((f) => tiene.includes(f));
      if (usables.length === formatos.nativos.length) {
        const detector = new globalThis.BarcodeDetector({ formats: usables });
        return async (lienzo) => (await detector.detect(lienzo)).map((c) => c.rawValue);
      }
    } catch (_) {
      // a detector that fails to start leaves the fallback to read
    }
  }
  const m = await cargarDecodificadorPropio();
  return async (lienzo) => {
    const imagen = lienzo.getContext('2d').getImageData(0, 0, lienzo.width, lienzo.height);
    const leidos = await m.readBarcodes(imagen, {
      formats: formatos.propios,
      tryHarder: true,
      maxNumberOfSymbols: 1,
    });
    return leidos.filter((r) => r.isValid).map((r) => r.text);
  };
}

// Draws a frame or a photo on a canvas, scaled down so that its longer side
// is at most `lado` pixels: a phone's photo is read as fast as a frame.
function dibujar(fuente, ancho, alto, lado, lienzo = document.createElement('canvas')) {
  const escala = Math.min(1, lado / Math.max(ancho, alto));
  lienzo.width = Math.max(1, Math.round(ancho * escala));
  lienzo.height = Math.max(1, Math.round(alto * escala));
  lienzo.getContext('2d', { willReadFrequently: true }).drawImage(fuente, 0, 0, lienzo.width, lienzo.height);
  return lienzo;
}

async function lienzoDeFoto(archivo) {
  const url = URL.createObjectURL(archivo);
  try {
    const img = new Image();
    img.src = url;
    await img.decode();
    return dibujar(img, img.naturalWidth, img.naturalHeight, 2048);
  } finally {
    URL.revokeObjectURL(url);
  }
}

const ICONO_ESCANER =
  '<svg viewBox="0 0 24 24" width="22" height="22" fill="none" stroke="currentColor" stroke-width="1.8" ' +
  'stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><path d="M4 8V5.5A1.5 1.5 0 0 1 ' +
  '5.5 4H8M16 4h2.5A1.5 1.5 0 0 1 20 5.5V8M20 16v2.5a1.5 1.5 0 0 1-1.5 1.5H16M8 20H5.5A1.5 1.5 0 0 1 4 ' +
  '18.5V16"/><path d="M7 12h10"/></svg>';

// The markup of a scan button, for the views that place one.
export function botonEscanear(id, etiqueta) {
  return (
    `<button type="button" id="${esc(id)}" class="btn btn-secondary btn-escanear" ` +
    `aria-label="${esc(etiqueta)}" title="${esc(etiqueta)}">${ICONO_ESCANER}<span>Escanear</span></button>`
  );
}

let cerrarAbierto = null;

// Closes the open scanner, if any: its camera is let go at once.
export function cerrarEscaner() {
  cerrarAbierto?.();
}

// Opens the scanner for `objeto`, what to point at ("QR de…", after "al").
// `alLeer(texto)` is the one handler of both paths: it answers true when the
// text was taken (the scanner closes) or a message saying why not (the
// scanner stays, and shows it). Must be called from the tap itself: without
// a camera the photo picker opens at once.
export function abrirEscaner({ titulo, objeto, formatos, alLeer }) {
  cerrarEscaner();
  const enVivo = typeof navigator.mediaDevices?.getUserMedia === 'function';
  const pista = enVivo
    ? `Apunta la cámara al ${objeto}.`
    : `Toca «Tomar foto del código» y fotografía el ${objeto}, de cerca y con buena luz.`;
  const ov = abrirModal(
    '',
    `<div class="escaner-cabeza"><h3 id="escaner-titulo">${esc(titulo)}</h3>` +
      '<button type="button" id="escaner-cerrar" class="btn btn-secondary escaner-cerrar">Cerrar</button></div>' +
      `<div class="escaner-visor"${enVivo ? '' : ' hidden'}>` +
      '<video id="escaner-video" muted playsinline autoplay></video>' +
      '<div class="escaner-mira" aria-hidden="true"></div></div>' +
      `<p id="escaner-aviso" class="escaner-aviso" role="status">${esc(enVivo ? 'Abriendo la cámara…' : pista)}</p>` +
      `<label class="btn ${enVivo ? 'btn-secondary' : 'btn-primary'} escaner-foto">` +
      `${ICONO_ESCANER}<span>${enVivo ? 'Usar una foto' : 'Tomar foto del código'}</span>` +
      '<input id="escaner-archivo" type="file" accept="image/*" capture="environment"></label>',
    '',
    { id: 'escaner' },
  );
  ov.classList.add('escaner');
  const dialogo = $('.modal', ov);
  dialogo.setAttribute('aria-labelledby', 'escaner-titulo');
  const aviso = $('#escaner-aviso', ov);
  const video = $('#escaner-video', ov);
  const archivo = $('#escaner-archivo', ov);
  let abierto = true;
  let flujo = null;
  let ocupado = false; // a read is being handed over
  let rechazado = ''; // the last text refused, not offered again frame after frame

  const decir = (texto, error = false) => {
    aviso.textContent = texto;
    aviso.classList.toggle('escaner-error', error);
  };
  const soltarCamara = () => {
    flujo?.getTracks().forEach((t) => t.stop());
    flujo = null;
    video.srcObject = null;
  };
  const cerrar = () => {
    if (!abierto) return;
    abierto = false;
    soltarCamara();
    vigia.disconnect();
    document.removeEventListener('visibilitychange', alOcultar);
    document.removeEventListener('keydown', alTeclear, true);
    if (cerrarAbierto === cerrar) cerrarAbierto = null;
    if (ov.isConnected) quitarModal(ov);
  };
  // The back button removes the layer by itself: the camera goes with it.
  const vigia = new MutationObserver(() => {
    if (!ov.isConnected) cerrar();
  });
  vigia.observe(document.body, { childList: true });
  // A phone that switches to another app or locks does not keep the camera.
  const alOcultar = () => {
    if (document.visibilityState === 'hidden') cerrar();
  };
  document.addEventListener('visibilitychange', alOcultar);
  // Escape closes the scanner alone, not the sale drawer below it.
  const alTeclear = (ev) => {
    if (ev.key !== 'Escape') return;
    ev.stopImmediatePropagation();
    cerrar();
  };
  document.addEventListener('keydown', alTeclear, true);
  cerrarAbierto = cerrar;
  const botonCerrar = $('#escaner-cerrar', ov);
  botonCerrar.addEventListener('click', cerrar);
  botonCerrar.focus();

  const lector = crearLector(formatos);
  lector.catch(() => {});

  // Hands a text over; true when the view took it.
  const entregar = async (texto) => {
    ocupado = true;
    let r;
    try {
      r = await alLeer(texto);
    } catch (e) {
      r = e && e.message ? e.message : 'No se pudo usar el código leído.';
    }
    ocupado = false;
    if (!abierto) return true;
    if (r === true) {
      cerrar();
      return true;
    }
    rechazado = texto;
    decir(r, true);
    return false;
  };

  archivo.addEventListener('change', async () => {
    const f = archivo.files && archivo.files[0];
    archivo.value = '';
    if (!f || !abierto) return;
    decir('Leyendo la foto…');
    let textos;
    try {
      const leer = await lector;
      textos = await leer(await lienzoDeFoto(f));
    } catch (_) {
      if (abierto) decir('No se pudo leer la foto. Vuelve a intentar.', true);
      return;
    }
    if (!abierto) return;
    if (!textos.length) return decir(NINGUN_CODIGO, true);
    rechazado = '';
    await entregar(textos[0]);
  });

  if (!enVivo) {
    archivo.click();
    return { cerrar };
  }

  // Live: frames are read one after another while the layer is open.
  (async () => {
    try {
      flujo = await navigator.mediaDevices.getUserMedia({
        video: { facingMode: { ideal: 'environment' }, width: { ideal: 1280 }, height: { ideal: 720 } },
        audio: false,
      });
    } catch (e) {
      if (!abierto) return;
      $('.escaner-visor', ov).hidden = true;
      $('.escaner-foto', ov).classList.replace('btn-secondary', 'btn-primary');
      decir(mensajeCamara(e), true);
      return;
    }
    if (!abierto) return soltarCamara();
    video.srcObject = flujo;
    try {
      await video.play();
    } catch (_) {
      // a muted inline video may play without a gesture: autoplay starts it
    }
    let leer;
    try {
      leer = await lector;
    } catch (_) {
      if (abierto) decir('No se pudo cargar el lector de códigos. Revisa la conexión con el PC.', true);
      return;
    }
    if (!abierto) return;
    decir(pista);
    const lienzo = document.createElement('canvas');
    while (abierto) {
      // a pause between reads leaves the phone's main thread free for the rest
      await new Promise((listo) => setTimeout(listo, 100));
      await new Promise((listo) => requestAnimationFrame(listo));
      if (!abierto || ocupado || video.readyState < 2 || !video.videoWidth) continue;
      let textos = [];
      try {
        textos = await leer(dibujar(video, video.videoWidth, video.videoHeight, 1280, lienzo));
      } catch (_) {
        textos = [];
      }
      const texto = textos.find((t) => t && t !== rechazado);
      if (texto && abierto) await entregar(texto);
    }
  })();
  return { cerrar };
}
