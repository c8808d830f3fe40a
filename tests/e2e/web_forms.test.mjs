// The web-form layer in a real browser, over the test forms of tests/web.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startServer, launchBrowser, openSession, tempDir, click, fill, text, dialog, closeDialog,
  toast, toastGone, popup, closePopup, tickRow, dblclickRow, gridPage, gridRows, waitText,
  reconnect, ready, sel, choose,
} from './support/harness.mjs';

const F = 'frmTest';
let server;
let browser;
let downloads;

before(async () => {
  downloads = tempDir('e2e-web-dl-');
  server = await startServer('tests/web/web_test_forms_server', ['--downloads', downloads.dir]);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  downloads?.cleanup();
});

test('required inputs of a validation group are checked in the browser; values reach the handler', async () => {
  const page = await openSession(browser, server.url);
  assert.equal(await page.title(), 'Formulário de teste');
  await page.click(sel(F, 'btnGo'));
  assert.equal(await page.evaluate(() => window.webform.seq), 0, 'blank required inputs: nothing sent');
  assert.match(await page.getAttribute(sel(F, 'edName'), 'class'), /is-invalid/);
  await fill(page, [F, 'edName'], 'Ana <b>');
  await fill(page, [F, 'edPass'], 'x');
  await click(page, [F, 'btnGo']);
  assert.equal(await text(page, [F, 'lblOut']), 'Olá, Ana <b>');
  // Server-side marks: message under the password.
  await fill(page, [F, 'edPass'], 'bad');
  await click(page, [F, 'btnGo']);
  assert.match(await page.getAttribute(sel(F, 'edPass'), 'class'), /is-invalid/);
  assert.equal(await page.locator('.invalid-feedback').innerText(), 'Usuário e\\ou senha inválidos');
  assert.equal(await page.getAttribute(sel(F, 'edPass'), 'maxlength'), '6');
  await page.context().close();
});

test('a dialog holds the handler until OK; a toast shows at the top right and ends by itself', async () => {
  const page = await openSession(browser, server.url);
  await click(page, [F, 'btnDialog']);
  const d = await dialog(page);
  assert.equal(d.kind, 'warning');
  assert.equal(d.text, 'Linha 1\nLinha <2>');
  assert.notEqual(await text(page, [F, 'lblOut']), 'dialog closed');
  await closeDialog(page);
  await waitText(page, [F, 'lblOut'], 'dialog closed');
  await click(page, [F, 'btnToast']);
  const t = await toast(page);
  assert.equal(t.text, 'Aviso rápido');
  assert.match(t.position, /top-0 end-0/);
  await toastGone(page);
  await waitText(page, [F, 'lblOut'], 'toast closed');
  await page.context().close();
});

test('a modal popup runs its own handlers and dialogs; its button or its close button ends the wait', async () => {
  const page = await openSession(browser, server.url);
  await click(page, [F, 'btnPopup']);
  const p = await popup(page, 'frmPopup');
  assert.equal(await p.locator('.modal-title').innerText(), 'Popup de teste');
  await click(page, ['frmPopup', 'btnInner']);
  assert.equal((await dialog(page)).kind, 'error');
  await closeDialog(page);
  await fill(page, ['frmPopup', 'edValue'], 'valor 1');
  await click(page, ['frmPopup', 'btnOk']);
  await waitText(page, [F, 'lblOut'], 'popup ok: valor 1');
  assert.equal(await page.locator('[data-wf-popup]').count(), 0);
  await click(page, [F, 'btnPopup']);
  await popup(page, 'frmPopup');
  await closePopup(page, 'frmPopup');
  await waitText(page, [F, 'lblOut'], 'popup cancelled');
  await page.context().close();
});

