/*
 * Fetches file and HTTP(S) addresses into a Response. File URLs are read from disk. For HTTP,
 * Fetch opens a WinHTTP session for each load and registers it with an optional CancelToken, so
 * another thread can close it; it then follows redirects itself by calling FetchOnce in a loop.
 * FetchOnce sends one request with cookies from the jar and the caller's headers, stores any
 * Set-Cookie values, and stops at a redirect's Location; otherwise it reads the body within
 * maxBodyBytes and reports progress. Failures become readable text in r.error, and r.received says
 * whether a response arrived.
 */
#include "engine/net/Fetch.h"

#include "engine/net/Cookies.h"
#include "engine/net/Url.h"

#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cwctype>
#include <memory>
#include <vector>

namespace pellium::net {
namespace {

// What Chromium takes of a response's head, at most.
constexpr DWORD kMaxResponseHeaderBytes = 256 * 1024;

// Lets a unique_ptr close WinHTTP handles; a null handle is skipped.
struct InternetCloser {
    void operator()(void* h) const {
        if (h) WinHttpCloseHandle(h);
    }
};
using InternetHandle = std::unique_ptr<void, InternetCloser>;

// CreateFileW reports failure with INVALID_HANDLE_VALUE rather than null, so that is the value
// skipped.
struct FileCloser {
    void operator()(HANDLE h) const {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

// Known WinHTTP and socket codes get a phrase after what; any other code is shown as a number.
std::wstring ErrorText(const wchar_t* what, DWORD code) {
    switch (code) {
        case WSAETIMEDOUT:  // what Wine's WinHTTP reports for the same
        case ERROR_WINHTTP_TIMEOUT: return std::wstring(what) + L": the server did not answer in time";
        case ERROR_WINHTTP_CANNOT_CONNECT: return std::wstring(what) + L": cannot connect to the server";
        case ERROR_WINHTTP_NAME_NOT_RESOLVED: return std::wstring(what) + L": the server name was not found";
        case ERROR_WINHTTP_CONNECTION_ERROR: return std::wstring(what) + L": the connection was closed";
        case ERROR_WINHTTP_OPERATION_CANCELLED: return std::wstring(what) + L": cancelled";
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return std::wstring(what) + L": invalid response from the server";
        default: return std::wstring(what) + L": error " + std::to_wstring(code);
    }
}

std::wstring QueryString(HINTERNET request, DWORD info, DWORD* index = WINHTTP_NO_HEADER_INDEX) {
    DWORD size = 0;
    // The first call, with no buffer, asks for the size in bytes. Any error other than
    // ERROR_INSUFFICIENT_BUFFER means the header is absent.
    WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, index);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size, index)) return {};
    // The returned size excludes the terminator, so the string is trimmed to the text.
    value.resize(size / sizeof(wchar_t));
    return value;
}

std::vector<std::wstring> SetCookieValues(HINTERNET request) {
    std::vector<std::wstring> values;
    // Set-Cookie may repeat, and WinHTTP advances index after each hit. The loop stops when a read
    // fails or index stops moving, and it takes at most 200 values.
    for (DWORD index = 0; values.size() < 200;) {
        const DWORD before = index;
        std::wstring v = QueryString(request, WINHTTP_QUERY_SET_COOKIE, &index);
        if (v.empty() || index == before) break;
        values.push_back(std::move(v));
    }
    return values;
}

Response FetchFile(const Request& request) {
    Response r;
    r.finalUrl = NormalizeAddress(request.url);
    const std::wstring path = FilePathOf(request.url);
    // Shared read and write access lets the file be read while another program has it open.
    std::unique_ptr<void, FileCloser> file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        r.error = L"cannot open the file " + path + L" (error " + std::to_wstring(GetLastError()) + L")";
        return r;
    }
    LARGE_INTEGER size{};
    // A file larger than maxBodyBytes is refused before any reading.
    if (!GetFileSizeEx(file.get(), &size) || static_cast<unsigned long long>(size.QuadPart) > request.maxBodyBytes) {
        r.error = L"the file " + path + L" is too large";
        return r;
    }
    r.body.resize(static_cast<std::size_t>(size.QuadPart));
    std::size_t done = 0;
    while (done < r.body.size()) {
        DWORD got = 0;
        // Reads in chunks of at most 1 MiB, since ReadFile takes a DWORD count. A failed or empty
        // read ends the loop early, and the body is cut to what was read.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(r.body.size() - done, 1u << 20));
        if (!ReadFile(file.get(), r.body.data() + done, want, &got, nullptr) || got == 0) break;
        done += got;
    }
    r.body.resize(done);
    // The content type comes from the file extension alone.
    r.contentType = ContentTypeForPath(path);
    r.ok = true;
    return r;
}

