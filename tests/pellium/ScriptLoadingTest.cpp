// The order in which Pellium.dll loads and runs a page's scripts, through the
// entry table against pages served over HTTP on 127.0.0.1. Each page keeps a
// log of what ran, in order, in the global `log`; the test reads it back with
// wkeRunJSW once the view reports the page loaded.
#include "wke/Wke.h"

#include "TestHttpServer.h"
#include "tests/support/UiTestSupport.h"

#include "PelliumSuite.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

using httptest::HttpReply;
using httptest::HttpRequest;
using httptest::Reply;
using uitest::PumpUntil;

namespace {

// One file the server gives: its body, its type and how long it makes the page wait.
struct File {
    // The text sent as the response body; Reply puts its byte count in the Content-Length header.
    std::string body;
    // Sent as the Content-Type header; cases change it to see whether the engine refuses or runs a
    // script by its type.
    std::string type = "application/javascript";
    // Milliseconds the server thread sleeps before answering. The server runs a thread per
    // request, so a 600 ms script delays only its own reply, not the page's other files.
    int delayMs = 0;
    // The status put on the reply's start line; the handler sends 404 for paths the site lacks,
    // whatever this says.
    int status = 200;
};
using Site = std::map<std::string, File>;

// The head every page starts with: the log, and the load cycle written into it.
const std::string kHead =
    "<!DOCTYPE html><html><head><script>var log = [];"
    "document.addEventListener('DOMContentLoaded', function () { log.push('dcl'); });"
    "window.addEventListener('load', function () { log.push('load'); });</script>";

// Both view callbacks get the same pointer to one of these, so it collects the finish count and
// every console line; tests reset it with finish_ = {} before each load.
struct Finish {
    // Counts loading-finish callbacks; WaitLoaded waits until it reaches one.
    int count = 0;
    // Each console message as "text @url:line", so tests can match its source and line with
    // ends_with.
    std::vector<std::wstring> console;
};

// Counts every finish whatever the loading result, so a failed load also ends the wait.
void WKE_CALL_TYPE OnFinish(WkeViewHandle, void* p, wkeString, wkeLoadingResult, wkeString) {
    ++static_cast<Finish*>(p)->count;
}

void WKE_CALL_TYPE OnConsole(WkeViewHandle, void* p, const wkeConsoleMessage* message) {
    const wchar_t* m = wkeGetStringW(message->Message_);
    const wchar_t* u = wkeGetStringW(message->Url);
    static_cast<Finish*>(p)->console.push_back(std::wstring(m ? m : L"") + L" @" + (u ? u : L"") + L":" +
                                               std::to_wstring(message->LineNumber));
}

// Atomic counter bumped by the thread timer; the test zeroes it before arming the timer and reads
// it after.
std::atomic<int> g_ticks{0};
// Runs only when this thread pumps messages, since a timer with no window is handed over by the
// message loop.
void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) { ++g_ticks; }

