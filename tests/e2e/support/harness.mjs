// Browser-test harness: starts a server executable on a free port, drives Debian's Chromium
// through playwright-core, and knows how pages of the web-form layer behave (busy state,
// dialogs, toasts, popups, grids). See tests/e2e/README.md.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const buildDir = process.env.BUILD_DIR ? path.resolve(repoRoot, process.env.BUILD_DIR) : path.join(repoRoot, 'build');

export const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// A fresh temporary folder, removed by the returned cleanup.
export function tempDir(prefix = 'e2e-') {
  const base = process.env.PORTAL_TEST_TMP || tmpdir();
  const dir = mkdtempSync(path.join(base, prefix));
  return { dir, cleanup: () => rmSync(dir, { recursive: true, force: true }) };
}

// Starts `executable` (absolute, or relative to the build folder) and waits until it prints its
// port on stdout (a line matching portPattern, by default "PORT 12345").
// Returns { port, url, proc, output(), stop() }.
export async function startServer(executable, args = [], options = {}) {
  const exe = path.isAbsolute(executable) ? executable : path.join(buildDir, executable);
  if (!existsSync(exe)) throw new Error(`server executable not built: ${exe}`);
  const portPattern = options.portPattern || /\bPORT (\d+)\b/;
  const proc = spawn(exe, args, {
    cwd: options.cwd || repoRoot,
    env: { ...process.env, ...(options.env || {}) },
    stdio: [options.stdin === undefined ? 'ignore' : 'pipe', 'pipe', 'pipe'],
  });
  if (options.stdin !== undefined) { proc.stdin.write(options.stdin); proc.stdin.end(); }
  let out = '';
  let err = '';
  proc.stderr.on('data', (d) => { err += d; });
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no port from ${exe} in time\nstdout: ${out}\nstderr: ${err}`)), options.startTimeoutMs || 30000);
    proc.stdout.on('data', (d) => {
      out += d;
      const m = out.match(portPattern);
      if (m) { clearTimeout(timer); resolve(Number(m[1])); }
    });
    proc.on('exit', (code) => { clearTimeout(timer); reject(new Error(`${exe} ended (${code}) before listening\nstdout: ${out}\nstderr: ${err}`)); });
  });
  proc.removeAllListeners('exit');
  return {
    port,
    url: `http://127.0.0.1:${port}/`,
    proc,
    output: () => ({ stdout: out, stderr: err }),
    stop: () => new Promise((resolve) => {
      if (proc.exitCode !== null || proc.signalCode !== null) { resolve(proc.exitCode); return; }
      proc.once('exit', (code) => resolve(code));
      proc.kill('SIGTERM');
      setTimeout(() => { if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGKILL'); }, 5000).unref();
    }),
  };
}

// Launches Chromium (a fresh profile each time). Returns the playwright Browser.
export async function launchBrowser() {
  return chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: CHROMIUM_ARGS, headless: true });
}

// A new browser session (own cookies) with Brazilian locale, opened on url and ready.
export async function openSession(browser, url, options = {}) {
  const context = await browser.newContext({ locale: 'pt-BR', timezoneId: 'America/Sao_Paulo', acceptDownloads: true, ...options });
  const page = await context.newPage();
  page.on('pageerror', (e) => { page.__errors = (page.__errors || []).concat(String(e)); });
  await page.goto(url);
  await ready(page);
  return page;
}

// Waits until the page is connected, rendered and no event is being handled.
export async function ready(page, timeout = 15000) {
  await page.waitForFunction(() => window.webform && window.webform.connected && !window.webform.busy &&
    document.getElementById('wf-root').childElementCount > 0, null, { timeout });
}

// The DOM id of a control: "<form object name>-<control name>".
export const cid = (form, name) => `${form}-${name}`;
export const sel = (form, name) => `#${cid(form, name)}`;

// Clicks (a selector or [form, control]) and waits until the event was handled (or the handler
// waits in a dialog/popup).
export async function click(page, target) {
  await page.click(toSelector(target));
  await ready(page);
}

// Types a value into an input (replacing it); the value goes with the next event.
export async function fill(page, target, value) {
  await page.fill(toSelector(target), value);
}

