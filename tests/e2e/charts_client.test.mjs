// The dashboard chart script in a real browser: holders become Chart.js charts with
// the local Chart.js, loaded once, and charts come back after a DOM morph.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { chromium } from 'playwright-core';

const root = path.resolve(import.meta.dirname, '../..');
const wwwroot = path.join(root, 'wwwroot');
let browser;

function escapeAttr(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}

// A holder as platform/charts writes it.
function holder(name, config) {
  return `<div class="webchart" id="webchart-${name}" data-webchart-name="${name}" ` +
    `style="position:relative;height:200px" data-webchart="${escapeAttr(JSON.stringify(config))}"></div>`;
}

const barConfig = {
  type: 'bar',
  data: {
    labels: ['Dez', 'Jan', '</script><b>"x"</b>'],
    datasets: [{ label: 'Ano Atual', data: [1, 2, 3], backgroundColor: 'rgb(8,44,84)' }],
  },
  options: { responsive: true, maintainAspectRatio: false, animation: false },
};
const horizontalConfig = {
  type: 'bar',
  data: { labels: ['Comparativo'], datasets: [{ label: 'Total', data: [5] }, { label: 'Recebido', data: [2] }] },
  options: { indexAxis: 'y', animation: false },
};

const pageBody = `<div id="area">${holder('G1', barConfig)}${holder('G2', horizontalConfig)}</div>` +
  // The loader GenerateFooter writes.
  "<script>(function(){if(window.PortalCharts){window.PortalCharts.render();return;}" +
  "var s=document.createElement('script');s.src='/js/charts.js';document.head.appendChild(s);})();</script>";

async function openPage() {
  const page = await browser.newPage();
  const requests = [];
  await page.route('http://portal.test/**', async (route) => {
    const url = new URL(route.request().url());
    requests.push(url.pathname);
    if (url.pathname === '/') {
      return route.fulfill({
        contentType: 'text/html',
        body: '<!DOCTYPE html><html><head><script src="/vendor/js/idiomorph.min.js"></script></head>' +
          `<body>${pageBody}</body></html>`,
      });
    }
    const file = path.join(wwwroot, path.normalize(url.pathname));
    try {
      const body = await readFile(file);
      return route.fulfill({ contentType: 'application/javascript', body });
    } catch {
      return route.fulfill({ status: 404, body: '' });
    }
  });
  await page.goto('http://portal.test/');
  return { page, requests };
}

async function chartState(page, name) {
  await page.waitForFunction((n) => window.Chart && window.Chart.getChart(n), name);
  return page.evaluate((n) => {
    const chart = window.Chart.getChart(n);
    return {
      labels: chart.data.labels,
      datasets: chart.data.datasets.map((d) => d.label),
      indexAxis: chart.options.indexAxis,
      inPage: chart.canvas.isConnected,
      height: chart.canvas.getBoundingClientRect().height,
    };
  }, name);
}

// launch() gives the browser a fresh temporary profile of its own.
before(async () => {
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await browser?.close();
});

test('holders become Chart.js charts from the local copy', async () => {
  const { page, requests } = await openPage();
  const g1 = await chartState(page, 'G1');
  assert.deepEqual(g1.labels, ['Dez', 'Jan', '</script><b>"x"</b>']);
  assert.deepEqual(g1.datasets, ['Ano Atual']);
  assert.equal(g1.inPage, true);
  assert.equal(Math.round(g1.height), 200);
  const g2 = await chartState(page, 'G2');
  assert.equal(g2.indexAxis, 'y');
  assert.deepEqual(g2.datasets, ['Total', 'Recebido']);
  assert.equal(requests.filter((p) => p === '/vendor/js/chart.umd.min.js').length, 1);
  await page.close();
});

test('a morph that drops the canvas gets the chart drawn again', async () => {
  const { page } = await openPage();
  await chartState(page, 'G1');
  const before = await page.evaluate(() => window.Chart.getChart('G1').id);
  // The server sends the same holders again; the morph removes the canvases it did not send.
  await page.evaluate((html) => {
    const area = document.getElementById('area');
    const fresh = document.createElement('div');
    fresh.id = 'area';
    fresh.innerHTML = html;
    Idiomorph.morph(area, fresh);
  }, `${holder('G1', barConfig)}${holder('G2', horizontalConfig)}`);
  await page.waitForFunction((id) => {
    const chart = window.Chart.getChart('G1');
    return chart && chart.id !== id && chart.canvas.isConnected;
  }, before);
  const g1 = await chartState(page, 'G1');
  assert.deepEqual(g1.labels, ['Dez', 'Jan', '</script><b>"x"</b>']);
  const live = await page.evaluate(() => Object.values(window.Chart.instances).length);
  assert.equal(live, 2, 'charts of removed canvases are destroyed');
  await page.close();
});

test('loading the script again only redraws, Chart.js stays loaded once', async () => {
  const { page, requests } = await openPage();
  await chartState(page, 'G1');
  await page.evaluate(() => new Promise((resolve) => {
    const s = document.createElement('script');
    s.src = '/js/charts.js?again';
    s.onload = resolve;
    document.body.appendChild(s);
  }));
  await page.evaluate(() => window.PortalCharts.render());
  assert.equal(requests.filter((p) => p === '/vendor/js/chart.umd.min.js').length, 1);
  const live = await page.evaluate(() => Object.values(window.Chart.instances).length);
  assert.equal(live, 2);
  await page.close();
});
