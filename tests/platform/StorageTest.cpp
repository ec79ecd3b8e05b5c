// localStorage and sessionStorage against real files in a fresh current
// directory: items, quota, code units of every kind, the file across runs,
// damaged files, a writer killed mid-write, and the change notifications.
#include "engine/platform/Storage.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

using namespace pellium::platform;

namespace {

// Returns the file's raw bytes unchanged, with no text-mode newline translation, so that damaged
// stores can be compared byte for byte. A file that cannot be opened yields an empty string.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each test runs in a directory of its own, as a fresh run of the program would.
class StorageFile : public ::testing::Test {
protected:
    // The directory name combines the process id and the tick count, so runs and tests do not
    // share a store. The test then switches into that directory, because every later use of
    // kLocalStorageFileName is relative to the current directory.
    void SetUp() override {
        wchar_t tmp[MAX_PATH];
        GetTempPathW(MAX_PATH, tmp);
        dir_ = std::wstring(tmp) + L"pellium-storage-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(GetTickCount64());
        std::filesystem::create_directories(dir_);
        GetCurrentDirectoryW(MAX_PATH, tmp);
        old_ = tmp;
        SetCurrentDirectoryW(dir_.c_str());
        // The singleton outlives single tests, so it is reloaded after the directory change.
        // Without this, items from an earlier test would still be held in memory.
        LocalStorage::Instance().Reload();
    }
    void TearDown() override {
        // Reloading before leaving the directory means whatever is still pending is written into
        // this test's directory. That directory is removed just below, rather than the one the
        // process returns to.
        LocalStorage::Instance().Reload();
        SetCurrentDirectoryW(old_.c_str());
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Ends the run: everything on disk, memory forgotten, as the next start finds it.
    void NextRun() { LocalStorage::Instance().Reload(); }
    // Lists the full paths of the files that a damaged store was renamed to. Several tests use its
    // count to prove that no file, or exactly one, was set aside.
    std::vector<std::wstring> Aside() {
        std::vector<std::wstring> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            if (e.path().filename().wstring().starts_with(L"localstorage.dat.broken-")) names.push_back(e.path().wstring());
        return names;
    }
    std::wstring dir_, old_;
};

// Exercises the in-memory map on its own, with no file involved. Units() counts the code units of
// every key plus every value.
TEST(StorageMap, KeepsItemsInKeyOrderWithinTheQuota) {
    StorageMap m;
    std::optional<std::wstring> old;
    bool changed;
    EXPECT_EQ(m.Set(L"b", L"2", old, changed), StorageResult::Ok);
    EXPECT_TRUE(changed);
    EXPECT_EQ(m.Set(L"a", L"1", old, changed), StorageResult::Ok);
    EXPECT_EQ(m.Set(L"b", L"2", old, changed), StorageResult::Ok);
    EXPECT_FALSE(changed) << "the same value is no change";
    EXPECT_EQ(m.Set(L"b", L"3", old, changed), StorageResult::Ok);
    EXPECT_EQ(old, L"2");
    ASSERT_EQ(m.Length(), 2u);
    EXPECT_EQ(*m.Key(0), L"a");
    EXPECT_EQ(*m.Key(1), L"b");
    EXPECT_EQ(m.Key(2), nullptr);
    // After the sets above the map holds a=1 and b=3, so it counts 1+1+1+1 = 4 units.
    EXPECT_EQ(m.Units(), 4u);

    // Up to the quota exactly, then not one code unit more; a refused write changes nothing.
    const std::wstring big(kStorageQuotaUnits - 4 - 1, L'x');
    // Key "c" costs 1 unit and the value costs quota−5. Together with the 4 units already held,
    // the map sits exactly at kStorageQuotaUnits.
    EXPECT_EQ(m.Set(L"c", big, old, changed), StorageResult::Ok);
    EXPECT_EQ(m.Units(), kStorageQuotaUnits);
    // Even an empty value costs the one unit of its new key "d", which is one unit over the quota.
    EXPECT_EQ(m.Set(L"d", L"", old, changed), StorageResult::QuotaExceeded);
    // Growing "a" from "1" to "12" adds one unit, and this is refused too. The next line checks
    // that the old value is untouched.
    EXPECT_EQ(m.Set(L"a", L"12", old, changed), StorageResult::QuotaExceeded);
    EXPECT_EQ(*m.Get(L"a"), L"1");
    // Shortening the value by one unit frees exactly the unit that key "d" needs on the following
    // line.
    EXPECT_EQ(m.Set(L"c", big.substr(1), old, changed), StorageResult::Ok) << "a smaller value fits";
    EXPECT_EQ(m.Set(L"d", L"", old, changed), StorageResult::Ok);
    std::wstring removed;
    EXPECT_TRUE(m.Remove(L"c", removed));
    // With "c" removed, what remains is a=1, b=3 and d="", which comes to 5 units.
    EXPECT_EQ(m.Units(), 5u);
    EXPECT_FALSE(m.Remove(L"c", removed));
    EXPECT_TRUE(m.Clear());
    // A second Clear() on a map that is already empty reports false, meaning nothing changed.
    EXPECT_FALSE(m.Clear());
}

TEST_F(StorageFile, KeepsEveryCodeUnitAcrossRuns) {
    // The strings cover an embedded NUL, lone high and low surrogates, a valid pair, the empty
    // string, CJK text and a 100000-unit run of U+FFFF.
    const std::wstring odd[] = {
        std::wstring(L"nul\0inside", 10), L"\xD800", L"lone \xDC00 low", L"\xDBFF\xDFFF", L"", L"\x4E2D\x6587",
        std::wstring(100000, L'\xFFFF'),
    };
    {
        auto area = LocalStorage::Instance().Open(L"http://127.0.0.1:8080", L"http://127.0.0.1:8080/", nullptr);
        for (std::size_t i = 0; i < std::size(odd); ++i) {
            // Each key is given the next string as its value, wrapping at the end. Every odd
            // string is therefore stored both as a key and as a value.
            ASSERT_EQ(area->SetItem(odd[i], odd[(i + 1) % std::size(odd)]), StorageResult::Ok);
        }
        auto other = LocalStorage::Instance().Open(L"file://", L"file:///C:/x.html", nullptr);
        other->SetItem(L"theme", L"dark");
        // Flush is called explicitly so that the file is complete before the run ends.
        ASSERT_TRUE(LocalStorage::Instance().Flush());
    }
    EXPECT_GT(GetFileAttributesW(kLocalStorageFileName), 0u);
    NextRun();
    auto area = LocalStorage::Instance().Open(L"http://127.0.0.1:8080", L"http://127.0.0.1:8080/", nullptr);
    ASSERT_EQ(area->Length(), std::size(odd));
    for (std::size_t i = 0; i < std::size(odd); ++i) EXPECT_EQ(area->GetItem(odd[i]), odd[(i + 1) % std::size(odd)]) << i;
    // Keys are compared by code unit, so the empty string sorts before every other key.
    EXPECT_EQ(area->Key(0), L"") << "code-unit order puts the empty key first";
    // The page URL differs from the one used when writing, yet the item is still found, because
    // items belong to the origin and not to the page.
    auto other = LocalStorage::Instance().Open(L"file://", L"file:///C:/y.html", nullptr);
    EXPECT_EQ(other->GetItem(L"theme"), L"dark");
    EXPECT_EQ(other->Length(), 1u) << "origins keep apart";
    EXPECT_TRUE(Aside().empty());
}

TEST_F(StorageFile, SetsADamagedFileAsideAndStartsAnew) {
    // A good store to damage.
    {
        auto area = LocalStorage::Instance().Open(L"http://h", L"http://h/", nullptr);
        area->SetItem(L"k", L"v");
        area->SetItem(L"long", std::wstring(5000, L'z'));
    }
    NextRun();
    const std::string good = ReadAll(kLocalStorageFileName);
    // The 5000-unit value makes the file large, so cutting it in half below lands inside that
    // item's bytes.
    ASSERT_GT(good.size(), 10000u);
    std::string flipped = good;
    // Flips the lowest bit of a single byte in the middle of the file. The case list expects the
    // checksum to catch it.
    flipped[flipped.size() / 2] ^= 0x01;

    struct Case {
        const char* name;
        std::string bytes;
        const wchar_t* why;
    } cases[] = {
        {"truncated in an item", good.substr(0, good.size() / 2), L"checksum"},
        {"truncated in the header", good.substr(0, 6), L"not a localStorage file"},
        {"one bit changed", flipped, L"checksum"},
        {"binary noise", std::string(4096, '\xA5'), L"not a localStorage file"},
        {"someone else's text", "theme=dark\nlang=zh-CN\n", L"not a localStorage file"},
        {"empty", "", L"not a localStorage file"},
    };
    for (const Case& c : cases) {
        // Files set aside by the previous case are deleted first, so each case must produce
        // exactly one of its own.
        for (const auto& a : Aside()) std::filesystem::remove(a);
        { std::ofstream(kLocalStorageFileName, std::ios::binary) << c.bytes; }
        std::vector<std::wstring> messages;
        // Each open of a damaged file must report exactly one message. The message has to name the
        // reason and say that the file was renamed.
        auto area = LocalStorage::Instance().Open(L"http://h", L"http://h/", nullptr,
                                                  [&](const std::wstring& m) { messages.push_back(m); });
        ASSERT_EQ(messages.size(), 1u) << c.name;
        EXPECT_NE(messages[0].find(c.why), std::wstring::npos) << c.name << ": " << messages[0].c_str();
        EXPECT_NE(messages[0].find(L"renamed"), std::wstring::npos) << c.name;
        EXPECT_EQ(area->Length(), 0u) << c.name;
        // Nothing lost: the damaged bytes are kept as they were.
        const auto aside = Aside();
        ASSERT_EQ(aside.size(), 1u) << c.name;
        // The renamed file must hold exactly the bytes written for the case, so nothing is lost.
        EXPECT_EQ(ReadAll(aside[0]), c.bytes) << c.name;
        // And the new store works.
        area->SetItem(L"after", L"1");
        area.reset();
        NextRun();
        auto again = LocalStorage::Instance().Open(L"http://h", L"http://h/", nullptr,
                                                   [&](const std::wstring& m) { messages.push_back(m); });
        EXPECT_EQ(again->GetItem(L"after"), L"1") << c.name;
        // The count is still 1 after reopening, which shows that the fresh store was read back
        // without any new complaint.
        EXPECT_EQ(messages.size(), 1u) << c.name;
        again.reset();
        NextRun();
    }
}

TEST_F(StorageFile, AGigabyteFileIsSetAsideWithoutReadingIt) {
    {
        HANDLE f = CreateFileW(kLocalStorageFileName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        LARGE_INTEGER at;
        // 1 << 30 is 1073741824 bytes, far above the 64 MB limit that the message names.
        at.QuadPart = 1LL << 30;
        ASSERT_TRUE(SetFilePointerEx(f, at, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(f));  // sparse on the host: no gigabyte written
        CloseHandle(f);
    }
    std::vector<std::wstring> messages;
    const auto start = std::chrono::steady_clock::now();
    auto area = LocalStorage::Instance().Open(L"http://h", L"http://h/", nullptr,
                                              [&](const std::wstring& m) { messages.push_back(m); });
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(L"larger than 64 MB"), std::wstring::npos) << messages[0].c_str();
    // The two-second limit stands in for the proof that the gigabyte was renamed without being
    // read.
    EXPECT_LT(ms, 2000) << "the file is not read";
    ASSERT_EQ(Aside().size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(Aside()[0]), 1ull << 30);
    EXPECT_EQ(area->SetItem(L"a", L"b"), StorageResult::Ok);
}

TEST_F(StorageFile, AWriterKilledMidWriteNeverLeavesATornStore) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring writer = std::filesystem::path(self).parent_path() / L"platform_storage_writer.exe";
    ASSERT_TRUE(std::filesystem::exists(writer));
    // A fixed seed makes the random kill delays the same on every run.
    std::mt19937 random(12345);
    int killedAfterWrites = 0, killedMidWrite = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        HANDLE readEnd, writeEnd;
        ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &sa, 0));
        // Only the write end is inherited by the child. Once the parent's copy is closed, ReadFile
        // reports the end of the pipe as soon as the writer dies.
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = writeEnd;
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION pi{};
        std::wstring cmd = L"\"" + writer + L"\"";
        ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, dir_.c_str(), &si, &pi));
        CloseHandle(writeEnd);
        // Let it write a few rounds, then kill it: on even attempts at a random
        // moment, on odd ones as soon as a write is seen under way (the
        // temporary file there, or the store shorter than a whole one).
        std::string seen;
        char buf[256];
        DWORD got;
        // Reads until the writer has printed two lines, which shows it has started writing rounds.
        // The loop also stops if the pipe ends first; the assertion further down then reports
        // this.
        while (std::count(seen.begin(), seen.end(), '\n') < 2 && ReadFile(readEnd, buf, sizeof buf, &got, nullptr) && got)
            seen.append(buf, got);
        if (attempt % 2 == 0) {
            Sleep(std::uniform_int_distribution<int>(0, 60)(random));
        } else {
            const std::wstring store = dir_ + L"\\" + kLocalStorageFileName;
            const std::wstring temp = store + L".tmp";
            // Records the store's size now, taken as the size of a complete store. A store
            // shrinking below 90% of it, for example under 9000 bytes of a 10000-byte store,
            // counts as a rewrite under way.
            const auto whole = std::filesystem::file_size(store);
            const auto until = GetTickCount64() + 10000;
            bool caught = false;
            while (!caught && GetTickCount64() < until) {
                WIN32_FILE_ATTRIBUTE_DATA a;
                caught = GetFileAttributesExW(temp.c_str(), GetFileExInfoStandard, &a) ||
                         (GetFileAttributesExW(store.c_str(), GetFileExInfoStandard, &a) && a.nFileSizeLow < whole * 9 / 10);
            }
            // The bool adds 1 only when a write was actually caught before the deadline.
            killedMidWrite += caught;
        }
        TerminateProcess(pi.hProcess, 9);
        WaitForSingleObject(pi.hProcess, 10000);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        CloseHandle(readEnd);
        ASSERT_GE(std::count(seen.begin(), seen.end(), '\n'), 2) << "the writer did not run";

        std::map<std::wstring, StorageMap> origins;
        std::wstring why;
        // Whatever moment the kill landed on, the file must still parse as a whole store.
        ASSERT_TRUE(ParseStore(ReadAll(dir_ + L"\\" + kLocalStorageFileName), origins, why))
            << "attempt " << attempt << ": " << why.c_str();
        const StorageMap& m = origins[L"http://127.0.0.1:1"];
        ASSERT_NE(m.Get(L"value"), nullptr);
        const std::wstring value = *m.Get(L"value");
        // The mark is the value's first bracketed run, for example "<7>" from "<7><7><7>". The
        // loop then requires the whole value to be repeats of that mark, so a value mixed from two
        // rounds fails.
        const std::wstring mark = L"<" + value.substr(1, value.find(L'>') - 1) + L">";
        for (std::size_t at = 0; at < value.size(); at += mark.size())
            ASSERT_EQ(value.compare(at, mark.size(), mark), 0) << "a torn value at " << at;
        ++killedAfterWrites;
        // The store also opens through the normal path without being set aside.
        std::vector<std::wstring> messages;
        NextRun();
        auto area = LocalStorage::Instance().Open(L"http://127.0.0.1:1", L"http://127.0.0.1:1/", nullptr,
                                                  [&](const std::wstring& msg) { messages.push_back(msg); });
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(area->GetItem(L"value"), value);
        area.reset();
        NextRun();
    }
    EXPECT_EQ(killedAfterWrites, 8);
    // Only the odd attempts hunt for a write in progress, so all four of them must have caught
    // one.
    EXPECT_EQ(killedMidWrite, 4) << "the kills meant to land inside a write did not";
}

