/*
 * Computes the origin string of an address and compares two of them. Every file address maps to
 * one shared origin; http and https addresses are split by WinHTTP into scheme, lower-cased host
 * and a port shown only when it is not the scheme's default; anything else is "null". SameOrigin
 * never matches "null", not even against itself.
 */
#include "engine/platform/Origin.h"

#include "engine/net/Url.h"

#include <windows.h>
#include <winhttp.h>

#include <cwctype>

namespace pellium::platform {

std::wstring OriginOf(const std::wstring& url) {
    const net::UrlKind kind = net::KindOf(url);
    if (kind == net::UrlKind::File) return L"file://";
    if (kind != net::UrlKind::Http && kind != net::UrlKind::Https) return L"null";
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A nonzero length with a null host pointer makes WinHttpCrackUrl point the host into url
    // itself instead of copying it.
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) || parts.dwHostNameLength == 0)
        return L"null";
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    for (auto& c : host) c = static_cast<wchar_t>(std::towlower(c));
    // A host holding a colon is wrapped in brackets when it lacks them, so "::1" becomes "[::1]".
    if (host.find(L':') != std::wstring::npos && !host.starts_with(L"[")) host = L"[" + host + L"]";
    const bool https = kind == net::UrlKind::Https;
    std::wstring origin = (https ? L"https://" : L"http://") + host;
    if (parts.nPort != (https ? 443 : 80)) origin += L":" + std::to_wstring(parts.nPort);
    return origin;
}

bool SameOrigin(const std::wstring& a, const std::wstring& b) {
    const std::wstring oa = OriginOf(a);
    return oa != L"null" && oa == OriginOf(b);
}

}  // namespace pellium::platform
