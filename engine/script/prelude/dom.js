// The DOM as script sees it, built over the realm's natives (`dom`): every
// wrapper's node work goes through them; what is plain bookkeeping (class
// lists, inline style text, data attributes, handler properties) is done here.
(function (dom, hasDocument) {
"use strict";
var global = new Function("return this")();

function define(target, name, value) {
  Object.defineProperty(target, name, { value: value, writable: true, configurable: true, enumerable: false });
}
function accessor(target, name, get, set) {
  Object.defineProperty(target, name, { get: get, set: set, configurable: true, enumerable: true });
}
function illegal() { throw new TypeError("Illegal constructor"); }
function list(array) {
  define(array, "item", function item(i) { return this[i] === undefined ? null : this[i]; });
  return array;
}
// childNodes and children are live, as pages expect: the length and every
// index ask the document at the time they are read, and a node keeps one list
// of each kind, so that el.childNodes === el.childNodes.
function liveList(node, kind) {
  var s = slots(node);
  if (s[kind]) return s[kind];
  function items() { return dom[kind](node); }
  var methods = {
    item: function item(i) { var a = items(); return a[i] === undefined ? null : a[i]; },
    forEach: function forEach(callback, thisArg) {
      var a = items();
      for (var i = 0; i < a.length; i++) callback.call(thisArg, a[i], i, s[kind]);
    }
  };
  s[kind] = new Proxy({}, {
    get: function (target, prop) {
      if (typeof prop !== "string") return undefined;
      if (prop === "length") return items().length;
      if (/^\d+$/.test(prop)) return items()[Number(prop)];
      if (methods.hasOwnProperty(prop)) return methods[prop];
      return Object.prototype[prop];
    },
    set: function () { return true; },
    has: function (target, prop) {
      return prop === "length" || methods.hasOwnProperty(prop) || (/^\d+$/.test(String(prop)) && Number(prop) < items().length);
    }
  });
  return s[kind];
}
// Per-wrapper bookkeeping that script cannot see.
function slots(target) {
  if (!Object.prototype.hasOwnProperty.call(target, "__slots")) define(target, "__slots", {});
  return target.__slots;
}
function camelToKebab(name) { return name.replace(/[A-Z]/g, function (c) { return "-" + c.toLowerCase(); }); }
function kebabToCamel(name) { return name.replace(/-([a-z])/g, function (m, c) { return c.toUpperCase(); }); }

// --- events ---
function Event(type, init) {
  if (!(this instanceof Event)) throw new TypeError("Constructor Event requires 'new'");
  if (arguments.length < 1) throw new TypeError("Event needs a type");
  init = init || {};
  this.type = String(type);
  this.bubbles = !!init.bubbles;
  this.cancelable = !!init.cancelable;
  this.composed = !!init.composed;
  this.target = null;
  this.currentTarget = null;
  this.timeStamp = Date.now();
  this.isTrusted = false;
}
define(Event.prototype, "preventDefault", function preventDefault() { dom.eventControl(this, "preventDefault"); });
define(Event.prototype, "stopPropagation", function stopPropagation() { dom.eventControl(this, "stopPropagation"); });
define(Event.prototype, "stopImmediatePropagation", function stopImmediatePropagation() {
  dom.eventControl(this, "stopImmediatePropagation");
});
accessor(Event.prototype, "defaultPrevented", function () {
  return dom.eventControl(this, "defaultPrevented") || this.__prevented === true;
});
accessor(Event.prototype, "eventPhase", function () { return dom.eventControl(this, "eventPhase") || 0; });
accessor(Event.prototype, "srcElement", function () { return this.target; });
accessor(Event.prototype, "returnValue", function () { return !this.defaultPrevented; },
         function (v) { if (v === false) this.preventDefault(); });
var phases = { NONE: 0, CAPTURING_PHASE: 1, AT_TARGET: 2, BUBBLING_PHASE: 3 };
for (var p in phases) { Event[p] = phases[p]; Event.prototype[p] = phases[p]; }

// Object.prototype.toString names an object's interface, as in a browser.
function tag(proto, name) {
  Object.defineProperty(proto, Symbol.toStringTag, { value: name, configurable: true });
}
tag(Event.prototype, "Event");
// The event interfaces: each derives from its parent, whose fields it has too.
function subEvent(name, fields, parent) {
  parent = parent || Event;
  var C = function (type, init) {
    if (!(this instanceof C)) throw new TypeError("Constructor " + name + " requires 'new'");
    parent.call(this, type, init);
    init = init || {};
    for (var k in fields) this[k] = init[k] !== undefined ? init[k] : fields[k];
  };
  Object.defineProperty(C, "name", { value: name });
  C.prototype = Object.create(parent.prototype);
  define(C.prototype, "constructor", C);
  tag(C.prototype, name);
  define(global, name, C);
  return C;
}
var UIEvent = subEvent("UIEvent", { detail: 0, view: null });
var mouseFields = { clientX: 0, clientY: 0, screenX: 0, screenY: 0, pageX: 0, pageY: 0, offsetX: 0, offsetY: 0,
  button: 0, buttons: 0, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, relatedTarget: null,
  which: 0, detail: 0 };
var MouseEvent = subEvent("MouseEvent", mouseFields, UIEvent);
var KeyboardEvent = subEvent("KeyboardEvent", { key: "", code: "", keyCode: 0, charCode: 0, which: 0,
  ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, repeat: false }, UIEvent);
subEvent("FocusEvent", { relatedTarget: null }, UIEvent);
subEvent("InputEvent", { data: null, inputType: "" }, UIEvent);
subEvent("CustomEvent", { detail: null });
var ErrorEvent = subEvent("ErrorEvent", { message: "", filename: "", lineno: 0, colno: 0, error: null });
subEvent("PromiseRejectionEvent", { promise: null, reason: undefined });
// An uncaught error, as the error event at window (after window.onerror's own handling).
function reportError(error, message, filename, lineno, colno) {
  var event = new ErrorEvent("error", { cancelable: true, message: message, filename: filename, lineno: lineno,
    colno: colno, error: error });
  event.isTrusted = true;
  dom.dispatch(global, event);
}
define(global, "Event", Event);

var mouseTypes = { click: 1, dblclick: 1, mousedown: 1, mouseup: 1, mouseover: 1, mouseout: 1, mousemove: 1,
  mouseenter: 1, mouseleave: 1, contextmenu: 1, wheel: 1 };
var keyTypes = { keydown: 1, keyup: 1, keypress: 1 };
// An event from input or the load cycle, made from the engine's fields.
function makeEvent(f) {
  var init = { bubbles: f.bubbles, cancelable: f.cancelable };
  var e;
  if (mouseTypes[f.type]) {
    for (var k in mouseFields) if (f[k] !== undefined) init[k] = f[k];
    init.pageX = init.screenX = init.offsetX = f.clientX;
    init.pageY = init.screenY = init.offsetY = f.clientY;
    init.which = f.button + 1;
    init.detail = f.type === "dblclick" ? 2 : f.type === "click" ? 1 : 0;
    e = new MouseEvent(f.type, init);
  } else if (keyTypes[f.type]) {
    init.key = f.key; init.keyCode = f.keyCode; init.which = f.keyCode;
    init.charCode = f.type === "keypress" && f.key.length === 1 ? f.key.charCodeAt(0) : 0;
    init.ctrlKey = f.ctrlKey; init.shiftKey = f.shiftKey; init.altKey = f.altKey; init.metaKey = f.metaKey;
    e = new KeyboardEvent(f.type, init);
  } else {
    e = new Event(f.type, init);
  }
  e.isTrusted = true;
  return e;
}

// Each listener function has one handle, the DOM's name for it, so that adding
// it twice is one listener; the function is kept while the handle is in use.
var listenerHandles = new WeakMap();
var listenerFunctions = new Map();
var nextHandle = 1;
function handleOf(listener, make) {
  var handle = listenerHandles.get(listener);
  if (handle === undefined) {
    if (!make) return 0;
    handle = nextHandle++;
    listenerHandles.set(listener, handle);
  }
  if (make) listenerFunctions.set(handle, listener);
  return handle;
}
function releaseListener(handle) { listenerFunctions.delete(handle); }
function invoke(handle, currentTarget, event) {
  var listener = listenerFunctions.get(handle);
  event.currentTarget = currentTarget;
  if (typeof listener === "function") listener.call(currentTarget, event);
  else if (listener && typeof listener.handleEvent === "function") listener.handleEvent(event);
}

// --- EventTarget ---
function EventTarget() { illegal(); }
var TargetProto = EventTarget.prototype;
function listenerOptions(options) {
  if (typeof options === "boolean") return { capture: options, once: false };
  if (options && typeof options === "object") return { capture: !!options.capture, once: !!options.once };
  return { capture: false, once: false };
}
define(TargetProto, "addEventListener", function addEventListener(type, listener, options) {
  if (listener === null || (typeof listener !== "object" && typeof listener !== "function")) return;
  var o = listenerOptions(options);
  dom.addListener(this, String(type), handleOf(listener, true), o.capture, o.once);
});
define(TargetProto, "removeEventListener", function removeEventListener(type, listener, options) {
  if (listener === null || (typeof listener !== "object" && typeof listener !== "function")) return;
  var handle = handleOf(listener, false);
  if (handle) dom.removeListener(this, String(type), handle, listenerOptions(options).capture);
});
define(TargetProto, "dispatchEvent", function dispatchEvent(event) {
  if (!(event instanceof Event)) throw new TypeError("dispatchEvent needs an Event");
  return dom.dispatch(this, event);
});
define(global, "EventTarget", EventTarget);

// Handler properties (onclick = fn) and attributes (onclick="..."): one listener
// per target and type that calls whatever the handler is at the time.
var handlerTypes = ["click", "dblclick", "mousedown", "mouseup", "mouseover", "mouseout", "mousemove",
  "mouseenter", "mouseleave", "contextmenu", "wheel", "keydown", "keyup", "keypress", "input", "change",
  "submit", "reset", "focus", "blur", "focusin", "focusout", "load", "error", "scroll", "resize", "readystatechange",
  "unhandledrejection", "rejectionhandled"];
function setHandler(target, type, value) {
  var s = slots(target);
  s["on" + type] = typeof value === "function" ? value : null;
  if (!s["@" + type]) {
    var trampoline = function (event) {
      var handler = s["on" + type];
      if (typeof handler !== "function") return;
      if (target === global && type === "error" && event instanceof ErrorEvent) {
        // window.onerror takes the error's parts, and true cancels it.
        if (handler.call(this, event.message, event.filename, event.lineno, event.colno, event.error) === true)
          event.preventDefault();
        return;
      }
      if (handler.call(this, event) === false) event.preventDefault();
    };
    s["@" + type] = trampoline;
    TargetProto.addEventListener.call(target, type, trampoline);
  }
}
function handlerProperty(proto, type) {
  accessor(proto, "on" + type, function () { return slots(this)["on" + type] || null; },
           function (v) { setHandler(this, type, v); });
}
function compileHandler(source, where) {
  try {
    return new Function("event", source);
  } catch (e) {
    global.console.error(where + ": " + e);
    return null;
  }
}
// The handler attribute of one element, compiled when its text changed.
function syncAttribute(element, type, attributeOwner) {
  var name = "on" + type;
  var source = dom.getAttribute(attributeOwner || element, name);
  var s = slots(element);
  if (source === null && s["#" + type] === undefined) return;
  if (s["#" + type] === source) return;
  s["#" + type] = source;
  setHandler(element, type, source === null ? null : compileHandler(source, name));
}
function syncHandlers(target, type) {
  if (target === global) {
    if (hasDocument && (type === "load" || type === "error")) {
      var body = dom.part("body");
      if (body) syncAttribute(global, type, body);
    }
    return;
  }
  for (var node = target; node; node = dom.parentNode(node)) {
    if (dom.nodeType(node) === 1) syncAttribute(node, type);
  }
}

// --- nodes ---
function Node() { illegal(); }
var NodeProto = Object.create(TargetProto);
Node.prototype = NodeProto;
define(NodeProto, "constructor", Node);
var nodeTypes = { ELEMENT_NODE: 1, ATTRIBUTE_NODE: 2, TEXT_NODE: 3, COMMENT_NODE: 8, DOCUMENT_NODE: 9,
  DOCUMENT_TYPE_NODE: 10, DOCUMENT_FRAGMENT_NODE: 11 };
for (var t in nodeTypes) { Node[t] = nodeTypes[t]; NodeProto[t] = nodeTypes[t]; }
function isFragment(node) { return node && Object.prototype.hasOwnProperty.call(node, "__fragment"); }

accessor(NodeProto, "nodeType", function () { return isFragment(this) ? 11 : dom.nodeType(this); });
accessor(NodeProto, "nodeName", function () { return isFragment(this) ? "#document-fragment" : dom.nodeName(this); });
accessor(NodeProto, "parentNode", function () { return dom.parentNode(this); });
accessor(NodeProto, "parentElement", function () { return dom.parentElement(this); });
accessor(NodeProto, "firstChild", function () { return dom.firstChild(this); });
accessor(NodeProto, "lastChild", function () { return dom.lastChild(this); });
accessor(NodeProto, "previousSibling", function () { return dom.previousSibling(this); });
accessor(NodeProto, "nextSibling", function () { return dom.nextSibling(this); });
accessor(NodeProto, "childNodes", function () { return liveList(this, "childNodes"); });
accessor(NodeProto, "ownerDocument", function () { return dom.ownerDocument(this); });
accessor(NodeProto, "isConnected", function () { return dom.isConnected(this); });
accessor(NodeProto, "textContent", function () { return dom.textContent(this); },
         function (v) { dom.setTextContent(this, v === null || v === undefined ? "" : String(v)); });
accessor(NodeProto, "nodeValue", function () {
  var type = dom.nodeType(this);
  return type === 3 || type === 8 ? dom.data(this) : null;
}, function (v) {
  var type = dom.nodeType(this);
  if (type === 3 || type === 8) dom.setData(this, v === null ? "" : String(v));
});
define(NodeProto, "hasChildNodes", function hasChildNodes() { return dom.firstChild(this) !== null; });
define(NodeProto, "contains", function contains(other) { return dom.contains(this, other); });
define(NodeProto, "cloneNode", function cloneNode(deep) { return dom.cloneNode(this, !!deep); });
// A fragment gives its children, in order, and stays empty.
function insert(parent, child, reference) {
  if (isFragment(child)) {
    var moved = dom.childNodes(child);
    for (var i = 0; i < moved.length; i++) dom.insertBefore(parent, moved[i], reference);
    return child;
  }
  return dom.insertBefore(parent, child, reference);
}
define(NodeProto, "appendChild", function appendChild(child) { return insert(this, child, null); });
define(NodeProto, "insertBefore", function insertBefore(child, reference) {
  return insert(this, child, reference === undefined ? null : reference);
});
define(NodeProto, "removeChild", function removeChild(child) { return dom.removeChild(this, child); });
define(NodeProto, "replaceChild", function replaceChild(child, old) {
  if (isFragment(child)) {
    insert(this, child, old);
    return dom.removeChild(this, old);
  }
  return dom.replaceChild(this, child, old);
});
function toNode(item) {
  return item !== null && typeof item === "object" && item instanceof Node ? item : dom.createTextNode(String(item));
}
define(NodeProto, "append", function append() {
  for (var i = 0; i < arguments.length; i++) insert(this, toNode(arguments[i]), null);
});
define(NodeProto, "prepend", function prepend() {
  var first = dom.firstChild(this);
  for (var i = 0; i < arguments.length; i++) insert(this, toNode(arguments[i]), first);
});

// --- elements ---
function Element() { illegal(); }
var ElementProto = Object.create(NodeProto);
Element.prototype = ElementProto;
define(ElementProto, "constructor", Element);
accessor(ElementProto, "tagName", function () { return dom.tagName(this); });
accessor(ElementProto, "localName", function () { return dom.localName(this); });
function reflect(name, attribute) {
  accessor(ElementProto, name, function () { var v = dom.getAttribute(this, attribute); return v === null ? "" : v; },
           function (v) { dom.setAttribute(this, attribute, String(v)); });
}
reflect("id", "id");
reflect("className", "class");
reflect("title", "title");
reflect("name", "name");
reflect("type", "type");
reflect("href", "href");
reflect("src", "src");
reflect("alt", "alt");
reflect("placeholder", "placeholder");
reflect("htmlFor", "for");
function flag(name) {
  accessor(ElementProto, name, function () { return dom.hasAttribute(this, name); },
           function (v) { if (v) dom.setAttribute(this, name, ""); else dom.removeAttribute(this, name); });
}
flag("hidden");
flag("defer");
accessor(ElementProto, "noModule", function () { return dom.hasAttribute(this, "nomodule"); },
         function (v) { if (v) dom.setAttribute(this, "nomodule", ""); else dom.removeAttribute(this, "nomodule"); });
accessor(ElementProto, "text", function () { return dom.textContent(this); },
         function (v) { dom.setTextContent(this, v === null || v === undefined ? "" : String(v)); });
// A script element made by script runs when it arrives unless `async = false`
// asks for insertion order; the parser's ones have no such flag.
accessor(ElementProto, "async", function () {
  return dom.hasAttribute(this, "async") || (dom.localName(this) === "script" && slots(this).forceAsync === true);
}, function (v) {
  slots(this).forceAsync = false;
  if (v) dom.setAttribute(this, "async", ""); else { dom.removeAttribute(this, "async"); dom.clearAsync(this); }
});
flag("disabled");
flag("checked");
flag("selected");
flag("readOnly");
accessor(ElementProto, "value", function () {
  var tag = dom.localName(this);
  if (tag === "textarea") return dom.textContent(this);
  if (tag === "select") {
    var options = dom.querySelectorAll(this, "option");
    for (var i = 0; i < options.length; i++) if (dom.hasAttribute(options[i], "selected")) return options[i].value;
    return options.length ? options[0].value : "";
  }
  var v = dom.getAttribute(this, "value");
  if (v === null && tag === "option") return dom.textContent(this);
  return v === null ? "" : v;
}, function (v) {
  v = v === null || v === undefined ? "" : String(v);
  var tag = dom.localName(this);
  if (tag === "textarea") dom.setTextContent(this, v);
  else if (tag === "select") {
    var options = dom.querySelectorAll(this, "option");
    for (var i = 0; i < options.length; i++) {
      if (options[i].value === v) dom.setAttribute(options[i], "selected", ""); else dom.removeAttribute(options[i], "selected");
    }
  } else dom.setAttribute(this, "value", v);
});
define(ElementProto, "getAttribute", function getAttribute(name) { return dom.getAttribute(this, String(name)); });
define(ElementProto, "setAttribute", function setAttribute(name, value) {
  dom.setAttribute(this, String(name), String(value));
});
define(ElementProto, "removeAttribute", function removeAttribute(name) { dom.removeAttribute(this, String(name)); });
define(ElementProto, "hasAttribute", function hasAttribute(name) { return dom.hasAttribute(this, String(name)); });
define(ElementProto, "toggleAttribute", function toggleAttribute(name, force) {
  var on = force === undefined ? !dom.hasAttribute(this, name) : !!force;
  if (on) dom.setAttribute(this, name, dom.getAttribute(this, name) || ""); else dom.removeAttribute(this, name);
  return on;
});
define(ElementProto, "getAttributeNames", function getAttributeNames() {
  return dom.attributes(this).map(function (a) { return a.name; });
});
accessor(ElementProto, "attributes", function () { return list(dom.attributes(this)); });
accessor(ElementProto, "innerHTML", function () { return dom.innerHTML(this); },
         function (v) { dom.setInnerHTML(this, v === null || v === undefined ? "" : String(v)); });
accessor(ElementProto, "outerHTML", function () { return dom.outerHTML(this); });
accessor(ElementProto, "innerText", function () { return dom.textContent(this); },
         function (v) { dom.setTextContent(this, v === null || v === undefined ? "" : String(v)); });
accessor(ElementProto, "children", function () { return liveList(this, "children"); });
accessor(ElementProto, "childElementCount", function () { return dom.children(this).length; });
accessor(ElementProto, "firstElementChild", function () { return dom.children(this)[0] || null; });
accessor(ElementProto, "lastElementChild", function () { var c = dom.children(this); return c[c.length - 1] || null; });
function siblingElement(node, step) {
  for (var n = step(node); n; n = step(n)) if (dom.nodeType(n) === 1) return n;
  return null;
}
accessor(ElementProto, "nextElementSibling", function () { return siblingElement(this, dom.nextSibling); });
accessor(ElementProto, "previousElementSibling", function () { return siblingElement(this, dom.previousSibling); });
function queries(proto) {
  define(proto, "querySelector", function querySelector(s) { return dom.querySelector(this, String(s)); });
  define(proto, "querySelectorAll", function querySelectorAll(s) { return list(dom.querySelectorAll(this, String(s))); });
  define(proto, "getElementsByTagName", function getElementsByTagName(name) {
    return list(dom.getElementsByTagName(this, String(name)));
  });
  define(proto, "getElementsByClassName", function getElementsByClassName(names) {
    var classes = String(names).split(/\s+/).filter(function (c) { return c; });
    if (!classes.length) return list([]);
    var all = dom.getElementsByTagName(this, "*");
    return list(all.filter(function (e) {
      var own = " " + (dom.getAttribute(e, "class") || "").split(/\s+/).join(" ") + " ";
      return classes.every(function (c) { return own.indexOf(" " + c + " ") >= 0; });
    }));
  });
}
queries(ElementProto);
define(ElementProto, "matches", function matches(s) { return dom.matches(this, String(s)); });
define(ElementProto, "closest", function closest(s) {
  s = String(s);
  for (var e = this; e && dom.nodeType(e) === 1; e = dom.parentNode(e)) if (dom.matches(e, s)) return e;
  return null;
});
define(ElementProto, "remove", function remove() { dom.remove(this); });
define(ElementProto, "insertAdjacentHTML", function insertAdjacentHTML(where, html) {
  var holder = dom.createElement("div");
  dom.setInnerHTML(holder, String(html));
  var nodes = dom.childNodes(holder);
  var parent = dom.parentNode(this);
  var i;
  switch (String(where).toLowerCase()) {
    case "beforebegin": for (i = 0; i < nodes.length; i++) dom.insertBefore(parent, nodes[i], this); break;
    case "afterbegin": var first = dom.firstChild(this); for (i = 0; i < nodes.length; i++) dom.insertBefore(this, nodes[i], first); break;
    case "beforeend": for (i = 0; i < nodes.length; i++) dom.appendChild(this, nodes[i]); break;
    case "afterend": var next = dom.nextSibling(this); for (i = 0; i < nodes.length; i++) dom.insertBefore(parent, nodes[i], next); break;
    default: throw new SyntaxError("insertAdjacentHTML: unknown position " + where);
  }
});
define(ElementProto, "click", function click() {
  this.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, detail: 1, which: 1 }));
});
define(ElementProto, "focus", function focus() { dom.focus(this, true); });
define(ElementProto, "blur", function blur() { if (dom.part("activeElement") === this) dom.focus(this, false); });
define(ElementProto, "getBoundingClientRect", function getBoundingClientRect() {
  var b = dom.boundingClientRect(this);
  return { x: b[0], y: b[1], width: b[2], height: b[3], left: b[0], top: b[1], right: b[0] + b[2], bottom: b[1] + b[3] };
});
function box(name, index) {
  accessor(ElementProto, name, function () { return Math.round(dom.boundingClientRect(this)[index]); });
}
box("offsetLeft", 0); box("offsetTop", 1); box("offsetWidth", 2); box("offsetHeight", 3);
function scrollMetric(name, index) {
  accessor(ElementProto, name, function () { return dom.scrollMetrics(this)[index]; });
}
scrollMetric("scrollWidth", 2); scrollMetric("scrollHeight", 3); scrollMetric("clientWidth", 4); scrollMetric("clientHeight", 5);
accessor(ElementProto, "scrollLeft", function () { return dom.scrollMetrics(this)[0]; },
         function (v) { dom.scrollElementTo(this, Number(v), NaN); });