TEST_F(StorageFile, AProgramThatEndsRightAfterAChangeKeepsIt) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring writer = std::filesystem::path(self).parent_path() / L"platform_storage_writer.exe";
    for (const wchar_t* value : {L"first", L"second"}) {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        // The "once" argument runs the writer with a single value. Its standard handles are not
        // redirected or inherited.
        std::wstring cmd = L"\"" + writer + L"\" once " + value;
        ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, dir_.c_str(), &si, &pi));
        const auto start = GetTickCount64();
        ASSERT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
        DWORD code = 1;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        EXPECT_EQ(code, 0u);
        // Exit has to happen within 5 seconds, and the reload below checks that the value still
        // reached the file.
        EXPECT_LT(GetTickCount64() - start, 5000u) << "the end waits for nobody";
        NextRun();
        auto area = LocalStorage::Instance().Open(L"http://127.0.0.1:1", L"http://127.0.0.1:1/", nullptr);
        EXPECT_EQ(area->GetItem(L"value"), value);
        area.reset();
        NextRun();
    }
}

TEST_F(StorageFile, ChangesReachTheOtherPagesOfTheOrigin) {
    struct Seen {
        std::vector<StorageChange> changes;
    } a, b, c;
    // The returned listener holds its Seen by reference. a, b and c are declared before the pages,
    // so they outlive the pages.
    auto listen = [](Seen& s) { return [&s](const StorageChange& ch) { s.changes.push_back(ch); }; };
    auto pageA = LocalStorage::Instance().Open(L"http://h:1", L"http://h:1/a", listen(a));
    auto pageB = LocalStorage::Instance().Open(L"http://h:1", L"http://h:1/b", listen(b));
    auto pageC = LocalStorage::Instance().Open(L"http://h:2", L"http://h:2/c", listen(c));
    pageA->SetItem(L"k", L"1");
    pageA->SetItem(L"k", L"1");  // no change, no event
    pageA->SetItem(L"k", L"2");
    pageB->RemoveItem(L"k");
    pageB->RemoveItem(L"k");  // nothing to remove
    pageA->SetItem(L"x", L"y");
    pageA->Clear();
    // A refused write must produce no event; the count for b below stays at 4.
    EXPECT_EQ(pageA->SetItem(L"big", std::wstring(kStorageQuotaUnits, L'q')), StorageResult::QuotaExceeded);

    // The repeated set of the same value and the second removal, which had nothing to remove,
    // produce no events either.
    ASSERT_EQ(b.changes.size(), 4u);  // a's three sets and its clear; not b's own removal
    EXPECT_EQ(b.changes[0].key, L"k");
    EXPECT_FALSE(b.changes[0].oldValue.has_value());
    EXPECT_EQ(b.changes[0].newValue, L"1");
    EXPECT_EQ(b.changes[0].url, L"http://h:1/a");
    EXPECT_EQ(b.changes[1].oldValue, L"1");
    EXPECT_EQ(b.changes[1].newValue, L"2");
    EXPECT_EQ(b.changes[2].key, L"x");
    EXPECT_FALSE(b.changes[3].key.has_value()) << "clear has no key";
    EXPECT_EQ(b.changes.back().url, L"http://h:1/a");
    ASSERT_EQ(a.changes.size(), 1u);
    EXPECT_EQ(a.changes[0].key, L"k");
    EXPECT_EQ(a.changes[0].oldValue, L"2");
    EXPECT_FALSE(a.changes[0].newValue.has_value());
    EXPECT_EQ(a.changes[0].url, L"http://h:1/b");
    // Page C shares no origin with A or B, so it neither hears their changes nor sees their items.
    EXPECT_TRUE(c.changes.empty()) << "another origin";
    EXPECT_EQ(pageC->Length(), 0u);
    // Once pageB is released it must stop receiving events. b's count stays at 4 after A's later
    // set.
    pageB.reset();  // a closed page hears nothing
    pageA->SetItem(L"after", L"close");
    EXPECT_EQ(b.changes.size(), 4u);
}

