// The release's installer, as a player meets it: installed silently for the
// machine and for one user, the program started from its Start-menu shortcut
// (target and working folder read from the shortcut), reinstalled, refused
// while the program runs, and uninstalled silently with nothing left behind.
// Run by install-test.sh in a Wine prefix of its own, with the demo server up.
#include "ProcessDriver.h"
#include "tests/support/ProgramSupport.h"

#include <gtest/gtest.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorvex";
constexpr wchar_t kSettingsKey[] = L"Software\\Quorvex";
constexpr DWORD kExitProgramRunning = 3;  // the installer's exit code while the program runs

std::wstring Env(const wchar_t* name) {
    wchar_t value[1024];
    const DWORD n = GetEnvironmentVariableW(name, value, 1024);
    return n > 0 && n < 1024 ? std::wstring(value, n) : std::wstring();
}

std::string Narrow(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::wstring out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) out = path;
    CoTaskMemFree(path);
    return out;
}

// Where per-user programs go; the installer falls back to the same folder where
// the system does not name it (Wine does not).
std::wstring UserProgramFiles() {
    const std::wstring named = KnownFolder(FOLDERID_UserProgramFiles);
    return named.empty() ? KnownFolder(FOLDERID_LocalAppData) + L"\\Programs" : named;
}

std::wstring Expand(const std::wstring& text) {
    wchar_t out[MAX_PATH * 2];
    const DWORD n = ExpandEnvironmentStringsW(text.c_str(), out, MAX_PATH * 2);
    return n > 0 && n <= MAX_PATH * 2 ? std::wstring(out) : std::wstring();
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
    return text;
}

// Runs a command line to its end; its exit code, or STILL_ACTIVE after `timeout`.
DWORD RunToEnd(const std::wstring& commandLine, std::chrono::milliseconds timeout, DWORD* elapsedMs = nullptr) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring line = commandLine;
    const ULONGLONG start = GetTickCount64();
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 0xFFFFFFFF;
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, static_cast<DWORD>(timeout.count()));
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    if (elapsedMs) *elapsedMs = static_cast<DWORD>(GetTickCount64() - start);
    return code;
}

// The installer's registry view: a 32-bit installer writes where 32-bit programs read.
REGSAM View() { return Env(L"QUORVEX_ARCH") == L"i686" ? KEY_WOW64_32KEY : KEY_WOW64_64KEY; }

bool KeyExists(HKEY root, const wchar_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ | View(), &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// A value of the key in the installer's view; false when the key or value is not there.
bool ReadValue(HKEY root, const wchar_t* path, const wchar_t* name, DWORD type, void* data, DWORD size) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ | View(), &key) != ERROR_SUCCESS) return false;
    DWORD found = 0;
    const bool ok = RegQueryValueExW(key, name, nullptr, &found, static_cast<BYTE*>(data), &size) == ERROR_SUCCESS &&
                    found == type;
    RegCloseKey(key);
    return ok;
}

std::wstring ReadString(HKEY root, const wchar_t* path, const wchar_t* name) {
    wchar_t value[1024] = {};
    if (!ReadValue(root, path, name, REG_SZ, value, sizeof value - sizeof(wchar_t))) return {};
    return value;
}

DWORD ReadDword(HKEY root, const wchar_t* path, const wchar_t* name) {
    DWORD value = 0;
    return ReadValue(root, path, name, REG_DWORD, &value, sizeof value) ? value : 0;
}

struct Shortcut {
    bool read = false;
    std::wstring target;
    std::wstring workingFolder;  // as stored, before expansion
    std::wstring icon;
};

// Reads a .lnk as the shell does, through IShellLinkW.
Shortcut ReadShortcut(const std::wstring& lnk) {
    Shortcut out;
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return out;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        if (SUCCEEDED(file->Load(lnk.c_str(), STGM_READ))) {
            wchar_t text[MAX_PATH * 2] = {};
            int iconIndex = 0;
            out.read = SUCCEEDED(link->GetPath(text, MAX_PATH * 2, nullptr, SLGP_RAWPATH));
            out.target = text;
            text[0] = 0;
            link->GetWorkingDirectory(text, MAX_PATH * 2);
            out.workingFolder = text;
            text[0] = 0;
            link->GetIconLocation(text, MAX_PATH * 2, &iconIndex);
            out.icon = text;
        }
        file->Release();
    }
    link->Release();
    return out;
}