// Picks an option of a select by its visible text; waits for the change event.
// Fills the sign-in page's user and password and clicks its button.
export async function signIn(page, user, password) {
  await fill(page, ['Form_Login', 'Edit_UserName'], user);
  await fill(page, ['Form_Login', 'Edit_Password'], password);
  await click(page, ['Form_Login', 'Button_Login']);
}

export async function choose(page, target, label) {
  await page.selectOption(toSelector(target), { label });
  await ready(page);
}

// Text of an element.
export async function text(page, target) {
  return (await page.textContent(toSelector(target))) ?? '';
}

// The open message dialog: { kind: 'warning'|'error'|'information', text } (text with line
// breaks as "\n"). Waits for it.
export async function dialog(page, timeout = 15000) {
  const d = page.locator('.wf-dialog').last();
  await d.waitFor({ state: 'visible', timeout });
  return { kind: await d.getAttribute('data-wf-kind'), text: await d.locator('.wf-dialog-text').innerText() };
}

// Presses OK on the open dialog and waits until the handler went on.
export async function closeDialog(page) {
  await page.locator('.wf-dialog').last().locator('[data-wf-dlg]').click();
  await ready(page);
}

// The toast shown: { kind, text, position classes }. Waits for it.
export async function toast(page, timeout = 15000) {
  const t = page.locator('.wf-toast').last();
  await t.waitFor({ state: 'visible', timeout });
  const container = page.locator('.toast-container').last();
  return { kind: await t.getAttribute('data-wf-kind'), text: await t.locator('.wf-toast-text').innerText(), position: await container.getAttribute('class') };
}

// Waits until no toast is shown.
export async function toastGone(page, timeout = 15000) {
  await page.locator('.wf-toast').first().waitFor({ state: 'detached', timeout });
}

// The popup named name (the nested form's object name): waits until it is open.
export async function popup(page, name, timeout = 15000) {
  const p = page.locator(`[data-wf-popup="${name}"]`);
  await p.waitFor({ state: 'visible', timeout });
  return p;
}

// Closes a popup with its frame's close button.
export async function closePopup(page, name) {
  await page.click(`[data-wf-popup-close="${name}"]`);
  await ready(page);
}

// Grid helpers: rows are tr[data-wf-row=N] (N = record number, 1-based).
export function gridRows(page, gridTarget) {
  return page.locator(`${toSelector(gridTarget)} tbody tr[data-wf-row]`);
}
export async function tickRow(page, gridTarget, recno) {
  await page.click(`${toSelector(gridTarget)} [data-wf-tick="${recno}"]`);
  await ready(page);
}
export async function clickRow(page, gridTarget, recno) {
  await page.click(`${toSelector(gridTarget)} tr[data-wf-row="${recno}"] td:last-child`);
  await ready(page);
}
export async function dblclickRow(page, gridTarget, recno) {
  await page.dblclick(`${toSelector(gridTarget)} tr[data-wf-row="${recno}"] td:last-child`);
  await ready(page);
}
export async function gridPage(page, gridTarget, pageIndex) {
  await page.click(`${toSelector(gridTarget)} [data-wf-page="${pageIndex}"]`);
  await ready(page);
}

// Waits until an element's text contains value.
export async function waitText(page, target, value, timeout = 15000) {
  await page.waitForFunction(([s, v]) => {
    const el = document.querySelector(s);
    return el && el.textContent.includes(v);
  }, [toSelector(target), value], { timeout });
}

// Waits until an input's value is value (it may come with an update after the one awaited).
export async function waitValue(page, target, value, timeout = 15000) {
  await page.waitForFunction(([s, v]) => document.querySelector(s)?.value === v,
    [toSelector(target), value], { timeout });
}

// Drops the page's WebSocket and waits until it is connected again with its page.
export async function reconnect(page) {
  await page.evaluate(() => window.webform.drop());
  await page.waitForFunction(() => !window.webform.connected, null, { timeout: 5000 }).catch(() => {});
  await ready(page);
}

function toSelector(target) {
  if (Array.isArray(target)) return sel(target[0], target[1]);
  return target;
}
