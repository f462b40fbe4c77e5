// Not a test: screenshots of the paged home with years of orders, for looking
// at it by eye. BREVION_BIN=... node e2e/capturas-paginas.mjs /tmp
import { sesion } from './lib/brevion.mjs';

const dir = process.argv[2] || '/tmp';
for (const [ancho, alto] of [[390, 844], [1366, 768]]) {
  const s = await sesion({ ancho, alto, tactil: ancho < 600 });
  try {
    const p = s.pagina;
    await s.api('PUT', '/api/ajustes', { nombre: 'Taller Sol', codigo_pais: '593' });
    s.sql(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) ` +
        `INSERT INTO clientes (nombre, telefono) SELECT 'Cliente ' || i, '09' || (10000000 + i) FROM n`,
    );
    s.sql(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) ` +
        `INSERT INTO ordenes (cliente_id, equipo, marca, modelo, problema, costo, abono, estado) ` +
        `SELECT 1 + i % 3000, 'Celular', 'Samsung', 'Galaxy A' || (i % 60), 'Pantalla rota', 40 + i % 50, 10, ` +
        `CASE i % 4 WHEN 0 THEN 'recibido' WHEN 1 THEN 'reparacion' WHEN 2 THEN 'listo' ELSE 'entregado' END FROM n`,
    );
    await s.abrir();
    await p.waitForSelector('#ordenes-lista article.order');
    await p.waitForFunction(() => document.querySelector('#ordenes-stats .stat-valor:not(:empty)'));
    await p.screenshot({ path: `${dir}/inicio-paginas-${ancho}.png` });
    // Far down the list: the next pages came as it was scrolled.
    for (let k = 0; k < 4; k++) {
      const n = await p.$$eval('#ordenes-lista article.order', (a) => a.length);
      await p.$eval('#ordenes-lista article.order:last-of-type', (e) => e.scrollIntoView());
      await p.waitForFunction((m) => document.querySelectorAll('#ordenes-lista article.order').length > m, n);
    }
    await p.screenshot({ path: `${dir}/inicio-paginas-${ancho}-abajo.png` });
    await p.evaluate(() => window.scrollTo(0, 0));
    await p.fill('#ordenes-buscar', 'cliente 1234');
    await p.waitForFunction(() => document.querySelectorAll('#ordenes-lista article.order').length < 10);
    await p.screenshot({ path: `${dir}/inicio-paginas-${ancho}-busqueda.png` });
  } finally {
    await s.cerrar();
  }
}
