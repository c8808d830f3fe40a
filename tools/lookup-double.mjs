#!/usr/bin/env node
// Test double of the public company-registry (CNPJ) or postal-code (CEP) service over
// HTTPS, answering from the fixtures in tools/fixtures/<service>/.
//
//   node tools/lookup-double.mjs --service cnpj|cep --tls-dir DIR [--port 0]
//
// DIR holds server.pem and server.key (created with make-test-cert.sh when missing);
// clients trust DIR/ca.pem.
// GET /v1/cnpj/<14 digits>   (cnpj)  fixture, or {"status":"ERROR",...} when unknown
// GET /ws/<8 digits>/json/   (cep)   fixture, or {"erro": true} when unknown; 400 for a bad CEP
// GET /_control/set?mode=ok|not-found|empty|html|http-error   /_control/reset, /_control/log
import https from 'node:https';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath, URL } from 'node:url';
import { parseArgs, send, handleControl, logEntry, listen } from './lib/double.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = parseArgs(process.argv.slice(2));
const service = args.service;
if (service !== 'cnpj' && service !== 'cep') {
  process.stderr.write('usage: lookup-double.mjs --service cnpj|cep --tls-dir DIR [--port N]\n');
  process.exit(2);
}
const tlsDir = args['tls-dir'];
if (!tlsDir) {
  process.stderr.write('--tls-dir is required\n');
  process.exit(2);
}
if (!fs.existsSync(path.join(tlsDir, 'ca.pem'))) {
  execFileSync(path.join(here, 'make-test-cert.sh'), [tlsDir], { stdio: ['ignore', 'ignore', 'inherit'] });
}

const fixtures = path.join(here, 'fixtures', service);
const state = {
  switches: {},
  log: [],
  reset() {
    this.switches = { mode: 'ok' };
    this.log.length = 0;
  },
  extra: () => ({}),
};
state.reset();

const JSON_TYPE = 'application/json; charset=utf-8';
const HTML_ERROR = `<!DOCTYPE html>
<html><head><title>503 Service Temporarily Unavailable</title></head>
<body><center><h1>503 Service Temporarily Unavailable</h1></center><hr><center>nginx</center></body></html>
`;
const NOT_FOUND = {
  cnpj: '{\n  "status": "ERROR",\n  "message": "CNPJ rejeitado pela Receita Federal"\n}',
  cep: '{\n  "erro": true\n}',
};

function fixture(key) {
  const file = path.join(fixtures, `${key}.json`);
  return fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : null;
}

function answer(res, key) {
  const mode = state.switches.mode;
  if (mode === 'empty') return send(res, 200, '', JSON_TYPE);
  if (mode === 'html') return send(res, 200, HTML_ERROR, 'text/html; charset=utf-8');
  if (mode === 'http-error') return send(res, 503, HTML_ERROR, 'text/html; charset=utf-8');
  const body = mode === 'not-found' ? null : fixture(key);
  send(res, 200, body ?? NOT_FOUND[service], JSON_TYPE);
}

const options = {
  key: fs.readFileSync(path.join(tlsDir, 'server.key')),
  cert: fs.readFileSync(path.join(tlsDir, 'server.pem')),
};
const server = https.createServer(options, (req, res) => {
  if (handleControl(req, res, state)) return;
  state.log.push(logEntry(req));
  const p = new URL(req.url, 'https://x').pathname;
  if (service === 'cnpj') {
    const m = /^\/v1\/cnpj\/([^/]*)$/.exec(p);
    if (!m) return send(res, 404, 'Not Found');
    const digits = decodeURIComponent(m[1]);
    if (!/^\d{14}$/.test(digits)) {
      return send(res, 200, '{\n  "status": "ERROR",\n  "message": "CNPJ inválido"\n}', JSON_TYPE);
    }
    return answer(res, digits);
  }
  const m = /^\/ws\/([^/]*)\/json\/?$/.exec(p);
  if (!m) return send(res, 404, 'Not Found');
  if (!/^\d{8}$/.test(m[1])) {
    return send(res, 400, '<h2>Http 400</h2><h3>Verifique a sua URL (Bad Request)</h3>', 'text/html; charset=utf-8');
  }
  answer(res, m[1]);
});

listen(server, `${service}-service`, args, 'https');