accessor(ElementProto, "scrollTop", function () { return dom.scrollMetrics(this)[1]; },
         function (v) { dom.scrollElementTo(this, NaN, Number(v)); });
// scrollTo(x, y) or scrollTo({ left, top }); scrollBy the same, from where it stands.
function scroller(target, relative) {
  return function (a, b) {
    var element = target || this;
    var now = dom.scrollMetrics(element);
    var left = a !== null && typeof a === "object" ? a.left : a;
    var top = a !== null && typeof a === "object" ? a.top : b;
    left = left === undefined ? NaN : Number(left);
    top = top === undefined ? NaN : Number(top);
    if (relative) { left = now[0] + (isNaN(left) ? 0 : left); top = now[1] + (isNaN(top) ? 0 : top); }
    dom.scrollElementTo(element, left, top);
  };
}
define(ElementProto, "scrollTo", scroller(null, false));
define(ElementProto, "scrollBy", scroller(null, true));
accessor(ElementProto, "selectedIndex", function () {
  if (dom.localName(this) !== "select") return undefined;
  var options = dom.querySelectorAll(this, "option");
  for (var i = 0; i < options.length; i++) if (dom.hasAttribute(options[i], "selected")) return i;
  return options.length ? 0 : -1;
}, function (v) {
  if (dom.localName(this) !== "select") return;
  var options = dom.querySelectorAll(this, "option");
  v = Number(v);
  for (var i = 0; i < options.length; i++) {
    if (i === v) dom.setAttribute(options[i], "selected", ""); else dom.removeAttribute(options[i], "selected");
  }
});
accessor(ElementProto, "options", function () {
  return dom.localName(this) === "select" ? list(dom.querySelectorAll(this, "option")) : undefined;
});

