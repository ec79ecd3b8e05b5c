/*
 * Converts exception text between UTF-16 and the UTF-8 returned by what(), and routes exceptions
 * stopped at boundaries to a single handler kept in a function-local static. HandleException calls
 * the installed handler when it is non-empty. Otherwise it shows an error box captioned with the
 * executable's base name, and it swallows anything either of them throws.
 */
#include "Exceptions.h"

#include <windows.h>

namespace {

std::string ToUtf8(const std::wstring& text) {
    if (text.empty()) return {};
    // The first call measures the UTF-8 byte count and the second fills a string of exactly that
    // size; the explicit length means no terminator is counted.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

std::wstring FromUtf8(const char* text) {
    if (!text || !*text) return {};
    // With length -1 the count includes the terminator, hence size - 1 characters; the second call
    // writes that terminator into the string's own trailing null.
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (size <= 1) return {};
    std::wstring out(static_cast<std::size_t>(size - 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
    return out;
}

TExceptionHandler& HandlerSlot() {
    static TExceptionHandler handler;
    return handler;
}

// The default report: the program's file name as the caption, like any
// unhandled error of a desktop program.
void ShowDefaultErrorBox(const std::exception& e) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring caption = path;
    // Keeps only the file name without its extension: C:\Tools\Editor.exe becomes Editor.
    if (const auto slash = caption.find_last_of(L"\\/"); slash != std::wstring::npos) caption.erase(0, slash + 1);
    if (const auto dot = caption.find_last_of(L'.'); dot != std::wstring::npos) caption.erase(dot);
    MessageBoxW(GetActiveWindow(), ExceptionMessage(e).c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace

Exception::Exception(std::wstring message) : FMessage(std::move(message)), FNarrow(ToUtf8(FMessage)) {}

std::wstring ExceptionMessage(const std::exception& e) {
    if (const auto* own = dynamic_cast<const Exception*>(&e)) return own->Message();
    return FromUtf8(e.what());
}

void SetApplicationExceptionHandler(TExceptionHandler handler) { HandlerSlot() = std::move(handler); }

const TExceptionHandler& ApplicationExceptionHandler() { return HandlerSlot(); }

void HandleException(const std::exception& e) noexcept {
    try {
        if (const TExceptionHandler& handler = HandlerSlot())
            handler(e);
        else
            ShowDefaultErrorBox(e);
    } catch (...) {
        // A failing handler must not carry the exception across the boundary either.
    }
}
