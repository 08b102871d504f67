// The desktop bridge: the one global object through which page script reaches
// the client's native commands. The client's web-process extension evaluates
// this script in the main world of the top frame of every page, when the
// frame's window object is made and before any page script runs, and calls
// the function it yields with its native carrier:
//
//   native.post(request, dataBase64, settle)  sends one call to the client;
//       request is the JSON text {"cmd": ..., "args": ...} (or "bytes" for a
//       byte buffer), dataBase64 the Base64 text of a write taken out of the
//       arguments (or null); settle(kind, value) runs once with the answer:
//       kind 0 = an answer envelope as JSON text, 1 = the value itself (a
//       string), 2 = a failure text, 3 = the value a string given as its
//       UTF-8 bytes (a Uint8Array), 4 = an answer envelope given as its UTF-8
//       bytes (a Uint8Array).
//   native.label()  the label of the window showing the page.
//
// The function returns the delivery function the extension calls with each
// event for this document. The carrier and the delivery function stay in
// this closure: page script sees only the API below.
//
//   window.__MIROVANE__.invoke(cmd, args)        -> Promise of the answer
//   window.__MIROVANE__.currentWindow()          -> { label, close(), setFocus() }
//   window.__MIROVANE__.event.listen(name, cb)   -> Promise of an unlisten function
//   window.__MIROVANE__.event.unlisten(name, id) -> Promise
//   window.__MIROVANE__.event.emit(name, payload) -> Promise
//   window.__MIROVANE__.shell.open(url)          -> Promise
//
// A failed call rejects with the plain error text.
(function (native) {
  'use strict';
  var GLOBAL = '__MIROVANE__';

  // Everything the bridge relies on is taken now, before page script can
  // replace it.
  var post = native.post;
  var nativeLabel = native.label;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var PromiseCtor = Promise;
  var then = Promise.prototype.then;
  var call = Function.prototype.call;
  var hasOwn = Object.prototype.hasOwnProperty;
  var isView = ArrayBuffer.isView;
  var ArrayBufferCtor = ArrayBuffer;
  var Uint8ArrayCtor = Uint8Array;
  var arrayFrom = Array.from;
  var freeze = Object.freeze;
  var defineProperty = Object.defineProperty;
  var getPrototypeOf = Object.getPrototypeOf;
  var ObjectProto = Object.prototype;
  var MapCtor = Map;
  var mapGet = Map.prototype.get;
  var mapSet = Map.prototype.set;
  var mapDelete = Map.prototype.delete;
  var mapForEach = Map.prototype.forEach;
  var StringCtor = String;
  var setTimeoutFn = setTimeout;
  // Long answer texts arrive as UTF-8 bytes: a string made by the extension
  // would be converted and then copied once more.
  var decoder = new TextDecoder();
  var decode = TextDecoder.prototype.decode;

  // The commands whose "dataBase64" argument the extension decodes and sends
  // as bytes.
  var BYTE_WRITES = { 'desktop_download_write': true, 'desktop_clipboard_receive_write': true };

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

  // A plain argument object of a byte write with a text "dataBase64": the
  // arguments without it, and the text.
  function splitData(cmd, args) {
    if (!call.call(hasOwn, BYTE_WRITES, cmd) || args === null || typeof args !== 'object' ||
        getPrototypeOf(args) !== ObjectProto || typeof args.dataBase64 !== 'string') {
      return null;
    }
    var rest = {};
    for (var key in args) {
      if (call.call(hasOwn, args, key) && key !== 'dataBase64') rest[key] = args[key];
    }
    return { rest: rest, data: args.dataBase64 };
  }

  function invoke(cmd, args) {
    return new PromiseCtor(function (resolve, reject) {
      var request;
      var data = null;
      try {
        var name = StringCtor(cmd);
        var split = splitData(name, args);
        if (split !== null) {
          args = split.rest;
          data = split.data;
        }
        request = '{"cmd":' + stringify(name) + ',' + payloadPart(args) + '}';
      } catch (error) {
        reject(errorText(error));
        return;
      }
      post(request, data, function (kind, value) {
        if (kind === 1) { resolve(value); return; }
        if (kind === 3) { resolve(call.call(decode, decoder, value)); return; }
        if (kind === 4) { kind = 0; value = call.call(decode, decoder, value); }
        if (kind !== 0) { reject(value); return; }
        var envelope;
        try {
          envelope = parse(value);
        } catch (error) {
          reject('invalid answer from the client');
          return;
        }
        if (envelope && envelope.ok === true) resolve(envelope.value);
        else reject(envelope ? envelope.error : 'invalid answer from the client');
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

  // Called by the extension (never reachable from the page) with an event
  // for this document, as the JSON text {"event": ..., "payload": ...}.
  function deliver(text) {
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
        setTimeoutFn(function () { throw error; }, 0);
      }
    });
  }

  var currentWindow = {
    close: function () { return invoke('plugin:window|close', {}); },
    setFocus: function () { return invoke('plugin:window|set_focus', {}); }
  };
  defineProperty(currentWindow, 'label', { get: function () { return nativeLabel(); }, enumerable: true });
  freeze(currentWindow);

  var api = freeze({
    invoke: invoke,
    currentWindow: function () { return currentWindow; },
    event: freeze({ listen: listen, unlisten: unlisten, emit: emit }),
    shell: freeze({ open: function (url) { return invoke('plugin:shell|open', { url: url }); } })
  });

  defineProperty(window, GLOBAL, { value: api, writable: false, enumerable: false, configurable: false });
  return deliver;
})
