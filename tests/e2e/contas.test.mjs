// The receivables screen and the PIX popup in a real browser: portal-server on its own demo
// database (with two known bills) and its own payment-API double.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import {
  launchBrowser, openSession, ready, click, dialog, closeDialog, popup, closePopup, sel,
  repoRoot, tempDir, signIn,
} from './support/harness.mjs';
import { startPortal } from './support/portal.mjs';

const POLL_MS = 300;

// Reseller 8 (DIEGO) gets commission 50 and only two open bills, 100,00 and 50,00, due today
// (not overdue: no interest), of a customer with a release this month.
const SETUP_SQL = [
  'update clientejuridico set comissao = 50 where codigo = 8;',
  "update contasr set baixado = 'S' where cr_cli in (select codigo from clientes where cod_convenio = 8);",
  "insert into clientes (codigo, nome, cod_convenio, situacao) values (90001, 'CLIENTE PIX TESTE', 8, 'CLIENTE NORMAL');",
  "insert into contasr (cr_codigo, cr_cli, cr_datavenc, cr_valor, cr_abatimento, baixado, cod_tipo_titulo) values (900001, 90001, current_date, 100, 0, 'N', 3);",
  "insert into contasr (cr_codigo, cr_cli, cr_datavenc, cr_valor, cr_abatimento, baixado, cod_tipo_titulo) values (900002, 90001, current_date, 50, 0, 'N', 3);",
  "insert into liberacoes_lanc (codigo, cod_cli, data_liberacao, data_vencimento, serial) values (0, 90001, current_date, current_date, 'CHAVE-TESTE');",
];

const GRID = sel('frmContasCli', 'dbgFinan');
const PAGAR = ['frmContasCli', 'btnPagar'];
const PIX = (name) => sel('frmPagPix', name);

let api;
let portal;
let browser;
let work;

// The payment-API double on a free port; { url, control(query), requests(path) , stop() }.
async function startApiDouble() {
  const proc = spawn(process.execPath, [path.join(repoRoot, 'tools/payment-api-double.mjs'), '--port', '0', '--confirm-after', '2'],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/listening on (http:\/\/127\.0\.0\.1:\d+)/);
      if (m) resolve(m[1]);
    });
    proc.on('exit', (code) => reject(new Error(`payment-api double ended (${code})`)));
  });
  proc.removeAllListeners('exit');
  const control = async (query) => {
    const r = await fetch(`${url}/_control/${query}`);
    assert.equal(r.status, 200, `control ${query}`);
    return r.json();
  };
  return {
    url,
    control,
    requests: async (p) => (await control('log')).requests.filter((e) => e.path === p),
    stop: () => new Promise((resolve) => {
      if (proc.exitCode !== null) return resolve();
      proc.once('exit', () => resolve());
      proc.kill('SIGTERM');
    }),
  };
}

before(async () => {
  work = tempDir('contas-');
  api = await startApiDouble();
  // The server reads these from its environment (inherited by startPortal's process).
  process.env.PORTAL_PAYMENT_HOME_PAGE = `${api.url}/`;
  process.env.PORTAL_PAYMENT_FALLBACK_HOST = '127.0.0.1';
  process.env.PORTAL_PIX_POLL_MS = String(POLL_MS);
  process.env.PORTAL_SETTINGS_FILE = path.join(work.dir, 'settings.ini');
  portal = await startPortal({ sql: SETUP_SQL });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  if (portal && portal.proc.exitCode === null && portal.proc.signalCode !== null) {
    rmSync(portal.dir, { recursive: true, force: true });  // stopped by the database check
  } else {
    await portal?.stop();
  }
  await api?.stop();
  work?.cleanup();
});

async function signInAndOpenReceivables(user, password) {
  const page = await openSession(browser, portal.url);
  await signIn(page, user, password);
  await page.locator(sel('frmMain', 'Financeiro')).waitFor();
  await click(page, sel('frmMain', 'Financeiro'));
  await page.locator(GRID).waitFor();
  assert.equal(await page.title(), 'Contas Receber/Recebidas');
  return page;
}

// Record numbers of the grid rows whose value cell reads `valor`.
async function rowsWithValue(page, valor) {
  return page.locator(`${GRID} tbody tr[data-wf-row]`).evaluateAll((trs, v) => trs
    .filter((tr) => [...tr.cells].some((td) => td.textContent.trim() === v))
    .map((tr) => Number(tr.dataset.wfRow)), valor);
}

