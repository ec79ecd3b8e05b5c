/*
 * Parses style texts from "VCLSTYLE" resources into palettes and keeps at most one active palette,
 * which controls read through StyledColor. Every TrySetStyle or StyleNames call enumerates the
 * module's resources afresh and parses each one, so a single malformed resource makes the call
 * throw EResourceError. Setting or resetting a style replaces the active palette and repaints
 * every top-level window of the calling thread.
 */
#include "ui/Style.h"

#include "ui/Application.h"
#include "ui/FormResource.h"

#include <memory>
#include <utility>

namespace {

struct ColorKey {
    const wchar_t* key;
    StyleColor color;
};

const ColorKey kColorKeys[] = {
    {L"form.color", StyleColor::FormColor},     {L"form.text", StyleColor::FormText},
    {L"panel.color", StyleColor::PanelColor},   {L"panel.text", StyleColor::PanelText},
    {L"button.color", StyleColor::ButtonFace},  {L"button.hot", StyleColor::ButtonHot},
    {L"button.pressed", StyleColor::ButtonPressed}, {L"button.text", StyleColor::ButtonText},
    {L"button.border", StyleColor::ButtonBorder},
};

std::wstring Trim(std::wstring_view s)
{
    // Space, tab and carriage return are trimmed, so a CRLF line loses its CR once the text is
    // split at the newline.
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == L' ' || s[b] == L'\t' || s[b] == L'\r')) ++b;
    while (e > b && (s[e - 1] == L' ' || s[e - 1] == L'\t' || s[e - 1] == L'\r')) --e;
    return std::wstring(s.substr(b, e - b));
}

int Hex(wchar_t c)
{
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

std::unique_ptr<TStylePalette>& Active()
{
    // A function-local static created on first use; null means no style is active.
    static std::unique_ptr<TStylePalette> active;
    return active;
}

HMODULE& ResourceModule()
{
    static HMODULE module = nullptr;
    return module;
}

// A null module set through SetResourceModule falls back to the running executable.
HMODULE Module() { return ResourceModule() ? ResourceModule() : GetModuleHandleW(nullptr); }

// A resource of our own type, as bytes; empty view when it is missing.
std::string_view ResourceBytes(HMODULE module, const wchar_t* name, const wchar_t* type)
{
    HRSRC info = FindResourceW(module, name, type);
    if (!info) return {};
    HGLOBAL data = LoadResource(module, info);  // module memory: nothing to free
    const void* bytes = data ? LockResource(data) : nullptr;
    if (!bytes) return {};
    return {static_cast<const char*>(bytes), SizeofResource(module, info)};
}

struct StyleResource {
    std::wstring resourceName;
    TStylePalette palette;
};

BOOL CALLBACK CollectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param)
{
    auto* names = reinterpret_cast<std::vector<std::wstring>*>(param);
    // Integer IDs are recorded as "#n", the string form FindResourceW accepts for a numeric name,
    // so every name can be looked up after the enumeration ends.
    if (IS_INTRESOURCE(name))
        names->push_back(L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name)));
    else
        names->push_back(name);
    return TRUE;
}

std::vector<StyleResource> LoadStyleResources()
{
    std::vector<std::wstring> names;
    EnumResourceNamesW(Module(), L"VCLSTYLE", CollectName, reinterpret_cast<LONG_PTR>(&names));
    std::vector<StyleResource> styles;
    for (const std::wstring& resourceName : names) {
        // A missing or unlockable resource yields an empty view, which ParseStyle rejects with
        // EResourceError.
        const std::string_view bytes = ResourceBytes(Module(), resourceName.c_str(), L"VCLSTYLE");
        styles.push_back({resourceName, ParseStyle(bytes, resourceName)});
    }
    return styles;
}

// The box's one button reads "Close": MessageBoxW has no such button, so the
// OK button is renamed while the box is being activated (before it is drawn).
thread_local HHOOK t_closeButtonHook = nullptr;

