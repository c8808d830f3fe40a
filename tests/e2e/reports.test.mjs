// The two report screens in a real browser against portal-server on its own demo database:
// each prints its report to a PDF that the preview shows, served only to the session that
// printed it; an empty period gives the warning toast.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import {
  openSession, click, fill, ready, toast, toastGone, sel, signIn,
} from './support/harness.mjs';
import { sharedPortalAndBrowser, startPortal } from './support/portal.mjs';

const USER = ['Form_Login', 'Edit_UserName'];
const PASSWORD = ['Form_Login', 'Edit_Password'];
const MENU = sel('frmMain', 'MainMenu1');

const shared = sharedPortalAndBrowser(startPortal);

async function signedIn() {
  const page = await openSession(shared.browser, shared.portal.url);
  await signIn(page, 'ANA', 'ana123');
  await page.locator(MENU).waitFor();
  return page;
}

// Opens "Relatórios" > entry through the side menu.
// A click while the page is not connected or still busy would be ignored: wait for it first.
async function openReport(page, entry, form) {
  await ready(page);
  await page.locator(MENU).getByText('Relatórios', { exact: true }).click();
  await page.locator(sel('frmMain', entry)).waitFor();
  await click(page, sel('frmMain', entry));
  await page.locator(sel(form, 'cxButton_salvar')).waitFor();
}

// Inputs send their change at once; a click while the page is busy would be ignored.
async function setRange(page, form, ini, fim) {
  await fill(page, sel(form, 'dtIni'), ini);
  await ready(page);
  await fill(page, sel(form, 'dtFim'), fim);
  await ready(page);
}

async function check(page, target) {
  await page.check(target);
  await ready(page);
}

// Text of a PDF fetched with the page's own cookies.
async function pdfText(page, url) {
  const reply = await page.context().request.get(new URL(url, shared.portal.url).href);
  assert.equal(reply.status(), 200, url);
  assert.match(reply.headers()['content-type'], /application\/pdf/);
  const file = path.join(shared.portal.dir, `fetched-${Date.now()}.pdf`);
  writeFileSync(file, await reply.body());
  return execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
}

async function previewUrl(page, form) {
  const object = page.locator(`${sel(form, 'mHtml')} object, #wf-root object[type="application/pdf"]`).first();
  await object.waitFor({ state: 'attached' });
  return object.getAttribute('data');
}

test('receivables report: PDF in the preview, served only to its own session', async () => {
  const page = await signedIn();
  await openReport(page, 'menuRelContas', 'frmDadosRel');
  assert.equal(await page.isChecked(sel('frmDadosRel', 'rbPendente')), true);
  await check(page, sel('frmDadosRel', 'rbTodos'));
  await setRange(page, 'frmDadosRel', '2000-01-01', '2099-12-31');
  await click(page, sel('frmDadosRel', 'cxButton_salvar'));

  assert.equal(await previewUrl(page, 'frmDadosRel'), '/downloads/relreceber.pdf');
  assert.ok(await page.getByText('Pré-Visualidor de PDF').isVisible());
  const link = page.getByText('Clique aqui para baixar o PDF.');
  assert.equal(await link.getAttribute('href'), '/downloads/relreceber.pdf');
  const text = await pdfText(page, '/downloads/relreceber.pdf');
  assert.match(text, /CIDADE:/);
  assert.match(text, /TOTAL GERAL/);
  assert.match(text, /Página 1 de \d+/);

  // A second print at the same URL gives the browser a new PDF object, which loads the new file.
  await page.evaluate(() => { document.querySelector('#wf-root object').dataset.old = '1'; });
  await click(page, sel('frmDadosRel', 'cxButton_salvar'));
  await page.waitForFunction(() => {
    const o = document.querySelector('#wf-root object');
    return o && !o.dataset.old;
  });

  // The template and the diagnostic query were written in the server's working folder.
  assert.ok(existsSync(path.join(shared.portal.dir, 'relatorio', 'relreceber.rtm')));
  assert.match(readFileSync(path.join(shared.portal.dir, 'sql', 'relcontas.txt'), 'utf8'), /from CONTASR a/);

  // Another session asking for the same URL gets nothing.
  const other = await openSession(shared.browser, shared.portal.url);
  const reply = await other.context().request.get(new URL('/downloads/relreceber.pdf', shared.portal.url).href);
  assert.equal(reply.status(), 404);
  await other.context().close();
  assert.deepEqual(page.__errors ?? [], []);
  await page.context().close();
});

test('receivables report: an empty period gives the warning toast and keeps the preview', async () => {
  const page = await signedIn();
  await openReport(page, 'menuRelContas', 'frmDadosRel');
  await setRange(page, 'frmDadosRel', '1990-01-01', '1990-01-31');
  await page.locator(sel('frmDadosRel', 'cxButton_salvar')).click();
  const shown = await toast(page);
  assert.equal(shown.kind, 'warning');
  assert.equal(shown.text.trimEnd(), 'Sem registros para gerar relatório');
  await toastGone(page);
  assert.equal(await page.locator('#wf-root object[type="application/pdf"]').count(), 0);
  await page.context().close();
});

test('customer report: a garbage template is replaced and the PDF lists the customers', async () => {
  mkdirSync(path.join(shared.portal.dir, 'relatorio'), { recursive: true });
  const template = path.join(shared.portal.dir, 'relatorio', 'relclientes.rtm');
  writeFileSync(template, 'not a template');
  const page = await signedIn();
  await openReport(page, 'menuRelClientes', 'frmDadosRelCli');
  await click(page, sel('frmDadosRelCli', 'cxButton_salvar'));

  assert.equal(await previewUrl(page, 'frmDadosRelCli'), '/downloads/relclientes.pdf');
  const text = await pdfText(page, '/downloads/relclientes.pdf');
  assert.match(text, /Relatório de clientes - Relação de Clientes/);
  assert.match(text, /Quantidade/);
  assert.match(readFileSync(template, 'utf8'), /portal-report-layout/);

  const other = await signedIn();
  const reply = await other.context().request.get(new URL('/downloads/relclientes.pdf', shared.portal.url).href);
  assert.equal(reply.status(), 404);
  await other.context().close();
  await page.context().close();
});

test('customer report: a registration range without customers gives the warning toast', async () => {
  const page = await signedIn();
  await openReport(page, 'menuRelClientes', 'frmDadosRelCli');
  await check(page, sel('frmDadosRelCli', 'rbdataCad'));
  await setRange(page, 'frmDadosRelCli', '1990-01-01', '1990-01-31');
  await page.locator(sel('frmDadosRelCli', 'cxButton_salvar')).click();
  const shown = await toast(page);
  assert.equal(shown.kind, 'warning');
  assert.equal(shown.text.trimEnd(), 'Sem registros para gerar relatório');
  await page.context().close();
});
