// What pages reach of the platform through script: XMLHttpRequest and fetch
// against a server on 127.0.0.1, localStorage and sessionStorage (with the
// storage event between two views of one origin), base64, text codecs and
// random numbers. Each page writes what it saw into `log` and sets `done`;
// the test reads the log back once done, and compares it with what Chromium
// gives for the same page.
#include "wke/Wke.h"

#include "TestHttpServer.h"
#include "tests/support/UiTestSupport.h"

#include "PelliumSuite.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

using httptest::HttpReply;
using httptest::HttpRequest;
using httptest::Reply;
using uitest::PumpUntil;

namespace {

// out() joins its arguments as strings with single spaces and pushes one log line; each page
// script is placed between kHead and kTail.
const std::string kHead =
    "<!DOCTYPE html><html><head><meta charset='utf-8'><script>var log = [], done = false;"
    "function out() { log.push(Array.prototype.map.call(arguments, String).join(' ')); }</script></head><body><script>";
const std::string kTail = "</script></body></html>";

// The server's answers: pages, data, echoes, failures.
HttpReply Serve(const std::map<std::string, std::string>& pages, const HttpRequest& r) {
    // Page paths are looked up first, so a page registered under a fixed route's path would take
    // its place.
    const auto page = pages.find(r.target);
    if (page != pages.end()) return {Reply(200, kHead + page->second + kTail)};
    if (r.target == "/data.json")
        return {Reply(200, "{\"a\":[1,2],\"name\":\"\xe6\x8a\xa4\xe5\x8d\xab\"}", "X-Thing: 1\r\nX-Thing-Two: b\r\n",
                      "application/json; charset=utf-8")};
    if (r.target == "/echo")
        return {Reply(200, r.method + "|" + r.Header("Content-Type") + "|" + r.Header("X-A") + "|" + r.body, "",
                      "text/plain")};
    if (r.target == "/missing") return {Reply(404, "{\"error\":\"nope\"}", "", "application/json")};
    // The single byte E9 under ISO-8859-1 must decode to é, giving "café" with length 4.
    if (r.target == "/latin1") return {Reply(200, "caf\xe9", "", "text/plain; charset=iso-8859-1")};
    if (r.target == "/hang") return {{}, true};
    // The pages expect this route to fail as a network error with status 0.
    if (r.target == "/reset") return {{}, false, true};
    return {Reply(404, "missing", "", "text/plain")};
}

class PageServices : public PelliumSuite {
protected:
    void SetUp() override {
        // A 400x300 control view sits inside a 420x320 parent that is never shown.
        parent_ = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 10, 10, 420, 320,
                                  nullptr, nullptr, nullptr, nullptr);
        view_ = wkeCreateWebWindow(WKE_WINDOW_TYPE_CONTROL, parent_, 0, 0, 400, 300);
        ASSERT_NE(view_, nullptr);
    }
    // Views are destroyed before their parent and the server is stopped, and then messages are
    // pumped briefly.
    void TearDown() override {
        if (second_) wkeDestroyWebWindow(second_);
        if (view_) wkeDestroyWebWindow(view_);
        if (parent_) DestroyWindow(parent_);
        server_.reset();
        uitest::PumpFor(10);
    }
    // Pages are captured by value so the handler does not depend on the caller's map; each call
    // replaces any earlier server.
    void Serve(std::map<std::string, std::string> pages) {
        server_ = std::make_unique<httptest::Server>(
            [pages](const HttpRequest& r) { return ::Serve(pages, r); }, true);
    }
    // The temporary string is copied at once, and a null result becomes "(null)" so comparisons
    // never dereference null.
    static std::wstring Eval(WkeViewHandle view, const wchar_t* script) {
        const wchar_t* text = wkeJSToTempStringW(wkeGlobalExec(view), wkeRunJSW(view, script));
        return text ? text : L"(null)";
    }
    // Loads the page into `view` and returns its log once it says it is done.
    std::wstring Run(WkeViewHandle view, const std::string& path) {
        // Polls window.done for up to 20 s, and the log is read either way so that a failure shows
        // how far the page got.
        wkeLoadURLW(view, server_->Url(path).c_str());
        const bool finished = PumpUntil([&] { return Eval(view, L"String(window.done)") == L"true"; }, 20000);
        const std::wstring log = Eval(view, L"log.join('\\n')");
        EXPECT_TRUE(finished) << "the page never finished; its log:\n" << std::string(log.begin(), log.end());
        return log;
    }

