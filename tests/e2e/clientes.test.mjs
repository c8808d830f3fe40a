// The customer list, the registration screen with its lookups, the city popup and the accounts
// tab in a real browser, against a real portal-server on its own demo database and its own
// doubles of the company registry, the postal-code service and the payment API.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { startPortal } from './support/portal.mjs';
import {
  click, closeDialog, closePopup, dblclickRow, dialog, fill, gridRows, launchBrowser,
  openSession, popup, ready, reconnect, repoRoot, sel, startServer, tempDir, tickRow, toast, waitValue, signIn,
} from './support/harness.mjs';

const LIST = 'frmClientes';
const CAD = 'frmCadCliente';
const CITY = 'frmPesqCidade';

let doubles = [];
let tls;
let portal;
let browser;

async function startDouble(script, args) {
  return startServer(process.execPath, [path.join(repoRoot, 'tools', script), ...args], {
    portPattern: /listening on https?:\/\/127\.0\.0\.1:(\d+)/,
  });
}

before(async () => {
  tls = tempDir('clientes-tls-');
  // One test CA for both lookup doubles (each would make its own when started together).
  execFileSync(path.join(repoRoot, 'tools', 'make-test-cert.sh'), [tls.dir], { stdio: 'ignore' });
  const [cnpj, cep, pay] = await Promise.all([
    startDouble('lookup-double.mjs', ['--service', 'cnpj', '--tls-dir', tls.dir, '--port', '0']),
    startDouble('lookup-double.mjs', ['--service', 'cep', '--tls-dir', tls.dir, '--port', '0']),
    startDouble('payment-api-double.mjs', ['--port', '0', '--confirm-after', '1']),
  ]);
  doubles = [cnpj, cep, pay];
  // The server reads these settings from its environment.
  Object.assign(process.env, {
    PORTAL_CNPJ_SERVICE_URL: `https://127.0.0.1:${cnpj.port}`,
    PORTAL_CEP_SERVICE_URL: `https://127.0.0.1:${cep.port}`,
    PORTAL_CA_FILE: path.join(tls.dir, 'ca.pem'),
    PORTAL_PAYMENT_HOME_PAGE: `http://127.0.0.1:${pay.port}/`,
    PORTAL_PAYMENT_FALLBACK_HOST: '127.0.0.1',
    PORTAL_PIX_POLL_MS: '200',
  });
  // One demo city goes missing, so that the postal-code lookup has one to add.
  // One customer gets a number of cash registers that is not whole, to see it kept.
  portal = await startPortal({
    sql: [
      "delete from cidades where nome = 'MANAUS';",
      "update clientes set nome = 'CLIENTE DO CAIXA', qtd_cx_tef = 2.5, tef_ativo = 1 where codigo = " +
        "(select min(codigo) from clientes where cod_convenio = 6 and codigo > 1);",
    ],
  });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await portal?.stop();
  await Promise.all(doubles.map((d) => d.stop()));
  tls?.cleanup();
});

const value = (page, form, ctl) => page.inputValue(sel(form, ctl));
const selectedText = (page, form, ctl) =>
  page.$eval(sel(form, ctl), (s) => (s.selectedIndex >= 0 ? s.options[s.selectedIndex].text : ''));

async function signedIn() {
  const page = await openSession(browser, portal.url);
  await signIn(page, 'ANA', 'ana123');
  await page.locator(sel('frmMain', 'AppModule21')).waitFor();
  return page;
}

async function openList(page) {
  await click(page, ['frmMain', 'AppModule21']);
  await page.locator(sel(LIST, 'dbgListaCli')).waitFor();
}

async function newCustomer(page) {
  await click(page, [LIST, 'cxButton_Novo']);
  await page.locator(sel(CAD, 'edNome')).waitFor();
}

// Text of a cell of the list (1-based row; column 0 holds the "Ações" button).
const cell = (page, row, col) =>
  page.locator(`${sel(LIST, 'dbgListaCli')} tr[data-wf-row="${row}"] td`).nth(col).innerText();

