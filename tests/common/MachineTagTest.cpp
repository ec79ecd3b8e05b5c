// The machine tag: what it sends to the disk, what it makes of the reply, and
// that the disk is closed once whatever happens; then the real disk under this system.
#include "common/untCommon.h"

#include <gtest/gtest.h>
#include <winioctl.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using IdentifyBytes = std::array<std::uint8_t, 512>;

// IDENTIFY DEVICE data as the ATA standard lays it out: 256 words, stored
// little-endian; strings two characters a word, the first in the high byte.
class Identify {
public:
    Identify& Word(int index, std::uint16_t value) {
        words_.at(index) = value;
        return *this;
    }
    // An ATA string of `count` words from `first`, padded with spaces.
    Identify& Text(int first, int count, std::string_view text) {
        std::string padded(text);
        padded.resize(static_cast<std::size_t>(count) * 2, ' ');
        return Chars(first, padded);
    }
    // Characters as they stand, without padding: words past them keep their value.
    Identify& Chars(int first, std::string_view text) {
        for (std::size_t i = 0; i < text.size(); i += 2) {
            const auto high = static_cast<std::uint8_t>(text[i]);
            const auto low = i + 1 < text.size() ? static_cast<std::uint8_t>(text[i + 1]) : std::uint8_t{0};
            Word(first + static_cast<int>(i / 2), static_cast<std::uint16_t>(high << 8 | low));
        }
        return *this;
    }
    IdentifyBytes Bytes() const {
        IdentifyBytes bytes{};
        for (std::size_t i = 0; i < words_.size(); ++i) {
            bytes[2 * i] = static_cast<std::uint8_t>(words_[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(words_[i] >> 8);
        }
        return bytes;
    }

private:
    std::array<std::uint16_t, 256> words_{};
};

// The rule as the ATA string level sees it: each group of four characters reversed.
std::string ReverseEachFour(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::string group(text.substr(i, 4));
        out.append(group.rbegin(), group.rend());
    }
    return out;
}

const HANDLE kDiskHandle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x1234));

struct OpenCall {
    std::wstring path;
    DWORD access;
    DWORD share;
    DWORD disposition;
};

struct ControlCall {
    HANDLE device;
    DWORD code;
    std::vector<std::uint8_t> in;
    DWORD inSize;
    DWORD outSize;
    bool outZeroOnEntry;
    DWORD returnedOnEntry;
};

// A disk that records every call and answers as told.
class RecordingDisk : public DiskDevice {
public:
    HANDLE openResult = kDiskHandle;
    BOOL controlResult = TRUE;
    bool controlThrows = false;
    std::optional<IdentifyBytes> reply;  // written to the data area of the output record
    DWORD reportedBytes = smart::kOutParamsSize;

    std::vector<OpenCall> opens;
    std::vector<ControlCall> controls;
    std::vector<HANDLE> closes;
    std::string order;

    HANDLE Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition) override {
        order += 'o';
        opens.push_back({path, access, share, disposition});
        return openResult;
    }
    BOOL Control(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override {
        order += 'c';
        const auto* inBytes = static_cast<const std::uint8_t*>(in);
        const auto* outBytes = static_cast<const std::uint8_t*>(out);
        bool zero = true;
        for (DWORD i = 0; i < outSize; ++i) {
            zero = zero && outBytes[i] == 0;
        }
        controls.push_back({device, code, {inBytes, inBytes + inSize}, inSize, outSize, zero, *returned});
        if (controlThrows) {
            throw std::runtime_error("driver went away");
        }
        if (reply && outSize >= smart::kOutParamsSize) {
            auto* record = static_cast<smart::SendCmdOutParams*>(out);
            record->cBufferSize = 512;
            std::memcpy(record->bBuffer, reply->data(), reply->size());
        }
        *returned = reportedBytes;
        return controlResult;
    }
    void Close(HANDLE device) noexcept override {
        order += 'x';
        closes.push_back(device);
    }
};

// --- What the reply becomes ---

struct TagCase {
    const char* name;
    Identify data;
    std::string expected;
};

