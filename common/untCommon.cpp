#include "untCommon.h"

#include <winioctl.h>

#include <algorithm>
#include <utility>

// Our records must match what the disk drivers expect, which is what the
// system's own headers describe (their output record ends in a 1-byte buffer).
static_assert(smart::kRcvDriveData == SMART_RCV_DRIVE_DATA);
static_assert(sizeof(smart::SendCmdInParams) == sizeof(::SENDCMDINPARAMS));
static_assert(sizeof(smart::IdeRegs) == sizeof(::IDEREGS));
static_assert(sizeof(smart::SendCmdOutParams) == sizeof(::SENDCMDOUTPARAMS) - 1 + 512);
static_assert(offsetof(smart::SendCmdOutParams, bBuffer) == offsetof(::SENDCMDOUTPARAMS, bBuffer));

namespace {

class SystemDiskDevice final : public DiskDevice {
public:
    HANDLE Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition) override {
        return CreateFileW(path, access, share, nullptr, disposition, 0, nullptr);
    }
    BOOL Control(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override {
        return DeviceIoControl(device, code, in, inSize, out, outSize, returned, nullptr);
    }
    void Close(HANDLE device) noexcept override { CloseHandle(device); }
};

// The open disk: closed exactly once, either on purpose right after the
// control call or on the way out when something throws in between.
class OpenDisk {
public:
    OpenDisk(DiskDevice& device, HANDLE handle) noexcept : device_(device), handle_(handle) {}
    ~OpenDisk() { Close(); }
    OpenDisk(const OpenDisk&) = delete;
    OpenDisk& operator=(const OpenDisk&) = delete;

    HANDLE get() const noexcept { return handle_; }
    void Close() noexcept {
        if (handle_ != INVALID_HANDLE_VALUE) {
            device_.Close(std::exchange(handle_, INVALID_HANDLE_VALUE));
        }
    }

private:
    DiskDevice& device_;
    HANDLE handle_;
};

// Words 10 to 49 of the IDENTIFY DEVICE data: the serial number and what follows it.
constexpr std::size_t kTagFirstByte = 20;
constexpr std::size_t kTagMaxBytes = 80;
constexpr std::size_t kTagEndByte = 100;  // word 50, cleared so that the tag stops there

std::string ReadMachineTag(DiskDevice& device, DWORD platformId) {
    // Windows 95 reached the disk through the SMART VxD; CREATE_NEW is what that
    // driver is opened with. On the NT family the raw disk needs administrator
    // rights, which this program never asks for: without them the tag is empty.
    const HANDLE handle = platformId == VER_PLATFORM_WIN32_NT
        ? device.Open(L"\\\\.\\PhysicalDrive0", GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING)
        : device.Open(L"\\\\.\\SMARTVSD", 0, 0, CREATE_NEW);
    if (handle == INVALID_HANDLE_VALUE) {
        return {};
    }
    OpenDisk disk(device, handle);

    smart::SendCmdInParams in{};
    smart::SendCmdOutParams out{};
    DWORD returned = 0;
    in.cBufferSize = sizeof out.bBuffer;
    in.irDriveRegs.bSectorCountReg = 1;
    in.irDriveRegs.bSectorNumberReg = 1;
    in.irDriveRegs.bDriveHeadReg = 0xA0;  // master device, LBA bit clear
    in.irDriveRegs.bCommandReg = smart::kAtaIdentifyDevice;
    in.bDriveNumber = 0;
    const BOOL ok = device.Control(disk.get(), smart::kRcvDriveData, &in, smart::kInParamsSent, &out,
                                   smart::kOutParamsSize, &returned);
    disk.Close();
    if (!ok) {
        return {};
    }

    // The byte count the driver reports is not used: what it did not fill stays zero
    // and ends the tag early.
    std::uint8_t* const data = out.bBuffer;
    SwapWordPairs(data + kTagFirstByte, 40);
    data[kTagEndByte] = 0;
    data[kTagEndByte + 1] = 0;
    const std::uint8_t* const first = data + kTagFirstByte;
    const std::uint8_t* const end = std::find(first, first + kTagMaxBytes, std::uint8_t{0});
    return std::string(reinterpret_cast<const char*>(first), static_cast<std::size_t>(end - first));
}

}  // namespace

DiskDevice& SystemDisk() {
    static SystemDiskDevice device;
    return device;
}

DWORD SystemPlatformId() {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    // The platform identifier is reported truthfully whatever the manifest says
    // about the version numbers; a failed call leaves 0, which is not the NT family.
    GetVersionExW(&info);
    return info.dwPlatformId;
}

std::string GetMachineTag() {
    return GetMachineTag(SystemDisk(), SystemPlatformId());
}

std::string GetMachineTag(DiskDevice& device, DWORD platformId) {
    try {
        return ReadMachineTag(device, platformId);
    } catch (...) {
        // The tag is a best-effort probe: a throwing device (or an allocation
        // failure) gives the empty tag like every other failure. The disk is
        // already closed by the time we get here.
        return {};
    }
}

// Not the usual byte swap inside each word: whole 16-bit words trade places in
// pairs, which reverses each group of four ATA string characters.
void SwapWordPairs(void* data, int count) {
    auto* const bytes = static_cast<std::uint8_t*>(data);
    for (int i = 0; i < count / 2; ++i) {
        std::uint8_t* const pair = bytes + 4 * i;
        std::swap_ranges(pair, pair + 2, pair + 2);
    }
}

HWND FindGameClientWindow() {
    // The system compares window titles without regard to case.
    return FindWindowW(nullptr, L"League of Legends (TM) Client");
}
