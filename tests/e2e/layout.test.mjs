// Layout a user can read at every width: the registration screen cuts no value of fixed format and
// overlaps no label from 320 to 1920 px, in edit and in view mode, and keeps a long text readable
// even while its fields are not editable; the dashboard does not scroll sideways at 320 px; and
// every focusable control shows a focus ring of at least 3:1 against what lies around it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedPortalAndBrowser, startPortal } from './support/portal.mjs';
import { choose, click, fill, openSession, ready, sel, signIn } from './support/harness.mjs';
import { tabTo } from './support/a11y.mjs';

const LIST = 'frmClientes';
const CAD = 'frmCadCliente';

// One customer of ANA's reseller with values as long as their formats allow, and long free texts.
const CUSTOMER = {
  nome: 'DISTRIBUIDORA DE MATERIAIS DE CONSTRUCAO E FERRAGENS SAO JOAO BATISTA DO NORTE',
  razao: 'DISTRIBUIDORA DE MATERIAIS DE CONSTRUCAO E FERRAGENS SAO JOAO BATISTA LTDA ME',
  email: 'financeiro.distribuidora.saojoao@materiaisconstrucao-norte.com.br',
  cnpj: '11222333000181',
  rg: '123456789012',
  cep: '69005-010',
  telefone: '(92) 3234-5678',
  celular: '(92) 99876-5432',
};
const FEE = 'R$ 1.234,56';

// Inputs whose values have a fixed format (codes, tax numbers, postal code, phones, money,
// counts): never cut. Dates and lists are measured apart.
const FIXED = ['edCodigo', 'edCNPJ_CPF', 'edRg', 'edNumero', 'edCep', 'edFone1', 'edCelular',
  'edMensalidade', 'edVlrImplantacao', 'edQtdCaixa', 'edValorTEF'];
const DATES = ['edDataAtiva', 'edDataTEFAtivo'];
const LISTS = ['cbSituacao'];
// Free texts: may be longer than their box, but must stay readable in full.
const FREE = ['edNome', 'edRazao', 'edEndereco', 'edBairro', 'edtCidade', 'edEmail1', 'edEmail2'];

const WIDTHS = [320, 390, 768, 992, 1200, 1280, 1366, 1440, 1600, 1920];

const q = (s) => `'${s}'`;
const shared = sharedPortalAndBrowser(() => startPortal({
  sql: [
    `update clientes set nome = ${q(CUSTOMER.nome)}, razao_aux = ${q(CUSTOMER.razao)}, ` +
    `cpf = ${q(CUSTOMER.cnpj)}, rg = ${q(CUSTOMER.rg)}, cep = ${q(CUSTOMER.cep)}, ` +
    `email1 = ${q(CUSTOMER.email)}, email2 = ${q(CUSTOMER.email)}, ` +
    `telefone = ${q(CUSTOMER.telefone)}, celular = ${q(CUSTOMER.celular)}, numcasa = '12345-A', ` +
    "endereco = 'AVENIDA PRESIDENTE GETULIO VARGAS DO BAIRRO ALTO', bairro = 'CONJUNTO HABITACIONAL VILA DA BARRA', " +
    "situacao = 'CLIENTE BLOQUEADO', contr_valor = 1234.56, vlr_licenca = 12345.67, " +
    'vlr_tef = 1234.56, qtd_cx_tef = 12, tef_ativo = 1 ' +
    'where codigo = (select min(codigo) from clientes where cod_convenio = 6 and codigo > 1);',
  ],
}));

async function signedIn(viewport) {
  const page = await openSession(shared.browser, shared.portal.url, { viewport });
  await signIn(page, 'ANA', 'ana123');
  await page.locator(sel('frmMain', 'AppModule21')).waitFor({ state: 'attached' });
  return page;
}

// The registration of the long customer, opened from the list (in view mode).
async function openCustomer(page) {
  await page.evaluate(() => document.getElementById('frmMain-AppModule21').click());
  await ready(page);
  await fill(page, [LIST, 'Edit_Buscar'], CUSTOMER.nome.slice(0, 20));
  await choose(page, [LIST, 'cmbSituacao'], 'CLIENTE BLOQUEADO');
  await click(page, [LIST, 'cxButton_Buscar']);
  await click(page, `${sel(LIST, 'dbgListaCli')} tr[data-wf-row="1"] [data-wf-gbtn]`);
  await page.locator(sel(CAD, 'edNome')).waitFor();
}

