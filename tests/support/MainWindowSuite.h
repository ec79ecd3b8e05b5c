// A whole main window against the recording view engine (tests/engines/ViewEngine.cpp),
// made once per test program as the program makes it.
#pragma once

#include "app/untMain.h"
#include "browser/WkeBrowserKind.h"
#include "tests/engines/ViewEngineScript.h"
#include "tests/support/UiTestSupport.h"
#include "tests/support/ViewEngineLog.h"
#include "ui/Application.h"
#include "wke/Wke.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace mainsuite {

// The log lines that start with `prefix`, in order.
inline std::vector<std::wstring> LinesStarting(const std::wstring& prefix) {
    std::vector<std::wstring> found;
    for (const std::wstring& line : viewengine::Log())
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

// The recording view engine loaded once per test program, and a working folder
// of the suite's own (the main window deletes "cookies.dat" in the working
// folder); at the end every window goes, then the engine.
class ViewEngineSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(WkeLoadLibrary(L"view_engine.dll"));
        RegisterWkeBrowserKind();
        workDir_ = std::filesystem::temp_directory_path() / ("quorvex-suite-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::create_directories(workDir_);
        std::filesystem::current_path(workDir_);
    }

    static void TearDownTestSuite() {
        // The close that the quit box lets through, unless it ran: hotkeys and atom go back.
        TCloseAction action = caFree;
        if (frmMain) frmMain->FormClose(frmMain, action);
        Application->DestroyComponents();
        frmMain = nullptr;
        WkeFreeLibrary();
        std::filesystem::current_path(std::filesystem::temp_directory_path());
        std::error_code ignored;
        std::filesystem::remove_all(workDir_, ignored);
    }

    static inline std::filesystem::path workDir_;
};

// The main window made by the application object and shown, as the program does.
class MainWindowSuite : public ViewEngineSuite {
protected:
    static void SetUpTestSuite() {
        ViewEngineSuite::SetUpTestSuite();
        Application->CreateForm(frmMain);
        ASSERT_NE(frmMain, nullptr);
        frmMain->Show();
        uitest::PumpFor(100);
    }

    // Dispatches everything queued for this thread now, nothing later.
    static void DispatchQueued() {
        uitest::PumpUntil([] { return true; });
    }
};

}  // namespace mainsuite