// Each test gets a fresh host window and view; the engine itself is loaded once for the whole
// suite by PelliumSuite.
class ScriptLoading : public PelliumSuite {
protected:
    void SetUp() override {
        // A plain STATIC window hosts the view, which is created as a child control covering 400
        // by 300 of it.
        parent_ = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 10, 10, 420, 320,
                                  nullptr, nullptr, nullptr, nullptr);
        view_ = wkeCreateWebWindow(WKE_WINDOW_TYPE_CONTROL, parent_, 0, 0, 400, 300);
        // Stops the test before callbacks are registered on a view that was never made.
        ASSERT_NE(view_, nullptr);
        // Both callbacks get &finish_, a fixture member, so the pointer stays valid until TearDown
        // destroys the view.
        wkeOnLoadingFinish(view_, OnFinish, &finish_);
        wkeOnConsoleMessage(view_, OnConsole, &finish_);
    }
    // View first, then its parent, then a short pump so the messages from tearing them down are
    // handled before the next test.
    void TearDown() override {
        if (view_) wkeDestroyWebWindow(view_);
        if (parent_) DestroyWindow(parent_);
        uitest::PumpFor(10);
    }

    // Serves the site on a server of its own (a thread per request, so a slow
    // file holds up only itself) and loads `page` from it.
    void Load(const Site& site, const std::string& page = "/page.html") {
        // Assigning the new server destroys any previous one, whose destructor joins its threads;
        // each server listens on a free port of its own.
        server_ = std::make_unique<httptest::Server>(
            [site](const HttpRequest& r) -> HttpReply {
                const auto it = site.find(r.target);
                // Unknown paths get a 404 text reply; the missing.js case relies on this to fire
                // the script's error event.
                if (it == site.end()) return {Reply(404, "missing", "", "text/plain")};
                // The sleep runs on the connection's own thread, because the server is built
                // concurrent by the true below.
                if (it->second.delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(it->second.delayMs));
                return {Reply(it->second.status, it->second.body, "", it->second.type)};
            },
            true);
        // Returns at once; the page loads while the test pumps messages.
        wkeLoadURLW(view_, server_->Url(page).c_str());
    }
    // Pumps this thread's messages until the finish callback has run, giving up after 15000 ms.
    // The count only grows, so callers reset finish_ before each load.
    bool WaitLoaded() { return PumpUntil([&] { return finish_.count >= 1; }, 15000); }

    // Runs the script in the page's global context and turns the result into a string; a null
    // string reads as L"(null)", so a failed check shows a visible value.
    std::wstring Eval(const wchar_t* script) {
        const wchar_t* text = wkeJSToTempStringW(wkeGlobalExec(view_), wkeRunJSW(view_, script));
        return text ? text : L"(null)";
    }
    // The page's log joined with commas, e.g. ['lib', 'number'] reads as L"lib,number".
    std::wstring Log() { return Eval(L"log.join(',')"); }

    // Parent of the view; TearDown destroys it after the view.
    HWND parent_ = nullptr;
    WkeViewHandle view_ = nullptr;
    Finish finish_;
    // Replaced by each Load and reset between cases, so every page is served by its own server.
    std::unique_ptr<httptest::Server> server_;
};

// Puts kHead first, so log and its dcl and load listeners exist before any of the page's own
// scripts run.
File Html(std::string body) { return File{kHead + body, "text/html; charset=utf-8"}; }
File Js(std::string body, int delayMs = 0) { return File{std::move(body), "application/javascript", delayMs}; }

// One table row: a label for SCOPED_TRACE, the files to serve, and the log expected once the page
// has loaded.
struct OrderCase {
    const char* name;
    Site site;
    const wchar_t* expected;
};