LRESULT CALLBACK RenameOkToClose(int code, WPARAM wParam, LPARAM lParam)
{
    // HCBT_ACTIVATE arrives before the window is first painted and carries the window in wParam;
    // "#32770" is the dialog class of the message box. The hook removes itself at the first such
    // dialog, so later boxes keep their OK button.
    if (code == HCBT_ACTIVATE) {
        const auto box = reinterpret_cast<HWND>(wParam);
        wchar_t cls[16] = {};
        GetClassNameW(box, cls, 16);
        if (lstrcmpW(cls, L"#32770") == 0) {
            SetDlgItemTextW(box, IDOK, L"Close");
            UnhookWindowsHookEx(t_closeButtonHook);
            t_closeButtonHook = nullptr;
            return 0;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void ShowStyleNotFound(std::wstring_view name)
{
    const std::wstring text = L"Style '" + std::wstring(name) + L"' not found";
    t_closeButtonHook = SetWindowsHookExW(WH_CBT, RenameOkToClose, nullptr, GetCurrentThreadId());
    const std::wstring caption = Application ? Application->Title() : ApplicationTitle();
    MessageBoxW(GetActiveWindow(), text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
    if (t_closeButtonHook) {  // the box never activated
        UnhookWindowsHookEx(t_closeButtonHook);
        t_closeButtonHook = nullptr;
    }
}

BOOL CALLBACK RedrawTopLevel(HWND window, LPARAM)
{
    // Only this thread's top-level windows are enumerated. RDW_ALLCHILDREN carries the repaint
    // into their controls, and RDW_FRAME redraws the non-client area too.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    return TRUE;
}

void ApplyPalette(std::unique_ptr<TStylePalette> palette)
{
    // Assigning destroys the previous palette; the repaint that follows makes controls read the
    // new colours.
    Active() = std::move(palette);
    EnumThreadWindows(GetCurrentThreadId(), RedrawTopLevel, 0);
}

}  // namespace

TStylePalette ParseStyle(std::string_view utf8Text, std::wstring_view resourceName)
{
    std::wstring text;
    if (!Utf8ToWide(utf8Text, text)) throw EResourceError(L"Style", resourceName, 0, L"text is not valid UTF-8");
    // A leading byte-order mark is dropped so that it does not become part of the first key.
    if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);

    TStylePalette palette;
    bool named = false;
    int line = 0;
    std::size_t start = 0;
    // The <= lets a last line with no trailing newline be read. A text ending in a newline gets
    // one extra, empty line, which is skipped.
    while (start <= text.size()) {
        std::size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        ++line;
        std::wstring content = Trim(std::wstring_view(text).substr(start, end - start));
        start = end + 1;
        // Blank lines and lines starting with "//" after trimming are skipped but still counted,
        // so error line numbers match the text.
        if (content.empty() || content.rfind(L"//", 0) == 0) continue;

        const std::size_t eq = content.find(L'=');
        if (eq == std::wstring::npos) throw EResourceError(L"Style", resourceName, line, L"expected 'key = value'");
        const std::wstring key = Trim(std::wstring_view(content).substr(0, eq));
        const std::wstring value = Trim(std::wstring_view(content).substr(eq + 1));
        if (FormNamesEqual(key, L"name")) {
            if (named) throw EResourceError(L"Style", resourceName, line, L"the name is given twice");
            if (value.empty()) throw EResourceError(L"Style", resourceName, line, L"empty style name");
            palette.name = value;
            named = true;
            continue;
        }
        const ColorKey* found = nullptr;
        for (const ColorKey& k : kColorKeys)
            if (FormNamesEqual(key, k.key)) found = &k;
        if (!found) throw EResourceError(L"Style", resourceName, line, L"unknown key '" + key + L"'");
        // An unset optional marks a key not yet seen, which is how a repeated key is caught.
        auto& slot = palette.colors[static_cast<int>(found->color)];
        if (slot) throw EResourceError(L"Style", resourceName, line, L"'" + key + L"' is given twice");
        if (value.size() != 7 || value[0] != L'#')
            throw EResourceError(L"Style", resourceName, line, L"expected a colour #RRGGBB, found '" + value + L"'");
        int digits[6];
        for (int i = 0; i < 6; ++i) {
            digits[i] = Hex(value[static_cast<std::size_t>(i) + 1]);
            if (digits[i] < 0)
                throw EResourceError(L"Style", resourceName, line,
                                     L"expected a colour #RRGGBB, found '" + value + L"'");
        }
        // Pairs of digits form the red, green and blue bytes: "#4A5562" gives RGB(0x4A, 0x55,
        // 0x62), stored as the COLORREF 0x0062554A.
        slot = RGB(digits[0] * 16 + digits[1], digits[2] * 16 + digits[3], digits[4] * 16 + digits[5]);
    }
    if (!named) throw EResourceError(L"Style", resourceName, 0, L"the style has no name");
    return palette;
}

const TStylePalette* ActiveStylePalette() { return Active().get(); }

COLORREF StyledColor(StyleColor key, COLORREF stored)
{
    // With no active palette, or one that leaves the key unset, the stored colour is returned.
    if (const TStylePalette* p = ActiveStylePalette())
        if (auto c = p->Get(key)) return *c;
    return stored;
}

bool TStyleManager::TrySetStyle(std::wstring_view name, bool showErrorDialog)
{
    // Resources are tried in enumeration order, and the first matching name wins; its palette is
    // moved into the active slot.
    for (StyleResource& style : LoadStyleResources()) {
        // Names are compared without regard to case, whatever the user's locale.
        if (CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, style.palette.name.data(),
                           static_cast<int>(style.palette.name.size()), name.data(),
                           static_cast<int>(name.size())) == CSTR_EQUAL) {
            ApplyPalette(std::make_unique<TStylePalette>(std::move(style.palette)));
            return true;
        }
    }
    if (showErrorDialog) ShowStyleNotFound(name);
    return false;
}

std::vector<std::wstring> TStyleManager::StyleNames()
{
    std::vector<std::wstring> names;
    for (const StyleResource& style : LoadStyleResources()) names.push_back(style.palette.name);
    return names;
}

// With a null palette, StyledColor returns the stored colours again once the windows repaint.
void TStyleManager::ResetStyle() { ApplyPalette(nullptr); }

// Only later lookups use the new module; the active palette is left as it is.
void TStyleManager::SetResourceModule(HMODULE module) { ResourceModule() = module; }