// Everything on the registration tab that a user may fail to read: values cut, labels and
// controls over one another, long texts that cannot be read in full.
function registrationFaults(page, names) {
  return page.evaluate(({ form, fixed, dates, lists, free }) => {
    const faults = [];
    const byName = (n) => document.getElementById(`${form}-${n}`);
    const canvas = document.createElement('canvas').getContext('2d');
    const textWidth = (el, s) => {
      const st = getComputedStyle(el);
      canvas.font = `${st.fontWeight} ${st.fontSize} ${st.fontFamily}`;
      return canvas.measureText(s).width;
    };
    const inner = (el) => {
      const st = getComputedStyle(el);
      return el.clientWidth - parseFloat(st.paddingLeft) - parseFloat(st.paddingRight);
    };
    for (const n of fixed) {
      const el = byName(n);
      if (!el.value) faults.push(`${n}: empty`);
      if (el.scrollWidth > el.clientWidth) faults.push(`${n}: "${el.value}" cut (${el.scrollWidth} > ${el.clientWidth})`);
    }
    // A date shows dd/mm/aaaa and the calendar button (about the height of the text in width).
    for (const n of dates) {
      const el = byName(n);
      const need = textWidth(el, '00/00/0000') + parseFloat(getComputedStyle(el).fontSize) * 1.5;
      if (inner(el) < need) faults.push(`${n}: ${Math.round(inner(el))} px for a date of ${Math.round(need)} px`);
    }
    // A list shows its chosen item beside its arrow (inside the right padding).
    for (const n of lists) {
      const el = byName(n);
      const shown = el.options[el.selectedIndex]?.text ?? '';
      if (inner(el) < textWidth(el, shown)) faults.push(`${n}: "${shown}" cut (${Math.round(inner(el))} px)`);
    }
    // A long text may not fit its box, but then the keyboard reaches it and it can be scrolled
    // (a disabled input can be neither), and it says it is not editable when it is not.
    for (const n of free) {
      const el = byName(n);
      if (el.scrollWidth <= el.clientWidth) continue;
      if (el.disabled || el.tabIndex < 0) faults.push(`${n}: ${el.scrollWidth} px of text in ${el.clientWidth} px that cannot be scrolled`);
    }
    // Labels and controls of the tab: no two shown boxes overlap.
    const tab = byName('edNome').closest('.tab-pane') || document.getElementById('wf-root');
    const boxes = [...tab.querySelectorAll('label, input, select, button')]
      .filter((el) => el.offsetParent !== null && !(el.type === 'checkbox'))
      .map((el) => ({ el, r: el.getBoundingClientRect() }))
      .filter(({ r }) => r.width > 0 && r.height > 0);
    const nameOf = (el) => (el.tagName === 'LABEL' ? `label "${el.textContent.trim()}"` : `#${el.id}`);
    for (let i = 0; i < boxes.length; i++) {
      for (let j = i + 1; j < boxes.length; j++) {
        const a = boxes[i].r;
        const b = boxes[j].r;
        const dx = Math.min(a.right, b.right) - Math.max(a.left, b.left);
        const dy = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
        // The parts of an input group share their borders (Bootstrap overlaps them by 1 px).
        const joined = boxes[i].el.closest('.input-group') && boxes[i].el.closest('.input-group') === boxes[j].el.closest('.input-group');
        if (dx > (joined ? 1.5 : 0.5) && dy > 0.5) faults.push(`${nameOf(boxes[i].el)} overlaps ${nameOf(boxes[j].el)} by ${Math.round(dx)} px`);
      }
    }
    // A lookup button stays beside its input.
    for (const g of tab.querySelectorAll('.input-group')) {
      const tops = [...g.children].filter((c) => !c.matches('.invalid-feedback')).map((c) => Math.round(c.getBoundingClientRect().top));
      if (new Set(tops).size > 1) faults.push(`the input group of #${g.firstElementChild.id} wraps onto ${new Set(tops).size} lines`);
    }
    // Labels whose text runs beyond their own box (into the next column) overlap what is there.
    for (const l of tab.querySelectorAll('label.form-label')) {
      if (l.scrollWidth > l.clientWidth + 0.5) faults.push(`label "${l.textContent.trim()}" runs ${l.scrollWidth - l.clientWidth} px beyond its column`);
    }
    if (document.documentElement.scrollWidth > document.documentElement.clientWidth) {
      faults.push(`page ${document.documentElement.scrollWidth} px wide in ${document.documentElement.clientWidth}`);
    }
    return faults;
  }, { form: CAD, ...names });
}

async function sweep(page, widths) {
  const found = {};
  for (const width of widths) {
    await page.setViewportSize({ width, height: 900 });
    const faults = await registrationFaults(page, { fixed: FIXED, dates: DATES, lists: LISTS, free: FREE });
    if (faults.length) found[width] = faults;
  }
  return found;
}