TEST_F(ScriptLoading, ScriptsRunInTheOrderOfTheStandard) {
    // Expected logs end with dcl and load, pushed by kHead's listeners; the style-sheet case
    // writes its own head without them, so it expects only the width.
    const OrderCase cases[] = {
        {"a blocking script, then inline script that uses it",
         {{"/page.html", Html("<script src='lib.js'></script><script>log.push(typeof lib.v)</script></head><body>"
                              "</body></html>")},
          {"/lib.js", Js("var lib = {v: 1}; log.push('lib');")}},
         L"lib,number,dcl,load"},
        {"a slow blocking script still comes before the inline script after it",
         {{"/page.html", Html("<script>log.push('before')</script><script src='slow.js'></script>"
                              "<script>log.push('after ' + typeof slow)</script>")},
          {"/slow.js", Js("var slow = 1; log.push('slow');", 600)}},
         L"before,slow,after number,dcl,load"},
        {"defer scripts run in document order after parsing, before DOMContentLoaded",
         {{"/page.html", Html("<script defer src='d1.js'></script><script defer src='d2.js'></script>"
                              "<script>log.push('inline ' + document.readyState)</script><p>text</p>")},
          {"/d1.js", Js("log.push('d1 ' + document.readyState);", 400)},
          {"/d2.js", Js("log.push('d2');")}},
         L"inline loading,d1 interactive,d2,dcl,load"},
        {"an async script runs when it arrives; the load event waits for it",
         {{"/page.html", Html("<script async src='a.js'></script><script>log.push('inline')</script>")},
          {"/a.js", Js("log.push('async');", 400)}},
         L"inline,dcl,async,load"},
        {"inserted scripts are async unless async = false, which keeps insertion order",
         {{"/page.html",
           Html("<script>function add(src, ordered) { var s = document.createElement('script');"
                " if (ordered) s.async = false; s.src = src; document.head.appendChild(s); }"
                "log.push(document.createElement('script').async);"
                "add('o-slow.js', true); add('o-fast.js', true);</script>"
                "<script>add('a-slow.js', false); add('a-fast.js', false);</script>"
                "<script>var inline = document.createElement('script'); inline.text = \"log.push('inserted inline')\";"
                "document.body ? 0 : document.head.appendChild(inline); log.push('after inline');</script>")},
          {"/o-slow.js", Js("log.push('o-slow');", 500)},
          {"/o-fast.js", Js("log.push('o-fast');")},
          {"/a-slow.js", Js("log.push('a-slow');", 900)},
          {"/a-fast.js", Js("log.push('a-fast');")}},
         L"true,inserted inline,after inline,dcl,a-fast,o-slow,o-fast,a-slow,load"},
        {"document.write during parsing, with a written external script",
         {{"/page.html",
           Html("<script>document.write('<p id=\"w\">written</p><script src=\"w.js\"><\\/script>"
                "<script>log.push(\"after \" + typeof w)<\\/script>');"
                "log.push('write returned ' + !!document.getElementById('w'));</script>"
                "<script>log.push('next ' + document.getElementsByTagName('p').length)</script>")},
          {"/w.js", Js("var w = 1; log.push('w');", 200)}},
         L"write returned true,w,after number,next 1,dcl,load"},
        {"document.write from an async script neither writes nor wipes the page",
         {{"/page.html", Html("<script async src='aw.js'></script><p id='keep'>keep</p>")},
          {"/aw.js", Js("document.write('<p id=\"x\">x</p>');"
                        "log.push('async ' + !!document.getElementById('x') + ' ' + !!document.getElementById('keep'));",
                        200)}},
         L"dcl,async false true,load"},
        {"document.readyState from loading through interactive to complete",
         {{"/page.html",
           Html("<script>log.push(document.readyState);"
                "document.onreadystatechange = function () { log.push('rs ' + document.readyState); };"
                "document.addEventListener('DOMContentLoaded', function () { log.push(document.readyState); });"
                "window.addEventListener('load', function () { log.push(document.readyState); });</script>")}},
         L"loading,rs interactive,dcl,interactive,rs complete,load,complete"},
        {"nomodule and unknown types are not run",
         {{"/page.html",
           Html("<script nomodule>log.push('nomodule')</script><script type='text/template'>log.push('tpl')</script>"
                "<script type='application/json'>{\"a\": 1}</script><script language='javascript'>log.push('lang')"
                "</script><script type=' text/javascript '>log.push('typed')</script>")}},
         L"lang,typed,dcl,load"},
        {"a missing script fires error and parsing goes on",
         {{"/page.html",
           Html("<script src='missing.js' onerror=\"log.push('error ' + event.type)\" onload=\"log.push('loaded')\">"
                "</script><script src='ok.js' onload=\"log.push('load ok')\"></script><script>log.push('went on')"
                "</script>")},
          {"/ok.js", Js("log.push('ok');")}},
         L"error error,ok,load ok,went on,dcl,load"},
        {"document.currentScript names the running script",
         {{"/page.html",
           Html("<script id='inline'>log.push(document.currentScript.id)</script><script id='ext' src='cs.js'>"
                "</script><script>window.onload = function () { log.push('then ' + document.currentScript); }"
                "</script>")},
          {"/cs.js", Js("log.push(document.currentScript.id);")}},
         L"inline,ext,dcl,load,then null"},
        {"microtasks run after each script, before the next one",
         {{"/page.html",
           Html("<script>log.push('a'); queueMicrotask(function () { log.push('micro'); });"
                "Promise.resolve().then(function () { log.push('promise'); }); log.push('b');</script>"
                "<script>log.push('next')</script>")}},
         L"a,b,micro,promise,next,dcl,load"},
        {"a style sheet before a script is applied before it runs",
         {{"/page.html",
           File{"<!DOCTYPE html><html><head><script>var log = [];</script>"
                "<link rel='stylesheet' href='slow.css'></head><body><div id='box'>x</div><script>"
                "log.push(document.getElementById('box').getBoundingClientRect().width);</script></body></html>",
                "text/html"}},
          {"/slow.css", File{"#box { width: 123px; }", "text/css", 400}}},
         L"123"},
    };
    // Cases run one after another in the same view, each on a new server.
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset WaitLoaded would return at once on the count left by the previous
        // case.
        finish_ = {};
        Load(c.site);
        // Stops the loop at the first case whose page never finishes loading.
        ASSERT_TRUE(WaitLoaded());
        // An async script may still be on its way when loading finishes only if the page lies: it may not.
        EXPECT_EQ(Log(), c.expected);
        // Stops this case's server and joins its threads before the next case loads.
        server_.reset();
    }
}

