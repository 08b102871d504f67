// Links that open in a new window go to the system's default handler instead:
// a click on an <a target="_blank"> (or on anything inside one) whose address
// begins with http://, https://, mailto: or tel: is handed to the shell's
// open command, and the page's own handling of the click is cancelled.
// Does nothing when the bridge object is missing.
(function () {
  'use strict';
  var api = window.__MIROVANE__;
  if (!api || !api.shell || typeof api.shell.open !== 'function') return;
  var open = api.shell.open;
  var ALLOWED = ['http://', 'https://', 'mailto:', 'tel:'];

  function openable(url) {
    for (var i = 0; i < ALLOWED.length; i++) {
      if (url.indexOf(ALLOWED[i]) === 0) return true;
    }
    return false;
  }

  document.addEventListener('click', function (event) {
    var target = event.target;
    if (!target || typeof target.closest !== 'function') return;
    var link = target.closest('a');
    if (!link || link.target !== '_blank') return;
    var url = link.href;
    if (typeof url !== 'string' || !openable(url)) return;
    event.preventDefault();
    open(url).catch(function () {});
  }, true);
})();
