// The sign-in guard with two server processes on one database of the Firebird test server: a
// name guessed through both processes in turn waits as it would with one process (the counts
// are shared through the database), not as two processes counting apart.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, openSession, repoRoot, sel, signIn, startServer, tempDir } from './support/harness.mjs';
import { demoDatabaseOnServer, fb, queryServer, requireFirebirdServer } from './support/firebird-server.mjs';

// The delay step: failures 4, 5, 6, ... of a name wait 1, 2, 4, ... steps after the one before.
const STEP_MS = 400;
const FREE_FAILURES = 3;
const ATTEMPTS = 8;

let work;
let database;
let processes = [];
let browser;

async function startProcess(name) {
  const dir = path.join(work.dir, name);
  mkdirSync(dir, { recursive: true });
  symlinkSync(path.join(repoRoot, 'wwwroot'), path.join(dir, 'wwwroot'));
  symlinkSync(path.join(repoRoot, 'img'), path.join(dir, 'img'));
  writeFileSync(path.join(dir, 'Login.ini'), `[SERVIDOR]\r\nNOME=${fb.host}:${database}\r\n`);
  return startServer('server/portal-server', ['--port', '0', '--workdir', dir], {
    cwd: dir,
    portPattern: /listening on port (\d+)/,
    env: {
      PORTAL_SETTINGS_FILE: path.join(dir, 'settings.ini'),
      PORTAL_DB_PASSWORD: fb.password,
      PORTAL_LOGIN_DELAY_MS: String(STEP_MS),
    },
  });
}

before(async () => {
  requireFirebirdServer();
  work = tempDir('guard-');
  database = demoDatabaseOnServer(work.dir, 'guard');  // the README's deployment step 2
  processes = [await startProcess('p1'), await startProcess('p2')];
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  for (const p of processes) await p.stop();
  work?.cleanup?.();
});

test('a name guessed through two processes in turn waits as with one process', async () => {
  // One page on each process; the attempts alternate between them, each sent once the one
  // before was answered.
  const pages = [];
  for (const p of processes) pages.push(await openSession(browser, p.url));
  const answered = [];
  const started = Date.now();
  for (let i = 0; i < ATTEMPTS; i += 1) {
    const page = pages[i % 2];
    await signIn(page, 'CARLA', `errada${i}`);
    await page.locator(`${sel('Form_Login', 'Edit_Password')}.is-invalid`).waitFor();
    answered.push(Date.now() - started);
  }
  // Attempt k cannot be answered before the delays of the failures before it have passed, all
  // of them counted, whichever process saw them (two processes counting apart would each have
  // seen half: their delays would start after 6 failures and stay short).
  let least = 0;
  for (let k = 1; k <= ATTEMPTS; k += 1) {
    if (k - 1 >= FREE_FAILURES) least += STEP_MS * 2 ** (k - 1 - FREE_FAILURES);
    assert.ok(answered[k - 1] >= least, `attempt ${k} answered after ${answered[k - 1]} ms, before ${least} ms`);
  }
  const gaps = answered.map((t, i) => t - (i ? answered[i - 1] : 0));
  console.log(`# attempts answered after (ms, since the one before): ${gaps.join(', ')}; step ${STEP_MS} ms`);
  assert.match(queryServer(work.dir, database, "select falhas from login_falhas where chave = 'u=CARLA';"), new RegExp(`FALHAS\\s+${ATTEMPTS}\\b`));
  for (const page of pages) await page.context().close();
});