// One request and its response, no redirect followed. Returns false with
// r.error set when no response arrived.
// The response's header lines after its status line, as name and value.
HeaderList ParseRawHeaders(const std::wstring& raw) {
    HeaderList headers;
    // Skips the status line. Each later CRLF-separated line with a name before its first colon
    // becomes a pair, with spaces and tabs trimmed around the value. Lines without a colon, or
    // starting with one, are dropped. Example: "X-A:  1 " gives ("X-A", "1").
    std::size_t at = raw.find(L"\r\n");
    while (at != std::wstring::npos && at + 2 < raw.size()) {
        const std::size_t start = at + 2;
        const std::size_t end = raw.find(L"\r\n", start);
        const std::wstring line = raw.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        at = end;
        const auto colon = line.find(L':');
        if (line.empty() || colon == std::wstring::npos || colon == 0) continue;
        std::size_t v = colon + 1;
        while (v < line.size() && (line[v] == L' ' || line[v] == L'\t')) ++v;
        std::size_t e = line.size();
        while (e > v && (line[e - 1] == L' ' || line[e - 1] == L'\t')) --e;
        headers.emplace_back(line.substr(0, colon), line.substr(v, e - v));
    }
    return headers;
}

// Sends one request to url and reads its response without following a redirect. It returns false,
// with r.error set, when no complete response arrived, and it sets location for a 3xx that has a
// Location header.
bool FetchOnce(HINTERNET session, const Request& request, const std::wstring& url, bool post, Response& r,
               std::wstring& location) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 asks WinHttpCrackUrl to point into url rather than copy, so host and path are
    // built from a pointer and a length.
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
        r.error = L"invalid address " + url;
        return false;
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
    object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    // The fragment is never sent.
    if (const auto hash = object.find(L'#'); hash != std::wstring::npos) object.resize(hash);
    if (object.empty()) object = L"/";

    InternetHandle connection(WinHttpConnect(session, host.c_str(), parts.nPort, 0));
    if (!connection) {
        r.error = ErrorText(L"connect", GetLastError());
        return false;
    }
    const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    // An explicit method wins; otherwise post picks POST or GET. A body is sent with any post, or
    // with an explicit method that has post data.
    const std::wstring verb = !request.method.empty() ? request.method : post ? L"POST" : L"GET";
    const bool sendBody = post || (!request.method.empty() && !request.postData.empty());
    InternetHandle req(WinHttpOpenRequest(connection.get(), verb.c_str(), object.c_str(), nullptr,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!req) {
        r.error = ErrorText(L"request", GetLastError());
        return false;
    }
    // The session's time-outs do not reach every request on every WinHTTP: set them here too,
    // with the separate one for waiting on the response's headers.
    const int t = static_cast<int>(request.timeoutMs);
    // The same t is used for the resolve, connect, send and receive time-outs.
    WinHttpSetTimeouts(req.get(), t, t, t, t);
    DWORD responseTimeout = request.timeoutMs;
    WinHttpSetOption(req.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout, sizeof responseTimeout);
    // Redirects and cookies are ours: a redirect's Set-Cookie must reach the jar and the hops are bounded.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(req.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    DWORD noCookies = WINHTTP_DISABLE_COOKIES;
    WinHttpSetOption(req.get(), WINHTTP_OPTION_DISABLE_FEATURE, &noCookies, sizeof noCookies);
    DWORD maxHeaders = kMaxResponseHeaderBytes;
    WinHttpSetOption(req.get(), WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, &maxHeaders, sizeof maxHeaders);

    std::wstring headers;
    if (request.cookies) {
        // The jar is read with Http access, so HttpOnly cookies are sent.
        if (std::wstring cookie = CookieHeaderFor(url); !cookie.empty()) headers += L"Cookie: " + cookie + L"\r\n";
    }
    // A form post without an explicit method gets the form content type. The caller's headers are
    // appended after it.
    if (post && request.method.empty()) headers += L"Content-Type: application/x-www-form-urlencoded\r\n";
    for (const auto& [name, value] : request.headers) headers += name + L": " + value + L"\r\n";
    const BOOL sent = WinHttpSendRequest(
        req.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
        headers.empty() ? 0 : static_cast<DWORD>(-1L), sendBody ? const_cast<char*>(request.postData.data()) : nullptr,
        sendBody ? static_cast<DWORD>(request.postData.size()) : 0,
        sendBody ? static_cast<DWORD>(request.postData.size()) : 0, 0);
    if (!sent || !WinHttpReceiveResponse(req.get(), nullptr)) {
        r.error = ErrorText(L"no response", GetLastError());
        return false;
    }
    DWORD status = 0, size = sizeof status;
    // The status is read as a number; a failed query leaves it at 0.
    WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                        &status, &size, WINHTTP_NO_HEADER_INDEX);
    r.status = static_cast<int>(status);
    r.contentType = QueryString(req.get(), WINHTTP_QUERY_CONTENT_TYPE);
    r.statusText = QueryString(req.get(), WINHTTP_QUERY_STATUS_TEXT);
    const std::wstring raw = QueryString(req.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF);
    // Windows' WinHTTP refuses larger heads itself; Wine's takes any size.
    if (raw.size() > kMaxResponseHeaderBytes) {
        r.error = L"the response's headers are larger than " + std::to_wstring(kMaxResponseHeaderBytes >> 10) + L" KB";
        return false;
    }
    r.headers = ParseRawHeaders(raw);
    // Cookies are stored before the return at a redirect, so each hop's Set-Cookie reaches the
    // jar.
    if (request.cookies) StoreCookies(url, SetCookieValues(req.get()));
    // Only a 3xx with a Location counts as a redirect; a 3xx without one is read as a final
    // response.
    location = status >= 300 && status < 400 ? QueryString(req.get(), WINHTTP_QUERY_LOCATION) : L"";
    if (!location.empty()) return true;
    // onHead may stop the load once the head has arrived, and it can set r.error itself.
    if (request.onHead && !request.onHead(r, r.error)) return false;

    const std::wstring lengthText = QueryString(req.get(), WINHTTP_QUERY_CONTENT_LENGTH);
    // A missing or non-numeric Content-Length gives 0, which means unknown, and nothing is
    // reserved.
    const std::uint64_t announced = lengthText.empty() ? 0 : static_cast<std::uint64_t>(_wtoi64(lengthText.c_str()));
    r.body.clear();
    if (announced && announced <= request.maxBodyBytes) r.body.reserve(static_cast<std::size_t>(announced));
    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(req.get(), &available)) {
            r.error = ErrorText(L"reading the body", GetLastError());
            return false;
        }
        if (available == 0) break;
        // Wine reports a few kilobytes at a time; asking for more takes what has arrived in one call.
        available = std::max<DWORD>(available, 64 * 1024);
        // One byte past the limit tells a body of exactly the limit from a larger one.
        if (r.body.size() + available > request.maxBodyBytes + 1)
            available = static_cast<DWORD>(request.maxBodyBytes + 1 - r.body.size());
        const std::size_t at = r.body.size();
        r.body.resize(at + available);
        DWORD got = 0;
        if (!WinHttpReadData(req.get(), r.body.data() + at, available, &got)) {
            r.error = ErrorText(L"reading the body", GetLastError());
            return false;
        }
        r.body.resize(at + got);
        if (r.body.size() > request.maxBodyBytes) {
            r.error = L"the response is larger than " + std::to_wstring(request.maxBodyBytes >> 20) + L" MB";
            return false;
        }
        // announced is 0 when the length is unknown.
        if (request.onProgress && got) request.onProgress(r.body.size(), announced);
    }
    // A connection closed mid-body ends the read quietly; the announced length tells.
    if (!lengthText.empty() && verb != L"HEAD" && r.body.size() < static_cast<std::size_t>(_wtoi64(lengthText.c_str()))) {
        r.error = L"the connection closed after " + std::to_wstring(r.body.size()) + L" of " + lengthText + L" bytes";
        return false;
    }
    return true;
}

}  // namespace

