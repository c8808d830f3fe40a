// The portal on a phone (390 × 844, touch) and at desktop width: the side menu behind its toggle
// below Bootstrap's md breakpoint, pages and popups no wider than the screen (grids scroll inside
// their own box), and the grids' columns lined up as their fields declare.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedPortalAndBrowser } from './support/portal.mjs';
import {
  click, closeDialog, closePopup, dialog, openSession, popup, ready, sel, signIn,
} from './support/harness.mjs';

const PHONE = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
const DESKTOP = { viewport: { width: 1280, height: 800 } };
const MENU = ['Inicio', 'Clientes', 'Financeiro', 'Relatórios'];
const LIST_GRID = sel('frmClientes', 'dbgListaCli');
const BILLS_GRID = sel('frmContasCli', 'dbgFinan');

const shared = sharedPortalAndBrowser();

async function signedIn(device) {
  const page = await openSession(shared.browser, shared.portal.url, device);
  await signIn(page, 'ANA', 'ana123');
  await page.locator(sel('frmMain', 'AppModule21')).waitFor({ state: 'attached' });
  return page;
}

// What sticks out of the screen sideways: the page's scroll width, and every shown element whose
// box leaves the viewport, unless it lies inside a grid's own scroll box (which must fit itself).
async function overflow(page) {
  return page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const out = [];
    for (const el of document.body.querySelectorAll('*')) {
      const style = getComputedStyle(el);
      if (style.display === 'none' || style.visibility === 'hidden') continue;
      const box = el.getBoundingClientRect();
      if (box.width === 0 && box.height === 0) continue;
      if (el.parentElement.closest('.table-responsive')) continue;
      if (box.left < -0.5 || box.right > width + 0.5) {
        out.push(`${el.tagName.toLowerCase()}${el.id ? '#' + el.id : ''}.${[...el.classList].join('.')} ` +
          `[${Math.round(box.left)}, ${Math.round(box.right)}]`);
      }
    }
    return { scrollWidth: document.documentElement.scrollWidth, width, elements: out.slice(0, 10) };
  });
}

async function assertFits(page, where) {
  const o = await overflow(page);
  assert.equal(o.width, 390, `${where}: layout viewport`);
  assert.ok(o.scrollWidth <= 390, `${where}: page ${o.scrollWidth} px wide`);
  assert.deepEqual(o.elements, [], `${where}: elements beyond the screen`);
}

const sideShown = (page) => page.evaluate(() => {
  const side = document.getElementById('wf-side');
  const box = side.getBoundingClientRect();
  return getComputedStyle(side).visibility === 'visible' && box.right > 0 && box.left < innerWidth;
});

async function openMenu(page) {
  await page.tap('#wf-side-toggle');
  await page.locator('#wf-side.show').waitFor();
  await page.locator('.offcanvas-backdrop.show').waitFor();
}

async function menuClosed(page) {
  await page.locator('#wf-side:not(.show):not(.hiding)').waitFor({ state: 'attached' });
  await page.locator('.offcanvas-backdrop').waitFor({ state: 'detached' });
  assert.equal(await sideShown(page), false);
}

// Captions of the side menu's entries that a user sees, in order.
const menuCaptions = (page) => page.locator('#wf-side .wf-sidemenu > ul > li > a:visible').allInnerTexts()
  .then((t) => t.map((s) => s.trim()));