async function tick(page, recno) {
  await page.click(`${GRID} [data-wf-tick="${recno}"]`);
  await ready(page);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Decodes the QR picture shown in the popup with zbarimg.
async function decodeQr(page) {
  const src = await page.getAttribute(PIX('imgPIX'), 'src');
  const m = /^data:image\/png;base64,(.*)$/.exec(src ?? '');
  assert.ok(m, `QR picture source: ${String(src).slice(0, 40)}`);
  const file = path.join(work.dir, `qr-${Date.now()}.png`);
  writeFileSync(file, Buffer.from(m[1], 'base64'));
  return execFileSync('zbarimg', ['--raw', '-q', file], { stdio: ['ignore', 'pipe', 'ignore'] }).toString().replace(/\r?\n$/, '');
}

let paidBatch;

test('a reseller without its own customer record is refused', async () => {
  const page = await signInAndOpenReceivables('CARLA', 'carla1');
  await click(page, PAGAR);
  const d = await dialog(page);
  assert.equal(d.kind, 'warning');
  assert.equal(d.text, 'Seu cadastro para pagamento não esta habilitado.\nSolicite a Brisquen, a vinculação do seu cadastro.');
  await closeDialog(page);
  assert.equal(await page.locator(`[data-wf-popup="frmPagPix"]`).isVisible(), false);
  assert.equal((await api.requests('/GeraPix')).length, 0);
  await page.context().close();
});

test('the screen lists the open bills with their totals, and PAGAR with nothing ticked has no amount', async () => {
  const page = await signInAndOpenReceivables('DIEGO', 'diego1');
  assert.equal(await page.isChecked(sel('frmContasCli', 'rbPendente')), true);
  const rows = page.locator(`${GRID} tbody tr[data-wf-row]`);
  assert.equal(await rows.count(), 2);
  assert.deepEqual((await rowsWithValue(page, '100,00')).length, 1);
  assert.deepEqual((await rowsWithValue(page, '50,00')).length, 1);
  assert.equal(await page.inputValue(sel('frmContasCli', 'edTotal')), 'R$ 150,00');
  assert.equal(await page.inputValue(sel('frmContasCli', 'edPendente')), 'R$ 150,00');
  // The paid column's badge: a red pill reading N.
  const badge = page.locator(`${GRID} tbody span.badge`).first();
  assert.equal((await badge.innerText()).trim(), 'N');
  assert.match(await badge.getAttribute('class'), /bg-danger/);
  const headers = await page.locator(`${GRID} thead th`).allInnerTexts();
  for (const title of ['Cod. Cli', 'Nome', 'Vencimento', 'Valor', 'Juros', 'Pago']) {
    assert.ok(headers.map((h) => h.trim()).includes(title), `column ${title} in ${headers}`);
  }

  // "Todos" lists the settled bills too: green pills, their paid amounts in the total only.
  await page.check(sel('frmContasCli', 'rbTodos'));
  await click(page, ['frmContasCli', 'cxButton_Buscar']);
  assert.ok(await rows.count() > 2);
  const paid = page.locator(`${GRID} tbody span.badge.bg-success`);
  assert.ok(await paid.count() > 0);
  assert.equal((await paid.first().innerText()).trim(), 'S');
  assert.equal(await page.inputValue(sel('frmContasCli', 'edPendente')), 'R$ 150,00');
  const reais = (t) => Number(t.replace('R$ ', '').replaceAll('.', '').replace(',', '.'));
  assert.ok(reais(await page.inputValue(sel('frmContasCli', 'edTotal'))) > 150);

  await click(page, PAGAR);
  const d = await dialog(page);
  assert.equal(d.kind, 'warning');
  assert.equal(d.text, 'Sem valor para pagamento');
  await closeDialog(page);
  assert.equal((await api.requests('/GeraPix')).length, 0);
  await page.context().close();
});

test('two ticked bills are paid by PIX: QR code, waiting, confirmation, PAGAMENTO CONFIRMADO', async () => {
  await api.control('reset');
  const page = await signInAndOpenReceivables('DIEGO', 'diego1');
  const [r100] = await rowsWithValue(page, '100,00');
  const [r50] = await rowsWithValue(page, '50,00');
  await tick(page, r100);
  await tick(page, r50);
  await click(page, PAGAR);

  const box = await popup(page, 'frmPagPix');
  assert.equal((await box.locator('.modal-title').innerText()).trim(), 'PIX');
  await page.waitForFunction((s) => document.querySelector(s)?.value.startsWith('AGUARDANDO PAGAMENTO '), PIX('edtStatus'));
  assert.match(await page.inputValue(PIX('edtStatus')), /^AGUARDANDO PAGAMENTO \d{2}\/\d{2}\/\d{4} \d{2}:\d{2}:\d{2}$/);
  assert.match(await page.getAttribute(PIX('edtStatus'), 'style'), /color: rgb\(32, 149, 162\)/);
  assert.equal(await page.inputValue(PIX('edValor')), 'R$ 75,00');
  assert.equal(await page.inputValue(PIX('edtRecebedor')), 'BRISQUEN SISTEMAS LTDA');
  const code = await page.inputValue(PIX('edPixCopiaCola'));
  assert.match(code, /^000201/);
  assert.equal(await decodeQr(page), code);

  const [charge] = await api.requests('/GeraPix');
  const header = (name) => charge.headers.find(([k]) => k.toUpperCase() === name)?.[1];
  assert.equal(header('VALOR'), '75');
  paidBatch = Number(header('CUPOM'));
  assert.ok(paidBatch > 0);
  assert.equal(header('CONTASR'), `R${paidBatch}`);
  assert.equal(header('COD_CLI') !== undefined, true);

  // The double confirms at the second query: the fields go, the confirmation picture comes.
  await page.locator(PIX('edtStatus')).waitFor({ state: 'detached', timeout: 20000 });
  assert.equal(await page.locator(PIX('edPixCopiaCola')).count(), 0);
  assert.equal(await page.locator(PIX('edValor')).count(), 0);
  const picture = await page.getAttribute(PIX('imgPIX'), 'src');
  const confirmado = readFileSync(path.join(repoRoot, 'img/confirmado.png')).toString('base64');
  assert.equal(picture, `data:image/png;base64,${confirmado}`);
  await sleep(4 * POLL_MS);
  assert.equal((await api.requests('/ConsultarPix')).length, 2);

  await closePopup(page, 'frmPagPix');
  const d = await dialog(page);
  assert.equal(d.kind, 'information');
  assert.equal(d.text, 'PAGAMENTO CONFIRMADO');
  await closeDialog(page);
  await page.context().close();
});

test('closing the popup while waiting stops the queries', async () => {
  await api.control('reset');
  await api.control('set?confirmAfter=1000000');
  const page = await signInAndOpenReceivables('DIEGO', 'diego1');
  await tick(page, (await rowsWithValue(page, '100,00'))[0]);
  await click(page, PAGAR);
  await popup(page, 'frmPagPix');
  assert.equal(await page.inputValue(PIX('edValor')), 'R$ 50,00');
  while ((await api.requests('/ConsultarPix')).length < 1) await sleep(50);
  await closePopup(page, 'frmPagPix');
  assert.equal(await page.locator('.wf-dialog').count(), 0);
  const before = (await api.requests('/ConsultarPix')).length;
  await sleep(5 * POLL_MS);
  assert.equal((await api.requests('/ConsultarPix')).length, before);
  await page.context().close();
});

test('an API error creating the charge is shown and the popup stays without polling', async () => {
  await api.control('reset');
  await api.control('set?gera=http-error');
  const page = await signInAndOpenReceivables('DIEGO', 'diego1');
  await tick(page, (await rowsWithValue(page, '50,00'))[0]);
  await click(page, PAGAR);
  const d = await dialog(page);
  assert.equal(d.kind, 'error');
  assert.match(d.text, /^Erro ao criar pagamento\n.*500/);
  await closeDialog(page);
  await popup(page, 'frmPagPix');
  assert.equal(await page.inputValue(PIX('edPixCopiaCola')), '');
  assert.equal(await page.inputValue(PIX('edtStatus')), '');
  await sleep(4 * POLL_MS);
  assert.equal((await api.requests('/ConsultarPix')).length, 0);
  await page.context().close();
});

test('with the payment service down the popup shows why instead of empty fields', async () => {
  await api.control('reset');
  // The address page fails: no charge request can be sent.
  await api.control('set?home=http-error');
  const page = await signInAndOpenReceivables('DIEGO', 'diego1');
  await tick(page, (await rowsWithValue(page, '50,00'))[0]);
  await click(page, PAGAR);
  const d = await dialog(page);
  assert.equal(d.kind, 'error');
  assert.equal(d.text, 'Erro ao criar pagamento\nHTTP/1.1 500 Internal Server Error');
  await closeDialog(page);
  assert.equal((await api.requests('/GeraPix')).length, 0);
  await closePopup(page, 'frmPagPix');
  await page.context().close();
});

test('Sair leaves the screen; Financeiro opens a new one that searches again', async () => {
  const page = await signInAndOpenReceivables('DIEGO', 'diego1');
  await click(page, ['frmContasCli', 'cxButton_sair']);
  await page.locator(GRID).waitFor({ state: 'detached' });
  await page.locator(sel('frmMain', 'Financeiro')).waitFor();
  await click(page, sel('frmMain', 'Financeiro'));
  await page.locator(GRID).waitFor();
  assert.equal(await page.locator(`${GRID} tbody tr[data-wf-row]`).count(), 2);
  assert.equal(await page.inputValue(sel('frmContasCli', 'edPendente')), 'R$ 150,00');
  await page.context().close();
});

test('a failed search shows its error and zero totals', async () => {
  // The statement's diagnostic file cannot be written when "sql" is not a folder.
  const sqlDir = path.join(portal.dir, 'sql');
  rmSync(sqlDir, { recursive: true, force: true });
  writeFileSync(sqlDir, 'not a folder');
  try {
    const page = await openSession(browser, portal.url);
    await signIn(page, 'DIEGO', 'diego1');
    await page.locator(sel('frmMain', 'Financeiro')).waitFor();
    await page.click(sel('frmMain', 'Financeiro'));
    const d = await dialog(page);
    assert.equal(d.kind, 'error');
    assert.match(d.text, /^Erro ao carregar as contas\n/);
    await closeDialog(page);
    assert.equal(await page.locator(`${GRID} tbody tr[data-wf-row]`).count(), 0);
    assert.equal(await page.inputValue(sel('frmContasCli', 'edTotal')), 'R$ 0,00');
    assert.equal(await page.inputValue(sel('frmContasCli', 'edPendente')), 'R$ 0,00');
    await page.context().close();
  } finally {
    rmSync(sqlDir, { force: true });
  }
});

test('the batch rows are in the database under one code, nothing for the refused reseller', async () => {
  assert.ok(paidBatch > 0, 'the payment test ran first');
  // The embedded database is the server's while it runs.
  await new Promise((resolve) => {
    if (portal.proc.exitCode !== null || portal.proc.signalCode !== null) return resolve();
    portal.proc.once('exit', resolve);
    portal.proc.kill('SIGTERM');
    const kill = setTimeout(() => portal.proc.kill('SIGKILL'), 5000);
    portal.proc.once('exit', () => clearTimeout(kill));
  });
  const script = path.join(work.dir, 'check.sql');
  writeFileSync(script, [
    'set list on;',
    `select cod_conta, cod_cli, valor, pagar, cod_conv, "DATA" - current_date as dias from pag_conv where cod_cab = ${paidBatch} order by cod_conta;`,
    'select count(*) as carla from pag_conv where cod_conv = 7 and "DATA" = current_date;',
    // The 50,00 bill went into batches whose charge was refused or never sent: none stayed.
    `select count(*) as sem_cobranca from pag_conv where cod_conta = 900002 and cod_cab <> ${paidBatch};`,
    '',
  ].join('\n'));
  const out = execFileSync('isql-fb', ['-user', 'SYSDBA', '-quiet', '-input', script, portal.database],
    { env: { ...process.env, FIREBIRD_LOCK: process.env.FIREBIRD_LOCK || path.join(portal.dir, 'fblock') } }).toString();
  const values = (name) => [...out.matchAll(new RegExp(`^${name}\\s+(\\S+)`, 'gmi'))].map((m) => m[1]);
  assert.deepEqual(values('COD_CONTA'), ['900001', '900002'], out);
  assert.deepEqual(values('COD_CLI'), ['90001', '90001']);
  assert.deepEqual(values('VALOR').map(Number), [100, 50]);
  assert.deepEqual(values('PAGAR').map(Number), [100, 50]);
  assert.deepEqual(values('COD_CONV'), ['8', '8']);
  assert.deepEqual(values('DIAS'), ['0', '0']);
  assert.deepEqual(values('CARLA'), ['0']);
  assert.deepEqual(values('SEM_COBRANCA'), ['0']);
});
