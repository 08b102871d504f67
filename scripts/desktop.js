// Mirovane Desktop: the desktop script, run at the start of every document in
// the main frame of the main window and of every session window. It talks to
// the client only through the bridge global (window.__MIROVANE__).
(function () {
  'use strict';
  var w = window;
  var doc = document;
  var NATIVE_DROP_EVENT = 'mirovane://file-drop';

  // 1. The page runs in the desktop client.
  w.__HALVORSYNC_MIROVANE_DESKTOP__ = true;

  function bridge() {
    var b = w.__MIROVANE__;
    return b && typeof b === 'object' ? b : null;
  }

  // 2. Desktop styling and a CSS variable at the window's height.
  function syncVh() {
    var h = w.innerHeight;
    var root = doc.documentElement;
    if (!(h >= 1) || !root) return;
    root.style.setProperty('--mv-desk-vh', h + 'px');
  }
  function mark() {
    var root = doc.documentElement;
    if (root) root.classList.add('mv-desk-desktop');
    if (doc.body) doc.body.classList.add('mv-desk-desktop');
    var app = doc.getElementById('mv-desk-app');
    if (app) app.classList.add('mv-desk-desktop');
    syncVh();
    if (!w.__mvDeskViewportBound) {
      w.__mvDeskViewportBound = true;
      w.addEventListener('resize', syncVh);
    }
  }
  syncVh();
  if (doc.readyState === 'loading') {
    doc.addEventListener('DOMContentLoaded', mark, { once: true });
  } else {
    mark();
  }

  // 3. Globals the page may use too.
  w.__mvDesktopInvoke = function () {
    var b = bridge();
    return b && typeof b.invoke === 'function' ? b.invoke.bind(b) : false;
  };
  w.__mvIsSessionViewer = function () {
    return /\/remote\/[^/?#]+/.test(w.location.pathname);
  };
  function call(invoke, command, args) {
    try {
      return Promise.resolve(invoke(command, args));
    } catch (e) {
      return Promise.reject(e);
    }
  }
  w.__mvCloseWindow = function () {
    var invoke = w.__mvDesktopInvoke();
    if (!invoke) return;
    call(invoke, 'close_current_window').catch(function () {
      var b = bridge();
      if (!b || typeof b.currentWindow !== 'function') return;
      try {
        Promise.resolve(b.currentWindow().close()).catch(function () {});
      } catch (e) { /* ignored */ }
    });
  };

  // 4. Back controls close a session window; connect controls open one.
  function nearest(target, selector) {
    return target && typeof target.closest === 'function' ? target.closest(selector) : null;
  }
  var EMPTY_QUICK_ID = 'Type a device ID to connect.';
  var INVALID_QUICK_ID = 'Invalid device ID: a device ID has 3 to 64 characters, each a letter A to Z, ' +
                         'a digit, "-" or "_".';
  function openSession(invoke, args) {
    call(invoke, 'open_session', args).catch(function (e) {
      var text = e && e.message ? e.message : e ? e : 'Connect failed';
      w.alert(String(text));
    });
  }
  doc.addEventListener('click', function (ev) {
    var back = nearest(ev.target, '#btn-back-devices,.tab-bar-back');
    if (back && w.__mvIsSessionViewer()) {
      ev.preventDefault();
      ev.stopPropagation();
      ev.stopImmediatePropagation();
      w.__mvCloseWindow();
      return;
    }
    var control = nearest(ev.target, '.mv-desk-card-connect,.mv-desk-connect,#mv-desk-quick-btn');
    if (!control || control.disabled) return;
    var invoke = w.__mvDesktopInvoke();
    if (!invoke) return;
    if (control.id === 'mv-desk-quick-btn') {
      var input = doc.getElementById('mv-desk-quick-id');
      var id = String((input && input.value) || '').trim().replace(/\s+/g, '');
      if (!id || !/^[A-Za-z0-9_-]{3,64}$/.test(id)) {
        // The click stays the page's; the client says why it connects to nothing.
        w.alert(id ? INVALID_QUICK_ID : EMPTY_QUICK_ID);
        return;
      }
      ev.preventDefault();
      ev.stopPropagation();
      openSession(invoke, { deviceId: id, deviceName: id });
      return;
    }
    var deviceId = control.getAttribute('data-id');
    if (!deviceId) return;
    ev.preventDefault();
    ev.stopPropagation();
    openSession(invoke, { deviceId: deviceId, deviceName: control.getAttribute('data-name') || '' });
  }, true);

  // 5. The preferred interface language: the saved one as a cookie, else the
  // system language's primary subtag posted to the panel. A saved language
  // counts only as a language tag (after trimming white space, 1 to 35 ASCII
  // letters, digits and "-"), the form set_ui_lang accepts: a hand-edited
  // text of any other form is ignored, as a long one would make the cookie
  // too large for the panel to accept any request.
  var WHITE_SPACE = '\t\n\u000b\f\r \u0085\u00a0\u1680\u2000\u2001\u2002\u2003\u2004\u2005' +
                    '\u2006\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000';
  function savedLanguageTag(value) {
    if (typeof value !== 'string') return null;
    var start = 0;
    var end = value.length;
    while (start < end && WHITE_SPACE.indexOf(value.charAt(start)) !== -1) start++;
    while (end > start && WHITE_SPACE.indexOf(value.charAt(end - 1)) !== -1) end--;
    var tag = value.slice(start, end);
    return /^[A-Za-z0-9-]{1,35}$/.test(tag) ? tag : null;
  }
  (function () {
    try {
      if (String(doc.cookie || '').indexOf('halvorsync_lang=') !== -1) return;
    } catch (e) {
      return;
    }
    var invoke = w.__mvDesktopInvoke();
    if (!invoke) return;
    call(invoke, 'get_config').then(function (config) {
      var lang = savedLanguageTag(config && config.ui_lang);
      if (lang) {
        doc.cookie = 'halvorsync_lang=' + encodeURIComponent(lang) + ';path=/;max-age=31536000';
        return;
      }
      return call(invoke, 'get_system_locale').then(function (locale) {
        if (!locale) return;
        var code = String(locale).split(/[-_]/)[0].toLowerCase();
        if (!code) return;
        // Against the document's own address: a <base> element of the page
        // must not send the language elsewhere.
        var target = new URL('/api/i18n/set/' + encodeURIComponent(code), w.location.href).href;
        return fetch(target, {
          method: 'POST',
          credentials: 'include',
          headers: { 'X-Requested-With': 'XMLHttpRequest' }
        });
      });
    }).catch(function () {});
  })();

  // 6. Native file drops, relayed as the window event "mv-desk-native-drop";
  // the same list again within 400 ms of the last relayed one is dropped.
  function emitDrop(paths, position) {
    if (!paths || !paths.length) return;
    var key = paths.join('\u0000');
    var now = Date.now();
    var lastAt = w.__mvDeskNativeDropLastAt;
    if (key === w.__mvDeskNativeDropLastKey && lastAt && now - lastAt < 400) return;
    w.__mvDeskNativeDropLastKey = key;
    w.__mvDeskNativeDropLastAt = now;
    w.dispatchEvent(new CustomEvent('mv-desk-native-drop', {
      detail: { paths: paths, position: position == null ? null : position }
    }));
  }
  function bindNativeDrop() {
    var b = bridge();
    var events = b && b.event;
    if (!events || typeof events.listen !== 'function' || w.__mvDeskNativeDropBound) return;
    w.__mvDeskNativeDropBound = true;
    function unbound() { w.__mvDeskNativeDropBound = false; }
    try {
      Promise.resolve(events.listen(NATIVE_DROP_EVENT, function (event) {
        var payload = (event && event.payload) || {};
        emitDrop(payload.paths || [], payload.position == null ? null : payload.position);
      })).catch(unbound);
    } catch (e) {
      unbound();
    }
  }
  bindNativeDrop();
  if (doc.readyState === 'loading') {
    doc.addEventListener('DOMContentLoaded', bindNativeDrop, { once: true });
  } else {
    setTimeout(bindNativeDrop, 0);
  }
})();