// The server holds slow.js for 1500 ms; while it waits, the test checks that the view still
// answers script and the thread still runs timers.
TEST_F(ScriptLoading, ASlowScriptHoldsTheParserButNotTheUserInterfaceThread) {
    Load({{"/page.html", Html("<script>log.push('before')</script><script src='slow.js'></script>"
                              "<p id='late'>late</p><script>log.push('after')</script>")},
          {"/slow.js", Js("log.push('slow');", 1500)}});
    // While the server holds the script, the thread runs messages and the page answers script.
    ASSERT_TRUE(PumpUntil([&] { return Eval(L"typeof log === 'undefined' ? '' : log.join(',')") == L"before"; },
                          5000));
    // Waiting another 300 ms after "before" appears shows the parser is held at the script rather
    // than merely slow.
    uitest::PumpFor(300);
    EXPECT_EQ(Log(), L"before") << "nothing after the blocking script has run";
    EXPECT_EQ(Eval(L"document.readyState + ' ' + !!document.getElementById('late')"), L"loading false")
        << "the parser waits at the script";
    g_ticks = 0;
    // A windowless thread timer every 20 ms; it can fire only if the thread keeps pumping messages
    // during the 1500 ms delay.
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, Tick);
    // The result is not asserted here; the log check below shows whether the page finished.
    PumpUntil([&] { return finish_.count > 0; }, 15000);
    KillTimer(nullptr, timer);
    // More than 3 ticks of 20 ms means the thread handled its own messages for at least about 60
    // ms while the script was held.
    EXPECT_GT(g_ticks.load(), 3) << "the thread's own timer kept ticking while the script was on its way";
    EXPECT_EQ(Log(), L"before,slow,after,dcl,load");
}

// An onerror handler and an error listener each log every uncaught error, and an
// unhandledrejection listener logs rejections that nothing catches.
TEST_F(ScriptLoading, UncaughtErrorsReachOnerrorErrorEventsAndTheConsole) {
    Load({{"/page.html",
           File{"<!DOCTYPE html>\n<html><head><script>var log = [];\n"
           "window.onerror = function (message, source, line, column, error) {\n"
           "  log.push('onerror ' + message + ' ' + source.split('/').pop() + ':' + line + ' ' + (error instanceof Error));\n"
           "};\n"
           "window.addEventListener('error', function (e) { log.push('event ' + e.lineno + ' ' + e.error.message); });\n"
           "window.addEventListener('unhandledrejection', function (e) { log.push('unhandled ' + e.reason); });\n"
           "</script>\n"
           "<script src='bad.js'></script>\n"
           "<script>\n"
           "  var fine = 1;\n"
           "  missingFunction();\n"
           "</script>\n"
           "<script>Promise.reject('r1'); Promise.reject('r2').catch(function () {}); log.push('on');</script>\n"
           "</head></html>",
                "text/html"}},
          {"/bad.js", Js("var x = 1;\nthrow new Error('bad');\n")}});
    ASSERT_TRUE(WaitLoaded());
    EXPECT_EQ(Log(),
              L"onerror Uncaught Error: bad bad.js:2 true,event 2 bad,"
              L"onerror Uncaught ReferenceError: get missingFunction: undefined variable page.html:12 true,"
              L"event 12 get missingFunction: undefined variable,on,unhandled r1");
    // Every uncaught error also goes to the console with its source and line.
    bool sawBad = false, sawInline = false;
    // Console lines are formatted by OnConsole as "text @url:line", so ends_with checks the source
    // file and line together.
    for (const std::wstring& m : finish_.console) {
        sawBad |= m.find(L"Error: bad") != std::wstring::npos && m.ends_with(L"/bad.js:2");
        sawInline |= m.find(L"missingFunction") != std::wstring::npos && m.ends_with(L"/page.html:12");
    }
    EXPECT_TRUE(sawBad);
    EXPECT_TRUE(sawInline);
}

// Timers of 80, 20 and 40 ms are armed while the script busy-waits 200 ms, so all three are past
// due when the thread is free again.
TEST_F(ScriptLoading, TimersThatExpireTogetherRunInTheOrderTheyWereDue) {
    // The script keeps the thread until both timers are past due: the system then
    // hands them over together, the one armed first (due last) possibly first.
    Load({{"/page.html", Html("<script>var t0 = Date.now();"
                              "setTimeout(function () { log.push('due last'); }, 80);"
                              "setTimeout(function () { log.push('due first'); }, 20);"
                              "setTimeout(function () { log.push('due second'); }, 40);"
                              "while (Date.now() - t0 < 200) {}</script>")}});
    ASSERT_TRUE(WaitLoaded());
    // The timers fire after load, so wait for the last one, printing the log if it never shows up.
    ASSERT_TRUE(PumpUntil([&] { return Log().find(L"due last") != std::wstring::npos; }, 5000)) << Log();
    // Order by due time (20, 40, 80 ms), not by the order they were armed.
    EXPECT_EQ(Log(), L"dcl,load,due first,due second,due last");
}

