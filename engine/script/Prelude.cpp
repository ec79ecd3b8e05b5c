/*
 * Holds the ES5 source of a function that takes a host object, as one raw wide-string literal. Run
 * once per realm before page script, it puts window, self, console, dialogs, timers,
 * queueMicrotask, location and any missing library pieces on the global object. The missing pieces
 * are Array and String helpers, Map, Set and Promise. Every outside effect goes through
 * host.console, alert, confirm, prompt, arm, disarm, url or navigate. The function returns fire
 * and drain for the host to call. fire(id) runs a timer armed earlier, re-arming an interval
 * before its callback so that clearInterval inside the callback wins; drain empties the microtask
 * queue, reports promises rejected with no handler, then rethrows the first error it caught.
 */
#include "engine/script/Prelude.h"

namespace pellium::script {

namespace {

// ES5 only: this runs on Duktape before any page script.
constexpr std::wstring_view kPrelude = LR"js((function (host) {
"use strict";
var global = new Function("return this")();

function define(target, name, value) {
  Object.defineProperty(target, name, { value: value, writable: true, configurable: true, enumerable: false });
}
function polyfill(target, name, value) {
  if (typeof target[name] === "undefined") define(target, name, value);
}

// --- window ---
define(global, "window", global);
define(global, "self", global);
polyfill(global, "globalThis", global);

// --- console ---
function render(value) {
  if (typeof value === "string") return value;
  if (value && typeof value === "object" && !(value instanceof Error)) {
    try {
      var json = JSON.stringify(value);
      if (typeof json === "string") return json;
    } catch (e) {
      // cyclic or hostile: fall back to its string form
    }
  }
  return String(value);
}
function logger(level) {
  return function () {
    var parts = [];
    for (var i = 0; i < arguments.length; i++) parts.push(render(arguments[i]));
    host.console(level, parts.join(" "));
  };
}
// Levels as the console notification numbers them: 1 log, 2 warning, 3 error, 4 debug.
define(global, "console", {
  log: logger(1), info: logger(1), warn: logger(2), error: logger(3), debug: logger(4), trace: logger(4)
});

// --- dialogs ---
define(global, "alert", function alert(message) { host.alert(arguments.length ? String(message) : ""); });
define(global, "confirm", function confirm(message) { return host.confirm(arguments.length ? String(message) : ""); });
define(global, "prompt", function prompt(message, defaultValue) {
  return host.prompt(arguments.length ? String(message) : "", defaultValue === undefined ? "" : String(defaultValue));
});

// --- timers: ids count up from 1; the view fires them on its thread ---
var timers = {};
var nextTimer = 1;
function arm(fn, delay, args, repeat) {
  var id = nextTimer++;
  delay = Math.max(0, Math.min(Number(delay) || 0, 2147483647));
  timers[id] = { fn: fn, delay: delay, args: args, repeat: repeat };
  host.arm(id, delay);
  return id;
}
function disarm(id) {
  id = Number(id);
  if (timers[id]) {
    delete timers[id];
    host.disarm(id);
  }
}
define(global, "setTimeout", function setTimeout(fn, delay) {
  return arm(fn, delay, Array.prototype.slice.call(arguments, 2), false);
});
define(global, "setInterval", function setInterval(fn, delay) {
  return arm(fn, delay, Array.prototype.slice.call(arguments, 2), true);
});
define(global, "clearTimeout", disarm);
define(global, "clearInterval", disarm);
define(global, "requestAnimationFrame", function requestAnimationFrame(fn) {
  return arm(function () { fn(Date.now()); }, 16, [], false);
});
define(global, "cancelAnimationFrame", disarm);
function fire(id) {
  var timer = timers[id];
  if (!timer) return;
  if (timer.repeat) host.arm(id, Math.max(timer.delay, 1)); else delete timers[id];
  // A string is script source, as browsers take it.
  if (typeof timer.fn === "function") timer.fn.apply(global, timer.args);
  else if (timer.fn !== undefined && timer.fn !== null) (0, eval)(String(timer.fn));
}

// --- microtasks: run at the end of every run ---
var microtasks = [];
function queueMicrotask(fn) {
  if (typeof fn !== "function") throw new TypeError("queueMicrotask needs a function");
  microtasks.push(fn);
}
define(global, "queueMicrotask", queueMicrotask);
// Promises rejected with no handler, told as unhandledrejection once the microtasks are done.
var unhandled = [];
function drain() {
  var firstError;
  for (;;) {
    while (microtasks.length) {
      var batch = microtasks;
      microtasks = [];
      for (var i = 0; i < batch.length; i++) {
        try { batch[i](); } catch (e) { if (firstError === undefined) firstError = e; }
      }
    }
    if (!unhandled.length) break;
    var rejected = unhandled;
    unhandled = [];
    for (var j = 0; j < rejected.length; j++) {
      var p = rejected[j];
      if (p._handled) continue;
      var prevented = false;
      try {
        if (typeof global.dispatchEvent === "function" && typeof global.PromiseRejectionEvent === "function") {
          var event = new global.PromiseRejectionEvent("unhandledrejection",
            { cancelable: true, promise: p, reason: p._value });
          event.isTrusted = true;
          prevented = !global.dispatchEvent(event);
        }
      } catch (e) { if (firstError === undefined) firstError = e; }
      if (!prevented) {
        var reason = p._value;
        var where = reason instanceof Error && reason.fileName ? reason : null;
        host.console(3, "Uncaught (in promise) " + render(reason instanceof Error ? String(reason) : reason),
                     where ? where.fileName : undefined, where ? where.lineNumber : undefined);
      }
    }
  }
  if (firstError !== undefined) throw firstError;
}

// --- location ---
function splitUrl(url) {
  var m = /^([a-zA-Z][a-zA-Z0-9+.\-]*:)?(\/\/([^\/?#]*))?([^?#]*)(\?[^#]*)?(#.*)?$/.exec(url) || [];
  var authority = m[3] || "";
  var at = authority.lastIndexOf("@");
  var hostPart = at >= 0 ? authority.substring(at + 1) : authority;
  var colon = hostPart.lastIndexOf(":");
  var hasPort = colon >= 0 && hostPart.indexOf("]", colon) < 0;
  return {
    protocol: m[1] || "", hasAuthority: m[2] !== undefined && m[2] !== "", host: hostPart,
    hostname: hasPort ? hostPart.substring(0, colon) : hostPart, port: hasPort ? hostPart.substring(colon + 1) : "",
    pathname: m[4] || "", search: m[5] && m[5] !== "?" ? m[5] : "", hash: m[6] && m[6] !== "#" ? m[6] : "",
    rawSearch: m[5], rawHash: m[6]
  };
}
function removeDots(path) {
  var out = [];
  var parts = path.split("/");
  for (var i = 0; i < parts.length; i++) {
    var p = parts[i];
    if (p === "..") { if (out.length > 1) out.pop(); if (i === parts.length - 1) out.push(""); }
    else if (p === ".") { if (i === parts.length - 1) out.push(""); }
    else out.push(p);
  }
  return out.join("/");
}
// A reference resolved against a base address, as a browser resolves links.
function resolve(ref, base) {
  ref = String(ref).replace(/^[\s\u0000-\u0020]+|[\s\u0000-\u0020]+$/g, "");
  if (/^[a-zA-Z][a-zA-Z0-9+.\-]*:/.test(ref)) return ref;
  var b = splitUrl(base);
  var origin = b.protocol + (b.hasAuthority ? "//" + b.host : "");
  if (ref.substring(0, 2) === "//") return b.protocol + ref;
  if (ref === "") return base.replace(/#.*$/, "");
  if (ref.charAt(0) === "#") return base.replace(/#.*$/, "") + ref;
  if (ref.charAt(0) === "?") return origin + b.pathname + ref;
  if (ref.charAt(0) === "/") return origin + removeDots(ref);
  var dir = b.pathname.substring(0, b.pathname.lastIndexOf("/") + 1) || "/";
  var q = ref.search(/[?#]/);
  var refPath = q < 0 ? ref : ref.substring(0, q);
  return origin + removeDots(dir + refPath) + (q < 0 ? "" : ref.substring(q));
}
define(global, "__resolveUrl", function (ref) { return resolve(ref, host.url()); });
var location = {};
function urlPart(name) {
  return function () {
    var u = splitUrl(host.url());
    if (name === "origin") return u.protocol + (u.hasAuthority ? "//" + u.host : "");
    return u[name];
  };
}
var parts = ["protocol", "host", "hostname", "port", "pathname", "search", "hash", "origin"];
for (var i = 0; i < parts.length; i++) {
  Object.defineProperty(location, parts[i], { get: urlPart(parts[i]), enumerable: true });
}
Object.defineProperty(location, "href", {
  get: function () { return host.url(); },
  set: function (url) { host.navigate(resolve(url, host.url()), false); },
  enumerable: true
});
define(location, "assign", function assign(url) { host.navigate(resolve(url, host.url()), false); });
define(location, "replace", function replace(url) { host.navigate(resolve(url, host.url()), false); });
define(location, "reload", function reload() { host.navigate(host.url(), true); });
define(location, "toString", function toString() { return host.url(); });
Object.defineProperty(global, "location", {
  get: function () { return location; },
  set: function (url) { host.navigate(resolve(url, host.url()), false); },
  configurable: true
});

// --- library pieces Duktape 2.7 lacks, as pages use them ---
function sameValueZero(a, b) { return a === b || (a !== a && b !== b); }
polyfill(Array.prototype, "includes", function includes(value, from) {
  var len = this.length >>> 0, n = from | 0;
  for (var i = n >= 0 ? n : Math.max(len + n, 0); i < len; i++) {
    if (sameValueZero(this[i], value)) return true;
  }
  return false;
});
polyfill(Array.prototype, "find", function find(fn, thisArg) {
  for (var i = 0, len = this.length >>> 0; i < len; i++) if (fn.call(thisArg, this[i], i, this)) return this[i];
  return undefined;
});
polyfill(Array.prototype, "findIndex", function findIndex(fn, thisArg) {
  for (var i = 0, len = this.length >>> 0; i < len; i++) if (fn.call(thisArg, this[i], i, this)) return i;
  return -1;
});
polyfill(Array.prototype, "fill", function fill(value, start, end) {
  var len = this.length >>> 0;
  var s = start === undefined ? 0 : start | 0, e = end === undefined ? len : end | 0;
  if (s < 0) s = Math.max(len + s, 0);
  if (e < 0) e = Math.max(len + e, 0);
  for (var i = s; i < Math.min(e, len); i++) this[i] = value;
  return this;
});
polyfill(Array, "from", function from(items, mapFn, thisArg) {
  var out = [];
  if (items === null || items === undefined) throw new TypeError("Array.from needs an array-like");
  if (typeof items.length !== "number" && typeof items.forEach === "function") {
    items.forEach(function (v) { out.push(v); });
  } else {
    for (var i = 0, len = items.length >>> 0; i < len; i++) out.push(items[i]);
  }
  return mapFn ? out.map(mapFn, thisArg) : out;
});
polyfill(Array, "of", function of() { return Array.prototype.slice.call(arguments); });
polyfill(Object, "entries", function entries(o) {
  return Object.keys(o).map(function (k) { return [k, o[k]]; });
});
polyfill(Object, "values", function values(o) {
  return Object.keys(o).map(function (k) { return o[k]; });
});
polyfill(String.prototype, "includes", function includes(s, from) { return this.indexOf(s, from) >= 0; });
polyfill(String.prototype, "startsWith", function startsWith(s, at) {
  at = at | 0;
  return this.substring(at, at + String(s).length) === String(s);
});
polyfill(String.prototype, "endsWith", function endsWith(s, end) {
  var str = String(this);
  end = end === undefined ? str.length : end | 0;
  s = String(s);
  return str.substring(end - s.length, end) === s;
});
polyfill(String.prototype, "repeat", function repeat(n) {
  n = n | 0;
  if (n < 0) throw new RangeError("Invalid count value");
  var out = "";
  for (var i = 0; i < n; i++) out += this;
  return out;
});
function pad(str, len, fill, atStart) {
  str = String(str);
  fill = fill === undefined ? " " : String(fill);
  len = len | 0;
  if (len <= str.length || fill === "") return str;
  var add = "";
  while (add.length < len - str.length) add += fill;
  add = add.substring(0, len - str.length);
  return atStart ? add + str : str + add;
}
polyfill(String.prototype, "padStart", function padStart(len, fill) { return pad(this, len, fill, true); });
polyfill(String.prototype, "padEnd", function padEnd(len, fill) { return pad(this, len, fill, false); });
polyfill(String.prototype, "trimStart", function trimStart() { return String(this).replace(/^\s+/, ""); });
polyfill(String.prototype, "trimEnd", function trimEnd() { return String(this).replace(/\s+$/, ""); });
polyfill(Number, "isInteger", function isInteger(v) { return typeof v === "number" && isFinite(v) && Math.floor(v) === v; });
polyfill(Number, "isNaN", function isNaN(v) { return typeof v === "number" && v !== v; });
polyfill(Number, "isFinite", function isFinite(v) { return typeof v === "number" && global.isFinite(v); });

// Map and Set keep insertion order; lookup is linear, enough for page-sized collections.
function Collection(isMap) {
  function C(items) {
    if (!(this instanceof C)) throw new TypeError("Constructor requires 'new'");
    define(this, "_k", []);
    define(this, "_v", []);
    if (items !== undefined && items !== null) {
      var self = this;
      var list = Array.isArray(items) ? items : Array.from(items);
      list.forEach(function (item) { if (isMap) self.set(item[0], item[1]); else self.add(item); });
    }
  }
  function indexOf(c, key) {
    for (var i = 0; i < c._k.length; i++) if (sameValueZero(c._k[i], key)) return i;
    return -1;
  }
  Object.defineProperty(C.prototype, "size", { get: function () { return this._k.length; } });
  define(C.prototype, "has", function has(key) { return indexOf(this, key) >= 0; });
  define(C.prototype, "delete", function (key) {
    var i = indexOf(this, key);
    if (i < 0) return false;
    this._k.splice(i, 1);
    this._v.splice(i, 1);
    return true;
  });
  define(C.prototype, "clear", function clear() { this._k.length = 0; this._v.length = 0; });
  define(C.prototype, "forEach", function forEach(fn, thisArg) {
    for (var i = 0; i < this._k.length; i++) fn.call(thisArg, this._v[i], this._k[i], this);
  });
  function list(c, what) {
    return c._k.map(function (k, i) { return what === 0 ? k : what === 1 ? c._v[i] : [k, c._v[i]]; });
  }
  define(C.prototype, "keys", function keys() { return list(this, 0); });
  define(C.prototype, "values", function values() { return list(this, 1); });
  define(C.prototype, "entries", function entries() { return list(this, 2); });
  if (isMap) {
    define(C.prototype, "get", function get(key) { var i = indexOf(this, key); return i < 0 ? undefined : this._v[i]; });
    define(C.prototype, "set", function set(key, value) {
      var i = indexOf(this, key);
      if (i < 0) { this._k.push(key); this._v.push(value); } else this._v[i] = value;
      return this;
    });
  } else {
    define(C.prototype, "add", function add(value) {
      if (indexOf(this, value) < 0) { this._k.push(value); this._v.push(value); }
      return this;
    });
  }
  return C;
}
polyfill(global, "Map", Collection(true));
polyfill(global, "Set", Collection(false));

// Promise with reactions queued as microtasks.
if (typeof global.Promise === "undefined") {
  var PENDING = 0, FULFILLED = 1, REJECTED = 2;
  var Promise = function Promise(executor) {
    if (!(this instanceof Promise)) throw new TypeError("Promise needs 'new'");
    if (typeof executor !== "function") throw new TypeError("Promise resolver is not a function");
    define(this, "_state", PENDING);
    define(this, "_value", undefined);
    define(this, "_reactions", []);
    define(this, "_handled", false);
    var p = this, done = false;
    function resolveOnce(v) { if (!done) { done = true; resolvePromise(p, v); } }
    function rejectOnce(e) { if (!done) { done = true; settle(p, REJECTED, e); } }
    try { executor(resolveOnce, rejectOnce); } catch (e) { rejectOnce(e); }
  };
  var settle = function (p, state, value) {
    if (p._state !== PENDING) return;
    p._state = state;
    p._value = value;
    if (state === REJECTED && !p._handled) unhandled.push(p);
    var reactions = p._reactions;
    p._reactions = [];
    for (var i = 0; i < reactions.length; i++) schedule(p, reactions[i]);
  };
  var resolvePromise = function (p, v) {
    if (v === p) return settle(p, REJECTED, new TypeError("A promise cannot resolve to itself"));
    if (v && (typeof v === "object" || typeof v === "function")) {
      var then;
      try { then = v.then; } catch (e) { return settle(p, REJECTED, e); }
      if (typeof then === "function") {
        var called = false;
        queueMicrotask(function () {
          try {
            then.call(v, function (x) { if (!called) { called = true; resolvePromise(p, x); } },
                         function (e) { if (!called) { called = true; settle(p, REJECTED, e); } });
          } catch (e) { if (!called) { called = true; settle(p, REJECTED, e); } }
        });
        return;
      }
    }
    settle(p, FULFILLED, v);
  };
  var schedule = function (p, reaction) {
    queueMicrotask(function () {
      var handler = p._state === FULFILLED ? reaction.onFulfilled : reaction.onRejected;
      if (typeof handler !== "function") {
        if (p._state === FULFILLED) resolvePromise(reaction.next, p._value); else settle(reaction.next, REJECTED, p._value);
        return;
      }
      var result;
      try { result = handler(p._value); } catch (e) { return settle(reaction.next, REJECTED, e); }
      resolvePromise(reaction.next, result);
    });
  };
  define(Promise.prototype, "then", function then(onFulfilled, onRejected) {
    var next = new Promise(function () {});
    var reaction = { onFulfilled: onFulfilled, onRejected: onRejected, next: next };
    this._handled = true;
    if (this._state === PENDING) this._reactions.push(reaction); else schedule(this, reaction);
    return next;
  });
  define(Promise.prototype, "catch", function (onRejected) { return this.then(undefined, onRejected); });
  define(Promise.prototype, "finally", function (fn) {
    return this.then(function (v) { fn(); return v; }, function (e) { fn(); throw e; });
  });
  define(Promise, "resolve", function resolve(v) {
    if (v instanceof Promise) return v;
    return new Promise(function (res) { res(v); });
  });
  define(Promise, "reject", function reject(e) { return new Promise(function (res, rej) { rej(e); }); });
  define(Promise, "all", function all(list) {
    list = Array.from(list);
    return new Promise(function (res, rej) {
      var results = [], left = list.length;
      if (!left) return res(results);
      list.forEach(function (item, i) {
        Promise.resolve(item).then(function (v) { results[i] = v; if (--left === 0) res(results); }, rej);
      });
    });
  });
  define(Promise, "race", function race(list) {
    return new Promise(function (res, rej) {
      Array.from(list).forEach(function (item) { Promise.resolve(item).then(res, rej); });
    });
  });
  define(global, "Promise", Promise);
}

return { fire: fire, drain: drain };
}))js";

}  // namespace

// Returns a view of the static literal, so the text lives for the whole program and the view never
// dangles. Evaluating the text yields the function itself, not its result: the caller must call it
// with the host object and keep the returned fire and drain. Timer delays pass through Number and
// are then clamped to 0..2147483647. For example, setTimeout(f, "abc") gives NaN, which || turns
// into 0, and a delay of 3e9 becomes 2147483647. An interval re-arms with at least 1 ms, so
// setInterval(f, 0) is re-armed at 1 ms.
std::wstring_view PreludeSource() { return kPrelude; }

}  // namespace pellium::script
