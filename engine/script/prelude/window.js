// The window-level objects of every realm (console, dialogs, timers,
// microtasks, location) over the host functions in `host`; run once per realm
// before any page script. Its completion value is the function below.
(function (host) {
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

// --- microtasks: queueMicrotask's callbacks are promise jobs, drained by the
// realm after every task; an error in one is reported as an uncaught error ---
var resolved = Promise.resolve();
define(global, "queueMicrotask", function queueMicrotask(fn) {
  if (typeof fn !== "function") throw new TypeError("queueMicrotask needs a function");
  resolved.then(function () {
    try { fn(); } catch (e) { host.reportError(e); }
  });
});
// Promises rejected with no handler at the end of a checkpoint, as [promise, reason, ...]:
// told as unhandledrejection, then to the console unless a listener prevented it.
function unhandled(list) {
  for (var j = 0; j < list.length; j += 2) {
    var promise = list[j], reason = list[j + 1];
    var prevented = false;
    try {
      if (typeof global.dispatchEvent === "function" && typeof global.PromiseRejectionEvent === "function") {
        var event = new global.PromiseRejectionEvent("unhandledrejection",
          { cancelable: true, promise: promise, reason: reason });
        event.isTrusted = true;
        prevented = !global.dispatchEvent(event);
      }
    } catch (e) { host.reportError(e); }
    if (!prevented) {
      var where = reason instanceof Error ? reason : null;
      host.console(3, "Uncaught (in promise) " + render(reason instanceof Error ? String(reason) : reason),
                   where ? where.fileName : undefined, where ? where.lineNumber : undefined);
    }
  }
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
// A reference resolved against the page's address, by the engine's URL resolver.
function resolve(ref) { return host.resolve(String(ref)); }
define(global, "__resolveUrl", function (ref) { return resolve(ref); });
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
  set: function (url) { host.navigate(resolve(url), false); },
  enumerable: true
});
define(location, "assign", function assign(url) { host.navigate(resolve(url), false); });
define(location, "replace", function replace(url) { host.navigate(resolve(url), false); });
define(location, "reload", function reload() { host.navigate(host.url(), true); });
define(location, "toString", function toString() { return host.url(); });
Object.defineProperty(global, "location", {
  get: function () { return location; },
  set: function (url) { host.navigate(resolve(url), false); },
  configurable: true
});

// --- Intl: XS has none. A small one for "en-US" and "zh-CN" (any other
// locale falls back to "en-US"), so that toLocaleString never throws and gives
// what a browser gives for those two ---
if (typeof global.Intl === "undefined") {
  var localeOf = function (locales) {
    var l = Array.isArray(locales) ? locales[0] : locales;
    l = l === undefined || l === null ? "en-US" : String(l);
    return /^zh\b/i.test(l) ? "zh-CN" : "en-US";
  };
  var currencySymbols = {
    "en-US": { USD: "$", EUR: "€", GBP: "£", JPY: "¥", CNY: "CN¥", KRW: "₩" },
    "zh-CN": { USD: "US$", EUR: "€", GBP: "£", JPY: "JP¥", CNY: "¥", KRW: "￦" }
  };
  var NumberFormat = function NumberFormat(locales, options) {
    if (!(this instanceof NumberFormat)) return new NumberFormat(locales, options);
    options = options === undefined ? {} : Object(options);
    var style = options.style === undefined ? "decimal" : String(options.style);
    if (style !== "decimal" && style !== "percent" && style !== "currency")
      throw new RangeError("Value " + style + " out of range for Intl.NumberFormat options property style");
    var currency = options.currency === undefined ? undefined : String(options.currency).toUpperCase();
    if (style === "currency" && currency === undefined) throw new TypeError("Currency code is required with currency style.");
    var min = options.minimumFractionDigits, max = options.maximumFractionDigits;
    var defaultMin = style === "currency" ? 2 : 0, defaultMax = style === "currency" ? 2 : style === "percent" ? 0 : 3;
    min = min === undefined ? (max === undefined ? defaultMin : Math.min(defaultMin, Number(max))) : Number(min);
    max = max === undefined ? Math.max(defaultMax, min) : Number(max);
    if (!(min >= 0 && min <= 20 && max >= min && max <= 20)) throw new RangeError("maximumFractionDigits value is out of range.");
    define(this, "_options", { locale: localeOf(locales), numberingSystem: "latn", style: style, currency: currency,
      minimumIntegerDigits: 1, minimumFractionDigits: min, maximumFractionDigits: max,
      useGrouping: options.useGrouping === undefined ? "auto" : !!options.useGrouping });
  };
  define(NumberFormat.prototype, "format", function format(value) {
    var o = this._options;
    var n = Number(value);
    if (o.style === "percent") n *= 100;
    var negative = n < 0;
    var text;
    if (n !== n) text = "NaN";
    else if (!isFinite(n)) text = "∞";
    else {
      var digits = Math.abs(n).toFixed(o.maximumFractionDigits);
      if (o.maximumFractionDigits > o.minimumFractionDigits)
        digits = digits.replace(new RegExp("0{1," + (o.maximumFractionDigits - o.minimumFractionDigits) + "}$"), "").replace(/\.$/, "");
      var parts = digits.split(".");
      if (o.useGrouping !== false) parts[0] = parts[0].replace(/\B(?=(\d{3})+(?!\d))/g, ",");
      text = parts.join(".");
      if (negative && /^[0.,]*$/.test(text)) negative = false;
    }
    if (o.style === "percent") text += "%";
    if (o.style === "currency") text = (currencySymbols[o.locale][o.currency] || o.currency + "\u00a0") + text;
    return (negative ? "-" : "") + text;
  });
  define(NumberFormat.prototype, "resolvedOptions", function resolvedOptions() {
    var out = {};
    for (var k in this._options) if (this._options[k] !== undefined) out[k] = this._options[k];
    return out;
  });
  define(NumberFormat, "supportedLocalesOf", function supportedLocalesOf(locales) {
    return (Array.isArray(locales) ? locales : locales === undefined ? [] : [locales]).filter(function (l) {
      return /^(en|zh)\b/i.test(String(l));
    });
  });

  var monthNames = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
    "November", "December"];
  var dayNames = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];
  var zhDays = ["星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"];
  var two = function (n) { return n < 10 ? "0" + n : String(n); };
  var DateTimeFormat = function DateTimeFormat(locales, options, defaults) {
    if (!(this instanceof DateTimeFormat)) return new DateTimeFormat(locales, options);
    options = options === undefined ? {} : Object(options);
    var o = { locale: localeOf(locales), calendar: "gregory", numberingSystem: "latn",
      timeZone: options.timeZone === undefined ? undefined : String(options.timeZone).toUpperCase() };
    if (o.timeZone !== undefined && o.timeZone !== "UTC") throw new RangeError("Invalid time zone specified: " + options.timeZone);
    var fields = ["weekday", "year", "month", "day", "hour", "minute", "second"];
    var any = false;
    fields.forEach(function (f) { if (options[f] !== undefined) { o[f] = String(options[f]); any = true; } });
    if (!any) {
      var d = defaults || "date";
      if (d === "date" || d === "all") { o.year = "numeric"; o.month = "numeric"; o.day = "numeric"; }
      if (d === "time" || d === "all") { o.hour = "numeric"; o.minute = "2-digit"; o.second = "2-digit"; }
    }
    o.hour12 = options.hour12 === undefined ? o.locale === "en-US" : !!options.hour12;
    define(this, "_options", o);
  };
  define(DateTimeFormat.prototype, "format", function format(date) {
    var o = this._options;
    var d = date === undefined ? new Date() : new Date(Number(date));
    if (isNaN(d.getTime())) throw new RangeError("Invalid time value");
    var utc = o.timeZone === "UTC";
    var Y = utc ? d.getUTCFullYear() : d.getFullYear(), M = utc ? d.getUTCMonth() : d.getMonth();
    var D = utc ? d.getUTCDate() : d.getDate(), W = utc ? d.getUTCDay() : d.getDay();
    var h = utc ? d.getUTCHours() : d.getHours(), m = utc ? d.getUTCMinutes() : d.getMinutes();
    var s = utc ? d.getUTCSeconds() : d.getSeconds();
    var zh = o.locale === "zh-CN";
    var datePart = "", timePart = "";
    if (o.year || o.month || o.day) {
      var textMonth = o.month === "long" || o.month === "short" || o.month === "narrow";
      if (zh) {
        if (textMonth) datePart = (o.year ? Y + "年" : "") + (M + 1) + "月" + (o.day ? D + "日" : "");
        else datePart = [o.year ? Y : null, o.month ? (o.month === "2-digit" ? two(M + 1) : M + 1) : null,
          o.day ? (o.day === "2-digit" ? two(D) : D) : null].filter(function (x) { return x !== null; }).join("/");
      } else if (textMonth) {
        var name = o.month === "long" ? monthNames[M] : monthNames[M].substring(0, 3);
        datePart = name + (o.day ? " " + D : "") + (o.year ? (o.day ? ", " : " ") + Y : "");
      } else {
        datePart = [o.month ? (o.month === "2-digit" ? two(M + 1) : M + 1) : null,
          o.day ? (o.day === "2-digit" ? two(D) : D) : null, o.year ? (o.year === "2-digit" ? two(Y % 100) : Y) : null]
          .filter(function (x) { return x !== null; }).join("/");
      }
    }
    if (o.weekday) {
      var day = zh ? zhDays[W] : o.weekday === "long" ? dayNames[W] : dayNames[W].substring(0, 3);
      datePart = datePart ? (zh ? datePart + day : day + ", " + datePart) : day;
    }
    if (o.hour || o.minute || o.second) {
      var hour = o.hour12 ? (h % 12 || 12) : h;
      var pieces = [];
      if (o.hour) pieces.push(o.hour12 && o.hour !== "2-digit" ? String(hour) : two(hour));
      if (o.minute) pieces.push(two(m));
      if (o.second) pieces.push(two(s));
      timePart = pieces.join(":");
      if (o.hour12 && o.hour) timePart = zh ? (h < 12 ? "上午" : "下午") + timePart : timePart + " " + (h < 12 ? "AM" : "PM");
    }
    return datePart && timePart ? datePart + (zh ? " " : ", ") + timePart : datePart || timePart;
  });
  define(DateTimeFormat.prototype, "resolvedOptions", function resolvedOptions() {
    var out = {};
    for (var k in this._options) if (this._options[k] !== undefined) out[k] = this._options[k];
    if (out.timeZone === undefined) out.timeZone = "UTC";
    return out;
  });
  define(global, "Intl", {});
  define(global.Intl, "NumberFormat", NumberFormat);
  define(global.Intl, "DateTimeFormat", DateTimeFormat);
  define(Number.prototype, "toLocaleString", function toLocaleString(locales, options) {
    return new NumberFormat(locales, options).format(Number(this));
  });
  var dateLocale = function (defaults) {
    return function (locales, options) {
      if (isNaN(this.getTime())) return "Invalid Date";
      return new DateTimeFormat(locales, options, defaults).format(this);
    };
  };
  define(Date.prototype, "toLocaleString", dateLocale("all"));
  define(Date.prototype, "toLocaleDateString", dateLocale("date"));
  define(Date.prototype, "toLocaleTimeString", dateLocale("time"));
}

