// Not a test: screenshots of the order form for looking at it by eye.
// BREVION_BIN=... node e2e/capturas.mjs /tmp
import { readFileSync } from 'node:fs';
import { sesion } from './lib/brevion.mjs';
import { abrirNueva, abrirGuardada, trazarPatron, firmar, grabarVideo } from './lib/orden.mjs';

const dir = process.argv[2] || '/tmp';
const PNG = readFileSync(new URL('../web/icon-192.png', import.meta.url));
for (const [ancho, alto] of [[390, 844], [1280, 800]]) {
  const s = await sesion({ ancho, alto });
  try {
    const p = s.pagina;
    await s.api('PUT', '/api/ajustes', { nombre: 'Taller Sol', telefono: '042 555 123', codigo_pais: '593' });
    const c = await s.api('POST', '/api/clientes', { nombre: 'Ana Pérez', telefono: '0991112233' });
    await abrirNueva(s);
    await p.waitForTimeout(400);
    await p.screenshot({ path: `${dir}/orden-nueva-${ancho}.png` });
    const o = await s.api('POST', '/api/ordenes', {
      cliente_id: c.id, equipo: 'Celular', marca: 'Samsung', modelo: 'Galaxy A54', imei: '356789012345678',
      problema: 'Pantalla rota, no da imagen', diagnostico: 'Cambio de módulo completo', estado: 'reparacion',
      costo: 85, abono: 20, pin: '4321', notas: 'Cliente pide rapidez',
    });
    await s.api('POST', `/api/ordenes/${o.id}/gastos`, { tipo: 'Repuesto', descripcion: 'Módulo A54 original con marco', cantidad: 1, costo_unit: 42.5, proveedor: 'Importadora Sur' });
    await s.api('POST', `/api/ordenes/${o.id}/gastos`, { tipo: 'Mano de obra', descripcion: 'Limpieza de placa', cantidad: 2, costo_unit: 5 });
    await abrirGuardada(s, o.id);
    await trazarPatron(p, [1, 2, 3, 5, 7, 8, 9]);
    await firmar(p);
    const [fc] = await Promise.all([p.waitForEvent('filechooser'), p.click('[data-elegir="o-adj-file"]')]);
    const video = { name: 'giro.webm', mimeType: 'video/webm', buffer: await grabarVideo(p) };
    await fc.setFiles([video, ...[1, 2].map((i) => ({ name: `foto${i}.png`, mimeType: 'image/png', buffer: PNG }))]);
    await p.waitForFunction(() => document.querySelectorAll('#o-adj-grid .adj-tile').length === 3);
    await p.click('#o-guardar');
    await p.waitForSelector('#drawer', { state: 'hidden' });
    await abrirGuardada(s, o.id);
    await p.waitForTimeout(600);
    await p.screenshot({ path: `${dir}/orden-guardada-${ancho}.png` });
    const cuerpo = p.locator('#drawer .drawer-body');
    const total = await cuerpo.evaluate((b) => b.scrollHeight);
    for (let y = alto * 0.7, i = 2; y < total; y += alto * 0.7, i++) {
      await cuerpo.evaluate((b, v) => (b.scrollTop = v), y);
      await p.waitForTimeout(150);
      await p.screenshot({ path: `${dir}/orden-guardada-${ancho}-${i}.png` });
    }
    await cuerpo.evaluate((b) => (b.scrollTop = 0));
    await p.click('#o-devolver');
    await p.check('#dv-cobrar');
    await p.fill('#dv-monto', '5');
    await p.click('#dv-motivo');
    await p.waitForTimeout(200);
    await p.screenshot({ path: `${dir}/orden-devolucion-${ancho}.png` });
  } finally {
    await s.cerrar();
  }
}
