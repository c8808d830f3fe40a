// The dashboard after sign-in, in a real browser against the real server on a fresh demo
// database: the six cards show the demo's figures (worked out with isql beforehand) and
// both charts are Chart.js charts, drawn again after the side menu's "Inicio".
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { startServer, launchBrowser, openSession, click, ready, repoRoot, buildDir, tempDir,
  signIn }
  from './support/harness.mjs';

const REVENDA = 6; // the demo's user ANA

let work;
let server;
let browser;
let expected;

const brNumber = (n) => {
  const [int, dec] = Math.abs(n).toFixed(2).split('.');
  return (n < 0 ? '-' : '') + int.replace(/\B(?=(\d{3})+(?!\d))/g, '.') + ',' + dec;
};
const valor = (n) => Math.abs(n).toFixed(2).replace('.', ',');
const moeda = (n) => (n < 0 ? '-' : '') + 'R$ ' + brNumber(Math.abs(n));

// One row of `set list on` output as { COLUMN: 'text' }.
function isqlRow(db, sql) {
  const out = execFileSync('isql-fb', ['-user', 'SYSDBA', '-q', db], {
    input: `set list on;\n${sql};\n`,
    env: process.env,
    encoding: 'utf8',
  });
  const row = {};
  for (const line of out.split('\n')) {
    const m = line.match(/^(\S+)\s+(.*)$/);
    if (m) row[m[1]] = m[2].trim();
  }
  return row;
}

// The figures the cards must show, straight from the database.
function demoFigures(db) {
  const first = "dateadd(1 - extract(day from current_date) day to current_date)";
  const last = `dateadd(-1 day to dateadd(1 month to ${first}))`;
  const prevFirst = `dateadd(-1 month to ${first})`;
  const prevLast = `dateadd(-1 day to ${first})`;
  const clientes = isqlRow(db,
    'select count(case when venc_chave > current_date - 30 then 1 end) as ATIVOS, count(*) as TODOS ' +
    `from clientes where cod_convenio = ${REVENDA}`);
  const liberacoes = (ini, fim) => Number(isqlRow(db,
    'select count(distinct l.cod_cli) as N from liberacoes_lanc l join clientes c on c.codigo = l.cod_cli ' +
    `where c.cod_convenio = ${REVENDA} and l.data_liberacao between ${ini} and ${fim}`).N);
  const recebido = (ini, fim) => Number(isqlRow(db,
    'select coalesce(sum(r.cr_abatimento), 0) as PAGO from contasr r join clientes c on c.codigo = r.cr_cli ' +
    `where r.cr_filial = 1 and c.cod_convenio = ${REVENDA} and r.cr_datavenc between ${ini} and ${fim} ` +
    "and coalesce(c.situacao, '') <> 'INATIVO'").PAGO);
  return [
    valor(Number(clientes.TODOS)),
    valor(Number(clientes.ATIVOS)),
    valor(liberacoes(first, last)),
    valor(liberacoes(prevFirst, prevLast)),
    moeda(recebido(first, last)),
    moeda(recebido(prevFirst, prevLast)),
  ];
}

before(async () => {
  work = tempDir('dash-e2e-');
  const env = { FIREBIRD_LOCK: process.env.FIREBIRD_LOCK || path.join(work.dir, 'fblock') };
  mkdirSync(env.FIREBIRD_LOCK, { recursive: true });
  const db = path.join(work.dir, 'demo.fdb');
  execFileSync(path.join(buildDir, 'db/portal-demo-db'), [db], { stdio: 'ignore', env: { ...process.env, ...env } });
  process.env.FIREBIRD_LOCK = env.FIREBIRD_LOCK;  // isql below uses the same lock folder
  expected = demoFigures(db);  // before the server owns the file
  symlinkSync(path.join(repoRoot, 'wwwroot'), path.join(work.dir, 'wwwroot'));
  writeFileSync(path.join(work.dir, 'Login.ini'), `[SERVIDOR]\r\nNOME=${db}\r\n`);
  server = await startServer('server/portal-server', ['--port', '0', '--workdir', work.dir],
    { env, portPattern: /listening on port (\d+)/ });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  work?.cleanup();
});

async function chartsState(page) {
  await page.waitForFunction(() => window.Chart &&
    ['GraficoRecebimentosAno', 'GraficoBarraHorizontal'].every((n) => {
      const c = window.Chart.getChart(n);
      return c && c.canvas.isConnected;
    }), null, { timeout: 15000 });
  return page.evaluate(() => ['GraficoRecebimentosAno', 'GraficoBarraHorizontal'].map((n) => {
    const c = window.Chart.getChart(n);
    return { id: c.id, labels: c.data.labels, series: c.data.datasets.map((d) => d.label),
      indexAxis: c.options.indexAxis || 'x' };
  }));
}

test('after sign-in the dashboard shows the demo figures and both charts', async () => {
  const page = await openSession(browser, server.url);
  await signIn(page, 'ANA', 'ana123');
  await page.waitForSelector('.webcharts .box.primary', { timeout: 15000 });

  const cards = await page.$$eval('.webcharts .box .count', (els) => els.map((e) => e.textContent.trim()));
  assert.deepEqual(cards, expected);

  const [recebimentos, comparativo] = await chartsState(page);
  assert.equal(recebimentos.labels.length, 13);
  assert.equal(recebimentos.labels[0], 'Dez');
  assert.equal(recebimentos.labels[1], 'Jan');
  assert.equal(recebimentos.labels[12], 'Dez');
  assert.deepEqual(recebimentos.series, ['Ano Atual', 'Ano Anterior']);
  assert.deepEqual(comparativo.labels, ['Comparativo']);
  assert.deepEqual(comparativo.series, ['Total', 'Recebido']);
  assert.equal(comparativo.indexAxis, 'y');

  // "Inicio" renders the main page again: the charts are there afterwards.
  await click(page, ['frmMain', 'Module11']);
  await ready(page);
  const again = await chartsState(page);
  assert.equal(again[0].labels.length, 13);
  assert.deepEqual(await page.$$eval('.webcharts .box .count', (els) => els.map((e) => e.textContent.trim())),
    expected);
  assert.deepEqual(page.__errors || [], []);
  await page.context().close();
});
