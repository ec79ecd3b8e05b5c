// The fidelity host run as ./fidelity runs it, with the shipped engine: it must
// load the engine through the program's binding, capture the page at the asked
// size and write the script's result, whatever the engine draws.
#include "FidelityPaths.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

DWORD RunHost(const std::wstring& args) {
    std::wstring command = L"\"" + std::wstring(QUORVEX_FIDELITY_HOST) + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 999;
    DWORD code = 998;
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    else TerminateProcess(pi.hProcess, 997);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

class FidelityHost : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("fidelity-host-" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(dir_);
        std::ofstream(dir_ / "page.html") << "<!DOCTYPE html><html><body><p>capture me</p></body></html>";
        std::ofstream(dir_ / "measure.js") << "'measured ' + (1 + 2)";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::wstring quoted(const fs::path& p) const { return L"\"" + p.wstring() + L"\""; }
    fs::path dir_;
};

TEST_F(FidelityHost, CapturesThePageAtTheAskedSize) {
    fs::path bmp = dir_ / "shot.bmp", boxes = dir_ / "boxes.txt";
    std::wstring url = L"file:///" + (dir_ / "page.html").generic_wstring();
    DWORD code = RunHost(quoted(QUORVEX_SHIPPED_ENGINE) + L" " + quoted(url) + L" " + quoted(bmp) + L" " + quoted(boxes) +
                         L" 320 200 3000 " + quoted(dir_ / "measure.js"));
    ASSERT_EQ(code, 0u);
    std::ifstream in(bmp, std::ios::binary);
    char header[26] = {};
    ASSERT_TRUE(in.read(header, sizeof header));
    EXPECT_EQ(std::string(header, 2), "BM");
    std::int32_t width = 0, height = 0;
    std::memcpy(&width, header + 18, 4);
    std::memcpy(&height, header + 22, 4);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);
    EXPECT_EQ(fs::file_size(bmp), 54u + 320u * 3u * 200u);
    EXPECT_TRUE(fs::exists(boxes));
}

TEST_F(FidelityHost, RefusesAMissingEngine) {
    DWORD code = RunHost(quoted(dir_ / "NoSuchEngine.dll") + L" about:blank " + quoted(dir_ / "x.bmp") + L" " +
                         quoted(dir_ / "x.txt"));
    EXPECT_EQ(code, 3u);
    EXPECT_FALSE(fs::exists(dir_ / "x.bmp"));
    EXPECT_EQ(RunHost(L"too few"), 2u);
}

}  // namespace
