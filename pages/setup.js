// Setup page: finds panels on the local network, checks a chosen or typed
// address with the probe and saves it. The client then shows the dashboard.
(function () {
  'use strict';

  var BRIDGE_GLOBAL = '__MIROVANE__';
  // The look of the panel is a nicety: a panel whose appearance endpoint does
  // not answer must not hold back a connect.
  var APPEARANCE_TIMEOUT_MS = 5000;
  var THEME_DEFAULTS = [
    ['--bg', 'background', '#0d1117'],
    ['--panel', 'surface', '#161b22'],
    ['--border', 'border', '#30363d'],
    ['--text', 'text', '#e6edf3'],
    ['--muted', 'muted', '#8b949e'],
    ['--accent', 'primary', '#58a6ff'],
    ['--error', 'danger', '#f85149']
  ];
  var SIZE_MODES = {
    cover: ['cover', 'no-repeat', 'center'],
    contain: ['contain', 'no-repeat', 'center'],
    auto: ['auto', 'no-repeat', 'center'],
    center: ['auto', 'no-repeat', 'center'],
    repeat: ['auto', 'repeat', 'top left']
  };

  var form = document.getElementById('setup-form');
  var urlInput = document.getElementById('server-url');
  var errorLine = document.getElementById('error');
  var submitBtn = document.getElementById('submit-btn');
  var list = document.getElementById('discovered-list');
  var refreshBtn = document.getElementById('refresh-btn');
  var lastAppearanceUrl = '';

  // Present: exists and is neither null, false, zero nor empty text.
  function present(value) {
    return !!value;
  }

  function asText(value) {
    return present(value) ? String(value) : '';
  }

  function isObject(value) {
    return value !== null && typeof value === 'object';
  }

  function objectOrEmpty(value) {
    return present(value) && isObject(value) ? value : {};
  }

  // ---- Theming from the panel's public appearance ----

  function safeColor(value, fallback) {
    var text = asText(value).trim();
    return /^#[0-9a-fA-F]{6}$/.test(text) ? text : fallback;
  }

  function applyBackgroundSizeMode(target, size) {
    var mode = (present(size) ? String(size) : 'cover').trim();
    var values = Object.prototype.hasOwnProperty.call(SIZE_MODES, mode) ? SIZE_MODES[mode] : SIZE_MODES.cover;
    target.style.backgroundSize = values[0];
    target.style.backgroundRepeat = values[1];
    target.style.backgroundPosition = values[2];
  }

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

  function applyAppearancePayload(payload, baseUrl) {
    var appearance = payload;
    if (isObject(payload)) {
      if (present(payload.data)) appearance = payload.data;
      else if (present(payload.appearance)) appearance = payload.appearance;
    }
    if (!present(appearance) || !isObject(appearance)) return;

    var palette = objectOrEmpty(appearance.palette);
    var identity = objectOrEmpty(appearance.identity);
    var background = objectOrEmpty(appearance.background);
    var root = document.documentElement;
    THEME_DEFAULTS.forEach(function (row) {
      root.style.setProperty(row[0], safeColor(palette[row[1]], row[2]));
    });

    if (present(identity.appName)) {
      var name = String(identity.appName);
      document.title = name + ' Mirovane — Setup';
      var heading = document.querySelector('h1');
      if (heading) heading.textContent = name + ' Mirovane';
    }

    var body = document.body;
    if (background.type === 'image' && present(background.imageUrl) && baseUrl) {
      var resolved = new URL(String(background.imageUrl), baseUrl).href;
      body.style.backgroundImage = 'linear-gradient(rgba(0,0,0,.55), rgba(0,0,0,.55)), url("' +
        resolved.replace(/"/g, '%22') + '")';
      body.style.removeProperty('background-color');
      applyBackgroundSizeMode(body, background.size);
      var card = document.querySelector('.card');
      if (card) {
        card.style.setProperty('-webkit-backdrop-filter', 'blur(18px)');
        card.style.setProperty('backdrop-filter', 'blur(18px)');
      }
    } else if (background.type === 'gradient' && present(background.gradient)) {
      body.style.backgroundImage = String(background.gradient);
      body.style.removeProperty('background-color');
      body.style.backgroundSize = 'cover';
      body.style.backgroundRepeat = 'no-repeat';
      body.style.backgroundPosition = 'center';
    } else if (background.type === 'color' && present(background.color)) {
      body.style.backgroundImage = 'none';
      body.style.backgroundColor = safeColor(background.color, 'var(--bg)');
      body.style.removeProperty('background-size');
      body.style.removeProperty('background-repeat');
      body.style.removeProperty('background-position');
    }
  }

  async function fetchAppearance(baseUrl) {
    var controller = new AbortController();
    var timer = setTimeout(function () { controller.abort(); }, APPEARANCE_TIMEOUT_MS);
    try {
      var response = await fetch(baseUrl + '/api/hv/appearance', {
        credentials: 'omit',
        cache: 'no-store',
        signal: controller.signal
      });
      if (!response.ok) return undefined;
      return { payload: await response.json() };
    } finally {
      clearTimeout(timer);
    }
  }

  async function loadAppearanceForUrl(url) {
    try {
      var baseUrl = normalizeBaseUrl(url);
      if (!baseUrl || baseUrl === lastAppearanceUrl) return;
      lastAppearanceUrl = baseUrl;
      var answer = await fetchAppearance(baseUrl);
      if (answer) applyAppearancePayload(answer.payload, baseUrl);
    } catch (e) {
      // Theming only serves the look; every failure leaves the page as it is.
    }
  }

  // ---- The page ----

  function showError(message) {
    errorLine.textContent = present(message) ? String(message) : '';
  }

  async function getInvoke() {
    var bridge = window[BRIDGE_GLOBAL];
    if (bridge && typeof bridge.invoke === 'function') return bridge.invoke.bind(bridge);
    return undefined;
  }

  function setBusy(busy) {
    submitBtn.disabled = busy;
    refreshBtn.disabled = busy;
  }

  function rejectionText(error) {
    return error === undefined || error === null ? '' : String(error);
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
    urlSpan.textContent = asText(url);
    button.appendChild(nameSpan);
    button.appendChild(urlSpan);
    button.addEventListener('click', function () {
      var address = typeof url === 'string' ? url : asText(url);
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
    setBusy(true);
    showError('');
    try {
      var result = await invoke('probe_server_url', { url: address });
      if (!result || result.ok !== true) {
        showError(result && present(result.error) ? result.error : 'Server did not respond as a Halvorsync panel.');
        setBusy(false);
        return;
      }
      var target = present(result.normalized_url) ? result.normalized_url : address;
      await loadAppearanceForUrl(target);
      await invoke('set_server_url', { url: target });
      // Saved: the client replaces this page with the dashboard.
    } catch (e) {
      showError(rejectionText(e) || 'Failed to save server URL.');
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