// "major.minor.patch" from an image's version record.
std::wstring FileVersion(const std::wstring& image) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(image.c_str(), &handle);
    if (size == 0) return {};
    std::vector<BYTE> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoW(image.c_str(), 0, size, data.data()) ||
        !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info)
        return {};
    return std::to_wstring(HIWORD(info->dwFileVersionMS)) + L"." + std::to_wstring(LOWORD(info->dwFileVersionMS)) +
           L"." + std::to_wstring(HIWORD(info->dwFileVersionLS));
}

std::string ReadAll(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every entry of a folder, names only.
std::vector<std::wstring> Entries(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

struct Mode {
    const char* name;
    const wchar_t* switchText;  // the installer's mode switch
    HKEY root;                  // where the mode keeps its entries
    bool removeData;            // uninstall with /RemoveData
    bool desktop;               // with the desktop shortcut (/Desktop)
};

class Installer : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        setup_ = Env(L"QUORVEX_SETUP");
        version_ = Env(L"QUORVEX_VERSION");
        demoDir_ = Env(L"QUORVEX_DEMO_DIR");
        ASSERT_FALSE(setup_.empty() || version_.empty() || demoDir_.empty()) << "run by install-test.sh";
        ASSERT_TRUE(Exists(setup_)) << Narrow(setup_);
        std::ifstream portFile(std::filesystem::path(demoDir_ + L"\\demo-server.port"));
        portFile >> port_;
        ASSERT_GT(port_, 0) << "the demo server did not start";
        const Mode& mode = GetParam();
        const bool machine = mode.root == HKEY_LOCAL_MACHINE;
        installFolder_ = (machine ? KnownFolder(Env(L"QUORVEX_ARCH") == L"i686" ? FOLDERID_ProgramFilesX86
                                                                                 : FOLDERID_ProgramFilesX64)
                                  : UserProgramFiles()) +
                         L"\\Quorvex";
        shortcut_ = KnownFolder(machine ? FOLDERID_CommonPrograms : FOLDERID_Programs) + L"\\Quorvex.lnk";
        dataFolder_ = KnownFolder(FOLDERID_LocalAppData) + L"\\Quorvex";
        RemoveLeftovers();
    }
    void TearDown() override { CoUninitialize(); }

    // A run stopped halfway may leave an install behind: take it away with its own uninstaller.
    void RemoveLeftovers() {
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            const std::wstring quiet = ReadString(root, kUninstallKey, L"QuietUninstallString");
            if (quiet.empty()) continue;
            RunToEnd(quiet + L" /RemoveData", 60s);
            WaitForUninstallerCopies();
        }
        RunToEnd(L"cmd /c rmdir /s /q \"" + dataFolder_ + L"\"", 30s);
    }

    // The uninstaller hands over to a copy of itself in a folder "~nsu*.tmp" of
    // the temporary folder and returns at once: wait for that copy to end.
    static bool WaitForUninstallerCopies() {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE) return false;
        bool ended = true;
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
            HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, entry.th32ProcessID);
            if (!process) continue;
            wchar_t path[MAX_PATH * 2] = {};
            DWORD length = MAX_PATH * 2;
            if (QueryFullProcessImageNameW(process, 0, path, &length) && Lower(path).find(L"\\~nsu") != std::wstring::npos) {
                std::printf("waiting for the uninstaller's copy %s\n", Narrow(path).c_str());
                ended = WaitForSingleObject(process, 90000) == WAIT_OBJECT_0 && ended;
            }
            CloseHandle(process);
        }
        CloseHandle(snapshot);
        return ended;
    }

    bool Uninstalled() const { return !Exists(installFolder_) && !KeyExists(GetParam().root, kUninstallKey); }

    std::wstring setup_, version_, demoDir_, installFolder_, shortcut_, dataFolder_;
    int port_ = 0;
};

