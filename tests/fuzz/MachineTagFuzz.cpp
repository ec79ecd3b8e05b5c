// The machine tag against random disks: random open results, IDENTIFY
// replies, byte counts, failures and exceptions from the driver. The tag is
// never longer than 80 bytes, equals what the rule gives for the reply, and an
// opened disk is closed exactly once.
#include "FuzzRun.h"

#include "common/untCommon.h"

#include <new>
#include <stdexcept>
#include <vector>

namespace {

enum class Outcome { Fails, Succeeds, Throws };

// A disk that answers as the case says and records what it was asked.
class RandomDisk : public DiskDevice {
public:
    HANDLE openResult = INVALID_HANDLE_VALUE;
    Outcome outcome = Outcome::Succeeds;
    BOOL success = TRUE;            // any non-zero value is success
    std::vector<std::uint8_t> reply;  // written over the start of the output record
    DWORD reported = 0;

    // One letter per call in call order: 'o' Open, 'c' Control, 'x' Close; RunCase expects exactly
    // "o" after a failed open and "ocx" otherwise.
    std::string order;
    // Every handle given to Close; after a good open it must equal {openResult}.
    std::vector<HANDLE> closes;
    std::wstring path;
    std::vector<std::uint8_t> written;  // the output record as the driver left it

    HANDLE Open(const wchar_t* p, DWORD, DWORD, DWORD) override
    {
        order += 'o';
        path = p;
        return openResult;
    }
    BOOL Control(HANDLE, DWORD, void*, DWORD, void* out, DWORD outSize, DWORD* returned) override
    {
        order += 'c';
        auto* bytes = static_cast<std::uint8_t*>(out);
        for (std::size_t i = 0; i < reply.size() && i < outSize; ++i) bytes[i] = reply[i];
        // The record is copied after the reply is laid over it, so ExpectedTag reads the same
        // bytes GetMachineTag could read, including any the caller had put past the reply.
        written.assign(bytes, bytes + outSize);
        *returned = reported;
        switch (outcome) {
        case Outcome::Fails: return FALSE;
        case Outcome::Succeeds: return success;
        case Outcome::Throws: break;
        }
        // By now the record and *returned are already written; an odd reply length throws
        // bad_alloc and an even one runtime_error, so both kinds of exception reach GetMachineTag.
        if (reply.size() % 2) throw std::bad_alloc();
        throw std::runtime_error("the driver went away");
    }
    void Close(HANDLE device) noexcept override
    {
        order += 'x';
        closes.push_back(device);
    }
};

// The rule written another way: byte k of the tag is byte 20 + (k xor 2) of the
// IDENTIFY data (whole words trade places in pairs), up to the first zero, 80 at most.
std::string ExpectedTag(const std::vector<std::uint8_t>& record)
{
    std::string tag;
    for (std::size_t k = 0; k < 80; ++k) {
        // The 16 bytes before the IDENTIFY data are skipped; for example, k=0 reads record[38],
        // k=1 reads record[39] and k=2 reads record[36]. The highest index is 115 (k=77), so the
        // record must hold at least 116 bytes.
        const std::uint8_t b = record[16 + 20 + (k ^ 2)];
        if (b == 0) break;
        tag += static_cast<char>(b);
    }
    return tag;
}

std::vector<std::uint8_t> RandomReply(fuzz::Rng& rng)
{
    // One case in four gets a length from 0 to 528, so short replies leave the rest of the record
    // as the caller left it.
    std::vector<std::uint8_t> reply(rng.OneIn(4) ? rng.Below(529) : 528);
    // This is the odds of a zero byte: at 1000000 zeros are rare, so tags often run to the 80-byte
    // cap.
    const std::size_t zeroOneIn = rng.Pick({2, 8, 64, 1000000});
    const bool printable = rng.OneIn(2);
    for (std::uint8_t& b : reply) {
        b = zeroOneIn > 1 && rng.OneIn(zeroOneIn) ? 0 : rng.Byte();
        // This folds non-zero bytes into 0x20..0x7E; for example, 0xFF becomes 0x20 + 255 % 95 =
        // 0x61.
        if (printable && b) b = static_cast<std::uint8_t>(0x20 + b % 0x5F);
    }
    return reply;
}

const HANDLE kHandles[] = {
    INVALID_HANDLE_VALUE,
    nullptr,
    reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(4)),
    reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x7FFFFFFF)),
    reinterpret_cast<HANDLE>(~static_cast<std::uintptr_t>(1)),
};
// NT is listed twice to be picked more often; every other value, including the invented 3 and
// 0xFFFFFFFF, must lead to SMARTVSD.
const DWORD kPlatforms[] = {VER_PLATFORM_WIN32_NT, VER_PLATFORM_WIN32_NT, VER_PLATFORM_WIN32s,
                            VER_PLATFORM_WIN32_WINDOWS, 3, 0xFFFFFFFF};
