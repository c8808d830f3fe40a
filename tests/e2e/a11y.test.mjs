// Every screen and state of the portal checked with axe-core at desktop (1366 px), phone (390 px)
// and zoomed (320 px: 1280 px at 400 %) width: sign-in, the password-change popup, message dialogs and toasts, the dashboard,
// the open phone menu, the customer list (also after a search that finds nothing), the registration screen with both its tabs, the city
// popup, the receivables, the PIX popup and both report screens. None may show a violation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedPortalAndBrowser } from './support/portal.mjs';
import {
  click, closeDialog, closePopup, dialog, fill, openSession, popup, ready, sel,
  signIn, tickRow, toast,
} from './support/harness.mjs';
import { axeViolations } from './support/a11y.mjs';

const DEVICES = {
  1366: { viewport: { width: 1366, height: 768 } },
  390: { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 },
  320: { viewport: { width: 320, height: 640 } },
};

const shared = sharedPortalAndBrowser();

// The open phone menu, once Bootstrap has finished sliding it in.
async function openPhoneMenu(page) {
  await page.click('#wf-side-toggle');
  await page.locator('#wf-side.show:not(.showing)').waitFor();
  await page.locator('.offcanvas-backdrop.show').waitFor();
}

// The side menu back in its place (beside the page) or hidden (on a phone), done sliding.
async function menuClosed(page) {
  await page.locator('#wf-side:not(.show):not(.showing):not(.hiding)').waitFor({ state: 'attached' });
  await page.locator('.offcanvas-backdrop').waitFor({ state: 'detached' });
}

// A side-menu entry, through the phone menu's toggle where the menu hides behind it; an entry of
// a submenu after opening its group.
async function menu(page, entry, group) {
  if (await page.isVisible('#wf-side-toggle')) await openPhoneMenu(page);
  if (group && !(await page.isVisible(`#frmMain-${entry}`))) {
    await page.click(`#frmMain-${group}`);
    await page.locator(`#frmMain-${entry}`).waitFor({ state: 'visible' });
  }
  await click(page, `#frmMain-${entry}`);
  await menuClosed(page);
}

for (const [width, device] of Object.entries(DEVICES)) {
  test(`no axe-core violation on any screen or state at ${width} px`, async () => {
    const found = {};
    const check = async (page, state) => {
      const v = await axeViolations(page);
      if (v.length) found[state] = v;
    };

    // Sign-in, and sign-in refused (inputs marked invalid with their message).
    let page = await openSession(shared.browser, shared.portal.url, device);
    await check(page, 'sign-in');
    await signIn(page, 'ANA', 'wrong');
    await page.locator(`${sel('Form_Login', 'Edit_Password')}.is-invalid`).waitFor();
    await check(page, 'sign-in refused');
    await page.context().close();

    // A first-access user gets the password-change popup; closing it gives a warning dialog.
    page = await openSession(shared.browser, shared.portal.url, device);
    await signIn(page, 'BRUNO', 'bruno1');
    await popup(page, 'frmTrocaSenha');
    await check(page, 'password-change popup');
    await closePopup(page, 'frmTrocaSenha');
    await dialog(page);
    await check(page, 'message dialog over the sign-in');
    await closeDialog(page);
    await page.context().close();

    // The dashboard, with both charts drawn.
    page = await openSession(shared.browser, shared.portal.url, device);
    await signIn(page, 'ANA', 'ana123');
    await page.waitForFunction(() => document.querySelectorAll('.webchart canvas').length === 2);
    await check(page, 'dashboard');
    if (await page.isVisible('#wf-side-toggle')) {
      await openPhoneMenu(page);
      await page.click('#frmMain-Modules1');
      await page.locator('#frmMain-menuRelContas').waitFor({ state: 'visible' });
      await check(page, 'phone menu open');
      await page.click('#wf-side .btn-close');
      await menuClosed(page);
    }

    // Customers: the list, a new registration (both tabs), a refused save, the city popup.
    await menu(page, 'AppModule21');
    await page.locator(sel('frmClientes', 'dbgListaCli')).waitFor();
    await check(page, 'customer list');
    await fill(page, ['frmClientes', 'Edit_Buscar'], 'NINGUEM COM ESTE NOME');
    await click(page, ['frmClientes', 'cxButton_Buscar']);
    await page.locator(`${sel('frmClientes', 'dbgListaCli')} tbody tr[data-wf-row]`).first().waitFor({ state: 'detached' });
    await check(page, 'customer list, nothing found');
    await click(page, ['frmClientes', 'cxButton_Novo']);
    await page.locator(sel('frmCadCliente', 'edNome')).waitFor();
    await check(page, 'registration');
    await click(page, ['frmCadCliente', 'cxButton_salvar']);
    await dialog(page);
    await check(page, 'message dialog on the registration');
    await closeDialog(page);
    await click(page, ['frmCadCliente', 'btnCid']);
    await popup(page, 'frmPesqCidade');
    await check(page, 'city popup');
    await closePopup(page, 'frmPesqCidade');
    await click(page, ['frmCadCliente', 'btnFinanceiro']);
    await page.locator(sel('frmCadCliente', 'dbgFinan')).waitFor();
    await check(page, 'registration, accounts tab');
    await click(page, ['frmCadCliente', 'btnSairConta']);
    await click(page, ['frmCadCliente', 'cxButton_sair']);

    // Receivables and the PIX popup with its QR code.
    await menu(page, 'Financeiro');
    await page.locator(`${sel('frmContasCli', 'dbgFinan')} [data-wf-tick="1"]`).waitFor();
    await check(page, 'receivables');
    await tickRow(page, ['frmContasCli', 'dbgFinan'], 1);
    await click(page, ['frmContasCli', 'btnPagar']);
    await popup(page, 'frmPagPix');
    await page.waitForFunction((s) => document.querySelector(s)?.getAttribute('src')?.startsWith('data:'),
      sel('frmPagPix', 'imgPIX'));
    await check(page, 'PIX popup');
    await closePopup(page, 'frmPagPix');

    // The receivables report: an empty period gives a toast.
    await menu(page, 'menuRelContas', 'Modules1');
    await page.locator(sel('frmDadosRel', 'cxButton_salvar')).waitFor();
    await check(page, 'receivables report');
    await fill(page, ['frmDadosRel', 'dtIni'], '2030-01-02');
    await fill(page, ['frmDadosRel', 'dtFim'], '2030-01-01');
    await page.locator(sel('frmDadosRel', 'cxButton_salvar')).click();
    const told = await toast(page);
    assert.equal(await page.getAttribute('.wf-toast', 'role'), 'status');
    await page.waitForFunction((t) => document.getElementById('wf-live')?.textContent.includes(t), told.text);
    await check(page, 'toast');

    // The customer report, before and with its preview.
    await ready(page);
    await menu(page, 'menuRelClientes', 'Modules1');
    await page.locator(sel('frmDadosRelCli', 'cxButton_salvar')).waitFor();
    await check(page, 'customer report');
    await click(page, ['frmDadosRelCli', 'cxButton_salvar']);
    await page.locator(`${sel('frmDadosRelCli', 'mHtml')} object`).waitFor({ state: 'attached' });
    await check(page, 'customer report with its preview');
    await page.context().close();

    assert.deepEqual(found, {});
  });
}