// document.write is called from a timer after onload, when parsing is over, and must replace the
// whole document.
TEST_F(ScriptLoading, WritingAfterTheLoadReplacesTheDocument) {
    Load({{"/page.html",
           Html("<p id='old'>old</p><script>window.onload = function () { setTimeout(function () {"
                "document.write('<title>replaced</title><p id=\"new\">new</p>'); document.close();"
                "log.push(!!document.getElementById('old') + ' ' + !!document.getElementById('new'));"
                "}, 0); };</script>")}});
    ASSERT_TRUE(WaitLoaded());
    // The write runs in a timer after onload; 'false true' means the old paragraph is gone and the
    // new one is there.
    ASSERT_TRUE(PumpUntil([&] { return Log().find(L"false true") != std::wstring::npos; }, 5000)) << Log();
    EXPECT_EQ(Eval(L"document.title"), L"replaced");
}

// What bad pages do to the loading order: each ends loaded, with the rest of the page run.
TEST_F(ScriptLoading, BadScriptsLeaveThePageGoing) {
    std::string binary;
    // 4096 bytes, each the low byte of i * 7919, served below as a script body with a binary type.
    for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 7919) & 0xFF));
    // Each page misuses scripts in some way; every expected log shows the rest of the page still
    // ran and both load events fired.
    const OrderCase cases[] = {
        {"document.write in a loop",
         {{"/page.html", Html("<script>for (var i = 0; i < 20000; i++) document.write('<b>' + i + '</b>');</script>"
                              "<script>log.push(document.getElementsByTagName('b').length)</script>")}},
         L"20000,dcl,load"},
        {"2000 nested script insertions (the README has 10^4, which take seconds)",
         {{"/page.html",
           Html("<script>var depth = 0; function insert(n) { if (n === 0) return;"
                " var s = document.createElement('script'); s.text = 'depth++; insert(' + (n - 1) + ')';"
                " document.head.appendChild(s); } insert(2000);</script>"
                "<script>log.push('parsed')</script>")}},
         L"parsed,dcl,load"},
        {"a script served as an image",
         {{"/page.html", Html("<script src='pic.js' onerror=\"log.push('refused')\"></script><script>log.push('on')"
                              "</script>")},
          {"/pic.js", File{"log.push('ran');", "image/png"}}},
         L"refused,on,dcl,load"},
        {"a script served as binary",
         {{"/page.html", Html("<script src='bin.js' onload=\"log.push('loaded')\"></script><script>log.push('on')"
                              "</script>")},
          {"/bin.js", File{binary, "application/octet-stream"}}},
         L"loaded,on,dcl,load"},
        {"a script that writes a script that writes itself again",
         {{"/page.html",
           Html("<script>var n = 0; function again() { if (++n < 200) document.write("
                "'<script>again()<\\/script>'); } again();</script><script>log.push(n)</script>")}},
         L"200,dcl,load"},
    };
    // The same loop as the order test, plus a check that the view still evaluates script after
    // each bad page.
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        finish_ = {};
        Load(c.site);
        ASSERT_TRUE(WaitLoaded());
        EXPECT_EQ(Log(), c.expected);
        // A plain sum that must still come back as "2" once the page is done.
        EXPECT_EQ(Eval(L"String(1 + 1)"), L"2");
        server_.reset();
    }
    // The nested insertions all ran, past the depth at which each goes as a task of its own.
    Load({{"/page.html", Html("<script>var depth = 0; function insert(n) { if (n === 0) return;"
                              " var s = document.createElement('script'); s.text = 'depth++; insert(' + (n - 1) + ')';"
                              " document.head.appendChild(s); } insert(2000);</script>")}});
    finish_ = {};
    ASSERT_TRUE(WaitLoaded());
    // Waits until depth reaches 2000, meaning every one of the nested insertions ran, printing the
    // depth it got to if it falls short.
    EXPECT_TRUE(PumpUntil([&] { return Eval(L"String(depth)") == L"2000"; }, 10000)) << Eval(L"String(depth)");
}

}  // namespace