// Marks the token and closes the attached session, which makes any WinHTTP call blocked on that
// session fail. The lock keeps Cancel from racing Attach and Detach.
void CancelToken::Cancel() {
    std::lock_guard lock(lock_);
    cancelled_ = true;
    if (session_) {
        WinHttpCloseHandle(session_);
        session_ = nullptr;
    }
}

// Refuses a session once the token is cancelled, so a load cancelled before it starts never runs.
bool CancelToken::Attach(void* session) {
    std::lock_guard lock(lock_);
    if (cancelled_) return false;
    session_ = session;
    return true;
}

// Forgets the session without closing it.
void CancelToken::Detach() {
    std::lock_guard lock(lock_);
    session_ = nullptr;
}

// Unknown or missing extensions are treated as HTML.
std::wstring ContentTypeForPath(const std::wstring& path) {
    const auto dot = path.rfind(L'.');
    std::wstring ext = dot == std::wstring::npos ? L"" : path.substr(dot + 1);
    for (auto& c : ext) c = static_cast<wchar_t>(std::towlower(c));
    if (ext == L"html" || ext == L"htm") return L"text/html";
    if (ext == L"css") return L"text/css";
    if (ext == L"js") return L"application/javascript";
    if (ext == L"png") return L"image/png";
    if (ext == L"jpg" || ext == L"jpeg") return L"image/jpeg";
    if (ext == L"txt") return L"text/plain";
    return L"text/html";
}

