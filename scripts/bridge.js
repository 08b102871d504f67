// The desktop bridge: the one global object through which page script reaches
// the client's native commands. The client's web-process extension evaluates
// this script in the main world of the top frame of every page, when the
// frame's window object is made and before any page script runs, and calls
// the function it yields with its native carrier and the protocol constants:
//
//   native.post(command, payload, settle)  sends one call to the client;
//       command is the command name, payload the JSON text {"args": ...}
//       (or {"bytes": [...]} for a byte buffer); settle(kind, value) runs
//       once with the answer, kind one of protocol.settle: envelope (the
//       answer envelope as JSON text), failure (a failure text), valueText
//       (the value, a string, given as its UTF-8 bytes in a Uint8Array),
//       valueBytes (a bytes answer: the bytes, in a Uint8Array, whose Base64
//       text is the value), envelopeBytes (a large answer envelope given as
//       its UTF-8 bytes in a Uint8Array).
//   native.postText(command, payload, dataBase64, settle)  the same for a
//       byte write (a command of protocol.byteWrites), with the Base64 text
//       taken out of its arguments.
//   native.postBytes(command, payload, bytes, settle)  the same with the
//       write's bytes, decoded here (a Uint8Array).
//   native.label()  the label of the window showing the page.
//
// protocol.engineExtras: whether the engine's Uint8Array Base64 methods and
// String.prototype.toWellFormed may be used.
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
(function (native, protocol) {
  'use strict';
  var GLOBAL = '__MIROVANE__';

  // Everything the bridge relies on is taken now, before page script can
  // replace it.
  var post = native.post;
  var postText = native.postText;
  var postBytes = native.postBytes;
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
  var extras = protocol.engineExtras === true;
  var toWellFormed = extras ? String.prototype.toWellFormed : undefined;
  var toBase64 = extras ? Uint8Array.prototype.toBase64 : undefined;
  var fromBase64 = extras ? Uint8Array.fromBase64 : undefined;
  var setFromBase64 = extras ? Uint8Array.prototype.setFromBase64 : undefined;
  var subarray = getPrototypeOf(Uint8Array.prototype).subarray;
  // Writes of pieces up to this size are decoded into one kept array: the
  // extension copies a write's bytes out before postBytes returns, and a
  // fresh array per piece costs the engine an allocation and a copy.
  var ROOM_LIMIT = 4 * 1048576;
  var room = null;
  var typedLength = Object.getOwnPropertyDescriptor(getPrototypeOf(Uint8Array.prototype), 'length').get;
  // Strict as the command's decoder is: padding required, unused bits zero.
  var STRICT = Object.create(null);
  STRICT.alphabet = 'base64';
  STRICT.lastChunkHandling = 'strict';
  freeze(STRICT);
  var charCodeAt = String.prototype.charCodeAt;
  var regExpExec = RegExp.prototype.exec;
  var LONE_SURROGATE = /\p{Cs}/u;
  var slice = String.prototype.slice;
  var setTimeoutFn = setTimeout;
  // Long answer texts arrive as UTF-8 bytes: a string made by the extension
  // would be converted and then copied once more.
  var decoder = new TextDecoder();
  var decode = TextDecoder.prototype.decode;

  var SETTLE_ENVELOPE = protocol.settle.envelope;
  var SETTLE_FAILURE = protocol.settle.failure;
  var SETTLE_VALUE_TEXT = protocol.settle.valueText;
  var SETTLE_VALUE_BYTES = protocol.settle.valueBytes;
  var SETTLE_ENVELOPE_BYTES = protocol.settle.envelopeBytes;
  // The commands whose "dataBase64" argument the extension decodes and sends
  // as bytes.
  var BYTE_WRITES = Object.create(null);
  for (var w = 0; w < protocol.byteWrites.length; w++) BYTE_WRITES[protocol.byteWrites[w]] = true;

  // The text with each lone surrogate read as U+FFFD: the client receives
  // UTF-8, in which a lone surrogate would silently vanish.
  function wellFormed(text) {
    if (toWellFormed !== undefined) return call.call(toWellFormed, text);
    if (call.call(regExpExec, LONE_SURROGATE, text) === null) return text;
    var out = '';
    var start = 0;
    for (var i = 0; i < text.length; i++) {
      var c = call.call(charCodeAt, text, i);
      if (c < 0xd800 || c > 0xdfff) continue;
      var next = i + 1 < text.length ? call.call(charCodeAt, text, i + 1) : 0;
      if (c <= 0xdbff && next >= 0xdc00 && next <= 0xdfff) {
        i++;
        continue;
      }
      out += call.call(slice, text, start, i) + '\ufffd';
      start = i + 1;
    }
    return start === 0 ? text : out + call.call(slice, text, start);
  }

  // The bytes of a write's Base64 text, decoded by the engine, or null
  // where the command's own decoder is to judge the text: the engine lacks
  // the method, or the text is not canonical (white space, which the engine
  // skips, a wrong length or padding, symbols outside the alphabet).
  function engineDecode(text) {
    if (typeof fromBase64 !== 'function' || text.length % 4 !== 0) return null;
    var padding = text.length === 0 ? 0 : text[text.length - 1] !== '=' ? 0 : text[text.length - 2] === '=' ? 2 : 1;
    var expected = text.length / 4 * 3 - padding;
    if (typeof setFromBase64 === 'function' && expected <= ROOM_LIMIT) {
      if (room === null || call.call(typedLength, room) < expected) room = new Uint8ArrayCtor(expected);
      var done;
      try {
        done = call.call(setFromBase64, room, text, STRICT);
      } catch (error) {
        return null;
      }
      if (done.read !== text.length || done.written !== expected) return null;
      return call.call(subarray, room, 0, expected);
    }
    var bytes;
    try {
      bytes = call.call(fromBase64, Uint8ArrayCtor, text, STRICT);
    } catch (error) {
      return null;
    }
    if (call.call(typedLength, bytes) !== expected) return null;
    return bytes;
  }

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
        getPrototypeOf(args) !== ObjectProto) {
      return null;
    }
    var data = args.dataBase64;
    if (typeof data !== 'string') return null;
    var rest = {};
    for (var key in args) {
      if (call.call(hasOwn, args, key) && key !== 'dataBase64') rest[key] = args[key];
    }
    return { rest: rest, data: data };
  }

  function invoke(cmd, args) {
    return new PromiseCtor(function (resolve, reject) {
      var name;
      var payload;
      var data = null;
      try {
        name = wellFormed(StringCtor(cmd));
        var split = splitData(name, args);
        if (split !== null) {
          args = split.rest;
          data = split.data;
        }
        payload = '{' + payloadPart(args) + '}';
      } catch (error) {
        reject(errorText(error));
        return;
      }
      var settle = function (kind, value) {
        if (kind === SETTLE_VALUE_BYTES) { resolve(call.call(toBase64, value)); return; }
        if (kind === SETTLE_VALUE_TEXT) { resolve(call.call(decode, decoder, value)); return; }
        if (kind === SETTLE_FAILURE) { reject(value); return; }
        if (kind === SETTLE_ENVELOPE_BYTES) { kind = SETTLE_ENVELOPE; value = call.call(decode, decoder, value); }
        if (kind !== SETTLE_ENVELOPE) { reject('invalid answer from the client'); return; }
        var envelope;
        try {
          envelope = parse(value);
        } catch (error) {
          reject('invalid answer from the client');
          return;
        }
        if (envelope && envelope.ok === true) resolve(envelope.value);
        else reject(envelope ? envelope.error : 'invalid answer from the client');
      };
      if (data === null) {
        post(name, payload, settle);
        return;
      }
      // Text the engine decodes holds only the alphabet, so only text that
      // goes on as text needs its lone surrogates read as U+FFFD.
      var bytes = engineDecode(data);
      if (bytes !== null) postBytes(name, payload, bytes, settle);
      else postText(name, payload, wellFormed(data), settle);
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
  // for this document, as the JSON text {"event": ..., "payload": ...}, or
  // a large one as that text's UTF-8 bytes in a Uint8Array.
  function deliver(text) {
    var message;
    try {
      if (typeof text !== 'string') text = call.call(decode, decoder, text);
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
