// Page updates that carry only what changed: after many random clicks across the portal's
// screens (and a dropped connection on the way), the page the browser built from edits is the
// page a fresh whole render gives, as text and as DOM, and most updates were edits smaller than
// the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedPortalAndBrowser, startPortal } from './support/portal.mjs';
import { ready, reconnect, signIn, sel } from './support/harness.mjs';

const shared = sharedPortalAndBrowser(startPortal);

// Applies edits [keep, remove, insert, ...] as the page script does.
function applyEdits(html, edits) {
  let out = '';
  let at = 0;
  for (let i = 0; i + 2 < edits.length; i += 3) {
    out += html.slice(at, at + edits[i]) + edits[i + 2];
    at += edits[i] + edits[i + 1];
  }
  return out + html.slice(at);
}

// Follows a page's WebSocket messages as the page does: the HTML it holds (and the last render
// of its 3 most recent forms, by name), and the sizes of the updates that came whole and as
// edits.
function followPage(page) {
  const seen = { html: null, name: undefined, kept: new Map(), whole: [], edits: [], back: 0, broken: 0, log: [], sockets: 0, hellos: 0 };
  const keep = (name, html) => {
    if (name !== undefined) seen.name = name;
    if (seen.name === undefined || html === null) return;
    seen.kept.delete(seen.name);
    seen.kept.set(seen.name, html);
    while (seen.kept.size > 3) seen.kept.delete(seen.kept.keys().next().value);
  };
  page.on('websocket', (ws) => {
    seen.log.push('connected');
    seen.sockets += 1;
    // A page asks for the whole page again (a second hello) only when edits did not fit.
    ws.on('framesent', ({ payload }) => { if (JSON.parse(String(payload)).t === 'hello') seen.hellos += 1; });
    ws.on('framereceived', ({ payload }) => {
      const msg = JSON.parse(String(payload));
      if (msg.html !== undefined) {
        seen.html = msg.html;
        seen.kept.clear();
        seen.name = undefined;
        keep(msg.k, msg.html);
        seen.whole.push(payload.length);
        seen.log.push(`whole ${payload.length}`);
      } else if (msg.edit !== undefined) {
        const base = msg.b === undefined ? seen.html : seen.kept.get(msg.b);
        const html = base === null || base === undefined ? null : applyEdits(base, msg.edit);
        if (html === null || html.length !== msg.n) seen.broken += 1;
        if (msg.b !== undefined) seen.back += 1;
        seen.html = html;
        keep(msg.k, html);
        seen.edits.push({ size: payload.length, page: html === null ? 0 : html.length });
        seen.log.push(`edits ${payload.length}${msg.b === undefined ? '' : ' of ' + msg.b}`);
      }
    });
  });
  return seen;
}

// The page's content with what scripts, Bootstrap and this test (its pick marks) set on the
// client aside.
function normalisedRoot(page) {
  return page.evaluate(() => {
    const root = document.getElementById('wf-root').cloneNode(true);
    root.querySelectorAll('[data-test-pick]').forEach((el) => el.removeAttribute('data-test-pick'));
    root.querySelectorAll('canvas').forEach((c) => { c.removeAttribute('style'); c.removeAttribute('width'); c.removeAttribute('height'); });
    return root.innerHTML;
  });
}

// A small deterministic random sequence.
function randomFrom(seed) {
  let s = seed;
  return (n) => {
    s = (s * 1103515245 + 12345) % 2147483648;
    return s % n;
  };
}

const MENU = ['Module11', 'AppModule21', 'Financeiro'].map((m) => sel('frmMain', m));

// The controls a user may click on the page shown: the menu, rows and pages of lists, tabs,
// and the customer list's search with a random text.
async function randomStep(page, random) {
  const candidates = await page.evaluate(() => {
    const visible = (el) => el.offsetParent !== null && !el.closest('.disabled') && !el.disabled;
    const out = [];
    document.querySelectorAll('#wf-root [data-wf-row] td:last-child, #wf-root [data-wf-page], #wf-root [data-wf-tab]')
      .forEach((el, i) => { if (visible(el)) { el.setAttribute('data-test-pick', String(i)); out.push(`[data-test-pick="${i}"]`); } });
    return out;
  });
  const search = await page.locator(sel('frmClientes', 'Edit_Buscar')).count();
  const choice = random(MENU.length + candidates.length + (search ? 2 : 0));
  if (choice < MENU.length) {
    await page.click(MENU[choice]);
  } else if (choice < MENU.length + candidates.length) {
    await page.click(candidates[choice - MENU.length]);
  } else {
    const words = ['', 'a', 'CLIENTE', 'LTDA', 'xyz', '1'];
    await page.fill(sel('frmClientes', 'Edit_Buscar'), words[random(words.length)]);
    await page.click(sel('frmClientes', 'cxButton_Buscar'));
  }
  await ready(page);
  // A message box a click may bring goes away with its OK.
  const dialogs = page.locator('.wf-dialog [data-wf-dlg]');
  while (await dialogs.count()) {
    await dialogs.last().click();
    await ready(page);
  }
}

test('after random clicks the page built from edits is the page a whole render gives', async () => {
  const context = await shared.browser.newContext({ locale: 'pt-BR', timezoneId: 'America/Sao_Paulo' });
  const page = await context.newPage();
  page.on('pageerror', (e) => { page.__errors = (page.__errors || []).concat(String(e)); });
  const seen = followPage(page);
  await page.goto(shared.portal.url);
  await ready(page);
  await signIn(page, 'ANA', 'ana123');
  await page.locator(sel('frmMain', 'Module11')).waitFor();
  const random = randomFrom(20);
  for (let step = 0; step < 60; step += 1) {
    await randomStep(page, random);
    if (step === 30) await reconnect(page);
  }
  // A second page of the same session gets the whole page on its hello.
  const fresh = await page.context().newPage();
  const freshSeen = followPage(fresh);
  await fresh.goto(shared.portal.url);
  await ready(fresh);
  await fresh.waitForFunction(() => !!document.getElementById('wf-root').querySelector('#frmMain-Module11'));
  await ready(page);

  assert.equal(seen.broken, 0, seen.log.join(' '));
  assert.equal(seen.hellos, seen.sockets, 'the page never had to ask for the whole page again');
  assert.ok(freshSeen.html, 'the fresh page got the whole page');
  assert.equal(seen.html, freshSeen.html, 'the HTML built from edits is the whole render');
  assert.equal(await normalisedRoot(page), await normalisedRoot(fresh), 'the DOM is the same');
  assert.equal(await page.title(), await fresh.title());

  // Most updates came as edits, each smaller than the page it made.
  assert.ok(seen.edits.length >= 30, seen.log.join(' '));
  for (const e of seen.edits) assert.ok(e.size < e.page, `edits of ${e.size} bytes for a page of ${e.page}`);
  // Going back to a form shown shortly before came as edits of that form's last render.
  assert.ok(seen.back >= 5, seen.log.join(' '));
  assert.deepEqual(page.__errors || [], []);
  await page.context().close();
});