test('the registration cuts no value and overlaps no label from 320 to 1920 px, viewing and editing', async () => {
  const page = await signedIn({ width: 1366, height: 900 });
  await openCustomer(page);
  assert.equal(await page.inputValue(sel(CAD, 'edMensalidade')), FEE);
  assert.equal(await page.inputValue(sel(CAD, 'edCNPJ_CPF')), CUSTOMER.cnpj);
  assert.equal(await page.inputValue(sel(CAD, 'edNome')), CUSTOMER.nome);
  assert.equal(await page.isChecked(sel(CAD, 'ckCadastro')), false);

  assert.deepEqual(await sweep(page, WIDTHS), {}, 'view mode');
  await page.setViewportSize({ width: 1366, height: 900 });
  await click(page, [CAD, 'ckCadastro']);
  assert.equal(await page.isEditable(sel(CAD, 'edNome')), true);
  assert.deepEqual(await sweep(page, WIDTHS), {}, 'edit mode');
  // A CNPJ typed with its dots, bar and dash fits as well.
  await fill(page, [CAD, 'edCNPJ_CPF'], '11.222.333/0001-81');
  assert.deepEqual(await sweep(page, [1280, 1366, 1440]), {}, 'formatted CNPJ');
  await page.context().close();
});

test('in view mode a long name is reached by keyboard, scrolled, read in full, never changed, and looks disabled', async () => {
  const page = await signedIn({ width: 1366, height: 900 });
  await openCustomer(page);
  const nome = sel(CAD, 'edNome');
  await page.setViewportSize({ width: 320, height: 900 });
  const box = await page.$eval(nome, (el) => ({ scroll: el.scrollWidth, client: el.clientWidth }));
  assert.ok(box.scroll > box.client, `the long name fits at 320 px (${box.scroll} in ${box.client}): no proof`);

  // The keyboard reaches it from the registration box; a screen reader reads its whole value and
  // hears that it is not editable.
  await page.focus(sel(CAD, 'ckCadastro'));
  await tabTo(page, nome);
  const state = await page.$eval(nome, (el) => ({
    value: el.value, readOnly: el.readOnly, disabled: el.disabled, aria: el.getAttribute('aria-disabled'),
  }));
  assert.deepEqual(state, { value: CUSTOMER.nome, readOnly: true, disabled: false, aria: 'true' });
  const snapshot = await page.locator(nome).ariaSnapshot();
  assert.ok(snapshot.includes(CUSTOMER.nome) && snapshot.includes('disabled'), snapshot);
  // It looks as the disabled list beside it does (reseller 6 may not change its reseller).
  assert.equal(await page.isDisabled(sel(CAD, 'dblookConvenio')), true);
  const background = (s) => page.$eval(s, (el) => getComputedStyle(el).backgroundColor);
  assert.equal(await background(nome), await background(sel(CAD, 'dblookConvenio')));
  // Typing changes nothing.
  await page.keyboard.type('X');
  assert.equal(await page.inputValue(nome), CUSTOMER.nome);
  // Reached by Tab, its whole text is selected, ready to be copied (a disabled input takes none),
  // and End, the arrows and Home scroll it.
  await page.focus(sel(CAD, 'ckCadastro'));
  await tabTo(page, nome);
  assert.deepEqual(await page.$eval(nome, (el) => [el.selectionStart, el.selectionEnd]), [0, CUSTOMER.nome.length]);
  const scrolled = () => page.$eval(nome, (el) => el.scrollLeft);
  await page.keyboard.press('End');
  assert.equal(await scrolled(), box.scroll - box.client);
  await page.keyboard.press('ArrowLeft');
  assert.ok(await scrolled() < box.scroll - box.client);
  await page.keyboard.press('Home');
  assert.equal(await scrolled(), 0);
  await page.keyboard.press('ArrowRight');
  assert.ok(await scrolled() > 0);
  await page.context().close();
});

test('at 320 px (1280 px at 400 %) the dashboard does not scroll sideways, its chart tables still read out', async () => {
  const page = await signedIn({ width: 320, height: 640 });
  await page.waitForFunction(() => document.querySelectorAll('.webchart canvas').length === 2);
  const widths = await page.evaluate(() => ({
    page: document.documentElement.scrollWidth,
    body: document.body.scrollWidth,
    tables: [...document.querySelectorAll('table.visually-hidden')].map((t) => Math.round(t.getBoundingClientRect().right)),
  }));
  assert.ok(widths.page <= 320 && widths.body <= 320, `page ${widths.page} px, body ${widths.body} px wide (tables end at ${widths.tables})`);
  // Both chart tables stay in the accessibility tree with their rows.
  const tables = page.getByRole('table');
  assert.equal(await tables.count(), 2);
  for (const t of await tables.all()) assert.ok(await t.getByRole('row').count() > 1);
  await page.context().close();
});