// classList: a token list over the class attribute.
function tokens(element) { return (dom.getAttribute(element, "class") || "").split(/[\t\n\f\r ]+/).filter(function (c) { return c; }); }
function writeTokens(element, list) { dom.setAttribute(element, "class", list.join(" ")); }
function checkToken(token) {
  token = String(token);
  if (token === "") throw new SyntaxError("The token must not be empty");
  if (/[\t\n\f\r ]/.test(token)) throw new Error("InvalidCharacterError: the token must not contain spaces");
  return token;
}
function TokenList(element) { define(this, "__element", element); }
accessor(TokenList.prototype, "length", function () { return tokens(this.__element).length; });
accessor(TokenList.prototype, "value", function () { return dom.getAttribute(this.__element, "class") || ""; },
         function (v) { dom.setAttribute(this.__element, "class", String(v)); });
define(TokenList.prototype, "item", function item(i) { var t = tokens(this.__element); return i < t.length ? t[i] : null; });
define(TokenList.prototype, "contains", function contains(c) { return tokens(this.__element).indexOf(String(c)) >= 0; });
define(TokenList.prototype, "add", function add() {
  var t = tokens(this.__element);
  for (var i = 0; i < arguments.length; i++) { var c = checkToken(arguments[i]); if (t.indexOf(c) < 0) t.push(c); }
  writeTokens(this.__element, t);
});
define(TokenList.prototype, "remove", function remove() {
  var t = tokens(this.__element);
  for (var i = 0; i < arguments.length; i++) {
    var c = checkToken(arguments[i]);
    t = t.filter(function (x) { return x !== c; });
  }
  writeTokens(this.__element, t);
});
define(TokenList.prototype, "toggle", function toggle(c, force) {
  c = checkToken(c);
  var has = this.contains(c);
  var on = force === undefined ? !has : !!force;
  if (on && !has) this.add(c);
  if (!on && has) this.remove(c);
  return on;
});
define(TokenList.prototype, "replace", function replace(a, b) {
  a = checkToken(a); b = checkToken(b);
  var t = tokens(this.__element);
  var i = t.indexOf(a);
  if (i < 0) return false;
  t[i] = b;
  writeTokens(this.__element, t.filter(function (x, j) { return t.indexOf(x) === j; }));
  return true;
});
define(TokenList.prototype, "forEach", function forEach(fn, thisArg) { tokens(this.__element).forEach(fn, thisArg); });
define(TokenList.prototype, "toString", function toString() { return this.value; });
accessor(ElementProto, "classList", function () {
  var s = slots(this);
  return s.classList || (s.classList = new TokenList(this));
}, function (v) { dom.setAttribute(this, "class", String(v)); });

