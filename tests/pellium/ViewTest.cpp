// Pellium.dll itself, loaded as the program loads it and driven through the
// entry table: web windows, notifications, strings, painting and loading
// against a real HTTP server on 127.0.0.1.
#include "wke/Wke.h"

#include "TestHttpServer.h"
#include "tests/support/PointerInput.h"
#include "tests/support/ProcessCounts.h"
#include "tests/support/UiTestSupport.h"

#include "PelliumSuite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using httptest::HttpReply;
using httptest::HttpRequest;
using httptest::Reply;
using uitest::PumpUntil;

namespace {

// What the notifications of one view reported, in order.
struct Recorder {
    std::vector<std::wstring> events;
    std::wstring title;
    std::wstring finishedUrl;
    std::wstring failedReason;
    int finished = 0;
    int destroyed = 0;
    wkeLoadingResult result = WKE_LOADING_CANCELED;
    DWORD thread = 0;
    bool wrongThread = false;
    bool destroyInFinish = false;

    void Note(std::wstring e) {
        if (GetCurrentThreadId() != thread) wrongThread = true;
        events.push_back(std::move(e));
    }
};

// Calls wkeGetStringW twice and substitutes "(null)" when it gives no text, so a missing string
// shows up in the recorded events instead of building a std::wstring from a null pointer.
std::wstring Text(wkeString s) { return wkeGetStringW(s) ? wkeGetStringW(s) : L"(null)"; }

// Stores the text before recording it, so rec_.title always holds the most recent title, while
// events keeps every one in order.
void WKE_CALL_TYPE OnTitle(WkeViewHandle, void* p, wkeString title) {
    auto* r = static_cast<Recorder*>(p);
    r->title = Text(title);
    r->Note(L"title " + r->title);
}

void WKE_CALL_TYPE OnUrl(WkeViewHandle, void* p, wkeString url) { static_cast<Recorder*>(p)->Note(L"url " + Text(url)); }

// Every field is written before Note and before the optional destroy, so a test can still read the
// URL, reason and result after the view has gone. The result is logged as its number; the HTTP
// load test expects "finish 0" for a load that reports WKE_LOADING_SUCCEEDED.
void WKE_CALL_TYPE OnFinish(WkeViewHandle view, void* p, wkeString url, wkeLoadingResult result, wkeString reason) {
    auto* r = static_cast<Recorder*>(p);
    r->finishedUrl = Text(url);
    r->failedReason = Text(reason);
    r->result = result;
    ++r->finished;
    r->Note(L"finish " + std::to_wstring(result));
    // Destroys the view from inside its own finish notification, so the engine has to survive
    // being torn down while it is still delivering that call.
    if (r->destroyInFinish) wkeDestroyWebWindow(view);
}

void WKE_CALL_TYPE OnDestroy(WkeViewHandle, void* p) {
    auto* r = static_cast<Recorder*>(p);
    ++r->destroyed;
    r->Note(L"destroy");
}

// Each test gets a shown STATIC host window to parent its web windows and a Recorder tied to the
// thread that runs the test.
class PelliumView : public PelliumSuite {
protected:
    void SetUp() override {
        // WS_CLIPCHILDREN keeps the host from painting over the child web windows. SW_SHOWNA shows
        // the host without activating it.
        parent_ = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 10, 10, 420, 320,
                                  nullptr, nullptr, nullptr, nullptr);
        ShowWindow(parent_, SW_SHOWNA);
        // Note compares against this id, so any notification that arrives on a thread other than
        // the test's sets wrongThread.
        rec_.thread = GetCurrentThreadId();
    }
    // Destroying the host also takes down any web window a test left alive. The short pump then
    // lets notifications caused by that still arrive before wrongThread is checked.
    void TearDown() override {
        if (parent_) DestroyWindow(parent_);
        uitest::PumpFor(10);
        EXPECT_FALSE(rec_.wrongThread) << "a notification arrived on another thread";
    }

    // The four notifications are registered only when creation succeeded, all sharing &rec_. A
    // control window needs the host as its parent; see the null-parent check in the first test.
    WkeViewHandle MakeWindow(int w = 400, int h = 300) {
        WkeViewHandle v = wkeCreateWebWindow(WKE_WINDOW_TYPE_CONTROL, parent_, 0, 0, w, h);
        if (v) {
            wkeOnTitleChanged(v, OnTitle, &rec_);
            wkeOnURLChanged(v, OnUrl, &rec_);
            wkeOnLoadingFinish(v, OnFinish, &rec_);
            wkeOnWindowDestroy(v, OnDestroy, &rec_);
        }
        return v;
    }

    // count is the running total since the recorder was last reset, not a count of new loads, so
    // callers pass 1, 2, 3 and so on as loads finish. The function returns false after 15 s, and
    // callers ASSERT on that.
    bool WaitFinished(int count = 1) {
        return PumpUntil([&] { return rec_.finished >= count; }, 15000);
    }

    HWND parent_ = nullptr;
    Recorder rec_;
};

TEST_F(PelliumView, WebWindowIsAChildOfItsOwnClassThatFollowsShowMoveAndSize) {
    WkeViewHandle v = MakeWindow(200, 100);
    ASSERT_NE(v, nullptr);
    HWND w = wkeGetWindowHandle(v);
    ASSERT_TRUE(IsWindow(w));
    wchar_t cls[64];
    GetClassNameW(w, cls, 64);
    EXPECT_STREQ(cls, L"PelliumWebWindow");
    EXPECT_EQ(GetParent(w), parent_);
    EXPECT_TRUE(GetWindowLongW(w, GWL_STYLE) & WS_CHILD);
    // A new web window starts hidden; only wkeShowWindow makes it visible.
    EXPECT_FALSE(IsWindowVisible(w)) << "hidden until shown";
    EXPECT_EQ(wkeGetWidth(v), 200);
    EXPECT_EQ(wkeGetHeight(v), 100);

    wkeShowWindow(v, true);
    EXPECT_TRUE(IsWindowVisible(w));
    // After the move, GetWindowRect gives screen coordinates. MapWindowPoints turns both corners
    // into the host's client coordinates, so left and top can be compared with 5 and 6.
    wkeMoveWindow(v, 5, 6, 300, 150);
    RECT rc;
    GetWindowRect(w, &rc);
    MapWindowPoints(nullptr, parent_, reinterpret_cast<POINT*>(&rc), 2);
    EXPECT_EQ(rc.left, 5);
    EXPECT_EQ(rc.top, 6);
    // Width and height are read back from the view, not the HWND, so this checks that a window
    // resize also resizes the view.
    EXPECT_EQ(wkeGetWidth(v), 300) << "the view follows its window's size";
    EXPECT_EQ(wkeGetHeight(v), 150);
    wkeShowWindow(v, false);
    EXPECT_FALSE(IsWindowVisible(w));

    // With no parent, a control-type web window is refused and the call returns null.
    EXPECT_EQ(wkeCreateWebWindow(WKE_WINDOW_TYPE_CONTROL, nullptr, 0, 0, 10, 10), nullptr)
        << "a control needs a parent";
    wkeDestroyWebWindow(v);
}

