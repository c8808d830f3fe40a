// Inputs longer than their limit, in a real browser against portal-server: the sign-in user name
// takes at most the 50 characters of usuario.NOME, the browser stops there, and a page that
// sends more anyway (its limit taken away) shows the server's cut value afterwards.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, ready, click, fill, sel } from './support/harness.mjs';
import { sharedPortalAndBrowser, startPortal } from './support/portal.mjs';

const USER = sel('Form_Login', 'Edit_UserName');
const PASSWORD = sel('Form_Login', 'Edit_Password');
const LOGIN = ['Form_Login', 'Button_Login'];

const shared = sharedPortalAndBrowser(startPortal);

// 300 characters, accented and outside the BMP among them; its first 50 are what the server keeps.
const LONG = 'ÁÉ😀'.repeat(100);
const FIRST_50 = [...LONG].slice(0, 50).join('');

// What the page shows in the user name and what the server rendered there last.
const shown = (page) => page.inputValue(USER);
const rendered = (page) => page.getAttribute(USER, 'value');

test('the sign-in inputs carry the columns\' length and the browser stops typing there', async () => {
  const page = await openSession(shared.browser, shared.portal.url);
  assert.equal(await page.getAttribute(USER, 'maxlength'), '50');
  assert.equal(await page.getAttribute(PASSWORD, 'maxlength'), '50');
  await fill(page, ['Form_Login', 'Edit_UserName'], 'X'.repeat(300));
  await fill(page, ['Form_Login', 'Edit_Password'], 'senha');
  await click(page, LOGIN);
  await page.locator(`${PASSWORD}.is-invalid`).waitFor();
  assert.equal(await shown(page), 'X'.repeat(50));
  assert.equal(await rendered(page), 'X'.repeat(50));
  await page.context().close();
});

test('a value sent past the limit shows cut to what the server keeps', async () => {
  const page = await openSession(shared.browser, shared.portal.url);
  await fill(page, ['Form_Login', 'Edit_Password'], 'senha');
  // Twice: the second time the server already holds the cut value, so its render is unchanged.
  for (let round = 1; round <= 2; round++) {
    await page.evaluate((s) => document.querySelector(s).removeAttribute('maxlength'), USER);
    await page.click(USER);
    await page.keyboard.press('Control+A');
    await page.keyboard.insertText(LONG);  // as a paste: one input event
    assert.equal(await shown(page), LONG, `round ${round}: the browser took the whole text`);
    await click(page, LOGIN);
    await page.waitForFunction((s) => [...document.querySelector(s).value].length === 50, USER);
    assert.equal(await shown(page), FIRST_50, `round ${round}`);
    assert.equal(await rendered(page), FIRST_50, `round ${round}`);
    assert.equal(await page.getAttribute(USER, 'maxlength'), '50');
  }
  await page.context().close();
});
