// Bytes on the wire per page update: signs in to a portal on a fresh demo database through a
// TCP proxy that counts what the server sends, then takes the menu's page changes (Clientes,
// Financeiro, Inicio, several rounds) and searches in the customer list, and prints per step the
// bytes the server sent over TCP on the page's WebSocket (frames with their headers, compressed
// when the connection agreed on permessage-deflate), the size of the messages as the page read
// them, and the bytes of other requests (static files) the step made.
//
//   node bench/page_updates/page_updates.mjs [rounds]
//
// The server's environment applies (PORTAL_WS_DEFLATE_WINDOW_BITS=1: no compression);
// WHOLE_PAGES=1 makes the page script ask for whole pages only (as before edits existed).
import net from 'node:net';
import { startPortal } from '../../tests/e2e/support/portal.mjs';
import { launchBrowser, ready, sel, signIn } from '../../tests/e2e/support/harness.mjs';

const rounds = Number(process.argv[2] || 5);

// Forwards connections to the server and counts the bytes it sends back.
// WebSocket connections (a request for /ws) apart from the others (HTTP).
function countingProxy(port) {
  const counter = { ws: 0, http: 0 };
  const sockets = new Set();
  const server = net.createServer((client) => {
    const upstream = net.connect(port, '127.0.0.1');
    sockets.add(client).add(upstream);
    let kind = null;
    client.once('data', (d) => { kind = d.toString('latin1', 0, 8) === 'GET /ws ' ? 'ws' : 'http'; });
    upstream.on('data', (d) => { counter[kind || 'http'] += d.length; });
    client.pipe(upstream);
    upstream.pipe(client);
    const close = () => { client.destroy(); upstream.destroy(); };
    client.on('error', close).on('close', close);
    upstream.on('error', close).on('close', close);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    counter,
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => { sockets.forEach((s) => s.destroy()); server.close(); },
  })));
}

const median = (a) => { const s = [...a].sort((x, y) => x - y); return s[Math.floor((s.length - 1) / 2)]; };

const portal = await startPortal();
const proxy = await countingProxy(portal.port);
const browser = await launchBrowser();
try {
  const context = await browser.newContext({ locale: 'pt-BR', timezoneId: 'America/Sao_Paulo' });
  const page = await context.newPage();
  let payload = 0;
  let kinds = [];
  page.on('websocket', (ws) => ws.on('framereceived', ({ payload: p }) => {
    payload += Buffer.byteLength(String(p));
    const m = JSON.parse(String(p));
    kinds.push(m.html !== undefined ? 'whole' : m.edit !== undefined ? 'edits' : 'ack');
  }));
  if (process.env.WHOLE_PAGES === '1') {
    await page.route('**/js/webform.js*', async (route) => {
      const response = await route.fetch();
      const body = (await response.text()).replaceAll('edits: true', 'edits: false');
      await route.fulfill({ response, body });
    });
  }
  await page.goto(proxy.url);
  await ready(page);
  await signIn(page, 'ANA', 'ana123');
  await page.locator(sel('frmMain', 'Module11')).waitFor();
  await page.waitForTimeout(500);  // the dashboard's charts and anything they load

  const steps = {};
  async function step(name, act) {
    const ws0 = proxy.counter.ws;
    const http0 = proxy.counter.http;
    payload = 0;
    kinds = [];
    await act();
    await ready(page);
    await page.waitForTimeout(100);  // anything that follows the update
    (steps[name] ||= []).push({ wire: proxy.counter.ws - ws0, http: proxy.counter.http - http0, payload, kinds: kinds.join('+') });
  }
  const menu = (id, waitFor) => async () => {
    await page.click(sel('frmMain', id));
    await ready(page);
    await page.locator(waitFor).first().waitFor();
  };
  for (let r = 0; r < rounds; r += 1) {
    await step('Clientes', menu('AppModule21', sel('frmClientes', 'dbgListaCli')));
    await step('search + Buscar', async () => {
      await page.fill(sel('frmClientes', 'Edit_Buscar'), ['CLIENTE', 'LTDA', 'A', 'COMERCIO', '1'][r % 5]);
      await page.click(sel('frmClientes', 'cxButton_Buscar'));
    });
    await step('Financeiro', menu('Financeiro', '[id^="frmContasCli-"]'));
    await step('Inicio', menu('Module11', sel('frmMain', 'Module11')));
  }
  const pageChanges = [];
  console.log('| step | WebSocket bytes on the wire, median / max | messages as read, median / max | HTTP bytes, median / max | sent as |');
  console.log('|---|---|---|---|---|');
  for (const [name, runs] of Object.entries(steps)) {
    const wire = runs.map((s) => s.wire);
    const msg = runs.map((s) => s.payload);
    const http = runs.map((s) => s.http);
    if (name !== 'search + Buscar') pageChanges.push(...wire);
    console.log(`| ${name} | ${median(wire)} / ${Math.max(...wire)} | ${median(msg)} / ${Math.max(...msg)} | ${median(http)} / ${Math.max(...http)} | ${[...new Set(runs.map((s) => s.kinds))].join(', ')} |`);
  }
  console.log(`| page changes (all) | ${median(pageChanges)} / ${Math.max(...pageChanges)} | | | |`);
} finally {
  await browser.close();
  proxy.close();
  await portal.stop();
}
