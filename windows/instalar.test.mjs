// The installer in a fresh Wine prefix with a desktop: a silent install of an
// older version, what it leaves where, a log-off and log-on that start Brevion
// from its start-up entry, and the upgrade to this version over the running
// program with its orders. Run by windows/probar (step 4), which prepares the
// prefix and the display; the prefix stays installed for the next steps.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  C, DATOS, PROGRAMA, PUERTO, WIN, api, enMarcha, esperarA, info, instalar, log, regQuery, sql,
  veces, wine,
} from './escritorio.mjs';

const RUN = 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run';
const DESINSTALAR = 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brevion';
const COMANDO = `"C:\\Program Files\\Brevion\\brevion.exe" -data "C:\\ProgramData\\Brevion" -port ${PUERTO} -abrir=false`;
const ordenes = [];

test('a silent install puts the program, shortcuts, start-up entry and firewall rule in place', async () => {
  const r = instalar(join(WIN, 'prueba', 'Brevion-instalador-0.3.0.exe'), `/PUERTO=${PUERTO}`);
  assert.equal(r.estado, 0, r.salida);
  for (const f of [
    join(PROGRAMA, 'brevion.exe'),
    join(PROGRAMA, 'desinstalar.exe'),
    join(C, 'ProgramData', 'Microsoft', 'Windows', 'Start Menu', 'Programs', 'Brevion.lnk'),
    join(C, 'users', 'Public', 'Desktop', 'Brevion.lnk'),
  ]) {
    assert.ok(existsSync(f), f);
  }
  assert.ok(readFileSync(join(PROGRAMA, 'brevion.exe')).equals(readFileSync(join(WIN, 'brevion.exe'))));
  assert.ok(regQuery(RUN, 'Brevion').includes(COMANDO), regQuery(RUN, 'Brevion'));
  assert.match(regQuery(DESINSTALAR, 'DisplayVersion'), /0\.3\.0/);
  // Wine's own netsh makes no rule: the recording one shows the command given.
  const netsh = readFileSync(join(C, 'windows', 'system32', 'netsh.log'), 'utf8');
  assert.ok(
    netsh.includes(
      'advfirewall firewall add rule name="Brevion" dir=in action=allow ' +
        'program="C:\\Program Files\\Brevion\\brevion.exe" enable=yes profile=private',
    ),
    netsh,
  );
  assert.ok(!/profile=(public|any)/.test(netsh), netsh);
  // The installer starts it, without a browser, on the data folder it names.
  const i = await enMarcha();
  assert.equal(i.app, 'Brevion');
  assert.ok(existsSync(join(DATOS, 'taller.db')));
});

test('a log-off ends Brevion in order and the next log-on starts it from the start-up entry', async () => {
  const antes = veces(log(), 'cerrando Brevion...');
  const r = wine('wineboot', '-e');
  assert.equal(r.estado, 0, r.salida);
  await esperarA('el cierre ordenado en brevion.log', () => veces(log(), 'cerrando Brevion...') > antes);
  const i = await enMarcha();
  assert.equal(i.puerto, PUERTO);
  for (const equipo of ['Celular Ñandú', 'Tablet', 'Laptop José']) {
    const o = await api('POST', '/api/ordenes', { equipo, problema: 'No enciende', pin: '4711' });
    assert.equal(o.status, 201, JSON.stringify(o.cuerpo));
    ordenes.push(o.cuerpo);
  }
});

test('the upgrade ends the running Brevion in order, replaces it, starts it again and keeps the orders', async () => {
  const antes = veces(log(), 'cerrando Brevion...');
  const r = instalar(join(WIN, 'Brevion-instalador.exe'));
  assert.equal(r.estado, 0, r.salida);
  assert.equal(veces(log(), 'cerrando Brevion...'), antes + 1, log());
  assert.doesNotMatch(regQuery(DESINSTALAR, 'DisplayVersion'), /0\.3\.0/);
  // The port, the data folder and the start-up entry carry over.
  assert.ok(regQuery(RUN, 'Brevion').includes(COMANDO));
  await enMarcha();
  assert.equal(sql('PRAGMA integrity_check'), 'ok');
  for (const o of ordenes) {
    const leida = await api('GET', `/api/ordenes/${o.id}`);
    assert.equal(leida.status, 200);
    assert.equal(leida.cuerpo.equipo, o.equipo);
    assert.equal(leida.cuerpo.pin, '4711', 'the key file came along');
  }
  assert.ok(await info());
});