async function search(page, textValue, situation) {
  await fill(page, [LIST, 'Edit_Buscar'], textValue);
  if (situation !== undefined) {
    await page.selectOption(sel(LIST, 'cmbSituacao'), { label: situation });
    await ready(page);
  }
  await click(page, [LIST, 'cxButton_Buscar']);
}

async function expectDialog(page, kind, textValue) {
  const d = await dialog(page);
  assert.deepEqual([d.kind, d.text], [kind, textValue]);
  await closeDialog(page);
}

function today() {
  const d = new Date();
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

test('the list searches by name and by code and opens the customer', async () => {
  const page = await signedIn();
  await openList(page);
  assert.equal(await page.title(), 'Busca de Clientes');
  assert.equal(await selectedText(page, LIST, 'cmbSituacao'), 'CLIENTE NORMAL');
  assert.ok((await gridRows(page, [LIST, 'dbgListaCli']).count()) > 0);
  const code = (await cell(page, 1, 1)).trim();
  const name = (await cell(page, 1, 2)).trim();

  await search(page, name.slice(1, 8).toLowerCase());
  assert.ok((await gridRows(page, [LIST, 'dbgListaCli']).count()) >= 1);
  await search(page, code);
  assert.equal(await gridRows(page, [LIST, 'dbgListaCli']).count(), 1);

  // The row's "Ações" button opens it as "Cadastro" does.
  await click(page, `${sel(LIST, 'dbgListaCli')} tr[data-wf-row="1"] [data-wf-gbtn]`);
  await page.locator(sel(CAD, 'edNome')).waitFor();
  assert.equal(await page.title(), 'Cadastro de cliente');
  assert.equal(await value(page, CAD, 'edCodigo'), code);
  assert.equal(await value(page, CAD, 'edNome'), name);
  assert.match(await page.locator(`label[for="${CAD}-ckCadastro"]`).innerText(), /Editar Cadastro/);
  assert.equal(await page.isChecked(sel(CAD, 'ckCadastro')), false);
  assert.equal(await page.isDisabled(sel(CAD, 'edNome')), true);
  assert.equal(await page.isDisabled(sel(CAD, 'cxButton_salvar')), true);
  // Reseller 6 may not move its customers to another reseller.
  assert.equal(await page.isDisabled(sel(CAD, 'dblookConvenio')), true);

  await click(page, [CAD, 'cxButton_sair']);
  await page.locator(sel(LIST, 'dbgListaCli')).waitFor();
  await page.context().close();
});

test('Novo shows an empty ticked record of the user\'s own reseller', async () => {
  const page = await signedIn();
  await openList(page);
  await newCustomer(page);
  assert.match(await page.locator(`label[for="${CAD}-ckCadastro"]`).innerText(), /Novo Cadastro/);
  assert.equal(await page.isChecked(sel(CAD, 'ckCadastro')), true);
  assert.equal(await page.isDisabled(sel(CAD, 'edNome')), false);
  assert.equal(await value(page, CAD, 'edCodigo'), '');
  assert.equal(await value(page, CAD, 'edNome'), '');
  assert.equal(await value(page, CAD, 'edtCidade'), '');
  assert.equal(await value(page, CAD, 'edMensalidade'), 'R$ 0,00');
  assert.equal(await value(page, CAD, 'edVlrImplantacao'), 'R$ 0,00');
  assert.equal(await value(page, CAD, 'edValorTEF'), 'R$ 0,00');
  assert.equal(await value(page, CAD, 'edQtdCaixa'), '0,00');
  assert.equal(await value(page, CAD, 'edDataAtiva'), '1899-12-30');
  assert.equal(await value(page, CAD, 'edDataTEFAtivo'), today());
  assert.equal(await selectedText(page, CAD, 'cbSituacao'), 'CLIENTE NORMAL');
  assert.equal(await page.$eval(sel(CAD, 'dblookConvenio'), (s) => s.value), '6');
  await page.context().close();
});

test('the save refuses a bad tax number and a short name, then inserts the customer', async () => {
  const page = await signedIn();
  await openList(page);
  await newCustomer(page);

  await fill(page, [CAD, 'edCNPJ_CPF'], '529.982.247-24');
  await fill(page, [CAD, 'edNome'], 'CLIENTE NOVO DO TESTE');
  await click(page, [CAD, 'cxButton_salvar']);
  await expectDialog(page, 'warning', 'CPF/CNPJ inválido.');

  await fill(page, [CAD, 'edCNPJ_CPF'], '529.982.247-25');
  await fill(page, [CAD, 'edNome'], 'AB');
  await click(page, [CAD, 'cxButton_salvar']);
  await expectDialog(page, 'warning', 'Nome inválido.');

  // An amount that is no number is refused rather than stored as zero.
  await fill(page, [CAD, 'edNome'], 'cliente novo do teste');
  await fill(page, [CAD, 'edMensalidade'], 'doze reais');
  await click(page, [CAD, 'cxButton_salvar']);
  await page.locator(`${sel(CAD, 'edMensalidade')}.is-invalid`).waitFor();
  assert.equal((await page.locator(`${sel(CAD, 'edMensalidade')} ~ .invalid-feedback`).innerText()).trim(),
    'Valor inválido.');
  assert.equal(await page.isChecked(sel(CAD, 'ckCadastro')), true);

  await fill(page, [CAD, 'edEndereco'], 'rua das flores com um nome de rua bem comprido demais para a coluna');
  await fill(page, [CAD, 'edMensalidade'], 'R$ 1.234,50');
  await click(page, [CAD, 'cxButton_salvar']);
  await expectDialog(page, 'information', 'Cadastro Realizado.');
  assert.equal(await page.isChecked(sel(CAD, 'ckCadastro')), false);
  assert.equal(await page.isDisabled(sel(CAD, 'edNome')), true);

  await click(page, [CAD, 'cxButton_sair']);
  await search(page, 'CLIENTE NOVO DO TESTE');
  assert.equal(await gridRows(page, [LIST, 'dbgListaCli']).count(), 1);
  assert.equal((await cell(page, 1, 2)).trim(), 'CLIENTE NOVO DO TESTE');
  assert.equal((await cell(page, 1, 4)).trim(), 'RUA DAS FLORES COM UM NOME DE RUA BEM COMPRIDO DEM');

  await click(page, [LIST, 'cxButton_Editar']);
  await page.locator(sel(CAD, 'edNome')).waitFor();
  assert.equal(await value(page, CAD, 'edCNPJ_CPF'), '52998224725');
  assert.equal(await value(page, CAD, 'edMensalidade'), 'R$ 1.234,50');
  // The number of cash registers, left untouched, was stored as 1.
  assert.equal(await value(page, CAD, 'edQtdCaixa'), '1');
  await page.context().close();
});

test('a monthly fee beyond the money range is refused like any text that is no amount; nothing is saved', async () => {
  const page = await signedIn();
  await openList(page);
  await newCustomer(page);
  await fill(page, [CAD, 'edCNPJ_CPF'], '111.444.777-35');
  await fill(page, [CAD, 'edNome'], 'CLIENTE VALOR ENORME');
  for (const enorme of ['999999999999999', '922.337.203.685.477,59']) {
    await fill(page, [CAD, 'edMensalidade'], enorme);
    await click(page, [CAD, 'cxButton_salvar']);
    await page.locator(`${sel(CAD, 'edMensalidade')}.is-invalid`).waitFor();
    assert.equal((await page.locator(`${sel(CAD, 'edMensalidade')} ~ .invalid-feedback`).innerText()).trim(),
      'Valor inválido.', enorme);
    assert.equal(await page.locator('.wf-dialog').count(), 0);
    assert.equal(await page.isChecked(sel(CAD, 'ckCadastro')), true);
  }
  await click(page, [CAD, 'cxButton_sair']);
  await search(page, 'CLIENTE VALOR ENORME');
  assert.equal(await gridRows(page, [LIST, 'dbgListaCli']).count(), 0);
  await page.context().close();
});

test('the largest event a page sends, the registration with every field full of two-byte letters, is taken', async (t) => {
  const page = await signedIn();
  await openList(page);
  await newCustomer(page);
  await page.check(sel(CAD, 'ckTEF'));  // opens the TEF fields to typing
  await page.locator(`${sel(CAD, 'edQtdCaixa')}:not([readonly])`).waitFor();
  let largest = 0;
  page.on('websocket', (ws) => ws.on('framesent', (f) => { largest = Math.max(largest, Buffer.byteLength(f.payload)); }));
  await reconnect(page);
  // Every field at its length limit, typed but not yet sent: the save click carries them all.
  const fields = await page.evaluate(() => {
    const inputs = [...document.querySelectorAll('[data-wf-in][maxlength]')]
      .filter((el) => !el.disabled && !el.readOnly && (el.tagName === 'TEXTAREA' || ['text', 'search', 'tel', 'email'].includes(el.type)));
    for (const el of inputs) {
      el.value = 'ç'.repeat(el.maxLength);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    }
    return inputs.length;
  });
  await click(page, [CAD, 'cxButton_salvar']);
  await dialog(page);
  assert.equal(await page.evaluate(() => window.webform.connected), true);
  t.diagnostic(`${fields} fields, largest event ${largest} bytes`);
  assert.ok(fields >= 16 && largest > 10000, `${fields} fields, ${largest} bytes`);
  await page.context().close();
});

test('a search longer than any name or tax number finds no customer, without an error', async () => {
  const page = await signedIn();
  await openList(page);
  for (const longa of ['ANA '.repeat(2500), '9'.repeat(30)]) {
    await search(page, longa);
    assert.equal(await gridRows(page, [LIST, 'dbgListaCli']).count(), 0, longa.slice(0, 12));
    assert.equal(await page.locator('.wf-dialog').count(), 0, longa.slice(0, 12));
  }
  await page.context().close();
});

test('an edited customer is saved with "Cadastro Alterado." and keeps an untouched number of cash registers', async () => {
  const page = await signedIn();
  await openList(page);
  const reopen = async () => {
    await search(page, 'CLIENTE DO CAIXA', 'TODOS');
    await click(page, [LIST, 'cxButton_Editar']);
    await page.locator(sel(CAD, 'edNome')).waitFor();
  };
  await reopen();
  assert.equal(await value(page, CAD, 'edQtdCaixa'), '2,50');
  assert.equal(await page.isChecked(sel(CAD, 'ckTEF')), true);

  await click(page, [CAD, 'ckCadastro']);
  assert.equal(await page.isDisabled(sel(CAD, 'edFone1')), false);
  await fill(page, [CAD, 'edFone1'], '(41) 3333-4444');
  await click(page, [CAD, 'cxButton_salvar']);
  await expectDialog(page, 'information', 'Cadastro Alterado.');
  await click(page, [CAD, 'cxButton_sair']);
  await reopen();
  assert.equal(await value(page, CAD, 'edFone1'), '(41) 3333-4444');
  assert.equal(await value(page, CAD, 'edQtdCaixa'), '2,50');

  for (const [typed, shown] of [['3', '3'], ['x', '1']]) {
    await click(page, [CAD, 'ckCadastro']);
    await fill(page, [CAD, 'edQtdCaixa'], typed);
    await click(page, [CAD, 'cxButton_salvar']);
    await expectDialog(page, 'information', 'Cadastro Alterado.');
    await click(page, [CAD, 'cxButton_sair']);
    await reopen();
    assert.equal(await value(page, CAD, 'edQtdCaixa'), shown);
  }
  await page.context().close();
});

test('the CNPJ lookup fills the names, the address and the city from the registry', async () => {
  const page = await signedIn();
  await openList(page);
  await newCustomer(page);

  await fill(page, [CAD, 'edCNPJ_CPF'], '529.982.247-25');
  await click(page, [CAD, 'btnBuscaCNPJ']);
  const t = await toast(page);
  assert.deepEqual([t.kind, t.text], ['error', 'Essea consulta funciona apenas para CNPJ']);
  assert.match(t.position, /top-0/);
  assert.match(t.position, /end-0/);

  await fill(page, [CAD, 'edCNPJ_CPF'], '12.345.678/0001-95');
  await click(page, [CAD, 'btnBuscaCNPJ']);
  await page.waitForFunction((s) => document.querySelector(s).value !== '', sel(CAD, 'edRazao'));
  assert.equal(await value(page, CAD, 'edRazao'), 'PADARIA E CONFEITARIA PAO DOURADO LTDA');
  assert.equal(await value(page, CAD, 'edNome'), 'PAO DOURADO');
  assert.equal(await value(page, CAD, 'edtCidade'), 'CURITIBA');
  assert.notEqual(await value(page, CAD, 'edEndereco'), '');
  await page.context().close();
});

test('the CEP lookup of an unknown city inserts it and selects it', async () => {
  const page = await signedIn();
  await openList(page);
  await newCustomer(page);

  // The lookup's own message: a toast in this session, the CEP as typed.
  await fill(page, [CAD, 'edCep'], '99999-999');
  await click(page, [CAD, 'btnCEP']);
  const t = await toast(page);
  assert.deepEqual([t.kind, t.text], ['error', 'O CEP 99999999 Não foi localizado !']);
  assert.match(t.position, /top-0/);
  assert.match(t.position, /end-0/);
  assert.equal(await value(page, CAD, 'edEndereco'), '');

  // Accented small letters stay small: "Praça da Sé" becomes "PRAçA DA Sé".
  await fill(page, [CAD, 'edCep'], '01001-000');
  await click(page, [CAD, 'btnCEP']);
  await page.waitForFunction((s) => document.querySelector(s).value !== '', sel(CAD, 'edtCidade'));
  assert.equal(await value(page, CAD, 'edEndereco'), 'PRAçA DA Sé');
  assert.equal(await value(page, CAD, 'edBairro'), 'Sé');

  await fill(page, [CAD, 'edCep'], '69005-040');
  await click(page, [CAD, 'btnCEP']);
  await page.waitForFunction((s) => document.querySelector(s).value === 'MANAUS', sel(CAD, 'edtCidade'));
  assert.equal(await value(page, CAD, 'edEndereco'), 'AVENIDA EDUARDO RIBEIRO');
  assert.equal(await value(page, CAD, 'edBairro'), 'CENTRO');

  // Saved with the new city, the list shows it.
  await fill(page, [CAD, 'edCNPJ_CPF'], '11.222.333/0001-81');
  await fill(page, [CAD, 'edNome'], 'CLIENTE DO CEP NOVO');
  await click(page, [CAD, 'cxButton_salvar']);
  await expectDialog(page, 'information', 'Cadastro Realizado.');
  await click(page, [CAD, 'cxButton_sair']);
  await search(page, 'CLIENTE DO CEP NOVO');
  assert.equal((await cell(page, 1, 3)).trim(), 'MANAUS');
  await page.context().close();
});

test('the city popup picks a city by double click; closing it changes nothing', async () => {
  const page = await signedIn();
  await openList(page);
  await newCustomer(page);

  await click(page, [CAD, 'btnCid']);
  await popup(page, CITY);
  await fill(page, [CITY, 'Edit_Buscar'], 'CURI');
  await click(page, [CITY, 'btBuscar']);
  assert.equal(await gridRows(page, [CITY, 'dbgListaCid']).count(), 1);
  await dblclickRow(page, [CITY, 'dbgListaCid'], 1);
  // The popup hides with the double click's update; the city comes with the update of the
  // click that opened the popup, which may arrive later.
  await page.locator(`[data-wf-popup="${CITY}"]`).waitFor({ state: 'hidden' });
  await waitValue(page, [CAD, 'edtCidade'], 'CURITIBA');

  await click(page, [CAD, 'btnCid']);
  await popup(page, CITY);
  await fill(page, [CITY, 'Edit_Buscar'], 'SANT');
  await click(page, [CITY, 'btBuscar']);
  await closePopup(page, CITY);
  assert.equal(await value(page, CAD, 'edtCidade'), 'CURITIBA');
  await page.context().close();
});

test('Financeiro lists the customer\'s bills and pays the ticked ones by PIX', async () => {
  const page = await signedIn();
  await openList(page);
  await search(page, '', 'TODOS');
  // A customer with an overdue bill: the first one whose accounts tab lists pending bills.
  const rows = await gridRows(page, [LIST, 'dbgListaCli']).count();
  let found = false;
  for (let r = 1; r <= rows && !found; r++) {
    await click(page, `${sel(LIST, 'dbgListaCli')} tr[data-wf-row="${r}"] [data-wf-gbtn]`);
    await page.locator(sel(CAD, 'btnFinanceiro')).waitFor();
    const code = await value(page, CAD, 'edCodigo');
    await click(page, [CAD, 'btnFinanceiro']);
    await page.locator(sel(CAD, 'dbgFinan')).waitFor({ state: 'visible' });
    const bills = gridRows(page, [CAD, 'dbgFinan']);
    if ((await bills.count()) > 0) {
      found = true;
      for (const c of await page.locator(`${sel(CAD, 'dbgFinan')} tbody tr td:nth-child(2)`).allInnerTexts())
        assert.equal(c.trim(), code);
      assert.notEqual(await value(page, CAD, 'edPendente'), 'R$ 0,00');
      await tickRow(page, [CAD, 'dbgFinan'], 1);
      await click(page, [CAD, 'btnPagar']);
      await popup(page, 'frmPagPix');
      // Once confirmed, the popup hides the payment fields and shows only the picture.
      await page.waitForFunction(([img, status]) => document.querySelector(img) && !document.querySelector(status),
        [sel('frmPagPix', 'imgPIX'), sel('frmPagPix', 'edtStatus')], { timeout: 20000 });
      await closePopup(page, 'frmPagPix');
      await expectDialog(page, 'information', 'PAGAMENTO CONFIRMADO');
      await click(page, [CAD, 'btnSairConta']);
      await page.locator(sel(CAD, 'edNome')).waitFor({ state: 'visible' });
    } else {
      await click(page, [CAD, 'btnSairConta']);
      await click(page, [CAD, 'cxButton_sair']);
      await page.locator(sel(LIST, 'dbgListaCli')).waitFor();
    }
  }
  assert.ok(found, 'no customer with pending bills in the demo');
  await page.context().close();
});

test('after the registration screen freed the shared popups, other pages create them again', async () => {
  const page = await signedIn();
  // The receivables screen nests the PIX popup first; the registration screen then frees it.
  await click(page, ['frmMain', 'Financeiro']);
  await page.locator(sel('frmContasCli', 'dbgFinan')).waitFor();
  await openList(page);
  await newCustomer(page);
  await click(page, [CAD, 'cxButton_sair']);
  await page.locator(sel(LIST, 'dbgListaCli')).waitFor();

  await click(page, ['frmMain', 'Financeiro']);
  await page.locator(sel('frmContasCli', 'dbgFinan')).waitFor();
  assert.ok((await gridRows(page, ['frmContasCli', 'dbgFinan']).count()) > 0);
  await tickRow(page, ['frmContasCli', 'dbgFinan'], 1);
  await click(page, ['frmContasCli', 'btnPagar']);
  await popup(page, 'frmPagPix');
  await closePopup(page, 'frmPagPix');
  // The double may have confirmed the charge before the popup closed: then the receivables
  // screen says so in a dialog, which is not what this test is about.
  if (await page.locator('.wf-dialog').count() > 0) await closeDialog(page);

  // A new registration screen has its city popup again.
  await openList(page);
  await newCustomer(page);
  await click(page, [CAD, 'btnCid']);
  await popup(page, CITY);
  assert.ok((await gridRows(page, [CITY, 'dbgListaCid']).count()) > 0);
  await closePopup(page, CITY);
  await page.context().close();
});
