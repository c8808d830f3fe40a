// Two whole tasks done with the keyboard alone (Tab, Shift+Tab, Enter, Space, Esc and typing;
// no mouse or touch press on the page): paying bills up to the PIX popup and closing it, and
// registering a customer whose city is chosen in the city popup.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedPortalAndBrowser } from './support/portal.mjs';
import {
  ready, sel, waitText, waitValue,
} from './support/harness.mjs';
import {
  countPointerPresses, focused, focusInside, focusRingShown, pointerPresses, tabTo,
} from './support/a11y.mjs';

const DESKTOP = { viewport: { width: 1366, height: 768 } };

const shared = sharedPortalAndBrowser();

// A new session whose page counts pointer presses, signed in by keyboard.
async function signInByKeyboard() {
  const context = await shared.browser.newContext({ locale: 'pt-BR', timezoneId: 'America/Sao_Paulo', ...DESKTOP });
  const page = await context.newPage();
  await countPointerPresses(page);
  await page.goto(shared.portal.url);
  await ready(page);
  await tabTo(page, sel('Form_Login', 'Edit_UserName'));
  await page.keyboard.type('ANA');
  await tabTo(page, sel('Form_Login', 'Edit_Password'));
  await page.keyboard.type('ana123');
  await tabTo(page, sel('Form_Login', 'Button_Login'));
  await page.keyboard.press('Enter');
  await page.locator(sel('frmMain', 'Financeiro')).waitFor();
  await ready(page);
  return page;
}

// Presses a key on the control with the focus and waits until the server handled it.
async function press(page, key) {
  await page.keyboard.press(key);
  await ready(page);
}

test('by keyboard: sign in, open the receivables, tick a bill, open the PIX popup and close it', async () => {
  const page = await signInByKeyboard();
  const grid = sel('frmContasCli', 'dbgFinan');
  const pix = '[data-wf-popup="frmPagPix"]';

  await tabTo(page, sel('frmMain', 'Financeiro'));
  assert.ok(await focusRingShown(page), 'focus ring on the menu entry');
  await press(page, 'Enter');
  await page.locator(`${grid} [data-wf-tick="1"]`).waitFor();

  // Rows are reached with Tab and walked with the arrows; the first check box is ticked with Space.
  await tabTo(page, `${grid} tr[data-wf-row]`);
  assert.ok(await focusRingShown(page), 'focus ring on the row');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(page), 'frmContasCli-dbgFinan-row2');
  await press(page, 'Space');
  await page.locator(`${grid} tr[data-wf-row="2"][aria-current="true"]`).waitFor();
  assert.equal(await focused(page), 'frmContasCli-dbgFinan-row2');
  await tabTo(page, `${grid} [data-wf-tick="1"]`, { back: true });
  await press(page, 'Space');
  await page.waitForFunction((s) => document.querySelector(s).checked, `${grid} [data-wf-tick="1"]`);

  await tabTo(page, sel('frmContasCli', 'btnPagar'));
  assert.ok(await focusRingShown(page), 'focus ring on PAGAR');
  await press(page, 'Enter');
  await page.locator(pix).waitFor();
  await page.waitForFunction((s) => document.querySelector(s)?.getAttribute('src')?.startsWith('data:'),
    sel('frmPagPix', 'imgPIX'));
  assert.equal(await page.getAttribute(pix, 'role'), 'dialog');
  assert.equal(await page.getAttribute(pix, 'aria-modal'), 'true');

  // The focus went into the popup and stays there, both ways round.
  assert.ok(await focusInside(page, pix), `focus on ${await focused(page)}`);
  for (const key of ['Tab', 'Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
    await page.keyboard.press(key);
    assert.ok(await focusInside(page, pix), `after ${key} focus on ${await focused(page)}`);
  }

  // Esc closes it, and the focus is back on PAGAR.
  await press(page, 'Escape');
  await page.locator(pix).waitFor({ state: 'detached' });
  assert.equal(await focused(page), 'frmContasCli-btnPagar');
  assert.equal(await pointerPresses(page), 0);
  await page.context().close();
});

test('by keyboard: register a customer, choosing the city in the city popup', async () => {
  const page = await signInByKeyboard();
  const cad = (c) => sel('frmCadCliente', c);
  const city = '[data-wf-popup="frmPesqCidade"]';
  const name = `CLIENTE DO TECLADO ${Date.now() % 100000}`;

  await tabTo(page, sel('frmMain', 'AppModule21'));
  await press(page, 'Enter');
  await page.locator(sel('frmClientes', 'dbgListaCli')).waitFor();
  await tabTo(page, sel('frmClientes', 'cxButton_Novo'));
  await press(page, 'Enter');
  await page.locator(cad('edNome')).waitFor();

  await tabTo(page, cad('edCNPJ_CPF'));
  await page.keyboard.type('529.982.247-25');
  await tabTo(page, cad('edNome'));
  await page.keyboard.type(name);

  // The city button opens the popup with the focus in its search input.
  await tabTo(page, cad('btnCid'));
  await press(page, 'Enter');
  await page.locator(city).waitFor();
  assert.equal(await focused(page), 'frmPesqCidade-Edit_Buscar');
  await page.keyboard.type('CURI');
  await tabTo(page, sel('frmPesqCidade', 'btBuscar'));
  await press(page, 'Enter');
  // The search puts the focus on the list's row; Enter there chooses it as a double click does.
  await page.waitForFunction(() => document.activeElement?.matches('tr[data-wf-row]') &&
    document.activeElement.textContent.includes('CURITIBA'));
  await press(page, 'Enter');
  await page.locator(city).waitFor({ state: 'detached' });
  await waitValue(page, cad('edtCidade'), 'CURITIBA');
  assert.equal(await focused(page), 'frmCadCliente-btnCid');

  await tabTo(page, cad('cxButton_salvar'));
  await press(page, 'Enter');
  await page.locator('.wf-dialog').waitFor();
  assert.ok(await page.evaluate(() => document.activeElement.matches('.wf-dialog [data-wf-dlg]')),
    `focus on ${await focused(page)}`);
  assert.equal((await page.locator('.wf-dialog-text').innerText()).trim(), 'Cadastro Realizado.');
  // Esc answers the dialog as its OK does; the save disabled "Salvar", so the focus goes on to
  // the next button.
  await press(page, 'Escape');
  await page.locator('.wf-dialog').waitFor({ state: 'detached' });
  assert.equal(await focused(page), 'frmCadCliente-btnFinanceiro');

  // Back in the list, the new customer is found with the city chosen.
  await tabTo(page, cad('cxButton_sair'));
  await press(page, 'Enter');
  await page.locator(sel('frmClientes', 'dbgListaCli')).waitFor();
  await tabTo(page, sel('frmClientes', 'Edit_Buscar'));
  await page.keyboard.type(name);
  await tabTo(page, sel('frmClientes', 'cxButton_Buscar'));
  await press(page, 'Enter');
  await waitText(page, sel('frmClientes', 'dbgListaCli'), name);
  const row = page.locator(`${sel('frmClientes', 'dbgListaCli')} tbody tr`, { hasText: name });
  assert.equal(await row.count(), 1);
  assert.match(await row.innerText(), /CURITIBA/);
  assert.equal(await pointerPresses(page), 0);
  await page.context().close();
});
