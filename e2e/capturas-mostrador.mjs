// Not a test: screenshots of the counter's views for looking at them by eye.
// BREVION_BIN=... node e2e/capturas-mostrador.mjs /tmp
import { sesion } from './lib/brevion.mjs';
import { esperarForm } from './lib/orden.mjs';

const dir = process.argv[2] || '/tmp';
for (const [ancho, alto] of [[390, 844], [1366, 768]]) {
  const s = await sesion({ ancho, alto, tactil: ancho < 500 });
  try {
    const p = s.pagina;
    await s.api('PUT', '/api/ajustes', { nombre: 'Celulares Doménica', telefono: '042 555 123', codigo_pais: '593' });
    const c = await s.api('POST', '/api/clientes', { nombre: 'Doménica Muñoz', telefono: '0991112233' });
    const otro = await s.api('POST', '/api/clientes', { nombre: 'Luis Andrade', telefono: '0987654321' });
    const datos = [
      { cliente_id: c.id, marca: 'Samsung', modelo: 'Galaxy A54', estado: 'listo', costo: 1250, abono: 250, problema: 'Pantalla rota' },
      { cliente_id: otro.id, marca: 'Apple', modelo: 'iPhone 11', estado: 'reparacion', costo: 85, abono: 20, problema: 'No carga' },
      { cliente_id: c.id, marca: 'Xiaomi', modelo: 'Redmi Note 12', estado: 'recibido', costo: 0, abono: 0, problema: 'Se reinicia' },
      { cliente_id: otro.id, marca: 'Motorola', modelo: 'G84', estado: 'listo', costo: 60, abono: 60, problema: 'Batería' },
      { cliente_id: c.id, marca: 'Samsung', modelo: 'A15', estado: 'entregado', costo: 45, abono: 45, problema: 'Pin de carga' },
    ];
    const ids = [];
    for (const d of datos) ids.push((await s.api('POST', '/api/ordenes', { equipo: 'Celular', ...d })).id);
    s.sql(`UPDATE ordenes SET actualizado_en = datetime('now','localtime','-36 days') WHERE id = ${ids[3]}`);
    s.sql(`UPDATE ordenes SET creado_en = datetime('now','localtime','-12 days') WHERE id = ${ids[1]}`);
    for (let m = 1; m <= 8; m++) {
      s.sql(
        `INSERT INTO ordenes (equipo, estado, costo, abono, creado_en) VALUES ('Celular', 'entregado', ${900 * m}, ${900 * m}, ` +
          `datetime('now','localtime','start of year','+${m - 1} months','+3 days'))`,
      );
    }
    await s.abrir();
    await p.waitForSelector('#stat-cobrar');
    await p.screenshot({ path: `${dir}/inicio-${ancho}.png` });
    await p.click(`article.order[data-id="${ids[0]}"] [data-accion="entregar"]`);
    await p.waitForSelector('#modal-entrega');
    await p.screenshot({ path: `${dir}/entrega-${ancho}.png` });
    await p.click('#en-cancelar');
    await p.click(`article.order[data-id="${ids[1]}"] .status`);
    await p.waitForSelector('#menu-estados');
    await p.screenshot({ path: `${dir}/estados-${ancho}.png` });
    await p.click('#menu-estados .modal-x');
    await p.click('#ordenes-tablero [data-vista="listos"]');
    await p.waitForSelector('#ordenes-vista:not([hidden])');
    await p.waitForTimeout(300);
    await p.screenshot({ path: `${dir}/listos-${ancho}.png` });
    await p.click('#navbar [data-view="clientes"]');
    await p.click(`#clientes-lista .cli-row[data-id="${c.id}"]`);
    await p.waitForSelector('#c-ordenes .ficha-orden');
    await p.waitForTimeout(300);
    await p.screenshot({ path: `${dir}/cliente-${ancho}.png` });
    await p.click('#c-nueva-orden');
    await esperarForm(p, 'Nueva orden');
    await p.screenshot({ path: `${dir}/nueva-desde-cliente-${ancho}.png` });
    await p.keyboard.press('Escape');
    await p.click('#navbar [data-view="reportes"]');
    await p.click('#rep-rapidos .chip[data-rango="anio"]');
    await p.waitForSelector('#rep-cuerpo .stat-valor');
    await p.waitForTimeout(500);
    await p.screenshot({ path: `${dir}/reportes-${ancho}.png`, fullPage: true });
    await p.goto(`${s.url}/orden/${ids[0]}/comprobante`);
    await p.screenshot({ path: `${dir}/ticket-${ancho}.png`, fullPage: true });
  } finally {
    await s.cerrar();
  }
}
