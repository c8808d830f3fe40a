// Bytes on the wire per user step, in Chromium against the portal on a fresh demo database, and
// the server's CPU per step. The browser talks to the server through a TCP relay on loopback
// that counts the bytes the server sends (HTTP headers and bodies, WebSocket frames) and notes
// each request the server gets (the WebSocket's upgrade included) with the status answered.
//
//   node bench/wire/wire.mjs [--build DIR] [--wwwroot DIR] [--rounds N]
//
// --build    the build folder with server/portal-server and db/portal-demo-db (default build/)
// --wwwroot  the static files served (default the repository's wwwroot/)
// --rounds   repetitions of the page changes and the search for the CPU figures (default 20)
import net from 'node:net';
import { execFileSync } from 'node:child_process';
import { readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import {
  repoRoot, startServer, launchBrowser, ready, signIn, click, fill, tempDir,
} from '../../tests/e2e/support/harness.mjs';

const { values: opts } = parseArgs({
  options: {
    build: { type: 'string', default: path.join(repoRoot, 'build') },
    wwwroot: { type: 'string', default: path.join(repoRoot, 'wwwroot') },
    rounds: { type: 'string', default: '20' },
  },
});
const rounds = Number(opts.rounds);
const buildDir = path.resolve(opts.build);

// ---------------------------------------------------------------- the server

async function startDemoServer(dir) {
  const env = { FIREBIRD_LOCK: process.env.FIREBIRD_LOCK || path.join(dir, 'fblock'), PORTAL_LOGIN_DELAY_MS: '20' };
  symlinkSync(path.resolve(opts.wwwroot), path.join(dir, 'wwwroot'));
  symlinkSync(path.join(repoRoot, 'img'), path.join(dir, 'img'));
  const database = path.join(dir, 'demo.fdb');
  execFileSync(path.join(buildDir, 'db/portal-demo-db'), [database],
    { env: { ...process.env, ...env }, stdio: 'ignore' });
  writeFileSync(path.join(dir, 'Login.ini'), `[SERVIDOR]\r\nNOME=${database}\r\n`);
  return startServer(path.join(buildDir, 'server/portal-server'), ['--port', '0', '--workdir', dir],
    { cwd: dir, env, portPattern: /listening on port (\d+)/ });
}

// utime + stime of the process in clock ticks (100 per second).
function cpuTicks(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return Number(fields[11]) + Number(fields[12]);
}

// ---------------------------------------------------------------- the byte-counting relay

function startRelay(targetPort) {
  // Each request the server answered, as "STATUS /path" (in the order of the answers).
  const counter = { down: 0, up: 0, lastByteAt: Date.now(), answers: [] };
  const sockets = new Set();
  const server = net.createServer((client) => {
    client.setNoDelay(true);
    const upstream = net.connect(targetPort, '127.0.0.1');
    upstream.setNoDelay(true);
    sockets.add(client);
    sockets.add(upstream);
    const asked = [];  // paths of this connection's requests not answered yet
    upstream.on('data', (d) => {
      counter.down += d.length;
      counter.lastByteAt = Date.now();
      if (asked.length) {
        for (const m of d.toString('latin1').matchAll(/^HTTP\/1\.1 (\d{3}) /gm))
          counter.answers.push(`${m[1]} ${asked.shift() ?? '?'}`);
      }
      client.write(d);
    });
    client.on('data', (d) => {
      counter.up += d.length;
      for (const m of d.toString('latin1').matchAll(/^(GET|HEAD|POST) (\S+) HTTP\/1\.1\r$/gm))
        asked.push(m[2].split('?')[0]);
      upstream.write(d);
    });
    const end = () => { client.destroy(); upstream.destroy(); sockets.delete(client); sockets.delete(upstream); };
    upstream.on('close', end);
    client.on('close', end);
    upstream.on('error', end);
    client.on('error', end);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    port: server.address().port,
    counter,
    close: () => { for (const s of sockets) s.destroy(); return new Promise((r) => server.close(r)); },
  })));
}

// ---------------------------------------------------------------- steps

// Waits until the relay has been quiet for 400 ms (the last update frames included).
async function settle(counter) {
  for (;;) {
    const quietFor = Date.now() - counter.lastByteAt;
    if (quietFor >= 400) return;
    await new Promise((r) => setTimeout(r, 400 - quietFor));
  }
}