std::vector<TagCase> TagCases() {
    const std::string serial = "S1A2B3C4D5E6F7G8H9J0";  // 20 characters, no zero byte
    const std::string eighty =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!#$%&()*+,-./:;<=>";
    return {
        {"TrailingSpacesKeepTheirRearrangedPlaces",
         Identify().Text(10, 10, "ABCD12345").Text(23, 4, "FW01").Text(27, 20, "MODEL"),
         "DCBA4321   5        "},
        {"LeadingSpacesRearrangedBySameRule",
         Identify().Text(10, 10, "   XYZ789"),
         "X   87ZY   9        "},
        {"SerialOnlyWhenLowByteOfWord21IsZero",
         Identify().Text(10, 10, serial).Word(20, 0x0003).Word(21, 0x0200).Text(23, 4, "FW01"),
         "2A1S4C3B6E5D8G7F0J9H"},
        {"RunsOnIntoWord21ThenWord20",
         Identify().Text(10, 10, serial).Word(20, 0x0043).Word(21, 0x4241),
         "2A1S4C3B6E5D8G7F0J9HABC"},
        {"ZeroInSecondWordOfPairEndsTagEarly",
         Identify().Chars(10, "ABCDEF"),
         "DCBA"},
        {"WordAfterAHalfZeroWordComesBeforeIt",
         Identify().Chars(10, "ABCDE").Chars(13, "GH"),  // word 12 is 'E' over a zero low byte
         "DCBAHG"},
        {"NoZeroInWords10To49GivesAllEightyAndStopsAtWord50",
         Identify().Text(10, 40, eighty).Text(50, 2, "ZZZZ").Text(52, 2, "YYYY"),
         ReverseEachFour(eighty)},
        {"AllZeroReplyGivesEmptyTag",
         Identify(),
         ""},
    };
}

TEST(MachineTag, DerivesTheTagFromTheIdentifyData)
{
    for (const TagCase& c : TagCases()) {
        SCOPED_TRACE(c.name);
        RecordingDisk disk;
        disk.reply = c.data.Bytes();
        const std::string tag = GetMachineTag(disk, VER_PLATFORM_WIN32_NT);
        EXPECT_EQ(tag, c.expected);
        EXPECT_LE(tag.size(), 80u);
        EXPECT_EQ(disk.closes, std::vector<HANDLE>{kDiskHandle});
    }
}

TEST(MachineTag, EightyCharacterTagIsTheRearrangedFieldsByteForByte)
{
    // Spelled out once, so that the helper above cannot agree with a wrong rule.
    RecordingDisk disk;
    disk.reply = Identify().Text(10, 40, std::string(80, 'x').replace(0, 12, "WD-WCC4N1234")).Bytes();
    const std::string tag = GetMachineTag(disk, VER_PLATFORM_WIN32_NT);
    ASSERT_EQ(tag.size(), 80u);
    EXPECT_EQ(tag.substr(0, 16), "W-DWN4CC4321xxxx");
}

TEST(MachineTag, ReportedByteCountIsNotLookedAt)
{
    for (const DWORD reported : {DWORD{0}, DWORD{16}, DWORD{528}}) {
        SCOPED_TRACE(reported);
        RecordingDisk disk;
        disk.reply = Identify().Text(10, 10, "ABCD1234").Bytes();
        disk.reportedBytes = reported;
        EXPECT_EQ(GetMachineTag(disk, VER_PLATFORM_WIN32_NT), "DCBA4321            ");
    }
}

// --- What is sent ---

