// Quorvex.exe with the recording engine as its Pellium.dll: a normal start, a
// confirmed quit, exit code 0, and the engine's calls in the order that keeps it
// loaded and initialized for as long as any of its windows lives.
#include "ProcessDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Reads the log one entry per line; a missing or unreadable file yields an empty vector, which the
// test's non-empty assertion then reports.
std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in{path};
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Gives the index of the first matching line, or log.size() when there is none, so callers tell
// presence by comparing against the size.
std::ptrdiff_t First(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) - log.begin();
}

// Gives the index of the last matching line counted from the front, or -1 when there is none. For
// log {a, b, a} and line a, it is rbegin, so rend - it is 3, and 3 - 1 gives index 2.
std::ptrdiff_t Last(const std::vector<std::string>& log, const std::string& line) {
    const auto it = std::find(log.rbegin(), log.rend(), line);
    return it == log.rend() ? -1 : log.rend() - it - 1;
}

}  // namespace

TEST(NormalRun, ConfirmedQuitEndsWithZeroAfterTheEngineWentDownInOrder) {
    const std::wstring folder = ProgramFolder() + L"\\recording";
    // The name carries this test's process id so separate runs do not share a file. Removing it
    // first keeps lines from an earlier run from satisfying the order checks.
    const std::filesystem::path log =
        std::filesystem::temp_directory_path() / ("quorvex-run-" + std::to_string(GetCurrentProcessId()) + ".log");
    std::filesystem::remove(log);
    // The program inherits the variable that tells the engine where to write.
    SetEnvironmentVariableW(L"QUORVEX_ENGINE_LOG", log.wstring().c_str());

    ProcessDriver program(folder + L"\\Quorvex.exe", folder);
    ASSERT_TRUE(program.Started());
    HWND main = program.WaitForWindow(L"Orvane", 30s);
    ASSERT_NE(main, nullptr);

    // Posted, so this thread does not block while the program raises its quit confirmation box.
    // Pressing OK there confirms the quit, which must end with exit code 0.
    PostMessageW(main, WM_CLOSE, 0, 0);
    HWND box = program.WaitForWindow(L"提示", 30s);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(PressButton(box, L"OK"));
    EXPECT_EQ(program.WaitForExit(30s), 0u);

    const std::vector<std::string> lines = ReadLines(log);
    std::filesystem::remove(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "attach");
    EXPECT_EQ(lines.back(), "detach");
    const auto initialize = First(lines, "wkeInitialize cw=133F");
    const auto created = First(lines, "wkeCreateWebWindow");
    const auto destroyed = Last(lines, "wkeDestroyWebWindow");
    const auto finalize = First(lines, "wkeFinalize views=0");
    // These assertions come before the order checks because First returns the size and Last
    // returns -1 for a missing line, and comparing those values would prove nothing.
    ASSERT_LT(initialize, static_cast<std::ptrdiff_t>(lines.size())) << "initialized under the engine's control word";
    ASSERT_LT(created, static_cast<std::ptrdiff_t>(lines.size()));
    ASSERT_GE(destroyed, 0);
    ASSERT_LT(finalize, static_cast<std::ptrdiff_t>(lines.size())) << "finalized once every view was gone";
    EXPECT_LT(initialize, created);
    EXPECT_LT(destroyed, finalize);
    // rfind(prefix, 0) == 0 is a prefix test, so every wkeFinalize line counts whatever its view
    // number. Exactly one finalize is required, and exactly one initialize with that control word.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("wkeFinalize", 0) == 0; }), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("wkeInitialize cw=133F")), 1);
}
