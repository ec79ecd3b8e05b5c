// Two probes of the machine the program runs on: the machine tag read from the
// first disk's ATA identity, and the game client's top-level window.
// Both are stateless and never fail: a failed probe gives an empty tag or no window.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The disk's SMART command records, written out here so that their layout is
// fixed by this file and not by whichever system header a build happens to see.
// The names stay apart from the system's own IDEREGS / SENDCMDINPARAMS.
namespace smart {

#pragma pack(push, 1)

// The ATA register block of one command.
struct IdeRegs {
    std::uint8_t bFeaturesReg;
    std::uint8_t bSectorCountReg;
    std::uint8_t bSectorNumberReg;
    std::uint8_t bCylLowReg;
    std::uint8_t bCylHighReg;
    std::uint8_t bDriveHeadReg;
    std::uint8_t bCommandReg;
    std::uint8_t bReserved;
};

struct SendCmdInParams {
    std::uint32_t cBufferSize;
    IdeRegs irDriveRegs;
    std::uint8_t bDriveNumber;
    std::uint8_t bReserved[3];
    std::uint32_t dwReserved[4];
    std::uint8_t bBuffer[1];
};

struct DriverStatusRecord {
    std::uint8_t bDriverError;
    std::uint8_t bIDEError;
    std::uint8_t bReserved[2];
    std::uint32_t dwReserved[2];
};

// The header followed by the 512 bytes of IDENTIFY DEVICE data.
struct SendCmdOutParams {
    std::uint32_t cBufferSize;
    DriverStatusRecord DriverStatus;
    std::uint8_t bBuffer[512];
};

#pragma pack(pop)

static_assert(sizeof(IdeRegs) == 8);
static_assert(sizeof(SendCmdInParams) == 33);
static_assert(offsetof(SendCmdInParams, irDriveRegs) == 4);
static_assert(offsetof(SendCmdInParams, irDriveRegs) + offsetof(IdeRegs, bCommandReg) == 10);
static_assert(offsetof(SendCmdInParams, bDriveNumber) == 12);
static_assert(offsetof(SendCmdInParams, bReserved) == 13);
static_assert(offsetof(SendCmdInParams, dwReserved) == 16);
static_assert(offsetof(SendCmdInParams, bBuffer) == 32);
static_assert(sizeof(DriverStatusRecord) == 12);
static_assert(offsetof(SendCmdOutParams, DriverStatus) == 4);
static_assert(offsetof(SendCmdOutParams, bBuffer) == 16);
static_assert(sizeof(SendCmdOutParams) == 528);

// What is sent: the input record without its one-byte buffer.
inline constexpr DWORD kInParamsSent = offsetof(SendCmdInParams, bBuffer);
inline constexpr DWORD kOutParamsSize = sizeof(SendCmdOutParams);
// SMART_RCV_DRIVE_DATA: disk device type, function 0x22, buffered, read and write access.
inline constexpr DWORD kRcvDriveData = 0x0007C088;
inline constexpr std::uint8_t kAtaIdentifyDevice = 0xEC;

}  // namespace smart

// The three device calls the machine tag makes. The system's own is the
// default; tests put a recording device in its place.
class DiskDevice {
public:
    virtual ~DiskDevice() = default;
    // CreateFileW with no security attributes, no flags and no template.
    virtual HANDLE Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition) = 0;
    // DeviceIoControl without an overlapped structure.
    virtual BOOL Control(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                         DWORD* returned) = 0;
    virtual void Close(HANDLE device) noexcept = 0;
};

// CreateFileW, DeviceIoControl and CloseHandle.
DiskDevice& SystemDisk();

// The platform identifier from the system's version information
// (VER_PLATFORM_WIN32_NT, 2, on every system this program runs on).
DWORD SystemPlatformId();

// The machine tag: 0 to 80 bytes of the first disk's identity, empty on any failure.
std::string GetMachineTag();
// The same, through the given device and as if on the given platform.
std::string GetMachineTag(DiskDevice& device, DWORD platformId);

// Exchanges the 16-bit words at byte offsets 4i and 4i + 2, for i below count / 2.
void SwapWordPairs(void* data, int count);

// The game client's top-level window, or null when there is none.
HWND FindGameClientWindow();