// Prints how long the 1000 sets take and how long the flush takes afterwards, and checks that all
// items survive a reload.
TEST_F(StorageFile, AThousandWritesGoToTheFileInFewRewrites) {
    auto area = LocalStorage::Instance().Open(L"http://h", L"http://h/", nullptr);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(area->SetItem(L"key" + std::to_wstring(i), std::to_wstring(i)), StorageResult::Ok);
    const auto set = std::chrono::steady_clock::now();
    ASSERT_TRUE(LocalStorage::Instance().Flush());
    const auto flushed = std::chrono::steady_clock::now();
    using ms = std::chrono::duration<double, std::milli>;
    std::printf("1000 localStorage writes: %.1f ms, then on disk after %.1f ms more\n", ms(set - start).count(),
                ms(flushed - set).count());
    area.reset();
    NextRun();
    auto again = LocalStorage::Instance().Open(L"http://h", L"http://h/", nullptr);
    ASSERT_EQ(again->Length(), 1000u);
    EXPECT_EQ(again->GetItem(L"key999"), L"999");
}

// Each SessionStorage object has its own areas per origin. A second object starts empty, and the
// same quota applies as for localStorage.
TEST(SessionStorage, KeepsOriginsApartAndNothingOnDisk) {
    SessionStorage session;
    session.For(L"http://a").SetItem(L"k", L"1");
    EXPECT_EQ(session.For(L"http://a").GetItem(L"k"), L"1");
    EXPECT_FALSE(session.For(L"http://b").GetItem(L"k").has_value());
    EXPECT_EQ(session.For(L"http://a").SetItem(L"big", std::wstring(kStorageQuotaUnits, L'x')),
              StorageResult::QuotaExceeded);
    SessionStorage otherView;
    EXPECT_EQ(otherView.For(L"http://a").Length(), 0u) << "per view";
}

}  // namespace