test('grid: ticked rows in tick order, column template, paging, double click and row buttons', async () => {
  const page = await openSession(browser, server.url);
  const grid = [F, 'grid'];
  assert.equal(await gridRows(page, grid).count(), 5);
  const badge = page.locator(`${sel(F, 'grid')} tr[data-wf-row="3"] span.badge`);
  assert.equal(await badge.innerText(), 'S');
  assert.match(await badge.getAttribute('class'), /bg-success/);
  assert.match(await page.locator(`${sel(F, 'grid')} tr[data-wf-row="1"] span.badge`).getAttribute('class'), /bg-danger/);
  assert.equal(await page.locator(`${sel(F, 'grid')} tr[data-wf-row="1"] td:nth-child(4)`).innerText(), 'Cliente <1>');
  await tickRow(page, grid, 3);
  await tickRow(page, grid, 1);
  await click(page, [F, 'btnTicked']);
  assert.equal(await text(page, [F, 'lblOut']), 'ticked: 3,1');
  // Ticks in quick succession are all delivered, in order.
  await page.click(`${sel(F, 'grid')} [data-wf-tick="5"]`);
  await page.click(`${sel(F, 'grid')} [data-wf-tick="2"]`);
  await page.waitForFunction(() => window.webform.seq >= 4 && !window.webform.busy);
  await click(page, [F, 'btnTicked']);
  assert.equal(await text(page, [F, 'lblOut']), 'ticked: 3,1,5,2');
  await dblclickRow(page, grid, 4);
  await waitText(page, [F, 'lblOut'], 'dbl: 4');
  await gridPage(page, grid, 2);
  assert.deepEqual(await gridRows(page, grid).evaluateAll((rows) => rows.map((r) => r.dataset.wfRow)), ['11', '12']);
  await page.click(`${sel(F, 'grid')} tr[data-wf-row="12"] [data-wf-gbtn]`);
  await ready(page);
  await waitText(page, [F, 'lblOut'], 'edit: 12');
  await page.context().close();
});

test('inputs of every kind reach the server', async () => {
  const page = await openSession(browser, server.url);
  await page.check(sel(F, 'rb2'));
  await ready(page);
  await page.check(sel(F, 'ckAtivo'));
  await ready(page);
  await waitText(page, [F, 'lblOut'], 'ativo');
  await choose(page, [F, 'cbSit'], 'CLIENTE VIP');
  await page.fill(sel(F, 'dtIni'), '2026-12-11');
  await fill(page, [F, 'edMoney'], 'R$ 1.234,56');
  await page.type(sel(F, 'edUpper'), 'são paulo');
  assert.equal(await page.inputValue(sel(F, 'edUpper')), 'SÃO PAULO');
  // The click leaves the input: its change goes first, the click waits for its turn.
  await click(page, [F, 'btnRead']);
  await waitText(page, [F, 'lblOut'], 'rb=2 cb=CLIENTE VIP date=11/12/2026 money=1234.5600 ck=1 up=SÃO PAULO');
  await page.context().close();
});

test('tabs with hidden headers switch from handlers; timer events update the page', async () => {
  const page = await openSession(browser, server.url);
  assert.equal(await page.locator('.wf-tabs .nav-tabs').count(), 0);
  await click(page, [F, 'btnTab2']);
  assert.equal(await text(page, [F, 'lblTab2']), 'Segunda aba');
  await click(page, [F, 'btnTab1']);
  assert.equal(await page.locator(sel(F, 'lblTab2')).count(), 0);
  await page.focus(sel(F, 'edName'));
  await page.keyboard.type('abc');
  await click(page, [F, 'btnTimer']);
  await waitText(page, [F, 'lblTimer'], '3');
  assert.equal(await page.inputValue(sel(F, 'edName')), 'abc');
  await page.context().close();
});

test('raw HTML, scripts run once, QR image and a sent file', async () => {
  const page = await openSession(browser, server.url);
  await click(page, [F, 'btnHtml']);
  assert.equal(await page.locator('#rawhtml').innerText(), 'negrito');
  await click(page, [F, 'btnScript']);
  await click(page, [F, 'btnRead']);
  await waitText(page, '#scr', 'ran 1');
  await click(page, [F, 'btnTab2']);
  assert.equal(await text(page, '#scr'), 'ran 1');
  assert.equal(await page.locator('#wf-root html, #wf-root body').count(), 0, 'no document inside the page');
  await click(page, [F, 'btnQR']);
  const src = await page.getAttribute(sel(F, 'imgQR'), 'src');
  assert.match(src, /^data:image\/png;base64,/);
  const [download] = await Promise.all([page.waitForEvent('download'), click(page, [F, 'btnFile'])]);
  assert.equal(download.suggestedFilename(), 'relatorio.txt');
  await page.context().close();
});