TEST_P(Installer, InstallsRunsFromItsShortcutReinstallsAndUninstallsCleanly) {
    const Mode& mode = GetParam();
    ASSERT_FALSE(Exists(installFolder_)) << "an earlier install is still there";

    // Installed silently.
    DWORD elapsed = 0;
    const std::wstring switches = std::wstring(mode.switchText) + (mode.desktop ? L" /Desktop" : L"");
    ASSERT_EQ(RunToEnd(L"\"" + setup_ + L"\" /S " + switches, 120s, &elapsed), 0u);
    std::printf("silent install (%s): %lu ms\n", mode.name, elapsed);
    for (const wchar_t* file : {L"Quorvex.exe", L"Pellium.dll", L"Uninstall.exe"})
        EXPECT_TRUE(Exists(installFolder_ + L"\\" + file)) << Narrow(installFolder_) << " lacks " << Narrow(file);

    // The entry in Apps & features, under the root that matches the mode.
    const HKEY other = mode.root == HKEY_LOCAL_MACHINE ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    EXPECT_FALSE(KeyExists(other, kUninstallKey));
    EXPECT_EQ(ReadString(mode.root, kUninstallKey, L"DisplayName"), L"Quorvex");
    EXPECT_EQ(ReadString(mode.root, kUninstallKey, L"DisplayVersion"), version_);
    EXPECT_EQ(FileVersion(installFolder_ + L"\\Quorvex.exe"), version_) << "the program's version record";
    EXPECT_EQ(ReadString(mode.root, kUninstallKey, L"Publisher"), L"Quorvex");
    EXPECT_EQ(Lower(ReadString(mode.root, kUninstallKey, L"DisplayIcon")),
              Lower(L"\"" + installFolder_ + L"\\Quorvex.exe\",0"));
    const DWORD sizeKb = ReadDword(mode.root, kUninstallKey, L"EstimatedSize");
    EXPECT_GT(sizeKb, 1000u);
    EXPECT_LT(sizeKb, 20000u) << "the images should ship without their debug information";
    const std::wstring quiet = ReadString(mode.root, kUninstallKey, L"QuietUninstallString");
    EXPECT_NE(Lower(quiet).find(Lower(installFolder_ + L"\\Uninstall.exe")), std::wstring::npos) << Narrow(quiet);
    EXPECT_NE(ReadString(mode.root, kUninstallKey, L"UninstallString"), L"");

    // The shortcut starts the installed program in the player's data folder.
    const Shortcut link = ReadShortcut(shortcut_);
    ASSERT_TRUE(link.read) << "no shortcut at " << Narrow(shortcut_);
    EXPECT_EQ(Lower(link.target), Lower(installFolder_ + L"\\Quorvex.exe"));
    EXPECT_EQ(link.workingFolder, L"%LOCALAPPDATA%\\Quorvex") << "each user's own folder, expanded by the shell";
    const std::wstring workingFolder = Expand(link.workingFolder);
    EXPECT_EQ(Lower(workingFolder), Lower(dataFolder_));
    ASSERT_TRUE(Exists(workingFolder)) << "the installer makes the data folder";
    const std::wstring desktopLink = KnownFolder(mode.root == HKEY_LOCAL_MACHINE ? FOLDERID_PublicDesktop : FOLDERID_Desktop) +
                                     L"\\Quorvex.lnk";
    EXPECT_EQ(Exists(desktopLink), mode.desktop);
    if (mode.desktop) {
        EXPECT_EQ(ReadShortcut(desktopLink).workingFolder, link.workingFolder);
    }

    // The program runs from there: its main page comes from the demo server with the
    // program's user agent, and the cookie file it finds in its working folder (one a
    // page left behind) is the one it deletes, not one in the install folder.
    ASSERT_TRUE(product::SetProgramHost(link.target, L"127.0.0.1:" + std::to_wstring(port_)));
    { std::ofstream(std::filesystem::path(workingFolder + L"\\cookies.dat")) << "127.0.0.1\t1\t/\t0\t0\tleft\tbehind\n"; }
    const std::wstring log = demoDir_ + L"\\demo-server.log";
    const std::size_t logBefore = ReadAll(log).size();
    {
        ProcessDriver program(link.target, workingFolder);
        ASSERT_TRUE(program.Started());
        EXPECT_TRUE(WaitUntil(
            [&] {
                const std::string text = ReadAll(log).substr(logBefore);
                return text.find("\"GET /Quorvex/ HTTP/1.1\" 200 ua=\"Quorvex-client-v3.0.1-") != std::string::npos;
            },
            90s))
            << "the demo server never saw the main page asked for:\n"
            << ReadAll(log).substr(logBefore);
        EXPECT_TRUE(WaitUntil([&] { return !Exists(workingFolder + L"\\cookies.dat"); }, 30s))
            << "the program did not work in its data folder";
        EXPECT_EQ(Entries(installFolder_).size(), 3u) << "the program wrote into its install folder";

        // A second install while it runs changes nothing and says why.
        EXPECT_EQ(RunToEnd(L"\"" + setup_ + L"\" /S " + mode.switchText, 120s), kExitProgramRunning);
        EXPECT_TRUE(Exists(installFolder_ + L"\\Quorvex.exe"));
        const HANDLE running = OpenProcess(SYNCHRONIZE, FALSE, program.Id());
        EXPECT_EQ(WaitForSingleObject(running, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the program should still run";
        CloseHandle(running);
        // So does the uninstaller.
        EXPECT_EQ(RunToEnd(L"\"" + installFolder_ + L"\\Uninstall.exe\" /S " + mode.switchText + L" _?=" + installFolder_,
                      120s),
                  kExitProgramRunning);
        EXPECT_TRUE(Exists(installFolder_ + L"\\Pellium.dll"));
    }  // the driver ends the program

    // Installed again over itself (an upgrade does the same): the player's data stays.
    { std::ofstream(std::filesystem::path(dataFolder_ + L"\\kept.txt")) << "the player's"; }
    ASSERT_EQ(RunToEnd(L"\"" + setup_ + L"\" /S " + switches, 120s), 0u);
    EXPECT_TRUE(Exists(installFolder_ + L"\\Quorvex.exe"));
    EXPECT_TRUE(Exists(dataFolder_ + L"\\kept.txt"));

    // Uninstalled silently, with the command Apps & features runs: nothing installed is left.
    const std::wstring uninstall = mode.removeData ? quiet + L" /RemoveData" : quiet;
    RunToEnd(uninstall, 120s);
    ASSERT_TRUE(WaitForUninstallerCopies()) << "the uninstaller did not end";
    EXPECT_TRUE(Uninstalled()) << Narrow(installFolder_) << " or its entry is still there";
    EXPECT_FALSE(Exists(shortcut_));
    EXPECT_FALSE(Exists(desktopLink));
    EXPECT_FALSE(KeyExists(mode.root, kSettingsKey));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE,
                           L"Software\\Microsoft\\Active Setup\\Installed Components\\Quorvex"));
    // The data folder goes only when asked for.
    EXPECT_EQ(Exists(dataFolder_ + L"\\kept.txt"), !mode.removeData);
}

