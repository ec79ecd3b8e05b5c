/*
 * Builds the input box as a dialog template in memory and runs it modally, beside a plain
 * MessageBoxW wrapper. InputQuery fills a DialogTemplate with a header and four items and passes
 * an InputState by address through DialogBoxIndirectParamW. InputBoxProc keeps that pointer in
 * DWLP_USER from WM_INITDIALOG, so OK can store the edited text into it. The state lives on
 * InputQuery's stack and is used only during the modal call.
 */
#include "Dialogs.h"

#include <vector>

int ShowMessageBox(HWND Owner, const std::wstring& Text, const std::wstring& Caption, UINT Flags) {
    return MessageBoxW(Owner, Text.c_str(), Caption.c_str(), Flags);
}

namespace {

// A dialog template assembled in memory: words, with the items on DWORD boundaries.
class DialogTemplate {
public:
    // Writes the DLGTEMPLATE fields in order: style, extended style, item count, x and y as 0, the
    // size in dialog units, no menu, the standard class, and the caption. The point size and face
    // follow because the style carries DS_SETFONT. itemCount must match the number of Item calls
    // that follow.
    void Header(DWORD style, short cx, short cy, const std::wstring& caption, WORD itemCount) {
        PutDword(style);
        PutDword(0);  // extended style
        Put(itemCount);
        Put(0);
        Put(0);
        Put(static_cast<WORD>(cx));
        Put(static_cast<WORD>(cy));
        Put(0);  // no menu
        Put(0);  // the standard dialog class
        PutString(caption);
        Put(8);  // DS_SETFONT: point size, then the face
        PutString(L"MS Shell Dlg");
    }

    void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD classAtom,
              const std::wstring& text) {
        while (FWords.size() % 2) Put(0);
        PutDword(style | WS_CHILD | WS_VISIBLE);
        PutDword(0);
        Put(static_cast<WORD>(x));
        Put(static_cast<WORD>(y));
        Put(static_cast<WORD>(cx));
        Put(static_cast<WORD>(cy));
        Put(id);
        // 0xFFFF followed by an atom names a predefined window class instead of a class-name
        // string.
        Put(0xFFFF);
        Put(classAtom);
        PutString(text);
        Put(0);  // no creation data
    }

    // Points into FWords, so it is valid only until the next Put or the template's destruction.
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(FWords.data()); }

private:
    void Put(WORD w) { FWords.push_back(w); }
    void PutDword(DWORD d) {
        Put(LOWORD(d));
        Put(HIWORD(d));
    }
    void PutString(const std::wstring& s) {
        for (wchar_t c : s) Put(static_cast<WORD>(c));
        Put(0);
    }

    std::vector<WORD> FWords;  // vector storage is aligned for DWORDs
};

constexpr WORD kButtonAtom = 0x0080;
constexpr WORD kEditAtom = 0x0081;
constexpr WORD kStaticAtom = 0x0082;

struct InputState {
    const std::wstring* defaultText;
    std::wstring value;
};

INT_PTR CALLBACK InputBoxProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_INITDIALOG: {
            // The InputState that InputQuery passed; stored so that WM_COMMAND can reach it.
            auto* state = reinterpret_cast<InputState*>(lParam);
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            SetDlgItemTextW(dialog, kInputBoxEditId, state->defaultText->c_str());
            HWND edit = GetDlgItem(dialog, kInputBoxEditId);
            // Selects the whole default, so typing replaces it.
            SendMessageW(edit, EM_SETSEL, 0, -1);
            SetFocus(edit);
            return FALSE;  // the focus is set
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                auto* state = reinterpret_cast<InputState*>(GetWindowLongPtrW(dialog, DWLP_USER));
                HWND edit = GetDlgItem(dialog, kInputBoxEditId);
                const int length = GetWindowTextLengthW(edit);
                // The buffer has room for the terminator that GetWindowTextW writes; resize then
                // drops it.
                std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
                GetWindowTextW(edit, text.data(), length + 1);
                text.resize(static_cast<std::size_t>(length));
                state->value.swap(text);
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace

bool InputQuery(const std::wstring& ACaption, const std::wstring& APrompt, std::wstring& Value) {
    DialogTemplate dlg;
    dlg.Header(DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 180, 62, ACaption, 4);
    dlg.Item(SS_LEFT | SS_NOPREFIX, 7, 7, 166, 10, kInputBoxPromptId, kStaticAtom, APrompt);
    dlg.Item(WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 7, 20, 166, 13, kInputBoxEditId, kEditAtom, L"");
    dlg.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 67, 41, 50, 14, IDOK, kButtonAtom, L"OK");
    dlg.Item(BS_PUSHBUTTON | WS_TABSTOP, 123, 41, 50, 14, IDCANCEL, kButtonAtom, L"Cancel");

    // defaultText points at Value itself, so the edit shows its current contents; Value is
    // replaced only after OK.
    InputState state{&Value, {}};
    // Modal to the window the user is working in, like any box the program raises.
    const INT_PTR answer = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dlg.Get(), GetActiveWindow(),
                                                   InputBoxProc, reinterpret_cast<LPARAM>(&state));
    // Cancel, closing the box, or a failed DialogBoxIndirectParamW (-1) all leave Value untouched.
    if (answer != IDOK) return false;
    Value = std::move(state.value);
    return true;
}

std::wstring InputBox(const std::wstring& ACaption, const std::wstring& APrompt, const std::wstring& ADefault) {
    std::wstring value = ADefault;
    // The result is ignored: after a cancel, value still holds ADefault.
    InputQuery(ACaption, APrompt, value);
    return value;
}
