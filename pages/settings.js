// Settings page: the panel address, strict TLS, the panel pages' language,
// sign-out and reset. Everything it changes goes through native commands.
(function () {
  'use strict';

  var BRIDGE_GLOBAL = '__MIROVANE__';
  // The look of the panel is a nicety: a panel whose appearance endpoint does
  // not answer must not hold back the confirmation of a save.
  var APPEARANCE_TIMEOUT_MS = 5000;
  var THEME_DEFAULTS = [
    ['--bg', 'background', '#0d1117'],
    ['--panel', 'surface', '#161b22'],
    ['--border', 'border', '#30363d'],
    ['--text', 'text', '#e6edf3'],
    ['--muted', 'muted', '#8b949e'],
    ['--accent', 'primary', '#58a6ff'],
    ['--error', 'danger', '#f85149'],
    ['--warn', 'warning', '#d29922']
  ];
  var SIZE_MODES = {
    cover: ['cover', 'no-repeat', 'center'],
    contain: ['contain', 'no-repeat', 'center'],
    auto: ['auto', 'no-repeat', 'center'],
    center: ['auto', 'no-repeat', 'center'],
    repeat: ['auto', 'repeat', 'top left']
  };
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
      document.title = String(identity.appName) + ' Mirovane — Settings';
    }

    var body = document.body;
    if (background.type === 'image' && present(background.imageUrl) && baseUrl) {
      var resolved = new URL(String(background.imageUrl), baseUrl).href;
      body.style.backgroundImage = 'linear-gradient(rgba(0,0,0,.55), rgba(0,0,0,.55)), url("' +
        resolved.replace(/"/g, '%22') + '")';
      body.style.removeProperty('background-color');
      applyBackgroundSizeMode(body, background.size);
      document.querySelectorAll('.card').forEach(function (card) {
        card.style.setProperty('-webkit-backdrop-filter', 'blur(18px)');
        card.style.setProperty('backdrop-filter', 'blur(18px)');
      });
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
      if (!present(url)) return;
      var origin = new URL(String(url)).origin;
      if (!origin || origin === 'null') return;
      var answer = await fetchAppearance(origin);
      if (answer) applyAppearancePayload(answer.payload, origin);
    } catch (e) {
      // Theming only serves the look; every failure leaves the page as it is.
    }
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

  async function loadConfig() {
    try {
      var config = await invoke('get_config', {});
      var serverUrl = config && typeof config.server_url === 'string' ? config.server_url : '';
      if (serverUrl) urlInput.value = serverUrl;
      tlsStrict.checked = !!config && config.tls_strict === true;
      fillLangSelect(config ? config.ui_lang : '');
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

  document.getElementById('save-url-btn').addEventListener('click', async function () {
    var text = urlInput.value.trim();
    if (!text) {
      status(urlStatus, 'Enter a panel URL.', 'error');
      return;
    }
    status(urlStatus, 'Validating…');
    try {
      await invoke('set_server_url', { url: text });
    } catch (e) {
      status(urlStatus, failureText(e), 'error');
      return;
    }
    await loadAppearanceForUrl(text);
    status(urlStatus, 'Saved. Reconnecting…', 'ok');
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
    try {
      await invoke('sign_out', {});
    } catch (e) {
      status(urlStatus, failureText(e), 'error');
    }
  });

  document.getElementById('reset-btn').addEventListener('click', async function () {
    if (!window.confirm('Reset Mirovane? This removes the server URL and all saved data on this device.')) return;
    try {
      await invoke('reset_client', {});
    } catch (e) {
      status(urlStatus, failureText(e), 'error');
    }
  });

  loadConfig();
})();