// style: the declarations of the style attribute, read and written in place.
function parseDeclarations(text) {
  var out = [], depth = 0, quote = null, start = 0, i, c;
  text = text || "";
  function take(end) {
    var part = text.substring(start, end);
    var colon = part.indexOf(":");
    if (colon > 0) {
      var name = part.substring(0, colon).replace(/^\s+|\s+$/g, "").toLowerCase();
      var value = part.substring(colon + 1).replace(/^\s+|\s+$/g, "");
      var important = /!\s*important$/i.test(value);
      if (important) value = value.replace(/\s*!\s*important$/i, "");
      if (name) out.push({ name: name, value: value, important: important });
    }
    start = end + 1;
  }
  for (i = 0; i < text.length; i++) {
    c = text.charAt(i);
    if (quote) { if (c === "\\") i++; else if (c === quote) quote = null; }
    else if (c === "\"" || c === "'") quote = c;
    else if (c === "(") depth++;
    else if (c === ")") depth = Math.max(0, depth - 1);
    else if (c === ";" && depth === 0) take(i);
  }
  take(text.length);
  return out;
}
function serializeDeclarations(decls) {
  return decls.map(function (d) { return d.name + ": " + d.value + (d.important ? " !important" : ""); }).join("; ") +
         (decls.length ? ";" : "");
}
// A property of a style object by its script name: cssFloat, fontSize or font-size.
function cssName(prop) {
  if (prop === "cssFloat") return "float";
  return prop.indexOf("-") >= 0 ? prop.toLowerCase() : camelToKebab(prop);
}
function styleOf(element) {
  function read() { return parseDeclarations(dom.getAttribute(element, "style")); }
  function find(decls, name) { for (var i = 0; i < decls.length; i++) if (decls[i].name === name) return i; return -1; }
  function getValue(name) { var d = read(); var i = find(d, name); return i < 0 ? "" : d[i].value; }
  function setValue(name, value, priority) {
    var d = read();
    var i = find(d, name);
    value = value === null || value === undefined ? "" : String(value);
    if (value === "") { if (i >= 0) d.splice(i, 1); }
    else if (i >= 0) { d[i].value = value; d[i].important = priority === "important"; }
    else d.push({ name: name, value: value, important: priority === "important" });
    dom.setAttribute(element, "style", serializeDeclarations(d));
  }
  var methods = {
    getPropertyValue: function (name) { return getValue(String(name).toLowerCase()); },
    setProperty: function (name, value, priority) { setValue(String(name).toLowerCase(), value, priority); },
    removeProperty: function (name) { var old = getValue(String(name).toLowerCase()); setValue(String(name).toLowerCase(), ""); return old; },
    item: function (i) { var d = read(); return i < d.length ? d[i].name : ""; }
  };
  return new Proxy({}, {
    get: function (target, prop) {
      if (typeof prop !== "string") return undefined;
      if (methods.hasOwnProperty(prop)) return methods[prop];
      if (prop === "cssText") return dom.getAttribute(element, "style") || "";
      if (prop === "length") return read().length;
      if (/^\d+$/.test(prop)) return methods.item(Number(prop));
      return getValue(cssName(prop));
    },
    set: function (target, prop, value) {
      if (typeof prop !== "string") return true;
      if (prop === "cssText") dom.setAttribute(element, "style", value === null ? "" : String(value));
      else setValue(cssName(prop), value);
      return true;
    },
    has: function (target, prop) { return typeof prop === "string"; }
  });
}
accessor(ElementProto, "style", function () {
  var s = slots(this);
  return s.style || (s.style = styleOf(this));
}, function (v) { dom.setAttribute(this, "style", String(v)); });

