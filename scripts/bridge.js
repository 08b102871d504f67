// The desktop bridge: the one global object through which page script reaches
// the client's native commands. Injected into the top frame of every page, at
// document start, before the page's own scripts.
//
//   window.__MIROVANE__.invoke(cmd, args)        -> Promise of the answer
//   window.__MIROVANE__.currentWindow()          -> { label, close() }
//   window.__MIROVANE__.event.listen(name, cb)   -> Promise of an unlisten function
//   window.__MIROVANE__.event.unlisten(name, id) -> Promise
//   window.__MIROVANE__.event.emit(name, payload) -> Promise
//   window.__MIROVANE__.shell.open(url)          -> Promise
//
// A failed call rejects with the plain error text. The invoke key below is
// replaced by the client with a per-process random key; it stays in this
// closure, so that only calls made through this object are answered.
(function () {
  'use strict';
  var KEY = "@@MIROVANE_INVOKE_KEY@@";
  var LABEL = "@@MIROVANE_WINDOW_LABEL@@";
  var GLOBAL = '__MIROVANE__';

  if (Object.prototype.hasOwnProperty.call(window, GLOBAL)) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.mirovane;
  if (!channel || typeof channel.postMessage !== 'function') return;

  // Everything the bridge relies on is taken now, before page script can
  // replace it.
  var post = Function.prototype.bind.call(channel.postMessage, channel);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var PromiseCtor = Promise;
  var then = Promise.prototype.then;
  var call = Function.prototype.call;
  var isView = ArrayBuffer.isView;
  var ArrayBufferCtor = ArrayBuffer;
  var Uint8ArrayCtor = Uint8Array;
  var arrayFrom = Array.from;
  var freeze = Object.freeze;
  var defineProperty = Object.defineProperty;
  var MapCtor = Map;
  var mapGet = Map.prototype.get;
  var mapSet = Map.prototype.set;
  var mapDelete = Map.prototype.delete;
  var mapForEach = Map.prototype.forEach;
  var StringCtor = String;
  var documentUrl = StringCtor(location.href);

  function errorText(error) {
    if (error && typeof error.message === 'string') return error.message;
    return StringCtor(error);
  }

  function payloadPart(args) {
    if (args instanceof ArrayBufferCtor || isView(args)) {
      var bytes = args instanceof ArrayBufferCtor
        ? new Uint8ArrayCtor(args)
        : new Uint8ArrayCtor(args.buffer, args.byteOffset, args.byteLength);
      return '"bytes":' + stringify(arrayFrom(bytes));
    }
    var text = args === undefined ? '{}' : stringify(args);
    return '"args":' + (text === undefined ? 'null' : text);
  }

  function invoke(cmd, args) {
    return new PromiseCtor(function (resolve, reject) {
      var message;
      try {
        message = '{"key":' + stringify(KEY) + ',"cmd":' + stringify(StringCtor(cmd)) +
          ',"doc":' + stringify(documentUrl) + ',' + payloadPart(args) + '}';
      } catch (error) {
        reject(errorText(error));
        return;
      }
      call.call(then, post(message), function (reply) {
        var envelope;
        try {
          envelope = parse(reply);
        } catch (error) {
          reject('invalid answer from the client');
          return;
        }
        if (envelope && envelope.ok === true) resolve(envelope.value);
        else reject(envelope ? envelope.error : 'invalid answer from the client');
      }, function (error) {
        reject(errorText(error));
      });
    });
  }

  // Listener id -> { event, handler }, for the listeners of this document.
  var listeners = new MapCtor();

  function unlisten(event, id) {
    call.call(mapDelete, listeners, id);
    return invoke('plugin:event|unlisten', { event: event, id: id });
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') {
      return PromiseCtor.reject('the listener must be a function');
    }
    return call.call(then, invoke('plugin:event|listen', { event: event }), function (id) {
      call.call(mapSet, listeners, id, { event: StringCtor(event), handler: handler });
      return function () { return unlisten(event, id); };
    });
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: event, payload: payload === undefined ? null : payload });
  }

  // Called by the client (never by the page) with an event for this document.
  function deliver(key, text) {
    if (key !== KEY) return;
    var message;
    try {
      message = parse(text);
    } catch (error) {
      return;
    }
    call.call(mapForEach, listeners, function (entry, id) {
      if (entry.event !== message.event) return;
      try {
        entry.handler({ event: message.event, id: id, payload: message.payload });
      } catch (error) {
        setTimeout(function () { throw error; }, 0);
      }
    });
  }

  var currentWindow = freeze({
    label: LABEL,
    close: function () { return invoke('plugin:window|close', {}); },
    setFocus: function () { return invoke('plugin:window|set_focus', {}); }
  });

  var api = freeze({
    invoke: invoke,
    currentWindow: function () { return currentWindow; },
    event: freeze({ listen: listen, unlisten: unlisten, emit: emit }),
    shell: freeze({ open: function (url) { return invoke('plugin:shell|open', { url: url }); } }),
    __deliver: deliver
  });

  defineProperty(window, GLOBAL, { value: api, writable: false, enumerable: false, configurable: false });
})();
