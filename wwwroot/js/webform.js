// Browser side of the web forms: sends the page's events over one WebSocket, morphs the page
// with what the server renders, and keeps the page usable across a dropped connection.
(function () {
  'use strict';

  const root = () => document.getElementById('wf-root');
  let ws = null;
  let seq = 0;          // last event number sent
  let acked = 0;        // last event number the server has handled (or is waiting in)
  let connected = false;
  let retryMs = 250;
  let failures = 0;      // connection attempts in a row that never opened
  const dirty = new Map();  // input id -> value changed since the last message
  const queue = [];         // messages waiting for a connection
  let renewing = null;      // fetch that takes the session's renewed cookie
  // This page's own key: its reconnections replace its earlier socket on the server instead of
  // counting as another page of the session.
  const pageKey = Array.from(crypto.getRandomValues(new Uint8Array(12)),
    (b) => b.toString(16).padStart(2, '0')).join('');

  // ------------------------------------------------------------------ connection

  function connect() {
    // A reconnect must carry the renewed cookie, or it would name a session id that is gone.
    if (renewing) { renewing.then(connect); return; }
    const proto = location.protocol === 'https:' ? 'wss://' : 'ws://';
    ws = new WebSocket(proto + location.host + '/ws?p=' + pageKey);
    ws.onopen = () => {
      connected = true;
      retryMs = 250;
      failures = 0;
      forgetPages();
      wholePageAsked = true;
      sayHello();
      while (queue.length) ws.send(queue.shift());
    };
    ws.onmessage = (e) => receive(JSON.parse(e.data));
    ws.onclose = (e) => {
      if (!connected) failures += 1;
      connected = false;
      ws = null;
      if (e.code === CLOSED_FOR_NEWER_PAGES) { connectWhenBack(); return; }
      if (failures >= 3) {
        // The session may have ended (expired, server restarted): a reload starts a new one.
        fetch('/session', { cache: 'no-store' }).then((r) => {
          if (r.status === 404) {
            try { sessionStorage.setItem('wf-session-ended', '1'); } catch (_) { /* private mode */ }
            location.reload();
          }
        }).catch(() => {});
      }
      setTimeout(connect, retryMs);
      retryMs = Math.min(retryMs * 2, 4000);
    };
    ws.onerror = () => { /* onclose follows */ };
  }

  // The session has as many newer pages as it may have, so the server closed this one. It
  // connects again when its user comes back to it (shows it, focuses it, clicks or types in it):
  // connecting at once would close another tab, which would do the same, and so on.
  const CLOSED_FOR_NEWER_PAGES = 4001;
  let waitingForUser = false;
  function connectWhenBack() {
    waitingForUser = true;
    const signs = ['focus', 'pointerdown', 'keydown'];
    const back = () => {
      waitingForUser = false;
      signs.forEach((name) => window.removeEventListener(name, back, true));
      document.removeEventListener('visibilitychange', shown);
      connect();
    };
    const shown = () => { if (document.visibilityState === 'visible') back(); };
    signs.forEach((name) => window.addEventListener(name, back, true));
    document.addEventListener('visibilitychange', shown);
  }

  // Asks for the whole page, which later updates may change by edits of it or of a kept render.
  function sayHello() {
    ws.send(JSON.stringify({ t: 'hello', seq: seq, edits: true, keep: KEPT_PAGES }));
  }

  function send(obj) {
    const text = JSON.stringify(obj);
    if (connected && ws && ws.readyState === WebSocket.OPEN) ws.send(text);
    else queue.push(text);
  }

  function takeValues() {
    const v = {};
    for (const [id, value] of dirty) v[id] = value;
    dirty.clear();
    return v;
  }

  // Sends an event with the changed inputs. A click while another click is handled or waiting
  // is dropped (no double submits); a click that follows a change (typing, then pressing a
  // button) and every other event wait for their turn.
  let clickSeq = 0;
  let clickWaiting = false;
  function clickBusy() { return clickWaiting || clickSeq > acked; }
  function fire(kind, id, arg) {
    endedNotice?.remove();
    if (busy()) {
      if (kind !== 'click') whenIdle(() => fire(kind, id, arg));
      else if (!clickBusy()) {
        clickWaiting = true;
        whenIdle(() => { clickWaiting = false; fire(kind, id, arg); });
      }
      return;
    }
    seq += 1;
    if (kind === 'click') clickSeq = seq;
    setBusy(true);
    send({ t: 'ev', seq: seq, k: kind, id: id || '', a: arg || '', v: takeValues() });
  }

  // ------------------------------------------------------------------ busy state

  let busyTimer = null;
  function busy() { return acked < seq; }
  function setBusy(on) {
    const el = document.getElementById('wf-busy');
    document.body.classList.toggle('wf-is-busy', on);
    if (busyTimer) { clearTimeout(busyTimer); busyTimer = null; }
    if (!el) return;
    if (on) busyTimer = setTimeout(() => { el.hidden = false; }, 150);
    else el.hidden = true;
  }

  // ------------------------------------------------------------------ rendering

  function escapeHtml(s) {
    return String(s).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  }

  const templates = new Map();
  function fillTemplates(scope) {
    scope.querySelectorAll('[data-wf-tpl]').forEach((td) => {
      const tpl = td.getAttribute('data-wf-tpl');
      let fn = templates.get(tpl);
      if (!fn) {
        try { fn = new Function('value', 'return `' + tpl + '`;'); } catch (e) { fn = () => ''; }
        templates.set(tpl, fn);
      }
      let html = '';
      try { html = fn(escapeHtml(td.getAttribute('data-wf-value') || '')); } catch (e) { html = ''; }
      if (td.innerHTML !== html) {
        td.innerHTML = html;
        td.querySelectorAll('i:not([aria-hidden])').forEach((i) => i.setAttribute('aria-hidden', 'true'));
      }
    });
  }

  // Scripts inside the server's HTML arrive inert (type text/wf-script) and run here once per
  // element: a raw HTML block that does not change keeps its elements, so its scripts do not
  // run again (charts they drew stay).
  function inertScripts(html) {
    return html.replace(/<script(?![^>]*\btype=)/gi, '<script type="text/wf-script"');
  }
  function runScripts(scope) {
    scope.querySelectorAll('script[type="text/wf-script"]').forEach((old) => {
      if (old.__wfRan) return;
      old.__wfRan = true;
      try {
        const s = document.createElement('script');
        if (old.src) s.src = old.src; else s.textContent = old.textContent;
        document.head.appendChild(s);
        if (!old.src) s.remove();
      } catch (e) { console.error(e); }
    });
  }

  // Attributes that Bootstrap's collapse and offcanvas set on the elements they show.
  const KEPT_ATTRIBUTES = new Set(['class', 'style', 'role', 'aria-modal', 'aria-expanded']);

  // Closes the side menu when it lies open over the page (below the md breakpoint); at wider
  // screens it is part of the page and nothing happens.
  function closeSideMenu(side) {
    if (!side || !window.bootstrap || !bootstrap.Offcanvas) return;
    const menu = bootstrap.Offcanvas.getInstance(side);
    if (menu) menu.hide();
  }

  function morph(html, pageTurned) {
    const el = root();
    const tabsBefore = activeTabs(el);
    const openSide = el.querySelector('.wf-side.show, .wf-side.showing');
    const active = document.activeElement;
    const activeId = active && active.id;
    const opts = {
      morphStyle: 'innerHTML',
      ignoreActiveValue: true,
      callbacks: {
        beforeAttributeUpdated: (name, node) => {
          // Bootstrap's state of the side menu (its open submenus, and below the md breakpoint
          // whether it is open over the page) stays as the user left it.
          if (node.hasAttribute && node.hasAttribute('data-wf-keep-class') && KEPT_ATTRIBUTES.has(name)) return false;
          if (node.__wfReachable && REACHABLE_BOX_ATTRIBUTES.has(name)) return false;
          return true;
        },
        // The backdrop of the open side menu is Bootstrap's, put beside the menu in the page.
        beforeNodeRemoved: (node) => !(node.classList && node.classList.contains('offcanvas-backdrop')),
        beforeNodeMorphed: (oldNode, newNode) => {
          // Raw HTML of the system that did not change stays as its scripts left it.
          if (oldNode.nodeType === 1 && newNode.nodeType === 1 && oldNode.__wfRaw &&
              oldNode.__wfRaw === newNode.getAttribute('data-wf-raw')) return false;
          // Keep what the user typed into an input not yet sent (it goes with the next event).
          if (oldNode.id && dirty.has(oldNode.id) && newNode.nodeType === 1) {
            if (oldNode.type !== 'checkbox' && oldNode.type !== 'radio') newNode.value = oldNode.value;
          }
          return true;
        },
      },
    };
    html = inertScripts(html);
    // Parsed as the content of an element: a whole document inside the page (the dashboard's
    // error page ends in </html>) must not make the morph wrap the page in <html><body>.
    const parsed = document.createElement('template');
    parsed.innerHTML = html;
    if (window.Idiomorph) Idiomorph.morph(el, parsed.content, opts);
    else el.replaceChildren(parsed.content);
    // Inputs show the server's values unless they hold unsent typing or have the focus.
    el.querySelectorAll('input[data-wf-in], select[data-wf-in], textarea[data-wf-in]').forEach((inp) => {
      if (dirty.has(inp.id)) return;
      if (inp.type === 'checkbox' || inp.type === 'radio') {
        inp.checked = inp.hasAttribute('checked');
      } else if (inp.tagName === 'SELECT') {
        const sel = inp.querySelector('option[selected]');
        if (sel && inp.value !== sel.value) inp.value = sel.value;
      } else {
        const v = inp.tagName === 'TEXTAREA' ? inp.defaultValue : (inp.getAttribute('value') || '');
        if (inp.value !== v) inp.value = v;
      }
    });
    document.querySelectorAll('[data-wf-tick]').forEach((t) => { t.checked = t.hasAttribute('checked'); });
    if (activeId && document.activeElement !== active) {
      const again = document.getElementById(activeId);
      if (again) again.focus();
    }
    // A control that had the focus and was disabled meanwhile passes it on to the next one.
    // (Chromium keeps a disabled element as the active one until its next frame.)
    const now = document.activeElement;
    if (active && active !== document.body && active.isConnected &&
        (now === document.body || (now === active && active.disabled))) focusNear(active);
    // A page without the side menu took its place: the menu's backdrop goes with it.
    if (openSide && !openSide.isConnected) closeSideMenu(openSide);
    fillTemplates(el);
    runScripts(el);
    nameEmbeddedDocuments(el);
    reachableGridBoxes(el);
    focusNewPlace(pageTurned, tabsBefore);
    followModals(active);
    announceInvalidFields(el);
    announceToasts(el);
    sayAnnouncements();
    el.querySelectorAll('[data-wf-raw]').forEach((r) => { r.__wfRaw = r.getAttribute('data-wf-raw'); });
    document.body.classList.toggle('modal-open', !!el.querySelector('.modal.d-block'));
  }

  // The HTML of the last render this connection brought: an update may carry only edits of it,
  // triples [keep, remove, insert] in UTF-16 code units (JavaScript string indices). The last
  // render of each of the few forms shown most recently is kept by the form's name, as the
  // server keeps them: going back to a form comes as edits of its own last render.
  const KEPT_PAGES = 3;
  let pageHtml = null;
  let pageName;  // of the form the last render shows (said when it changes)
  const keptPages = new Map();  // form name -> its last render, least recent first
  let wholePageAsked = false;
  function forgetPages() {
    pageHtml = null;
    pageName = undefined;
    keptPages.clear();
  }
  function keepPage(name, html) {
    pageHtml = html;
    if (name !== undefined) pageName = name;
    if (pageName === undefined) return;
    keptPages.delete(pageName);
    keptPages.set(pageName, html);
    while (keptPages.size > KEPT_PAGES) keptPages.delete(keptPages.keys().next().value);
  }
  function applyEdits(html, edits) {
    let out = '';
    let at = 0;
    for (let i = 0; i + 2 < edits.length; i += 3) {
      out += html.slice(at, at + edits[i]) + edits[i + 2];
      at += edits[i] + edits[i + 1];
    }
    return out + html.slice(at);
  }
  // The page from the server's edits (of the last render, or of the kept render it names), or
  // null when they do not fit what this page holds: then the whole page is asked for once (a
  // hello on the same connection).
  function editedPage(msg) {
    const base = msg.b === undefined ? pageHtml : keptPages.get(msg.b);
    const html = base === null || base === undefined ? null : applyEdits(base, msg.edit);
    if (html !== null && html.length === msg.n) return html;
    forgetPages();
    if (!wholePageAsked && connected && ws) {
      wholePageAsked = true;
      sayHello();
    }
    return null;
  }

  function receive(msg) {
    if (msg.t !== 'r') return;
    if (msg.title !== undefined) document.title = msg.title;
    const turned = pageTurned(msg.k);
    if (msg.html !== undefined) {
      forgetPages();
      keepPage(msg.k, msg.html);
      wholePageAsked = false;
      morph(msg.html, turned);
    } else if (msg.edit !== undefined) {
      const html = editedPage(msg);
      if (html !== null) { keepPage(msg.k, html); morph(html, turned); }
    }
    if (msg.ack !== undefined && msg.ack > acked) acked = msg.ack;
    if (acked >= seq) setBusy(false);
    (msg.fx || []).forEach(effect);
    document.dispatchEvent(new CustomEvent('wf:render'));
  }

  function effect(fx) {
    if (fx.focus) {
      let el = document.getElementById(fx.focus);
      // A grid takes the focus on its row that the Tab key reaches.
      if (el && el.hasAttribute('data-wf-grid')) el = el.querySelector('tr[data-wf-row][tabindex="0"]') || el;
      if (el) { el.focus(); if (el.select) try { el.select(); } catch (e) { /* not selectable */ } }
    }
    if (fx.download) {
      if (fx.open) { window.open(fx.download, '_blank'); return; }
      const a = document.createElement('a');
      a.href = fx.download;
      a.download = fx.name || '';
      document.body.appendChild(a);
      a.click();
      a.remove();
    }
    if (fx.error) showLocalToast(fx.error);
    if (fx.cookie) {
      // The session got a new id (sign-in): this one-time address sets its cookie.
      renewing = fetch(fx.cookie, { cache: 'no-store', credentials: 'same-origin' })
        .catch(() => {})
        .then(() => { renewing = null; });
    }
  }

  function showLocalToast(text) {
    const box = document.createElement('div');
    box.className = 'toast-container position-fixed top-0 end-0 p-3 wf-local';
    box.innerHTML = '<div class="toast show" role="alert"><div class="toast-body"><i class="fa-solid fa-circle-xmark text-danger me-2" aria-hidden="true"></i>' + escapeHtml(text) + '</div></div>';
    document.body.appendChild(box);
    setTimeout(() => box.remove(), 4000);
  }

  // ------------------------------------------------------------------ validation

  // A control of a validation group fires only when the group's required inputs are filled.
  function groupFilled(control) {
    const group = control.getAttribute('data-wf-group');
    if (!group) return true;
    let ok = true;
    let blankFirst = null;
    root().querySelectorAll('[data-wf-required]').forEach((inp) => {
      if (inp.getAttribute('data-wf-group') !== group || inp.disabled) return;
      if (String(inp.value || '').trim() === '') {
        if (ok) blankFirst = inp;
        markBlank(inp);
        ok = false;
      }
    });
    if (blankFirst) {
      blankFirst.focus();
      announceInvalidFields(root());
      sayAnnouncements();
    }
    return ok;
  }

  // A blank required input is marked as the server marks an invalid one: red, aria-invalid,
  // and described by its message shown under it.
  function markBlank(inp) {
    const id = inp.id + '-feedback';
    inp.classList.add('is-invalid');
    inp.setAttribute('aria-invalid', 'true');
    inp.setAttribute('aria-describedby', id);
    if (document.getElementById(id)) return;
    const msg = document.createElement('div');
    msg.className = 'invalid-feedback d-block';
    msg.id = id;
    msg.setAttribute('data-wf-blank', '');
    msg.textContent = inp.getAttribute('data-wf-required') || 'Preencha este campo.';
    inp.insertAdjacentElement('afterend', msg);
  }

  // Typing into an invalid input takes its mark away until the server says otherwise.
  function unmarkInvalid(el) {
    el.classList.remove('is-invalid');
    if (!el.hasAttribute('aria-invalid')) return;
    el.removeAttribute('aria-invalid');
    el.removeAttribute('aria-describedby');
    const msg = document.getElementById(el.id + '-feedback');
    if (msg && msg.hasAttribute('data-wf-blank')) msg.remove();
    invalidTold.delete(el.id);
    forgetStaleAnnouncement();
  }

  // ------------------------------------------------------------------ browser events

  function inputValue(el) {
    if (el.type === 'checkbox' || el.type === 'radio') return el.checked ? '1' : '0';
    return el.value;
  }

  document.addEventListener('input', (e) => {
    const el = e.target;
    if (!el.hasAttribute || !el.hasAttribute('data-wf-in')) return;
    if (el.hasAttribute('data-wf-upper') && el.value !== el.value.toUpperCase()) {
      const start = el.selectionStart, end = el.selectionEnd;
      el.value = el.value.replace(/[a-zà-öø-þ]/g, (c) => c.toUpperCase());
      try { el.setSelectionRange(start, end); } catch (err) { /* not a text input */ }
    }
    unmarkInvalid(el);
    dirty.set(el.id, inputValue(el));
  });

  document.addEventListener('change', (e) => {
    const el = e.target;
    if (el.hasAttribute && el.hasAttribute('data-wf-tick')) {
      const grid = el.closest('[data-wf-grid]');
      fire('grid', grid.id, 'tick:' + el.getAttribute('data-wf-tick') + ':' + (el.checked ? '1' : '0'));
      return;
    }
    if (!el.hasAttribute || !el.hasAttribute('data-wf-in')) return;
    dirty.set(el.id, inputValue(el));
    if (el.type === 'radio') {
      // The other radios of the group change on the server.
      root().querySelectorAll('input[type=radio][name="' + CSS.escape(el.name) + '"]').forEach((r) => { if (r !== el) dirty.delete(r.id); });
    }
    if (el.hasAttribute('data-wf-change')) fire('change', el.id);
  });

  document.addEventListener('click', (e) => {
    const t = e.target.closest ? e.target : e.target.parentElement;
    if (!t) return;
    let el;
    if ((el = t.closest('[data-wf-dlg]'))) { e.preventDefault(); fireAlways('dlg', el.getAttribute('data-wf-dlg')); return; }
    if ((el = t.closest('[data-wf-toast-close]'))) { e.preventDefault(); fireAlways('toast', el.getAttribute('data-wf-toast-close')); return; }
    if ((el = t.closest('[data-wf-popup-close]'))) { e.preventDefault(); fire('popup', el.getAttribute('data-wf-popup-close')); return; }
    if ((el = t.closest('[data-wf-tab]'))) { e.preventDefault(); fire('tab', el.getAttribute('data-wf-tabs'), el.getAttribute('data-wf-tab')); return; }
    if ((el = t.closest('[data-wf-page]'))) {
      e.preventDefault();
      const grid = el.closest('[data-wf-grid]');
      if (!el.closest('.disabled')) fire('grid', grid.id, 'page:' + el.getAttribute('data-wf-page'));
      return;
    }
    if ((el = t.closest('[data-wf-gbtn]'))) {
      e.preventDefault();
      const row = el.closest('[data-wf-row]');
      const grid = el.closest('[data-wf-grid]');
      fire('grid', grid.id, 'btn:' + el.getAttribute('data-wf-gbtn') + ':' + row.getAttribute('data-wf-row'));
      return;
    }
    if (t.closest('[data-wf-tick]')) return;  // handled by change
    if ((el = t.closest('[data-wf-row]'))) {
      const grid = el.closest('[data-wf-grid]');
      if (grid && !grid.hasAttribute('data-wf-disabled')) fire('grid', grid.id, 'row:' + el.getAttribute('data-wf-row'));
      return;
    }
    if ((el = t.closest('[data-wf-ev="click"]'))) {
      e.preventDefault();
      if (el.classList.contains('wf-menu-item')) closeSideMenu(el.closest('.wf-side'));
      if (el.disabled) return;
      if (!groupFilled(el)) return;
      fire('click', el.id);
    }
  });

  document.addEventListener('dblclick', (e) => {
    const row = e.target.closest && e.target.closest('[data-wf-row]');
    if (!row || e.target.closest('[data-wf-gbtn],[data-wf-tick]')) return;
    const grid = row.closest('[data-wf-grid]');
    if (grid && !grid.hasAttribute('data-wf-disabled')) {
      // The single click before it may still be in flight: send the double click after it.
      const go = () => fireAlways('grid', grid.id, 'dbl:' + row.getAttribute('data-wf-row'));
      if (busy()) whenIdle(go); else go();
    }
  });

  // Enter in a text input sends its change (and its value) at once.
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    const el = e.target;
    if (el.tagName === 'INPUT' && el.hasAttribute('data-wf-in') && el.hasAttribute('data-wf-change')) {
      dirty.set(el.id, inputValue(el));
      fire('change', el.id);
    }
  });

  // Dialog and toast answers go even while a handler waits for them.
  function fireAlways(kind, id, arg) {
    seq += 1;
    setBusy(true);
    send({ t: 'ev', seq: seq, k: kind, id: id || '', a: arg || '', v: takeValues() });
  }

  const idleWaiters = [];
  function whenIdle(fn) { idleWaiters.push(fn); }
  // Runs the waiting events in order, one per idle moment: each one sent makes the page busy
  // again, and the rest wait for its answer.
  document.addEventListener('wf:render', () => {
    if (busy()) return;
    const waiting = idleWaiters.splice(0);
    while (waiting.length && !busy()) waiting.shift()();
    idleWaiters.unshift(...waiting);
  });

  // A document the system's own HTML embeds (a PDF preview) is named by its file.
  function nameEmbeddedDocuments(scope) {
    scope.querySelectorAll('object[data]:not([aria-label]):not([title])').forEach((o) => {
      const file = o.getAttribute('data').split('/').pop();
      o.setAttribute('aria-label', (o.type === 'application/pdf' ? 'PDF ' : '') + file);
    });
  }

  // The focus inside an embedded document (the PDF preview) matches no :focus in this page: its
  // element is marked while it holds the focus, to show the same focus ring as other controls.
  window.addEventListener('blur', () => {
    const el = document.activeElement;
    if (el && el.matches('object, iframe, embed')) el.classList.add('wf-embedded-focus');
  });
  window.addEventListener('focus', () => {
    document.querySelectorAll('.wf-embedded-focus').forEach((el) => el.classList.remove('wf-embedded-focus'));
  });

  // A disabled field kept readable (read-only, class wf-readable) scrolls its text with the
  // arrow keys, Home and End: Chromium moves no caret in a read-only input, so a long value would
  // stay cut for the keyboard.
  document.addEventListener('keydown', (e) => {
    const el = e.target;
    if (!(el instanceof HTMLInputElement) || !el.readOnly || !el.classList.contains('wf-readable')) return;
    if (e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
    const step = Math.max(16, Math.round(el.clientWidth / 4));
    const to = { ArrowRight: el.scrollLeft + step, ArrowLeft: el.scrollLeft - step,
      End: el.scrollWidth, Home: 0 }[e.key];
    if (to === undefined) return;
    el.scrollLeft = to;
    e.preventDefault();
  });

  // ------------------------------------------------------------------ dialogs and popups

  // The open message dialogs and popups: each takes the focus when it opens, keeps it while it
  // is the top one, and gives it back to the control that opened it when it closes.
  let openModals = new Map();  // key -> { opener id, opener element }

  function modalKey(m) {
    return m.hasAttribute('data-wf-dialog') ? 'd' + m.getAttribute('data-wf-dialog') : 'p' + m.getAttribute('data-wf-popup');
  }
  function modals() {
    return [...root().querySelectorAll('.modal.d-block')]
      .sort((a, b) => (parseInt(a.style.zIndex, 10) || 0) - (parseInt(b.style.zIndex, 10) || 0));
  }
  function topModal() { const list = modals(); return list.length ? list[list.length - 1] : null; }

  const FOCUSABLE = 'a[href], button, input, select, textarea, [tabindex]';
  function focusables(scope) {
    return [...scope.querySelectorAll(FOCUSABLE)].filter((el) => !el.disabled && el.tabIndex >= 0 &&
      el.getAttribute('tabindex') !== '-1' && (el.offsetWidth || el.offsetHeight || el.getClientRects().length));
  }
  function focusInto(m) {
    // A message dialog: its OK. A popup: its first field, else its close button.
    const ok = m.querySelector('[data-wf-dlg]');
    const body = m.querySelector('.modal-body');
    const target = ok || (body && focusables(body)[0]) || focusables(m)[0] || m;
    target.focus();
  }

  function followModals(activeBefore) {
    const now = new Map();
    const list = modals();
    const keys = new Set(list.map(modalKey));
    const closed = [...openModals.entries()].filter(([key]) => !keys.has(key)).map(([, v]) => v);
    let opened = null;
    list.forEach((m) => {
      const key = modalKey(m);
      if (openModals.has(key)) { now.set(key, openModals.get(key)); return; }
      opened = m;
      const had = activeBefore && activeBefore !== document.body && activeBefore.isConnected ? activeBefore : null;
      // Opened as another closed (a dialog after a popup): it gives the focus back where that
      // one would have.
      now.set(key, had ? { id: had.id, el: had } : (closed[0] || { id: '', el: null }));
    });
    openModals = now;
    const top = list.length ? list[list.length - 1] : null;
    if (opened && opened === top) { focusInto(top); return; }
    if (top && top.contains(document.activeElement)) return;
    if (closed.length) {
      const back = closed[0];
      const el = (back.id && document.getElementById(back.id)) || (back.el && back.el.isConnected && back.el);
      if (el && (!top || top.contains(el))) { focusNear(el); return; }
    }
    if (top) focusInto(top);
  }

  // The focus on el, or, when el cannot take it now (disabled by what the dialog confirmed), on
  // the next control after it.
  function focusNear(el) {
    if (!el.disabled) {
      el.focus();
      if (document.activeElement === el) return;
    }
    const next = focusables(root()).find((c) => el.compareDocumentPosition(c) & Node.DOCUMENT_POSITION_FOLLOWING);
    if (next) next.focus();
  }

  // What screen readers are told goes through one polite live region that stays in the page.
  // Each text is told once and taken away when what it tells is over (the toast closed, the
  // inputs valid again), so the region never keeps a stale message.
  const told = [];          // { text, current } waiting to be told after this render
  let liveCurrent = null;   // whether what the region says still holds
  function liveRegion() {
    let live = document.getElementById('wf-live');
    if (!live) {
      live = document.createElement('div');
      live.id = 'wf-live';
      live.className = 'visually-hidden';
      live.setAttribute('role', 'status');
      live.setAttribute('aria-live', 'polite');
      document.body.appendChild(live);
    }
    return live;
  }
  function tell(text, current) { if (text) told.push({ text: text, current: current }); }
  function sayAnnouncements() {
    const live = liveRegion();
    if (!told.length) { forgetStaleAnnouncement(); return; }
    const now = told.splice(0);
    live.textContent = now.map((t) => t.text).join('\n');
    liveCurrent = () => now.some((t) => t.current());
  }
  function forgetStaleAnnouncement() {
    if (!liveCurrent || liveCurrent()) return;
    liveCurrent = null;
    liveRegion().textContent = '';
  }

  const toldToasts = new Set();
  function announceToasts(scope) {
    scope.querySelectorAll('[data-wf-toast]').forEach((t) => {
      const id = t.getAttribute('data-wf-toast');
      if (toldToasts.has(id)) return;
      toldToasts.add(id);
      tell(t.innerText, () => !!root().querySelector('[data-wf-toast="' + CSS.escape(id) + '"]'));
    });
  }

  // An input newly marked invalid has its message told (once per message).
  let invalidTold = new Map();  // input id -> message told
  function announceInvalidFields(scope) {
    const now = new Map();
    const fresh = [];
    scope.querySelectorAll('[aria-invalid="true"][id]').forEach((inp) => {
      const ref = inp.getAttribute('aria-describedby');
      const msg = ref ? document.getElementById(ref) : null;
      const text = msg ? msg.textContent.trim() : '';
      now.set(inp.id, text);
      if (text && invalidTold.get(inp.id) !== text && !fresh.includes(text)) fresh.push(text);
    });
    invalidTold = now;
    fresh.forEach((text) => tell(text, () => !!root().querySelector('[aria-invalid="true"]')));
  }

  // ------------------------------------------------------------------ page changes

  // The form the page shows, as the server names it; whether this render shows another one.
  let shownPage;
  function pageTurned(name) {
    if (name === undefined) return false;
    const was = shownPage;
    shownPage = name;
    return was !== undefined && was !== name;
  }

  // The tab shown by each set of tabs: id -> index.
  function activeTabs(scope) {
    const tabs = new Map();
    scope.querySelectorAll('.wf-tabs[id] > .tab-content > [data-wf-tab-index]').forEach((pane) => {
      tabs.set(pane.parentElement.parentElement.id, pane.getAttribute('data-wf-tab-index'));
    });
    return tabs;
  }

  // Another page (or another tab of a page without a tab bar) takes the focus on its heading and
  // has its title told, unless a dialog or popup is open (it has the focus). A focus the server
  // asks for comes after this and wins.
  function focusNewPlace(turned, tabsBefore) {
    let heading = null;
    let title = '';
    if (turned) {
      heading = root().querySelector('main .wf-title');
      title = document.title || (heading && heading.textContent.trim());
    } else {
      for (const [id, index] of activeTabs(root())) {
        if (!tabsBefore.has(id) || tabsBefore.get(id) === index) continue;
        heading = root().querySelector('#' + CSS.escape(id) + ' > .tab-content > .tab-pane > .wf-tab-title');
        if (heading) title = heading.textContent.trim();
      }
    }
    if (!heading || topModal()) return;
    heading.focus();
    keepFocusPastSideMenu(heading);
    const page = shownPage;
    tell(title, () => shownPage === page);
  }

  // The side menu closing over the page (a phone) gives the focus back to its toggle once it is
  // hidden: the heading of the page its entry opened keeps it instead.
  function keepFocusPastSideMenu(heading) {
    const side = document.getElementById('wf-side');
    if (!side || !['show', 'showing', 'hiding'].some((c) => side.classList.contains(c))) return;
    side.addEventListener('hidden.bs.offcanvas', () => {
      const now = document.activeElement;
      if (heading.isConnected && (!now || now === document.body || now.id === 'wf-side-toggle')) heading.focus();
    }, { once: true });
  }

  // ------------------------------------------------------------------ keyboard

  document.addEventListener('keydown', (e) => {
    const m = topModal();
    if (e.key === 'Escape' && m) {
      // Esc does what the dialog's OK or the popup's close button does.
      const close = m.querySelector('[data-wf-dlg]') || m.querySelector('[data-wf-popup-close]');
      if (close) { e.preventDefault(); close.click(); }
      return;
    }
    if (e.key === 'Tab' && m) {
      // The focus stays inside the top dialog or popup.
      const items = focusables(m);
      if (!items.length) { e.preventDefault(); m.focus(); return; }
      const first = items[0], last = items[items.length - 1];
      const inside = m.contains(document.activeElement);
      if (e.shiftKey && (!inside || document.activeElement === first)) { e.preventDefault(); last.focus(); }
      else if (!e.shiftKey && (!inside || document.activeElement === last)) { e.preventDefault(); first.focus(); }
      return;
    }
    const t = e.target;
    if (!t || !t.matches) return;
    if (t.matches('tr[data-wf-row]')) { gridKey(e, t); return; }
    // Links that act as buttons (menu entries, submenus, pages of a grid) take Space too.
    if (e.key === ' ' && t.matches('a[data-wf-ev="click"], a.wf-menu-group, a[data-wf-page]')) {
      e.preventDefault();
      t.click();
    }
  });

  // A grid row with the focus: Space selects it, Enter selects it (or chooses it, where a double
  // click would), the arrows, Home and End move between the rows of the page.
  function gridKey(e, row) {
    const grid = row.closest('[data-wf-grid]');
    if (!grid) return;
    if (scrollGridSideways(e, row)) return;
    const rows = [...grid.querySelectorAll('tbody tr[data-wf-row]')];
    const at = rows.indexOf(row);
    let to = -1;
    if (e.key === 'ArrowDown') to = Math.min(at + 1, rows.length - 1);
    else if (e.key === 'ArrowUp') to = Math.max(at - 1, 0);
    else if (e.key === 'Home') to = 0;
    else if (e.key === 'End') to = rows.length - 1;
    if (to >= 0) {
      e.preventDefault();
      rows.forEach((r, i) => { r.tabIndex = i === to ? 0 : -1; });
      rows[to].focus();
      return;
    }
    if (e.key !== ' ' && e.key !== 'Enter') return;
    e.preventDefault();
    if (grid.hasAttribute('data-wf-disabled')) return;
    const recno = row.getAttribute('data-wf-row');
    if (e.key === 'Enter' && grid.hasAttribute('data-wf-dbl')) fire('grid', grid.id, 'dbl:' + recno);
    else fire('grid', grid.id, 'row:' + recno);
  }

  // ------------------------------------------------------------------ wide grids

  // A grid wider than its box: the arrows left and right on a row scroll the box sideways, one
  // column at a time (a column wider than the box a boxful at a time).
  function scrollGridSideways(e, row) {
    if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return false;
    const box = row.closest('.table-responsive');
    if (!box || box.scrollWidth <= box.clientWidth) return false;
    e.preventDefault();
    const view = box.getBoundingClientRect();
    const left = view.left + box.clientLeft, right = left + box.clientWidth;
    const heads = [...box.querySelectorAll('thead th')].map((th) => th.getBoundingClientRect());
    // The first and the last column bring the box to its very edge.
    if (e.key === 'ArrowRight') {
      const at = heads.findIndex((r) => r.right > right + 1);
      const next = heads[at];
      if (at < 0 || at === heads.length - 1) box.scrollLeft = box.scrollWidth;
      else box.scrollLeft += next.left > left + 1 && next.width > box.clientWidth ? next.left - left : Math.min(next.right - right, box.clientWidth);
    } else {
      const at = heads.findLastIndex((r) => r.left < left - 1);
      const prev = heads[at];
      if (at <= 0) box.scrollLeft = 0;
      else box.scrollLeft += prev.right < right - 1 && prev.width > box.clientWidth ? prev.right - right : Math.max(prev.left - left, -box.clientWidth);
    }
    return true;
  }

  // A grid without rows has nothing the Tab key reaches: when it is wider than its box, the box
  // itself takes the focus, so that the arrows scroll it.
  const REACHABLE_BOX_ATTRIBUTES = new Set(['tabindex', 'role', 'aria-label']);
  function reachableGridBoxes(scope) {
    scope.querySelectorAll('[data-wf-grid] > .table-responsive').forEach((box) => {
      const reach = box.scrollWidth > box.clientWidth && !box.querySelector('tr[data-wf-row]');
      if (reach === !!box.__wfReachable) return;
      box.__wfReachable = reach;
      if (reach) {
        box.tabIndex = 0;
        box.setAttribute('role', 'group');
        box.setAttribute('aria-label', 'Tabela sem registros');
      } else {
        REACHABLE_BOX_ATTRIBUTES.forEach((a) => box.removeAttribute(a));
      }
    });
  }
  window.addEventListener('resize', () => { const el = root(); if (el) reachableGridBoxes(el); });


  // ------------------------------------------------------------------ default button

  // Enter in a one-line input presses the default button of the input's form, as a web form's
  // submit does. The element holding the form (the page, a nested form) names that button in
  // data-wf-default. Multi-line fields, grids, tick boxes, lists and buttons keep their Enter.
  const ONE_LINE_INPUT = 'input[data-wf-in]:not([type=checkbox]):not([type=radio]):not([type=button])' +
    ':not([type=submit]):not([type=reset]):not([type=file]):not([type=image]):not([type=range]):not([type=color])';
  function pressDefaultButton(e) {
    if (e.key !== 'Enter' || e.defaultPrevented || e.isComposing || e.altKey || e.ctrlKey || e.metaKey) return;
    const input = e.target;
    if (!input.matches || !input.matches(ONE_LINE_INPUT)) return;
    const form = input.closest('[data-wf-form], .wf-popup, .wf-page');
    const id = form && form.getAttribute('data-wf-default');
    const button = id && document.getElementById(id);
    if (!button || !form.contains(button) || button.disabled || !button.getClientRects().length) return;
    e.preventDefault();
    button.click();
  }
  document.addEventListener('keydown', pressDefaultButton);

  // ------------------------------------------------------------------ copy buttons

  // A copy button puts the text of its input (data-wf-copy) on the clipboard and says so; where
  // the browser refuses the clipboard, the text is selected for the user to copy.
  function copyText(e) {
    const button = e.target.closest && e.target.closest('[data-wf-copy]');
    if (!button) return;
    e.preventDefault();
    const source = document.getElementById(button.getAttribute('data-wf-copy'));
    if (!source) return;
    const selectForUser = () => {
      source.focus();
      source.select();
      tellCopied('O navegador não permitiu copiar: o código está selecionado para você copiar.');
    };
    if (!navigator.clipboard || !navigator.clipboard.writeText) { selectForUser(); return; }
    navigator.clipboard.writeText(source.value).then(() => tellCopied('Código copiado.'), selectForUser);
  }
  document.addEventListener('click', copyText);

  // A short toast of its own, in a status region that stays in the page so that screen readers
  // hear each new text.
  function tellCopied(text) {
    let note = document.getElementById('wf-copy-note');
    if (!note) {
      note = document.createElement('div');
      note.id = 'wf-copy-note';
      note.className = 'toast-container position-fixed top-0 end-0 p-3';
      note.setAttribute('role', 'status');
      document.body.appendChild(note);
    }
    note.innerHTML = '<div class="toast show"><div class="toast-body"><i class="fa fa-copy me-2" aria-hidden="true"></i>' +
      escapeHtml(text) + '</div></div>';
    clearTimeout(note.__wfTimer);
    note.__wfTimer = setTimeout(() => { note.textContent = ''; }, 3000);
  }

  // For tests and page scripts: the state of the connection and of the last event.
  window.webform = {
    get busy() { return busy(); },
    get connected() { return connected; },
    get waitingForUser() { return waitingForUser; },
    get seq() { return seq; },
    get acked() { return acked; },
    drop() { if (ws) ws.close(); },
  };

  // After the reload of a page whose session had ended (the server stopped or forgot it), one
  // line says why the user is back at the first page, until the first event of the new page.
  // It stands outside the part the server renders, which morphs would otherwise take away.
  let endedNotice = null;
  function tellSessionEnded() {
    let ended = null;
    try {
      ended = sessionStorage.getItem('wf-session-ended');
      sessionStorage.removeItem('wf-session-ended');
    } catch (_) { /* private mode */ }
    if (!ended) return;
    endedNotice = document.createElement('div');
    endedNotice.id = 'wf-session-ended';
    endedNotice.className = 'alert alert-warning text-center rounded-0 m-0 py-2';
    endedNotice.setAttribute('role', 'status');
    endedNotice.textContent = 'Sua sessão foi encerrada. Entre novamente.';
    document.body.prepend(endedNotice);
  }

  function start() {
    tellSessionEnded();
    connect();
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
