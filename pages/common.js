// What the local pages share. Their look: the panel's public appearance
// (colours, name and background) applied to the page; it reads the panel's
// public endpoint only and changes nothing but the page's style and title.
// And the words for the result of an address check: the check answers in
// the terms of its libraries, which the pages put into a sentence about the
// panel, with those terms after it as details.
(function () {
  'use strict';

  // The look of the panel is a nicety: a panel whose appearance endpoint does
  // not answer must not hold back a save or a connect.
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

  // Applies the appearance; answers the panel's name, or '' when it has none.
  function applyAppearancePayload(payload, baseUrl, pageName) {
    var appearance = payload;
    if (isObject(payload)) {
      if (present(payload.data)) appearance = payload.data;
      else if (present(payload.appearance)) appearance = payload.appearance;
    }
    if (!present(appearance) || !isObject(appearance)) return '';

    var palette = objectOrEmpty(appearance.palette);
    var identity = objectOrEmpty(appearance.identity);
    var background = objectOrEmpty(appearance.background);
    var root = document.documentElement;
    THEME_DEFAULTS.forEach(function (row) {
      root.style.setProperty(row[0], safeColor(palette[row[1]], row[2]));
    });

    var name = asText(identity.appName);
    if (name) document.title = name + ' Mirovane — ' + pageName;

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
    return name;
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

  // Takes the look of the panel at baseUrl (an origin); the page's title
  // becomes "<panel name> Mirovane — <pageName>". Answers the panel's name,
  // or '' when there is none or anything failed.
  async function loadAppearance(baseUrl, pageName) {
    try {
      var answer = await fetchAppearance(baseUrl);
      return answer ? applyAppearancePayload(answer.payload, baseUrl, pageName) : '';
    } catch (e) {
      // Theming only serves the look; every failure leaves the page as it is.
      return '';
    }
  }

  // ---- The words for an address check ----

  var CONNECTION_FAILED = 'Connection failed: ';

  // The host as it was typed: "bücher.example" rather than the check's
  // "xn--bcher-kva.example". Nothing for an IPv6 host.
  function typedHost(address) {
    var text = asText(address).trim().replace(/^https?:\/\//i, '');
    text = text.split(/[\/?#\\]/)[0];
    text = text.slice(text.lastIndexOf('@') + 1);
    if (!text || text.charAt(0) === '[') return '';
    return text.split(':')[0];
  }

  function checkedHost(address) {
    var text = asText(address).trim();
    try {
      return new URL(/^https?:\/\//i.test(text) ? text : 'https://' + text).hostname;
    } catch (e) {
      return '';
    }
  }

  function asSentence(text) {
    var trimmed = text.replace(/\s+/g, ' ').trim();
    return /[.!?]$/.test(trimmed) ? trimmed : trimmed + '.';
  }

  // The same step wherever the same cause is met: here, and on the error
  // page (error.js) for a panel page that could not be loaded.
  var STEPS = {
    closed: 'Check that the panel is running, that this computer can reach it and that the port is right, ' +
            'then try again.',
    time: 'Check that the panel is running and answering, then try again.',
    host: 'Check the address for a typing mistake, or use the panel\'s IP address.',
    certificate: 'Give the panel a certificate this computer trusts, or turn Strict TLS off (in the settings, ' +
                 'and wherever the client\'s start turns it on) and start the client again.',
    scheme: 'Check that the address has the right scheme (https:// for a panel with HTTPS, http:// for one ' +
            'without) and port.',
    panel: 'Check that this is the panel\'s address.'
  };

  // The typed address with another scheme in front of its host and port.
  function withScheme(given, scheme) {
    return scheme + given.replace(/^https?:\/\//i, '');
  }

  // What a connection that failed says about the panel at the address:
  // [words, kind], the kind telling what may have caused it.
  function connectionWords(named, detail) {
    var lower = detail.toLowerCase();
    if (lower.indexOf('certificate') >= 0) {
      // The rule of the start holds for the whole run, whatever the setting now says.
      return ['The panel at ' + named + ' has a certificate that this computer does not trust, and Strict TLS ' +
              'was on when the client started. ' + STEPS.certificate, 'certificate'];
    }
    if (/resolve/.test(lower)) {
      return ['The host name of ' + named + ' is not known. ' + STEPS.host, 'host'];
    }
    if (/timed out|timeout/.test(lower)) {
      return ['The panel at ' + named + ' did not answer in time. ' + STEPS.time, 'time'];
    }
    if (/refused|connect to server|failed to connect/.test(lower)) {
      return ['Nothing answers at ' + named + '. ' + STEPS.closed, 'closed'];
    }
    if (/ssl|tls|handshake|wrong version/.test(lower)) {
      return ['The panel at ' + named + ' did not complete a secure connection.', 'secure'];
    }
    if (/reset|empty reply|recv failure|closed|eof/.test(lower)) {
      return ['The panel at ' + named + ' closed the connection without answering.', 'dropped'];
    }
    if (/redirect/.test(lower)) {
      return ['The panel at ' + named + ' sends the client on in a way it cannot follow. Check the address, or ' +
              'ask whoever runs the panel which address to use.', 'redirect'];
    }
    return ['The panel at ' + named + ' could not be reached. ' + STEPS.closed, 'other'];
  }

  // The step for a connection that may have used the wrong scheme, in the
  // terms of what was typed.
  function schemeStep(kind, given) {
    var typedScheme = (/^(https?):\/\//i.exec(given) || [])[1];
    typedScheme = typedScheme ? typedScheme.toLowerCase() : '';
    if (kind === 'secure') {
      // An unknown host, a closed port or a refused certificate do not
      // speak for a panel without HTTPS; a secure connection that failed does.
      if (!typedScheme) {
        return 'The address was tried as https://' + given + '. For a panel without HTTPS, type http://' +
               given + '.';
      }
      if (typedScheme === 'https') return 'For a panel without HTTPS, type ' + withScheme(given, 'http://') + '.';
      return STEPS.scheme;
    }
    if (kind === 'dropped') {
      if (typedScheme === 'http') return 'For a panel with HTTPS, type ' + withScheme(given, 'https://') + '.';
      return STEPS.scheme;
    }
    return '';
  }

  // An address whose "://" is mistyped ("http:/host", "http//host"): the
  // check reads "http" as the host name. The address as it was meant, or ''.
  function mendedScheme(given) {
    var parts = /^(https?)(:\/|\/\/)(?!\/)(.+)$/i.exec(given);
    return parts ? parts[1].toLowerCase() + '://' + parts[3] : '';
  }

  // An IPv6 address typed without its square brackets ("http://::1:8080").
  function bareIpv6(given) {
    var authority = given.replace(/^https?:\/\//i, '').split(/[\/?#]/)[0];
    authority = authority.slice(authority.lastIndexOf('@') + 1);
    return authority.indexOf('[') < 0 && authority.split(':').length > 2;
  }

  // The check's result (an error text of the address check) about the
  // address as the person gave it: a sentence about the panel first, then
  // what to do, then the check's own words as details.
  function checkWords(address, message) {
    var text = asText(message);
    var given = asText(address).trim();
    var typed = typedHost(given);
    var checked = checkedHost(given);
    // The check's words in the person's terms.
    if (typed && checked && typed.toLowerCase() !== checked) text = text.split(checked).join(typed);
    var named = given || 'this address';
    var words;
    var details = '';
    var mended = mendedScheme(given);
    if (mended && text !== 'Server URL is required') {
      words = 'The address ' + named + ' is not written as a web address: "://" follows the scheme. Type ' +
              mended + '.';
      details = text.indexOf(CONNECTION_FAILED) === 0 ? text.slice(CONNECTION_FAILED.length).trim() : '';
    } else if (text.indexOf(CONNECTION_FAILED) === 0) {
      var detail = text.slice(CONNECTION_FAILED.length).trim();
      var connection = connectionWords(named, detail);
      words = connection[0];
      var step = schemeStep(connection[1], given);
      if (step) words += ' ' + step;
      details = detail;
    } else if (/^HTTP 40[17]\b/.test(text)) {
      words = 'The server at ' + named + ' asks for a login (HTTP authentication) before it answers, so the ' +
              'client cannot check it. A Halvorsync panel answers the check without a login: check that this ' +
              'is the panel\'s address.';
      details = text.split(':')[0];
    } else if (/^HTTP \d/.test(text)) {
      words = 'The server at ' + named + ' answered with an error, so the address may not be a panel\'s. ' +
              STEPS.panel;
      details = text;
    } else if (text.indexOf('Invalid JSON') === 0) {
      words = 'The server at ' + named + ' answered, but not as a Halvorsync panel does. ' + STEPS.panel;
      details = text;
    } else if (text === 'Not a Halvorsync panel') {
      words = 'The server at ' + named + ' answered, but it is not a Halvorsync panel. ' + STEPS.panel;
    } else if (text === 'Invalid server URL' && bareIpv6(given)) {
      words = 'The address ' + named + ' is not one the client can use: an IPv6 address goes in square ' +
              'brackets, with the port after them, such as http://[::1]:8080.';
    } else if (text === 'Invalid server URL') {
      words = 'The address ' + named + ' is not one the client can use. Type a panel address such as ' +
              'https://panel.example.com.';
    } else if (text === 'URL must use http or https') {
      words = 'The address ' + named + ' is not a web address. Type the panel\'s address with https:// in ' +
              'front (or http:// for a panel without HTTPS), such as https://panel.example.com.';
    } else if (text === 'Server URL is required') {
      words = 'Please enter a panel URL.';
    } else {
      words = asSentence(text);
    }
    return details ? words + ' Details: ' + asSentence(details) : words;
  }

  window.checkSteps = Object.freeze(STEPS);
  window.checkWords = checkWords;

  window.pageLook = Object.freeze({
    present: present,
    asText: asText,
    loadAppearance: loadAppearance
  });
})();