TEST_F(PelliumView, DestroyNotifiesOnceAndLeavesAStaleHandleHarmless) {
    // Three ways a web window ends: the entry, its own window going, its parent going.
    for (int way = 0; way < 3; ++way) {
        // Each round starts from a fresh recorder. Its thread id has to be set again because
        // assigning Recorder{} clears it to 0.
        rec_ = Recorder{};
        rec_.thread = GetCurrentThreadId();
        WkeViewHandle v = MakeWindow();
        ASSERT_NE(v, nullptr);
        HWND w = wkeGetWindowHandle(v);
        if (way == 0) wkeDestroyWebWindow(v);
        if (way == 1) DestroyWindow(w);
        if (way == 2) {
            // The host's destruction takes the child web window with it. parent_ is cleared so
            // TearDown does not destroy the host a second time.
            DestroyWindow(parent_);
            parent_ = nullptr;
        }
        // Checked with no pumping in between, so the destroy notification has to have arrived
        // synchronously within the call that ended the window.
        EXPECT_EQ(rec_.destroyed, 1) << "way " << way;
        EXPECT_FALSE(IsWindow(w));
        // The handle is stale now: every entry answers neutrally.
        wkeDestroyWebWindow(v);
        wkeLoadURLW(v, L"http://127.0.0.1:1/");
        EXPECT_EQ(wkeGetWindowHandle(v), nullptr);
        EXPECT_EQ(wkeGetWidth(v), 0);
        EXPECT_EQ(wkeRunJSW(v, L"1"), 0);
        EXPECT_EQ(rec_.destroyed, 1);
    }
    // Recreates the host window that the last round destroyed, and resets the recorded thread, so
    // the fixture ends as it began.
    SetUp();
}