// dataset: data-* attributes by their camel-case names.
function datasetOf(element) {
  function attr(prop) { return "data-" + camelToKebab(prop); }
  return new Proxy({}, {
    get: function (target, prop) {
      if (typeof prop !== "string") return undefined;
      var v = dom.getAttribute(element, attr(prop));
      return v === null ? undefined : v;
    },
    set: function (target, prop, value) {
      if (typeof prop === "string") dom.setAttribute(element, attr(prop), String(value));
      return true;
    },
    has: function (target, prop) { return typeof prop === "string" && dom.hasAttribute(element, attr(prop)); },
    deleteProperty: function (target, prop) {
      if (typeof prop === "string") dom.removeAttribute(element, attr(prop));
      return true;
    },
    ownKeys: function (target) {
      var keys = dom.attributes(element).filter(function (a) { return a.name.indexOf("data-") === 0; })
        .map(function (a) { return kebabToCamel(a.name.substring(5)); });
      // Object.keys asks the target which keys are enumerable: mirror them there.
      Object.getOwnPropertyNames(target).forEach(function (k) { delete target[k]; });
      keys.forEach(function (k) {
        Object.defineProperty(target, k, { value: "", enumerable: true, configurable: true, writable: true });
      });
      return keys;
    },
    getOwnPropertyDescriptor: function (target, prop) {
      var v = dom.getAttribute(element, attr(prop));
      return v === null ? undefined : { value: v, writable: true, enumerable: true, configurable: true };
    }
  });
}
accessor(ElementProto, "dataset", function () {
  var s = slots(this);
  return s.dataset || (s.dataset = datasetOf(this));
});

