// Two portal-server processes on one database of the Firebird test server, set up by the
// README's own steps (scripts/portal-workdirs.sh, the shipped HAProxy set-up of scripts/proxy.sh
// and deploy/haproxy/, the PEM of tools/make-test-cert.sh): HTTPS and the WebSocket through
// the proxy, sessions sticky to their process, the client's address and scheme believed from
// the proxy only (what a client forges is dropped at the proxy), and what the users of a
// process see when it stops.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import {
  click, launchBrowser, ready, repoRoot, sel, signIn, startServer, tempDir,
} from './support/harness.mjs';
import {
  demoDatabaseOnServer, fb, queryServer, readmeBlock, requireFirebirdServer, run,
} from './support/firebird-server.mjs';

const STEP_MS = 4000;  // sign-in delay step: a delayed attempt waits at least this long
const VISITORS_PER_ADDRESS = 3;
const MENU = sel('frmMain', 'MainMenu1');
const LOGIN = sel('Form_Login', 'Button_Login');
const GRID = sel('frmContasCli', 'dbgFinan');
const PAGAR = ['frmContasCli', 'btnPagar'];

// Resellers 6 (ANA) and 8 (DIEGO): commission 50 and two open bills each, 100,00 and 50,00, of
// a customer with a release this month.
const BILLS = { 6: [960001, 960002], 8: [980001, 980002] };
const SETUP_SQL = Object.entries(BILLS).flatMap(([reseller, [b1, b2]]) => {
  const customer = 90000 + Number(reseller);
  return [
    `update clientejuridico set comissao = 50 where codigo = ${reseller};`,
    `update contasr set baixado = 'S' where cr_cli in (select codigo from clientes where cod_convenio = ${reseller});`,
    `insert into clientes (codigo, nome, cod_convenio, situacao) values (${customer}, 'CLIENTE PROXY ${reseller}', ${reseller}, 'CLIENTE NORMAL');`,
    `insert into contasr (cr_codigo, cr_cli, cr_datavenc, cr_valor, cr_abatimento, baixado, cod_tipo_titulo) values (${b1}, ${customer}, current_date, 100, 0, 'N', 3);`,
    `insert into contasr (cr_codigo, cr_cli, cr_datavenc, cr_valor, cr_abatimento, baixado, cod_tipo_titulo) values (${b2}, ${customer}, current_date, 50, 0, 'N', 3);`,
    `insert into liberacoes_lanc (codigo, cod_cli, data_liberacao, data_vencimento, serial) values (0, ${customer}, current_date, current_date, 'CHAVE-${reseller}');`,
  ];
});


