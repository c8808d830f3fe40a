// Static files in a real browser against the portal: every answer of the main path (sign-in,
// dashboard, the side menu's pages, a reload) is a success, the text files come compressed,
// the chart library comes only with the page that shows charts, and a reload asks the server
// for nothing but the page itself.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { ready, click, signIn, repoRoot } from './support/harness.mjs';
import { sharedPortalAndBrowser, startPortal } from './support/portal.mjs';

const shared = sharedPortalAndBrowser(startPortal);

// The code points of the icons shown, by font weight (900 solid, 400 regular).
function iconsShown(page) {
  return page.$$eval('i[class*="fa-"]', (icons) => icons.map((i) => {
    const before = getComputedStyle(i, '::before');
    const text = before.content.replace(/^"|"$/g, '');
    return { weight: before.fontWeight, code: text.codePointAt(0), cls: i.className };
  }).filter((x) => x.code));
}

// The code points the served icon fonts have glyphs for (fontTools, which the build uses).
function fontCodes(file) {
  const out = execFileSync('/usr/bin/python3', ['-c',
    'import sys; from fontTools.ttLib import TTFont; print(" ".join(map(str, TTFont(sys.argv[1]).getBestCmap())))',
    path.join(repoRoot, 'wwwroot/vendor/webfonts', file)], { encoding: 'utf8' });
  return new Set(out.trim().split(' ').map(Number));
}

// Answers Chrome got from the network (cache hits left out), as { path, status, encoding }.
async function watchAnswers(context, page) {
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  const answers = [];
  const cached = new Set();
  cdp.on('Network.requestServedFromCache', (e) => {
    cached.add(e.requestId);
    const at = answers.findIndex((a) => a.id === e.requestId);
    if (at >= 0) answers.splice(at, 1);
  });
  cdp.on('Network.responseReceived', (e) => {
    if (e.type === 'WebSocket' || e.response.fromDiskCache || e.response.fromPrefetchCache ||
      cached.has(e.requestId) || !e.response.url.startsWith('http')) return;
    const headers = Object.fromEntries(Object.entries(e.response.headers).map(([k, v]) => [k.toLowerCase(), v]));
    answers.push({
      id: e.requestId,
      path: new URL(e.response.url).pathname,
      status: e.response.status,
      encoding: headers['content-encoding'] || '',
      type: headers['content-type'] || '',
    });
  });
  return answers;
}

const chartsDrawn = (page) => page.waitForFunction(() => window.Chart &&
  document.querySelectorAll('.webchart canvas').length >= 2 &&
  [...document.querySelectorAll('.webchart canvas')].every((c) => window.Chart.getChart(c)), null, { timeout: 20000 });

test('the main path answers no error, sends text compressed and loads Chart.js only for charts', async () => {
  const context = await shared.browser.newContext({ locale: 'pt-BR' });
  const page = await context.newPage();
  const answers = await watchAnswers(context, page);
  await page.goto(shared.portal.url);
  await ready(page);
  // Browsers ask for /favicon.ico on their own when a page names no icon (headless Chromium
  // does not): the page's icon and that address both answer.
  const icon = await page.getAttribute('link[rel="icon"]', 'href');
  assert.match(icon ?? '', /^\/favicon\.ico\?v=/);
  assert.deepEqual(await page.evaluate((href) => Promise.all([href, '/favicon.ico'].map(
    (u) => fetch(u).then((r) => r.status))), icon), [200, 200]);
  assert.ok(!answers.some((a) => a.path.includes('chart.umd')), 'no chart library on the sign-in page');

  const icons = [];
  await signIn(page, 'ANA', 'ana123');
  await chartsDrawn(page);
  icons.push(...await iconsShown(page));
  for (const item of ['AppModule21', 'Financeiro', 'Module11']) {
    await click(page, ['frmMain', item]);
    icons.push(...await iconsShown(page));
  }
  await chartsDrawn(page);

  const failed = answers.filter((a) => a.status >= 400);
  assert.deepEqual(failed.map((a) => `${a.status} ${a.path}`), [], 'answers with an error status');
  for (const a of answers.filter((x) => /javascript|css/.test(x.type)))
    assert.equal(a.encoding, 'br', `${a.path} compressed for a browser that accepts brotli`);
  assert.equal(answers.filter((a) => a.path.includes('chart.umd')).length, 1, 'Chart.js loaded once, with the charts');
  // The icon fonts are cut down to the icons the sources name: every icon shown has its glyph.
  const faces = { 900: fontCodes('fa-solid-900.woff2'), 400: fontCodes('fa-regular-400.woff2') };
  assert.ok(icons.length > 10, `icons seen: ${icons.length}`);
  const missing = icons.filter((i) => !faces[i.weight]?.has(i.code)).map((i) => i.cls);
  assert.deepEqual(missing, [], 'icons without a glyph in the served font');
  assert.deepEqual(page.__errors || [], []);
  await context.close();
});

test('a reload with a warm cache asks the server for the page only', async () => {
  const context = await shared.browser.newContext({ locale: 'pt-BR' });
  const page = await context.newPage();
  await page.goto(shared.portal.url);
  await ready(page);
  await signIn(page, 'ANA', 'ana123');
  await chartsDrawn(page);
  const answers = await watchAnswers(context, page);
  await page.reload();
  await ready(page);
  await chartsDrawn(page);
  assert.deepEqual(answers.map((a) => `${a.status} ${a.path}`), ['200 /']);
  await context.close();
});
