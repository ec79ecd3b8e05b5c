// The product end to end: Quorvex.exe with the project's Pellium.dll, showing
// the demo server's pages, driven from outside with real pointer input. A twin
// view of the same engine in this process lays out the same page at the same
// size and tells where its buttons are (wkeRunJSW); what each window's page
// shows is read from its title, which the engine gives its window as text.
// Screenshots of the three windows go to out/.
#include "ProcessDriver.h"
#include "tests/support/PointerInput.h"
#include "tests/support/ProgramSupport.h"
#include "tests/support/Screenshot.h"
#include "tests/support/UiTestSupport.h"
#include "wke/Wke.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

std::wstring Folder() { return ProgramFolder() + L"\\program"; }

int DemoServerPort() {
    std::ifstream in("demo-server.port");
    int port = 0;
    in >> port;
    return port;
}

using product::EngineWindowOf;
using product::SetProgramHost;

// The visible top-level window of the program whose page title starts with `prefix`.
HWND WindowShowing(const ProcessDriver& program, const std::wstring& prefix) {
    for (HWND w : program.Windows()) {
        HWND engine = EngineWindowOf(w);
        if (IsWindowVisible(w) && engine && WindowText(engine).starts_with(prefix)) return w;
    }
    return nullptr;
}

RECT ScreenRect(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return r;
}

POINT ClientPoint(HWND w, int x, int y) {
    POINT p{x, y};
    ClientToScreen(w, &p);
    return p;
}

// A windowless view of the same engine, at the size of the program's view, on the same page.
class TwinView {
public:
    TwinView(const std::wstring& url, int width, int height) {
        view_ = wkeCreateWebView();
        wkeResize(view_, width, height);
        wkeLoadURLW(view_, url.c_str());
        loaded_ = uitest::PumpUntil([&] { return wkeIsLoadingCompleted(view_); }, 15000) &&
                  wkeIsLoadingSucceeded(view_);
    }
    ~TwinView() { wkeDestroyWebView(view_); }
    bool Loaded() const { return loaded_; }

    // The centre of the element `selector` (client pixels), or {-1, -1}.
    POINT CenterOf(const std::wstring& selector) {
        const std::wstring script = L"(function(){var e=document.querySelector('" + selector +
                                    L"'); if(!e) return ''; var r=e.getBoundingClientRect();"
                                    L"return Math.round(r.left+r.width/2)+','+Math.round(r.top+r.height/2);})()";
        const wchar_t* text = wkeJSToTempStringW(wkeGlobalExec(view_), wkeRunJSW(view_, script.c_str()));
        POINT p{-1, -1};
        if (text && *text) swscanf(text, L"%ld,%ld", &p.x, &p.y);
        return p;
    }

private:
    WkeViewHandle view_ = nullptr;
    bool loaded_ = false;
};

// Clicks a point of the program's view after checking that nothing covers it.
::testing::AssertionResult ClickInView(HWND view, POINT client) {
    const POINT at = ClientPoint(view, client.x, client.y);
    if (WindowFromPoint(at) != view)
        return ::testing::AssertionFailure() << "the point " << client.x << "," << client.y << " is covered";
    uitest::ClickAt(at);
    return ::testing::AssertionSuccess();
}

void Shot(HWND w, const wchar_t* name) {
    CreateDirectoryW(QUORVEX_SCREENSHOT_DIR, nullptr);
    EXPECT_TRUE(uitest::SaveScreenshot(std::wstring(QUORVEX_SCREENSHOT_DIR) + L"\\" + name, ScreenRect(w))) << name;
}

TEST(Product, MainPageOverlayAndLineupPanelTalkToEachOther) {
    const int port = DemoServerPort();
    ASSERT_GT(port, 0) << "the demo server fixture did not start";
    const std::wstring host = L"127.0.0.1:" + std::to_wstring(port);
    ASSERT_TRUE(SetProgramHost(Folder() + L"\\Quorvex.exe", host));
    ASSERT_TRUE(WkeLoadLibrary(Folder() + L"\\Pellium.dll"));
    wkeInitialize();

    ProcessDriver program(Folder() + L"\\Quorvex.exe", Folder());
    ASSERT_TRUE(program.Started());
    // The main window takes its page's title: the page came through the engine.
    HWND main = program.WaitForWindow(L"Orvane", 30s);
    ASSERT_NE(main, nullptr) << "no main window showing the main page";
    HWND mainView = EngineWindowOf(main);
    ASSERT_NE(mainView, nullptr);
    SetForegroundWindow(main);
    RECT client{};
    GetClientRect(mainView, &client);

    TwinView twin(L"http://" + host + L"/Quorvex/", client.right, client.bottom);
    ASSERT_TRUE(twin.Loaded());

    // The main page's button calls _callCV("showZB"): the overlay comes up.
    const POINT toggle = twin.CenterOf(L"#overlay");
    ASSERT_GE(toggle.x, 0) << "the main page has no overlay button";
    ASSERT_TRUE(ClickInView(mainView, toggle));
    HWND overlay = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (overlay = WindowShowing(program, L"Item recipes")) != nullptr; }, 15s))
        << "the overlay did not come up with its page";

    // Hovering the third picture (tag 7) unfolds the overlay, whose page then shows that item.
    uitest::MovePointer(ClientPoint(overlay, 146 + 24, 47 + 24));
    HWND overlayView = EngineWindowOf(overlay);
    EXPECT_TRUE(WaitUntil([&] { return WindowText(overlayView) == L"Item recipes: Mail Vest"; }, 15s))
        << "overlay page shows: " << std::string(WindowText(overlayView).begin(), WindowText(overlayView).end());
    EXPECT_TRUE(WaitUntil([&] { return ScreenRect(overlay).bottom - ScreenRect(overlay).top > 400; }, 5s));
    uitest::PumpFor(300);  // the page paints
    Shot(overlay, L"product-overlay.png");

    // Away from the pictures the overlay folds again and uncovers the main page.
    uitest::MovePointer(ClientPoint(mainView, client.right - 20, client.bottom - 20));
    EXPECT_TRUE(WaitUntil([&] { return ScreenRect(overlay).bottom - ScreenRect(overlay).top < 300; }, 5s));

    // Pinning the second lineup hands it to the program; ">" on the overlay opens the panel with it.
    const POINT pin = twin.CenterOf(L".card:nth-child(2) button");
    ASSERT_GE(pin.x, 0) << "no pin button";
    ASSERT_TRUE(ClickInView(mainView, pin));
    uitest::ClickAt(ClientPoint(overlay, 223 + 14, 1 + 14));
    HWND panel = nullptr;
    EXPECT_TRUE(WaitUntil([&] { return (panel = WindowShowing(program, L"Pinned lineup: Arcane Storm")) != nullptr; }, 15s))
        << "the lineup panel did not show the pinned lineup";
    uitest::MovePointer(ClientPoint(mainView, client.right - 20, client.bottom - 20));
    uitest::PumpFor(300);
    Shot(main, L"product-main.png");
    if (panel) Shot(panel, L"product-panel.png");

    // A confirmed quit ends the program cleanly.
    PostMessageW(main, WM_CLOSE, 0, 0);
    HWND box = program.WaitForWindow(L"提示", 30s);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(PressButton(box, L"OK"));
    EXPECT_EQ(program.WaitForExit(30s), 0u);
    wkeFinalize();
    WkeFreeLibrary();
}

}  // namespace
