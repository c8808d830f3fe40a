#!/usr/bin/env node
// Test double of the software house's payment API and of its home page.
//
//   node tools/payment-api-double.mjs [--port 0] [--user U] [--password P] [--confirm-after 3]
//
// GET /             home page carrying "RDW" + Base64("127.0.0.1:<port>") + ";"
// GET /GeraPix      creates a charge from the request headers (Basic auth required)
// GET /ConsultarPix status of a charge; confirms after --confirm-after queries
// GET /_control/set?gera=..&consulta=..&home=..&confirmAfter=N&homeBody=..&apiAddress=..
//                   /_control/reset, /_control/log (JSON), /_control/clear-log
//
// Switches: gera = ok | http-error | empty | no-qrcode | drop (the request is read, then the
//                  connection closes without a reply, as after a time-out)
//           consulta = ok | http-error | empty | er | erro-s | cancelado
//           home = ok | no-marker | no-semicolon | empty-address | twice | http-error | redirect |
//                  drop (the request is read, then the connection closes without a reply)
//           homeBody: page text used instead ("{{ADDR64}}" is replaced by the encoded address)
//           apiAddress: address announced by the home page instead of this server's
import http from 'node:http';
import crypto from 'node:crypto';
import { URL } from 'node:url';
import { parseArgs, send, sendJson, handleControl, logEntry, listen } from './lib/double.mjs';

const args = parseArgs(process.argv.slice(2));
const user = args.user ?? process.env.PORTAL_PAYMENT_USER ?? 'quorbelt';
const password = args.password ?? process.env.PORTAL_PAYMENT_PASSWORD ?? 'k@ru&p@lo7-e=3';
const defaultConfirmAfter = Number(args['confirm-after'] ?? 3);
const RECEBEDOR = 'BRISQUEN SISTEMAS LTDA';

const state = {
  switches: {},
  log: [],
  charges: new Map(),
  nextId: 1000,
  reset() {
    this.switches = { gera: 'ok', consulta: 'ok', home: 'ok', confirmAfter: defaultConfirmAfter, homeBody: '', apiAddress: '' };
    this.charges.clear();
    this.log.length = 0;
  },
  extra() {
    return { charges: [...this.charges.values()] };
  },
};
state.reset();

const lines = (pairs) => pairs.map(([k, v]) => `${k}=${v}`).join('\r\n');

function header(req, name) {
  const v = req.headers[name.toLowerCase()];
  return v === undefined ? undefined : String(v);
}

function authorized(req) {
  const expected = 'Basic ' + Buffer.from(`${user}:${password}`, 'utf8').toString('base64');
  return req.headers.authorization === expected;
}

// CRC16/CCITT-FALSE of the PIX "copia e cola" payload.
function crc16(text) {
  let crc = 0xffff;
  for (const b of Buffer.from(text, 'utf8')) {
    crc ^= b << 8;
    for (let i = 0; i < 8; i++) crc = crc & 0x8000 ? ((crc << 1) ^ 0x1021) & 0xffff : (crc << 1) & 0xffff;
  }
  return crc.toString(16).toUpperCase().padStart(4, '0');
}

function emv(id, value) {
  return id + String(value.length).padStart(2, '0') + value;
}

function pixPayload(txId, valor) {
  const amount = Number(valor.replace(',', '.')).toFixed(2);
  const account = emv('00', 'br.gov.bcb.pix') + emv('25', `pix.brisquen.com.br/qr/v2/${txId}`);
  const body = emv('00', '01') + emv('01', '12') + emv('26', account) + emv('52', '0000') + emv('53', '986') +
    emv('54', amount) + emv('58', 'BR') + emv('59', 'BRISQUEN SISTEMAS') + emv('60', 'SAO PAULO') +
    emv('62', emv('05', '***')) + '6304';
  return body + crc16(body);
}

function homePage(port) {
  const address = state.switches.apiAddress || `127.0.0.1:${port}`;
  const addr64 = Buffer.from(address, 'latin1').toString('base64');
  if (state.switches.homeBody) return state.switches.homeBody.replaceAll('{{ADDR64}}', addr64);
  const marker = {
    ok: `RDW${addr64};`,
    'no-marker': '',
    'no-semicolon': `RDW${addr64}`,
    'empty-address': 'RDW;',
    twice: `RDW${addr64};RDW${Buffer.from('10.255.255.1:1').toString('base64')};`,
  }[state.switches.home] ?? `RDW${addr64};`;
  return `<!DOCTYPE html>
<html lang="pt-BR"><head><meta charset="utf-8"><title>Brisquen Sistemas</title></head>
<body><h1>Brisquen Sistemas</h1><p>Automação comercial para o seu negócio.</p>
<!-- ${marker} -->
<footer>Suporte: (11) 4000-0000</footer></body></html>
`;
}