const BOOL kSuccess[] = {TRUE, 2, -1, 0x10000};

struct Tally {
    std::uint64_t opened = 0;
    std::uint64_t notOpened = 0;
    std::uint64_t tags = 0;
    std::uint64_t longest = 0;
} tally;

std::string Describe(const RandomDisk& disk, DWORD platform)
{
    std::string d = "platform " + std::to_string(platform) + ", open " +
                    std::to_string(reinterpret_cast<std::uintptr_t>(disk.openResult)) + ", control " +
                    (disk.outcome == Outcome::Fails ? "fails" : disk.outcome == Outcome::Throws ? "throws" : "succeeds") +
                    " with " + std::to_string(disk.success) + ", reported " + std::to_string(disk.reported) + ", reply " +
                    std::to_string(disk.reply.size()) + " bytes:";
    for (const std::uint8_t b : disk.reply) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", b);
        d += hex;
    }
    return d;
}

std::string RunCase(std::uint64_t seed, std::string& input)
{
    fuzz::Rng rng(seed);
    RandomDisk disk;
    const DWORD platform = rng.Pick(kPlatforms);
    // INVALID_HANDLE_VALUE comes both from this one-in-five and from kHandles, and nullptr counts
    // as an opened disk.
    disk.openResult = rng.OneIn(5) ? INVALID_HANDLE_VALUE : rng.Pick(kHandles);
    disk.outcome = rng.OneIn(5) ? Outcome::Fails : rng.OneIn(8) ? Outcome::Throws : Outcome::Succeeds;
    disk.success = rng.Pick(kSuccess);
    disk.reply = RandomReply(rng);
    // ExpectedTag ignores this count, so a tag that follows it fails the case.
    disk.reported = static_cast<DWORD>(rng.Next());
    // Set before the call so a crash or hang report shows this disk.
    input = Describe(disk, platform);

    std::string tag;
    try {
        tag = GetMachineTag(disk, platform);
    } catch (...) {
        return "the tag raised an exception";
    }

    if (tag.size() > 80) return "a tag of " + std::to_string(tag.size()) + " bytes";
    const std::wstring wanted = platform == VER_PLATFORM_WIN32_NT ? L"\\\\.\\PhysicalDrive0" : L"\\\\.\\SMARTVSD";
    if (disk.path != wanted) return "opened the wrong device";
    if (disk.openResult == INVALID_HANDLE_VALUE) {
        ++tally.notOpened;
        if (disk.order != "o" || !tag.empty()) return "went on after a failed open: " + disk.order;
        return {};
    }
    ++tally.opened;
    // Close must follow even when Control failed or threw.
    if (disk.order != "ocx" || disk.closes != std::vector<HANDLE>{disk.openResult})
        return "the disk was not closed exactly once after the call: " + disk.order;
    // Only the Succeeds outcome gives a tag, whatever non-zero value it returns; Fails and Throws
    // expect an empty one.
    const std::string expected = disk.outcome == Outcome::Succeeds ? ExpectedTag(disk.written) : std::string();
    if (tag != expected) return "tag '" + fuzz::Escaped(tag) + "', the rule gives '" + fuzz::Escaped(expected) + "'";
    if (!tag.empty()) ++tally.tags;
    tally.longest = std::max<std::uint64_t>(tally.longest, tag.size());
    return {};
}

}  // namespace

int main(int argc, char** argv)
{
    // Each case builds its own RandomDisk from the case seed, so --case replays it; only the tally
    // is shared across cases.
    return fuzz::Run("machine-tag", argc, argv, RunCase, [] {
        return std::to_string(tally.opened) + " disks opened and each closed once, " + std::to_string(tally.notOpened) +
               " not opened and never closed; " + std::to_string(tally.tags) + " tags equal to the rule, longest " +
               std::to_string(tally.longest) + " bytes (never above 80); no exception, crash or hang";
    });
}
