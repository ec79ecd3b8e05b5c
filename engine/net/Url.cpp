#include "engine/net/Url.h"

#include "engine/support/Url.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>

namespace pellium::net {
namespace {

std::wstring Lower(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

bool StartsWithNoCase(const std::wstring& s, const std::wstring& prefix) {
    // Only the head of s is lowered, so prefix must already be lower case.
    return s.size() >= prefix.size() && Lower(s.substr(0, prefix.size())) == prefix;
}

// The scheme of "scheme:rest", or empty. A drive letter ("C:") is no scheme.
std::wstring SchemeOf(const std::wstring& url) {
    const auto colon = url.find(L':');
    // A colon at index 1 is a drive letter: "C:\x" has no scheme, and neither does ":x".
    if (colon == std::wstring::npos || colon < 2) return {};
    for (std::size_t i = 0; i < colon; ++i) {
        const wchar_t c = url[i];
        // Any other character before the colon means no scheme, so "a b:c" or "dir\x:y" count as
        // plain paths.
        if (!(std::iswalnum(c) || c == L'+' || c == L'-' || c == L'.')) return {};
    }
    return Lower(url.substr(0, colon));
}

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// Percent escapes stand for UTF-8 bytes.
std::wstring PercentDecode(const std::wstring& s) {
    std::string bytes;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A '%' needs two following characters, and both must be hex digits; otherwise it is kept
        // as a plain character.
        if (s[i] == L'%' && i + 2 < s.size()) {
            const int hi = HexValue(s[i + 1]);
            const int lo = HexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        // Keep other characters as UTF-8 so the whole path decodes once.
        wchar_t one[2] = {s[i], 0};
        char buf[8];
        const int n = WideCharToMultiByte(CP_UTF8, 0, one, 1, buf, sizeof buf, nullptr, nullptr);
        bytes.append(buf, n > 0 ? n : 0);
    }
    // The first call measures the wide length, and the second fills a string of that size.
    const int len = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring out(len, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), len);
    return out;
}

}  // namespace

UrlKind KindOf(const std::wstring& url) {
    const std::wstring scheme = SchemeOf(url);
    if (scheme == L"http") return UrlKind::Http;
    if (scheme == L"https") return UrlKind::Https;
    // An empty scheme means a plain path, so "page.html" and "C:\page.html" load from disk.
    if (scheme == L"file" || scheme.empty()) return UrlKind::File;
    return UrlKind::Other;
}

std::wstring FilePathOf(const std::wstring& url) {
    if (SchemeOf(url).empty()) return url;
    if (!StartsWithNoCase(url, L"file:")) return {};
    std::wstring rest = url.substr(5);
    const auto cut = rest.find_first_of(L"?#");
    // The query and fragment are cut before decoding, so an escaped "%3F" stays part of the file
    // name.
    if (cut != std::wstring::npos) rest.resize(cut);
    if (rest.starts_with(L"///")) {
        rest = rest.substr(3);  // file:///C:/x
    } else if (rest.starts_with(L"//")) {
        rest = L"\\\\" + rest.substr(2);  // file://server/share/x
    }
    rest = PercentDecode(rest);
    std::replace(rest.begin(), rest.end(), L'/', L'\\');
    return rest;
}

std::wstring NormalizeAddress(const std::wstring& url) {
    if (!SchemeOf(url).empty()) return url;
    wchar_t full[MAX_PATH * 4];
    // If the buffer is too small, GetFullPathNameW returns a size that is not below it; that case
    // and failure (0) both keep the path as given.
    const DWORD n = GetFullPathNameW(url.c_str(), static_cast<DWORD>(std::size(full)), full, nullptr);
    std::wstring path = n > 0 && n < std::size(full) ? std::wstring(full, n) : url;
    std::replace(path.begin(), path.end(), L'\\', L'/');
    if (path.starts_with(L"//")) return L"file:" + path;
    return L"file:///" + path;
}

std::wstring ResolveUrl(const std::wstring& base, const std::wstring& reference) {
    return support::ResolveUrl(base, reference);
}

HostPath SplitHostPath(const std::wstring& url) {
    HostPath out;
    const UrlKind kind = KindOf(url);
    if (kind != UrlKind::Http && kind != UrlKind::Https) return out;
    out.secure = kind == UrlKind::Https;
    const std::size_t hostStart = url.find(L"//") + 2;
    std::size_t hostEnd = url.find_first_of(L"/?#", hostStart);
    if (hostEnd == std::wstring::npos) hostEnd = url.size();
    std::wstring host = url.substr(hostStart, hostEnd - hostStart);
    if (const auto at = host.rfind(L'@'); at != std::wstring::npos) host = host.substr(at + 1);
    // With a ']' anywhere, nothing is cut, so a bracketed address keeps its colons and any port.
    if (const auto colon = host.rfind(L':'); colon != std::wstring::npos && host.find(L']') == std::wstring::npos)
        host.resize(colon);
    out.host = Lower(host);
    std::wstring path = hostEnd < url.size() && url[hostEnd] == L'/' ? url.substr(hostEnd) : L"/";
    const auto cut = path.find_first_of(L"?#");
    if (cut != std::wstring::npos) path.resize(cut);
    out.path = path;
    return out;
}

}  // namespace pellium::net
