// Quorvex.exe started from a folder without its engine library: the first
// browser control cannot make its window, the error reaches the last-resort
// handler, and the program ends with exit code 1 once the box is dismissed.
#include "ProcessDriver.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;

TEST(MissingEngine, ShowsApplicationErrorAndExitsWithOne) {
    const std::wstring folder = ProgramFolder() + L"\\noengine";
    ASSERT_EQ(GetFileAttributesW((folder + L"\\Pellium.dll").c_str()), INVALID_FILE_ATTRIBUTES);
    ProcessDriver program(folder + L"\\Quorvex.exe", folder);
    ASSERT_TRUE(program.Started());

    HWND box = program.WaitForWindow(L"Application Error", 30s);
    ASSERT_NE(box, nullptr) << "no error box";
    const std::vector<std::wstring> texts = ChildTexts(box);
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"WkeBrowse initialize failured.Maybe library dll missed."),
              texts.end());
    // The process waits on the box.
    EXPECT_EQ(program.WaitForExit(300ms), STILL_ACTIVE);

    ASSERT_TRUE(PressButton(box, L"OK"));
    EXPECT_EQ(program.WaitForExit(30s), 1u);
}
