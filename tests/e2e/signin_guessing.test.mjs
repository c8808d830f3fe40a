// Password guessing and session identity at sign-in, in a real browser against portal-server:
// repeated failures are answered later and later with the usual message, the right password
// still signs in, and the signed-in session no longer answers to the cookie it had before.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, reconnect, sel, signIn } from './support/harness.mjs';
import { sharedPortalAndBrowser, startPortal } from './support/portal.mjs';

// The delay step of these tests: failures 4, 5, 6, ... of a name wait 300, 600, 1200 ms, ...
const STEP_MS = 300;
const FREE_FAILURES = 3;

const USER = ['Form_Login', 'Edit_UserName'];
const PASSWORD = ['Form_Login', 'Edit_Password'];
const LOGIN = ['Form_Login', 'Button_Login'];
const MENU = sel('frmMain', 'MainMenu1');

const shared = sharedPortalAndBrowser(() => startPortal({ loginDelayMs: STEP_MS }));

async function expectWrongCredentials(page, what) {
  await page.locator(`${sel(...PASSWORD)}.is-invalid`).waitFor();
  assert.match(await page.getAttribute(sel(...USER), 'class'), /is-invalid/, what);
  const feedback = page.locator(`${sel(...PASSWORD)} ~ .invalid-feedback`);
  assert.equal((await feedback.innerText()).trim(), 'Usuário e\\ou senha inválidos', what);
  assert.equal(await page.locator('.wf-dialog').count(), 0, what);
}

const sessionCookie = async (page) =>
  (await page.context().cookies()).find((c) => c.name === 'wfsid')?.value;

test('a user name longer than its column is an unknown user, not a database error', async () => {
  const page = await openSession(shared.browser, shared.portal.url);
  await signIn(page, 'A'.repeat(60), 'qualquer');
  await expectWrongCredentials(page, '60 characters');
  await page.context().close();
});

test('wrong passwords are answered later and later with the same message; the right one still signs in with a new session id', async () => {
  const page = await openSession(shared.browser, shared.portal.url);
  const planted = await sessionCookie(page);
  assert.match(planted, /^[0-9a-f]{32}$/);

  const attempts = 6;
  const started = Date.now();
  for (let i = 1; i <= attempts; i += 1) {
    await signIn(page, 'ANA', `errada${i}`);
    await expectWrongCredentials(page, `attempt ${i}`);
  }
  // Attempt k cannot be answered before the delays of the failures before it have passed.
  let least = 0;
  for (let failures = FREE_FAILURES; failures < attempts; failures += 1) {
    least += STEP_MS * 2 ** (failures - FREE_FAILURES);
  }
  const took = Date.now() - started;
  assert.ok(took >= least, `${attempts} wrong passwords took ${took} ms, less than ${least} ms`);

  // No lock-out: the right password signs in, only later.
  await signIn(page, 'ANA', 'ana123');
  await page.locator(MENU).waitFor();

  // The session has a new id (the page fetches its cookie); the page keeps working across a
  // reconnect with it.
  let renewed;
  for (let i = 0; i < 100 && (!renewed || renewed === planted); i += 1) {
    renewed = await sessionCookie(page);
    if (renewed === planted) await new Promise((r) => setTimeout(r, 50));
  }
  assert.match(renewed, /^[0-9a-f]{32}$/);
  assert.notEqual(renewed, planted);
  await reconnect(page);
  await page.locator(MENU).waitFor();

  // The id known before sign-in opens nothing but a new sign-in page.
  const other = await shared.browser.newContext({ locale: 'pt-BR' });
  const u = new URL(shared.portal.url);
  await other.addCookies([{ name: 'wfsid', value: planted, domain: u.hostname, path: '/' }]);
  const intruder = await other.newPage();
  await intruder.goto(shared.portal.url);
  await intruder.locator(sel(...LOGIN)).waitFor();
  assert.equal(await intruder.locator(MENU).count(), 0);
  assert.notEqual((await other.cookies()).find((c) => c.name === 'wfsid')?.value, planted);
  await other.close();
  await page.context().close();
});