let work;
let database;       // path on the Firebird server
let api;            // payment-API double
let processes = []; // [{ server, dir }], index 0 is the proxy's p1
let proxy;          // { proc, port, url(host) }
let browser;
const pages = {};   // pages kept from test to test

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A child that prints its address on stdout; resolves with the first match of pattern.
function spawnUntil(cmd, args, pattern, options = {}) {
  const proc = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
  let out = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${cmd}: nothing in time\n${out}`)), 30000);
    const look = (d) => {
      out += d;
      const m = out.match(pattern);
      if (m) { clearTimeout(timer); resolve({ proc, match: m, output: () => out }); }
    };
    proc.stdout.on('data', look);
    proc.stderr.on('data', (d) => { out += d; });
    proc.once('exit', (code) => { clearTimeout(timer); reject(new Error(`${cmd} ended (${code})\n${out}`)); });
  });
}

function stopChild(proc) {
  return new Promise((resolve) => {
    if (!proc || proc.exitCode !== null || proc.signalCode !== null) return resolve();
    proc.once('exit', () => resolve());
    proc.kill('SIGTERM');
    setTimeout(() => { if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGKILL'); }, 5000).unref();
  });
}

// A port free on both loopback addresses at this moment (HAProxy cannot bind port 0).
async function freePort() {
  for (;;) {
    const port = await new Promise((resolve, reject) => {
      const s = net.createServer().once('error', reject);
      s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
    });
    const v6free = await new Promise((resolve) => {
      const s = net.createServer().once('error', () => resolve(false));
      s.listen(port, '::1', () => s.close(() => resolve(true)));
    });
    if (v6free) return port;
  }
}

// The demo database on the Firebird server (the README's step 2), with the bills above.
function makeDatabase() {
  const target = demoDatabaseOnServer(work.dir, 'proxy');
  queryServer(work.dir, target, `${SETUP_SQL.join('\n')}\ncommit;`, { bail: true });
  return target;
}

// Runs SQL on the server's database; the output of isql-fb (set list on).
function query(sql) {
  return queryServer(work.dir, database, sql);
}

// The settings file the README's step 3 shows, its placeholders ("...", "SYSDBA's password")
// filled from `values` ("section.key": value); `extra` ("section.key": value) adds the test's
// own lines to a section.
function readmeSettings(values, extra) {
  let section = '';
  const lines = [];
  for (const line of readmeBlock('[server]')) {
    const header = line.match(/^\[(.+)\]$/);
    if (header) {
      section = header[1];
      lines.push(line);
      for (const [name, value] of Object.entries(extra))
        if (name.startsWith(`${section}.`)) lines.push(`${name.slice(section.length + 1)}=${value}`);
      continue;
    }
    const key = line.slice(0, line.indexOf('='));
    const name = `${section}.${key}`;
    lines.push(name in values ? `${key}=${values[name]}` : line);
  }
  const unfilled = lines.filter((l) => l.endsWith('=...') || l.endsWith("=SYSDBA's password"));
  assert.deepEqual(unfilled, []);
  return `${lines.join('\n')}\n`;
}

// The README's step 3: one settings file for all processes, and a working directory per
// process made from it by scripts/portal-workdirs.sh.
function makeWorkdirs(names) {
  const settings = path.join(work.dir, 'portal-settings.ini');
  writeFileSync(settings, readmeSettings({
    'database.password': fb.password,
    'payment_api.home_page': `${api.url}/`,
    'payment_api.user': 'portal',
    'payment_api.password': 'segredo',
    'lookups.cnpj_url': 'https://127.0.0.1:9',
    'lookups.cep_url': 'https://127.0.0.1:9',
  }, { 'payment_api.fallback_host': '127.0.0.1', 'payment_api.poll_interval_ms': '60000' }));
  const root = path.join(work.dir, 'srv');
  const made = run(path.join(repoRoot, 'scripts/portal-workdirs.sh'), ['--settings', settings,
    '--database', `${fb.host}:${database}`, '--root', root, ...names]).trim().split('\n');
  assert.deepEqual(made, names.map((n) => path.join(root, n)));
  return made;
}

async function startProcess(dir) {
  assert.deepEqual(readdirSync(dir).sort(), ['Login.ini', 'settings.ini']);
  const server = await startServer('server/portal-server', ['--port', '0', '--workdir', dir], {
    cwd: dir,
    portPattern: /listening on port (\d+)/,
    env: {
      PORTAL_SETTINGS_FILE: '',
      // The test's own, over the README's settings: every address (the test also comes in
      // directly from ::1, a peer that is not the proxy), short sign-in delays, a small cap.
      PORTAL_BIND_ADDRESS: '::',
      PORTAL_LOGIN_DELAY_MS: String(STEP_MS),
      PORTAL_MAX_VISITOR_SESSIONS_PER_ADDRESS: String(VISITORS_PER_ADDRESS),
    },
  });
  return { server, dir };
}

async function startProxy() {
  const certs = path.join(work.dir, 'certs');
  run(path.join(repoRoot, 'tools/make-test-cert.sh'), [certs]);
  const pem = path.join(certs, 'haproxy.pem');
  const cert = path.join(certs, 'ca.pem');
  for (let attempt = 1; ; attempt += 1) {
    const port = await freePort();
    const cfg = path.join(work.dir, 'haproxy.cfg');
    const backends = processes.flatMap((p) => ['--backend', `127.0.0.1:${p.server.port}`]);
    // The README's step 5; the administration socket of this run only.
    writeFileSync(cfg, run(path.join(repoRoot, 'scripts/proxy.sh'),
      ['config', '--listen', `127.0.0.1:${port},::1:${port}`, '--cert', pem, ...backends,
        '--stats-socket', path.join(work.dir, 'haproxy.sock')]));
    const proc = spawn(path.join(repoRoot, 'scripts/proxy.sh'), ['run', cfg], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    proc.stdout.on('data', (d) => { out += d; });
    proc.stderr.on('data', (d) => { out += d; });
    // Up once it answers over TLS (a port taken meanwhile ends it: try another).
    for (let i = 0; i < 100 && proc.exitCode === null; i += 1) {
      const ok = await fetchHttps(port, '/js/webform.js', cert).then((r) => r.status === 200, () => false);
      if (ok) return { proc, port, ca: cert, output: () => out };
      await sleep(100);
    }
    await stopChild(proc);
    if (attempt >= 5) throw new Error(`the proxy did not start\n${out}`);
  }
}

// A GET over HTTPS to the proxy, trusting the test certificate.
async function fetchHttps(port, target, ca, headers = {}) {
  const https = await import('node:https');
  return new Promise((resolve, reject) => {
    const req = https.get({ host: '127.0.0.1', port, path: target, ca: readFileSync(ca), servername: 'localhost', headers, agent: false }, (res) => {
      res.resume();
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers }));
    });
    req.on('error', reject);
  });
}

// A GET straight to a process (no proxy): the reply's status and headers.
function getDirect(port, target, headers = {}, host = '127.0.0.1') {
  return new Promise((resolve, reject) => {
    import('node:http').then((http) => {
      const req = http.get({ host, port, path: target, headers }, (res) => {
        res.resume();
        res.on('end', () => resolve({ status: res.statusCode, headers: res.headers }));
      });
      req.on('error', reject);
    });
  });
}

const proxyUrl = (host) => `https://${host === '::1' ? '[::1]' : host}:${proxy.port}/`;

// A new browser session through the proxy; `process` (0 or 1) pins it to that process through
// the proxy's cookie, otherwise the proxy chooses. Records the WebSocket addresses it opens.
async function openThroughProxy({ host = '127.0.0.1', process: pinned } = {}) {
  const context = await browser.newContext({ locale: 'pt-BR', timezoneId: 'America/Sao_Paulo', ignoreHTTPSErrors: true });
  if (pinned !== undefined) {
    await context.addCookies([{ name: 'portal_srv', value: `p${pinned + 1}`, url: proxyUrl(host) }]);
  }
  const page = await context.newPage();
  page.__sockets = [];
  page.on('websocket', (ws) => page.__sockets.push(ws.url()));
  await page.goto(proxyUrl(host));
  await ready(page);
  return page;
}

const cookie = async (page, name) => (await page.context().cookies()).find((c) => c.name === name);

// The process (0 or 1) that the proxy's cookie of this page names.
async function processOf(page) {
  const c = await cookie(page, 'portal_srv');
  assert.ok(c, 'the proxy set its cookie');
  return Number(c.value.slice(1)) - 1;
}

// Which processes know the page's session: one answer per process (204 known, 404 not).
async function sessionKnownBy(page) {
  const sid = (await cookie(page, 'wfsid')).value;
  return Promise.all(processes.map(async (p) =>
    (await getDirect(p.server.port, '/session', { Cookie: `wfsid=${sid}` })).status));
}

async function signInToMenu(page, user, password) {
  await signIn(page, user, password);
  await page.locator(MENU).waitFor();
}

// One wrong sign-in; how long it took to be answered (ms).
async function failedSignIn(page, user) {
  const started = Date.now();
  await signIn(page, user, 'senha-errada');
  await page.locator(`${sel('Form_Login', 'Edit_Password')}.is-invalid`).waitFor({ timeout: 120000 });
  return Date.now() - started;
}

before(async () => {
  requireFirebirdServer();
  try {
    run('sh', ['-c', 'command -v haproxy']);
  } catch {
    execFileSync(path.join(repoRoot, 'scripts/install.sh'), { stdio: 'inherit' });
  }
  work = tempDir('proxy-');
  database = makeDatabase();
  const double = await spawnUntil(process.execPath,
    [path.join(repoRoot, 'tools/payment-api-double.mjs'), '--port', '0', '--confirm-after', '1000',
      '--user', 'portal', '--password', 'segredo'],
    /listening on (http:\/\/127\.0\.0\.1:\d+)/);
  api = { proc: double.proc, url: double.match[1] };
  processes = await Promise.all(makeWorkdirs(['p1', 'p2']).map(startProcess));
  proxy = await startProxy();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await stopChild(proxy?.proc);
  await Promise.all(processes.map((p) => p.server.stop()));
  await stopChild(api?.proc);
  if (database) rmSync(database, { force: true });
  work?.cleanup();
});

test('the proxy drops to its own user, and what a client on its machine forges is not believed: no more visitor sessions than the cap of one address', async () => {
  assert.equal(run('ps', ['-o', 'user=', '-p', String(proxy.proc.pid)]).trim(), 'haproxy');
  for (const p of processes) {
    assert.match(p.server.output().stderr, /warning: listening on ::, beyond this machine, while trusting a reverse proxy/);
  }
  // New visitors through the proxy, all to process 1, each claiming another address in every
  // header a proxy might believe.
  const sids = [];
  for (let i = 1; i <= 2 * VISITORS_PER_ADDRESS; i += 1) {
    const forged = `203.0.113.${i}`;
    const res = await fetchHttps(proxy.port, '/', proxy.ca, {
      Cookie: 'portal_srv=p1',
      'X-Forwarded-For': forged,
      'X-Real-IP': forged,
      Forwarded: `for=${forged};proto=https`,
      'X-Forwarded-Host': 'elsewhere.example',
    });
    assert.equal(res.status, 200);
    const sid = [res.headers['set-cookie']].flat().join(';').match(/wfsid=([^;]+)/)[1];
    sids.push(sid);
  }
  const known = await Promise.all(sids.map(async (sid) =>
    (await getDirect(processes[0].server.port, '/session', { Cookie: `wfsid=${sid}` })).status));
  assert.equal(known.filter((s) => s === 204).length, VISITORS_PER_ADDRESS, known.join());
  // The downloads and the rest of the process's own files stay in its working directory.
  assert.deepEqual(readdirSync(processes[0].dir).filter((f) => ['wwwroot', 'img'].includes(f)), []);
});

test('sign-in and the main screens over HTTPS with the WebSocket through the proxy; sessions spread over both processes and stay on theirs; Secure cookies', async () => {
  // New sessions until both processes have one (the proxy takes them in turn).
  const opened = [];
  const seen = new Set();
  while (seen.size < 2) {
    assert.ok(opened.length < 6, 'the proxy sends new sessions to both processes');
    const page = await openThroughProxy();
    assert.equal(await page.locator('#wf-session-ended').count(), 0, 'no word of an ended session on a first visit');
    opened.push(page);
    seen.add(await processOf(page));
  }
  for (const page of opened.slice(0, -2)) await page.context().close();
  const [first, second] = opened.slice(-2);
  const byProcess = [];
  byProcess[await processOf(first)] = first;
  byProcess[await processOf(second)] = second;
  assert.ok(byProcess[0] && byProcess[1]);

  for (const [i, page] of byProcess.entries()) {
    const user = i === 0 ? ['ANA', 'ana123'] : ['DIEGO', 'diego1'];
    assert.match(page.url(), /^https:/);
    await signInToMenu(page, ...user);
    await click(page, sel('frmMain', 'Financeiro'));
    await page.locator(GRID).waitFor();
    assert.equal(await page.title(), 'Contas Receber/Recebidas');
    assert.ok(page.__sockets.length > 0 && page.__sockets.every((u) => u.startsWith(`wss://127.0.0.1:${proxy.port}/`)), page.__sockets.join());

    // The session cookie (renewed at sign-in) and the proxy's are Secure.
    const sid = await cookie(page, 'wfsid');
    assert.equal(sid.secure, true, 'wfsid is Secure');
    assert.equal(sid.httpOnly, true);
    assert.equal((await cookie(page, 'portal_srv')).secure, true);

    // Only its own process knows the session; a reload and a dropped WebSocket come back to it.
    assert.deepEqual(await sessionKnownBy(page), i === 0 ? [204, 404] : [404, 204]);
    await page.reload();
    await ready(page);
    await page.locator(GRID).waitFor();
    await page.evaluate(() => window.webform.drop());
    await ready(page);
    await click(page, sel('frmMain', 'Financeiro'));
    await page.locator(GRID).waitFor();
    assert.equal(await processOf(page), i);
    assert.deepEqual(await sessionKnownBy(page), i === 0 ? [204, 404] : [404, 204]);
  }
  pages.onProcess = byProcess;
});

test('the sign-in guards count the browser\'s address, and X-Forwarded-For from an untrusted peer is ignored', async () => {
  // All three come to process 1: its guards count them.
  const overIPv6 = await openThroughProxy({ host: '::1', process: 0 });
  assert.deepEqual(await sessionKnownBy(overIPv6), [204, 404]);
  // Wrong passwords from the browser at ::1, each for a new name (so that only the address
  // counts), until the address's spraying guard, past its free failures, answers one later.
  let delayed = 0;
  for (let i = 1; i <= 110 && !delayed; i += 1) {
    const took = await failedSignIn(overIPv6, `NINGUEM${i}`);
    if (took >= STEP_MS) delayed = took;
  }
  assert.ok(delayed >= STEP_MS, 'failures from one address are answered later');

  // Another browser address through the same proxy is not held back: the guards did not count
  // the proxy's address.
  const overIPv4 = await openThroughProxy({ host: '127.0.0.1', process: 0 });
  const took = await failedSignIn(overIPv4, 'OUTRO1');
  assert.ok(took < STEP_MS, `a wrong password from another address took ${took} ms`);

  // Straight to the process from ::1, claiming another address and HTTPS: not believed.
  const context = await browser.newContext({
    locale: 'pt-BR',
    extraHTTPHeaders: { 'X-Forwarded-For': '203.0.113.50', 'X-Forwarded-Proto': 'https' },
  });
  const direct = await context.newPage();
  await direct.goto(`http://[::1]:${processes[0].server.port}/`);
  await ready(direct);
  assert.equal((await cookie(direct, 'wfsid')).secure, false, 'no Secure cookie over plain HTTP');
  // Attempts of an address past its free failures take turns a step apart: the second of two
  // in a row waits most of a step, unless the forged address (new to the guards) was believed.
  await failedSignIn(direct, 'OUTRO2');
  const tookDirect = await failedSignIn(direct, 'OUTRO3');
  assert.ok(tookDirect >= STEP_MS / 2, `the forged address was believed: answered in ${tookDirect} ms`);

  for (const page of [overIPv6, overIPv4, direct]) await page.context().close();
});

test('payment batches made through both processes at once get distinct codes', async () => {
  const [ana, diego] = pages.onProcess;
  for (const [page, reseller] of [[ana, 6], [diego, 8]]) {
    await page.locator(GRID).waitFor();
    for (const valor of ['100,00', '50,00']) {
      const [recno] = await page.locator(`${GRID} tbody tr[data-wf-row]`).evaluateAll((trs, v) => trs
        .filter((tr) => [...tr.cells].some((td) => td.textContent.trim() === v))
        .map((tr) => Number(tr.dataset.wfRow)), valor);
      assert.ok(recno, `reseller ${reseller}: a bill of ${valor}: ${await page.locator(GRID).innerText()}`);
      await page.click(`${GRID} [data-wf-tick="${recno}"]`);
      await ready(page);
    }
  }
  await Promise.all([ana, diego].map((page) => page.click(sel(...PAGAR))));
  for (const page of [ana, diego]) {
    await page.locator('[data-wf-popup="frmPagPix"]').waitFor({ state: 'visible' });
    await page.waitForFunction((s) => document.querySelector(s)?.value.startsWith('AGUARDANDO PAGAMENTO '),
      sel('frmPagPix', 'edtStatus'));
  }
  const bills = Object.values(BILLS).flat().join(', ');
  const out = query(`select cod_cab, count(*) as contas, min(cod_conv) as revenda from pag_conv where cod_conta in (${bills}) group by cod_cab;`);
  const column = (name) => [...out.matchAll(new RegExp(`^${name}\\s+(\\S+)`, 'gmi'))].map((m) => Number(m[1]));
  assert.equal(column('COD_CAB').length, 2, out);
  assert.notEqual(column('COD_CAB')[0], column('COD_CAB')[1]);
  assert.deepEqual(column('CONTAS'), [2, 2], out);
  assert.deepEqual(column('REVENDA').sort(), [6, 8], out);
  for (const page of [ana, diego]) {
    await page.click('[data-wf-popup-close="frmPagPix"]');
    await ready(page);
  }
});

test('a process killed: its users are back on the sign-in page within 10 s and sign in on the other, whose users notice nothing', async (t) => {
  const [victim, survivor] = pages.onProcess;
  await survivor.evaluate(() => { window.__samePage = true; });
  const survivorSid = (await cookie(survivor, 'wfsid')).value;

  const killedAt = Date.now();
  processes[0].server.proc.kill('SIGKILL');
  await victim.locator(LOGIN).waitFor({ timeout: 10000 });
  const back = Date.now() - killedAt;
  assert.equal(await victim.locator('#wf-session-ended').innerText(), 'Sua sessão foi encerrada. Entre novamente.');
  assert.ok(back <= 10000, `back on the sign-in page after ${back} ms`);
  t.diagnostic(`back on the sign-in page ${back} ms after the kill`);
  await ready(victim);
  await signInToMenu(victim, 'ANA', 'ana123');
  assert.equal(await processOf(victim), 1);
  const sid = (await cookie(victim, 'wfsid')).value;
  assert.equal((await getDirect(processes[1].server.port, '/session', { Cookie: `wfsid=${sid}` })).status, 204);

  // The other process's user: the same page and session, still working.
  assert.equal(await survivor.evaluate(() => window.__samePage === true), true, 'no reload');
  assert.equal((await cookie(survivor, 'wfsid')).value, survivorSid);
  await click(survivor, sel('frmMain', 'Financeiro'));
  await survivor.locator(GRID).waitFor();
  assert.equal(await survivor.locator(LOGIN).count(), 0);
  assert.equal(await processOf(survivor), 1);
});