// An upgrade: the new version installed over an older one, in the same mode,
// replaces its files and its one entry and keeps the player's data.
TEST_P(Installer, UpgradesAnOlderVersionKeepingThePlayersData) {
    const Mode& mode = GetParam();
    const std::wstring oldSetup = Env(L"QUORVEX_OLD_SETUP");
    ASSERT_TRUE(Exists(oldSetup)) << Narrow(oldSetup);
    ASSERT_EQ(RunToEnd(L"\"" + oldSetup + L"\" /S " + mode.switchText, 120s), 0u);
    ASSERT_EQ(ReadString(mode.root, kUninstallKey, L"DisplayVersion"), L"0.9.0");
    { std::ofstream(std::filesystem::path(dataFolder_ + L"\\kept.txt")) << "the player's"; }

    // The mode of the earlier install is found again without a switch.
    ASSERT_EQ(RunToEnd(L"\"" + setup_ + L"\" /S", 120s), 0u);
    EXPECT_EQ(ReadString(mode.root, kUninstallKey, L"DisplayVersion"), version_);
    EXPECT_FALSE(KeyExists(mode.root == HKEY_LOCAL_MACHINE ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, kUninstallKey))
        << "a second entry for the other mode";
    EXPECT_EQ(Entries(installFolder_).size(), 3u);
    EXPECT_EQ(FileVersion(installFolder_ + L"\\Quorvex.exe"), version_);
    EXPECT_TRUE(Exists(dataFolder_ + L"\\kept.txt"));

    RunToEnd(ReadString(mode.root, kUninstallKey, L"QuietUninstallString"), 120s);
    ASSERT_TRUE(WaitForUninstallerCopies());
    EXPECT_TRUE(Uninstalled());
}

