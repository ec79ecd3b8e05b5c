// The program with Pellium.dll against web servers on 127.0.0.1: servers that
// stall, reset the connection or answer with something that is not HTTP, and a
// page of another origin (a second server) that the product's page navigates
// to and that then reaches "_callCV".
#include "app/untMain.h"
#include "browser/WkeBrowserKind.h"
#include "browser/WkeBrowserUnit.h"
#include "overlays/untCast.h"
#include "overlays/untEquip.h"
#include "tests/pellium/TestHttpServer.h"
#include "tests/support/ProgramEnd.h"
#include "tests/support/UiTestSupport.h"
#include "ui/Application.h"
#include "wke/Wke.h"

#include "PelliumUnderTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using httptest::HttpReply;
using httptest::HttpRequest;
using httptest::Reply;
using uitest::PumpUntil;

namespace {

std::vector<std::wstring> g_reported;

class PageServers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        workDir_ = std::filesystem::temp_directory_path() / ("quorvex-servers-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::create_directories(workDir_);
        std::filesystem::current_path(workDir_);
        ASSERT_TRUE(WkeLoadLibrary(kPelliumUnderTest));
        WkeBrowserUnitStart();
        RegisterWkeBrowserKind();
        Application->OnException = [](TObject*, const std::exception& e) { g_reported.push_back(ExceptionMessage(e)); };
        Application->CreateForm(frmMain);
        frmMain->Show();
        uitest::PumpFor(100);
    }
    static void TearDownTestSuite() {
        EndProgram();
        std::filesystem::current_path(std::filesystem::temp_directory_path());
        std::error_code ignored;
        std::filesystem::remove_all(workDir_, ignored);
    }
    void SetUp() override { g_reported.clear(); }
    void TearDown() override { EXPECT_TRUE(g_reported.empty()) << testing::PrintToString(g_reported); }

    // Loads `url` in the main window and waits until its caption is `title`.
    static bool LoadsWithTitle(const std::wstring& url, const std::wstring& title) {
        frmMain->wke->LoadURL(url);
        return PumpUntil([&] { return frmMain->Caption() == title; }, 20000);
    }

    static inline std::filesystem::path workDir_;
};

TEST_F(PageServers, AFailedLoadEndsLikeAnyOtherAndTheWindowGoesOn) {
    httptest::Server server([](const HttpRequest& r) -> HttpReply {
        if (r.target == "/reset") return {"", false, true};
        if (r.target == "/closed") return {""};  // accepts, reads, closes without a word
        if (r.target == "/garbage") return {"\x01\x02 this is not HTTP \xFF\xFE\r\n\r\n<title>no</title>"};
        if (r.target == "/cut")
            return {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100000\r\n\r\n<title>cut"};
        if (r.target == "/error") return {Reply(500, "<title>server error page</title>")};
        return {Reply(200, "<title>good page</title><p>fine</p>")};
    });
    ASSERT_TRUE(LoadsWithTitle(server.Url("/good"), L"good page"));
    for (const char* path : {"/reset", "/closed", "/garbage", "/cut", "/error"}) {
        SCOPED_TRACE(path);
        // The main window's handler deletes the cookie file after every finished load, failed ones included:
        // its going shows that the failure reached the program as a finished load.
        std::ofstream("cookies.dat") << "x";
        frmMain->wke->LoadURL(server.Url(path));
        EXPECT_TRUE(PumpUntil([] { return !std::filesystem::exists("cookies.dat"); }, 20000));
        ASSERT_TRUE(LoadsWithTitle(server.Url("/good"), L"good page")) << "the window loads again after the failure";
    }
}

TEST_F(PageServers, AStalledServerHoldsNothingUp) {
    httptest::Server server([](const HttpRequest& r) -> HttpReply {
        if (r.target == "/stall") return {"", true};
        return {Reply(200, "<title>after the stall</title>")};
    });
    frmMain->wke->LoadURL(server.Url("/stall"));
    ASSERT_TRUE(PumpUntil([&] { return server.Requests().size() == 1; }, 10000));
    // While the server says nothing, the program answers: the overlay comes and goes, a page pins a lineup.
    const ULONGLONG start = GetTickCount64();
    frmMain->ToggleEquip();
    uitest::PumpFor(50);
    frmMain->ToggleEquip();
    frmMain->wke->RunJS(L"_callCV('lockCast', '[3]')");
    EXPECT_EQ(CurrentCast, L"[3]");
    EXPECT_LT(GetTickCount64() - start, 5000u);
    // The next load replaces the stalled one.
    EXPECT_TRUE(LoadsWithTitle(server.Url("/next"), L"after the stall"));
}

// Every navigation is allowed (the control's default), and "_callCV" is bound
// for the whole engine: a page of any origin that the product's page leads to
// has the bridge, can pin a lineup, toggle the overlay, and, since the lineup is
// inserted into the lineup page's script unquoted, run script in that page.
TEST_F(PageServers, APageOfAnotherOriginReachesTheBridgeAfterANavigation) {
    httptest::Server other([](const HttpRequest&) -> HttpReply {
        return {Reply(200,
                      "<title>other</title><script>"
                      "var answer = _callCV('lockCast', 'document.title=\"written by another origin\"');"
                      "_callCV('showZB', '');"
                      "document.title = 'other origin got: ' + answer;"
                      "</script>")};
    });
    const std::string otherPage = "http://127.0.0.1:" + std::to_string(other.Port()) + "/other";
    httptest::Server product([otherPage](const HttpRequest& r) -> HttpReply {
        if (r.target == "/Quorvex/?cast")
            return {Reply(200, "<title>cast page</title><script>function changeCast(lineup) {}</script>")};
        return {Reply(200, "<title>product</title><script>location.href = '" + otherPage + "';</script>")};
    });
    // The lineup panel shows a page of the product's server.
    if (!frmCast) frmMain->ToggleEquip();
    ASSERT_NE(frmCast, nullptr);
    frmCast->Show();
    frmCast->wke->LoadURL(product.Url("/Quorvex/?cast"));
    ASSERT_TRUE(PumpUntil([] { return frmCast->pnl_tool->Caption() == L"cast page"; }, 20000));
    const bool overlayBefore = frmEquip->Showing();

    ASSERT_TRUE(LoadsWithTitle(product.Url("/Quorvex/"),
                               L"other origin got: document.title=\"written by another origin\""));
    EXPECT_EQ(other.Requests().size(), 1u);
    // What the other origin did through the bridge:
    EXPECT_EQ(CurrentCast, L"document.title=\"written by another origin\"") << "it pinned a lineup";
    EXPECT_NE(frmEquip->Showing(), overlayBefore) << "it toggled the overlay";
    EXPECT_TRUE(PumpUntil([] { return frmCast->pnl_tool->Caption() == L"written by another origin"; }, 5000))
        << "its text ran as script in the lineup page: " << testing::PrintToString(frmCast->pnl_tool->Caption());
}

}  // namespace