TEST_F(PelliumView, ClosingAsksTheClosingHandlerFirst) {
    WkeViewHandle v = MakeWindow();
    // Static because the handler is a captureless lambda converted to a plain function pointer, so
    // it can only reach state that is not captured.
    static bool allow;
    wkeOnWindowClosing(v, [](WkeViewHandle, void*) -> bool { return allow; }, nullptr);
    HWND w = wkeGetWindowHandle(v);
    allow = false;
    // SendMessageW runs the window procedure before returning, so the checks that follow see the
    // closing handler's answer. Returning false leaves the window alive and sends no destroy
    // notification.
    SendMessageW(w, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(w));
    EXPECT_EQ(rec_.destroyed, 0);
    allow = true;
    SendMessageW(w, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(rec_.destroyed, 1);
}

TEST_F(PelliumView, RepaintsOnlyWhatChangedAndZoomTakesSensibleFactors) {
    WkeViewHandle v = MakeWindow();
    wkeShowWindow(v, true);
    // The first query after creation reports work to do. The loop below then proves that repeated
    // queries stay false while nothing changes.
    EXPECT_TRUE(wkeRepaintAllNeeded()) << "a new view has never been painted";
    EXPECT_FALSE(wkeIsDirty(v));
    for (int i = 0; i < 1000; ++i) ASSERT_FALSE(wkeRepaintAllNeeded()) << "nothing changed";

    // Each case sets a factor, then checks the factor read back and whether a repaint became due.
    // Trace: 1.5 is new, so it is taken and needs a repaint. 1.5 again changes nothing. Zero,
    // negative, NaN and infinity are refused, leaving 1.5 and no repaint. Finally 1.0 is taken and
    // repaints.
    struct Case {
        float set;
        float expected;
        bool repaint;
    } cases[] = {
        {1.5f, 1.5f, true}, {1.5f, 1.5f, false}, {0.0f, 1.5f, false}, {-2.0f, 1.5f, false},
        {NAN, 1.5f, false}, {INFINITY, 1.5f, false}, {1.0f, 1.0f, true},
    };
    for (const auto& c : cases) {
        wkeSetZoomFactor(v, c.set);
        EXPECT_EQ(wkeGetZoomFactor(v), c.expected) << c.set;
        EXPECT_EQ(wkeRepaintAllNeeded(), c.repaint) << c.set;
    }
    // A resize makes a repaint due even though the zoom is unchanged.
    wkeResize(v, 120, 80);
    EXPECT_TRUE(wkeRepaintAllNeeded());
    // Marking the view dirty makes exactly one query report a repaint; the second query right
    // after returns false again.
    wkeSetDirty(v, true);
    EXPECT_TRUE(wkeIsDirty(v));
    EXPECT_TRUE(wkeRepaintAllNeeded());
    EXPECT_FALSE(wkeRepaintAllNeeded());
    wkeDestroyWebWindow(v);
}

TEST_F(PelliumView, PaintCopiesTheViewIntoACallersBufferWithinBounds) {
    // A view created without a window, so painting happens only through wkePaint into the caller's
    // buffer.
    WkeViewHandle v = wkeCreateWebView();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(wkeGetWindowHandle(v), nullptr) << "a view without a window";
    wkeResize(v, 20, 10);
    // 30 x 30 pixels filled with a marker value, so any pixel wkePaint did not write still holds
    // it.
    std::vector<std::uint32_t> buf(30 * 30, 0x12345678u);
    // The destination is a 20 x 10 rectangle at (25,25) in a 30-wide, 30-high buffer, so only
    // columns 25 to 29 and rows 25 to 29 exist. Index row*30+col gives 775 for the first pixel
    // written and 899 for the buffer's last pixel; 745 is the row above, which must keep the
    // marker.
    wkePaint(v, buf.data(), 30, 30, 25, 25, 20, 10, 0, 0, true);  // clipped to 5 x 5
    EXPECT_EQ(buf[25 * 30 + 25], 0xFFFFFFFFu) << "a blank page is white";
    EXPECT_EQ(buf[29 * 30 + 29], 0xFFFFFFFFu);
    EXPECT_EQ(buf[24 * 30 + 25], 0x12345678u) << "nothing outside the rectangle";
    // With the view shifted by -50,-50, none of its content falls inside the target rectangle.
    // buf[0] keeps the marker.
    wkePaint(v, buf.data(), 30, 30, 0, 0, 100, 100, -50, -50, false);  // nothing of the view there
    EXPECT_EQ(buf[0], 0x12345678u);
    wkePaint(v, nullptr, 30, 30, 0, 0, 10, 10, 0, 0, true);  // no buffer: nothing happens
    wkeDestroyWebView(v);
    // After destruction the handle is stale, and the width query answers 0.
    EXPECT_EQ(wkeGetWidth(v), 0);
}

TEST_F(PelliumView, StringHandlesCopyWhatTheyAreGiven) {
    WkeViewHandle v = MakeWindow();
    // Static so the captureless title handler can hand its result back to the test body.
    static std::wstring seen;
    wkeOnTitleChanged(
        v,
        [](WkeViewHandle, void*, wkeString s) {
            std::wstring text = L"abcdef";
            // Only the first 3 characters are taken, so "abc" is stored. Overwriting text
            // afterwards does not change what the handle reads.
            wkeSetStringW(s, text.c_str(), 3);
            text = L"zzzzzz";  // the handle holds its own copy
            seen = wkeGetStringW(s);
            wkeSetStringW(s, L"", 0);
            // After an empty set, both the wide and the narrow getters give empty text, so the
            // expected record is "abc||0".
            seen += L"|" + std::wstring(wkeGetStringW(s)) + L"|" + std::to_wstring(std::strlen(wkeGetString(s)));
        },
        nullptr);
    // A page with a title fires the title notification, which runs the handler above.
    wkeLoadHTMLW(v, L"<title>t</title>");
    EXPECT_TRUE(PumpUntil([] { return !seen.empty(); }));
    EXPECT_EQ(seen, L"abc||0");
    // Asking a null handle for its text gives an empty string, not a null pointer.
    EXPECT_STREQ(wkeGetStringW(nullptr), L"");
    wkeDestroyWebWindow(v);
}

TEST_F(PelliumView, LoadsOverHttpWithoutBlockingAndNotifiesOnTheUiThread) {
    // A manual-reset event, created unsignalled. The handler for /slow waits on it for up to 10 s,
    // so the load stays in flight until SetEvent below.
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    httptest::Server server([release](const HttpRequest& r) -> HttpReply {
        if (r.target == "/slow") WaitForSingleObject(release, 10000);
        // The title holds two spaces between its words, and the checks below expect one, so the
        // title reaches the notification and the getters with the whitespace run collapsed. The
        // body echoes the User-Agent header it received.
        return {Reply(200, "<html><head><title>Served  page</title></head><body>" + r.Header("User-Agent") +
                                  "</body></html>")};
    });
    WkeViewHandle v = MakeWindow();
    wkeSetUserAgentW(v, L"Quorvex-client-v3.0.1-TAG");
    const ULONGLONG start = GetTickCount64();
    wkeLoadURLW(v, server.Url("/slow").c_str());
    // The server is holding the reply for up to 10 s, so returning within 2 s shows wkeLoadURLW
    // only starts the load.
    EXPECT_LT(GetTickCount64() - start, 2000u) << "the load runs off the user-interface thread";
    EXPECT_TRUE(wkeIsLoading(v));
    EXPECT_FALSE(wkeIsLoadingCompleted(v));
    uitest::PumpFor(50);
    // After 50 ms of pumping nothing has finished, because the server is still blocked on the
    // event.
    EXPECT_EQ(rec_.finished, 0);
    SetEvent(release);
    ASSERT_TRUE(WaitFinished());
    EXPECT_EQ(rec_.result, WKE_LOADING_SUCCEEDED);
    EXPECT_EQ(rec_.finishedUrl, server.Url("/slow"));
    EXPECT_EQ(rec_.title, L"Served page");
    EXPECT_STREQ(wkeGetTitleW(v), L"Served page");
    EXPECT_STREQ(wkeGetTitle(v), "Served page");
    EXPECT_TRUE(wkeIsLoadingSucceeded(v));
    EXPECT_TRUE(wkeIsDocumentReady(v));
    EXPECT_FALSE(wkeIsLoading(v));
    EXPECT_EQ(server.Requests().back().Header("User-Agent"), "Quorvex-client-v3.0.1-TAG");
    // The title comes before the end of the load, as the page appears.
    ASSERT_GE(rec_.events.size(), 2u);
    EXPECT_EQ(rec_.events[rec_.events.size() - 2], L"title Served page");
    EXPECT_EQ(rec_.events.back(), L"finish 0");
    CloseHandle(release);
    wkeDestroyWebWindow(v);
}

TEST_F(PelliumView, FailedLoadsReportWhy) {
    httptest::Server server([](const HttpRequest& r) -> HttpReply {
        // A redirect that points at itself never ends, so the view has to give up on its own.
        if (r.target == "/loop") return {Reply(301, "", "Location: /loop\r\n")};
        return {Reply(500, "<title>oops</title>")};
    });
    // The temporary server ends when the lambda returns, leaving only its address; the case that
    // uses it expects a connect failure.
    const std::wstring nobody = [] {
        httptest::Server gone([](const HttpRequest&) { return HttpReply{}; });
        return gone.Url("/");
    }();
    // reason only has to appear somewhere in the reported text, so the message around it is free.
    struct Case {
        std::wstring url;
        const wchar_t* reason;
    } cases[] = {
        {server.Url("/error"), L"HTTP 500"},
        {server.Url("/loop"), L"too many redirects"},
        {nobody, L"connect"},
        {L"C:\\no\\such\\file.html", L"cannot open"},
        {L"mailto:x@y", L"unsupported"},
    };
    WkeViewHandle v = MakeWindow();
    // Running count of finished loads across all cases, matched to WaitFinished's cumulative
    // count.
    int n = 0;
    for (const auto& c : cases) {
        wkeLoadURLW(v, c.url.c_str());
        ASSERT_TRUE(WaitFinished(++n)) << c.url;
        EXPECT_EQ(rec_.result, WKE_LOADING_FAILED) << c.url;
        // On failure the message shows the whole reason that was reported, to help see what the
        // view actually said.
        EXPECT_NE(rec_.failedReason.find(c.reason), std::wstring::npos) << c.url << L": " << rec_.failedReason;
        EXPECT_TRUE(wkeIsLoadingFailed(v));
        EXPECT_TRUE(wkeIsLoadingCompleted(v));
    }
    wkeDestroyWebWindow(v);
}

TEST_F(PelliumView, KeepsCookiesInTheCurrentDirectoryOnlyWhileEnabled) {
    httptest::Server server([](const HttpRequest& r) -> HttpReply {
        // Every reply sets visit=1, and the title echoes any Cookie header the request carried, so
        // a page's title shows what cookies were sent with it.
        return {Reply(200, "<title>" + r.Header("Cookie") + "</title>", "Set-Cookie: visit=1; Path=/\r\n")};
    });
    // Starts with no cookie file in the current directory, so nothing from an earlier run is sent.
    DeleteFileW(L"cookies.dat");
    WkeViewHandle v = MakeWindow();
    EXPECT_TRUE(wkeIsCookieEnabled(v)) << "enabled by default";
    // Disabled before the first load, so that load's Set-Cookie must leave no file behind and no
    // cookie in the view.
    wkeSetCookieEnabled(v, false);
    wkeLoadURLW(v, server.Url("/").c_str());
    ASSERT_TRUE(WaitFinished(1));
    EXPECT_EQ(GetFileAttributesW(L"cookies.dat"), INVALID_FILE_ATTRIBUTES) << "none stored while disabled";
    EXPECT_STREQ(wkeGetCookieW(v), L"");

    wkeSetCookieEnabled(v, true);
    wkeLoadURLW(v, server.Url("/").c_str());
    ASSERT_TRUE(WaitFinished(2));
    EXPECT_NE(GetFileAttributesW(L"cookies.dat"), INVALID_FILE_ATTRIBUTES);
    EXPECT_STREQ(wkeGetCookieW(v), L"visit=1");
    // The reload is the first request after visit=1 was stored, so its title shows the cookie came
    // back.
    wkeReload(v);
    ASSERT_TRUE(WaitFinished(3));
    EXPECT_EQ(rec_.title, L"visit=1") << "sent back on the next load";

    DeleteFileW(L"cookies.dat");  // as the program does: the engine forgets them
    wkeReload(v);
    ASSERT_TRUE(WaitFinished(4));
    EXPECT_EQ(rec_.title, L"");
    // Removes the file the last reload may have written, so later tests start clean.
    DeleteFileW(L"cookies.dat");
    wkeDestroyWebWindow(v);
}

TEST_F(PelliumView, LoadsFilesAndMarkupAndSurvivesItsOwnDestructionInANotification) {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    const std::wstring path = std::wstring(tmp) + L"pellium-view-test.html";
    // Written in binary so the bytes land on disk exactly as given, with no newline translation.
    std::ofstream(std::filesystem::path(path), std::ios::binary) << "<title>caf\xC3\xA9 on disk</title>";
    WkeViewHandle v = MakeWindow();
    wkeLoadFileW(v, path.c_str());
    ASSERT_TRUE(WaitFinished(1));
    EXPECT_EQ(rec_.title, L"caf\xE9 on disk");
    EXPECT_TRUE(rec_.finishedUrl.starts_with(L"file:///")) << rec_.finishedUrl;

    // Text with leading spaces, passed to wkeLoadW, is expected to load as markup; the title check
    // proves it.
    wkeLoadW(v, L"  <title>markup</title>");
    ASSERT_TRUE(WaitFinished(2));
    EXPECT_EQ(rec_.title, L"markup");

    // From here OnFinish destroys the view itself. The checks that follow expect one destroy
    // notification and a stale handle, so the test needs no destroy call of its own.
    rec_.destroyInFinish = true;
    wkeLoadHTMLW(v, L"<title>last</title>");
    ASSERT_TRUE(WaitFinished(3));
    EXPECT_EQ(rec_.destroyed, 1);
    EXPECT_EQ(wkeGetWindowHandle(v), nullptr);
    DeleteFileW(path.c_str());
}

// Coming back to the address the view is on, by each way there is, leaves one
// entry for it: the page before it is one step back.
TEST_F(PelliumView, LoadsOfTheAddressTheViewIsOnKeepItsSingleHistoryEntry) {
    httptest::Server server([](const HttpRequest& r) -> HttpReply {
        // The title is the request target, so each page can be told apart.
        return {Reply(200, "<title>" + r.target + "</title>")};
    });
    WkeViewHandle v = MakeWindow();
    const std::wstring first = server.Url("/first"), second = server.Url("/second");
    int loads = 0;
    // Runs one way of starting a load, then waits for the next cumulative finish. It returns false
    // on timeout so the caller can ASSERT.
    const auto load = [&](const std::function<void()>& start) {
        start();
        return WaitFinished(++loads);
    };
    ASSERT_TRUE(load([&] { wkeLoadURLW(v, first.c_str()); }));
    ASSERT_TRUE(load([&] { wkeLoadURLW(v, second.c_str()); }));
    // Four ways of going to the address the view already shows. Each one must leave history at
    // first then second, with nothing forward.
    const struct {
        const char* way;
        std::function<void()> start;
    } ways[] = {
        {"the page's location.reload()", [&] { wkeRunJSW(v, L"location.reload()"); }},
        {"wkeReload", [&] { wkeReload(v); }},
        {"wkeLoadURLW of the same address", [&] { wkeLoadURLW(v, second.c_str()); }},
        {"the page's location.href = itself", [&] { wkeRunJSW(v, L"location.href = location.href"); }},
    };
    for (const auto& way : ways) {
        ASSERT_TRUE(load(way.start)) << way.way;
        EXPECT_EQ(rec_.finishedUrl, second) << way.way;
        EXPECT_TRUE(wkeCanGoBack(v)) << way.way;
        EXPECT_FALSE(wkeCanGoForward(v)) << way.way;
    }
    ASSERT_TRUE(load([&] { EXPECT_TRUE(wkeGoBack(v)); }));
    EXPECT_EQ(rec_.finishedUrl, first) << "one step back from the reloaded page is the page before it";
    EXPECT_FALSE(wkeCanGoBack(v));
    ASSERT_TRUE(load([&] { EXPECT_TRUE(wkeGoForward(v)); }));
    EXPECT_EQ(rec_.finishedUrl, second);
    EXPECT_FALSE(wkeCanGoForward(v));
    wkeDestroyWebWindow(v);
}

// Counts finishes through the context pointer and does nothing else, so it allocates nothing
// between heap readings.
void WKE_CALL_TYPE CountFinish(WkeViewHandle, void* count, wkeString, wkeLoadingResult, wkeString) {
    ++*static_cast<int*>(count);
}

// A page reloaded by its own script many times, as a person or a kiosk page
// would: what the view holds for it must not grow with the count. Each reload
// used to keep its address as a new history entry; those blocks, left between
// the pages' memory, also kept the heap from reusing it (about 6 KB a load of
// the product's main page). Counted on a view of its own with no recorder, so
// nothing but the engine allocates between the readings.
TEST_F(PelliumView, ReloadsOfAPageKeepTheHeapFlat) {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    // A long address makes each kept copy of it plain to see.
    const std::wstring path = std::wstring(tmp) + L"pellium-reload-" + std::wstring(120, L'r') + L".html";
    std::ofstream(std::filesystem::path(path), std::ios::binary)
        << "<html><head><title>reloaded</title><style>p { color: #345; margin: 2px }</style></head><body>"
           "<p>one</p><p>two</p><script>document.title = 'reloaded ' + document.getElementsByTagName('p').length;"
           "</script></body></html>";
    // Created directly instead of through MakeWindow, so no recorder callbacks add their own
    // allocations.
    WkeViewHandle v = wkeCreateWebWindow(WKE_WINDOW_TYPE_CONTROL, parent_, 0, 0, 300, 200);
    ASSERT_NE(v, nullptr);
    int finished = 0;
    wkeOnLoadingFinish(v, CountFinish, &finished);
    wkeLoadFileW(v, path.c_str());
    ASSERT_TRUE(PumpUntil([&] { return finished == 1; }, 15000));
    // Each reload waits for its own finish before the next starts. The trailing 20 ms pump lets
    // leftover messages run before a heap reading is taken.
    const auto reload = [&](int times) {
        for (int i = 0; i < times; ++i) {
            const int before = finished;
            wkeRunJSW(v, L"location.reload()");
            if (!PumpUntil([&] { return finished > before; }, 15000)) return false;
        }
        uitest::PumpFor(20);
        return true;
    };
    ASSERT_TRUE(reload(20));  // what the first loads make and keep (style and sheet caches)
    // The baseline is read after the 20 warm-up reloads, so caches filled by the first loads are
    // not counted as growth.
    const std::size_t before = soak::HeapBytesInUse();
    constexpr int kReloads = 100;
    ASSERT_TRUE(reload(kReloads));
    const std::size_t after = soak::HeapBytesInUse();
    // A copy of the address kept per load would be more than 30 KB here.
    EXPECT_LT(static_cast<double>(after) - static_cast<double>(before), 16 * 1024.0)
        << "heap bytes in use went from " << before << " to " << after << " over " << kReloads << " reloads";
    // The page's script sets the title from its paragraph count; the page has two paragraphs, so
    // the title ends as "reloaded 2".
    EXPECT_EQ(wkeGetTitleW(v), std::wstring(L"reloaded 2"));
    wkeDestroyWebWindow(v);
    DeleteFileW(path.c_str());
}

TEST_F(PelliumView, StopAndDestroyDuringALoadEndItQuietly) {
    httptest::Server server([](const HttpRequest&) -> HttpReply { return {"", true}; });
    WkeViewHandle v = MakeWindow();
    wkeLoadURLW(v, server.Url("/").c_str());
    // Stopping reports a canceled finish at once. It is checked with no pumping, so the
    // notification comes within wkeStopLoading itself.
    wkeStopLoading(v);
    EXPECT_EQ(rec_.finished, 1);
    EXPECT_EQ(rec_.result, WKE_LOADING_CANCELED);
    wkeLoadURLW(v, server.Url("/").c_str());
    // Destroyed while a second load is in flight. The 100 ms pump after it must bring no finish
    // for that load.
    wkeDestroyWebWindow(v);
    uitest::PumpFor(100);
    EXPECT_EQ(rec_.finished, 1) << "no notification after the view went";
}

// ---------------------------------------------------------------- script in pages

jsValue JS_CALL HostAdd(JScriptHandle es) {
    // Past the last argument a parameter is undefined.
    if (wkeJSParamType(es, wkeJSParamCount(es)) != JSTYPE_UNDEFINED) return wkeJSStringW(es, L"bad type");
    // Both arguments are converted to integers and added, so hostAdd(2, 3) gives 5.
    return wkeJSInt(wkeJSToInt(es, wkeJSParam(es, 0)) + wkeJSToInt(es, wkeJSParam(es, 1)));
}

TEST_F(PelliumView, EvaluatesInTheGlobalScopeAndBindsNativeFunctionsInEveryView) {
    // Bound once, before either view exists, and expected to be present in both the window view
    // and the windowless one.
    wkeJSBindFunction("hostAdd", HostAdd, 2);
    WkeViewHandle a = MakeWindow();
    WkeViewHandle b = wkeCreateWebView();
    // The windowless view reports into the same recorder, so WaitFinished(2) covers both pages.
    wkeOnLoadingFinish(b, OnFinish, &rec_);
    wkeLoadHTMLW(a, L"<title>a</title>");
    wkeLoadHTMLW(b, L"<title>b</title>");
    ASSERT_TRUE(WaitFinished(2));
    // The same checks run in each view. Each view has its own global object, so the title check
    // expects that view's own page.
    for (WkeViewHandle v : {a, b}) {
        JScriptHandle es = wkeGlobalExec(v);
        ASSERT_NE(es, nullptr);
        EXPECT_EQ(wkeJSToInt(es, wkeRunJSW(v, L"hostAdd(2, 3)")), 5);
        EXPECT_EQ(wkeJSToInt(es, wkeRunJSW(v, L"var kept = 7; kept * 6")), 42);
        EXPECT_EQ(wkeJSToInt(es, wkeRunJSW(v, L"kept")), 7) << "the page's global scope lasts between runs";
        EXPECT_STREQ(wkeJSToTempStringW(es, wkeRunJSW(v, L"document.title")), v == a ? L"a" : L"b");
        EXPECT_TRUE(wkeJSIsUndefined(wkeRunJSW(v, L"throw new Error('x')"))) << "an error gives undefined";
    }
    // A new page is a new global scope, with the bound functions in it again.
    wkeLoadHTMLW(a, L"<title>again</title>");
    ASSERT_TRUE(WaitFinished(3));
    JScriptHandle es = wkeGlobalExec(a);
    // The new page has its own global scope: the script variable kept is gone, while the bound
    // native function is present again.
    EXPECT_STREQ(wkeJSToTempStringW(es, wkeRunJSW(a, L"typeof kept + ',' + typeof hostAdd")), L"undefined,function");
    wkeDestroyWebView(b);
    wkeDestroyWebWindow(a);
}

TEST_F(PelliumView, ScriptReadsComputedStyleAndTheViewsCookies) {
    // Two cookies are set: session is HttpOnly, so page script must neither see it nor overwrite
    // it, while seen is an ordinary cookie.
    httptest::Server server([](const HttpRequest&) -> HttpReply {
        return {Reply(200,
                      "<title>c</title><style>#box { color: rgb(1, 2, 3); font-size: 16px } p { display: inline }</style>"
                      "<div id=box style='margin-left: 2em'><p id=text>x</p></div>",
                      "Set-Cookie: session=s; HttpOnly; Path=/\r\nSet-Cookie: seen=1; Path=/\r\n")};
    });
    DeleteFileW(L"cookies.dat");
    WkeViewHandle v = MakeWindow();
    wkeLoadURLW(v, server.Url("/").c_str());
    ASSERT_TRUE(WaitFinished(1));
    // Runs script in the view and copies the result, as text, out of the engine's temporary
    // string.
    const auto run = [&](const wchar_t* script) {
        return std::wstring(wkeJSToTempStringW(wkeGlobalExec(v), wkeRunJSW(v, script)));
    };
    const struct {
        const wchar_t* script;
        const wchar_t* expected;
    } cases[] = {
        {L"var cs = getComputedStyle(document.getElementById('box')); cs.color", L"rgb(1, 2, 3)"},
        {L"cs.marginLeft + ' ' + cs.getPropertyValue('margin-left') + ' ' + cs['font-size']", L"32px 32px 16px"},
        {L"getComputedStyle(document.getElementById('text')).display", L"inline"},
        {L"document.getElementById('box').style.display = 'none'; cs.display", L"none"},  // live
        {L"var gone = document.createElement('div'); '[' + getComputedStyle(gone).display + ']'", L"[]"},
        {L"try { getComputedStyle(null); 'no error' } catch (e) { e.name }", L"TypeError"},
        {L"document.cookie", L"seen=1"},  // never the HttpOnly one
        {L"document.cookie = 'fromScript=2; Path=/'; document.cookie", L"seen=1; fromScript=2"},
        {L"document.cookie = 'session=stolen; Path=/'; document.cookie", L"seen=1; fromScript=2"},
    };
    // Cases run in order and share one global scope: cs comes from the first case and is reused
    // later. The margin is 2em at a 16px font size, giving 32px. A detached element has an empty
    // computed display.
    for (const auto& c : cases) EXPECT_EQ(run(c.script), c.expected) << c.script;

    wkeReload(v);
    ASSERT_TRUE(WaitFinished(2));
    // The reload's request carries the server-set cookies and the one written by script, in this
    // order; the HttpOnly value stays "s" despite the script's attempt to change it.
    EXPECT_EQ(server.Requests().back().Header("Cookie"), "session=s; seen=1; fromScript=2")
        << "what script wrote goes with the next request, the HttpOnly cookie unchanged";

    wkeSetCookieEnabled(v, false);
    // While cookies are disabled, script reads no cookies and its writes are dropped.
    EXPECT_EQ(run(L"document.cookie = 'off=1; Path=/'; document.cookie"), L"") << "no cookies while disabled";
    wkeSetCookieEnabled(v, true);
    EXPECT_EQ(run(L"document.cookie"), L"fromScript=2; seen=1") << "the reload stored its cookies anew";
    DeleteFileW(L"cookies.dat");
    wkeDestroyWebWindow(v);
}

// Lines from the console, alert and navigation handlers. allowNavigation is what the navigation
// handler answers.
struct PageEvents {
    std::vector<std::wstring> lines;
    bool allowNavigation = true;
};

TEST_F(PelliumView, PageScriptsReachTheNotificationsAndNavigationMayBeRefused) {
    httptest::Server server([](const HttpRequest& r) -> HttpReply {
        if (r.target == "/next") return {Reply(200, "<title>next page</title>")};
        return {Reply(200,
                      "<title>start</title><body><script>"
                      "document.title = 'from script';"
                      "console.log('hello world');"
                      "alert('hi');"
                      "setTimeout(function () { document.title = 'timer'; }, 20);"
                      "</script></body>")};
    });
    // Static for the captureless handlers, and reset first so a repeated run starts from nothing.
    static PageEvents events;
    events = PageEvents{};
    WkeViewHandle v = MakeWindow();
    wkeOnConsoleMessage(
        v,
        [](WkeViewHandle, void*, const wkeConsoleMessage* m) {
            // Records the level number and the first five characters of the message; "hello world"
            // becomes "hello".
            events.lines.push_back(L"console " + std::to_wstring(m->Level) + L" " +
                                   std::wstring(wkeGetStringW(m->Message_)).substr(0, 5));
        },
        nullptr);
    wkeOnAlertBox(
        v, [](WkeViewHandle, void*, wkeString m) { events.lines.push_back(L"alert " + std::wstring(wkeGetStringW(m))); },
        nullptr);
    wkeOnNavigation(
        v,
        [](WkeViewHandle, void*, wkeNavigationType type, wkeString url) -> bool {
            // Records the navigation type and the part of the address from its last '/' on, such
            // as "/next".
            events.lines.push_back(L"navigate " + std::to_wstring(type) + L" " +
                                   std::wstring(wkeGetStringW(url)).substr(std::wstring(wkeGetStringW(url)).rfind(L'/')));
            return events.allowNavigation;
        },
        nullptr);
    wkeLoadURLW(v, server.Url("/").c_str());
    ASSERT_TRUE(WaitFinished(1));
    // The page's timer renames the page after 20 ms. Waiting for that title shows timers run once
    // the load has ended.
    ASSERT_TRUE(PumpUntil([&] { return rec_.title == L"timer"; }, 5000)) << rec_.title;
    const std::vector<std::wstring> expected{L"console 1 hello", L"alert hi"};
    // Only the console line and the alert are expected, so the initial load started through
    // wkeLoadURLW adds no navigate line.
    EXPECT_EQ(events.lines, expected);
    EXPECT_NE(std::find(rec_.events.begin(), rec_.events.end(), L"title from script"), rec_.events.end());

    events.allowNavigation = false;
    // The relative address resolves against the page, so the navigation handler sees one ending in
    // /next.
    wkeRunJSW(v, L"location.href = 'next'");
    uitest::PumpFor(200);
    EXPECT_EQ(events.lines.back(), L"navigate " + std::to_wstring(WKE_NAVIGATION_TYPE_OTHER) + L" /next");
    EXPECT_EQ(rec_.finished, 1) << "refused: nothing loaded";
    // The refused navigation sent no request, so the server saw only the first page.
    EXPECT_EQ(server.Requests().size(), 1u);

    events.allowNavigation = true;
    wkeRunJSW(v, L"location.href = 'next'");
    ASSERT_TRUE(WaitFinished(2));
    EXPECT_EQ(rec_.title, L"next page");
    EXPECT_EQ(rec_.finishedUrl, server.Url("/next"));
    wkeDestroyWebWindow(v);
}

TEST_F(PelliumView, BadPagesAreShownAsFarAsTheyGoAndTheViewGoesOn) {
    // Ten megabytes to load, decode and parse; how long layout takes for many elements is ./bench's business.
    std::string huge = "<title>huge</title><p>start</p><!--" + std::string(10u << 20, 'x') + "--><p>end</p>";
    std::string deep = "<title>deep</title>";
    // Ten thousand unclosed divs, with the text at the very bottom.
    for (int i = 0; i < 10000; ++i) deep += "<div>";
    deep += "bottom";
    // Captures the page strings by reference, so they must outlive the server; they are locals
    // declared above it.
    httptest::Server server([&](const HttpRequest& r) -> HttpReply {
        // The length is given explicitly because the bytes contain NULs. The body is served as
        // HTML even though it is not HTML.
        if (r.target == "/binary") return {Reply(200, std::string("\x89PNG\0\xff\xfe\x01garbage\0", 14), "", "text/html")};
        if (r.target == "/truncated") return {Reply(200, "<title>cut</title><div><p>unfinished <b class=")};
        if (r.target == "/huge") return {Reply(200, huge)};
        if (r.target == "/deep") return {Reply(200, deep)};
        if (r.target == "/bad.png") return {Reply(200, "not a picture", "", "image/png")};
        if (r.target == "/image") return {Reply(200, "<title>image</title><img src='bad.png' width=20 height=20>")};
        if (r.target == "/throws") return {Reply(200, "<script>throw new Error('x')</script><title>after throw</title>")};
        if (r.target == "/recurses")
            return {Reply(200, "<script>function f(){ return f() + 1; } f();</script><title>after recursion</title>")};
        if (r.target == "/loops") return {Reply(200, "<script>for(;;){}</script><title>after loop</title>")};
        return {Reply(404, "")};
    });
    struct Case {
        const char* path;
        const wchar_t* title;
    } cases[] = {
        {"/binary", L""},          {"/truncated", L"cut"},           {"/huge", L"huge"},
        {"/deep", L"deep"},        {"/image", L"image"},             {"/throws", L"after throw"},
        {"/recurses", L"after recursion"}, {"/loops", L"after loop"},
    };
    WkeViewHandle v = MakeWindow();
    wkeShowWindow(v, true);
    int n = 0;
    for (const auto& c : cases) {
        wkeLoadURLW(v, server.Url(c.path).c_str());
        ASSERT_TRUE(WaitFinished(++n)) << c.path;
        EXPECT_EQ(rec_.result, WKE_LOADING_SUCCEEDED) << c.path;
        EXPECT_STREQ(wkeGetTitleW(v), c.title) << c.path;
        // The pause lets the broken image request complete. The repaint then draws the page before
        // the script check.
        uitest::PumpFor(50);  // the image arrives, the page repaints
        wkeRepaintAllNeeded();
        EXPECT_EQ(wkeJSToInt(wkeGlobalExec(v), wkeRunJSW(v, L"1 + 1")), 2) << "the view goes on after " << c.path;
    }
    wkeDestroyWebWindow(v);
}

// ---------------------------------------------------------------- real input

// What script in the view gives for `expression`, as text.
std::wstring Eval(WkeViewHandle v, const std::wstring& expression) {
    // The text comes from the engine's temporary storage and is copied at once into the returned
    // string. A null result becomes "(null)".
    const wchar_t* text = wkeJSToTempStringW(wkeGlobalExec(v), wkeRunJSW(v, expression.c_str()));
    return text ? text : L"(null)";
}

// The screen point at the middle of the element `id`, as the page lays it out at `zoom`.
POINT ScreenCenterOf(WkeViewHandle v, const std::wstring& id, float zoom) {
    // getBoundingClientRect gives the centre in page units. Multiplying by zoom gives the view's
    // client pixels; for example, a centre at (100,40) at zoom 1.5 becomes (150,60) before
    // ClientToScreen.
    const std::wstring box = Eval(v, L"(function(){var r=document.getElementById('" + id +
                                         L"').getBoundingClientRect(); return (r.left+r.width/2)+','+(r.top+r.height/2);})()");
    double x = -1, y = -1;
    // If the text does not parse, x and y stay -1, and the point lands outside the element.
    swscanf(box.c_str(), L"%lf,%lf", &x, &y);
    POINT p{static_cast<LONG>(x * zoom), static_cast<LONG>(y * zoom)};
    ClientToScreen(wkeGetWindowHandle(v), &p);
    return p;
}

// Boxes that script measures are those the view would show at its size and zoom
// now, in a view that never painted (one without a window) and right after a resize.
TEST_F(PelliumView, ScriptMeasuresBoxesAtTheViewsSizeUnpainted) {
    WkeViewHandle v = wkeCreateWebView();
    wkeOnLoadingFinish(v, OnFinish, &rec_);
    wkeResize(v, 300, 200);
    wkeLoadHTMLW(v, L"<body style='margin:0'><div id=d style='height:10px'></div>");
    ASSERT_TRUE(WaitFinished());
    const std::wstring width = L"document.getElementById('d').getBoundingClientRect().width + ''";
    // The div fills the 300-wide view because the body has no margin.
    EXPECT_EQ(Eval(v, width), L"300");
    wkeResize(v, 500, 200);
    EXPECT_EQ(Eval(v, width), L"500");
    wkeSetZoomFactor(v, 2.0f);
    // At zoom 2 the 500-pixel view is 250 page units wide, so the measured width halves without
    // any paint in between.
    EXPECT_EQ(Eval(v, width), L"250");
    wkeDestroyWebView(v);
}

// A press and release of the real pointer reach the handler of the element under
// it, wherever the element lies and at any zoom; a press on one element and a
// release on another is no click.
TEST_F(PelliumView, RealClicksReachTheHandlersOfWhatIsUnderThePointer) {
    // Brings the host to the foreground so the synthesized pointer input goes to its windows.
    SetForegroundWindow(parent_);
    WkeViewHandle v = MakeWindow();
    wkeShowWindow(v, true);
    wkeLoadHTMLW(v, L"<title>clicks</title><body style='margin:20px'>"
                    L"<p>Some text above the buttons, long enough to wrap once in a narrow view.</p>"
                    L"<p><button type=button id=show onclick=\"clicks.push('show')\">Show / hide the overlay</button>"
                    L"<button type=button id=other onclick=\"clicks.push('other')\"><b id=bold>Other</b></button></p>"
                    L"<script>var clicks = []; document.body.addEventListener('click', function (e) {"
                    L" clicks.push('body:' + e.target.id); });</script>");
    ASSERT_TRUE(WaitFinished());
    // Each case sets a zoom, presses on one element and releases on another, then compares the
    // clicks the page recorded, joined with commas.
    struct Case {
        float zoom;
        const wchar_t* press;
        const wchar_t* release;
        const wchar_t* clicks;
    } cases[] = {
        {1.0f, L"show", L"show", L"show,body:show"},
        {1.0f, L"bold", L"bold", L"other,body:bold"},  // the text inside the button; the click bubbles
        {1.5f, L"show", L"show", L"show,body:show"},
        {0.8f, L"bold", L"bold", L"other,body:bold"},
        {1.0f, L"show", L"bold", L""},
    };
    for (const Case& c : cases) {
        wkeSetZoomFactor(v, c.zoom);
        wkeRepaintAllNeeded();
        // Cleared before each case, so only this case's clicks are compared.
        Eval(v, L"clicks = []");
        uitest::MovePointer(ScreenCenterOf(v, c.press, c.zoom));
        uitest::PressLeft();
        uitest::MovePointer(ScreenCenterOf(v, c.release, c.zoom));
        uitest::ReleaseLeft();
        const std::wstring expected = c.clicks;
        // When no click is expected, the test just waits a while; otherwise it waits until the
        // expected clicks appear or 3 s pass.
        if (expected.empty())
            uitest::PumpFor(200);  // time for a click that must not come
        else
            PumpUntil([&] { return Eval(v, L"clicks.join()") == expected; }, 3000);
        EXPECT_EQ(Eval(v, L"clicks.join()"), expected) << "zoom " << c.zoom << ", pressed on " << c.press;
    }
    wkeDestroyWebWindow(v);
}

// Bad style sheets through the whole engine: each case ends with (or, when cut
// short, starts with) a rule for #probe, and the page must render what it can:
// the probe gets its 123 x 7 box and the view goes on.
TEST_F(PelliumView, BadStyleSheetsRenderWhatTheyCan) {
    const std::string probe = "#probe { width: 123px; height: 7px }";
    std::string huge;
    while (huge.size() < (1u << 20)) huge += ".c" + std::to_string(huge.size()) + " { color: red; margin: 1px 2px }\n";
    std::string nestedMedia, nestedRules, longSelector = "#probe";
    // Opens 1000 @media blocks and closes them all, so the probe rule that follows sits at the top
    // level again.
    for (int i = 0; i < 1000; ++i) nestedMedia += "@media screen { ";
    nestedMedia += std::string(1000, '}');
    // Each step opens two braces, so 2000 closers balance the 1000 steps.
    for (int i = 0; i < 1000; ++i) nestedRules += "a { b: { ";
    nestedRules += std::string(2000, '}');
    // The probe has no class at all, so every one of the 1000 :not() parts matches it.
    for (int i = 0; i < 1000; ++i) longSelector += ":not(.n" + std::to_string(i) + ")";
    std::string deepSelector;
    // The probe is not nested 1000 divs deep, so the rule built from this selector never applies
    // and its 1px width loses.
    for (int i = 0; i < 1000; ++i) deepSelector += "div > ";

    struct Case {
        const char* name;
        std::string css;
        bool linked;  // served as a linked sheet instead of a <style> element
    } cases[] = {
        {"truncated after the probe", probe + " p { color: red; background: url(", false},
        {"truncated inside the probe", "#probe { height: 7px; width: 123px", false},
        {"1 MB linked", huge + probe, true},
        {"1000 nested @media blocks", nestedMedia + probe, false},
        {"1000 nested blocks in a rule", nestedRules + probe, false},
        {"every kind of invalid token in values",
         "x { a: \"broken\n; b: url(a b); c: url(a\"b); d: \\\n; e: 1e999px; f: #; g: @x; h: <!-- -->; i: ) ]; "
         "j: \\110000; k: \x01\x02; l: U+0-7F; } " + probe,
         false},
        {"stray tokens at the top level", "! $ ^ ) ] @nope; <!-- --> \"x\n junk { } " + probe, false},
        {"a selector of 1000 parts that matches", longSelector + " { width: 123px; height: 7px }", false},
        {"a selector of 1000 parts that does not", deepSelector + "#probe { width: 1px } " + probe, false},
        {"var() and calc() that refer to themselves",
         "#probe { --w: calc(var(--w) + 1px); width: var(--w, 123px); --h: var(--h); height: calc(7px + var(--h, 0px)) }",
         false},
        {"negative and huge sizes",
         "#big { width: 1e30px; height: 1e30px; margin: -1e30px; padding: 1e38px; border: 1e30px solid red } "
         "#probe { width: 123px; width: -5px; height: 7px; height: -1e9px; margin-left: -1e30px; margin-left: 0 }",
         false},
    };
    // Captured by reference and set before each load, so a linked case serves the current case's
    // sheet.
    std::string linkedSheet;
    httptest::Server server([&](const HttpRequest& r) -> HttpReply {
        if (r.target == "/sheet.css") return {Reply(200, linkedSheet, "", "text/css")};
        return {Reply(404, "")};
    });
    const std::wstring sheetUrl = server.Url("/sheet.css");
    WkeViewHandle v = MakeWindow();
    wkeShowWindow(v, true);
    int n = 0;
    for (const Case& c : cases) {
        linkedSheet = c.css;
        // The URL and page are converted by copying each character across, one to one, which works
        // for the ASCII text they contain.
        const std::string style = c.linked ? "<link rel=stylesheet href='" + std::string(sheetUrl.begin(), sheetUrl.end()) + "'>"
                                           : "<style>" + c.css + "</style>";
        const std::string page = "<title>css</title>" + style + "<div id=big></div><div id=probe></div>";
        wkeLoadHTMLW(v, std::wstring(page.begin(), page.end()).c_str());
        ASSERT_TRUE(WaitFinished(++n)) << c.name;
        EXPECT_EQ(rec_.result, WKE_LOADING_SUCCEEDED) << c.name;
        std::wstring box;
        // Repaints and measures again until the probe is 123 x 7 or 10 s pass. The last
        // measurement is what the check below compares.
        PumpUntil(
            [&] {
                wkeRepaintAllNeeded();
                box = wkeJSToTempStringW(wkeGlobalExec(v),
                                         wkeRunJSW(v, L"var r = document.getElementById('probe').getBoundingClientRect();"
                                                      L"r.width + 'x' + r.height"));
                return box == L"123x7";
            },
            10000);
        EXPECT_EQ(box, L"123x7") << c.name;
        EXPECT_EQ(wkeJSToInt(wkeGlobalExec(v), wkeRunJSW(v, L"1 + 1")), 2) << "the view goes on after " << c.name;
    }
    wkeDestroyWebWindow(v);
}

// Tab and Shift+Tab walk the page's tab stops (positive tabindex first, then the
// rest in document order, round at the ends); Enter on a button or link and
// Space on a button or box click it; the focused element gets a ring.
TEST_F(PelliumView, TabMovesTheFocusAndEnterOrSpaceClicks) {
    WkeViewHandle v = MakeWindow();
    wkeShowWindow(v, true);
    wkeLoadHTMLW(v, L"<title>tabs</title><body style='background:#fff'>"
                    L"<a id=link href='javascript:clicks.push(\"link\")'>a link</a> "
                    L"<input id=field> <button id=go onclick=\"clicks.push('go')\">Go</button> "
                    L"<span id=span tabindex=0>span</span> <button disabled id=off>off</button> "
                    L"<div tabindex=-1 id=minus>minus</div> <input type=hidden id=hidden> "
                    L"<div style='display:none'><button id=gone>gone</button></div> "
                    L"<input type=checkbox id=box> <button tabindex=2 id=second>second</button>"
                    L"<button tabindex=1 id=first>first</button>"
                    L"<script>var clicks = [];</script>");
    ASSERT_TRUE(WaitFinished());
    // Keyboard input goes to the focused window, so the web window takes the focus, and the test
    // waits for it before sending keys.
    HWND window = wkeGetWindowHandle(v);
    SetForegroundWindow(parent_);
    SetFocus(window);
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() == window; }, 3000));
    const auto focused = [&] { return Eval(v, L"document.activeElement.id"); };
    // Sends the key with its modifiers, then waits until the page's active element has the
    // expected id.
    const auto press = [&](std::vector<WORD> modifiers, WORD key, const std::wstring& expected) {
        uitest::PressKeys(modifiers, key);
        return PumpUntil([&] { return focused() == expected; }, 3000);
    };

    // tabindex 1, then 2, then the tab stops at index zero in document order, and back round to
    // first. The disabled button, the tabindex=-1 div, the hidden input and the button inside
    // display:none are never reached.
    const std::vector<std::wstring> forward{L"first", L"second", L"link", L"field", L"go", L"span", L"box", L"first"};
    for (const std::wstring& id : forward) EXPECT_TRUE(press({}, VK_TAB, id)) << "Tab to " << id << ", at " << focused();
    // Starts one from the end, since focus is already on first. The first Shift+Tab therefore
    // wraps round to box, and the walk then goes back down to first.
    for (auto id = forward.rbegin() + 1; id != forward.rend(); ++id)
        EXPECT_TRUE(press({VK_SHIFT}, VK_TAB, *id)) << "Shift+Tab to " << *id << ", at " << focused();
    EXPECT_TRUE(press({VK_SHIFT}, VK_TAB, L"box")) << "round from the first to the last";

    // The ring: the focused box is drawn around in the focus colour, and goes with a click elsewhere.
    const auto ringPixels = [&] {
        wkeRepaintAllNeeded();
        std::vector<std::uint32_t> pixels(400 * 300);
        wkePaint(v, pixels.data(), 400, 300, 0, 0, 400, 300, 0, 0, false);
        return std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t p) { return (p & 0xFFFFFF) == 0x005FCC; });
    };
    EXPECT_GT(ringPixels(), 20) << "no focus ring around the focused box";

    // Keyboard clicks: Space ticks the box, Enter presses a button and follows a link, Space presses a button.
    Eval(v, L"clicks = []");
    uitest::PressKeys({}, VK_SPACE);
    EXPECT_TRUE(PumpUntil([&] { return Eval(v, L"document.getElementById('box').checked + ''") == L"true"; }, 3000));
    // Back to go. The following Enter and Space each click it, adding "go" twice.
    EXPECT_TRUE(press({VK_SHIFT}, VK_TAB, L"span"));
    EXPECT_TRUE(press({VK_SHIFT}, VK_TAB, L"go"));
    uitest::PressKeys({}, VK_RETURN);
    uitest::PressKeys({}, VK_SPACE);
    EXPECT_TRUE(press({VK_SHIFT}, VK_TAB, L"field"));
    // Enter on the link runs its javascript: address, which adds "link" and completes
    // "go,go,link".
    EXPECT_TRUE(press({VK_SHIFT}, VK_TAB, L"link"));
    uitest::PressKeys({}, VK_RETURN);
    EXPECT_TRUE(PumpUntil([&] { return Eval(v, L"clicks.join()") == L"go,go,link"; }, 3000)) << Eval(v, L"clicks.join()");

    // A listener that takes Tab keeps the focus where it is.
    Eval(v, L"document.addEventListener('keydown', function (e) { if (e.keyCode == 9) e.preventDefault(); })");
    uitest::PressKeys({}, VK_TAB);
    uitest::PumpFor(150);
    EXPECT_EQ(focused(), L"link");

    // The pointer's focus has no ring.
    RECT client{};
    GetClientRect(window, &client);
    // A point 10 pixels in from the client area's bottom-right corner, where the page has no
    // element.
    POINT corner{client.right - 10, client.bottom - 10};
    ClientToScreen(window, &corner);
    uitest::ClickAt(corner);
    EXPECT_TRUE(PumpUntil([&] { return ringPixels() == 0; }, 3000)) << "a ring after a click";
    wkeDestroyWebWindow(v);
}

}  // namespace