test('at 390 px the menu opens with its toggle, closes on an entry, and pages fit the screen', async () => {
  const page = await signedIn(PHONE);
  // The dashboard takes the whole width; the menu waits behind its toggle.
  assert.equal(await sideShown(page), false);
  assert.ok(await page.isVisible('#wf-side-toggle'));
  await assertFits(page, 'dashboard');
  const card = await page.locator('#wf-root .box').first().boundingBox();
  assert.ok(card.width > 300, `dashboard card ${card.width} px wide`);

  await openMenu(page);
  assert.equal(await sideShown(page), true);
  assert.deepEqual(await menuCaptions(page), MENU);
  assert.equal(await page.locator('#frmMain-CoreModules1').count(), 0);
  // Over the page, not beside it: the page keeps the whole width.
  assert.equal((await page.locator('main.wf-main').boundingBox()).x, 0);
  await page.tap('#frmMain-AppModule21');
  await ready(page);
  await page.locator(LIST_GRID).waitFor();
  await menuClosed(page);
  assert.equal(await page.title(), 'Busca de Clientes');
  await assertFits(page, 'Clientes');

  // The open menu stays open while the page under it is drawn again (a search that finds one
  // customer, sent by script: the menu's backdrop covers the page).
  const rows = page.locator(`${LIST_GRID} tbody tr[data-wf-row]`);
  assert.ok(await rows.count() > 1);
  await openMenu(page);
  await page.evaluate(() => {
    const busca = document.getElementById('frmClientes-Edit_Buscar');
    busca.value = 'ALFA AUTOMA';
    busca.dispatchEvent(new Event('input', { bubbles: true }));
    document.getElementById('frmClientes-cxButton_Buscar').click();
  });
  await ready(page);
  assert.equal(await rows.count(), 1);
  assert.equal(await sideShown(page), true);
  assert.equal(await page.locator('.offcanvas-backdrop').count(), 1);
  await page.tap('#frmMain-Financeiro');
  await ready(page);
  await page.locator(`${BILLS_GRID} tbody tr[data-wf-row]`).first().waitFor();
  await menuClosed(page);
  await assertFits(page, 'Financeiro');
  // The bills are wider than the phone: they scroll inside the grid's box.
  const grid = await page.$eval(`${BILLS_GRID} .table-responsive`, (b) => ({ scroll: b.scrollWidth, client: b.clientWidth }));
  assert.ok(grid.scroll > grid.client, `grid ${grid.scroll} px in a ${grid.client} px box`);

  // A dialog fits the screen.
  await page.tap(sel('frmContasCli', 'btnPagar'));
  await ready(page);
  const d = await dialog(page);
  assert.equal(d.text, 'Sem valor para pagamento');
  await assertFits(page, 'dialog');
  await closeDialog(page);

  // The PIX popup fits the screen with the whole QR code.
  await page.tap(`${BILLS_GRID} [data-wf-tick="1"]`);
  await ready(page);
  await page.tap(sel('frmContasCli', 'btnPagar'));
  await ready(page);
  const box = await popup(page, 'frmPagPix');
  await page.waitForFunction((s) => document.querySelector(s)?.value.startsWith('AGUARDANDO PAGAMENTO'), sel('frmPagPix', 'edtStatus'));
  await page.waitForFunction((s) => document.querySelector(s)?.complete, sel('frmPagPix', 'imgPIX'));
  await assertFits(page, 'PIX popup');
  const qr = await page.locator(sel('frmPagPix', 'imgPIX')).boundingBox();
  const body = await box.locator('.modal-body').boundingBox();
  assert.ok(qr.width > 100 && qr.height > 100, `QR code ${qr.width} × ${qr.height}`);
  assert.ok(qr.x >= body.x && qr.x + qr.width <= body.x + body.width, 'QR code inside the popup');
  assert.ok(qr.x >= 0 && qr.x + qr.width <= 390, 'QR code inside the screen');
  await closePopup(page, 'frmPagPix');
  assert.deepEqual(page.__errors ?? [], []);
  await page.context().close();
});

test('at desktop width the side menu stands beside the page as before, without a toggle', async () => {
  const page = await signedIn(DESKTOP);
  assert.equal(await page.isVisible('#wf-side-toggle'), false);
  assert.equal(await page.isVisible('#wf-side .offcanvas-header'), false);
  const side = await page.locator('#wf-side').boundingBox();
  assert.deepEqual([side.x, side.width], [0, 230]);
  assert.ok(side.height >= 800, `menu ${side.height} px high`);
  assert.equal(await page.$eval('#wf-side', (s) => getComputedStyle(s).position), 'static');
  assert.equal(await page.$eval('#wf-side', (s) => getComputedStyle(s).backgroundColor), 'rgb(33, 37, 41)');
  assert.equal((await page.locator('main.wf-main').boundingBox()).x, 230);
  assert.deepEqual(await menuCaptions(page), MENU);
  await click(page, sel('frmMain', 'Financeiro'));
  await page.locator(`${BILLS_GRID} tbody tr[data-wf-row]`).first().waitFor();
  assert.equal(await page.isVisible('#wf-side-toggle'), false);
  assert.equal((await page.locator('#wf-side').boundingBox()).width, 230);
  assert.equal(await page.locator('.offcanvas-backdrop').count(), 0);
  await page.context().close();
});

// The computed text-align of a column's header and first cell, by the header's title.
async function columnAlignment(page, grid, title) {
  return page.$eval(grid, (g, t) => {
    const heads = [...g.querySelectorAll('thead th')];
    const i = heads.findIndex((th) => th.textContent.trim() === t);
    if (i < 0) return null;
    const cell = g.querySelector('tbody tr[data-wf-row]').cells[i];
    const side = (el) => ({ start: 'left', left: 'left', end: 'right', right: 'right' }[getComputedStyle(el).textAlign]);
    return { head: side(heads[i]), cell: side(cell) };
  }, title);
}

test('grid columns line up as their fields declare: left-aligned numbers left, other numbers right', async () => {
  const page = await signedIn(DESKTOP);
  await click(page, sel('frmMain', 'Financeiro'));
  await page.locator(`${BILLS_GRID} tbody tr[data-wf-row]`).first().waitFor();
  const left = { head: 'left', cell: 'left' };
  const right = { head: 'right', cell: 'right' };
  // ValorAtual and JurosCalculado are declared left-aligned; CR_CLI is a plain integer.
  assert.deepEqual(await columnAlignment(page, BILLS_GRID, 'Valor'), left);
  assert.deepEqual(await columnAlignment(page, BILLS_GRID, 'Juros'), left);
  assert.deepEqual(await columnAlignment(page, BILLS_GRID, 'Cod. Cli'), right);
  assert.deepEqual(await columnAlignment(page, BILLS_GRID, 'Nome'), left);
  assert.deepEqual(await columnAlignment(page, BILLS_GRID, 'Vencimento'), left);

  await click(page, sel('frmMain', 'AppModule21'));
  await page.locator(`${LIST_GRID} tbody tr[data-wf-row]`).first().waitFor();
  assert.deepEqual(await columnAlignment(page, LIST_GRID, 'CODIGO'), right);
  assert.deepEqual(await columnAlignment(page, LIST_GRID, 'NOME'), left);
  await page.context().close();
});
