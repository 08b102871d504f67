// Settings page: the panel address, strict TLS, the panel pages' language,
// sign-out and reset. Everything it changes goes through native commands.
(function () {
  'use strict';

  var BRIDGE_GLOBAL = '__MIROVANE__';
  // The look shared by the local pages (common.js).
  var look = window.pageLook;
  var present = look.present;
  var checkWords = window.checkWords;
  var LANGS = [
    ['', 'System default'],
    ['en', 'English'],
    ['pl', 'Polski'],
    ['de', 'Deutsch'],
    ['fr', 'Français'],
    ['es', 'Español'],
    ['it', 'Italiano'],
    ['pt', 'Português'],
    ['nl', 'Nederlands'],
    ['cs', 'Čeština'],
    ['da', 'Dansk'],
    ['fi', 'Suomi'],
    ['nb', 'Norsk'],
    ['sv', 'Svenska'],
    ['ro', 'Română'],
    ['hu', 'Magyar'],
    ['uk', 'Українська'],
    ['ru', 'Русский'],
    ['tr', 'Türkçe'],
    ['ar', 'العربية'],
    ['hi', 'हिन्दी'],
    ['ja', '日本語'],
    ['ko', '한국어'],
    ['zh', '简体中文'],
    ['zh-TW', '繁體中文'],
    ['vi', 'Tiếng Việt'],
    ['th', 'ไทย'],
    ['id', 'Bahasa Indonesia']
  ];

  // The panel's look, taken from the address's origin.
  async function loadAppearanceForUrl(url) {
    var origin;
    try {
      origin = present(url) ? new URL(String(url)).origin : '';
    } catch (e) {
      return;
    }
    if (origin && origin !== 'null') await look.loadAppearance(origin, 'Settings');
  }

  // ---- The page ----

  var urlInput = document.getElementById('server-url');
  var serverMeta = document.getElementById('server-meta');
  var urlStatus = document.getElementById('url-status');
  var tlsStrict = document.getElementById('tls-strict');
  var langSelect = document.getElementById('ui-lang');
  // Each control's outcome is shown beside it, where the eye is.
  var tlsStatus = document.getElementById('tls-status');
  var langStatus = document.getElementById('lang-status');

  async function invoke(cmd, args) {
    var bridge = window[BRIDGE_GLOBAL];
    if (!bridge || typeof bridge.invoke !== 'function') throw new Error('Desktop bridge unavailable');
    return bridge.invoke(cmd, args || {});
  }

  function status(element, message, kind) {
    if (!element) return;
    element.textContent = present(message) ? String(message) : '';
    element.className = kind ? 'status ' + kind : 'status';
    // A small window may have the line below the fold.
    if (element.textContent && element.scrollIntoView) element.scrollIntoView({ block: 'nearest' });
  }

  function failureText(error) {
    return String(error);
  }

  function fillLangSelect(selected) {
    var code = present(selected) ? String(selected) : '';
    langSelect.replaceChildren();
    LANGS.forEach(function (row) {
      var option = document.createElement('option');
      option.value = row[0];
      option.textContent = row[1];
      if (row[0] === code) option.selected = true;
      langSelect.appendChild(option);
    });
  }

  // The address the error page proposes: where the saved panel answered
  // from when it has moved. The field holds it, and one save checks and
  // saves it; the saved panel's name is not shown beside it.
  function proposedAddress() {
    var text = new URLSearchParams(location.search).get('url') || '';
    try {
      var url = new URL(text);
      return url.protocol === 'http:' || url.protocol === 'https:' ? url.origin : '';
    } catch (e) {
      return '';
    }
  }

  async function loadConfig() {
    try {
      var config = await invoke('get_config', {});
      var serverUrl = config && typeof config.server_url === 'string' ? config.server_url : '';
      var proposed = proposedAddress();
      if (proposed) urlInput.value = proposed;
      else if (serverUrl) urlInput.value = serverUrl;
      tlsStrict.checked = !!config && config.tls_strict === true;
      fillLangSelect(config ? config.ui_lang : '');
      if (proposed) {
        loadAppearanceForUrl(proposed);
        status(urlStatus, 'The panel answers from this address now. Save & reconnect checks it and saves it.');
        return;
      }
      if (!serverUrl) return;
      loadAppearanceForUrl(serverUrl);
      var result = await invoke('probe_server_url', { url: serverUrl });
      if (result && result.ok === true) {
        var parts = [];
        if (present(result.panel_name)) parts.push(String(result.panel_name));
        if (present(result.version)) parts.push('v' + String(result.version));
        serverMeta.textContent = parts.join(' · ');
      }
    } catch (e) {
      status(urlStatus, failureText(e), 'error');
    }
  }

  var saveButton = document.getElementById('save-url-btn');
  // How the client answers a save that a later action dropped.
  var NOT_SAVED = 'Not saved: ';
  var saving = false;
  // The person's last action wins: Sign out and Reset, chosen while a save
  // runs, take its place (the client answers the save as not saved), and
  // the status line follows the action begun last. A save is not begun
  // twice: more clicks or Enters while one runs start nothing.
  var latestAction = 0;
  var latestKind = '';
  var latestEnded = true;
  // The words of a save that a sign-out dropped: the sign-out's own line
  // ends with them, so that the address typed does not look saved.
  var droppedSave = '';

  function beginAction() {
    latestAction += 1;
    latestEnded = false;
    droppedSave = '';
    return latestAction;
  }

  function endAction(action) {
    if (action === latestAction) latestEnded = true;
  }

  // A save that a later action dropped: the field goes back to the panel
  // that is still saved (unless the person has typed since), with the line
  // under it naming that panel as before.
  async function showDropped(typed, words) {
    droppedSave = words;
    if (urlInput.value.trim() === typed) urlInput.value = await savedAddress('');
    if (latestEnded && droppedSave === words) status(urlStatus, words, 'error');
  }

  // The address the client saved, as the check wrote it.
  async function savedAddress(typed) {
    try {
      var config = await invoke('get_config', {});
      return config && typeof config.server_url === 'string' && config.server_url ? config.server_url : typed;
    } catch (e) {
      return typed;
    }
  }

  async function saveServerUrl() {
    if (saving) return;
    var text = urlInput.value.trim();
    if (!text) {
      status(urlStatus, 'Enter a panel URL.', 'error');
      return;
    }
    var action = beginAction();
    latestKind = 'save';
    saving = true;
    saveButton.disabled = true;
    status(urlStatus, 'Validating…');
    try {
      await invoke('set_server_url', { url: text });
    } catch (e) {
      saving = false;
      saveButton.disabled = false;
      endAction(action);
      if (action === latestAction) {
        status(urlStatus, typeof e === 'string' ? checkWords(text, e) : failureText(e), 'error');
      } else if (latestKind === 'sign-out' && typeof e === 'string' && e.indexOf(NOT_SAVED) === 0) {
        // Dropped by a sign-out, which leaves the line empty otherwise (a
        // later save speaks for itself, a reset closes the page).
        await showDropped(text, e);
      }
      return;
    }
    // The line under the address named the panel before.
    serverMeta.textContent = '';
    var saved = await savedAddress(text);
    if (action === latestAction) status(urlStatus, 'Saved. Reconnecting…', 'ok');
    await loadAppearanceForUrl(saved);
    saving = false;
    saveButton.disabled = false;
    // The main window has been sent to the panel's dashboard when the save
    // answers: nothing is left to wait for here.
    endAction(action);
    if (action === latestAction) status(urlStatus, 'Saved. The main window shows the panel at ' + saved + '.', 'ok');
  }

  saveButton.addEventListener('click', saveServerUrl);
  // Enter in the address saves it, as on the setup page.
  urlInput.addEventListener('keydown', function (event) {
    if (event.key !== 'Enter' || event.isComposing) return;
    event.preventDefault();
    saveServerUrl();
  });

  document.getElementById('save-tls-btn').addEventListener('click', async function () {
    status(tlsStatus, '');
    try {
      await invoke('set_tls_strict', { strict: tlsStrict.checked });
      status(tlsStatus, 'Saved. Strict TLS takes effect at the next start of the client.', 'ok');
    } catch (e) {
      status(tlsStatus, failureText(e), 'error');
    }
  });

  langSelect.addEventListener('change', async function () {
    status(langStatus, '');
    try {
      await invoke('set_ui_lang', { lang: langSelect.value || null });
      status(langStatus, 'Language saved.', 'ok');
    } catch (e) {
      // A language that was not saved must not look saved.
      status(langStatus, failureText(e), 'error');
    }
  });

  document.getElementById('sign-out-btn').addEventListener('click', async function () {
    if (!window.confirm('Sign out from the panel on this device?')) return;
    var action = beginAction();
    latestKind = 'sign-out';
    status(urlStatus, 'Signing out…');
    try {
      await invoke('sign_out', {});
      endAction(action);
      // A save it dropped says so; otherwise the line is empty.
      if (action === latestAction) status(urlStatus, droppedSave, droppedSave ? 'error' : '');
    } catch (e) {
      endAction(action);
      if (action === latestAction) status(urlStatus, failureText(e), 'error');
    }
  });

  document.getElementById('reset-btn').addEventListener('click', async function () {
    if (!window.confirm('Reset Mirovane? This removes the server URL and all saved data on this device.')) return;
    var action = beginAction();
    latestKind = 'reset';
    status(urlStatus, 'Resetting…');
    try {
      await invoke('reset_client', {});
    } catch (e) {
      if (action === latestAction) status(urlStatus, failureText(e), 'error');
    }
    endAction(action);
  });

  // The way back. Reached from the error page's "Change panel…", the page
  // stands in a panel's window, and Back (or Escape) returns to the page
  // before it; in the settings window of its own, Escape closes the window.
  function windowLabel() {
    var bridge = window[BRIDGE_GLOBAL];
    try {
      return bridge && typeof bridge.currentWindow === 'function' ? String(bridge.currentWindow().label) : '';
    } catch (e) {
      return '';
    }
  }

  var ownWindow = windowLabel() === 'settings';
  var canGoBack = !ownWindow && history.length > 1;

  function leave() {
    if (canGoBack) {
      history.back();
    } else if (ownWindow) {
      Promise.resolve(window[BRIDGE_GLOBAL].currentWindow().close()).catch(function () {});
    }
  }

  if (canGoBack) {
    document.getElementById('back-row').hidden = false;
    document.getElementById('back-btn').addEventListener('click', leave);
  }
  document.addEventListener('keydown', function (event) {
    if (event.key !== 'Escape' || event.defaultPrevented) return;
    event.preventDefault();
    leave();
  });

  // The address is what the page is opened for, as on the setup page.
  urlInput.focus();
  loadConfig();
})();
