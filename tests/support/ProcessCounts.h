// What a process holds, read from outside it (or for this process): kernel
// handles, GDI objects, USER objects and private memory. The leak tests and the
// soak compare these before and after many rounds of the same work.
//
// Windows answers through GetProcessHandleCount, GetGuiResources and
// GetProcessMemoryInfo. Wine 8 answers the first two with 0 (stubs) and leaves
// PrivateUsage at 0 for other processes, so each figure has a second source that
// gives the same count there: the system's handle list filtered by process, the
// GDI handle table that the process environment block points to, and the
// process's windows (the USER objects a program makes in numbers). The source
// used is reported beside the figures.
#pragma once

#include <windows.h>
#include <psapi.h>
#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace soak {

struct ProcessCounts {
    long handles = -1;
    long gdi = -1;
    long user = -1;
    double privateMb = -1;
    // Where the figures came from: "system" (the documented calls) or the fallback's name.
    std::string handleSource, gdiSource, userSource;
};

namespace detail {

// SYSTEM_HANDLE_TABLE_ENTRY_INFO_EX, for information class 64 (SystemExtendedHandleInformation).
struct HandleEntry {
    void* object;
    ULONG_PTR processId;
    ULONG_PTR handleValue;
    ULONG grantedAccess;
    USHORT creatorBackTraceIndex;
    USHORT objectTypeIndex;
    ULONG handleAttributes;
    ULONG reserved;
};
struct HandleList {
    ULONG_PTR count;
    ULONG_PTR reserved;
    HandleEntry entries[1];
};

// One slot of the GDI handle table (GDI_HANDLE_ENTRY of the 64-bit layout); Type is 0 for a free slot.
struct GdiEntry {
    std::uint64_t kernelObject;
    ULONG owner;
    USHORT unique;
    UCHAR type;
    UCHAR extType;
    std::uint64_t userPointer;
};
static_assert(sizeof(GdiEntry) == 24);
constexpr std::size_t kGdiTableSlots = 16384;
constexpr std::size_t kPebGdiTableOffset = 0xF8;  // PEB.GdiSharedHandleTable on x64

template <class F>
F NtEntry(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name)));
}

inline long HandlesFromSystemList(DWORD pid) {
    using Query = NTSTATUS(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
    const auto query = NtEntry<Query>("NtQuerySystemInformation");
    if (!query) return -1;
    std::vector<std::uint8_t> buffer(1 << 20);
    for (int tries = 0; tries < 8; ++tries) {
        ULONG needed = 0;
        const NTSTATUS status = query(64, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status == static_cast<NTSTATUS>(0xC0000004L)) {  // STATUS_INFO_LENGTH_MISMATCH
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (status != 0) return -1;
        const auto* list = reinterpret_cast<const HandleList*>(buffer.data());
        long count = 0;
        for (ULONG_PTR i = 0; i < list->count; ++i)
            if (list->entries[i].processId == pid) ++count;
        return count;
    }
    return -1;
}

inline long GdiFromHandleTable(HANDLE process) {
    // The layout read here is the 64-bit one, the build that runs under Wine.
    if constexpr (sizeof(void*) != 8) return -1;
    using QueryProcess = NTSTATUS(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
    const auto query = NtEntry<QueryProcess>("NtQueryInformationProcess");
    PROCESS_BASIC_INFORMATION basic{};
    ULONG length = 0;
    if (!query || query(process, 0, &basic, sizeof basic, &length) != 0 || !basic.PebBaseAddress) return -1;
    void* table = nullptr;
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, reinterpret_cast<const std::uint8_t*>(basic.PebBaseAddress) + kPebGdiTableOffset,
                           &table, sizeof table, &read) ||
        !table)
        return -1;
    std::vector<GdiEntry> slots(kGdiTableSlots);
    if (!ReadProcessMemory(process, table, slots.data(), slots.size() * sizeof(GdiEntry), &read)) return -1;
    // Only read where GetGuiResources gives nothing (Wine), whose table is the process's own.
    long count = 0;
    for (const GdiEntry& slot : slots)
        if (slot.type) ++count;
    return count;
}

struct WindowCount {
    DWORD pid;
    long count = 0;
};

inline BOOL CALLBACK CountChild(HWND window, LPARAM state) {
    auto* counted = reinterpret_cast<WindowCount*>(state);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == counted->pid) ++counted->count;
    return TRUE;
}

inline BOOL CALLBACK CountTopLevel(HWND window, LPARAM state) {
    auto* counted = reinterpret_cast<WindowCount*>(state);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != counted->pid) return TRUE;
    ++counted->count;
    EnumChildWindows(window, CountChild, state);  // every descendant, not only the children
    return TRUE;
}

// Top-level windows with all their descendants, and message-only windows.
inline long WindowsOf(DWORD pid) {
    WindowCount counted{pid};
    EnumWindows(CountTopLevel, reinterpret_cast<LPARAM>(&counted));
    for (HWND message = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); message;
         message = FindWindowExW(HWND_MESSAGE, message, nullptr, nullptr))
        CountTopLevel(message, reinterpret_cast<LPARAM>(&counted));
    return counted.count;
}

}  // namespace detail

// `process` needs PROCESS_QUERY_INFORMATION and PROCESS_VM_READ.
inline ProcessCounts CountsOf(HANDLE process) {
    ProcessCounts counts;
    const DWORD pid = GetProcessId(process);

    DWORD handles = 0;
    if (GetProcessHandleCount(process, &handles) && handles > 0) {
        counts.handles = static_cast<long>(handles);
        counts.handleSource = "system";
    } else {
        counts.handles = detail::HandlesFromSystemList(pid);
        counts.handleSource = "handle list";
    }

    if (const DWORD gdi = GetGuiResources(process, GR_GDIOBJECTS)) {
        counts.gdi = static_cast<long>(gdi);
        counts.gdiSource = "system";
    } else {
        counts.gdi = detail::GdiFromHandleTable(process);
        counts.gdiSource = "GDI table";
    }

    if (const DWORD user = GetGuiResources(process, GR_USEROBJECTS)) {
        counts.user = static_cast<long>(user);
        counts.userSource = "system";
    } else {
        counts.user = detail::WindowsOf(pid);
        counts.userSource = "windows";
    }

    // PrivateUsage and PagefileUsage are the same commit charge on Windows; under
    // Wine only the second is filled for another process (anonymous resident memory).
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    if (GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory)) {
        const SIZE_T bytes = memory.PrivateUsage > memory.PagefileUsage ? memory.PrivateUsage : memory.PagefileUsage;
        counts.privateMb = static_cast<double>(bytes) / (1024.0 * 1024.0);
    }
    return counts;
}

inline ProcessCounts CountsOfThisProcess() { return CountsOf(GetCurrentProcess()); }

// Bytes in blocks that this process's heaps have handed out and not taken back.
// Finer than private memory: a few hundred bytes kept per round show after a
// hundred rounds, where the commit charge moves in pages and with the heaps' free lists.
inline std::size_t HeapBytesInUse() {
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
    heaps.resize(std::min<std::size_t>(heaps.size(), GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data())));
    std::size_t bytes = 0;
    for (HANDLE heap : heaps) {
        if (!HeapLock(heap)) continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heap, &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) bytes += entry.cbData;
        HeapUnlock(heap);
    }
    return bytes;
}

}  // namespace soak
