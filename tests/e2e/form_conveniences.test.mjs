// What users of any web form expect: Enter in a field presses its form's own button, password
// managers know the sign-in inputs, the lookup buttons show their icon, and the PIX copy button
// puts the code on the clipboard (or selects it where the browser refuses the clipboard).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedPortalAndBrowser } from './support/portal.mjs';
import {
  click, dialog, fill, openSession, popup, ready, sel, signIn, tickRow,
} from './support/harness.mjs';
import { axeViolations } from './support/a11y.mjs';

const DESKTOP = { viewport: { width: 1366, height: 768 } };
const USER = sel('Form_Login', 'Edit_UserName');
const PASSWORD = sel('Form_Login', 'Edit_Password');
const LIST = 'frmClientes';
const CAD = 'frmCadCliente';
const CITY = 'frmPesqCidade';
const PIX = 'frmPagPix';

const shared = sharedPortalAndBrowser();

// Types into the input (which takes the focus) and presses Enter there.
async function typeAndEnter(page, selector, value) {
  await page.fill(selector, value);
  await page.focus(selector);
  await page.keyboard.press('Enter');
}

const signedIn = (page) => page.locator(sel('frmMain', 'Financeiro')).waitFor();

async function openCustomers(page) {
  await click(page, sel('frmMain', 'AppModule21'));
  await page.locator(sel(LIST, 'dbgListaCli')).waitFor();
}

const origin = () => shared.portal.url.replace(/\/$/, '');

// Events the page has sent to the server so far.
const sentEvents = (page) => page.evaluate(() => window.webform.seq);

test('Enter in the password field signs in; with a blank password it only marks the input', async () => {
  let page = await openSession(shared.browser, shared.portal.url, DESKTOP);
  await page.fill(USER, 'ANA');
  await typeAndEnter(page, PASSWORD, 'ana123');
  await signedIn(page);
  await page.context().close();

  // Enter in the user field too, and the validation group still keeps a blank password back.
  page = await openSession(shared.browser, shared.portal.url, DESKTOP);
  const before = await sentEvents(page);
  await typeAndEnter(page, USER, 'ANA');
  await page.locator(`${PASSWORD}.is-invalid`).waitFor();
  assert.equal(await sentEvents(page), before);
  await page.fill(PASSWORD, 'ana123');
  await page.focus(USER);
  await page.keyboard.press('Enter');
  await signedIn(page);
  await page.context().close();
});

test('Enter in "Repita a Senha" presses the popup\'s confirm button', async () => {
  const page = await openSession(shared.browser, shared.portal.url, DESKTOP);
  await page.fill(USER, 'BRUNO');
  await typeAndEnter(page, PASSWORD, 'bruno1');
  await popup(page, 'frmTrocaSenha');
  await page.fill(sel('frmTrocaSenha', 'Edit_Password'), 'abc');
  await typeAndEnter(page, sel('frmTrocaSenha', 'Edit_Password1'), 'abd');
  const d = await dialog(page);
  assert.deepEqual([d.kind, d.text], ['warning', 'As senhas informadas não são iguais.']);
  // The page's Login behind the popup was not pressed again: the popup is still the one open.
  assert.equal(await page.locator('[data-wf-popup="frmTrocaSenha"]').count(), 1);
  await page.context().close();
});

test('Enter in the customer list\'s search field runs Buscar; elsewhere on a page without a default button it sends nothing', async () => {
  const page = await openSession(shared.browser, shared.portal.url, DESKTOP);
  await signIn(page, 'ANA', 'ana123');
  await openCustomers(page);
  const grid = sel(LIST, 'dbgListaCli');
  // The name of the third customer listed: after the search it is the only kind of row left.
  const name = (await page.locator(`${grid} tr[data-wf-row="3"] td`).nth(2).innerText()).trim();
  assert.ok(name.length > 3, name);
  await typeAndEnter(page, sel(LIST, 'Edit_Buscar'), name);
  await page.waitForFunction(([g, n]) => {
    const rows = [...document.querySelectorAll(`${g} tbody tr[data-wf-row]`)];
    return rows.length > 0 && rows.every((r) => r.textContent.includes(n)) &&
      !window.webform.busy;
  }, [grid, name]);

  // The registration has no default button: Enter in its name field sends nothing.
  await click(page, [LIST, 'cxButton_Novo']);
  await page.locator(sel(CAD, 'edNome')).waitFor();
  const before = await sentEvents(page);
  await typeAndEnter(page, sel(CAD, 'edNome'), 'CLIENTE DO ENTER');
  await ready(page);
  assert.equal(await sentEvents(page), before);
  await page.context().close();
});

test('Enter in the city popup\'s search field searches the cities', async () => {
  const page = await openSession(shared.browser, shared.portal.url, DESKTOP);
  await signIn(page, 'ANA', 'ana123');
  await openCustomers(page);
  await click(page, [LIST, 'cxButton_Novo']);
  await click(page, [CAD, 'btnCid']);
  await popup(page, CITY);
  await typeAndEnter(page, sel(CITY, 'Edit_Buscar'), 'CURI');
  await page.waitForFunction((g) => {
    const rows = [...document.querySelectorAll(`${g} tbody tr[data-wf-row]`)];
    return rows.length > 0 && rows.every((r) => r.textContent.includes('CURITIBA'));
  }, sel(CITY, 'dbgListaCid'));
  await page.context().close();
});

