// Draws the Chart.js charts of server-rendered pages. A chart is a holder
// <div class="webchart" data-webchart="{config JSON}" data-webchart-name="NAME">;
// this script adds its <canvas id="NAME"> and creates the chart. Pages are
// re-rendered by DOM morphing, which drops the canvas the server did not send, so
// every change of the page is looked at again and missing charts are redrawn.
// Loading the script again (or window.PortalCharts.render()) only redraws.
(function () {
  'use strict';
  if (window.PortalCharts) {
    window.PortalCharts.render();
    return;
  }

  // The page names the versioned URL of each script it loads on demand (script#wf-assets).
  function assetUrl(path) {
    var map = document.getElementById('wf-assets');
    try {
      return (map && JSON.parse(map.textContent)[path]) || path;
    } catch (e) {
      return path;
    }
  }

  var CHART_JS = assetUrl('/vendor/js/chart.umd.min.js');
  var loading = null;
  var scheduled = false;

  function loadChartJs() {
    if (window.Chart) return Promise.resolve();
    if (!loading) {
      loading = new Promise(function (resolve, reject) {
        var s = document.createElement('script');
        s.src = CHART_JS;
        s.onload = resolve;
        s.onerror = function () {
          loading = null;
          reject(new Error('Chart.js não carregado'));
        };
        document.head.appendChild(s);
      });
    }
    return loading;
  }

  function drawHolder(holder) {
    var configText = holder.getAttribute('data-webchart');
    var canvas = holder.querySelector('canvas');
    var chart = canvas && window.Chart.getChart(canvas);
    if (chart && chart.$webchartConfig === configText) return;
    if (chart) chart.destroy();
    if (!canvas) {
      canvas = document.createElement('canvas');
      var name = holder.getAttribute('data-webchart-name');
      if (name) canvas.id = name;
      // The holder's table gives the figures to screen readers; the drawing is left out.
      canvas.setAttribute('aria-hidden', 'true');
      holder.appendChild(canvas);
    }
    chart = new window.Chart(canvas, JSON.parse(configText));
    chart.$webchartConfig = configText;
  }

  // Charts whose canvas a re-render took out of the page.
  function destroyDetached() {
    Object.values(window.Chart.instances || {}).forEach(function (chart) {
      if (!chart.canvas || !chart.canvas.isConnected) chart.destroy();
    });
  }

  function render() {
    if (window.Chart) destroyDetached();
    var holders = document.querySelectorAll('.webchart[data-webchart]');
    if (!holders.length) return Promise.resolve();
    return loadChartJs().then(function () {
      holders.forEach(function (holder) {
        try {
          drawHolder(holder);
        } catch (e) {
          console.error('webchart', holder.getAttribute('data-webchart-name'), e);
        }
      });
    });
  }

  function schedule() {
    if (scheduled) return;
    scheduled = true;
    (window.requestAnimationFrame || setTimeout)(function () {
      scheduled = false;
      render().catch(function (e) { console.error(e); });
    });
  }

  window.PortalCharts = { render: render };
  new MutationObserver(schedule).observe(document.documentElement, { childList: true, subtree: true });
  document.addEventListener('portal:rendered', schedule);
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', schedule);
  } else {
    schedule();
  }
})();
