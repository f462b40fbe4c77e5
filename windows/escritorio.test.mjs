// The installed Brevion on the desktop: its tray menu (looked at in a
// screenshot), a copy and "Salir" from it, a log-off message, the upgrade of a
// database of an older version, and the uninstall that leaves the data. Run
// by windows/probar (step 6) on the prefix that step 4 installed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, readFileSync, rmSync } from 'node:fs';
import { join, resolve } from 'node:path';
import {
  C, DATOS, PROGRAMA, WIN, api, copias, detenido, enMarcha, esperarA, instalar, log, mando, sql,
  veces, wine,
} from './escritorio.mjs';

const RAIZ = resolve(import.meta.dirname, '..');
const RUN = 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run';

test('the tray menu opens with its five items; a copy is made from it', async () => {
  await enMarcha();
  await esperarA('el icono de la bandeja', () => mando('hay', 'BrevionBandeja').estado === 0);
  // Where the mouse is, the menu opens; a real click then picks its item.
  execFileSync('xdotool', ['mousemove', '600', '500']);
  assert.equal(mando('menu').estado, 0);
  await esperarA('el menú abierto', () => mando('hay', '#32768').estado === 0);
  const foto = join(WIN, 'prueba', 'menu-bandeja.png');
  execFileSync('import', ['-window', 'root', foto]);
  assert.ok(existsSync(foto));
  console.log(`# captura del menú de la bandeja: ${foto}`);
  execFileSync('xdotool', ['key', 'Escape']);
  execFileSync('xdotool', ['mousemove', '100', '100', 'click', '1']);
  await esperarA('el menú cerrado', () => mando('hay', '#32768').estado === 1);

  const antes = copias().length;
  assert.equal(mando('orden', '3').estado, 0); // "Hacer copia ahora"
  await esperarA('la copia nueva', () => copias().length > antes);
});

test('"Salir" in the tray menu ends Brevion in order with the database intact', async () => {
  const antes = veces(log(), 'cerrando Brevion...');
  execFileSync('xdotool', ['mousemove', '600', '500']);
  assert.equal(mando('menu').estado, 0);
  await esperarA('el menú abierto', () => mando('hay', '#32768').estado === 0);
  // The menu's bottom edge sits at the mouse: "Salir" is its last item.
  execFileSync('xdotool', ['mousemove', '630', '490', 'click', '1']);
  await detenido();
  await esperarA('el proceso terminado', () => mando('hay', 'BrevionSesion').estado === 1);
  assert.equal(veces(log(), 'cerrando Brevion...'), antes + 1, log());
  assert.equal(sql('PRAGMA integrity_check'), 'ok');
});

test('an install over a database of an older version copies it, migrates it and keeps its orders', async () => {
  // The data of an earlier Brevion (tests/datos/v0: three orders, user_version 0).
  for (const f of ['taller.db-wal', 'taller.db-shm']) rmSync(join(DATOS, f), { force: true });
  copyFileSync(join(RAIZ, 'tests', 'datos', 'v0', 'taller.db'), join(DATOS, 'taller.db'));
  copyFileSync(join(RAIZ, 'tests', 'datos', 'v0', 'clave.bin'), join(DATOS, 'clave.bin'));
  const r = instalar(join(WIN, 'Brevion-instalador.exe'));
  assert.equal(r.estado, 0, r.salida);
  await enMarcha();
  const antes = copias().filter((n) => n.endsWith('-antes-de-actualizar.db'));
  assert.equal(antes.length, 1, copias().join(' '));
  assert.equal(sql('PRAGMA user_version', join(DATOS, 'backups', antes[0])), '0');
  assert.equal(sql('SELECT count(*) FROM ordenes', join(DATOS, 'backups', antes[0])), '3');
  const lista = await api('GET', '/api/ordenes');
  assert.equal(lista.status, 200);
  assert.equal(lista.cuerpo.length, 3, JSON.stringify(lista.cuerpo));
  assert.notEqual(sql('PRAGMA user_version'), '0');
});

test('a log-off message to the hidden window ends Brevion in order', async () => {
  const antes = veces(log(), 'cerrando Brevion...');
  const r = mando('fin-de-sesion');
  assert.equal(r.estado, 0, r.salida);
  assert.match(r.salida, /WM_QUERYENDSESSION: TRUE/);
  // Windows waits for WM_ENDSESSION's answer: by then the database is closed.
  assert.equal(veces(log(), 'cerrando Brevion...'), antes + 1, log());
  await detenido();
  assert.equal(sql('PRAGMA integrity_check'), 'ok');
  assert.equal(sql('SELECT count(*) FROM ordenes'), '3');
});

test('the uninstaller removes program, shortcuts, start-up entry and firewall rule, and leaves the data', async () => {
  // In place (not from a temporary copy), so that it is waited for; under
  // Wine a folder with a space goes as two arguments.
  const r = wine(
    join(PROGRAMA, 'desinstalar.exe'),
    '/S',
    '_?=C:\\Program',
    'Files\\Brevion',
  );
  assert.equal(r.estado, 0, r.salida);
  assert.ok(!existsSync(join(PROGRAMA, 'brevion.exe')));
  assert.ok(!existsSync(join(C, 'users', 'Public', 'Desktop', 'Brevion.lnk')));
  assert.ok(
    !existsSync(join(C, 'ProgramData', 'Microsoft', 'Windows', 'Start Menu', 'Programs', 'Brevion.lnk')),
  );
  assert.doesNotMatch(wine('reg', 'query', RUN).salida, /brevion/i);
  const netsh = readFileSync(join(C, 'windows', 'system32', 'netsh.log'), 'utf8').trim().split('\n');
  assert.equal(
    netsh.at(-1).trim().replace(/^\S+\s+/, ''),
    'advfirewall firewall delete rule name="Brevion" program="C:\\Program Files\\Brevion\\brevion.exe"',
  );
  assert.ok(existsSync(join(DATOS, 'taller.db')));
  assert.equal(sql('SELECT count(*) FROM ordenes'), '3');
  assert.ok(existsSync(join(DATOS, 'clave.bin')));
});