// --- character data ---
function CharacterData() { illegal(); }
var CharacterDataProto = Object.create(NodeProto);
CharacterData.prototype = CharacterDataProto;
accessor(CharacterDataProto, "data", function () { return dom.data(this); },
         function (v) { dom.setData(this, v === null ? "" : String(v)); });
accessor(CharacterDataProto, "length", function () { return dom.data(this).length; });
define(CharacterDataProto, "remove", function remove() { dom.remove(this); });
function Text() { illegal(); }
var TextProto = Object.create(CharacterDataProto);
Text.prototype = TextProto;
define(TextProto, "constructor", Text);
accessor(TextProto, "wholeText", function () { return dom.data(this); });
function Comment() { illegal(); }
var CommentProto = Object.create(CharacterDataProto);
Comment.prototype = CommentProto;
define(CommentProto, "constructor", Comment);
function DocumentType() { illegal(); }
var DoctypeProto = Object.create(NodeProto);
DocumentType.prototype = DoctypeProto;
accessor(DoctypeProto, "name", function () { return dom.nodeName(this); });

// --- the document ---
function Document() { illegal(); }
var DocumentProto = Object.create(NodeProto);
Document.prototype = DocumentProto;
define(DocumentProto, "constructor", Document);
accessor(DocumentProto, "documentElement", function () { return dom.part("documentElement"); });
accessor(DocumentProto, "head", function () { return dom.part("head"); });
accessor(DocumentProto, "body", function () { return dom.part("body"); });
accessor(DocumentProto, "activeElement", function () { return dom.part("activeElement") || dom.part("body"); });
accessor(DocumentProto, "title", function () { return dom.title(); }, function (v) { dom.setTitle(String(v)); });
accessor(DocumentProto, "readyState", function () { return dom.readyState(); });
accessor(DocumentProto, "currentScript", function () { return dom.currentScript(); });
define(DocumentProto, "write", function write() {
  dom.write(Array.prototype.join.call(arguments, ""));
});
define(DocumentProto, "writeln", function writeln() {
  dom.write(Array.prototype.join.call(arguments, "") + "\n");
});
define(DocumentProto, "open", function open() { dom.open(); return this; });
define(DocumentProto, "close", function close() { dom.close(); });
accessor(DocumentProto, "URL", function () { return global.location.href; });
accessor(DocumentProto, "documentURI", function () { return global.location.href; });
accessor(DocumentProto, "location", function () { return global.location; }, function (v) { global.location.href = v; });
accessor(DocumentProto, "defaultView", function () { return global; });
accessor(DocumentProto, "cookie", function () { return dom.cookie(); },
         function (v) { dom.setCookie(String(v)); });
