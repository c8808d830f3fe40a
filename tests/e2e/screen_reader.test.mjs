// What a screen reader user hears and reaches: invalid inputs marked and described by their
// message, which the live region tells; the focus on the new page's heading after a page change
// (and its title told); the live region emptied when its toast is gone; no icon glyph in any
// accessible name; and the columns of a grid wider than a 320 px screen reached by keyboard.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedPortalAndBrowser } from './support/portal.mjs';
import {
  click, fill, openSession, ready, sel, signIn, toast, toastGone,
} from './support/harness.mjs';
import { tabTo } from './support/a11y.mjs';

const DESKTOP = { viewport: { width: 1366, height: 768 } };
const PHONE = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
// 1280 px at 400 % zoom.
const NARROW = { viewport: { width: 320, height: 640 } };
const LOGIN = 'Form_Login';
const LIST = 'frmClientes';
const CAD = 'frmCadCliente';

const shared = sharedPortalAndBrowser();

const liveText = (page) => page.evaluate(() => document.getElementById('wf-live')?.textContent ?? '');

// An input as a screen reader has it: aria-invalid and the text of its description.
const readerView = (page, selector) => page.$eval(selector, (el) => ({
  invalid: el.getAttribute('aria-invalid'),
  description: (el.getAttribute('aria-describedby') || '').split(/\s+/).filter(Boolean)
    .map((id) => document.getElementById(id)?.textContent.trim() ?? `(no #${id})`).join(' '),
}));

async function signedIn(device = DESKTOP) {
  const page = await openSession(shared.browser, shared.portal.url, device);
  await signIn(page, 'ANA', 'ana123');
  await page.locator(sel('frmMain', 'AppModule21')).waitFor({ state: 'attached' });
  await ready(page);
  return page;
}

async function newCustomer(page) {
  await click(page, sel('frmMain', 'AppModule21'));
  await page.locator(sel(LIST, 'dbgListaCli')).waitFor();
  await click(page, [LIST, 'cxButton_Novo']);
  await page.locator(sel(CAD, 'edNome')).waitFor();
}

// Each way an input is refused: what is done, the inputs marked, and the message they carry.
const REFUSALS = [
  {
    name: 'a wrong password',
    open: (device) => openSession(shared.browser, shared.portal.url, device),
    refuse: (page) => signIn(page, 'ANA', 'wrong'),
    inputs: [sel(LOGIN, 'Edit_UserName'), sel(LOGIN, 'Edit_Password')],
    message: 'Usuário e\\ou senha inválidos',
  },
  {
    name: 'a blank sign-in',
    open: (device) => openSession(shared.browser, shared.portal.url, device),
    refuse: (page) => click(page, [LOGIN, 'Button_Login']),
    inputs: [sel(LOGIN, 'Edit_UserName'), sel(LOGIN, 'Edit_Password')],
    message: 'Preencha este campo.',
    focus: sel(LOGIN, 'Edit_UserName'),
  },
  {
    name: 'an amount that is no number',
    open: async (device) => {
      const page = await signedIn(device);
      await newCustomer(page);
      await fill(page, [CAD, 'edCNPJ_CPF'], '529.982.247-25');
      await fill(page, [CAD, 'edNome'], 'CLIENTE DO LEITOR DE TELA');
      await fill(page, [CAD, 'edMensalidade'], 'doze reais');
      return page;
    },
    refuse: (page) => click(page, [CAD, 'cxButton_salvar']),
    inputs: [sel(CAD, 'edMensalidade')],
    message: 'Valor inválido.',
  },
];

for (const r of REFUSALS) {
  test(`${r.name}: the inputs are invalid, described by the message, and the message is told`, async () => {
    const page = await r.open(DESKTOP);
    for (const input of r.inputs) assert.equal((await readerView(page, input)).invalid, null, input);
    await r.refuse(page);
    await page.locator(`${r.inputs[0]}[aria-invalid="true"]`).waitFor({ state: 'attached' });
    for (const input of r.inputs)
      assert.deepEqual(await readerView(page, input), { invalid: 'true', description: r.message }, input);
    assert.equal((await liveText(page)).trim(), r.message);
    if (r.focus) assert.ok(await page.$eval(r.focus, (el) => el === document.activeElement), 'focus on the first blank input');

    // Typing takes the mark away; the live region no longer says it once no input is invalid.
    for (const input of r.inputs) await page.locator(input).pressSequentially('1');
    for (const input of r.inputs) assert.equal((await readerView(page, input)).invalid, null, input);
    assert.equal(await liveText(page), '');
    await page.context().close();
  });
}

