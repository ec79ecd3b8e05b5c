// Before any engine library is loaded every slot is empty. The operations that
// tolerate a missing entry must neither call it nor fail; this runs in a process
// of its own so that no other test can have filled the table.
#include "wke/Wke.h"
#include "wke/WkeWebView.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

namespace {

// A jump through an empty slot is an access violation; report it and end the
// process at once rather than wait in the system's crash handling.
LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info) {
    std::fprintf(stderr, "crashed: exception 0x%08lX (an empty slot was called)\n",
                 info->ExceptionRecord->ExceptionCode);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

template <class T>
T Fake(std::uintptr_t value) {
    return reinterpret_cast<T>(value);
}

TEST(WebViewWithoutEngine, GuardedOperationsDoNothing) {
    SetUnhandledExceptionFilter(ReportCrash);
    ASSERT_EQ(WkeLibraryHandle(), nullptr);
    ASSERT_EQ(wkeRepaintAllNeeded, nullptr);
    ASSERT_EQ(wkeRepaintIfNeeded, nullptr);
    ASSERT_EQ(wkeOnTitleChanged, nullptr);
    ASSERT_EQ(wkeOnWindowDestroy, nullptr);

    const wkeWebView view(Fake<WkeViewHandle>(0x1000));
    EXPECT_FALSE(wkeWebView::RepaintAllNeeded());
    view.RepaintIfNeeded();

    // Real-looking callbacks and a parameter: an unguarded call would jump through a null slot.
    int param = 0;
    view.SetOnTitleChanged(Fake<wkeTitleChangedCallback>(0x7010), &param);
    view.SetOnURLChanged(Fake<wkeURLChangedCallback>(0x7020), &param);
    view.SetOnPaintUpdated(Fake<wkePaintUpdatedCallback>(0x7030), &param);
    view.SetOnAlertBox(Fake<wkeAlertBoxCallback>(0x7040), &param);
    view.SetOnConfirmBox(Fake<wkeConfirmBoxCallback>(0x7050), &param);
    view.SetOnPromptBox(Fake<wkePromptBoxCallback>(0x7060), &param);
    view.SetOnNavigation(Fake<wkeNavigationCallback>(0x7070), &param);
    view.SetOnConsoleMessage(Fake<wkeConsoleMessageCallback>(0x7080), &param);
    view.SetOnLoadingFinish(Fake<wkeLoadingFinishCallback>(0x7090), &param);
    view.SetOnWindowClosing(Fake<wkeWindowClosingCallback>(0x70A0), &param);
    view.SetOnWindowDestroy(Fake<wkeWindowDestroyCallback>(0x70B0), &param);
    view.SetOnDownload(Fake<wkeDownloadCallback>(0x70C0), &param);

    // Nothing was loaded behind the test's back, and nothing touched the parameter.
    EXPECT_EQ(WkeLibraryHandle(), nullptr);
    EXPECT_EQ(param, 0);
}

}  // namespace