accessor(DocumentProto, "characterSet", function () { return "UTF-8"; });
accessor(DocumentProto, "compatMode", function () { return "CSS1Compat"; });
define(DocumentProto, "getElementById", function getElementById(id) { return dom.getElementById(String(id)); });
queries(DocumentProto);
define(DocumentProto, "createElement", function createElement(name) {
  var element = dom.createElement(String(name));
  if (dom.localName(element) === "script") slots(element).forceAsync = true;
  return element;
});
define(DocumentProto, "createTextNode", function createTextNode(text) { return dom.createTextNode(String(text)); });
define(DocumentProto, "createComment", function createComment(text) { return dom.createComment(String(text)); });
define(DocumentProto, "createDocumentFragment", function createDocumentFragment() {
  var fragment = dom.createFragment();
  define(fragment, "__fragment", true);
  return fragment;
});
define(DocumentProto, "createEvent", function createEvent() { return new Event(""); });
// Libraries parse markup in a document of their own (jQuery.parseHTML): here one
// made of detached elements of this document, enough for that use.
var implementation = {
  hasFeature: function hasFeature() { return true; },
  createHTMLDocument: function createHTMLDocument(title) {
    var doc = Object.create(DocumentProto);
    var root = dom.createElement("html"), head = dom.createElement("head"), body = dom.createElement("body");
    dom.insertBefore(root, head, null);
    dom.insertBefore(root, body, null);
    if (title !== undefined) {
      var t = dom.createElement("title");
      dom.setTextContent(t, String(title));
      dom.insertBefore(head, t, null);
    }
    Object.defineProperty(doc, "documentElement", { value: root });
    Object.defineProperty(doc, "head", { value: head });
    Object.defineProperty(doc, "body", { value: body });
    Object.defineProperty(doc, "nodeType", { value: 9 });
    Object.defineProperty(doc, "implementation", { value: implementation });
    return doc;
  }
};
accessor(DocumentProto, "implementation", function () { return implementation; });
define(DocumentProto, "hasFocus", function hasFocus() { return true; });

for (var h = 0; h < handlerTypes.length; h++) {
  handlerProperty(ElementProto, handlerTypes[h]);
  handlerProperty(DocumentProto, handlerTypes[h]);
}

// --- window ---
["addEventListener", "removeEventListener", "dispatchEvent"].forEach(function (name) {
  define(global, name, TargetProto[name]);
});
for (var w = 0; w < handlerTypes.length; w++) {
  (function (type) {
    Object.defineProperty(global, "on" + type, { get: function () { return slots(global)["on" + type] || null; },
      set: function (v) { setHandler(global, type, v); }, configurable: true, enumerable: true });
  })(handlerTypes[w]);
}
function viewport(index) {
  return function () {
    var root = hasDocument ? dom.part("documentElement") : null;
    return root ? Math.round(dom.boundingClientRect(root)[index]) : 0;
  };
}
accessor(global, "innerWidth", viewport(2));
accessor(global, "innerHeight", viewport(3));
function pageScroll(index) {
  return function () {
    var root = hasDocument ? dom.part("documentElement") : null;
    return root ? dom.scrollMetrics(root)[index] : 0;
  };
}
accessor(global, "scrollX", pageScroll(0));
accessor(global, "scrollY", pageScroll(1));
accessor(global, "pageXOffset", pageScroll(0));
accessor(global, "pageYOffset", pageScroll(1));
function pageScroller(relative) {
  return function (a, b) {
    var root = hasDocument ? dom.part("documentElement") : null;
    if (root) scroller(root, relative)(a, b);
  };
}
define(global, "scrollTo", pageScroller(false));
define(global, "scroll", pageScroller(false));
define(global, "scrollBy", pageScroller(true));
// getComputedStyle: read-only and live; each read asks style for the element's
// value at that time, as CSS text ("" for what the engine does not compute).
define(global, "getComputedStyle", function getComputedStyle(element) {
  if (!(element instanceof Element)) throw new TypeError("getComputedStyle needs an element");
  function value(name) { return dom.computedValue(element, name); }
  var methods = {
    getPropertyValue: function (name) { return value(String(name).toLowerCase()); },
    getPropertyPriority: function () { return ""; },
    setProperty: function () { throw new Error("NoModificationAllowedError: a computed style is read-only"); },
    removeProperty: function () { throw new Error("NoModificationAllowedError: a computed style is read-only"); }
  };
  return new Proxy({}, {
    get: function (target, prop) {
      if (typeof prop !== "string") return undefined;
      if (methods.hasOwnProperty(prop)) return methods[prop];
      if (prop === "cssText") return "";
      if (prop === "length") return 0;
      if (Object.prototype.hasOwnProperty(prop)) return Object.prototype[prop];
      return value(cssName(prop));
    },
    set: function () { return true; },
    has: function (target, prop) { return typeof prop === "string"; }
  });
});
define(global, "navigator", { userAgent: "Mozilla/5.0 (Windows NT 10.0) Pellium/0.1", language: "en-US",
  languages: ["en-US"], platform: "Win32", cookieEnabled: true, onLine: true });
