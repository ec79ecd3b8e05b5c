// The main window, built from its form resource, against the recording engine:
// size and place, caption, user agent, default address, what every finished
// load does, the cookie file and the quit question.
#include "app/untMain.h"
#include "browser/WkeBrowserKind.h"
#include "common/untCommon.h"
#include "tests/support/BoxWatcher.h"
#include "tests/support/MainWindowSuite.h"
#include "tests/support/UiTestSupport.h"
#include "tests/support/ViewEngineLog.h"
#include "ui/Application.h"
#include "wke/Wke.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using viewengine::CountLines;
using viewengine::Find;

bool CookieFileExists() { return std::filesystem::exists(kCookieFile); }
void MakeCookieFile() { std::ofstream(kCookieFile) << "session=1"; }

WkeViewHandle View() { return frmMain->wke->WebView().Handle(); }

// One main window for the whole suite, as in the program: made by the first test, closed by the last.
class MainWindow : public mainsuite::ViewEngineSuite {};

TEST_F(MainWindow, CreationTagsTheControlAndShowingLoadsTheMainPage) {
    MakeCookieFile();
    viewengine::ClearLog();
    Application->CreateForm(frmMain);
    ASSERT_NE(frmMain, nullptr);

    EXPECT_FALSE(CookieFileExists()) << "the cookie file goes before any page is asked for";
    EXPECT_EQ(frmMain->Caption(), L"Orvane");
    // Under Wine the first disk answers no identify command: the tag is empty and
    // the user agent ends with its hyphen.
    const std::string tag = GetMachineTag();
    EXPECT_EQ(frmMain->wke->UserAgent(), std::wstring(L"Quorvex-client-v3.0.1-") + std::wstring(tag.begin(), tag.end()));
    EXPECT_EQ(frmMain->wke->DefaultUrl(), L"http://" QUORVEX_TEST_HOST L"/Quorvex/");
    EXPECT_EQ(CountLines(viewengine::Log(), L"wkeLoadURLW"), 0) << "nothing loads before the window is shown";

    frmMain->Show();
    uitest::PumpFor(200);

    // The system keeps a framed window within what the screen can hold: on a
    // 1024 x 768 screen Wine makes 1200 x 800 into 1036 x 780 at the right place.
    // That is the display's doing, so say so rather than fail on the size.
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    ASSERT_TRUE(screenWidth >= 1200 && screenHeight >= 800)
        << "the screen is " << screenWidth << " x " << screenHeight << ", too small for the 1200 x 800 window";
    RECT rc{};
    GetWindowRect(frmMain->Handle(), &rc);
    EXPECT_EQ(rc.right - rc.left, 1200);
    EXPECT_EQ(rc.bottom - rc.top, 800);
    EXPECT_EQ(rc.left, std::max(0, (GetSystemMetrics(SM_CXSCREEN) - 1200) / 2));
    EXPECT_EQ(rc.top, std::max(0, (GetSystemMetrics(SM_CYSCREEN) - 800) / 2));

    const std::vector<std::wstring> log = viewengine::Log();
    ASSERT_NE(View(), nullptr);
    const int agent = Find(log, L"wkeSetUserAgentW ");
    const int load = Find(log, L"wkeLoadURLW ");
    ASSERT_GE(agent, 0);
    ASSERT_GE(load, 0);
    EXPECT_EQ(log[static_cast<std::size_t>(agent)], L"wkeSetUserAgentW " + frmMain->wke->UserAgent());
    EXPECT_EQ(log[static_cast<std::size_t>(load)], L"wkeLoadURLW http://" QUORVEX_TEST_HOST L"/Quorvex/");
    EXPECT_LT(agent, load) << "the page is asked for with the tagged user agent";
    EXPECT_EQ(CountLines(log, L"wkeLoadURLW"), 1);

    // The control fills the panel, which fills the client area.
    RECT client{};
    GetClientRect(frmMain->Handle(), &client);
    EXPECT_EQ(frmMain->wke->Width(), client.right);
    EXPECT_EQ(frmMain->wke->Height(), client.bottom);
}

TEST_F(MainWindow, CaptionFollowsEveryTitle) {
    ASSERT_NE(View(), nullptr);
    const auto fire = viewengine::Export<void (*)(WkeViewHandle, const wchar_t*)>("ViewEngineFireTitleChanged");
    for (const wchar_t* title : {L"Recommended lineups", L"", L"阵容推荐 - Orvane"}) {
        fire(View(), title);
        EXPECT_EQ(frmMain->Caption(), title);
        wchar_t shown[256] = L"";
        GetWindowTextW(frmMain->Handle(), shown, 256);
        EXPECT_STREQ(shown, title);
    }
}

TEST_F(MainWindow, EveryFinishedLoadDropsCookiesResetsZoomAndFocusesThePage) {
    ASSERT_NE(View(), nullptr);
    const auto fire = viewengine::Export<void (*)(WkeViewHandle, const wchar_t*, int, const wchar_t*)>(
        "ViewEngineFireLoadingFinish");
    for (int result : {WKE_LOADING_SUCCEEDED, WKE_LOADING_FAILED}) {
        SCOPED_TRACE(result);
        MakeCookieFile();
        SetFocus(nullptr);
        viewengine::ClearLog();
        fire(View(), L"http://" QUORVEX_TEST_HOST L"/Quorvex/", result, result ? L"net::ERR_FAILED" : L"");
        uitest::PumpFor(50);

        EXPECT_FALSE(CookieFileExists());
        const std::vector<std::wstring> log = viewengine::Log();
        const int cookies = Find(log, L"wkeSetCookieEnabled 0");
        const int zoom = Find(log, L"wkeSetZoomFactor 1");
        const int focus = Find(log, L"wkeSetFocus");
        EXPECT_GE(cookies, 0);
        EXPECT_GT(zoom, cookies);
        EXPECT_GT(focus, zoom);
        EXPECT_EQ(GetFocus(), frmMain->wke->Handle());
    }
}

TEST_F(MainWindow, OnlyAConfirmedQuitCloses) {
    MakeCookieFile();
    {
        BoxWatcher watcher(L"Cancel");
        frmMain->Close();
        uitest::PumpFor(100);
        const std::vector<SeenBox> seen = watcher.Seen();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].title, L"提示");
        EXPECT_EQ(seen[0].text, L"确认要退出Orvane吗?");
        EXPECT_EQ(seen[0].owner, frmMain->Handle());
        EXPECT_EQ(seen[0].buttons, (std::vector<std::wstring>{L"OK", L"Cancel"}));
    }
    EXPECT_TRUE(IsWindowVisible(frmMain->Handle()));
    EXPECT_TRUE(CookieFileExists()) << "a cancelled quit leaves the cookie file alone";
    // ALT+E, the combination every system keeps for the window, is still held.
    EXPECT_FALSE(uitest::HotKeyFree(MOD_ALT, 'E')) << "a cancelled quit keeps the hotkeys";
    EXPECT_FALSE(Application->Terminated());

    {
        BoxWatcher watcher(L"OK");
        frmMain->Close();
        // The application sees the end of its loop as the message loop does.
        Application->ProcessMessages();
        EXPECT_EQ(watcher.Seen().size(), 1u);
    }
    EXPECT_FALSE(CookieFileExists());
    EXPECT_TRUE(Application->Terminated()) << "closing the main form ends the application";
    EXPECT_TRUE(uitest::HotKeyFree(MOD_ALT, 'E')) << "the close gave the hotkeys back";
}

}  // namespace