    HWND parent_ = nullptr;
    WkeViewHandle view_ = nullptr;
    WkeViewHandle second_ = nullptr;
    std::unique_ptr<httptest::Server> server_;
};

// Joins with "\n" and no trailing newline, matching log.join('\n') in the pages.
std::wstring Lines(std::initializer_list<const wchar_t*> lines) {
    std::wstring out;
    for (const wchar_t* l : lines) out += (out.empty() ? L"" : L"\n") + std::wstring(l);
    return out;
}

TEST_F(PageServices, XhrFiresItsEventsInOrderAndReadsTheAnswer) {
    Serve({{"/page.html", R"(
var x = new XMLHttpRequest(), seen = [];
x.onreadystatechange = function () { seen.push('rs' + x.readyState); };
['loadstart', 'progress', 'load', 'loadend', 'error'].forEach(function (t) {
  x.addEventListener(t, function (e) { seen.push(t + (e.lengthComputable ? ':' + e.loaded : '')); });
});
x.open('GET', 'data.json');
x.responseType = 'json';
x.send();
out(x.readyState, x.status);
x.onloadend = function () {
  out(seen.join(','));
  out(x.status, x.statusText, x.responseURL.replace(/^http:\/\/[^\/]+/, ''), x.response.a.join('+'), x.response.name);
  out(x.getResponseHeader('x-thing'), x.getResponseHeader('X-Nothing'), /x-thing-two: b\r\n/.test(x.getAllResponseHeaders()));
  try { x.responseText; } catch (e) { out(e.name, e instanceof DOMException, e.code); }
  var t = new XMLHttpRequest();
  t.open('GET', '/latin1');
  t.onload = function () { out(t.responseText, t.responseText.length); done = true; };
  t.send();
};
)"}});
    // Reading: send returns with readyState 1 and status 0; readystatechange and progress events
    // interleave, and progress reports 27 loaded bytes. A missing header gives null, and
    // responseText throws InvalidStateError (code 11) when responseType is json.
    EXPECT_EQ(Run(view_, "/page.html"),
              Lines({L"1 0", L"rs1,loadstart,rs2,rs3,progress:27,rs4,load:27,loadend:27", L"200 X /data.json 1+2 \u62a4\u536b",
                     L"1 null true", L"InvalidStateError true 11", L"caf\u00e9 4"}));
}

TEST_F(PageServices, XhrSendsBodiesAndHeadersAsyncAndSync) {
    Serve({{"/page.html", R"(
var x = new XMLHttpRequest();
x.open('post', '/echo', false);
x.setRequestHeader('X-A', 'one');
x.setRequestHeader('x-a', ' two ');
x.setRequestHeader('Cookie', 'ignored');
x.send('h\u00e9');
out(x.readyState, x.status, x.responseText);
var b = new XMLHttpRequest();
b.open('PUT', '/echo');
b.setRequestHeader('Content-Type', 'application/octet-stream');
b.responseType = 'arraybuffer';
b.onload = function () {
  var bytes = new Uint8Array(b.response);
  out(b.response instanceof ArrayBuffer, bytes.length, String.fromCharCode.apply(null, bytes.subarray(0, 3)), bytes[bytes.length - 1]);
  done = true;
};
b.send(new Uint8Array([1, 2, 255]));
)"}});
    // Repeated header values are trimmed and joined as "one, two", the Cookie header set by the
    // script is dropped, and a string body is sent as UTF-8 text/plain. The 33 echoed bytes are
    // "PUT|application/octet-stream||" (30) plus the three body bytes, the last being 255.
    EXPECT_EQ(Run(view_, "/page.html"),
              Lines({L"4 200 POST|text/plain;charset=UTF-8|one, two|h\u00e9", L"true 33 PUT 255"}));
}

TEST_F(PageServices, XhrReportsFailuresTimeoutsAbortsAndBadCalls) {
    Serve({{"/page.html", R"(
function record(x, name, next) {
  var seen = [];
  ['readystatechange', 'load', 'error', 'timeout', 'abort', 'loadend'].forEach(function (t) {
    x.addEventListener(t, function () {
      seen.push(t === 'readystatechange' ? 'rs' + x.readyState : t);
      if (t === 'loadend') { out(name, seen.join(','), x.status, JSON.stringify(x.responseText)); next(); }
    });
  });
}
try { new XMLHttpRequest().open('GE T', '/'); } catch (e) { out(e.name); }
try { new XMLHttpRequest().open('TRACE', '/'); } catch (e) { out(e.name); }
try { new XMLHttpRequest().setRequestHeader('a', 'b'); } catch (e) { out(e.name); }
try { var s = new XMLHttpRequest(); s.open('GET', '/reset', false); s.send(); } catch (e) { out('sync', e.name, s.readyState); }
var steps = [
  function () { var x = new XMLHttpRequest(); record(x, 'missing', go); x.open('GET', '/missing'); x.send(); },
  function () { var x = new XMLHttpRequest(); record(x, 'reset', go); x.open('GET', '/reset'); x.send(); },
  function () { var x = new XMLHttpRequest(); record(x, 'timeout', go); x.open('GET', '/hang'); x.timeout = 200; x.send(); },
  function () {
    var x = new XMLHttpRequest(); record(x, 'abort', function () {}); x.open('GET', '/hang'); x.send();
    setTimeout(function () { x.abort(); out('after abort', x.readyState); go(); }, 50);
  }
];
function go() { var f = steps.shift(); if (f) f(); else done = true; }
go();
)"}});
    // A bad method token throws SyntaxError, TRACE throws SecurityError, setRequestHeader before
    // open throws InvalidStateError, and a failed sync send throws NetworkError at readyState 4. A
    // 404 still loads, while reset, timeout and abort jump from rs1 to rs4 with status 0 and empty
    // text. Each step starts from the previous loadend, and abort leaves readyState 0.
    EXPECT_EQ(Run(view_, "/page.html"),
              Lines({L"SyntaxError", L"SecurityError", L"InvalidStateError", L"sync NetworkError 4",
                     L"missing rs1,rs2,rs3,rs4,load,loadend 404 \"{\\\"error\\\":\\\"nope\\\"}\"",
                     L"reset rs1,rs4,error,loadend 0 \"\"", L"timeout rs1,rs4,timeout,loadend 0 \"\"",
                     L"abort rs1,rs4,abort,loadend 0 \"\"", L"after abort 0"}));
}

TEST_F(PageServices, FetchWithHeadersRequestResponseAndAbort) {
    Serve({{"/page.html", R"(
var h = new Headers({ 'X-B': '1' });
h.append('x-b', '2'); h.append('A', ' z ');
out(JSON.stringify(Array.from(h)), h.get('X-B'), h.has('c'));
try { h.append('bad name', 'v'); } catch (e) { out(e.name); }
try { new Request('/x', { method: 'GET', body: 'no' }); } catch (e) { out(e.name); }
new Response('r\u00e9sum\u00e9', { status: 201 }).text().then(function (t) { out('response', t); });
fetch('/data.json').then(function (r) {
  out(r.ok, r.status, r.type, r.headers.get('content-type'), r.bodyUsed);
  var c = r.clone();
  return r.json().then(function (d) {
    out(d.name, r.bodyUsed);
    return r.text().catch(function (e) { out('again', e.name); return c.text(); });
  });
}).then(function (t) {
  out('clone', t.length);
  return fetch('/echo', { method: 'POST', body: 'q=1', headers: { 'X-A': 'f' } });
}).then(function (r) { return r.text(); }).then(function (t) {
  out(t);
  return fetch('/reset').catch(function (e) { out('reset', e.name, e.message); });
}).then(function () {
  var c = new AbortController();
  var p = fetch('/hang', { signal: c.signal });
  setTimeout(function () { c.abort(); }, 50);
  return p.catch(function (e) { out('aborted', e.name, c.signal.aborted); });
}).then(function () { done = true; }, function (e) { out('unexpected', e); done = true; });
)"}});
    // Headers lowercases names, sorts them, joins repeated values with ", " and trims them; a bad
    // name or a GET with a body throws TypeError. A body can be read only once, so the second read
    // rejects and the clone supplies 23 characters. A network failure rejects with TypeError
    // "Failed to fetch", and abort rejects with AbortError.
    EXPECT_EQ(Run(view_, "/page.html"),
              Lines({L"[[\"a\",\"z\"],[\"x-b\",\"1, 2\"]] 1, 2 false", L"TypeError", L"TypeError",
                     L"response r\u00e9sum\u00e9", L"true 200 basic application/json; charset=utf-8 false",
                     L"\u62a4\u536b true", L"again TypeError", L"clone 23", L"POST|text/plain;charset=UTF-8|f|q=1",
                     L"reset TypeError Failed to fetch", L"aborted AbortError true"}));
}

TEST_F(PageServices, StorageKeepsItemsAsPropertiesAndTellsOtherViews) {
    Serve({{"/first.html", R"(
localStorage.clear(); sessionStorage.clear();
localStorage.setItem('b', 2);
localStorage.a = 'one';
localStorage['getItem'] = 'shadowed';
out(localStorage.length, localStorage.key(0), localStorage.key(9), localStorage.getItem('b'), typeof localStorage.getItem,
    localStorage.getItem('getItem'), 'a' in localStorage, Object.keys(localStorage).join('+'));
delete localStorage.a;
out(localStorage.a, localStorage.getItem('a'), JSON.stringify(localStorage));
try { localStorage.setItem('big', new Array(6 * 1024 * 1024).join('x')); } catch (e) { out(e.name, e.code, e instanceof DOMException, e.message); }
sessionStorage.s = 'v';
out(sessionStorage.getItem('s'), String(localStorage), Object.prototype.toString.call(sessionStorage));
window.addEventListener('storage', function (e) {
  out(e.type, e.key, e.oldValue, e.newValue, e.url.replace(/^http:\/\/[^\/]+/, ''), e.storageArea === localStorage,
      localStorage.getItem('b'));
  done = true;
});
)"},
           {"/second.html", R"(
out(localStorage.getItem('b'), sessionStorage.getItem('s'));
localStorage.setItem('b', 'changed');
setTimeout(function () { done = true; }, 0);
)"}});
    // first.html writes exactly four lines before adding its storage listener, so waiting for
    // length 4 ensures the listener exists before the second view writes.
    wkeLoadURLW(view_, server_->Url("/first.html").c_str());
    ASSERT_TRUE(PumpUntil([&] { return Eval(view_, L"typeof log") == L"object" && Eval(view_, L"log.length") == L"4"; },
                          15000));
    second_ = wkeCreateWebWindow(WKE_WINDOW_TYPE_CONTROL, parent_, 0, 0, 400, 300);
    ASSERT_NE(second_, nullptr);
    // The second view sees b as the string "2", but sessionStorage belongs to each view and is
    // empty there.
    EXPECT_EQ(Run(second_, "/second.html"), L"2 null");
    ASSERT_TRUE(PumpUntil([&] { return Eval(view_, L"String(done)") == L"true"; }, 15000));
    // Only the first view receives the storage event, carrying the old and new values and the
    // second page's path. The 6 MiB join exceeds the quota and throws QuotaExceededError with code
    // 22.
    EXPECT_EQ(Eval(view_, L"log.join('\\n')"),
              Lines({L"3 a null 2 function shadowed true a+b", L"undefined null {\"b\":\"2\"}",
                     L"QuotaExceededError 22 true Failed to execute 'setItem' on 'Storage': Setting the value of 'big' exceeded the quota.", L"v [object Storage] [object Storage]",
                     L"storage b 2 changed /second.html true changed"}));
}

TEST_F(PageServices, Base64TextCodecsAndRandomNumbers) {
    Serve({{"/page.html", R"(
out(btoa('h\u00e9llo'), atob(' aGk= '), atob('aGk'));
[function () { btoa('\u62a4'); }, function () { atob('a'); }, function () { atob('a*bc'); }].forEach(function (f) {
  try { f(); } catch (e) { out(e.name, e.code); }
});
var enc = new TextEncoder(), bytes = enc.encode('a\u00e9\u62a4\ud83d\ude00\ud800');
out(enc.encoding, Array.prototype.join.call(bytes, ','));
var into = new Uint8Array(4);
var r = enc.encodeInto('a\u62a4\u62a4', into);
out(r.read, r.written, Array.prototype.join.call(into, ','));
var dec = new TextDecoder();
out(dec.encoding, dec.decode(bytes.subarray(0, 6)), JSON.stringify(dec.decode(new Uint8Array([0xef, 0xbb, 0xbf, 0x41, 0xff]))));
var s = new TextDecoder('utf-8');
out(s.decode(new Uint8Array([0xe6, 0x8a]), { stream: true }) + '|' + s.decode(new Uint8Array([0xa4])));
try { new TextDecoder('utf-8', { fatal: true }).decode(new Uint8Array([0xc3])); } catch (e) { out(e.name); }
try { new TextDecoder('nonsense'); } catch (e) { out(e.name); }
out(new TextDecoder(' GBK ').encoding, new TextDecoder('gbk').decode(new Uint8Array([0xbb, 0xa4, 0xce, 0xc0])),
    new TextDecoder('utf-16le').decode(new Uint16Array([0x62a4, 0x41])));
var a = crypto.getRandomValues(new Uint32Array(8)), b = crypto.getRandomValues(new Uint8Array(16));
out(a.length, a.some(function (v) { return v !== 0; }), Array.prototype.join.call(a, ',') !== '0,0,0,0,0,0,0,0');
try { crypto.getRandomValues(new Float32Array(2)); } catch (e) { out(e.name); }
try { crypto.getRandomValues(new Uint8Array(65537)); } catch (e) { out(e.name); }
var u = crypto.randomUUID();
out(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(u), u !== crypto.randomUUID());
done = true;
)"}});
    // btoa encodes é as one Latin-1 byte, and atob strips whitespace and accepts missing padding;
    // the three bad inputs throw code 5. A lone surrogate encodes as EF BF BD, and encodeInto fits
    // "a" plus one 3-byte character into 4 bytes (read 2, written 4). decode drops a BOM, and
    // stream mode holds a partial sequence until the next call.
    EXPECT_EQ(Run(view_, "/page.html"),
              Lines({L"aOlsbG8= hi hi", L"InvalidCharacterError 5", L"InvalidCharacterError 5",
                     L"InvalidCharacterError 5", L"utf-8 97,195,169,230,138,164,240,159,152,128,239,191,189",
                     L"2 4 97,230,138,164", L"utf-8 a\u00e9\u62a4 \"A\ufffd\"", L"|\u62a4", L"TypeError",
                     L"RangeError", L"gbk \u62a4\u536b \u62a4A", L"8 true true", L"TypeMismatchError",
                     L"QuotaExceededError", L"true true"}));
}

// Pages make long strings as new Array(n).join(s) (the quota check above does):
// consecutive separators are joined as one piece, with the same result.
TEST_F(PageServices, JoinOfLongSparseArraysIsQuickAndExact) {
    Serve({{"/page.html", R"(
out([1, , null, undefined, 2].join('-'), new Array(3).join('ab'), [, , 'x', , ].join(), [].join(), [null].join(),
    [, 'a'].join('\u62a4'), new Array(5).join(''));
var started = Date.now(), big = new Array(8 * 1024 * 1024).join('xy');
out(big.length, big.charAt(0) + big.charAt(big.length - 1), Date.now() - started < 3000);
done = true;
)"}});
    // Holes, null and undefined join as empty strings, and [, , 'x', , ] has length 4, giving
    // ",,x,". The big case has 8 Mi - 1 separators of two characters, giving 16777214.
    EXPECT_EQ(Run(view_, "/page.html"), Lines({L"1----2 abab ,,x,   \u62a4a ", L"16777214 xy true"}));
}

}  // namespace
