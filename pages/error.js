// Error page: shown in place of a panel page that could not be loaded. The
// client passes the failed address, the reason and its details in the query
// string; all of it is shown as text. "Try again" loads the address again
// (in a new web process after one stopped), "Change panel…" opens the
// settings page in this window.
(function () {
  'use strict';

  // Time for a painted frame to reach the screen before the navigation.
  var PAINT_MS = 50;

  var params = new URLSearchParams(location.search);
  var failedUrl = params.get('url') || '';
  var reason = params.get('reason') || '';
  var detail = params.get('detail') || '';

  // Only a panel page, or another of the client's own pages, is ever loaded
  // again from here.
  function panelAddress(text) {
    try {
      var url = new URL(text);
      if (url.protocol === 'http:' || url.protocol === 'https:') return url.href;
      var own = url.protocol === location.protocol && url.host === location.host;
      return own && url.pathname !== location.pathname ? url.href : '';
    } catch (e) {
      return '';
    }
  }

  // The steps the setup and settings pages give for the same causes
  // (common.js).
  var STEPS = window.checkSteps;
  var lowerDetail = detail.toLowerCase();

  var REASONS = {
    'no-answer': {
      text: function (url) { return 'The panel at ' + url + ' did not answer.'; },
      advice: STEPS.closed
    },
    // A connection refused: nothing listens at the address.
    'refused': {
      text: function (url) { return 'Nothing answers at ' + url + '.'; },
      advice: STEPS.closed
    },
    // A connection closed before any answer: most often plain HTTP spoken
    // to a panel with HTTPS.
    'dropped': {
      text: function (url) { return 'The panel at ' + url + ' closed the connection without answering.'; },
      advice: STEPS.scheme + ' Change the panel if it is wrong.'
    },
    'timeout': {
      text: function (url) { return 'The panel at ' + url + ' did not answer in time.'; },
      advice: STEPS.time
    },
    'unknown-host': {
      text: function (url) { return 'The panel at ' + url + ' could not be found: its host name is not known.'; },
      advice: 'Check the address for a typing mistake, or change the panel to its IP address.'
    },
    'certificate': {
      // The setting may have changed since: the pages keep the rule of the start.
      text: function () {
        return 'The panel\'s certificate is not trusted, and Strict TLS was on when the client started.';
      },
      advice: 'Give the panel a certificate this computer trusts, or turn Strict TLS off (under Change panel…, ' +
              'and wherever the client\'s start turns it on): a change of Strict TLS takes effect at the next ' +
              'start of the client.'
    },
    'secure-connection': {
      text: function (url) { return 'The panel at ' + url + ' did not complete a secure connection.'; },
      advice: STEPS.scheme + ' Change the panel if it is wrong.'
    },
    'stopped': {
      text: function (url) { return 'The page at ' + url + ' stopped unexpectedly.'; },
      advice: 'Try again to load it afresh. If it keeps stopping, change the panel.'
    },
    'http-status': {
      text: function (url) { return 'The server at ' + url + ' answered with an error and nothing to show.'; },
      advice: 'The address may not be a panel\'s. Check it, or change the panel.'
    },
    'login': {
      // A login asked for and not given: the login dialog was cancelled.
      text: function (url) {
        return 'The panel at ' + url + ' asks for a login (HTTP authentication), and none was given.';
      },
      advice: 'Try again to be asked for the login once more, or change the panel.'
    },
    'empty-page': {
      text: function (url) { return 'The server at ' + url + ' answered with an empty page.'; },
      advice: 'The address may not be a panel\'s, or the panel is not working. Check it, or change the panel.'
    },
    'other-origin': {
      // detail: the origin the panel's page ended on.
      text: function (url) {
        return 'The panel at ' + url + ' answered from ' + (detail || 'another address') +
               ', which is not the saved panel address.';
      },
      advice: 'The client works only with the saved panel address. If the panel has moved, use Change panel… ' +
              'to save ' + (detail || 'its new address') + '.'
    },
    // A saved address no page can be loaded from (edited by hand).
    'not-web': {
      text: function (url) { return 'The panel at ' + url + ' could not be loaded.'; },
      advice: 'Change the panel to its address with https:// in front (or http:// for a panel without HTTPS).'
    },
    'port': {
      text: function (url) { return 'The panel at ' + url + ' could not be loaded.'; },
      advice: 'Once the panel is served on another port, change the panel to that address.'
    },
    'other': {
      text: function (url) { return 'The panel at ' + url + ' could not be loaded.'; },
      advice: 'Try again, or change the panel.'
    }
  };

  // The engine names some causes only in its words: the same cause gets the
  // same words as on the setup page.
  function refined(reason) {
    if (reason === 'no-answer' || reason === 'other') {
      if (/refused/.test(lowerDetail)) return 'refused';
      if (/reset|terminated|closed|unexpected eof|end of file/.test(lowerDetail)) return 'dropped';
    }
    if (reason === 'other') {
      if (detail === 'URL must use http or https') return 'not-web';
      if (/^port \d+ cannot be used/.test(lowerDetail)) return 'port';
    }
    return reason;
  }

  var shown = Object.prototype.hasOwnProperty.call(REASONS, reason) ? REASONS[refined(reason)] : REASONS.other;
  var address = panelAddress(failedUrl);
  var named = failedUrl || 'this address';

  document.getElementById('reason').textContent = shown.text(named);
  if (reason === 'certificate') {
    document.getElementById('detail').textContent =
      'The certificate of ' + named + ' was refused' + (detail ? ': ' + detail : '') + '.';
  } else if (detail && reason !== 'other-origin') {
    document.getElementById('detail').textContent = 'Details: ' + detail;
  }
  document.getElementById('advice').textContent = shown.advice;

  var retry = document.getElementById('retry-btn');
  var waiting = false;
  retry.disabled = !address;
  retry.addEventListener('click', function () {
    // The error page gives way to the panel page in the window's history;
    // it stays in view until that page arrives, or until it fails again.
    // Once the navigation has begun the engine may paint this page no more,
    // so the waiting state is painted first: the click is seen at once,
    // and further clicks meet a button that says it is busy.
    if (!address || waiting) return;
    waiting = true;
    retry.disabled = true;
    retry.textContent = 'Trying again…';
    document.getElementById('advice').textContent = 'Waiting for ' + named + ' to answer…';
    var gone = false;
    function go() {
      if (gone) return;
      gone = true;
      location.replace(address);
    }
    requestAnimationFrame(function () { setTimeout(go, PAINT_MS); });
    // A window that paints no frames (hidden, say) goes on all the same.
    setTimeout(go, 500);
  });
  document.getElementById('change-btn').addEventListener('click', function () {
    // A panel that moved: the settings page is given the address it
    // answered from, ready to be checked and saved.
    location.assign(reason === 'other-origin' && panelAddress(detail)
      ? 'settings.html?url=' + encodeURIComponent(detail) : 'settings.html');
  });
})();