// The 32 bytes of the input record: 512-byte buffer, IDENTIFY DEVICE to the master of drive 0.
const std::vector<std::uint8_t> kIdentifyRequest = {
    0x00, 0x02, 0x00, 0x00,                          // buffer size 512
    0x00, 0x01, 0x01, 0x00, 0x00, 0xA0, 0xEC, 0x00,  // features, count, number, cyl low/high, drive/head, command, reserved
    0x00,                                            // drive number
    0x00, 0x00, 0x00,                                // reserved
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 4 x 32-bit reserved
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

void ExpectIdentifyRequest(const RecordingDisk& disk) {
    ASSERT_EQ(disk.controls.size(), 1u);
    const ControlCall& call = disk.controls[0];
    EXPECT_EQ(call.device, kDiskHandle);
    EXPECT_EQ(call.code, 0x0007C088u);
    EXPECT_EQ(call.inSize, 32u);
    EXPECT_EQ(call.in, kIdentifyRequest);
    EXPECT_EQ(call.outSize, 528u);
    EXPECT_TRUE(call.outZeroOnEntry);
    EXPECT_EQ(call.returnedOnEntry, 0u);
}

TEST(MachineTag, OnTheNtFamilyOpensPhysicalDrive0ForReadAndWrite)
{
    RecordingDisk disk;
    disk.reply = Identify().Text(10, 10, "ABCD1234").Bytes();
    GetMachineTag(disk, VER_PLATFORM_WIN32_NT);
    ASSERT_EQ(disk.opens.size(), 1u);
    EXPECT_EQ(disk.opens[0].path, L"\\\\.\\PhysicalDrive0");
    EXPECT_EQ(disk.opens[0].access, 0xC0000000u);
    EXPECT_EQ(disk.opens[0].share, 3u);
    EXPECT_EQ(disk.opens[0].disposition, 3u);  // OPEN_EXISTING
    ExpectIdentifyRequest(disk);
    EXPECT_EQ(disk.order, "ocx");
}

TEST(MachineTag, OnOtherPlatformsCreatesTheSmartDriver)
{
    for (const DWORD platform : {DWORD{VER_PLATFORM_WIN32s}, DWORD{VER_PLATFORM_WIN32_WINDOWS}, DWORD{3}}) {
        SCOPED_TRACE(platform);
        RecordingDisk disk;
        disk.reply = Identify().Text(10, 10, "ABCD1234").Bytes();
        EXPECT_EQ(GetMachineTag(disk, platform), "DCBA4321            ");
        ASSERT_EQ(disk.opens.size(), 1u);
        EXPECT_EQ(disk.opens[0].path, L"\\\\.\\SMARTVSD");
        EXPECT_EQ(disk.opens[0].access, 0u);
        EXPECT_EQ(disk.opens[0].share, 0u);
        EXPECT_EQ(disk.opens[0].disposition, 1u);  // CREATE_NEW
        ExpectIdentifyRequest(disk);
        EXPECT_EQ(disk.order, "ocx");
    }
}

// --- Failures: empty tag, disk closed exactly once when it was opened ---

TEST(MachineTag, FailedOpenGivesEmptyTagWithoutFurtherCalls)
{
    RecordingDisk disk;
    disk.openResult = INVALID_HANDLE_VALUE;
    disk.reply = Identify().Text(10, 10, "ABCD1234").Bytes();
    EXPECT_EQ(GetMachineTag(disk, VER_PLATFORM_WIN32_NT), "");
    EXPECT_EQ(disk.order, "o");
}

TEST(MachineTag, FailedControlGivesEmptyTagEvenWithDataInTheBuffer)
{
    RecordingDisk disk;
    disk.controlResult = FALSE;
    disk.reply = Identify().Text(10, 10, "ABCD1234").Bytes();
    EXPECT_EQ(GetMachineTag(disk, VER_PLATFORM_WIN32_NT), "");
    EXPECT_EQ(disk.order, "ocx");
    EXPECT_EQ(disk.closes, std::vector<HANDLE>{kDiskHandle});
}

// The tag never fails: an exception between open and close is swallowed
// (empty tag), after the disk has been closed on the way out.
TEST(MachineTag, ExceptionFromControlClosesOnceAndGivesEmptyTag)
{
    RecordingDisk disk;
    disk.controlThrows = true;
    std::string tag = "unchanged";
    EXPECT_NO_THROW(tag = GetMachineTag(disk, VER_PLATFORM_WIN32_NT));
    EXPECT_EQ(tag, "");
    EXPECT_EQ(disk.order, "ocx");
    EXPECT_EQ(disk.closes, std::vector<HANDLE>{kDiskHandle});
}

// --- The word-pair exchange ---

TEST(SwapWordPairs, ExchangesCountHalfPairsOfWords)
{
    const std::array<std::uint8_t, 12> source = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    struct Case {
        int count;
        std::array<std::uint8_t, 12> expected;
    };
    const Case cases[] = {
        {-2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {2, {3, 4, 1, 2, 5, 6, 7, 8, 9, 10, 11, 12}},
        {3, {3, 4, 1, 2, 5, 6, 7, 8, 9, 10, 11, 12}},
        {4, {3, 4, 1, 2, 7, 8, 5, 6, 9, 10, 11, 12}},
        {6, {3, 4, 1, 2, 7, 8, 5, 6, 11, 12, 9, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        std::array<std::uint8_t, 12> data = source;
        SwapWordPairs(data.data(), c.count);
        EXPECT_EQ(data, c.expected);
    }
}

TEST(SwapWordPairs, FortyWordsTouchExactlyEightyBytes)
{
    std::array<std::uint8_t, 84> data{};
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i);
    }
    SwapWordPairs(data.data() + 2, 40);
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data[1], 1);
    for (std::size_t pair = 0; pair < 20; ++pair) {
        const std::size_t at = 2 + 4 * pair;
        SCOPED_TRACE(at);
        EXPECT_EQ(data[at], at + 2);
        EXPECT_EQ(data[at + 1], at + 3);
        EXPECT_EQ(data[at + 2], at);
        EXPECT_EQ(data[at + 3], at + 1);
    }
    EXPECT_EQ(data[82], 82);
    EXPECT_EQ(data[83], 83);
}

// --- The system's own disk ---

TEST(SystemDisk, PassesItsArgumentsToTheSystem)
{
    wchar_t dir[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, dir), 0u);
    const std::wstring path = std::wstring(dir) + L"quorvex-probe-" + std::to_wstring(GetCurrentProcessId()) + L".bin";
    DeleteFileW(path.c_str());
    DiskDevice& disk = SystemDisk();

    const HANDLE file = disk.Open(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    // The disposition reaches the system: the file exists now.
    EXPECT_EQ(disk.Open(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    // So does the sharing: the first handle shares nothing.
    EXPECT_EQ(disk.Open(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

    // The control call reaches the file with its code, buffers and byte count.
    std::array<std::uint8_t, 64> id{};
    DWORD returned = 0;
    EXPECT_TRUE(disk.Control(file, FSCTL_GET_OBJECT_ID, nullptr, 0, id.data(), id.size(), &returned)) << GetLastError();
    EXPECT_EQ(returned, id.size());
    EXPECT_FALSE(disk.Control(file, FSCTL_GET_OBJECT_ID, nullptr, 0, id.data(), 8, &returned));

    // Closing lets the file be opened without sharing again.
    disk.Close(file);
    const HANDLE again = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(again, INVALID_HANDLE_VALUE) << GetLastError();
    if (again != INVALID_HANDLE_VALUE) {
        CloseHandle(again);
    }
    EXPECT_TRUE(DeleteFileW(path.c_str()));
}

// What the real first disk gives here, observed step by step with the system's
// own calls; the tag must agree with it. Under Wine the raw disk cannot be read,
// so the tag is empty; an elevated run on Windows gives the real identity.
TEST(SystemDisk, MachineTagAgreesWithWhatTheDiskAnswers)
{
    EXPECT_EQ(SystemPlatformId(), static_cast<DWORD>(VER_PLATFORM_WIN32_NT));

    const HANDLE device = CreateFileW(L"\\\\.\\PhysicalDrive0", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    const DWORD openError = GetLastError();
    std::optional<IdentifyBytes> answer;
    std::string what;
    if (device == INVALID_HANDLE_VALUE) {
        what = "open failed, error " + std::to_string(openError);
    } else {
        std::array<std::uint8_t, 32> in{};
        std::memcpy(in.data(), kIdentifyRequest.data(), in.size());
        smart::SendCmdOutParams out{};
        DWORD returned = 0;
        const BOOL ok = DeviceIoControl(device, 0x0007C088, in.data(), 32, &out, 528, &returned, nullptr);
        const DWORD controlError = GetLastError();
        CloseHandle(device);
        if (ok) {
            what = "control succeeded, " + std::to_string(returned) + " bytes";
            answer.emplace();
            std::memcpy(answer->data(), out.bBuffer, answer->size());
        } else {
            what = "opened, control failed, error " + std::to_string(controlError);
        }
    }
    RecordProperty("first_disk", what);
    std::printf("first disk: %s\n", what.c_str());

    const std::string tag = GetMachineTag();
    if (!answer) {
        EXPECT_EQ(tag, "");
        return;
    }
    RecordingDisk replay;
    replay.reply = *answer;
    EXPECT_EQ(tag, GetMachineTag(replay, VER_PLATFORM_WIN32_NT));
}

}  // namespace