function geraPix(req, res) {
  const mode = state.switches.gera;
  if (mode === 'http-error') return send(res, 500, 'Internal Server Error');
  if (mode === 'empty') return send(res, 200, '');
  if (mode === 'drop') return req.socket.destroy();
  if (mode === 'no-qrcode') {
    return send(res, 200, lines([['status', 'RECUSADO'], ['retorno', 'Cliente não habilitado para PIX'], ['erro', 'S']]));
  }
  const required = ['COD_CLI', 'COD_EMP', 'CNPJ_CPF', 'VALOR', 'CUPOM', 'CONTASR', 'USUARIO'];
  const missing = required.filter((h) => header(req, h) === undefined);
  const refuse = (why) => send(res, 200, lines([['status', 'RECUSADO'], ['retorno', why], ['erro', 'S']]));
  if (missing.length) return refuse(`Dados incompletos: ${missing.join(', ')}`);
  const valor = header(req, 'VALOR');
  if (!/^-?\d+(,\d{1,4})?$/.test(valor) || Number(valor.replace(',', '.')) <= 0) return refuse(`Valor inválido: ${valor}`);
  if (header(req, 'COD_EMP') !== '1') return refuse('Empresa inválida');
  if (header(req, 'CONTASR') !== `R${header(req, 'CUPOM')}`) return refuse('Conta não confere com o cupom');
  const txId = crypto.randomBytes(16).toString('hex');
  const id = String(state.nextId++);
  const charge = {
    id, txId, cupom: header(req, 'CUPOM'), codCli: header(req, 'COD_CLI'), valor,
    fantasia: header(req, 'FANTASIA') ?? '', queries: 0, status: 'ATIVA',
  };
  state.charges.set(txId, charge);
  send(res, 200, lines([
    ['qrcode', pixPayload(txId, valor)], ['id', id], ['txId', txId], ['status', 'ATIVA'],
    ['retorno', 'Cobrança gerada com sucesso'], ['e2e', ''], ['erro', 'N'], ['recebedor', RECEBEDOR],
  ]));
}

function consultarPix(req, res) {
  const mode = state.switches.consulta;
  if (mode === 'http-error') return send(res, 500, 'Internal Server Error');
  if (mode === 'empty') return send(res, 200, '');
  if (mode === 'er') return send(res, 200, 'ERFalha na consulta ao banco');
  const txId = header(req, 'TXID'), aid = header(req, 'AID');
  if (!txId || !aid) return send(res, 200, 'ERParâmetros TXID e AID obrigatórios');
  const charge = state.charges.get(txId);
  if (!charge || charge.id !== aid) return send(res, 200, 'ERCobrança não localizada');
  if (!/^\d{2}\/\d{2}\/\d{4}$/.test(header(req, 'DATAPIX') ?? '')) return send(res, 200, 'ERData inválida');
  if (header(req, 'COD_CONTA') !== `R${charge.cupom}`) return send(res, 200, 'ERConta não confere');
  if (!/^-?\d+$/.test(header(req, 'CODCLI') ?? '')) return send(res, 200, 'ERCliente inválido');
  charge.queries++;
  if (mode === 'erro-s') {
    return send(res, 200, lines([['status', 'PENDENTE'], ['retorno', 'Falha ao consultar o PSP'], ['erro', 'S']]));
  }
  if (mode === 'cancelado') {
    charge.status = 'CANCELADO';
    return send(res, 200, lines([['status', 'CANCELADO'], ['retorno', 'Cobrança cancelada pelo recebedor'], ['erro', 'N'], ['recebedor', RECEBEDOR]]));
  }
  if (charge.status === 'CONFIRMADO' || charge.queries >= state.switches.confirmAfter) {
    charge.status = 'CONFIRMADO';
    const now = new Date();
    const hora = [now.getHours(), now.getMinutes(), now.getSeconds()].map((n) => String(n).padStart(2, '0')).join(':');
    return send(res, 200, lines([
      ['status', 'CONFIRMADO'], ['retorno', 'Pagamento confirmado'], ['e2e', `E00000000${charge.txId.slice(0, 23)}`],
      ['erro', 'N'], ['recebedor', RECEBEDOR], ['pagador', charge.fantasia], ['hora', hora], ['valor', charge.valor],
    ]));
  }
  send(res, 200, lines([['status', 'PENDENTE'], ['retorno', 'Aguardando pagamento'], ['erro', 'N'], ['recebedor', RECEBEDOR]]));
}

const server = http.createServer((req, res) => {
  if (handleControl(req, res, state)) return;
  const entry = logEntry(req);
  const path = new URL(req.url, 'http://x').pathname;
  entry.authorized = authorized(req);
  state.log.push(entry);
  if (req.method !== 'GET') return send(res, 405, 'Method Not Allowed');
  if (path === '/' || path === '/index.html' || path === '/site/') {
    const mode = state.switches.home;
    if (mode === 'http-error') return send(res, 500, '<html><body>Erro interno</body></html>', 'text/html; charset=utf-8');
    if (mode === 'drop') return req.socket.destroy();
    if (mode === 'redirect' && path !== '/site/') return send(res, 302, '', 'text/html', { Location: '/site/' });
    return send(res, 200, homePage(server.address().port), 'text/html; charset=utf-8');
  }
  if (path === '/GeraPix' || path === '/ConsultarPix') {
    if (!entry.authorized) {
      return send(res, 401, 'Unauthorized', 'text/plain', { 'WWW-Authenticate': 'Basic realm="API Brisquen"' });
    }
    return path === '/GeraPix' ? geraPix(req, res) : consultarPix(req, res);
  }
  send(res, 404, 'Not Found');
});

listen(server, 'payment-api', args, 'http');
