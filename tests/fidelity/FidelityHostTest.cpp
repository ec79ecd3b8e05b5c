// The fidelity host run as ./fidelity runs it, with the shipped engine: it must
// load the engine through the program's binding, capture what the page's window
// shows at the asked size (a white capture once made every figure meaningless)
// and write the script's result.
#include "FidelityPaths.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// Launches the host with the given argument text and returns its exit code. The host's path is
// quoted so that spaces in it survive the command-line split. 999 means the process could not be
// started, and the test records that failure too.
DWORD RunHost(const std::wstring& args) {
    // CreateProcessW may write into the command-line buffer, so it gets the mutable storage of a
    // std::wstring rather than a literal.
    std::wstring command = L"\"" + std::wstring(QUORVEX_FIDELITY_HOST) + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "CreateProcessW failed with error " << GetLastError();
        return 999;
    }
    // The value stays 998 if the host does not finish within 60 seconds. The host is then ended
    // with 997, but that code is never read back, so a hung host reports 998.
    DWORD code = 998;
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    else TerminateProcess(pi.hProcess, 997);
    // Both handles from CreateProcessW must be closed, or every run leaks them. Closing them does
    // not end the process.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

class FidelityHost : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory carries the test process's id, so two runs at the same time do not share
        // files. SetUp and TearDown run around each test, so every test starts with freshly
        // written files.
        dir_ = fs::temp_directory_path() / ("fidelity-host-" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(dir_);
        // The page's colours come from a linked sheet, which arrives after loading-finished.
        std::ofstream(dir_ / "page.html") << "<!DOCTYPE html><html><head><link rel=stylesheet href=page.css></head>"
                                             "<body><div id=block></div><p>capture me</p></body></html>";
        // The two colours differ from each other and from white, so a blank white capture fails
        // both pixel checks below.
        std::ofstream(dir_ / "page.css") << "body { margin: 0; background: rgb(200, 30, 40); }"
                                            "#block { width: 100px; height: 50px; background: rgb(20, 40, 220); }";
        // The script's value is the string "measured 3", which the host must write to the result
        // file.
        std::ofstream(dir_ / "measure.js") << "'measured ' + (1 + 2)";
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal, such as a file still held open, from
        // throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // Each argument is quoted because the temporary path may contain spaces.
    std::wstring quoted(const fs::path& p) const { return L"\"" + p.wstring() + L"\""; }
    fs::path dir_;
};

TEST_F(FidelityHost, CapturesThePageAtTheAskedSize) {
    fs::path bmp = dir_ / "shot.bmp", boxes = dir_ / "boxes.txt";
    // Three slashes followed by a drive path with forward slashes, as generic_wstring gives it,
    // form the file URL of the page.
    std::wstring url = L"file:///" + (dir_ / "page.html").generic_wstring();
    // In order, the arguments are: engine, page URL, bitmap output, result output, width 320,
    // height 200, 3000, and the script path.
    DWORD code = RunHost(quoted(QUORVEX_SHIPPED_ENGINE) + L" " + quoted(url) + L" " + quoted(bmp) + L" " + quoted(boxes) +
                         L" 320 200 3000 " + quoted(dir_ / "measure.js"));
    ASSERT_EQ(code, 0u);
    std::ifstream in(bmp, std::ios::binary);
    // 26 bytes reach past the BMP width and height fields, which are little-endian 32-bit values
    // at offsets 18 and 22.
    char header[26] = {};
    ASSERT_TRUE(in.read(header, sizeof header));
    EXPECT_EQ(std::string(header, 2), "BM");
    std::int32_t width = 0, height = 0;
    std::memcpy(&width, header + 18, 4);
    std::memcpy(&height, header + 22, 4);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);
    // The file is a 54-byte header plus 24-bit pixels. One row is 320 × 3 = 960 bytes, already a
    // multiple of 4, so rows carry no padding. 960 × 200 rows gives 192000 bytes.
    ASSERT_EQ(fs::file_size(bmp), 54u + 320u * 3u * 200u);
    std::string pixels(320u * 3u * 200u, '\0');
    ASSERT_TRUE(in.seekg(54).read(pixels.data(), static_cast<std::streamsize>(pixels.size())));
    // Bottom-up rows of blue, green, red.
    auto rgb = [&](int x, int y) {
        // Row y counted from the top is stored as row 199 - y. For example, (50, 25) reads row 174
        // at offset 174 × 960 + 50 × 3 = 167190.
        const std::size_t at = static_cast<std::size_t>(199 - y) * 320u * 3u + static_cast<std::size_t>(x) * 3u;
        auto c = [&](std::size_t i) { return static_cast<int>(static_cast<unsigned char>(pixels[at + i])); };
        return std::to_string(c(2)) + "," + std::to_string(c(1)) + "," + std::to_string(c(0));
    };
    // With the body margin at 0, the 100 by 50 block fills the top-left corner, so (50, 25) lies
    // inside it.
    EXPECT_EQ(rgb(50, 25), "20,40,220") << "the block";
    EXPECT_EQ(rgb(250, 180), "200,30,40") << "the page's background";
    std::ifstream text(boxes);
    std::string result((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
    // The file must hold exactly the script's value, with no quotes or trailing newline.
    EXPECT_EQ(result, "measured 3");
}

TEST_F(FidelityHost, RefusesAMissingEngine) {
    DWORD code = RunHost(quoted(dir_ / "NoSuchEngine.dll") + L" about:blank " + quoted(dir_ / "x.bmp") + L" " +
                         quoted(dir_ / "x.txt"));
    // A missing engine must end the host with code 3, and no bitmap may be left behind.
    EXPECT_EQ(code, 3u);
    EXPECT_FALSE(fs::exists(dir_ / "x.bmp"));
    // "too few" is two arguments, short of the four given above, and must yield code 2.
    EXPECT_EQ(RunHost(L"too few"), 2u);
}

}  // namespace