// ok is true for a successful file read, for a final status under 400, or for a redirect reported
// without being followed.
Response Fetch(const Request& request, CancelToken* cancel) {
    const UrlKind kind = KindOf(request.url);
    if (kind == UrlKind::File) {
        Response file = FetchFile(request);
        // For files, received mirrors ok.
        file.received = file.ok;
        return file;
    }
    Response r;
    r.finalUrl = request.url;
    if (kind == UrlKind::Other) {
        r.error = L"unsupported address " + request.url;
        return r;
    }
    // The session is the load's own: closing it from another thread cancels the load.
    HINTERNET session = WinHttpOpen(request.userAgent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session) {
        r.error = ErrorText(L"WinHTTP", GetLastError());
        return r;
    }
    const int t = static_cast<int>(request.timeoutMs);
    WinHttpSetTimeouts(session, t, t, t, t);
    // Without a token, the session is owned here and closed on return; with a token, the token
    // closes it at the end.
    InternetHandle owned;
    if (cancel) {
        if (!cancel->Attach(session)) {
            WinHttpCloseHandle(session);
            r.error = L"cancelled";
            return r;
        }
    } else {
        owned.reset(session);
    }

    std::wstring url = request.url;
    bool post = request.post;
    // hop counts redirects already followed. The check before following allows maxRedirects hops,
    // and the response after the last hop is the one returned.
    for (int hop = 0;; ++hop) {
        std::wstring location;
        r.finalUrl = url;
        // received is reset on each hop, so a failed later hop does not look received.
        r.received = false;
        if (!FetchOnce(session, request, url, post, r, location)) break;
        r.received = true;
        if (!location.empty() && !request.followRedirects) {
            // When redirects are not followed, the Location is resolved against the current URL
            // and the 3xx is returned as ok.
            r.location = ResolveUrl(url, location);
            r.ok = true;
            break;
        }
        if (location.empty()) {
            r.ok = r.status < 400;
            if (!r.ok) r.error = L"HTTP " + std::to_wstring(r.status);
            break;
        }
        if (hop >= request.maxRedirects) {
            r.error = L"too many redirects (more than " + std::to_wstring(request.maxRedirects) + L")";
            break;
        }
        url = ResolveUrl(url, location);
        // A redirect after a form post fetches the new address (303, and 301/302 as browsers do).
        if (r.status != 307 && r.status != 308) post = false;
        // Only HTTP and HTTPS addresses may be redirect targets, so a redirect cannot reach a file
        // address.
        if (KindOf(url) != UrlKind::Http && KindOf(url) != UrlKind::Https) {
            r.error = L"redirect to an unsupported address " + url;
            break;
        }
    }
    if (cancel) {
        // A failure after cancellation is reported as "cancelled" rather than as the transport
        // error the cancellation caused.
        if (cancel->Cancelled() && !r.ok) r.error = L"cancelled";
        cancel->Cancel();  // closes the session once, whichever side gets there first
    }
    return r;
}

}  // namespace pellium::net
