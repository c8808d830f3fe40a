// The Firebird test server that test.sh starts (scripts/test-services.sh): where it is, the demo
// database handed to it as the README's deployment step 2 says, and SQL run through it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { buildDir, repoRoot } from './harness.mjs';

export const fb = {
  host: process.env.PORTAL_FB_SERVER_HOST,
  password: process.env.PORTAL_FB_SERVER_PASSWORD,
  dir: process.env.PORTAL_FB_SERVER_DIR,
};

// Throws when the tests do not run through test.sh (no server to use).
export function requireFirebirdServer() {
  if (!fb.host || !fb.password || !fb.dir) {
    throw new Error('PORTAL_FB_SERVER_HOST/PASSWORD/DIR are not set: run the tests through test.sh');
  }
}

// Runs a command; its standard output.
export function run(cmd, args, options = {}) {
  return execFileSync(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options }).toString();
}

// The lines of the README's indented block (commands or a file) that begins with `first`.
export function readmeBlock(first) {
  const readme = readFileSync(path.join(repoRoot, 'README.md'), 'utf8').split('\n');
  const start = readme.findIndex((l) => /^ {4,}\S/.test(l) && l.trimStart().startsWith(first));
  assert.ok(start >= 0, `the README shows a block that begins with ${first}`);
  const indent = ' '.repeat(readme[start].length - readme[start].trimStart().length);
  const lines = [];
  for (let i = start; i < readme.length && readme[i].startsWith(indent) && readme[i].trim(); i += 1)
    lines.push(readme[i].trim());
  return lines;
}

// The README's step 2 as written, with this run's paths: the demo database made with the
// embedded engine in `workDir` and handed to the Firebird server (its files belong to its
// user). Its path on the server.
export function demoDatabaseOnServer(workDir, name) {
  const local = path.join(workDir, 'portal.fdb');
  const target = path.join(fb.dir, `${name}-${process.pid}-${Date.now()}.fdb`);
  const env = { ...process.env, FIREBIRD_LOCK: path.join(workDir, 'fblock') };
  for (const line of readmeBlock('build/db/portal-demo-db')) {
    const command = line.replace(/\s+#.*$/, '').replace(/^build\//, `${buildDir}/`)
      .replaceAll('/root/portal.fdb', local).replaceAll('/var/lib/firebird/data/portal.fdb', target);
    run('bash', ['-c', command], { env });
  }
  return target;
}

// Runs `sql` on `database` through the server (a script written in `workDir`); the output of
// isql-fb (set list on). `bail`: the first error fails the run.
export function queryServer(workDir, database, sql, { bail = false } = {}) {
  const script = path.join(workDir, 'query.sql');
  writeFileSync(script, `set list on;\n${sql}\n`);
  return run('isql-fb', ['-user', 'SYSDBA', '-password', fb.password, ...(bail ? ['-bail'] : []),
    '-quiet', '-input', script, `${fb.host}:${database}`]);
}