define(global, "Node", Node);
define(global, "Element", Element);
tag(TargetProto, "EventTarget");
tag(NodeProto, "Node");
tag(ElementProto, "Element");
tag(CharacterDataProto, "CharacterData");
tag(TextProto, "Text");
tag(CommentProto, "Comment");
tag(DocumentProto, "HTMLDocument");
tag(DoctypeProto, "DocumentType");
// The window: its own interface over EventTarget.
function Window() { illegal(); }
var WindowProto = Object.create(TargetProto);
Window.prototype = WindowProto;
define(WindowProto, "constructor", Window);
tag(WindowProto, "Window");
Object.setPrototypeOf(global, WindowProto);
define(global, "Window", Window);
// The HTML element interfaces, each declared once: its name, the tags whose
// wrappers it makes, its parent (HTMLElement unless named), and what it adds:
// attributes reflected from content attributes (`reflect`: property name to
// attribute; `flags`: boolean attributes), accessors (`get`/`set` by name)
// and methods. A wrapper's prototype is its tag's interface, HTMLElement for
// any other tag.
function HTMLElement() { illegal(); }
var HTMLElementProto = Object.create(ElementProto);
HTMLElement.prototype = HTMLElementProto;
define(HTMLElementProto, "constructor", HTMLElement);
tag(HTMLElementProto, "HTMLElement");
define(global, "HTMLElement", HTMLElement);
var elementInterfaces = [
  { name: "HTMLAnchorElement", tags: ["a"], reflect: { target: "target", rel: "rel", download: "download" } },
  { name: "HTMLAudioElement", tags: ["audio"], parent: "HTMLMediaElement" },
  { name: "HTMLBodyElement", tags: ["body"] },
  { name: "HTMLBRElement", tags: ["br"] },
  { name: "HTMLButtonElement", tags: ["button"], get: { form: formOf } },
  { name: "HTMLCanvasElement", tags: ["canvas"] },
  { name: "HTMLDivElement", tags: ["div"] },
  { name: "HTMLFormElement", tags: ["form"], reflect: { action: "action", method: "method", target: "target" },
    get: { elements: function () { return list(dom.querySelectorAll(this, "input, select, textarea, button")); },
           length: function () { return dom.querySelectorAll(this, "input, select, textarea, button").length; } },
    methods: { submit: function submit() {}, reset: function reset() {} } },
  { name: "HTMLHeadElement", tags: ["head"] },
  { name: "HTMLHeadingElement", tags: ["h1", "h2", "h3", "h4", "h5", "h6"] },
  { name: "HTMLHtmlElement", tags: ["html"] },
  { name: "HTMLIFrameElement", tags: ["iframe"] },
  { name: "HTMLImageElement", tags: ["img"], reflect: { width: "width", height: "height" } },
  { name: "HTMLInputElement", tags: ["input"], get: { form: formOf } },
  { name: "HTMLLabelElement", tags: ["label"] },
  { name: "HTMLLIElement", tags: ["li"] },
  { name: "HTMLLinkElement", tags: ["link"] },
  { name: "HTMLMediaElement", tags: [] },
  { name: "HTMLOListElement", tags: ["ol"] },
  { name: "HTMLOptionElement", tags: ["option"], get: { form: formOf } },
  { name: "HTMLParagraphElement", tags: ["p"] },
  { name: "HTMLPreElement", tags: ["pre"] },
  { name: "HTMLScriptElement", tags: ["script"] },
  { name: "HTMLSelectElement", tags: ["select"], get: { form: formOf,
    options: function () { return list(dom.querySelectorAll(this, "option")); } } },
  { name: "HTMLSpanElement", tags: ["span"] },
  { name: "HTMLStyleElement", tags: ["style"] },
  { name: "HTMLTableElement", tags: ["table"] },
  { name: "HTMLTableRowElement", tags: ["tr"] },
  { name: "HTMLTableCellElement", tags: ["td", "th"] },
  { name: "HTMLTemplateElement", tags: ["template"] },
  { name: "HTMLTextAreaElement", tags: ["textarea"], get: { form: formOf } },
  { name: "HTMLTitleElement", tags: ["title"] },
  { name: "HTMLUListElement", tags: ["ul"] },
  { name: "HTMLVideoElement", tags: ["video"], parent: "HTMLMediaElement" }
];
function formOf() { return this.closest("form"); }
var interfaceByName = { HTMLElement: HTMLElement };
var prototypeByTag = {};
function declare(entry) {
  if (interfaceByName[entry.name]) return interfaceByName[entry.name];
  var parent = entry.parent ? declare(elementInterfaces.filter(function (i) { return i.name === entry.parent; })[0])
                           : HTMLElement;
  var C = function () { illegal(); };
  Object.defineProperty(C, "name", { value: entry.name });
  var proto = Object.create(parent.prototype);
  C.prototype = proto;
  define(proto, "constructor", C);
  tag(proto, entry.name);
  Object.keys(entry.reflect || {}).forEach(function (prop) {
    var attribute = entry.reflect[prop];
    accessor(proto, prop, function () { var v = dom.getAttribute(this, attribute); return v === null ? "" : v; },
             function (v) { dom.setAttribute(this, attribute, String(v)); });
  });
  (entry.flags || []).forEach(function (attribute) {
    accessor(proto, attribute, function () { return dom.hasAttribute(this, attribute); },
             function (v) { if (v) dom.setAttribute(this, attribute, ""); else dom.removeAttribute(this, attribute); });
  });
  Object.keys(entry.get || {}).forEach(function (prop) {
    accessor(proto, prop, entry.get[prop], entry.set && entry.set[prop]);
  });
  Object.keys(entry.methods || {}).forEach(function (name) { define(proto, name, entry.methods[name]); });
  entry.tags.forEach(function (t) { prototypeByTag[t] = proto; });
  interfaceByName[entry.name] = C;
  define(global, entry.name, C);
  return C;
}
elementInterfaces.forEach(declare);
// Elements of SVG and MathML content: their interfaces over Element.
function SVGElement() { illegal(); }
SVGElement.prototype = Object.create(ElementProto);
define(SVGElement.prototype, "constructor", SVGElement);
tag(SVGElement.prototype, "SVGElement");
define(global, "SVGElement", SVGElement);
function MathMLElement() { illegal(); }
MathMLElement.prototype = Object.create(ElementProto);
define(MathMLElement.prototype, "constructor", MathMLElement);
tag(MathMLElement.prototype, "MathMLElement");
define(global, "MathMLElement", MathMLElement);
define(global, "CharacterData", CharacterData);
define(global, "Text", Text);
define(global, "Comment", Comment);
define(global, "Document", Document);
define(global, "HTMLDocument", Document);
define(global, "DocumentType", DocumentType);
if (hasDocument) {
  Object.defineProperty(global, "document", { get: function () { return dom.part("document"); },
    configurable: true, enumerable: true });
}

return {
  protos: { node: NodeProto, element: HTMLElementProto, text: TextProto, comment: CommentProto,
            document: DocumentProto, doctype: DoctypeProto, tags: prototypeByTag, svg: SVGElement.prototype,
            mathml: MathMLElement.prototype },
  invoke: invoke,
  syncHandlers: syncHandlers,
  makeEvent: makeEvent,
  reportError: reportError,
  releaseListener: releaseListener
};
})
