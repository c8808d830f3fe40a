// The sign-in page, the password-change popup and the main page in a real browser, against
// portal-server on its own demo database.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  launchBrowser, openSession, ready, click, fill, dialog, closeDialog, popup, closePopup, sel, signIn,
} from './support/harness.mjs';
import { startPortal } from './support/portal.mjs';

// Demo users changed for these tests before the server opens the database.
const XSS_NAME = '<script>window.__xss=1</script>';
const SETUP_SQL = [
  "update usuario set trocar_prim_acesso = 'S' where nome = 'DIEGO';",
  `update usuario set nome = '${XSS_NAME}' where nome = 'CARLA';`,
];
// NOME names a file that does not exist, with markup in its name.
const MISSING_DATABASE = '/nao/existe/<img src=x onerror="window.__xss=2">.fdb';

const USER = ['Form_Login', 'Edit_UserName'];
const PASSWORD = ['Form_Login', 'Edit_Password'];
const LOGIN = ['Form_Login', 'Button_Login'];
const NEW_PASSWORD = ['frmTrocaSenha', 'Edit_Password'];
const REPEAT_PASSWORD = ['frmTrocaSenha', 'Edit_Password1'];
const CONFIRM = ['frmTrocaSenha', 'Button_Login'];
const MENU = sel('frmMain', 'MainMenu1');

let portal;
let broken;
let browser;

before(async () => {
  [portal, broken] = await Promise.all([
    startPortal({ sql: SETUP_SQL }),
    startPortal({ loginIniNome: MISSING_DATABASE }),
  ]);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await portal?.stop();
  await broken?.stop();
});

const xss = (page) => page.evaluate(() => window.__xss);

test('the sign-in page shows its title, logo and inputs, and no side menu', async () => {
  const page = await openSession(browser, portal.url);
  assert.equal(await page.title(), 'Brisquen Automação Comercial');
  assert.equal(await page.getAttribute(sel(...USER), 'placeholder'), 'Usuário');
  assert.equal(await page.getAttribute(sel(...PASSWORD), 'type'), 'password');
  assert.equal(await page.getAttribute(sel(...PASSWORD), 'placeholder'), 'Senha');
  const logo = page.locator(sel('Form_Login', 'Image_Logo'));
  await page.waitForFunction((s) => document.querySelector(s)?.complete, sel('Form_Login', 'Image_Logo'));
  assert.deepEqual(await logo.evaluate((img) => [img.naturalWidth, img.naturalHeight]), [179, 55]);
  assert.equal(await page.locator(MENU).count(), 0);
  await page.context().close();
});

test('a wrong password marks both inputs, the password with the message', async () => {
  const page = await openSession(browser, portal.url);
  await signIn(page, 'ANA', 'errada');
  await page.locator(`${sel(...PASSWORD)}.is-invalid`).waitFor();
  assert.match(await page.getAttribute(sel(...USER), 'class'), /is-invalid/);
  const feedback = page.locator(`${sel(...PASSWORD)} ~ .invalid-feedback`);
  assert.equal((await feedback.innerText()).trim(), 'Usuário e\\ou senha inválidos');
  assert.equal(await page.locator(`${sel(...USER)} ~ .invalid-feedback`).count(), 0);
  assert.equal(await page.locator('.wf-dialog').count(), 0);
  assert.equal(await page.inputValue(sel(...USER)), 'ANA');
  await page.context().close();
});

test('a blank user name never reaches the server', async () => {
  for (const user of ['', '   ']) {
    const page = await openSession(browser, portal.url);
    const sent = [];
    // The page's socket is open already: watch it from a fresh one.
    page.on('websocket', (ws) => ws.on('framesent', (f) => sent.push(String(f.payload))));
    await page.reload();
    await ready(page);
    await signIn(page, user, 'ana123');
    await page.locator(`${sel(...USER)}.is-invalid`).waitFor();
    // A later click shows the socket works and that the blank one was never sent.
    await signIn(page, 'ANA', 'errada');
    await page.locator(`${sel(...PASSWORD)}.is-invalid`).waitFor();
    const clicks = sent.filter((f) => f.includes('Form_Login-Button_Login'));
    assert.equal(clicks.length, 1, `user ${JSON.stringify(user)}: ${clicks.join('\n')}`);
    assert.ok(clicks[0].includes('errada'));
    await page.context().close();
  }
});

