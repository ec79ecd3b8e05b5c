// The game-client probe against real top-level windows.
// It looks at the whole desktop: no other program there may carry the client's title.
#include "common/untCommon.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

namespace {

// The exact title the probe matches; the tests below vary case, spacing and suffixes around it,
// and only differences of case are still found.
constexpr wchar_t kClientTitle[] = L"League of Legends (TM) Client";
// A class of the test's own, registered once per suite; the tests also use the system STATIC and
// BUTTON classes to show that the window class does not matter.
constexpr wchar_t kClassName[] = L"QuorvexProbeTestWindow";

// Deleter that lets unique_ptr own an HWND: reset or leaving scope destroys the window, which the
// tests use to check that the probe no longer finds it.
struct WindowCloser {
    void operator()(HWND window) const noexcept { DestroyWindow(window); }
};
using Window = std::unique_ptr<std::remove_pointer_t<HWND>, WindowCloser>;

class GameClientProbe : public ::testing::Test {
protected:
    // Registers the class once for every test of the suite; on failure the suite stops with the
    // system error code, since each TopLevel with the default class would fail anyway.
    static void SetUpTestSuite() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kClassName;
        ASSERT_NE(RegisterClassW(&wc), 0) << GetLastError();
    }
    // Runs after the last test, when every window of this class has already been destroyed by its
    // owning Window.
    static void TearDownTestSuite() { UnregisterClassW(kClassName, GetModuleHandleW(nullptr)); }

    // Each test starts from a desktop with no matching window, so a leftover from an earlier test
    // or another program fails here rather than skewing a later expectation.
    void SetUp() override { ASSERT_EQ(FindGameClientWindow(), nullptr) << "a window with the client's title is left over"; }

    // Hidden unless asked: the probe does not look at visibility, and under Wine
    // without a window manager every shown window costs two seconds to destroy.
    static Window TopLevel(const wchar_t* title, const wchar_t* className = kClassName, DWORD shown = 0) {
        // No parent makes this a top-level window; `shown` adds WS_VISIBLE only when a case asks
        // for it.
        HWND window = CreateWindowExW(0, className, title, WS_OVERLAPPEDWINDOW | shown, 40, 40, 320, 200,
                                      nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        // EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a
        // value; on failure an empty Window comes back and the comparisons that follow fail.
        EXPECT_NE(window, nullptr) << GetLastError();
        return Window(window);
    }
};

TEST_F(GameClientProbe, FindsTheWindowWithTheExactTitleOfAnyClass)
{
    struct Case {
        const wchar_t* className;
        DWORD shown;
    };
    // Shown and hidden with the test class, then hidden with two system classes, so that neither
    // visibility nor class changes the result.
    for (const Case& c : {Case{kClassName, WS_VISIBLE}, Case{kClassName, 0}, Case{L"STATIC", 0}, Case{L"BUTTON", 0}}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.className)) + (c.shown ? " shown" : " hidden"));
        Window client = TopLevel(kClientTitle, c.className, c.shown);
        EXPECT_EQ(FindGameClientWindow(), client.get());
        // Destroying the window must make the next probe return null, so no earlier result is
        // kept.
        client.reset();
        EXPECT_EQ(FindGameClientWindow(), nullptr);
    }
}

TEST_F(GameClientProbe, TitleIsComparedWithoutRegardToCase)
{
    for (const wchar_t* title : {L"league of legends (tm) client", L"LEAGUE OF LEGENDS (TM) CLIENT",
                                 L"League Of Legends (Tm) cLIENT"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(title)));
        Window client = TopLevel(title);
        EXPECT_EQ(FindGameClientWindow(), client.get());
    }
}

TEST_F(GameClientProbe, AnyOtherDifferenceInTheTitleIsNotFound)
{
    // Each title differs in one way other than case: a doubled space, a missing or extra word, a
    // leading or trailing space, truncation, or an empty title.
    for (const wchar_t* title : {L"League of Legends  (TM) Client", L"League of Legends Client",
                                 L"League of Legends (TM) Client ", L" League of Legends (TM) Client",
                                 L"League of Legends (TM)", L"League of Legends (TM) Client 2", L""}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(title)));
        Window other = TopLevel(title);
        EXPECT_EQ(FindGameClientWindow(), nullptr);
    }
}

TEST_F(GameClientProbe, ChildWindowWithTheTitleIsNotFound)
{
    Window parent = TopLevel(L"Launcher");
    // A visible child with the exact title under a hidden top-level parent; the probe matches only
    // top-level windows, so it finds nothing.
    HWND child = CreateWindowExW(0, kClassName, kClientTitle, WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, parent.get(),
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(child, nullptr) << GetLastError();
    EXPECT_EQ(FindGameClientWindow(), nullptr);
}

TEST_F(GameClientProbe, WithTwoClientWindowsReturnsOneOfThem)
{
    Window first = TopLevel(kClientTitle);
    Window second = TopLevel(kClientTitle, L"STATIC");
    const HWND found = FindGameClientWindow();
    // Which of two matches comes back depends on the system's window order, so either one is
    // accepted.
    EXPECT_TRUE(found == first.get() || found == second.get()) << found;
    // Each probe looks afresh: once that one is gone, the other is found.
    Window& foundOwner = found == first.get() ? first : second;
    // The references follow the probe's answer, so the window that was found is destroyed first.
    Window& remaining = found == first.get() ? second : first;
    foundOwner.reset();
    EXPECT_EQ(FindGameClientWindow(), remaining.get());
    remaining.reset();
    EXPECT_EQ(FindGameClientWindow(), nullptr);
}

TEST_F(GameClientProbe, RetitledWindowIsFoundAndLost)
{
    Window window = TopLevel(L"League of Legends");
    EXPECT_EQ(FindGameClientWindow(), nullptr);
    // Retitling a live window is enough for the next probe to find it; the added suffix then hides
    // it again, so the whole title is compared, not a prefix.
    ASSERT_TRUE(SetWindowTextW(window.get(), kClientTitle));
    EXPECT_EQ(FindGameClientWindow(), window.get());
    ASSERT_TRUE(SetWindowTextW(window.get(), L"League of Legends (TM) Client - loading"));
    EXPECT_EQ(FindGameClientWindow(), nullptr);
}

}  // namespace
