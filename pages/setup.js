// Setup page: finds panels on the local network, checks a chosen or typed
// address with the probe and saves it. The client then shows the dashboard.
(function () {
  'use strict';

  var BRIDGE_GLOBAL = '__MIROVANE__';
  // The look shared by the local pages (common.js).
  var look = window.pageLook;
  var checkWords = window.checkWords;
  var present = look.present;
  var asText = look.asText;

  var form = document.getElementById('setup-form');
  var urlInput = document.getElementById('server-url');
  var errorLine = document.getElementById('error');
  var submitBtn = document.getElementById('submit-btn');
  var list = document.getElementById('discovered-list');
  var refreshBtn = document.getElementById('refresh-btn');
  var lastAppearanceUrl = '';

  function normalizeBaseUrl(url) {
    var text = asText(url).trim();
    if (!text) return '';
    if (!/^https?:\/\//i.test(text)) text = 'https://' + text;
    try {
      return new URL(text).origin;
    } catch (e) {
      return '';
    }
  }

  // The panel's look; its name goes into the heading as well.
  async function loadAppearanceForUrl(url) {
    var baseUrl = normalizeBaseUrl(url);
    if (!baseUrl || baseUrl === lastAppearanceUrl) return;
    lastAppearanceUrl = baseUrl;
    var name = await look.loadAppearance(baseUrl, 'Setup');
    var heading = document.querySelector('h1');
    if (name && heading) heading.textContent = name + ' Mirovane';
  }

  // ---- The page ----

  function showError(message) {
    errorLine.textContent = present(message) ? String(message) : '';
    // At the window's smallest the line can be below the fold.
    if (errorLine.textContent && errorLine.scrollIntoView) errorLine.scrollIntoView({ block: 'nearest' });
  }

  async function getInvoke() {
    var bridge = window[BRIDGE_GLOBAL];
    if (bridge && typeof bridge.invoke === 'function') return bridge.invoke.bind(bridge);
    return undefined;
  }

  // The field is plain text, not a URL field: an address typed without a
  // scheme ("127.0.0.1:8080") goes to the check, which puts "https://" in
  // front, and a host in another script stays as typed rather than in the
  // engine's punycode.
  var continueLabel = submitBtn.textContent;
  // The person's last choice wins: a server picked from the list while an
  // address is checked starts a connect of its own, which takes over; what
  // the earlier one answers afterwards is no longer shown (the client
  // answers it as not saved). Picking the address being checked again
  // starts nothing new.
  var latestConnect = 0;
  var checking = '';

  function setBusy(busy) {
    checking = busy ? checking : '';
    submitBtn.disabled = busy;
    refreshBtn.disabled = busy;
    // A check may take up to 8 seconds.
    submitBtn.textContent = busy ? 'Checking…' : continueLabel;
  }

  function rejectionText(error) {
    return error === undefined || error === null ? '' : String(error);
  }

  // An entry's address as an address: discovery writes an IPv6 host as it
  // was announced ("http://::1:34965"), which an address must bracket
  // ("http://[::1]:34965").
  function entryAddress(url) {
    var text = asText(url);
    var parts = /^(https?:\/\/)([^\/?#]*)(.*)$/i.exec(text);
    if (!parts || parts[2].indexOf('[') >= 0 || parts[2].split(':').length < 3) return text;
    var authority = parts[2];
    var colon = authority.lastIndexOf(':');
    var port = authority.slice(colon + 1);
    var host = /^\d+$/.test(port) ? '[' + authority.slice(0, colon) + ']:' + port : '[' + authority + ']';
    return parts[1] + host + parts[3];
  }

  function serverButton(server) {
    var url = server && server.url;
    var name = server && server.name;
    var button = document.createElement('button');
    button.type = 'button';
    // Names and addresses come from whoever answered the broadcast: text only.
    var nameSpan = document.createElement('span');
    nameSpan.className = 'discovered-name';
    nameSpan.textContent = present(name) ? String(name) : asText(url);
    var urlSpan = document.createElement('span');
    urlSpan.className = 'discovered-url';
    urlSpan.textContent = entryAddress(url);
    button.appendChild(nameSpan);
    button.appendChild(urlSpan);
    button.addEventListener('click', function () {
      var address = entryAddress(url);
      urlInput.value = address;
      loadAppearanceForUrl(address);
      connectUrl(address);
    });
    return button;
  }

  // The list's only item, in place of whatever it held.
  function showListHint(text) {
    var hint = document.createElement('li');
    hint.className = 'empty-hint';
    hint.textContent = text;
    list.replaceChildren(hint);
  }

  function renderDiscovered(servers) {
    list.replaceChildren();
    if (!Array.isArray(servers) || servers.length === 0) {
      showListHint('No servers found on the local network.');
      return;
    }
    servers.forEach(function (server) {
      var item = document.createElement('li');
      item.appendChild(serverButton(server));
      list.appendChild(item);
    });
  }

  async function scanNetwork() {
    var invoke = await getInvoke();
    if (!invoke) {
      showListHint('Discovery unavailable.');
      return;
    }
    showListHint('Scanning…');
    var servers;
    try {
      servers = await invoke('discover_servers');
    } catch (e) {
      servers = [];
    }
    renderDiscovered(servers);
  }

  async function connectUrl(address) {
    var invoke = await getInvoke();
    if (!invoke) {
      showError('Desktop bridge unavailable.');
      return;
    }
    if (checking && checking === address) return;
    var connect = ++latestConnect;
    checking = address;
    setBusy(true);
    showError('');
    // The save checks the address itself: one check per connect, so a
    // slow panel is waited for once and is asked once.
    loadAppearanceForUrl(address);
    try {
      await invoke('set_server_url', { url: address });
      // Saved: the client replaces this page with the dashboard.
    } catch (e) {
      if (connect !== latestConnect) return;
      var text = rejectionText(e);
      showError(text ? checkWords(address, text) : 'Failed to save server URL.');
      setBusy(false);
    }
  }

  form.addEventListener('submit', function (event) {
    event.preventDefault();
    var text = urlInput.value.trim();
    if (!text) {
      showError('Please enter a panel URL.');
      return;
    }
    connectUrl(text);
  });
  refreshBtn.addEventListener('click', function () { scanNetwork(); });

  // An address the client was given at start (HALVORSYNC_SERVER_URL, the
  // side-car file) that failed its check: shown as if it had been typed.
  var given = new URLSearchParams(location.search);
  if (given.has('url')) {
    urlInput.value = given.get('url');
    var givenError = asText(given.get('error'));
    showError(givenError ? checkWords(urlInput.value, givenError) : '');
    loadAppearanceForUrl(urlInput.value);
  }

  // At a first run the address is what the person gives first.
  if (!urlInput.value) urlInput.focus();

  getInvoke().then(function (invoke) {
    if (!invoke) return;
    invoke('get_server_url').then(function (saved) {
      if (present(saved) && typeof saved === 'string') {
        urlInput.value = saved;
        loadAppearanceForUrl(saved);
      }
    }, function () {});
    scanNetwork();
  });

  urlInput.addEventListener('blur', function () { loadAppearanceForUrl(urlInput.value); });
})();