async function measure(name, relay, pid, action) {
  await settle(relay.counter);
  const down0 = relay.counter.down;
  const answered0 = relay.counter.answers.length;
  const cpu0 = cpuTicks(pid);
  await action();
  await settle(relay.counter);
  const row = {
    step: name,
    bytes: relay.counter.down - down0,
    cpuMs: (cpuTicks(pid) - cpu0) * 10,
    answers: relay.counter.answers.slice(answered0),
  };
  return row;
}

const chartsDrawn = (page) => page.waitForFunction(() => window.Chart &&
  document.querySelectorAll('.webchart canvas').length >= 2 &&
  [...document.querySelectorAll('.webchart canvas')].every((c) => window.Chart.getChart(c)), null, { timeout: 20000 });

const menu = (page, item) => click(page, ['frmMain', item]);

async function search(page, text) {
  await fill(page, ['frmClientes', 'Edit_Buscar'], text);
  await click(page, ['frmClientes', 'cxButton_Buscar']);
}

// ---------------------------------------------------------------- run

const work = tempDir('wire-');
let server;
let relay;
let browser;
try {
  server = await startDemoServer(work.dir);
  relay = await startRelay(server.port);
  browser = await launchBrowser();
  const context = await browser.newContext({ locale: 'pt-BR', timezoneId: 'America/Sao_Paulo', viewport: { width: 1366, height: 900 } });
  const page = await context.newPage();
  const pid = server.proc.pid;
  const url = `http://127.0.0.1:${relay.port}/`;
  const rows = [];

  rows.push(await measure('sign-in page, cold cache', relay, pid, async () => {
    await page.goto(url);
    await ready(page);
  }));
  rows.push(await measure('sign-in → dashboard', relay, pid, async () => {
    await signIn(page, 'ANA', 'ana123');
    await chartsDrawn(page);
  }));
  rows.push(await measure('reload with a warm cache', relay, pid, async () => {
    await page.reload();
    await ready(page);
    await chartsDrawn(page);
  }));
  rows.push(await measure('menu: Clientes', relay, pid, () => menu(page, 'AppModule21')));
  rows.push(await measure('search + Buscar', relay, pid, () => search(page, 'a')));
  rows.push(await measure('menu: Financeiro', relay, pid, () => menu(page, 'Financeiro')));
  rows.push(await measure('menu: Inicio', relay, pid, async () => {
    await menu(page, 'Module11');
    await chartsDrawn(page);
  }));

  // CPU per step: the page changes and the search repeated, the ticks divided by the count.
  const repeated = {};
  for (const name of ['menu: Clientes', 'search + Buscar', 'menu: Financeiro', 'menu: Inicio'])
    repeated[name] = { ticks: 0, bytes: [] };
  for (let i = 0; i < rounds; ++i) {
    for (const [name, action] of [
      ['menu: Clientes', () => menu(page, 'AppModule21')],
      ['search + Buscar', () => search(page, i % 2 ? 'a' : 'e')],
      ['menu: Financeiro', () => menu(page, 'Financeiro')],
      ['menu: Inicio', () => menu(page, 'Module11')],
    ]) {
      const row = await measure(name, relay, pid, action);
      repeated[name].ticks += row.cpuMs / 10;
      repeated[name].bytes.push(row.bytes);
    }
  }

  const kB = (n) => (n / 1000).toFixed(1);
  console.log('| step | bytes from the server | requests to the server | server CPU |');
  console.log('|---|---|---|---|');
  for (const r of rows) {
    const again = repeated[r.step];
    const cpu = again ? `${((again.ticks * 10) / rounds).toFixed(2)} ms (mean of ${rounds})` : `${r.cpuMs} ms`;
    let bytes = `${kB(r.bytes)} kB`;
    if (again) {
      const sorted = [...again.bytes].sort((a, b) => a - b);
      bytes += ` (median ${kB(sorted[Math.floor(sorted.length / 2)])}, max ${kB(sorted[sorted.length - 1])})`;
    }
    console.log(`| ${r.step} | ${bytes} | ${r.answers.length} | ${cpu} |`);
  }
  const cold = rows[0].bytes + rows[1].bytes;
  console.log(`\nsign-in page + sign-in + first dashboard, cold: ${kB(cold)} kB`);
  console.log('\nanswers per step:');
  for (const r of rows) console.log(`  ${r.step}: ${r.answers.join(', ') || '-'}`);
  const missing = rows.flatMap((r) => r.answers.filter((a) => a.startsWith('404')));
  if (missing.length) console.log(`\n404 answers: ${missing.join(', ')}`);
  await context.close();
} finally {
  await browser?.close();
  await relay?.close();
  await server?.stop();
  work.cleanup();
}
