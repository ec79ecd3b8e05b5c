// A whole main window against the recording view engine (tests/engines/ViewEngine.cpp),
// made once per test program as the program makes it, with the engine's log
// and script calls at hand.
#pragma once

#include "app/untMain.h"
#include "browser/WkeBrowserKind.h"
#include "tests/engines/ViewEngineScript.h"
#include "tests/support/UiTestSupport.h"
#include "ui/Application.h"
#include "wke/Wke.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace mainsuite {

// One of the engine's extra exports.
template <class Fn>
Fn EngineExport(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(WkeLibraryHandle(), name)));
}

inline std::vector<std::wstring> EngineLog() {
    const auto count = EngineExport<int (*)()>("ViewEngineLogCount");
    const auto line = EngineExport<const wchar_t* (*)(int)>("ViewEngineLogLine");
    std::vector<std::wstring> lines;
    for (int i = 0; i < count(); ++i) lines.emplace_back(line(i));
    return lines;
}

inline void ClearEngineLog() { EngineExport<void (*)()>("ViewEngineLogClear")(); }

// The log lines that start with `prefix`, in order.
inline std::vector<std::wstring> LinesStarting(const std::wstring& prefix) {
    std::vector<std::wstring> found;
    for (const std::wstring& line : EngineLog())
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

// The main window made by the application object in a working folder of the
// suite's own (the window deletes "cookies.dat" there), shown, and torn down
// with every window at the end.
class MainWindowSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(WkeLoadLibrary(L"view_engine.dll"));
        RegisterWkeBrowserKind();
        workDir_ = std::filesystem::temp_directory_path() / ("quorvex-suite-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::create_directories(workDir_);
        std::filesystem::current_path(workDir_);
        Application->CreateForm(frmMain);
        ASSERT_NE(frmMain, nullptr);
        frmMain->Show();
        uitest::PumpFor(100);
    }

    static void TearDownTestSuite() {
        // The close that the quit box would let through: hotkeys and atom go back.
        TCloseAction action = caFree;
        if (frmMain) frmMain->FormClose(frmMain, action);
        Application->DestroyComponents();
        frmMain = nullptr;
        WkeFreeLibrary();
        std::filesystem::current_path(std::filesystem::temp_directory_path());
        std::error_code ignored;
        std::filesystem::remove_all(workDir_, ignored);
    }

    // Dispatches everything queued for this thread now, nothing later.
    static void DispatchQueued() {
        uitest::PumpUntil([] { return true; });
    }

    static inline std::filesystem::path workDir_;
};

}  // namespace mainsuite