// Waits until the focus is on the heading of what is shown now (not on <body>) and the live
// region tells its title; returns that title.
async function headingFocusedAndTold(page, title) {
  await page.waitForFunction((t) => {
    const el = document.activeElement;
    return el && el !== document.body && el.matches('.wf-title, .wf-tab-title') &&
      document.getElementById('wf-live')?.textContent.includes(t);
  }, title, { timeout: 15000 }).catch(async () => {
    const now = await page.evaluate(() => ({
      focus: document.activeElement === document.body ? '<body>' : document.activeElement?.outerHTML.slice(0, 120),
      live: document.getElementById('wf-live')?.textContent,
    }));
    assert.fail(`expected the focus on the heading "${title}" and it told: ${JSON.stringify(now)}`);
  });
}

test('after each page change the focus is on the new heading and its title is told', async () => {
  const page = await openSession(shared.browser, shared.portal.url, DESKTOP);
  await signIn(page, 'ANA', 'ana123');
  await page.locator(sel('frmMain', 'AppModule21')).waitFor({ state: 'attached' });
  await headingFocusedAndTold(page, await page.title());

  await click(page, sel('frmMain', 'AppModule21'));
  await page.locator(`${sel(LIST, 'dbgListaCli')} tbody tr[data-wf-row]`).first().waitFor();
  await headingFocusedAndTold(page, 'Busca de Clientes');

  // The grid's edit button of the first row, by keyboard.
  await page.focus(`${sel(LIST, 'dbgListaCli')} tr[data-wf-row="1"] [data-wf-gbtn]`);
  await page.keyboard.press('Enter');
  await page.locator(sel(CAD, 'edNome')).waitFor();
  await ready(page);
  await headingFocusedAndTold(page, await page.title());

  // The registration's tabs have no tab bar: each one's title is its heading.
  await page.focus(sel(CAD, 'btnFinanceiro'));
  await page.keyboard.press('Enter');
  await page.locator(sel(CAD, 'dbgFinan')).waitFor();
  await ready(page);
  await headingFocusedAndTold(page, 'Financeiro');
  await page.focus(sel(CAD, 'btnSairConta'));
  await page.keyboard.press('Enter');
  await page.locator(sel(CAD, 'edNome')).waitFor();
  await ready(page);
  await headingFocusedAndTold(page, 'Cadastro');

  await page.focus(sel(CAD, 'cxButton_sair'));
  await page.keyboard.press('Enter');
  await page.locator(sel(LIST, 'dbgListaCli')).waitFor();
  await ready(page);
  await headingFocusedAndTold(page, 'Busca de Clientes');
  await page.context().close();
});

test('the live region is emptied once its toast is gone', async () => {
  const page = await signedIn();
  await click(page, sel('frmMain', 'Modules1'));
  await page.locator(sel('frmMain', 'menuRelContas')).waitFor({ state: 'visible' });
  await click(page, sel('frmMain', 'menuRelContas'));
  await page.locator(sel('frmDadosRel', 'cxButton_salvar')).waitFor();
  await fill(page, ['frmDadosRel', 'dtIni'], '2030-01-02');
  await fill(page, ['frmDadosRel', 'dtFim'], '2030-01-01');
  await click(page, ['frmDadosRel', 'cxButton_salvar']);
  const told = await toast(page);
  await page.waitForFunction((t) => document.getElementById('wf-live')?.textContent.includes(t), told.text);
  await page.click('.wf-toast [data-wf-toast-close]');
  await toastGone(page);
  await ready(page);
  assert.equal(await liveText(page), '');
  await page.context().close();
});

// Every accessible name and description in Chromium's accessibility tree that holds a character
// of Unicode's private use area (where icon fonts keep their glyphs).
async function glyphNames(page) {
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  await cdp.detach();
  const out = [];
  for (const n of nodes) {
    for (const prop of ['name', 'description']) {
      const v = n[prop]?.value;
      if (typeof v === 'string' && /[\uE000-\uF8FF]/u.test(v))
        out.push(`${n.role?.value} ${prop} ${JSON.stringify(v)}`);
    }
  }
  return out;
}

test('no icon glyph in any accessible name, on a desktop and on a phone', async () => {
  for (const device of [DESKTOP, PHONE]) {
    const found = {};
    const check = async (page, state) => {
      const names = await glyphNames(page);
      if (names.length) found[state] = names;
    };
    let page = await openSession(shared.browser, shared.portal.url, device);
    await signIn(page, 'ANA', 'wrong');
    await page.locator(`${sel(LOGIN, 'Edit_Password')}[aria-invalid="true"]`).waitFor({ state: 'attached' });
    await check(page, 'sign-in refused');
    await page.context().close();

    page = await signedIn(device);
    await page.waitForFunction(() => document.querySelectorAll('.webchart canvas').length === 2);
    await check(page, 'dashboard');
    await page.goto(shared.portal.url);
    await ready(page);
    if (await page.isVisible('#wf-side-toggle')) {
      await page.click('#wf-side-toggle');
      await page.locator('#wf-side.show:not(.showing)').waitFor();
    }
    await click(page, sel('frmMain', 'Financeiro'));
    await page.locator(`${sel('frmContasCli', 'dbgFinan')} tbody tr[data-wf-row]`).first().waitFor();
    await check(page, 'receivables');
    await page.context().close();

    page = await signedIn(device);
    await page.evaluate(() => document.getElementById('frmMain-AppModule21').click());
    await ready(page);
    await page.locator(`${sel(LIST, 'dbgListaCli')} tbody tr[data-wf-row]`).first().waitFor();
    await check(page, 'customer list');
    await page.evaluate(() => document.getElementById('frmClientes-cxButton_Novo').click());
    await ready(page);
    await page.locator(sel(CAD, 'edNome')).waitFor();
    await check(page, 'registration');
    await page.context().close();
    assert.deepEqual(found, {}, JSON.stringify(device.viewport));
  }
});

