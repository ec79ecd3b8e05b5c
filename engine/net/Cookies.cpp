/*
 * Keeps cookies in one tab-separated UTF-8 file, which is the only store. Each lookup reads the
 * whole file under a process-wide mutex, and each store reads, merges and rewrites it under the
 * same lock. ParseSetCookie turns one Set-Cookie value into a Cookie whose default domain and path
 * come from the URL. StoreCookies replaces cookies that match by name, domain and path, and drops
 * expired ones. CookieHeaderFor filters the jar by expiry, domain, path, secure and HttpOnly.
 * Times are Unix seconds taken from the system clock.
 */
#include "engine/net/Cookies.h"

#include "engine/net/Url.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <mutex>
#include <sstream>

namespace pellium::net {
namespace {

// Held around every read and every read-merge-write, so two stores cannot interleave and lose each
// other's cookies.
std::mutex g_fileLock;  // workers of several views share the one file

std::wstring Trim(const std::wstring& s) {
    const auto b = s.find_first_not_of(L" \t");
    if (b == std::wstring::npos) return {};
    const auto e = s.find_last_not_of(L" \t");
    return s.substr(b, e - b + 1);
}

std::wstring Lower(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

// A host-only cookie needs an exact host match. A domain cookie also matches subdomains at a dot
// boundary: "a.example.com" matches "example.com", but "badexample.com" does not.
bool DomainMatches(const std::wstring& host, const Cookie& c) {
    if (host == c.domain) return true;
    return !c.hostOnly && host.size() > c.domain.size() && host.ends_with(c.domain) &&
           host[host.size() - c.domain.size() - 1] == L'.';
}

// A prefix match at a segment boundary: "/docs" matches "/docs" and "/docs/x" but not "/docsx".
bool PathMatches(const std::wstring& path, const std::wstring& cookiePath) {
    if (!path.starts_with(cookiePath)) return false;
    return path.size() == cookiePath.size() || cookiePath.ends_with(L"/") || path[cookiePath.size()] == L'/';
}

// The default path: the request path up to, not including, its last slash.
std::wstring DefaultPath(const std::wstring& path) {
    const auto slash = path.rfind(L'/');
    // "/a/b" gives "/a", while "/a" or a path with no slash gives "/".
    if (slash == std::wstring::npos || slash == 0) return L"/";
    return path.substr(0, slash);
}

std::int64_t FileTimeToUnix(const FILETIME& ft) {
    // FILETIME counts 100-nanosecond ticks from the Windows epoch. Dividing by ten million gives
    // seconds, and the subtraction moves them to the Unix epoch.
    const std::int64_t ticks = (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return ticks / 10000000 - 11644473600LL;
}

// Lines of UTF-8: domain, host-only flag, path, secure flag, expiry, name, value,
// tab-separated; an HttpOnly cookie has an eighth field, "1".
std::vector<Cookie> ReadJar() {
    std::vector<Cookie> jar;
    // A missing file yields an empty jar, because the loop reads no lines.
    std::ifstream in(kCookieFileName, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // The first call measures the UTF-16 length and the second converts.
        const int n = MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
        std::wstring wide(n, L'\0');
        MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), wide.data(), n);
        std::vector<std::wstring> f;
        std::wstringstream ss(wide);
        std::wstring part;
        while (std::getline(ss, part, L'\t')) f.push_back(part);
        // getline drops a trailing empty field, so a line whose value is empty yields only six
        // fields.
        if (f.size() == 6) f.emplace_back();  // empty value
        if (f.size() != 7 && f.size() != 8) continue;  // a damaged line costs that cookie only
        Cookie c;
        c.domain = f[0];
        c.hostOnly = f[1] == L"1";
        c.path = f[2];
        c.secure = f[3] == L"1";
        // _wtoi64 gives 0 for a non-numeric expiry, which then reads as a session cookie.
        c.expires = _wtoi64(f[4].c_str());
        c.name = f[5];
        c.value = f[6];
        c.httpOnly = f.size() == 8 && f[7] == L"1";
        jar.push_back(std::move(c));
    }
    return jar;
}

// Rewrites the whole file from the jar. The field order matches ReadJar, and the HttpOnly field is
// written only when the flag is set.
void WriteJar(const std::vector<Cookie>& jar) {
    std::wstring text;
    for (const Cookie& c : jar)
        text += c.domain + L"\t" + (c.hostOnly ? L"1" : L"0") + L"\t" + c.path + L"\t" + (c.secure ? L"1" : L"0") +
                L"\t" + std::to_wstring(c.expires) + L"\t" + c.name + L"\t" + c.value + (c.httpOnly ? L"\t1\n" : L"\n");
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string bytes(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
    std::ofstream out(kCookieFileName, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// 0 marks a session cookie, which never expires here. For that reason a past date is stored as 1
// rather than 0.
bool Expired(const Cookie& c, std::int64_t now) { return c.expires != 0 && c.expires <= now; }

}  // namespace

std::int64_t UnixNow() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return FileTimeToUnix(ft);
}

bool ParseSetCookie(const std::wstring& url, const std::wstring& header, std::int64_t now, Cookie& out) {
    const HostPath where = SplitHostPath(url);
    // Only a URL that has a host can set cookies.
    if (where.host.empty()) return false;
    std::vector<std::wstring> parts;
    std::wstringstream ss(header);
    std::wstring part;
    while (std::getline(ss, part, L';')) parts.push_back(part);
    if (parts.empty()) return false;
    // The first part must be name=value; the attributes follow after semicolons.
    const auto eq = parts[0].find(L'=');
    if (eq == std::wstring::npos) return false;
    Cookie c;
    c.name = Trim(parts[0].substr(0, eq));
    c.value = Trim(parts[0].substr(eq + 1));
    // Tabs and line ends would break the file's lines.
    if (c.name.empty() || c.name.find_first_of(L"\t\r\n") != std::wstring::npos ||
        c.value.find_first_of(L"\t\r\n") != std::wstring::npos)
        return false;
    c.domain = where.host;
    c.path = DefaultPath(where.path);
    // Max-Age wins over Expires only when it comes first. An Expires after Max-Age is ignored,
    // while one before it is overwritten.
    bool haveMaxAge = false;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const auto aeq = parts[i].find(L'=');
        const std::wstring key = Lower(Trim(parts[i].substr(0, aeq)));
        const std::wstring val = aeq == std::wstring::npos ? L"" : Trim(parts[i].substr(aeq + 1));
        if (key == L"domain" && !val.empty()) {
            std::wstring d = Lower(val);
            // A leading dot is dropped, and the domain must then be the request host or a parent
            // of it.
            if (d.starts_with(L".")) d.erase(0, 1);
            Cookie probe;
            probe.domain = d;
            probe.hostOnly = false;
            if (!DomainMatches(where.host, probe)) return false;  // another site's cookie
            c.domain = d;
            c.hostOnly = false;
        } else if (key == L"path" && val.starts_with(L"/")) {
            c.path = val;
        } else if (key == L"secure") {
            c.secure = true;
        } else if (key == L"httponly") {
            c.httpOnly = true;
        } else if (key == L"max-age" && !val.empty()) {
            haveMaxAge = true;
            const long long seconds = _wtoi64(val.c_str());
            // A zero or negative Max-Age stores 1, a time long past, so that StoreCookies removes
            // the cookie.
            c.expires = seconds <= 0 ? 1 : now + seconds;
        } else if (key == L"expires" && !haveMaxAge) {
            SYSTEMTIME st;
            FILETIME ft;
            // An Expires date that fails to parse leaves the cookie a session cookie.
            if (WinHttpTimeToSystemTime(val.c_str(), &st) && SystemTimeToFileTime(&st, &ft)) {
                c.expires = FileTimeToUnix(ft);
                if (c.expires <= 0) c.expires = 1;
            }
        }
    }
    out = std::move(c);
    return true;
}

std::wstring CookieHeaderFor(const std::wstring& url, CookieAccess access) {
    const HostPath where = SplitHostPath(url);
    if (where.host.empty()) return {};
    // Expired cookies stay in the file until the next store; here they are only skipped.
    const std::int64_t now = UnixNow();
    std::vector<Cookie> jar;
    {
        std::lock_guard lock(g_fileLock);
        jar = ReadJar();
    }
    std::wstring header;
    for (const Cookie& c : jar) {
        if (Expired(c, now) || !DomainMatches(where.host, c) || !PathMatches(where.path, c.path)) continue;
        // Secure cookies go only to URLs that SplitHostPath marks as secure.
        if (c.secure && !where.secure) continue;
        if (c.httpOnly && access == CookieAccess::Script) continue;
        if (!header.empty()) header += L"; ";
        header += c.name + L"=" + c.value;
    }
    return header;
}

void StoreCookies(const std::wstring& url, const std::vector<std::wstring>& setCookieValues, CookieAccess access) {
    const std::int64_t now = UnixNow();
    std::vector<Cookie> incoming;
    for (const auto& value : setCookieValues) {
        Cookie c;
        // Values with HttpOnly set by script are dropped before the lock is taken.
        if (ParseSetCookie(url, value, now, c) && !(c.httpOnly && access == CookieAccess::Script))
            incoming.push_back(std::move(c));
    }
    if (incoming.empty()) return;
    std::lock_guard lock(g_fileLock);
    std::vector<Cookie> jar = ReadJar();
    for (Cookie& c : incoming) {
        const auto same = [&](const Cookie& old) {
            return old.name == c.name && old.domain == c.domain && old.path == c.path;
        };
        // Script also cannot overwrite an existing HttpOnly cookie that has the same name, domain
        // and path.
        if (access == CookieAccess::Script &&
            std::any_of(jar.begin(), jar.end(), [&](const Cookie& old) { return same(old) && old.httpOnly; }))
            continue;
        // Replacing removes the old cookie first, so an incoming cookie that is already expired
        // just deletes it.
        std::erase_if(jar, same);
        if (!Expired(c, now)) jar.push_back(std::move(c));
    }
    // Sweeps out cookies that have expired since they were stored, before the file is written.
    std::erase_if(jar, [now](const Cookie& c) { return Expired(c, now); });
    WriteJar(jar);
}

}  // namespace pellium::net