test('password managers: username and current-password at sign-in, new-password in the change popup', async () => {
  const page = await openSession(shared.browser, shared.portal.url, DESKTOP);
  assert.equal(await page.getAttribute(USER, 'autocomplete'), 'username');
  assert.equal(await page.getAttribute(PASSWORD, 'autocomplete'), 'current-password');
  await signIn(page, 'BRUNO', 'bruno1');
  await popup(page, 'frmTrocaSenha');
  for (const input of ['Edit_Password', 'Edit_Password1'])
    assert.equal(await page.getAttribute(sel('frmTrocaSenha', input), 'autocomplete'), 'new-password', input);
  await page.context().close();
});

test('the CNPJ and CEP lookup buttons show the search icon, keep their name and have a tooltip', async () => {
  const page = await openSession(shared.browser, shared.portal.url, DESKTOP);
  await signIn(page, 'ANA', 'ana123');
  await openCustomers(page);
  await click(page, [LIST, 'cxButton_Novo']);
  for (const [button, name] of [['btnBuscaCNPJ', 'Consultar CNPJ'], ['btnCEP', 'Consultar CEP']]) {
    const b = sel(CAD, button);
    assert.equal(await page.getAttribute(b, 'aria-label'), name);
    assert.equal(await page.getAttribute(b, 'title'), name);
    assert.equal((await page.innerText(b)).trim(), '', 'no caption');
    // The same icon as the city button, drawn: a glyph of the icon font with a width.
    const icon = await page.evaluate((s) => {
      const i = document.querySelector(`${s} i`);
      if (!i) return null;
      return {
        classes: i.className, hidden: i.getAttribute('aria-hidden'), width: i.getBoundingClientRect().width,
        glyph: getComputedStyle(i, '::before').content,
      };
    }, b);
    assert.ok(icon, `${button} has an icon`);
    assert.match(icon.classes, /\bfa-search\b/);
    assert.equal(icon.hidden, 'true');
    assert.ok(icon.width > 0, `${button} icon width ${icon.width}`);
    assert.notEqual(icon.glyph, 'none');
    assert.equal(icon.glyph, await page.evaluate((s) =>
      getComputedStyle(document.querySelector(`${s} i`), '::before').content, sel(CAD, 'btnCid')));
  }
  assert.deepEqual(await axeViolations(page), []);
  await page.context().close();
});

// Signs in, ticks the first bill of the receivables and opens the PIX popup with its code.
async function openPixPopup(page) {
  await signIn(page, 'ANA', 'ana123');
  await click(page, sel('frmMain', 'Financeiro'));
  await page.locator(`${sel('frmContasCli', 'dbgFinan')} [data-wf-tick="1"]`).waitFor();
  await tickRow(page, ['frmContasCli', 'dbgFinan'], 1);
  await click(page, ['frmContasCli', 'btnPagar']);
  await popup(page, PIX);
  await page.waitForFunction((s) => document.querySelector(s)?.value.startsWith('000201'), sel(PIX, 'edPixCopiaCola'));
  return page.inputValue(sel(PIX, 'edPixCopiaCola'));
}

test('the PIX copy button puts the code on the clipboard and says so', async () => {
  const page = await openSession(shared.browser, shared.portal.url, DESKTOP);
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: origin() });
  const code = await openPixPopup(page);
  // Whatever was on the clipboard before (an earlier charge's code) is replaced.
  await page.evaluate(() => navigator.clipboard.writeText('000201 código antigo'));
  const before = await sentEvents(page);
  await page.click(sel(PIX, 'btnPix'));
  await page.locator('#wf-copy-note', { hasText: 'Código copiado.' }).waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), code);
  assert.equal(await sentEvents(page), before, 'the copy needs no server event');
  assert.deepEqual(await axeViolations(page), []);
  await page.context().close();
});

test('without granted permissions the copy still reaches the clipboard (Chromium allows writing on a click)', async () => {
  const page = await openSession(shared.browser, shared.portal.url, DESKTOP);
  const code = await openPixPopup(page);
  await page.click(sel(PIX, 'btnPix'));
  await page.locator('#wf-copy-note', { hasText: 'Código copiado.' }).waitFor();
  // Reading it back needs the permission to read.
  await page.context().grantPermissions(['clipboard-read'], { origin: origin() });
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), code);
  await page.context().close();
});

test('where the browser refuses the clipboard, the copy button selects the code for the user', async () => {
  const page = await openSession(shared.browser, shared.portal.url, DESKTOP);
  const code = await openPixPopup(page);
  // This page's browser context refuses writing to the clipboard.
  const target = await page.context().newCDPSession(page);
  const { targetInfo } = await target.send('Target.getTargetInfo');
  const cdp = await shared.browser.newBrowserCDPSession();
  await cdp.send('Browser.setPermission', {
    permission: { name: 'clipboard-write' }, setting: 'denied', origin: origin(),
    browserContextId: targetInfo.browserContextId,
  });
  await page.click(sel(PIX, 'btnPix'));
  await page.locator('#wf-copy-note', { hasText: 'selecionado' }).waitFor();
  const selected = await page.evaluate((s) => {
    const el = document.querySelector(s);
    return document.activeElement === el ? el.value.slice(el.selectionStart, el.selectionEnd) : null;
  }, sel(PIX, 'edPixCopiaCola'));
  assert.equal(selected, code);
  assert.deepEqual(await axeViolations(page), []);
  await cdp.detach();
  await page.context().close();
});