test('a dropped connection comes back to the same session with its page', async () => {
  const page = await openSession(browser, server.url);
  await fill(page, [F, 'edName'], 'Caio');
  await fill(page, [F, 'edPass'], 'x');
  await click(page, [F, 'btnGo']);
  await click(page, [F, 'btnTab2']);
  await reconnect(page);
  assert.equal(await text(page, [F, 'lblOut']), 'Olá, Caio');
  assert.equal(await text(page, [F, 'lblTab2']), 'Segunda aba');
  await page.reload();
  await ready(page);
  assert.equal(await text(page, [F, 'lblOut']), 'Olá, Caio');
  await click(page, [F, 'btnTab1']);
  assert.equal(await page.locator(sel(F, 'lblTab2')).count(), 0);
  await page.context().close();
});

test('tabs beyond what a session may have wait for their user instead of closing each other in turn', async () => {
  const limited = await startServer('tests/web/web_test_forms_server', ['--pages-per-session', '2']);
  try {
    const first = await openSession(browser, limited.url);
    const opened = new Map();  // page -> WebSockets it opened since it was watched
    const watch = (page) => { opened.set(page, 0); page.on('websocket', () => opened.set(page, opened.get(page) + 1)); };
    watch(first);
    const newTab = async () => {
      const page = await first.context().newPage();
      watch(page);
      await page.goto(limited.url);
      await ready(page);
      return page;
    };
    const second = await newTab();
    const third = await newTab();
    // The third tab closed the first, which waits for its user while the other two are used.
    await first.waitForFunction(() => window.webform.waitingForUser);
    for (const [tab, name] of [[second, 'Ana'], [third, 'Bia'], [second, 'Caio'], [third, 'Davi']]) {
      await fill(tab, [F, 'edName'], name);
      await fill(tab, [F, 'edPass'], 'x');
      await click(tab, [F, 'btnGo']);
      assert.equal(await text(tab, [F, 'lblOut']), `Olá, ${name}`);
    }
    assert.deepEqual([first, second, third].map((tab) => opened.get(tab)), [0, 1, 1]);

    // Back to the first tab: it connects with the session's page, and the oldest tab now waits.
    await first.click(sel(F, 'edName'));
    await ready(first);
    assert.equal(await text(first, [F, 'lblOut']), 'Olá, Davi');
    await second.waitForFunction(() => window.webform.waitingForUser);
    await fill(first, [F, 'edName'], 'Eva');
    await click(first, [F, 'btnGo']);
    assert.equal(await text(first, [F, 'lblOut']), 'Olá, Eva');
    assert.equal(await text(third, [F, 'lblOut']), 'Olá, Eva');
    await first.context().close();
  } finally {
    await limited.stop();
  }
});

test('one session waiting in a dialog does not hold up another; framed page with side menu', async () => {
  const a = await openSession(browser, server.url);
  const b = await openSession(browser, server.url);
  await click(a, [F, 'btnDialog']);
  await dialog(a);
  await click(b, [F, 'btnPage2']);
  await waitText(b, '.wf-tag-username', 'Name of User');
  assert.equal(await b.title(), 'Segunda página');
  await b.click('.wf-menu-group');
  await b.locator(sel(F, 'miSecond')).waitFor({ state: 'visible' });
  await click(b, [F, 'miHome']);
  await b.locator(sel(F, 'btnPage2')).waitFor();
  await closeDialog(a);
  await waitText(a, [F, 'lblOut'], 'dialog closed');
  await a.context().close();
  await b.context().close();
});

test('a page reloaded while its handler waits in a dialog gets the dialog back', async () => {
  const page = await openSession(browser, server.url);
  await click(page, [F, 'btnDialog']);
  await dialog(page);
  await page.reload();
  await ready(page);
  const d = await dialog(page);
  assert.equal(d.text, 'Linha 1\nLinha <2>');
  await closeDialog(page);
  await waitText(page, [F, 'lblOut'], 'dialog closed');
  await page.context().close();
});
