// The deployment scripts the README quotes refuse what would leave a half-made or wrong set-up,
// with one clear line, and touch nothing: scripts/portal-workdirs.sh and portal-demo-db; the
// systemd unit reads clean.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { buildDir, repoRoot, tempDir } from './support/harness.mjs';

const workdirs = path.join(repoRoot, 'scripts/portal-workdirs.sh');

test('portal-workdirs.sh makes folders holding only settings.ini and Login.ini, and refuses what it cannot do well', () => {
  const work = tempDir('deploy-');
  try {
    const settings = path.join(work.dir, 'settings.ini');
    writeFileSync(settings, '[server]\nbind_address=127.0.0.1\n');
    const root = path.join(work.dir, 'srv');
    const ok = spawnSync(workdirs, ['--settings', settings, '--database', '127.0.0.1:/data/p.fdb',
      '--root', root, '6311', '6312'], { encoding: 'utf8' });
    assert.equal(ok.status, 0, ok.stderr);
    assert.deepEqual(ok.stdout.trim().split('\n'), [path.join(root, '6311'), path.join(root, '6312')]);
    for (const name of ['6311', '6312']) {
      const dir = path.join(root, name);
      assert.deepEqual(readdirSync(dir).sort(), ['Login.ini', 'settings.ini']);
      assert.equal(readFileSync(path.join(dir, 'Login.ini'), 'utf8'), '[SERVIDOR]\r\nNOME=127.0.0.1:/data/p.fdb\r\n');
      assert.equal(readFileSync(path.join(dir, 'settings.ini'), 'utf8'), readFileSync(settings, 'utf8'));
      assert.equal(statSync(path.join(dir, 'settings.ini')).mode & 0o777, 0o600);
      assert.equal(statSync(dir).mode & 0o777, 0o700);
    }

    const cases = [
      { why: 'a local path: one process would own it', db: '/data/p.fdb', names: ['7001'], says: 'is not HOST:PATH' },
      { why: 'a folder that exists', db: '127.0.0.1:/data/p.fdb', names: ['7002', '6311'], says: 'exists already' },
      { why: 'a name leading elsewhere', db: '127.0.0.1:/data/p.fdb', names: ['../x'], says: 'is not a folder name' },
      { why: 'settings that cannot be read', db: '127.0.0.1:/data/p.fdb', names: ['7003'], says: 'cannot read', settings: path.join(work.dir, 'none.ini') },
    ];
    writeFileSync(path.join(root, '6311', 'Config.ini'), 'kept');
    for (const c of cases) {
      const r = spawnSync(workdirs, ['--settings', c.settings || settings, '--database', c.db, '--root', root, ...c.names], { encoding: 'utf8' });
      assert.equal(r.status, 1, c.why);
      assert.match(r.stderr, new RegExp(c.says), c.why);
      assert.equal(r.stderr.trim().split('\n').length, 1, c.why);
      assert.deepEqual(readdirSync(root).sort(), ['6311', '6312'], `${c.why}: nothing made`);
    }
    assert.equal(readFileSync(path.join(root, '6311', 'Config.ini'), 'utf8'), 'kept');
  } finally {
    work.cleanup();
  }
});

test('portal-demo-db refuses host:path with a clear message and leaves no folder behind', () => {
  const work = tempDir('deploy-');
  try {
    mkdirSync(path.join(work.dir, 'cwd'));
    const r = spawnSync(path.join(buildDir, 'db/portal-demo-db'), ['127.0.0.1:/tmp/portal-demo-refused.fdb'],
      { cwd: path.join(work.dir, 'cwd'), encoding: 'utf8' });
    assert.equal(r.status, 2);
    assert.match(r.stderr, /give a local file path.*install -o firebird -g firebird -m 660/);
    assert.deepEqual(readdirSync(path.join(work.dir, 'cwd')), []);
    assert.equal(existsSync('/tmp/portal-demo-refused.fdb'), false);
  } finally {
    work.cleanup();
  }
});

test('the systemd unit the README installs is one systemd reads without a warning, on this build\'s server', () => {
  const dir = tempDir('e2e-unit-');
  try {
    // The unit as installed, its clone in /opt/portal standing for this one.
    const unit = readFileSync(path.join(repoRoot, 'deploy/systemd/portal@.service'), 'utf8')
      .replaceAll('/opt/portal/build', buildDir);
    const file = path.join(dir.dir, 'portal@6311.service');
    writeFileSync(file, unit);
    const r = spawnSync('systemd-analyze', ['verify', '--man=no', file], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.stderr, '');
  } finally {
    dir.cleanup();
  }
});