// The focus ring of the element with the focus: its thickness and its contrast against the
// colour it is drawn on (the parent's background where it lies outside the element, the
// element's own inside it), from the computed outline or box shadow.
const focusRing = (page) => page.evaluate(async () => {
  // The ring as it ends, not halfway through its transition.
  await Promise.all(document.activeElement.getAnimations().map((a) => a.finished));
  const rgba = (s) => {
    const m = s.match(/rgba?\(([^)]+)\)/);
    if (!m) return null;
    const [r, g, b, a = 1] = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
    return { r, g, b, a };
  };
  const over = (top, under) => ({
    r: top.r * top.a + under.r * (1 - top.a), g: top.g * top.a + under.g * (1 - top.a),
    b: top.b * top.a + under.b * (1 - top.a), a: 1,
  });
  const background = (el) => {
    const layers = [];
    for (let e = el; e; e = e.parentElement) {
      const c = rgba(getComputedStyle(e).backgroundColor);
      if (c && c.a > 0) { layers.push(c); if (c.a === 1) break; }
    }
    return layers.reduceRight((under, top) => over(top, under), { r: 255, g: 255, b: 255, a: 1 });
  };
  const lum = ({ r, g, b }) => {
    const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
  };
  const contrast = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
  const el = document.activeElement;
  const st = getComputedStyle(el);
  const rings = [];
  if (st.outlineStyle !== 'none' && parseFloat(st.outlineWidth) > 0) {
    const inside = parseFloat(st.outlineOffset) < 0;
    const under = inside ? background(el) : background(el.parentElement);
    rings.push({ width: parseFloat(st.outlineWidth), contrast: contrast(over(rgba(st.outlineColor), under), under) });
  }
  if (st.boxShadow !== 'none') {
    for (const shadow of st.boxShadow.split(/,(?![^(]*\))/)) {
      const color = rgba(shadow);
      const lengths = shadow.replace(/rgba?\([^)]*\)/, '').match(/-?[\d.]+px/g)?.map(parseFloat) ?? [];
      const inset = /inset/.test(shadow);
      const under = inset ? background(el) : background(el.parentElement);
      if (color && lengths.length >= 4 && lengths[3] > 0) rings.push({ width: lengths[3], contrast: contrast(over(color, under), under) });
    }
  }
  rings.sort((a, b) => b.contrast - a.contrast);
  return { id: el.id || el.tagName.toLowerCase(), ring: rings[0] ?? null };
});

async function assertRing(page, what, found) {
  const f = await focusRing(page);
  const r = f.ring;
  if (!r || r.contrast < 3 || r.width < 2) {
    found.push(`${what} (${f.id}): ${r ? `${r.width} px at ${r.contrast.toFixed(2)}:1` : 'no ring'}`);
  }
}

test('every focused control shows a ring of at least 3:1: input, tick box, page link, primary button, PDF preview', async () => {
  const found = [];
  const page = await openSession(shared.browser, shared.portal.url, { viewport: { width: 1366, height: 900 } });
  await tabTo(page, sel('Form_Login', 'Edit_UserName'));
  await assertRing(page, 'input', found);
  await signIn(page, 'ANA', 'ana123');
  await page.locator(sel('frmMain', 'AppModule21')).waitFor();

  await click(page, sel('frmMain', 'Financeiro'));
  const bills = sel('frmContasCli', 'dbgFinan');
  await page.locator(`${bills} .page-link[data-wf-page]`).first().waitFor();
  await page.focus(`${bills} tr[data-wf-row="1"]`);
  await tabTo(page, `${bills} .page-item:not(.disabled) .page-link[data-wf-page]`);
  await assertRing(page, 'page link', found);

  await openCustomer(page);
  await page.evaluate(() => document.activeElement?.blur());
  await tabTo(page, sel(CAD, 'ckCadastro'));
  await assertRing(page, 'tick box', found);
  await tabTo(page, sel(CAD, 'btnFinanceiro'));
  assert.match(await page.getAttribute(sel(CAD, 'btnFinanceiro'), 'class'), /btn-primary/);
  await assertRing(page, 'primary button', found);

  await page.evaluate(() => document.getElementById('frmMain-menuRelClientes').click());
  await ready(page);
  await click(page, ['frmDadosRelCli', 'cxButton_salvar']);
  const preview = `${sel('frmDadosRelCli', 'mHtml')} object`;
  await page.locator(preview).waitFor({ state: 'attached' });
  await tabTo(page, preview);
  await assertRing(page, 'PDF preview', found);
  await page.context().close();
  assert.deepEqual(found, []);
});