// --- the few library pieces of ES2023 and later this XS lacks ---
function copyOf(array) {
  var o = Object(array), len = Math.min(Math.max(Math.trunc(Number(o.length)) || 0, 0), Number.MAX_SAFE_INTEGER);
  var out = new Array(len);
  for (var i = 0; i < len; i++) out[i] = o[i];
  return out;
}
function relativeIndex(value, len) {
  var n = Math.trunc(Number(value)) || 0;
  return n < 0 ? Math.max(len + n, 0) : Math.min(n, len);
}
polyfill(Array.prototype, "toReversed", function toReversed() { return copyOf(this).reverse(); });
polyfill(Array.prototype, "toSorted", function toSorted(compare) {
  if (compare !== undefined && typeof compare !== "function") throw new TypeError("The comparison function must be either a function or undefined");
  return copyOf(this).sort(compare);
});
polyfill(Array.prototype, "toSpliced", function toSpliced(start, skip) {
  var out = copyOf(this);
  var args = [relativeIndex(start, out.length), arguments.length < 2 ? out.length : skip];
  for (var i = 2; i < arguments.length; i++) args.push(arguments[i]);
  if (arguments.length === 0) return out;
  Array.prototype.splice.apply(out, args);
  return out;
});
polyfill(Array.prototype, "with", function with_(index, value) {
  var out = copyOf(this);
  var n = Math.trunc(Number(index)) || 0;
  var at = n < 0 ? out.length + n : n;
  if (at < 0 || at >= out.length) throw new RangeError("Invalid index : " + index);
  out[at] = value;
  return out;
});
Object.defineProperty(Array.prototype.with, "name", { value: "with" });
function groupInto(items, callback, intoMap) {
  if (typeof callback !== "function") throw new TypeError("groupBy needs a function");
  var groups = intoMap ? new Map() : Object.create(null);
  var k = 0;
  for (var item of items) {
    var key = callback(item, k++);
    if (intoMap) {
      if (key === 0) key = 0;  // -0 as 0
      if (!groups.has(key)) groups.set(key, []);
      groups.get(key).push(item);
    } else {
      key = typeof key === "symbol" ? key : String(key);
      (groups[key] || (groups[key] = [])).push(item);
    }
  }
  return groups;
}
polyfill(Object, "groupBy", function groupBy(items, callback) { return groupInto(items, callback, false); });
polyfill(Map, "groupBy", function groupBy(items, callback) { return groupInto(items, callback, true); });
polyfill(Promise, "withResolvers", function withResolvers() {
  var out = {};
  out.promise = new this(function (resolve, reject) { out.resolve = resolve; out.reject = reject; });
  return out;
});

// --- the program's global bindings (wkeJSBindFunction / Getter / Setter) ---
function defineGlobal(name, value, get, set) {
  if (typeof value === "function") {
    Object.defineProperty(global, name, { value: value, writable: true, configurable: true, enumerable: true });
  } else {
    Object.defineProperty(global, name, { get: get, set: set, configurable: true, enumerable: true });
  }
}

return { fire: fire, unhandled: unhandled, defineGlobal: defineGlobal };

})
