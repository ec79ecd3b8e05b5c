// Requests (XMLHttpRequest, fetch and its Headers, Request, Response,
// AbortController), Storage, atob/btoa, TextEncoder/TextDecoder and crypto,
// written over the realm's natives: `net` (requests, storage, base64, UTF-8)
// and `codec` (decoders). The natives return codes; the errors pages expect
// (DOMExceptions with Chromium's wording) are made here.
(function (net, codec) {
"use strict";
var global = new Function("return this")();

function define(target, name, value) {
  Object.defineProperty(target, name, { value: value, writable: true, configurable: true, enumerable: false });
}
function accessor(target, name, get, set) {
  Object.defineProperty(target, name, { get: get, set: set, configurable: true, enumerable: true });
}
function tag(proto, name) {
  Object.defineProperty(proto, Symbol.toStringTag, { value: name, configurable: true });
}
function illegal() { throw new TypeError("Illegal constructor"); }
function needNew(self, C, name) {
  if (!(self instanceof C)) throw new TypeError("Failed to construct '" + name + "': Please use the 'new' operator.");
}
function report(error) {
  // A listener's error is the page's uncaught error; the others still run.
  Promise.reject(error);
}

// --- DOMException ---
var domCodes = { IndexSizeError: 1, HierarchyRequestError: 3, WrongDocumentError: 4, InvalidCharacterError: 5,
  NoModificationAllowedError: 7, NotFoundError: 8, NotSupportedError: 9, InvalidStateError: 11, SyntaxError: 12,
  InvalidModificationError: 13, NamespaceError: 14, InvalidAccessError: 15, TypeMismatchError: 17,
  SecurityError: 18, NetworkError: 19, AbortError: 20, URLMismatchError: 21, QuotaExceededError: 22,
  TimeoutError: 23, InvalidNodeTypeError: 24, DataCloneError: 25 };
if (typeof global.DOMException !== "function") {
  var DOMException = function DOMException(message, name) {
    needNew(this, DOMException, "DOMException");
    define(this, "message", message === undefined ? "" : String(message));
    define(this, "name", name === undefined ? "Error" : String(name));
    define(this, "code", domCodes[this.name] || 0);
    var stack = new Error(this.message).stack;
    if (stack !== undefined) define(this, "stack", stack);
  };
  DOMException.prototype = Object.create(Error.prototype);
  define(DOMException.prototype, "constructor", DOMException);
  tag(DOMException.prototype, "DOMException");
  Object.keys(domCodes).forEach(function (name) {
    var constant = name.replace(/([a-z])([A-Z])/g, "$1_$2").toUpperCase().replace(/_ERROR$/, "_ERR");
    if (name === "QuotaExceededError") constant = "QUOTA_EXCEEDED_ERR";
    Object.defineProperty(DOMException, constant, { value: domCodes[name], enumerable: true });
    Object.defineProperty(DOMException.prototype, constant, { value: domCodes[name], enumerable: true });
  });
  define(global, "DOMException", DOMException);
}
function domError(name, message) { return new global.DOMException(message, name); }

// --- events at objects that are no nodes (requests, signals) ---
var Event = global.Event;
var TargetProto = global.EventTarget.prototype;
var listenerLists = new WeakMap();
function listenerCapture(options) {
  return typeof options === "boolean" ? options : !!(options && typeof options === "object" && options.capture);
}
function PlainTarget() { illegal(); }
var PlainProto = Object.create(TargetProto);
PlainTarget.prototype = PlainProto;
define(PlainProto, "addEventListener", function addEventListener(type, listener, options) {
  if (listener === null || (typeof listener !== "object" && typeof listener !== "function")) return;
  var lists = listenerLists.get(this);
  if (!lists) { lists = {}; listenerLists.set(this, lists); }
  type = String(type);
  var list = lists[type] || (lists[type] = []);
  var capture = listenerCapture(options);
  for (var i = 0; i < list.length; i++) if (list[i].listener === listener && list[i].capture === capture) return;
  list.push({ listener: listener, capture: capture,
              once: !!(options && typeof options === "object" && options.once), removed: false });
});
define(PlainProto, "removeEventListener", function removeEventListener(type, listener, options) {
  var lists = listenerLists.get(this);
  var list = lists && lists[String(type)];
  if (!list) return;
  var capture = listenerCapture(options);
  for (var i = 0; i < list.length; i++) {
    if (list[i].listener === listener && list[i].capture === capture) {
      list[i].removed = true;
      list.splice(i, 1);
      return;
    }
  }
});
function hasListeners(target, type) {
  var lists = listenerLists.get(target);
  return !!(lists && lists[type] && lists[type].length);
}
define(PlainProto, "dispatchEvent", function dispatchEvent(event) {
  if (!(event instanceof Event)) throw new TypeError("Failed to execute 'dispatchEvent' on 'EventTarget': parameter 1 is not of type 'Event'.");
  event.target = this;
  event.currentTarget = this;
  var lists = listenerLists.get(this);
  var list = lists && lists[event.type] ? lists[event.type].slice() : [];
  for (var i = 0; i < list.length; i++) {
    var entry = list[i];
    if (entry.removed) continue;
    if (entry.once) PlainProto.removeEventListener.call(this, event.type, entry.listener, entry.capture);
    try {
      if (typeof entry.listener === "function") entry.listener.call(this, event);
      else if (typeof entry.listener.handleEvent === "function") entry.listener.handleEvent(event);
    } catch (e) {
      report(e);
    }
  }
  event.currentTarget = null;
  return !event.defaultPrevented;
});
// Handler properties: one listener per type that calls whatever the handler is then.
var handlerSlots = new WeakMap();
function handlers(proto, types) {
  types.forEach(function (type) {
    accessor(proto, "on" + type, function () {
      var s = handlerSlots.get(this);
      return (s && s[type]) || null;
    }, function (value) {
      var s = handlerSlots.get(this);
      if (!s) { s = {}; handlerSlots.set(this, s); }
      var first = !("@" + type in s);
      s[type] = typeof value === "function" ? value : null;
      if (first) {
        s["@" + type] = true;
        PlainProto.addEventListener.call(this, type, function (event) {
          var handler = s[type];
          if (typeof handler === "function" && handler.call(this, event) === false) event.preventDefault();
        });
      }
    });
  });
}
function plainEvent(target, type, make) {
  var event = make ? make() : new Event(type);
  event.isTrusted = true;
  return target.dispatchEvent(event);
}

function ProgressEvent(type, init) {
  needNew(this, ProgressEvent, "ProgressEvent");
  Event.call(this, type, init);
  init = init || {};
  this.lengthComputable = !!init.lengthComputable;
  this.loaded = Number(init.loaded) || 0;
  this.total = Number(init.total) || 0;
}
ProgressEvent.prototype = Object.create(Event.prototype);
define(ProgressEvent.prototype, "constructor", ProgressEvent);
tag(ProgressEvent.prototype, "ProgressEvent");
define(global, "ProgressEvent", ProgressEvent);
function progress(target, type, loaded, total) {
  return plainEvent(target, type, function () {
    return new ProgressEvent(type, { lengthComputable: total > 0, loaded: loaded, total: total });
  });
}

// --- headers and bodies ---
function trimHeaderValue(value) { return String(value).replace(/^[\t\n\r ]+|[\t\n\r ]+$/g, ""); }
// "name\nvalue\n…" for the native side, from [[name, value], …].
function headerText(list) {
  var out = "";
  for (var i = 0; i < list.length; i++) out += list[i][0] + "\n" + list[i][1] + "\n";
  return out;
}
function bufferOf(view) {
  return view.buffer.slice(view.byteOffset, view.byteOffset + view.byteLength);
}
// A body as bytes and the content type it brings (null: none).
function extractBody(body) {
  if (body instanceof ArrayBuffer) return { bytes: body.slice(0), type: null };
  if (ArrayBuffer.isView(body)) return { bytes: bufferOf(body), type: null };
  if (typeof global.URLSearchParams === "function" && body instanceof global.URLSearchParams)
    return { bytes: net.encode(String(body)), type: "application/x-www-form-urlencoded;charset=UTF-8" };
  return { bytes: net.encode(String(body)), type: "text/plain;charset=UTF-8" };
}
function utf8(bytes) {
  var id = codec.decoder("utf-8", false, false);
  try { return codec.decode(id, bytes, false); } finally { codec.dropDecoder(id); }
}
function methodOf(method, forXhr) {
  var m = net.method(String(method));
  if (m === 1) {
    if (forXhr) throw domError("SyntaxError", "Failed to execute 'open' on 'XMLHttpRequest': '" + method + "' is not a valid HTTP method.");
    throw new TypeError("Failed to construct 'Request': '" + method + "' is not a valid HTTP method.");
  }
  if (m === 2) {
    if (forXhr) throw domError("SecurityError", "Failed to execute 'open' on 'XMLHttpRequest': '" + method + "' HTTP method is unsupported.");
    throw new TypeError("Failed to construct 'Request': '" + method + "' HTTP method is unsupported.");
  }
  return m;
}

// --- XMLHttpRequest ---
var xhrStates = new WeakMap();
var live = new Map();  // request id → the XMLHttpRequest or fetch waiting for it
var xhrEvents = ["loadstart", "progress", "abort", "error", "load", "timeout", "loadend"];

function XMLHttpRequestEventTarget() { illegal(); }
var XhrTargetProto = Object.create(PlainProto);
XMLHttpRequestEventTarget.prototype = XhrTargetProto;
define(XhrTargetProto, "constructor", XMLHttpRequestEventTarget);
tag(XhrTargetProto, "XMLHttpRequestEventTarget");
handlers(XhrTargetProto, xhrEvents);
define(global, "XMLHttpRequestEventTarget", XMLHttpRequestEventTarget);

function XMLHttpRequestUpload() { illegal(); }
var UploadProto = Object.create(XhrTargetProto);
XMLHttpRequestUpload.prototype = UploadProto;
define(UploadProto, "constructor", XMLHttpRequestUpload);
tag(UploadProto, "XMLHttpRequestUpload");
define(global, "XMLHttpRequestUpload", XMLHttpRequestUpload);

function XMLHttpRequest() {
  needNew(this, XMLHttpRequest, "XMLHttpRequest");
  xhrStates.set(this, { readyState: 0, method: "GET", url: "", async: true, headers: [], send: false, id: 0,
    response: null, failed: false, responseType: "", timeout: 0, withCredentials: false, text: null,
    value: undefined, mime: null, upload: Object.create(UploadProto) });
}
var XhrProto = Object.create(XhrTargetProto);
XMLHttpRequest.prototype = XhrProto;
define(XhrProto, "constructor", XMLHttpRequest);
tag(XhrProto, "XMLHttpRequest");
handlers(XhrProto, ["readystatechange"]);
["UNSENT", "OPENED", "HEADERS_RECEIVED", "LOADING", "DONE"].forEach(function (name, value) {
  Object.defineProperty(XMLHttpRequest, name, { value: value, enumerable: true });
  Object.defineProperty(XhrProto, name, { value: value, enumerable: true });
});
function xhrState(xhr) {
  var s = xhrStates.get(xhr);
  if (!s) throw new TypeError("Illegal invocation");
  return s;
}
function setState(xhr, s, state) {
  s.readyState = state;
  plainEvent(xhr, "readystatechange");
}
function forget(s) {
  if (s.id) { live.delete(s.id); net.abort(s.id); s.id = 0; }
}
// The end of a request that failed (error, timeout, abort): the request error steps.
function requestError(xhr, s, type) {
  s.send = false;
  s.failed = true;
  s.response = null;
  setState(xhr, s, 4);
  if (s.uploading) {
    s.uploading = false;
    progress(s.upload, type, 0, 0);
    progress(s.upload, "loadend", 0, 0);
  }
  progress(xhr, type, 0, 0);
  progress(xhr, "loadend", 0, 0);
}
accessor(XhrProto, "readyState", function () { return xhrState(this).readyState; });
accessor(XhrProto, "status", function () {
  var s = xhrState(this);
  return s.response ? s.response.status : 0;
});
accessor(XhrProto, "statusText", function () {
  var s = xhrState(this);
  return s.response ? s.response.statusText : "";
});
accessor(XhrProto, "responseURL", function () {
  var s = xhrState(this);
  return s.response ? s.response.url : "";
});
accessor(XhrProto, "upload", function () { return xhrState(this).upload; });
accessor(XhrProto, "timeout", function () { return xhrState(this).timeout; }, function (v) {
  var s = xhrState(this);
  if (!s.async && s.readyState === 1 && global.document)
    throw domError("InvalidAccessError", "Failed to set the 'timeout' property on 'XMLHttpRequest': Timeouts cannot be set for synchronous requests made from a document.");
  s.timeout = Math.max(0, Math.floor(Number(v)) || 0);
});
accessor(XhrProto, "withCredentials", function () { return xhrState(this).withCredentials; }, function (v) {
  var s = xhrState(this);
  if ((s.readyState !== 0 && s.readyState !== 1) || s.send)
    throw domError("InvalidStateError", "Failed to set the 'withCredentials' property on 'XMLHttpRequest': The value may only be set if the object's state is UNSENT or OPENED.");
  s.withCredentials = !!v;
});
var responseTypes = { "": 1, arraybuffer: 1, blob: 1, document: 1, json: 1, text: 1 };
accessor(XhrProto, "responseType", function () { return xhrState(this).responseType; }, function (v) {
  var s = xhrState(this);
  v = String(v);
  if (!responseTypes[v]) return;
  if (s.readyState === 3 || s.readyState === 4)
    throw domError("InvalidStateError", "Failed to set the 'responseType' property on 'XMLHttpRequest': The response type cannot be set if the object's state is LOADING or DONE.");
  if (!s.async && s.readyState === 1 && global.document)
    throw domError("InvalidAccessError", "Failed to set the 'responseType' property on 'XMLHttpRequest': The response type cannot be changed for synchronous requests made from a document.");
  s.responseType = v;
});
function responseText(s) {
  if (!s.response || s.failed || s.readyState < 3 || !s.response.body) return "";
  if (s.text === null) s.text = net.decode(s.response.body, s.mime !== null ? s.mime : s.response.contentType);
  return s.text;
}
accessor(XhrProto, "responseText", function () {
  var s = xhrState(this);
  if (s.responseType !== "" && s.responseType !== "text")
    throw domError("InvalidStateError", "Failed to read the 'responseText' property from 'XMLHttpRequest': The value is only accessible if the object's 'responseType' is '' or 'text' (was '" + s.responseType + "').");
  return responseText(s);
});
accessor(XhrProto, "response", function () {
  var s = xhrState(this);
  if (s.responseType === "" || s.responseType === "text") return responseText(s);
  if (s.readyState !== 4 || s.failed || !s.response) return null;
  if (s.value !== undefined) return s.value;
  var body = s.response.body;
  if (s.responseType === "json") {
    try { s.value = JSON.parse(utf8(body)); } catch (e) { s.value = null; }
  } else if (s.responseType === "arraybuffer") {
    s.value = body;
  } else if (s.responseType === "blob" && typeof global.Blob === "function") {
    s.value = new global.Blob([body], { type: s.response.contentType });
  } else {
    s.value = null;
  }
  return s.value;
});
accessor(XhrProto, "responseXML", function () {
  var s = xhrState(this);
  if (s.responseType !== "" && s.responseType !== "document")
    throw domError("InvalidStateError", "Failed to read the 'responseXML' property from 'XMLHttpRequest': The value is only accessible if the object's 'responseType' is '' or 'document' (was '" + s.responseType + "').");
  return null;
});
define(XhrProto, "open", function open(method, url, async, user, password) {
  var s = xhrState(this);
  if (arguments.length < 2) throw new TypeError("Failed to execute 'open' on 'XMLHttpRequest': 2 arguments required, but only " + arguments.length + " present.");
  var m = methodOf(method, true);
  var resolved = net.resolve(String(url));
  async = arguments.length < 3 ? true : !!async;
  if (!async && global.document && (s.timeout || s.responseType !== ""))
    throw domError("InvalidAccessError", "Failed to execute 'open' on 'XMLHttpRequest': Synchronous requests from a document must not set a response type or a timeout.");
  forget(s);
  s.method = m; s.url = resolved; s.async = async; s.headers = []; s.send = false; s.response = null;
  s.failed = false; s.text = null; s.value = undefined; s.uploading = false;
  if (s.readyState !== 1) setState(this, s, 1);
});
define(XhrProto, "setRequestHeader", function setRequestHeader(name, value) {
  var s = xhrState(this);
  if (s.readyState !== 1 || s.send)
    throw domError("InvalidStateError", "Failed to execute 'setRequestHeader' on 'XMLHttpRequest': The object's state must be OPENED.");
  name = String(name);
  value = trimHeaderValue(value);
  var check = net.headerCheck(name, value);
  if (check === 1) throw domError("SyntaxError", "Failed to execute 'setRequestHeader' on 'XMLHttpRequest': '" + name + "' is not a valid HTTP header field name.");
  if (check === 2) throw domError("SyntaxError", "Failed to execute 'setRequestHeader' on 'XMLHttpRequest': '" + value + "' is not a valid HTTP header field value.");
  if (check === 3) return;
  var lower = name.toLowerCase();
  for (var i = 0; i < s.headers.length; i++) {
    if (s.headers[i][0].toLowerCase() === lower) { s.headers[i][1] += ", " + value; return; }
  }
  s.headers.push([name, value]);
});
define(XhrProto, "overrideMimeType", function overrideMimeType(mime) {
  var s = xhrState(this);
  if (s.readyState === 3 || s.readyState === 4)
    throw domError("InvalidStateError", "Failed to execute 'overrideMimeType' on 'XMLHttpRequest': MimeType cannot be overridden when the state is LOADING or DONE.");
  s.mime = String(mime);
});
define(XhrProto, "send", function send(body) {
  var s = xhrState(this);
  var xhr = this;
  if (s.readyState !== 1 || s.send)
    throw domError("InvalidStateError", "Failed to execute 'send' on 'XMLHttpRequest': The object's state must be OPENED.");
  var bytes = null, type = "";
  if (body !== undefined && body !== null && s.method !== "GET" && s.method !== "HEAD") {
    var extracted = extractBody(body);
    bytes = extracted.bytes;
    type = extracted.type || "";
  }
  var credentials = s.withCredentials ? 2 : 1;
  var preflight = false;
  ["loadstart", "progress", "abort", "error", "load", "timeout", "loadend"].forEach(function (t) {
    if (hasListeners(s.upload, t)) preflight = true;
  });
  if (!s.async) {
    var r = net.sync(s.method, s.url, headerText(s.headers), bytes, type, 0, credentials, 0, s.timeout, preflight);
    if (r.failure) {
      if (r.error) global.console.error(r.error);
      requestError(this, s, r.failure === "timeout" ? "timeout" : "error");
      if (r.failure === "timeout")
        throw domError("TimeoutError", "Failed to execute 'send' on 'XMLHttpRequest': The request timed out.");
      throw domError("NetworkError", "Failed to execute 'send' on 'XMLHttpRequest': Failed to load '" + s.url + "'.");
    }
    s.response = r;
    s.readyState = 4;
    plainEvent(this, "readystatechange");
    progress(this, "load", r.body.byteLength, r.body.byteLength);
    progress(this, "loadend", r.body.byteLength, r.body.byteLength);
    return;
  }
  s.send = true;
  s.uploading = bytes !== null && preflight;
  progress(this, "loadstart", 0, 0);
  if (s.uploading) progress(s.upload, "loadstart", 0, bytes.byteLength);
  if (s.readyState !== 1 || !s.send) return;  // a loadstart listener ended it
  s.id = net.start(s.method, s.url, headerText(s.headers), bytes, type, 0, credentials, 0, s.timeout, preflight);
  s.uploadSize = bytes ? bytes.byteLength : 0;
  live.set(s.id, { xhr: xhr });
});
define(XhrProto, "abort", function abort() {
  var s = xhrState(this);
  forget(s);
  if ((s.readyState === 1 && s.send) || s.readyState === 2 || s.readyState === 3) requestError(this, s, "abort");
  if (s.readyState === 4) { s.readyState = 0; s.response = null; }
});
define(XhrProto, "getResponseHeader", function getResponseHeader(name) {
  var s = xhrState(this);
  if (!s.response || s.failed) return null;
  name = String(name).toLowerCase();
  var list = s.response.headers, found = null;
  for (var i = 0; i < list.length; i += 2) {
    if (list[i].toLowerCase() === name) found = found === null ? list[i + 1] : found + ", " + list[i + 1];
  }
  return found;
});
define(XhrProto, "getAllResponseHeaders", function getAllResponseHeaders() {
  var s = xhrState(this);
  return s.response && !s.failed ? s.response.allHeaders : "";
});
define(global, "XMLHttpRequest", XMLHttpRequest);

// The request's answer as it arrives, for an XMLHttpRequest.
function xhrEvent(xhr, kind, value, extra) {
  var s = xhrStates.get(xhr);
  if (kind === "headers") {
    s.response = value;
    if (s.uploading) {
      s.uploading = false;
      progress(s.upload, "progress", s.uploadSize, s.uploadSize);
      progress(s.upload, "load", s.uploadSize, s.uploadSize);
      progress(s.upload, "loadend", s.uploadSize, s.uploadSize);
    }
    setState(xhr, s, 2);
  } else if (kind === "progress") {
    if (s.readyState !== 2 && s.readyState !== 3) return;
    setState(xhr, s, 3);
    progress(xhr, "progress", value, extra);
  } else {
    if (value.failure) {
      if (value.error) global.console.error(value.error);
      requestError(xhr, s, value.failure === "timeout" ? "timeout" : "error");
      return;
    }
    if (s.readyState < 2) {
      s.response = value;
      setState(xhr, s, 2);
      if (s.readyState !== 2) return;
    }
    s.response = value;
    var size = value.body.byteLength;
    if (s.readyState === 2) {
      setState(xhr, s, 3);
      if (s.readyState !== 3) return;
      progress(xhr, "progress", size, size);
    }
    if (s.readyState !== 3) return;  // a listener ended or reopened it
    s.send = false;
    setState(xhr, s, 4);
    progress(xhr, "load", size, size);
    progress(xhr, "loadend", size, size);
  }
}

// --- Headers ---
var headerStates = new WeakMap();
function Headers(init) {
  needNew(this, Headers, "Headers");
  headerStates.set(this, { list: [], guard: "none" });
  if (init !== undefined && init !== null) fillHeaders(this, init);
}
function headersOf(h) {
  var s = headerStates.get(h);
  if (!s) throw new TypeError("Illegal invocation");
  return s;
}
function fillHeaders(h, init) {
  if (init instanceof Headers) {
    headersOf(init).list.forEach(function (pair) { appendHeader(h, pair[0], pair[1]); });
  } else if (typeof init === "object" && typeof init[Symbol.iterator] === "function") {
    for (var pair of init) {
      pair = Array.from(pair);
      if (pair.length !== 2) throw new TypeError("Failed to construct 'Headers': Invalid value");
      appendHeader(h, pair[0], pair[1]);
    }
  } else if (typeof init === "object") {
    Object.keys(init).forEach(function (k) { appendHeader(h, k, init[k]); });
  } else {
    throw new TypeError("Failed to construct 'Headers': The provided value is not of type '(record<ByteString, ByteString> or sequence<sequence<ByteString>>)'.");
  }
}
// The checks every change makes: false when the guard ignores it.
function checkHeader(h, name, value, what) {
  var s = headersOf(h);
  var check = net.headerCheck(name, value);
  if (check === 1) throw new TypeError("Failed to execute '" + what + "' on 'Headers': Invalid name");
  if (check === 2) throw new TypeError("Failed to execute '" + what + "' on 'Headers': Invalid value");
  if (s.guard === "immutable") throw new TypeError("Failed to execute '" + what + "' on 'Headers': Headers are immutable");
  if (check === 3 && s.guard === "request") return false;
  if (s.guard === "response" && /^set-cookie2?$/i.test(name)) return false;
  return true;
}
function appendHeader(h, name, value) {
  name = String(name);
  value = trimHeaderValue(value);
  if (!checkHeader(h, name, value, "append")) return;
  headersOf(h).list.push([name.toLowerCase(), value]);
}
// The combined list, sorted by name, as iteration gives it.
function sortedHeaders(h) {
  var list = headersOf(h).list, names = [], values = {};
  list.forEach(function (pair) {
    if (!(pair[0] in values)) { names.push(pair[0]); values[pair[0]] = pair[1]; }
    else values[pair[0]] += ", " + pair[1];
  });
  names.sort();
  return names.map(function (n) { return [n, values[n]]; });
}
var HeadersProto = Headers.prototype;
tag(HeadersProto, "Headers");
define(HeadersProto, "append", function append(name, value) { appendHeader(this, name, value); });
define(HeadersProto, "set", function set(name, value) {
  name = String(name);
  value = trimHeaderValue(value);
  if (!checkHeader(this, name, value, "set")) return;
  var s = headersOf(this), lower = name.toLowerCase(), at = -1;
  s.list = s.list.filter(function (pair, i) {
    if (pair[0] !== lower) return true;
    if (at < 0) { at = i; return true; }
    return false;
  });
  if (at < 0) s.list.push([lower, value]);
  else s.list[at][1] = value;
});
define(HeadersProto, "delete", function (name) {
  name = String(name);
  if (!checkHeader(this, name, "", "delete")) return;
  var s = headersOf(this), lower = name.toLowerCase();
  s.list = s.list.filter(function (pair) { return pair[0] !== lower; });
});
define(HeadersProto, "get", function get(name) {
  name = String(name);
  if (net.headerCheck(name, "") === 1) throw new TypeError("Failed to execute 'get' on 'Headers': Invalid name");
  var lower = name.toLowerCase(), found = null;
  headersOf(this).list.forEach(function (pair) {
    if (pair[0] === lower) found = found === null ? pair[1] : found + ", " + pair[1];
  });
  return found;
});
define(HeadersProto, "has", function has(name) {
  name = String(name);
  if (net.headerCheck(name, "") === 1) throw new TypeError("Failed to execute 'has' on 'Headers': Invalid name");
  var lower = name.toLowerCase();
  return headersOf(this).list.some(function (pair) { return pair[0] === lower; });
});
define(HeadersProto, "forEach", function forEach(callback, thisArg) {
  var self = this;
  sortedHeaders(this).forEach(function (pair) { callback.call(thisArg, pair[1], pair[0], self); });
});
function headerIterator(h, pick) {
  var list = sortedHeaders(h).map(pick);
  return list[Symbol.iterator]();
}
define(HeadersProto, "entries", function entries() { return headerIterator(this, function (p) { return p; }); });
define(HeadersProto, "keys", function keys() { return headerIterator(this, function (p) { return p[0]; }); });
define(HeadersProto, "values", function values() { return headerIterator(this, function (p) { return p[1]; }); });
define(HeadersProto, Symbol.iterator, HeadersProto.entries);
define(global, "Headers", Headers);
function guardedHeaders(guard, init) {
  var h = new Headers();
  if (init !== undefined && init !== null) fillHeaders(h, init);
  headersOf(h).guard = guard;
  return h;
}

// --- bodies of Request and Response ---
var bodies = new WeakMap();  // Request/Response → { bytes: ArrayBuffer | null, used }
function bodyOf(o) {
  var b = bodies.get(o);
  if (!b) throw new TypeError("Illegal invocation");
  return b;
}
function consume(o, what) {
  var b;
  try { b = bodyOf(o); } catch (e) { return Promise.reject(e); }
  if (b.used) return Promise.reject(new TypeError("Failed to execute '" + what + "' on '" + (o instanceof Request ? "Request" : "Response") + "': body stream already read"));
  if (b.bytes) b.used = true;
  var bytes = b.bytes || new ArrayBuffer(0);
  if (b.pending) return b.pending.then(function () { return b.bytes || new ArrayBuffer(0); });
  return Promise.resolve(bytes);
}
function bodyMethods(proto) {
  define(proto, "arrayBuffer", function arrayBuffer() { return consume(this, "arrayBuffer"); });
  define(proto, "text", function text() { return consume(this, "text").then(utf8); });
  define(proto, "json", function json() {
    return consume(this, "json").then(function (bytes) { return JSON.parse(utf8(bytes)); });
  });
  if (typeof global.Blob === "function") {
    define(proto, "blob", function blob() {
      var type = this.headers.get("content-type") || "";
      return consume(this, "blob").then(function (bytes) { return new global.Blob([bytes], { type: type }); });
    });
  }
  accessor(proto, "bodyUsed", function () { return bodyOf(this).used; });
  accessor(proto, "body", function () { return bodyOf(this).bytes ? {} : null; });
}

// --- AbortController and AbortSignal ---
var signalStates = new WeakMap();
function AbortSignal() { illegal(); }
var SignalProto = Object.create(PlainProto);
AbortSignal.prototype = SignalProto;
define(SignalProto, "constructor", AbortSignal);
tag(SignalProto, "AbortSignal");
handlers(SignalProto, ["abort"]);
function newSignal() {
  var signal = Object.create(SignalProto);
  signalStates.set(signal, { aborted: false, reason: undefined, algorithms: [] });
  return signal;
}
function signalOf(signal) {
  var s = signalStates.get(signal);
  if (!s) throw new TypeError("Illegal invocation");
  return s;
}
function signalAbort(signal, reason) {
  var s = signalOf(signal);
  if (s.aborted) return;
  s.aborted = true;
  s.reason = reason !== undefined ? reason : domError("AbortError", "signal is aborted without reason");
  var algorithms = s.algorithms;
  s.algorithms = [];
  algorithms.forEach(function (f) { f(s.reason); });
  plainEvent(signal, "abort");
}
accessor(SignalProto, "aborted", function () { return signalOf(this).aborted; });
accessor(SignalProto, "reason", function () { return signalOf(this).reason; });
define(SignalProto, "throwIfAborted", function throwIfAborted() {
  var s = signalOf(this);
  if (s.aborted) throw s.reason;
});
define(AbortSignal, "abort", function abort(reason) {
  var signal = newSignal();
  signalAbort(signal, reason);
  return signal;
});
define(AbortSignal, "timeout", function timeout(ms) {
  var signal = newSignal();
  global.setTimeout(function () {
    signalAbort(signal, domError("TimeoutError", "signal timed out"));
  }, Math.max(0, Number(ms) || 0));
  return signal;
});
define(global, "AbortSignal", AbortSignal);
function AbortController() {
  needNew(this, AbortController, "AbortController");
  define(this, "__signal", newSignal());
}
tag(AbortController.prototype, "AbortController");
accessor(AbortController.prototype, "signal", function () { return this.__signal; });
define(AbortController.prototype, "abort", function abort(reason) { signalAbort(this.__signal, reason); });
define(global, "AbortController", AbortController);

// --- Request ---
var requestStates = new WeakMap();
var modes = { cors: 0, "same-origin": 1, "no-cors": 2, navigate: 0 };
var credentialModes = { omit: 0, "same-origin": 1, include: 2 };
var redirectModes = { follow: 0, error: 1, manual: 2 };
function enumOption(value, table, what) {
  value = String(value);
  if (!(value in table))
    throw new TypeError("Failed to construct 'Request': The provided value '" + value + "' is not a valid enum value of type " + what + ".");
  return value;
}
function Request(input, init) {
  needNew(this, Request, "Request");
  if (arguments.length < 1) throw new TypeError("Failed to construct 'Request': 1 argument required, but only 0 present.");
  init = init || {};
  var from = input instanceof Request ? requestStates.get(input) : null;
  var s = { method: "GET", url: "", mode: "cors", credentials: "same-origin", redirect: "follow", signal: null,
            cache: "default", referrer: "about:client", integrity: "", keepalive: false };
  if (from) {
    for (var k in from) s[k] = from[k];
    if (bodyOf(input).used) throw new TypeError("Failed to construct 'Request': Cannot construct a Request with a Request object that has already been used.");
  } else {
    s.url = net.resolve(String(input));
    if (/^[a-z][a-z0-9+.-]*:\/\/[^\/?#]*@/i.test(s.url))
      throw new TypeError("Failed to construct 'Request': Request cannot be constructed from a URL that includes credentials: " + s.url);
  }
  if (init.method !== undefined) s.method = methodOf(init.method, false);
  if (init.mode !== undefined) s.mode = enumOption(init.mode, modes, "RequestMode");
  if (init.credentials !== undefined) s.credentials = enumOption(init.credentials, credentialModes, "RequestCredentials");
  if (init.redirect !== undefined) s.redirect = enumOption(init.redirect, redirectModes, "RequestRedirect");
  if (init.cache !== undefined) s.cache = String(init.cache);
  if (init.integrity !== undefined) s.integrity = String(init.integrity);
  if (init.keepalive !== undefined) s.keepalive = !!init.keepalive;
  var signal = init.signal !== undefined ? init.signal : from ? from.signal : null;
  if (signal !== null && !signalStates.has(signal))
    throw new TypeError("Failed to construct 'Request': member signal is not of type AbortSignal.");
  // The request's own signal follows the one given.
  s.signal = newSignal();
  if (signal) {
    if (signalOf(signal).aborted) signalAbort(s.signal, signalOf(signal).reason);
    else signalOf(signal).algorithms.push(function (reason) { signalAbort(s.signal, reason); });
  }
  var headerInit = init.headers !== undefined ? init.headers : from ? input.headers : undefined;
  define(this, "__headers", guardedHeaders(s.mode === "no-cors" ? "request-no-cors" : "request", headerInit));
  var body = null;
  var hasBody = init.body !== undefined && init.body !== null;
  if ((hasBody || (from && bodyOf(input).bytes)) && (s.method === "GET" || s.method === "HEAD"))
    throw new TypeError("Failed to construct 'Request': Request with GET/HEAD method cannot have body.");
  if (hasBody) {
    var extracted = extractBody(init.body);
    body = extracted.bytes;
    if (extracted.type && !this.__headers.has("content-type")) this.__headers.append("content-type", extracted.type);
  } else if (from) {
    body = bodyOf(input).bytes;
    if (body) bodyOf(input).used = true;
  }
  requestStates.set(this, s);
  bodies.set(this, { bytes: body, used: false });
}
var RequestProto = Request.prototype;
tag(RequestProto, "Request");
function requestOf(r) {
  var s = requestStates.get(r);
  if (!s) throw new TypeError("Illegal invocation");
  return s;
}
["method", "url", "mode", "credentials", "redirect", "signal", "cache", "referrer", "integrity", "keepalive"]
  .forEach(function (name) { accessor(RequestProto, name, function () { return requestOf(this)[name]; }); });
accessor(RequestProto, "headers", function () { requestOf(this); return this.__headers; });
accessor(RequestProto, "destination", function () { return ""; });
define(RequestProto, "clone", function clone() {
  if (bodyOf(this).used) throw new TypeError("Failed to execute 'clone' on 'Request': Request body is already used");
  var copy = new Request(this.url, { method: this.method, headers: this.headers, mode: this.mode,
    credentials: this.credentials, redirect: this.redirect, signal: this.signal });
  bodyOf(copy).bytes = bodyOf(this).bytes;
  return copy;
});
bodyMethods(RequestProto);
define(global, "Request", Request);

// --- Response ---
var responseStates = new WeakMap();
var nullBodyStatus = { 101: 1, 103: 1, 204: 1, 205: 1, 304: 1 };
function Response(body, init) {
  needNew(this, Response, "Response");
  init = init || {};
  var status = init.status !== undefined ? Number(init.status) : 200;
  if (!(status >= 200 && status <= 599) || Math.floor(status) !== status)
    throw new RangeError("Failed to construct 'Response': The status provided (" + init.status + ") is outside the range [200, 599].");
  var statusText = init.statusText !== undefined ? String(init.statusText) : "";
  if (!/^[\t\x20-\x7e\x80-\xff]*$/.test(statusText))
    throw new TypeError("Failed to construct 'Response': Invalid statusText");
  define(this, "__headers", guardedHeaders("response", init.headers));
  var bytes = null;
  if (body !== undefined && body !== null) {
    if (nullBodyStatus[status]) throw new TypeError("Failed to construct 'Response': Response with null body status cannot have body");
    var extracted = extractBody(body);
    bytes = extracted.bytes;
    if (extracted.type && !this.__headers.has("content-type")) this.__headers.append("content-type", extracted.type);
  }
  responseStates.set(this, { type: "default", url: "", status: status, statusText: statusText, redirected: false });
  bodies.set(this, { bytes: bytes, used: false });
}
var ResponseProto = Response.prototype;
tag(ResponseProto, "Response");
function responseOf(r) {
  var s = responseStates.get(r);
  if (!s) throw new TypeError("Illegal invocation");
  return s;
}
["type", "url", "status", "statusText", "redirected"].forEach(function (name) {
  accessor(ResponseProto, name, function () { return responseOf(this)[name]; });
});
accessor(ResponseProto, "ok", function () { var s = responseOf(this); return s.status >= 200 && s.status <= 299; });
accessor(ResponseProto, "headers", function () { responseOf(this); return this.__headers; });
define(ResponseProto, "clone", function clone() {
  if (bodyOf(this).used) throw new TypeError("Failed to execute 'clone' on 'Response': Response body is already used");
  var copy = Object.create(ResponseProto);
  var s = responseOf(this), t = {};
  for (var k in s) t[k] = s[k];
  define(copy, "__headers", guardedHeaders(headersOf(this.__headers).guard === "immutable" ? "none" : "response",
                                            this.__headers));
  headersOf(copy.__headers).guard = headersOf(this.__headers).guard;
  responseStates.set(copy, t);
  bodies.set(copy, { bytes: bodyOf(this).bytes, used: false });
  return copy;
});
bodyMethods(ResponseProto);
define(Response, "error", function error() {
  var r = new Response(null, { status: 200 });
  var s = responseOf(r);
  s.type = "error"; s.status = 0;
  headersOf(r.__headers).guard = "immutable";
  return r;
});
define(Response, "redirect", function redirect(url, status) {
  status = status === undefined ? 302 : Number(status);
  if ([301, 302, 303, 307, 308].indexOf(status) < 0)
    throw new RangeError("Failed to execute 'redirect' on 'Response': Invalid status code");
  var r = new Response(null, { status: status, headers: { location: net.resolve(String(url)) } });
  headersOf(r.__headers).guard = "immutable";
  return r;
});
define(Response, "json", function json(data, init) {
  init = init || {};
  var text = JSON.stringify(data);
  if (text === undefined) throw new TypeError("Failed to execute 'json' on 'Response': The data is not JSON serializable");
  var headers = new Headers(init.headers);
  if (!headers.has("content-type")) headers.set("content-type", "application/json");
  return new Response(text, { status: init.status, statusText: init.statusText, headers: headers });
});
define(global, "Response", Response);
// A Response for what the network answered.
function networkResponse(value) {
  var r = Object.create(ResponseProto);
  var list = [];
  for (var i = 0; i < value.headers.length; i += 2) list.push([value.headers[i], value.headers[i + 1]]);
  var h = new Headers();
  headersOf(h).list = list.map(function (p) { return [p[0].toLowerCase(), p[1]]; });
  headersOf(h).guard = "immutable";
  define(r, "__headers", h);
  responseStates.set(r, { type: value.type, url: value.url, status: value.status, statusText: value.statusText,
                          redirected: value.redirected });
  bodies.set(r, { bytes: value.body, used: false });
  return r;
}

// --- fetch ---
define(global, "fetch", function fetch(input, init) {
  var request;
  try {
    request = new Request(input, init);
  } catch (e) {
    return Promise.reject(e);
  }
  var s = requestOf(request);
  var signal = s.signal;
  if (signalOf(signal).aborted) return Promise.reject(signalOf(signal).reason);
  return new Promise(function (resolve, reject) {
    var body = bodyOf(request).bytes;
    var headers = headersOf(request.headers).list;
    var id = net.start(s.method, s.url, headerText(headers), body, "", modes[s.mode], credentialModes[s.credentials],
                       redirectModes[s.redirect], 0, false);
    var entry = { resolve: resolve, reject: reject, fetch: true };
    live.set(id, entry);
    signalOf(signal).algorithms.push(function (reason) {
      if (!live.has(id)) return;
      live.delete(id);
      net.abort(id);
      reject(reason);
    });
  });
});

// --- Storage ---
var storageKinds = new WeakMap();
function Storage() { illegal(); }
var StorageProto = Storage.prototype;
tag(StorageProto, "Storage");
function kindOf(storage) {
  var kind = storageKinds.get(storage);
  if (kind === undefined) throw new TypeError("Illegal invocation");
  return kind;
}
function setItem(kind, key, value) {
  if (!net.storeSet(kind, key, value))
    throw domError("QuotaExceededError", "Failed to execute 'setItem' on 'Storage': Setting the value of '" + key + "' exceeded the quota.");
}
function needArgs(count, n, what) {
  if (count < n) throw new TypeError("Failed to execute '" + what + "' on 'Storage': " + n + " argument" + (n > 1 ? "s" : "") + " required, but only " + count + " present.");
}
define(StorageProto, "getItem", function getItem(key) {
  needArgs(arguments.length, 1, "getItem");
  return net.storeGet(kindOf(this), String(key));
});
define(StorageProto, "setItem", function setItem_(key, value) {
  needArgs(arguments.length, 2, "setItem");
  setItem(kindOf(this), String(key), String(value));
});
define(StorageProto, "removeItem", function removeItem(key) {
  needArgs(arguments.length, 1, "removeItem");
  net.storeRemove(kindOf(this), String(key));
});
define(StorageProto, "clear", function clear() { net.storeClear(kindOf(this)); });
define(StorageProto, "key", function key(index) {
  needArgs(arguments.length, 1, "key");
  return net.storeKey(kindOf(this), Number(index) >>> 0);
});
accessor(StorageProto, "length", function () { return net.storeLength(kindOf(this)); });
define(global, "Storage", Storage);
// Items are properties too, as a browser shows them: a name the interface
// has (getItem, length) stays the interface's when read, and any string
// written as a property is an item.
function makeStorage(kind) {
  var target = Object.create(StorageProto);
  var proxy = new Proxy(target, {
    get: function (t, p, receiver) {
      if (typeof p === "symbol" || p in t) return Reflect.get(t, p, receiver);
      var v = net.storeGet(kind, p);
      return v === null ? undefined : v;
    },
    set: function (t, p, v, receiver) {
      if (typeof p === "symbol") return Reflect.set(t, p, v, receiver);
      setItem(kind, p, String(v));
      return true;
    },
    has: function (t, p) {
      if (typeof p === "symbol" || p in t) return Reflect.has(t, p);
      return net.storeGet(kind, p) !== null;
    },
    deleteProperty: function (t, p) {
      if (typeof p === "symbol" || Object.prototype.hasOwnProperty.call(t, p)) return Reflect.deleteProperty(t, p);
      net.storeRemove(kind, p);
      return true;
    },
    ownKeys: function (t) {
      // Items named like the interface's members are not visible as properties.
      var keys = [], n = net.storeLength(kind);
      for (var i = 0; i < n; i++) {
        var key = net.storeKey(kind, i);
        if (!(key in t)) keys.push(key);
      }
      return keys.concat(Reflect.ownKeys(t).filter(function (k) { return keys.indexOf(k) < 0; }));
    },
    getOwnPropertyDescriptor: function (t, p) {
      if (typeof p !== "symbol" && !(p in t)) {
        var v = net.storeGet(kind, p);
        if (v !== null) return { value: v, writable: true, enumerable: true, configurable: true };
      }
      return Reflect.getOwnPropertyDescriptor(t, p);
    },
    defineProperty: function (t, p, desc) {
      if (typeof p === "symbol") return Reflect.defineProperty(t, p, desc);
      if ("value" in desc) setItem(kind, p, String(desc.value));
      return true;
    }
  });
  storageKinds.set(target, kind);
  storageKinds.set(proxy, kind);
  return proxy;
}
var storages = [null, null];
["localStorage", "sessionStorage"].forEach(function (name, kind) {
  Object.defineProperty(global, name, {
    get: function () {
      if (!storages[kind]) {
        if (!net.storeAvailable(kind))
          throw domError("SecurityError", "Failed to read the '" + name + "' property from 'Window': Access is denied for this document.");
        storages[kind] = makeStorage(kind);
      }
      return storages[kind];
    },
    configurable: true, enumerable: true
  });
});
function StorageEvent(type, init) {
  needNew(this, StorageEvent, "StorageEvent");
  Event.call(this, type, init);
  init = init || {};
  this.key = init.key !== undefined ? init.key : null;
  this.oldValue = init.oldValue !== undefined ? init.oldValue : null;
  this.newValue = init.newValue !== undefined ? init.newValue : null;
  this.url = init.url !== undefined ? String(init.url) : "";
  this.storageArea = init.storageArea !== undefined ? init.storageArea : null;
}
StorageEvent.prototype = Object.create(Event.prototype);
define(StorageEvent.prototype, "constructor", StorageEvent);
tag(StorageEvent.prototype, "StorageEvent");
define(global, "StorageEvent", StorageEvent);
var onstorage = null, onstorageListening = false;
accessor(global, "onstorage", function () { return onstorage; }, function (v) {
  onstorage = typeof v === "function" ? v : null;
  if (onstorageListening || !onstorage) return;
  onstorageListening = true;
  global.addEventListener("storage", function (event) {
    if (typeof onstorage === "function" && onstorage.call(global, event) === false) event.preventDefault();
  });
});

// --- base64 ---
define(global, "btoa", function btoa(data) {
  if (arguments.length < 1) throw new TypeError("Failed to execute 'btoa' on 'Window': 1 argument required, but only 0 present.");
  var out = net.btoa(String(data));
  if (out === null) throw domError("InvalidCharacterError", "Failed to execute 'btoa' on 'Window': The string to be encoded contains characters outside of the Latin1 range.");
  return out;
});
define(global, "atob", function atob(data) {
  if (arguments.length < 1) throw new TypeError("Failed to execute 'atob' on 'Window': 1 argument required, but only 0 present.");
  var out = net.atob(String(data));
  if (out === null) throw domError("InvalidCharacterError", "Failed to execute 'atob' on 'Window': The string to be decoded is not correctly encoded.");
  return out;
});

// --- TextEncoder and TextDecoder ---
function TextEncoder() { needNew(this, TextEncoder, "TextEncoder"); }
tag(TextEncoder.prototype, "TextEncoder");
accessor(TextEncoder.prototype, "encoding", function () { return "utf-8"; });
define(TextEncoder.prototype, "encode", function encode(input) {
  return new Uint8Array(net.encode(input === undefined ? "" : String(input)));
});
define(TextEncoder.prototype, "encodeInto", function encodeInto(source, destination) {
  if (!(destination instanceof Uint8Array))
    throw new TypeError("Failed to execute 'encodeInto' on 'TextEncoder': parameter 2 is not of type 'Uint8Array'.");
  var r = net.encodeInto(String(source), destination.length);
  var written = new Uint8Array(r[1]);
  destination.set(written);
  return { read: r[0], written: written.length };
});
define(global, "TextEncoder", TextEncoder);
var decoderStates = new WeakMap();
function TextDecoder(label, options) {
  needNew(this, TextDecoder, "TextDecoder");
  label = label === undefined ? "utf-8" : String(label);
  options = options || {};
  var encoding = net.encodingFor(label);
  if (!encoding || encoding === "replacement")
    throw new RangeError("Failed to construct 'TextDecoder': The encoding label provided ('" + label + "') is invalid.");
  decoderStates.set(this, { encoding: encoding, fatal: !!options.fatal, ignoreBOM: !!options.ignoreBOM, id: 0 });
}
function decoderOf(d) {
  var s = decoderStates.get(d);
  if (!s) throw new TypeError("Illegal invocation");
  return s;
}
tag(TextDecoder.prototype, "TextDecoder");
accessor(TextDecoder.prototype, "encoding", function () { return decoderOf(this).encoding; });
accessor(TextDecoder.prototype, "fatal", function () { return decoderOf(this).fatal; });
accessor(TextDecoder.prototype, "ignoreBOM", function () { return decoderOf(this).ignoreBOM; });
define(TextDecoder.prototype, "decode", function decode(input, options) {
  var s = decoderOf(this);
  var bytes;
  if (input === undefined || input === null) bytes = new ArrayBuffer(0);
  else if (input instanceof ArrayBuffer) bytes = input;
  else if (ArrayBuffer.isView(input)) bytes = bufferOf(input);
  else throw new TypeError("Failed to execute 'decode' on 'TextDecoder': The provided value is not of type '(ArrayBuffer or ArrayBufferView)'.");
  var stream = !!(options && options.stream);
  if (!s.id) s.id = codec.decoder(s.encoding, s.fatal, s.ignoreBOM);
  var text = codec.decode(s.id, bytes, stream);
  if (!stream || text === null) { codec.dropDecoder(s.id); s.id = 0; }
  if (text === null) throw new TypeError("Failed to execute 'decode' on 'TextDecoder': The encoded data was not valid.");
  return text;
});
define(global, "TextDecoder", TextDecoder);

// --- crypto ---
function Crypto() { illegal(); }
tag(Crypto.prototype, "Crypto");
var integerArrays = ["Int8Array", "Uint8Array", "Uint8ClampedArray", "Int16Array", "Uint16Array", "Int32Array",
                     "Uint32Array", "BigInt64Array", "BigUint64Array"];
define(Crypto.prototype, "getRandomValues", function getRandomValues(array) {
  if (!ArrayBuffer.isView(array) || array instanceof DataView)
    throw new TypeError("Failed to execute 'getRandomValues' on 'Crypto': parameter 1 is not of type 'ArrayBufferView'.");
  var kind = Object.prototype.toString.call(array).slice(8, -1);
  if (integerArrays.indexOf(kind) < 0)
    throw domError("TypeMismatchError", "Failed to execute 'getRandomValues' on 'Crypto': The provided ArrayBufferView is of type '" + kind + "', which is not an integer array type.");
  var bytes = net.random(array.byteLength);
  if (bytes === null)
    throw domError("QuotaExceededError", "Failed to execute 'getRandomValues' on 'Crypto': The ArrayBufferView's byte length (" + array.byteLength + ") exceeds the number of bytes of entropy available via this API (65536).");
  new Uint8Array(array.buffer, array.byteOffset, array.byteLength).set(new Uint8Array(bytes));
  return array;
});
define(Crypto.prototype, "randomUUID", function randomUUID() { return net.uuid(); });
var crypto = Object.create(Crypto.prototype);
define(global, "Crypto", Crypto);
Object.defineProperty(global, "crypto", { get: function () { return crypto; }, configurable: true, enumerable: true });

// What the engine's tasks deliver: a request's head, progress and end, and
// storage changes other pages made.
function platformEvent(kind, id, value, extra) {
  if (kind === "storage") {
    var area;
    try { area = global.localStorage; } catch (e) { return; }
    plainEvent(global, "storage", function () {
      return new StorageEvent("storage", { key: value[0], oldValue: value[1], newValue: value[2], url: value[3],
                                           storageArea: area });
    });
    return;
  }
  var entry = live.get(id);
  if (!entry) return;
  if (entry.fetch) {
    if (kind !== "done") return;
    live.delete(id);
    if (value.failure) {
      if (value.error) global.console.error(value.error);
      entry.reject(new TypeError("Failed to fetch"));
    } else {
      entry.resolve(networkResponse(value));
    }
    return;
  }
  if (kind === "done") live.delete(id);
  var s = xhrStates.get(entry.xhr);
  if (kind === "done") s.id = 0;
  xhrEvent(entry.xhr, kind, value, extra);
}

return { platformEvent: platformEvent };
})
