#include "app/PageAddresses.h"

#include "app/ResourceIds.h"

#include <windows.h>

namespace {

// The host lives in the program's string resources, so a build for another
// server changes no code. Read once: it cannot change while the program runs.
const std::wstring& Host() {
    static const std::wstring host = [] {
        const wchar_t* text = nullptr;
        // With a zero buffer size LoadStringW hands back a pointer into the resource itself.
        const int length = LoadStringW(GetModuleHandleW(nullptr), IDS_QUORVEX_HOST,
                                       reinterpret_cast<wchar_t*>(&text), 0);
        return length > 0 ? std::wstring(text, length) : std::wstring();
    }();
    return host;
}

}  // namespace

std::wstring MainPageAddress() { return L"http://" + Host() + L"/Quorvex/"; }

std::wstring EquipPageAddress() { return MainPageAddress() + L"?equip"; }

std::wstring CastPageAddress() { return MainPageAddress() + L"?cast"; }
