#include "Wke.h"

#include "Fpu.h"

#include <cstring>
#include <exception>
#include <string>

#define WKE_DEFINE_SLOT(ret, name, params, args) T##name name = nullptr;
WKE_ENTRY_LIST(WKE_DEFINE_SLOT)
#undef WKE_DEFINE_SLOT

TwkePaint2 wkePaint2 = nullptr;

namespace {

HMODULE g_library = nullptr;
std::uint16_t g_savedControlWord = 0;

// GetProcAddress hands back a FARPROC; going through void(*)(void) keeps
// -Wcast-function-type quiet about the signature change.
template <class Fn>
Fn FromProc(FARPROC proc) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(proc));
}

struct SlotRef {
    const char* name;
    void (*assign)(FARPROC proc);
};

#define WKE_SLOT_REF(ret, name, params, args) \
    {#name, [](FARPROC proc) { name = FromProc<T##name>(proc); }},
constexpr SlotRef kSlots[] = {WKE_ENTRY_LIST(WKE_SLOT_REF)};
#undef WKE_SLOT_REF

static_assert(std::size(kSlots) == kWkeEntryCount);

bool ResolveEntries(HMODULE module) {
    for (const SlotRef& slot : kSlots) slot.assign(WkeGetProcAddress(module, slot.name));

    // Same shape on the stack (one pointer in, a view out): the slot takes the script entry as it is.
    if (!wkeGetWebView) wkeGetWebView = reinterpret_cast<TwkeGetWebView>(reinterpret_cast<void (*)()>(wkeJSGetWebView));
    if (!wkeJSParam) wkeJSParam = FromProc<TwkeJSParam>(WkeGetProcAddress(module, "wkeJsArg"));
    if (!wkeJSParamCount) wkeJSParamCount = FromProc<TwkeJSParamCount>(WkeGetProcAddress(module, "wkeJsArgCount"));
    if (!wkeJSParamType) wkeJSParamType = FromProc<TwkeJSParamType>(WkeGetProcAddress(module, "wkeJsArgType"));

    return wkeGetVersion != nullptr;
}

}  // namespace

FARPROC WkeGetProcAddress(HMODULE module, const char* name) {
    if (FARPROC proc = GetProcAddress(module, name)) return proc;
    // Older engines export the script entries as "jsXxx"; only the prefix test ignores case.
    if (_strnicmp(name, "wkeJS", 5) == 0) {
        const std::string fallback = std::string("js") + (name + 5);
        return GetProcAddress(module, fallback.c_str());
    }
    return nullptr;
}

bool WkeLoadLibrary(const std::wstring& path) {
    if (g_library) return true;
    try {
        g_library = LoadLibraryW(path.c_str());
        if (!g_library) g_library = LoadLibraryW(kWkeLibraryName);
        if (!g_library) return false;
        return ResolveEntries(g_library);
    } catch (...) {
        // Whatever was resolved before the failure stays in its slot.
        return false;
    }
}

void WkeFreeLibrary() {
    if (!g_library) return;
    FreeLibrary(g_library);
    g_library = nullptr;
}

HMODULE WkeLibraryHandle() { return g_library; }

std::vector<std::string> WkeMissingEntries() {
    std::vector<std::string> missing;
#define WKE_NOTE_MISSING(ret, name, params, args) \
    if (!name) missing.emplace_back(#name);
    WKE_ENTRY_LIST(WKE_NOTE_MISSING)
#undef WKE_NOTE_MISSING
    return missing;
}

std::uint16_t WkeSavedControlWord() { return g_savedControlWord; }

void WkeUnitStart() {
    // Both attempts look for the same file; start-up goes on without the engine.
    WkeLoadLibrary(kWkeLibraryName);
    g_savedControlWord = Default8087CW;
    Set8087CW(kWkeFpuControlWord);
}

void WkeUnitStop() {
    WkeFreeLibrary();
    Set8087CW(g_savedControlWord);
}
