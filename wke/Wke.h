// The engine binding unit: loads the engine library, fills the entry table and
// keeps the floating-point control word the engine needs while it is loaded.
#pragma once

#include "WkeEntries.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

// One function type and one public slot per engine entry, named after it.
// A slot filled by a fallback name keeps the name of its main entry.
#define WKE_DECLARE_SLOT(ret, name, params, args) \
    using T##name = ret(WKE_CALL_TYPE*) params;   \
    extern T##name name;
WKE_ENTRY_LIST(WKE_DECLARE_SLOT)
#undef WKE_DECLARE_SLOT

// Calls an entry that the program itself uses through its slot; an engine that
// lacks the entry gives the neutral result (nothing, 0, false, null) instead of
// a jump through an empty slot, as the guarded operations do.
template <class Slot, class... Args>
auto CallEntry(Slot slot, Args... args) {
    using Result = decltype(slot(args...));
    if (slot) return slot(args...);
    if constexpr (!std::is_void_v<Result>) return Result{};
}

// The second painting entry: declared beside wkePaint, filled by no name.
using TwkePaint2 = void(WKE_CALL_TYPE*)(WkeViewHandle webView, void* bits, std::int32_t pitch);
extern TwkePaint2 wkePaint2;

// The engine's control word: every exception masked, 64-bit precision, round to nearest.
inline constexpr std::uint16_t kWkeFpuControlWord = 0x133F;

// The file name the program loads.
inline constexpr wchar_t kWkeLibraryName[] = L"Pellium.dll";

// One lookup: the name as written, then for names starting with "wkeJS" (any
// letter case) the "js" form of the rest of the name.
FARPROC WkeGetProcAddress(HMODULE module, const char* name);

// Loads the library once and fills the table; true when it is in place and
// wkeGetVersion was found.
bool WkeLoadLibrary(const std::wstring& path);

// Frees the library if it is loaded and empties the handle (the slots keep their values).
void WkeFreeLibrary();

// The loaded library, or null.
HMODULE WkeLibraryHandle();

// The entries whose slots are empty, in lookup order: what the loaded engine lacks.
std::vector<std::string> WkeMissingEntries();

// Unit steps, run once each by the program's start-up and shutdown sequence.
void WkeUnitStart();
void WkeUnitStop();

// The control word the unit saved at start (what it puts back at stop).
std::uint16_t WkeSavedControlWord();