// An install stopped halfway: another program holds the engine's file, so the
// installer stops after the program file. The uninstaller and its entry came
// first, so the entry's uninstall command removes what had been copied.
TEST_P(Installer, AnInstallStoppedHalfwayIsRemovedByItsEntry) {
    const Mode& mode = GetParam();
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, installFolder_.c_str(), nullptr), ERROR_SUCCESS);
    HANDLE held = CreateFileW((installFolder_ + L"\\Pellium.dll").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const DWORD code = RunToEnd(L"\"" + setup_ + L"\" /S " + mode.switchText, 120s);
    CloseHandle(held);
    EXPECT_NE(code, 0u) << "a silent install that could not write the engine must not say it succeeded";
    EXPECT_NE(code, static_cast<DWORD>(STILL_ACTIVE));
    std::printf("stopped halfway with exit code %lu\n", code);
    ASSERT_TRUE(Exists(installFolder_ + L"\\Uninstall.exe"));
    EXPECT_TRUE(Exists(installFolder_ + L"\\Quorvex.exe"));
    const std::wstring quiet = ReadString(mode.root, kUninstallKey, L"QuietUninstallString");
    ASSERT_FALSE(quiet.empty()) << "no entry to uninstall from";

    RunToEnd(quiet, 120s);
    ASSERT_TRUE(WaitForUninstallerCopies());
    EXPECT_TRUE(Uninstalled()) << Narrow(installFolder_) << " or its entry is still there";
    EXPECT_FALSE(Exists(shortcut_));
}

INSTANTIATE_TEST_SUITE_P(Modes, Installer,
                         ::testing::Values(Mode{"machine", L"/AllUsers", HKEY_LOCAL_MACHINE, false, false},
                                           Mode{"user", L"/CurrentUser", HKEY_CURRENT_USER, true, true}),
                         [](const ::testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

}  // namespace

// The portable copy, unzipped by install-test.sh into a folder whose cookie
// file is read-only (as on a read-only share or disc, where a stale file can
// be neither rewritten nor deleted): it starts and shows its main page all the same.
TEST(PortableCopy, StartsWhereItsCookieFileCannotBeWritten) {
    const std::wstring folder = Env(L"QUORVEX_PORTABLE");
    const std::wstring demoDir = Env(L"QUORVEX_DEMO_DIR");
    ASSERT_FALSE(folder.empty() || demoDir.empty()) << "run by install-test.sh";
    for (const wchar_t* file : {L"Quorvex.exe", L"Pellium.dll", L"README.txt"})
        EXPECT_TRUE(Exists(folder + L"\\" + file)) << "the zip lacks " << Narrow(file);
    const std::wstring cookies = folder + L"\\cookies.dat";
    ASSERT_TRUE(GetFileAttributesW(cookies.c_str()) & FILE_ATTRIBUTE_READONLY);
    const std::string before = ReadAll(cookies);
    ASSERT_FALSE(DeleteFileW(cookies.c_str())) << "the cookie file should not be deletable here";

    std::ifstream portFile(std::filesystem::path(demoDir + L"\\demo-server.port"));
    int port = 0;
    portFile >> port;
    ASSERT_GT(port, 0);
    ASSERT_TRUE(product::SetProgramHost(folder + L"\\Quorvex.exe", L"127.0.0.1:" + std::to_wstring(port)));
    const std::wstring log = demoDir + L"\\demo-server.log";
    const std::size_t logBefore = ReadAll(log).size();
    ProcessDriver program(folder + L"\\Quorvex.exe", folder);
    ASSERT_TRUE(program.Started());
    EXPECT_TRUE(WaitUntil(
        [&] {
            return ReadAll(log).substr(logBefore).find("\"GET /Quorvex/ HTTP/1.1\" 200 ua=\"Quorvex-client-v3.0.1-") !=
                   std::string::npos;
        },
        90s))
        << ReadAll(log).substr(logBefore);
    // Still running a while after its page came, and the file it could not touch is as it was.
    EXPECT_EQ(program.WaitForExit(3s), static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(ReadAll(cookies), before);
}
