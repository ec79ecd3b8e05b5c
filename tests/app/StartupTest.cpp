// The start-up and shutdown order, run with a recording engine as Pellium.dll
// beside the test program. The same program runs from three folders: with the
// full recording engine, with one lacking wkeFinalize, and with no engine.
#include "app/Startup.h"
#include "wke/Fpu.h"
#include "wke/Wke.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A stored default other than the runtime's usual 0x1332 (53-bit precision instead of 64).
constexpr std::uint16_t kChangedDefault = 0x1232;

std::wstring LogPath() {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    return std::wstring(dir) + L"quorvex-startup-" + std::to_wstring(GetCurrentProcessId()) + L".log";
}

std::vector<std::string> ReadLines(const std::wstring& path) {
    std::vector<std::string> lines;
    std::ifstream in{std::filesystem::path(path)};
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct BlockObservations {
    std::uint16_t liveControlWord = 0;
    std::uint16_t defaultControlWord = 0;
    bool madeView = false;
};

// A program block that makes one engine window in a parent window, as a browser
// control would, and destroys both before it returns.
int WindowingBlock(BlockObservations& seen, int exitCode) {
    seen.liveControlWord = Get8087CW() & ~kX87ReservedBits;
    seen.defaultControlWord = Default8087CW;
    HWND parent = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                  nullptr, nullptr);
    if (wkeCreateWebWindow) {
        WkeViewHandle view = wkeCreateWebWindow(WKE_WINDOW_TYPE_CONTROL, parent, 0, 0, 300, 200);
        seen.madeView = view != nullptr;
        if (view) wkeDestroyWebWindow(view);
    }
    DestroyWindow(parent);
    return exitCode;
}

class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        log_ = LogPath();
        DeleteFileW(log_.c_str());
        SetEnvironmentVariableW(L"QUORVEX_ENGINE_LOG", log_.c_str());
        // Something changed the stored default before start: that value, not the
        // runtime's usual one, must be what comes back.
        Default8087CW = kChangedDefault;
    }
    void TearDown() override { DeleteFileW(log_.c_str()); }

    std::wstring log_;
};

TEST_F(Startup, FullEngine) {
    BlockObservations seen;
    EXPECT_EQ(RunUnits([&] { return WindowingBlock(seen, 0); }), 0);

    EXPECT_TRUE(seen.madeView);
    EXPECT_EQ(seen.liveControlWord, 0x133F);
    EXPECT_EQ(seen.defaultControlWord, 0x133F);
    EXPECT_EQ(ReadLines(log_), (std::vector<std::string>{"attach", "wkeInitialize cw=133F", "wkeCreateWebWindow",
                                                          "wkeDestroyWebWindow", "wkeFinalize views=0", "detach"}));
    EXPECT_EQ(WkeLibraryHandle(), nullptr);
    EXPECT_EQ(Get8087CW() & ~kX87ReservedBits, kChangedDefault);
    EXPECT_EQ(Default8087CW, kChangedDefault);
}

TEST_F(Startup, EngineWithoutFinalize) {
    BlockObservations seen;
    EXPECT_EQ(RunUnits([&] { return WindowingBlock(seen, 0); }), 0);

    EXPECT_EQ(wkeFinalize, nullptr);
    EXPECT_EQ(ReadLines(log_), (std::vector<std::string>{"attach", "wkeInitialize cw=133F", "wkeCreateWebWindow",
                                                          "wkeDestroyWebWindow", "detach"}));
    EXPECT_EQ(Get8087CW() & ~kX87ReservedBits, kChangedDefault);
}

TEST_F(Startup, NoEngine) {
    BlockObservations seen;
    // The program block's own exit code comes through, and the stop steps still run.
    EXPECT_EQ(RunUnits([&] { return WindowingBlock(seen, 1); }), 1);

    EXPECT_EQ(WkeLibraryHandle(), nullptr);
    EXPECT_EQ(wkeInitialize, nullptr);
    EXPECT_EQ(wkeFinalize, nullptr);
    EXPECT_EQ(wkeCreateWebWindow, nullptr);
    EXPECT_FALSE(seen.madeView);
    EXPECT_EQ(seen.liveControlWord, 0x133F);
    EXPECT_TRUE(ReadLines(log_).empty());
    EXPECT_EQ(Get8087CW() & ~kX87ReservedBits, kChangedDefault);
    EXPECT_EQ(Default8087CW, kChangedDefault);
}

TEST_F(Startup, ExceptionFromTheProgramBlockStillRunsTheStopSteps) {
    EXPECT_EQ(RunUnits([]() -> int { throw std::runtime_error("escaped"); }), 1);
    EXPECT_EQ(WkeLibraryHandle(), nullptr);
    EXPECT_EQ(Get8087CW() & ~kX87ReservedBits, kChangedDefault);
}

}  // namespace
