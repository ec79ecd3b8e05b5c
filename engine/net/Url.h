// Addresses as the loader sees them: which scheme, how a relative reference
// resolves against a base, and the file path behind a file:// address.
#pragma once

#include <string>

namespace pellium::net {

enum class UrlKind { Http, Https, File, Other };

UrlKind KindOf(const std::wstring& url);

// A plain path ("C:\page.html", "page.html", "\\server\share\x") or a
// file:// address gives the file's path; anything else an empty string.
std::wstring FilePathOf(const std::wstring& url);

// What the loader treats as the address of a plain path: a file:// address
// of its absolute path. Addresses with a scheme are returned as they are.
std::wstring NormalizeAddress(const std::wstring& url);

// Resolves a reference (absolute, scheme-relative, absolute path, relative
// path, query or fragment only) against a base address.
std::wstring ResolveUrl(const std::wstring& base, const std::wstring& reference);

// Host name (lower case) and path of an http(s) address, for cookies.
struct HostPath {
    std::wstring host;
    std::wstring path;
    bool secure = false;
};
HostPath SplitHostPath(const std::wstring& url);

}  // namespace pellium::net