test('a first-access user changes the password in the popup and reaches the main page', async () => {
  const page = await openSession(browser, portal.url);
  await signIn(page, 'BRUNO', 'bruno1');
  const box = await popup(page, 'frmTrocaSenha');
  assert.equal((await box.locator('.modal-title').innerText()).trim(), 'Trocar Senha');
  assert.equal(await page.getAttribute(sel(...NEW_PASSWORD), 'placeholder'), 'Nova Senha');
  assert.equal(await page.getAttribute(sel(...REPEAT_PASSWORD), 'placeholder'), 'Repita a Senha');
  assert.equal(await page.getAttribute(sel(...REPEAT_PASSWORD), 'type'), 'password');

  // No more than six characters can be typed.
  await page.locator(sel(...NEW_PASSWORD)).pressSequentially('abcdefgh');
  assert.equal(await page.inputValue(sel(...NEW_PASSWORD)), 'abcdef');

  const refused = [
    ['abc', 'abd', 'As senhas informadas não são iguais.'],
    ['ab', 'ab', 'As nova senha  precisa ter no mínimo 3 caracteres.'],
  ];
  for (const [first, second, warning] of refused) {
    await fill(page, NEW_PASSWORD, first);
    await fill(page, REPEAT_PASSWORD, second);
    await click(page, CONFIRM);
    assert.equal((await dialog(page)).kind, 'warning');
    // The text as sent (innerText would fold the two blanks of the second warning).
    assert.equal(await page.locator('.wf-dialog .wf-dialog-text').textContent(), warning);
    await closeDialog(page);
    assert.equal(await box.count(), 1);
  }

  await fill(page, NEW_PASSWORD, 'xyz');
  await fill(page, REPEAT_PASSWORD, 'xyz');
  await click(page, CONFIRM);
  await page.locator(MENU).waitFor();
  assert.equal(await page.locator('[data-wf-popup="frmTrocaSenha"]').count(), 0);
  await page.context().close();

  // The new password is stored and no popup asks again.
  const again = await openSession(browser, portal.url);
  await signIn(again, 'BRUNO', 'xyz');
  await again.locator(MENU).waitFor();
  await again.context().close();
});

test('closing the password popup warns and does not sign in', async () => {
  const page = await openSession(browser, portal.url);
  for (let attempt = 0; attempt < 2; attempt++) {
    await signIn(page, 'DIEGO', 'diego1');
    await popup(page, 'frmTrocaSenha');
    await closePopup(page, 'frmTrocaSenha');
    assert.deepEqual(await dialog(page), { kind: 'warning', text: 'Realize a troca da senha' });
    await closeDialog(page);
    assert.equal(await page.locator(MENU).count(), 0);
    assert.equal(await page.locator(sel(...LOGIN)).count(), 1);
  }
  await page.context().close();
});

test('an unreachable database gives the connection error dialog, its text escaped', async () => {
  const page = await openSession(browser, broken.url);
  await signIn(page, 'ANA', 'ana123');
  const { kind, text } = await dialog(page);
  assert.equal(kind, 'error');
  assert.ok(text.startsWith('Erro na conexão com BD\n'), text);
  assert.ok(text.includes(MISSING_DATABASE), text);
  assert.equal(await page.locator('.wf-dialog img').count(), 0);
  assert.equal(await xss(page), undefined);
  await closeDialog(page);
  assert.equal(await page.locator(MENU).count(), 0);
  await page.context().close();
});

test('after sign-in: side menu, the dashboard cards and both charts', async () => {
  const page = await openSession(browser, portal.url);
  await signIn(page, 'ANA', 'ana123');
  await page.locator(MENU).waitFor();

  const entries = (await page.locator(`${MENU} .nav-link`).allInnerTexts()).map((t) => t.trim());
  for (const caption of ['Inicio', 'Clientes', 'Financeiro', 'Relatórios']) {
    assert.ok(entries.includes(caption), `${caption} in ${entries}`);
  }
  assert.ok(!entries.includes('Liberações'), `${entries}`);
  assert.equal(await page.locator(sel('frmMain', 'CoreModules1')).count(), 0);

  assert.equal(await page.locator('.box.primary, .box.secundary').count(), 6);
  const charts = await page.waitForFunction(() => {
    const bar = window.Chart?.getChart('GraficoRecebimentosAno');
    const horizontal = window.Chart?.getChart('GraficoBarraHorizontal');
    return bar && horizontal && { labels: bar.data.labels, axis: horizontal.options.indexAxis };
  });
  const { labels, axis } = await charts.jsonValue();
  assert.equal(labels.length, 13);
  assert.equal(labels[0], 'Dez');
  assert.equal(labels[12], 'Dez');
  assert.equal(axis, 'y');

  // "Inicio" shows the main page again, charts included.
  await click(page, sel('frmMain', 'Module11'));
  await page.locator(MENU).waitFor();
  await page.waitForFunction(() => window.Chart?.getChart('GraficoRecebimentosAno'));
  assert.deepEqual(page.__errors ?? [], []);
  await page.context().close();
});

test('a user name with markup from the database stays text', async () => {
  const page = await openSession(browser, portal.url);
  await signIn(page, XSS_NAME, 'errada');
  await page.locator(`${sel(...PASSWORD)}.is-invalid`).waitFor();
  assert.equal(await page.inputValue(sel(...USER)), XSS_NAME);

  await signIn(page, XSS_NAME, 'carla1');
  await page.locator(MENU).waitFor();
  assert.equal(await xss(page), undefined);
  await page.context().close();
});

test('SIGTERM after a sign-in stops the server by itself', async () => {
  const own = await startPortal();
  try {
    const page = await openSession(browser, own.url);
    await signIn(page, 'ANA', 'ana123');
    await page.waitForSelector(MENU);
    await page.context().close();
    const exited = new Promise((resolve) => own.proc.once('exit', (code, signal) => resolve({ code, signal })));
    own.proc.kill('SIGTERM');
    // The harness would fall back to SIGKILL after 5 s; a clean stop exits with code 0.
    const killer = setTimeout(() => own.proc.kill('SIGKILL'), 15000);
    const result = await exited;
    clearTimeout(killer);
    assert.deepEqual(result, { code: 0, signal: null });
  } finally {
    await own.stop();
  }
});
