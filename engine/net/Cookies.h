// The engine's cookies, kept in one file, "cookies.dat" in the process's
// current directory. The file is the only store: every request reads it and
// every Set-Cookie rewrites it, so a program that deletes the file between
// loads deletes the cookies. Safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pellium::net {

inline constexpr wchar_t kCookieFileName[] = L"cookies.dat";

struct Cookie {
    std::wstring domain;  // lower case, no leading dot
    bool hostOnly = true;
    std::wstring path = L"/";
    bool secure = false;
    bool httpOnly = false;     // sent with requests, never shown to or set by page script
    std::int64_t expires = 0;  // seconds since 1970; 0 for a session cookie
    std::wstring name;
    std::wstring value;
};

// Parses one Set-Cookie value received from url; false when it is malformed or
// names a domain the address may not set cookies for.
bool ParseSetCookie(const std::wstring& url, const std::wstring& header, std::int64_t now, Cookie& out);

// Who reads or writes the jar: a request (every cookie) or the page's script
// (document.cookie), which neither sees nor sets HttpOnly cookies.
enum class CookieAccess { Http, Script };

// The value of a Cookie request header for url ("a=1; b=2"), or empty.
std::wstring CookieHeaderFor(const std::wstring& url, CookieAccess access = CookieAccess::Http);

// Stores the Set-Cookie values of a response from url (an expired one removes
// its cookie). From script, a value with HttpOnly is refused and an HttpOnly
// cookie is never replaced.
void StoreCookies(const std::wstring& url, const std::vector<std::wstring>& setCookieValues,
                  CookieAccess access = CookieAccess::Http);

std::int64_t UnixNow();

}  // namespace pellium::net