// The part of each column's header that the grid's box shows now: 1 when the whole header is in
// view (or, for a column wider than the box, when it fills the box).
const columnsInView = (page, grid) => page.$eval(grid, (g) => {
  const box = g.querySelector('.table-responsive').getBoundingClientRect();
  return [...g.querySelectorAll('thead th')].map((th) => {
    const r = th.getBoundingClientRect();
    const shown = Math.max(0, Math.min(r.right, box.right) - Math.max(r.left, box.left));
    const room = Math.min(r.width, box.width);
    return { title: th.textContent.trim(), part: room ? shown / room : 1 };
  });
});

// The side menu hidden again, done sliding; the page's heading has the focus (not its toggle).
async function menuClosed(page) {
  await page.locator('#wf-side:not(.show):not(.showing):not(.hiding)').waitFor({ state: 'attached' });
  await page.locator('.offcanvas-backdrop').waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.activeElement?.matches('.wf-title'));
}

// Walks a grid sideways with the arrow keys from its row with the focus; returns the titles of the
// columns never wholly shown, and whether ArrowLeft brings the first column back.
async function walkSideways(page, grid) {
  const seen = new Set();
  const note = async () => (await columnsInView(page, grid)).forEach((c) => { if (c.part > 0.99) seen.add(c.title); });
  await note();
  const all = (await columnsInView(page, grid)).map((c) => c.title);
  for (let i = 0; i < 20 && seen.size < all.length; i++) {
    await page.keyboard.press('ArrowRight');
    await note();
  }
  const rowBefore = await page.evaluate(() => document.activeElement?.id);
  for (let i = 0; i < 20; i++) await page.keyboard.press('ArrowLeft');
  const back = (await columnsInView(page, grid))[0].part > 0.99;
  const rowAfter = await page.evaluate(() => document.activeElement?.id);
  return { hidden: all.filter((t) => !seen.has(t)), back, sameRow: rowBefore === rowAfter };
}

test('at 320 px the columns of a wide grid are reached with the arrow keys, and an empty grid by Tab', async () => {
  const page = await signedIn(NARROW);
  await page.click('#wf-side-toggle');
  await page.locator('#wf-side.show:not(.showing)').waitFor();
  await click(page, sel('frmMain', 'Financeiro'));
  const bills = sel('frmContasCli', 'dbgFinan');
  await page.locator(`${bills} tbody tr[data-wf-row]`).first().waitFor();
  await menuClosed(page);
  const start = await columnsInView(page, bills);
  assert.ok(start.some((c) => c.part < 0.99), 'some column of the bills is out of view at first');
  await tabTo(page, `${bills} tr[data-wf-row]`);
  assert.deepEqual(await walkSideways(page, bills), { hidden: [], back: true, sameRow: true });
  // The arrows up and down still walk the rows.
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'frmContasCli-dbgFinan-row2');

  await page.click('#wf-side-toggle');
  await page.locator('#wf-side.show:not(.showing)').waitFor();
  await click(page, sel('frmMain', 'AppModule21'));
  const list = sel(LIST, 'dbgListaCli');
  await page.locator(`${list} tbody tr[data-wf-row]`).first().waitFor();
  await menuClosed(page);
  await tabTo(page, `${list} tr[data-wf-row]`);
  assert.deepEqual(await walkSideways(page, list), { hidden: [], back: true, sameRow: true });

  // A search that finds nothing leaves a grid of headers only, wider than its box: the box
  // takes the focus and scrolls with the arrows.
  await fill(page, [LIST, 'Edit_Buscar'], 'NINGUEM COM ESTE NOME');
  await click(page, [LIST, 'cxButton_Buscar']);
  await page.locator(`${list} tbody tr[data-wf-row]`).first().waitFor({ state: 'detached' });
  await tabTo(page, `${list} > .table-responsive`);
  // Named for what it is, in every browser (not only where a scroller takes the focus by itself).
  assert.deepEqual(await page.$eval(`${list} > .table-responsive`, (b) =>
    [b.getAttribute('tabindex'), b.getAttribute('role'), b.getAttribute('aria-label')]), ['0', 'group', 'Tabela sem registros']);
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction((s) => document.querySelector(s).scrollLeft > 0, `${list} > .table-responsive`);
  await page.context().close();
});
