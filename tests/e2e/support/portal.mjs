// The portal server for browser tests: its own working folder with a fresh demo database
// (portal-demo-db), Login.ini and Config.ini, then build/server/portal-server on a free port.
import { before, after } from 'node:test';
import { execFileSync } from 'node:child_process';
import { symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { buildDir, launchBrowser, repoRoot, startServer, tempDir } from './harness.mjs';

// The portal beside a payment-API double that confirms no charge (a PIX popup keeps its QR code)
// and is polled rarely. Options as startPortal's; stop() ends both.
export async function startPortalWithPaymentDouble(options = {}) {
  const api = await startServer(process.execPath,
    [path.join(repoRoot, 'tools/payment-api-double.mjs'), '--port', '0', '--confirm-after', '100000'],
    { portPattern: /listening on http:\/\/127\.0\.0\.1:(\d+)/ });
  // The server reads these from its environment (inherited by startPortal's process).
  process.env.PORTAL_PAYMENT_HOME_PAGE = api.url;
  process.env.PORTAL_PAYMENT_FALLBACK_HOST = '127.0.0.1';
  process.env.PORTAL_PIX_POLL_MS = '600000';
  try {
    const portal = await startPortal(options);
    return { ...portal, stop: async () => { await portal.stop(); await api.stop(); } };
  } catch (e) {
    await api.stop();
    throw e;
  }
}

// For a test file whose tests share one portal (made by `start`, by default beside its payment
// double) and one browser: starts both before the file's tests and stops them after. Returns
// { portal, browser }, filled in by the time the tests run.
export function sharedPortalAndBrowser(start = () => startPortalWithPaymentDouble()) {
  const shared = { portal: null, browser: null };
  before(async () => {
    shared.portal = await start();
    shared.browser = await launchBrowser();
  });
  after(async () => {
    await shared.browser?.close();
    await shared.portal?.stop();
  });
  return shared;
}

// Options:
//   customers    size of the demo (default 40)
//   sql          statements run on the demo database before the server opens it
//   loginIniNome the NOME of Login.ini instead of the demo database (no database is made)
//   loginDelayMs step of the sign-in delay after repeated failures (short, so that tests that
//                sign in often from one address are not slowed down)
// Returns the harness's server ({ url, port, stop(), ... }) plus dir and database.
export async function startPortal({ customers = 40, sql = [], loginIniNome, loginDelayMs = 20 } = {}) {
  const { dir, cleanup } = tempDir('portal-');
  const env = {
    FIREBIRD_LOCK: process.env.FIREBIRD_LOCK || path.join(dir, 'fblock'),
    PORTAL_LOGIN_DELAY_MS: String(loginDelayMs),
  };
  try {
    // Static files come from the repository's wwwroot (the server refuses links inside it,
    // so the folder itself is the link).
    symlinkSync(path.join(repoRoot, 'wwwroot'), path.join(dir, 'wwwroot'));
    // The pictures the server reads itself (the PIX confirmation), from the working directory.
    symlinkSync(path.join(repoRoot, 'img'), path.join(dir, 'img'));
    let database = '';
    let nome = loginIniNome;
    if (nome === undefined) {
      database = path.join(dir, 'demo.fdb');
      execFileSync(path.join(buildDir, 'db/portal-demo-db'),
        ['--customers', String(customers), database], { env: { ...process.env, ...env }, stdio: 'ignore' });
      if (sql.length) {
        const script = path.join(dir, 'setup.sql');
        writeFileSync(script, `${sql.join('\n')}\ncommit;\n`);
        execFileSync('isql-fb', ['-user', 'SYSDBA', '-bail', '-quiet', '-input', script, database],
          { env: { ...process.env, ...env }, stdio: 'ignore' });
      }
      nome = database;
    }
    writeFileSync(path.join(dir, 'Login.ini'), `[SERVIDOR]\r\nNOME=${nome}\r\n`);
    const server = await startServer('server/portal-server', ['--port', '0', '--workdir', dir], {
      cwd: dir, env, portPattern: /listening on port (\d+)/,
    });
    return {
      ...server,
      dir,
      database,
      stop: async () => {
        await server.stop();
        cleanup();
      },
    };
  } catch (e) {
    cleanup();
    throw e;
  }
}
