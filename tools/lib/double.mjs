// Shared plumbing of the outside-service doubles: arguments, request log, control
// endpoints under /_control/, and the "listening" line that test fixtures read.
import { URL } from 'node:url';

// "--port 0 --tls-dir x" -> { port: '0', 'tls-dir': 'x' }
export function parseArgs(argv) {
  const out = {};
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (!a.startsWith('--')) continue;
    const eq = a.indexOf('=');
    if (eq > 0) out[a.slice(2, eq)] = a.slice(eq + 1);
    else if (i + 1 < argv.length && !argv[i + 1].startsWith('--')) out[a.slice(2)] = argv[++i];
    else out[a.slice(2)] = 'true';
  }
  return out;
}

export function send(res, status, body, type = 'text/plain; charset=utf-8', extra = {}) {
  const buf = Buffer.from(body, 'utf8');
  res.writeHead(status, { 'Content-Type': type, 'Content-Length': buf.length, ...extra });
  res.end(buf);
}

export function sendJson(res, status, value) {
  send(res, status, JSON.stringify(value, null, 2), 'application/json; charset=utf-8');
}

// Routes /_control/set?k=v, /_control/reset, /_control/log, /_control/clear-log.
// Returns true when the request was a control request.
export function handleControl(req, res, state) {
  const url = new URL(req.url, 'http://x');
  if (!url.pathname.startsWith('/_control/')) return false;
  const action = url.pathname.slice('/_control/'.length);
  if (action === 'set') {
    for (const [k, v] of url.searchParams) {
      if (!(k in state.switches)) return sendJson(res, 400, { error: `unknown switch ${k}` }), true;
      const current = state.switches[k];
      state.switches[k] = typeof current === 'number' ? Number(v) : v;
    }
    sendJson(res, 200, { switches: state.switches });
  } else if (action === 'reset') {
    state.reset();
    sendJson(res, 200, { switches: state.switches });
  } else if (action === 'log') {
    sendJson(res, 200, { switches: state.switches, requests: state.log, ...state.extra() });
  } else if (action === 'clear-log') {
    state.log.length = 0;
    sendJson(res, 200, { ok: true });
  } else {
    sendJson(res, 404, { error: 'unknown control action' });
  }
  return true;
}

// Request as logged: method, path and the headers in arrival order with their spelling.
export function logEntry(req) {
  const headers = [];
  for (let i = 0; i < req.rawHeaders.length; i += 2) headers.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
  return { method: req.method, path: req.url, headers };
}

export function listen(server, name, args, scheme) {
  const port = Number(args.port ?? 0);
  server.listen(port, '127.0.0.1', () => {
    const p = server.address().port;
    // First line on stdout: read by the test fixtures and start-doubles.sh.
    process.stdout.write(`${name} listening on ${scheme}://127.0.0.1:${p}\n`);
  });
  process.on('SIGTERM', () => process.exit(0));
  process.on('SIGINT', () => process.exit(0));
}
