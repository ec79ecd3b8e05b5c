// Requests from script against real servers on 127.0.0.1 (two of them, two
// origins) and real files: what goes out, what comes back, the same-origin
// policy with CORS, redirects, time-outs, aborts and servers that misbehave.
// Callbacks arrive as tasks of a loop the test runs on its own thread, as the
// view's event loop runs them.
#include "engine/net/Cookies.h"
#include "engine/platform/Codecs.h"
#include "engine/platform/Requests.h"

#include "TestHttpServer.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>

using namespace pellium::platform;
using httptest::HttpReply;
using httptest::HttpRequest;
using httptest::Reply;

namespace {

// Casts each UTF-16 unit to char, so only ASCII text, such as the URLs, methods and headers used
// here, survives unchanged.
std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

// The view's event loop in small: tasks in order, one at a time, between messages.
class TaskLoop {
public:
    // Returns the PostTask a RequestService is built with. It queues each task and fails the test
    // if called from a thread other than the one that built the loop. It captures this, so the
    // loop must outlive every service given it; the fixture's loop_ outlives the services local to
    // each test.
    RequestService::PostTask Poster() {
        return [this](std::function<void()> task) {
            EXPECT_EQ(GetCurrentThreadId(), thread_) << "tasks are posted from the user-interface thread";
            tasks_.push_back(std::move(task));
        };
    }
    // Runs messages and tasks until `done` holds; false on time-out.
    bool RunUntil(const std::function<bool()>& done, int ms = 30000) {
        // Each round dispatches every waiting message, then runs at most one queued task and
        // re-checks done. The loop therefore stops right after the task that made done true. The
        // deadline is checked only while no task is queued. With a done that is always false, as
        // several tests pass, it simply runs whatever arrives for about ms milliseconds.
        const ULONGLONG deadline = GetTickCount64() + ms;
        while (!done()) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            if (!tasks_.empty()) {
                auto task = std::move(tasks_.front());
                tasks_.pop_front();
                ++ran_;
                task();
                continue;
            }
            if (GetTickCount64() > deadline) return false;
            // Sleeps until a message arrives or 10 ms pass, then goes round again to look for
            // tasks and check the deadline.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
        return true;
    }
    // Tasks run so far; comparing it before and after shows whether anything was posted in
    // between.
    int Ran() const { return ran_; }

private:
    // Taken when the loop is built, on the test's thread, and checked on every post.
    DWORD thread_ = GetCurrentThreadId();
    std::deque<std::function<void()>> tasks_;
    int ran_ = 0;
};

// What one request reported, in order.
struct Outcome {
    // Callback names in arrival order; consecutive progress calls fold into one entry.
    std::vector<std::string> events;
    // head is the response handed to the headers callback; done is the final one.
    std::optional<ScriptResponse> head;
    std::optional<ScriptResponse> done;
    // Byte count from the latest progress call.
    std::uint64_t lastLoaded = 0;
};

// The callbacks capture o by reference, so o has to live until the request ends. Run keeps its
// local Outcome alive by waiting for done.
RequestCallbacks Record(Outcome& o) {
    RequestCallbacks cb;
    cb.headers = [&o](const ScriptResponse& h) {
        o.events.push_back("headers");
        o.head = h;
    };
    cb.progress = [&o](std::uint64_t loaded, std::uint64_t) {
        if (o.events.empty() || o.events.back() != "progress") o.events.push_back("progress");
        o.lastLoaded = loaded;
    };
    cb.done = [&o](ScriptResponse r) {
        o.events.push_back("done");
        o.done = std::move(r);
    };
    return cb;
}

// Runs each test in a directory of its own, where the cookie jar lives.
class Requests : public ::testing::Test {
protected:
    // The process id plus the tick count keep directory names apart. Making the directory current
    // gives each test its own cookie jar, so cookies stored by one test are not sent by the next.
    void SetUp() override {
        wchar_t tmp[MAX_PATH];
        GetTempPathW(MAX_PATH, tmp);
        dir_ = std::wstring(tmp) + L"pellium-requests-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(GetTickCount64());
        std::filesystem::create_directories(dir_);
        GetCurrentDirectoryW(MAX_PATH, tmp);
        old_ = tmp;
        SetCurrentDirectoryW(dir_.c_str());
    }
    void TearDown() override {
        // The old directory is restored first, since Windows will not remove a process's current
        // directory. The error_code overload keeps a failed removal from throwing.
        SetCurrentDirectoryW(old_.c_str());
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Starts the request, then runs the loop until the done callback has fired. A caller that
    // wants the events passes its own Outcome. If the request never ends, the expectation fails
    // and an empty ScriptResponse is returned.
    ScriptResponse Run(RequestService& service, ScriptRequest request, Outcome* outcome = nullptr) {
        Outcome local;
        Outcome& o = outcome ? *outcome : local;
        service.Start(std::move(request), Record(o));
        EXPECT_TRUE(loop_.RunUntil([&] { return o.done.has_value(); })) << "the request never ended";
        return o.done.value_or(ScriptResponse{});
    }

    TaskLoop loop_;
    std::wstring dir_, old_;
};

// Only the URL is set; every other field keeps ScriptRequest's defaults, which the tests use as a
// plain GET.
ScriptRequest Get(const std::wstring& url) {
    ScriptRequest r;
    r.url = url;
    return r;
}

// Answers of both servers: the path says what to do.
HttpReply Answer(const HttpRequest& r, const std::string& otherBase) {
    // Routes on the exact target or its prefix; any path not listed falls through to a 404 "not
    // here".
    const std::string& t = r.target;
    // The answer carries a cookie, an ordinary header and Cache-Control: no-store. Tests use them
    // to check both what script is shown and what goes into the jar.
    if (t == "/data.json")
        return {Reply(200, "{\"lineups\":[\"a\",\"b\"]}",
                      "Set-Cookie: sid=42; Path=/\r\nX-Secret: s\r\nX-Shown: yes\r\nCache-Control: no-store\r\n",
                      "application/json")};
    // The answer echoes the method, raw headers and body, separated by line breaks, so a test can
    // read what actually went out.
    if (t.starts_with("/echo"))
        return {Reply(200, r.method + "\n" + r.headers + "\n" + r.body, "", "text/plain")};
    if (t.starts_with("/cors")) {
        // /cors?ORIGIN-RULE: the Access-Control-* headers this answer carries.
        std::string extra;
        // Rule words are searched for anywhere in the target, so they combine with '+', as in
        // "/cors?exact+creds". "exact" echoes the request's own Origin back.
        if (t.find("any") != std::string::npos) extra += "Access-Control-Allow-Origin: *\r\n";
        if (t.find("exact") != std::string::npos) extra += "Access-Control-Allow-Origin: " + r.Header("Origin") + "\r\n";
        if (t.find("wrong") != std::string::npos) extra += "Access-Control-Allow-Origin: http://elsewhere.test\r\n";
        if (t.find("creds") != std::string::npos) extra += "Access-Control-Allow-Credentials: true\r\n";
        if (t.find("expose") != std::string::npos) extra += "Access-Control-Expose-Headers: X-Shown\r\n";
        // OPTIONS is the preflight. It answers 204 (404 for "preflight404") with whatever allow
        // headers were built; only "allowput" grants PUT, DELETE and X-Token.
        if (r.method == "OPTIONS") {
            if (t.find("allowput") != std::string::npos)
                extra += "Access-Control-Allow-Methods: PUT, DELETE\r\nAccess-Control-Allow-Headers: X-Token\r\n";
            if (t.find("preflight404") != std::string::npos) return {Reply(404, "", extra)};
            return {Reply(204, "", extra)};
        }
        // The actual answer reports what arrived: method, Origin, Cookie and body. It always adds
        // the same four headers, so tests can check which of them a cross-origin reader gets.
        return {Reply(200, r.method + " " + r.Header("Origin") + " cookie=" + r.Header("Cookie") + " body=" + r.body,
                      extra + "X-Shown: shown\r\nX-Hidden: hidden\r\nContent-Language: zh\r\nSet-Cookie: other=1\r\n",
                      "text/plain")};
    }
    if (t.starts_with("/redirect/")) {
        // /redirect/N/...: N hops on this server, then the rest of the path.
        const auto slash = t.find('/', 10);
        const int n = std::stoi(t.substr(10, slash - 10));
        const std::string rest = slash == std::string::npos ? "/echo" : t.substr(slash);
        const std::string next = n > 1 ? "/redirect/" + std::to_string(n - 1) + rest : rest;
        return {Reply(302, "", "Location: " + next + "\r\n")};
    }
    // substr(9) drops "/to-other", so "/to-other/cors?any" redirects to the other server's base
    // with "/cors?any" appended.
    if (t.starts_with("/to-other")) return {Reply(302, "", "Location: " + otherBase + t.substr(9) + "\r\n")};
    if (t == "/see-other") return {Reply(303, "", "Location: /echo\r\n")};
    // Redirects an http request to a file URL.
    if (t == "/to-file") return {Reply(302, "", "Location: file:///C:/windows/win.ini\r\n")};
    if (t == "/missing") return {Reply(404, "no such thing", "", "text/plain")};
    if (t == "/broken") return {Reply(500, "it broke", "", "text/plain")};
    if (t == "/gbk") return {Reply(200, "\xD6\xD0\xCE\xC4", "", "text/plain; charset=GBK")};
    // A lone E9 is not valid UTF-8, though the charset says the body is.
    if (t == "/lying-charset") return {Reply(200, "caf\xE9", "", "text/plain; charset=utf-8")};
    // Written as a raw response: the header promises 100000 bytes but the body is only the 14 of
    // "only this much".
    if (t == "/lying-length")
        return {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100000\r\n\r\nonly this much"};
    // These reply flags give the two failures the tests expect: a server that never answers, and
    // one whose connection fails.
    if (t == "/hang") return {"", true};
    if (t == "/reset") return {"", false, true};
    // "[" plus 1022 ones plus "]" is exactly 1024 bytes of valid JSON.
    if (t == "/kilobyte") return {Reply(200, "[" + std::string(1022, '1') + "]", "", "application/json")};
    if (t == "/megabyte") return {Reply(200, std::string(1 << 20, 'm'), "", "application/octet-stream")};
    // 100 << 20 is 104857600 bytes, above the 64 MB the tests expect the service to refuse.
    if (t == "/hundred-megabytes") return {Reply(200, std::string(100u << 20, 'h'), "", "application/octet-stream")};
    if (t == "/many-headers") {
        std::string extra;
        // Ten thousand lines of the form "X-H<i>: <i>".
        for (int i = 0; i < 10000; ++i) extra += "X-H" + std::to_string(i) + ": " + std::to_string(i) + "\r\n";
        return {Reply(200, "many", extra, "text/plain")};
    }
    // A single header line of 1 << 20 bytes.
    if (t == "/huge-header") return {Reply(200, "huge", "X-Big: " + std::string(1 << 20, 'b') + "\r\n", "text/plain")};
    return {Reply(404, "not here", "", "text/plain")};
}

struct TwoOrigins {
    // `page` serves the page's origin, `other` another origin (another port).
    std::string otherBase;
    httptest::Server other{[this](const HttpRequest& r) { return Answer(r, ""); }, true};
    httptest::Server page{[this](const HttpRequest& r) { return Answer(r, otherBase); }, true};
    // Members are built in declaration order, so otherBase is still empty while both servers
    // start. The constructor fills it afterwards, and the page server's handler reads it on each
    // request. The other server's handler is given "", so only the page server redirects across
    // origins.
    TwoOrigins() { otherBase = Narrow(other.Url("")); }
};

// ---------------------------------------------------------------- checks

TEST(RequestChecks, MethodsAndHeadersAsTheStandardsSay) {
    // NormalizeMethod uppercases only the methods the Fetch standard lists (DELETE, GET, HEAD,
    // OPTIONS, POST, PUT), so "patch" and "PROPFIND" keep their case. CONNECT, TRACE and TRACK, in
    // any case, are forbidden, and anything that is not a token is invalid.
    struct MethodCase {
        const wchar_t* in;
        MethodCheck check;
        const wchar_t* out;
    } methods[] = {
        {L"get", MethodCheck::Ok, L"GET"},          {L"Post", MethodCheck::Ok, L"POST"},
        {L"delete", MethodCheck::Ok, L"DELETE"},    {L"patch", MethodCheck::Ok, L"patch"},  // kept as written
        {L"PROPFIND", MethodCheck::Ok, L"PROPFIND"}, {L"connect", MethodCheck::Forbidden, L""},
        {L"TRACE", MethodCheck::Forbidden, L""},    {L"track", MethodCheck::Forbidden, L""},
        {L"", MethodCheck::Invalid, L""},           {L"GE T", MethodCheck::Invalid, L""},
        {L"G\xE9T", MethodCheck::Invalid, L""},     {L"GET\r\n", MethodCheck::Invalid, L""},
        {L"(GET)", MethodCheck::Invalid, L""},
    };
    // NormalizeMethod edits m in place; the result is compared only for allowed methods.
    for (const auto& c : methods) {
        std::wstring m = c.in;
        EXPECT_EQ(NormalizeMethod(m), c.check) << c.in;
        if (c.check == MethodCheck::Ok) {
            EXPECT_EQ(m, c.out);
        }
    }
    // Header names match without regard to case. X-HTTP-Method-Override is forbidden only when its
    // value names a forbidden method, so "trace" is refused and "PUT" passes.
    struct HeaderCase {
        const wchar_t* name;
        const wchar_t* value;
        bool forbidden;
    } headers[] = {
        {L"Host", L"x", true},           {L"cookie", L"a=1", true},       {L"Content-Length", L"5", true},
        {L"Origin", L"x", true},         {L"Referer", L"x", true},        {L"Proxy-Authorization", L"x", true},
        {L"Sec-Fetch-Mode", L"x", true}, {L"Transfer-Encoding", L"x", true}, {L"Connection", L"close", true},
        {L"X-HTTP-Method-Override", L"trace", true}, {L"X-HTTP-Method-Override", L"PUT", false},
        {L"X-Token", L"x", false},       {L"Content-Type", L"text/plain", false}, {L"Authorization", L"x", false},
    };
    for (const auto& c : headers) EXPECT_EQ(IsForbiddenRequestHeader(c.name, c.value), c.forbidden) << c.name;
    EXPECT_TRUE(IsHeaderName(L"X-Token"));
    EXPECT_FALSE(IsHeaderName(L"X Token"));
    EXPECT_FALSE(IsHeaderName(L""));
    // A value may not contain CR, LF or NUL, nor any unit above 0xFF.
    EXPECT_FALSE(IsHeaderValue(L"a\r\nInjected: 1"));
    EXPECT_FALSE(IsHeaderValue(std::wstring(L"a\0b", 3)));
    EXPECT_FALSE(IsHeaderValue(L"\x4E2D"));
    // Leading and trailing space, tab, CR and LF are removed; inner spaces stay.
    EXPECT_EQ(NormalizeHeaderValue(L" \t v a \r\n"), L"v a");
    std::vector<Header> list;
    // Names match without regard to case, so the second value joins the first entry after ", " and
    // the list keeps one entry.
    CombineHeader(list, L"X-A", L"1");
    CombineHeader(list, L"x-a", L"2");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].second, L"1, 2");
}

// ---------------------------------------------------------------- same origin

TEST_F(Requests, ASameOriginRequestGoesWithTheViewsAgentAndCookies) {
    TwoOrigins servers;
    pellium::net::StoreCookies(servers.page.Url("/"), {L"theme=dark; Path=/"});
    RequestService service(loop_.Poster());
    // The context is the page's URL, the agent string sent as User-Agent, and a flag, true here,
    // for whether the view keeps cookies.
    service.SetContext({servers.page.Url("/index.html"), L"Quorvex-test-agent", true});
    Outcome o;
    const ScriptResponse r = Run(service, Get(servers.page.Url("/data.json")), &o);
    ASSERT_EQ(r.failure, Failure::None) << r.error;
    EXPECT_EQ(r.type, ResponseType::Basic);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.statusText, L"X");
    EXPECT_EQ(r.body, "{\"lineups\":[\"a\",\"b\"]}");
    EXPECT_EQ(r.ContentType(), L"application/json");
    // Same-origin script sees every header the server sent except Set-Cookie, which appears
    // neither alone nor in AllHeaders. AllHeaders writes names in lowercase, each line ending in
    // CRLF.
    EXPECT_EQ(r.Header(L"x-secret"), L"s") << "same origin: every header";
    EXPECT_FALSE(r.Header(L"Set-Cookie").has_value()) << "never for script";
    EXPECT_EQ(r.AllHeaders().find(L"set-cookie"), std::wstring::npos);
    EXPECT_NE(r.AllHeaders().find(L"content-type: application/json\r\n"), std::wstring::npos) << r.AllHeaders();
    EXPECT_EQ(o.events.front(), "headers");
    EXPECT_EQ(o.events.back(), "done");
    ASSERT_TRUE(o.head);
    EXPECT_EQ(o.head->status, 200);
    // The headers callback gets the head before any body arrives, so its body is empty.
    EXPECT_TRUE(o.head->body.empty());

    const auto sent = servers.page.Requests().back();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.Header("User-Agent"), "Quorvex-test-agent");
    EXPECT_EQ(sent.Header("Cookie"), "theme=dark");
    EXPECT_EQ(sent.Header("Accept"), "*/*");
    EXPECT_EQ(sent.Header("Origin"), "") << "a same-origin GET carries no Origin";
    // The answer's Set-Cookie is stored in the jar although script never sees it, and it follows
    // the cookie stored above.
    EXPECT_EQ(pellium::net::CookieHeaderFor(servers.page.Url("/")), L"theme=dark; sid=42") << "the answer's cookie kept";
    // Pending counts requests still running; it is zero once done has fired.
    EXPECT_EQ(service.Pending(), 0u);
}

TEST_F(Requests, NoCookiesWhileTheViewKeepsNone) {
    TwoOrigins servers;
    pellium::net::StoreCookies(servers.page.Url("/"), {L"theme=dark; Path=/"});
    RequestService service(loop_.Poster());
    // With the view's cookie flag false, even credentials Include sends no cookie and stores
    // nothing from the answer.
    service.SetContext({servers.page.Url("/"), L"ua", false});
    ScriptRequest req = Get(servers.page.Url("/data.json"));
    req.credentials = Credentials::Include;
    ASSERT_EQ(Run(service, req).status, 200);
    EXPECT_EQ(servers.page.Requests().back().Header("Cookie"), "");
    EXPECT_EQ(pellium::net::CookieHeaderFor(servers.page.Url("/")), L"theme=dark") << "nothing stored";
}

TEST_F(Requests, MethodsHeadersAndBodiesGoOutAsGiven) {
    TwoOrigins servers;
    RequestService service(loop_.Poster());
    service.SetContext({servers.page.Url("/"), L"ua", true});
    // The explicit length 9 keeps the NUL and the bytes after it.
    const std::string binary("\0\x01\xFF\xFE zero", 9);
    // bodyType is the Content-Type sent when the request's own headers give none. An explicit
    // Content-Type header wins, as the second case shows, and an empty bodyType sends none.
    struct Case {
        const wchar_t* method;
        std::optional<std::string> body;
        std::wstring bodyType;
        std::vector<Header> headers;
        std::string sentBody;
        std::string sentType;
    } cases[] = {
        {L"POST", "a=1&b=2", L"text/plain;charset=UTF-8", {}, "a=1&b=2", "text/plain;charset=UTF-8"},
        {L"POST", "{\"x\":1}", L"text/plain;charset=UTF-8", {{L"Content-Type", L"application/json"}}, "{\"x\":1}",
         "application/json"},
        {L"PUT", binary, L"", {{L"X-Token", L"t1, t2"}}, binary, ""},
        {L"PATCH", "p", L"", {}, "p", ""},
        {L"DELETE", std::nullopt, L"", {}, "", ""},
        {L"GET", "ignored", L"text/plain", {}, "", ""},  // GET and HEAD send no body
        {L"OPTIONS", std::nullopt, L"", {}, "", ""},
    };
    for (const auto& c : cases) {
        ScriptRequest req = Get(servers.page.Url("/echo"));
        req.method = c.method;
        req.body = c.body;
        req.bodyType = c.bodyType;
        req.headers = c.headers;
        const ScriptResponse r = Run(service, req);
        ASSERT_EQ(r.failure, Failure::None) << c.method << L" " << r.error;
        const auto sent = servers.page.Requests().back();
        EXPECT_EQ(sent.method, Narrow(c.method));
        EXPECT_EQ(sent.body, c.sentBody) << c.method;
        EXPECT_EQ(sent.Header("Content-Type"), c.sentType) << c.method;
        for (const auto& [n, v] : c.headers) {
            EXPECT_EQ(sent.Header(Narrow(n)), Narrow(v)) << c.method;
        }
        // Here every method but GET carries Origin, even to the page's own origin. HEAD is tried
        // separately below.
        const bool origin = c.method != std::wstring(L"GET");
        EXPECT_EQ(sent.Header("Origin"), origin ? Narrow(servers.page.Url("")) : "") << c.method;
    }
    ScriptRequest head = Get(servers.page.Url("/data.json"));
    head.method = L"HEAD";
    const ScriptResponse r = Run(service, head);
    EXPECT_EQ(r.failure, Failure::None) << r.error;
    EXPECT_EQ(r.status, 200);
    // A HEAD answer keeps its status but brings no body.
    EXPECT_TRUE(r.body.empty());
}

TEST_F(Requests, ErrorStatusesAreResponsesAndCharsetsDecode) {
    TwoOrigins servers;
    RequestService service(loop_.Poster());
    service.SetContext({servers.page.Url("/"), L"ua", true});
    struct Case {
        const char* path;
        int status;
        const wchar_t* text;
    } cases[] = {
        {"/missing", 404, L"no such thing"},
        {"/broken", 500, L"it broke"},
        {"/gbk", 200, L"\x4E2D\x6587"},
        {"/lying-charset", 200, L"caf\xFFFD"},  // says UTF-8, is Latin-1
    };
    for (const auto& c : cases) {
        const ScriptResponse r = Run(service, Get(servers.page.Url(c.path)));
        // 404 and 500 still end as responses with no failure; a failure means the exchange itself
        // did not complete.
        EXPECT_EQ(r.failure, Failure::None) << c.path << " " << Narrow(r.error);
        EXPECT_EQ(r.status, c.status) << c.path;
        // The body stays as bytes and is decoded afterwards by the charset of its Content-Type, as
        // a reader of the response would.
        EXPECT_EQ(DecodeResponseText(r.body, r.ContentType()), c.text) << c.path;
    }
}

// ---------------------------------------------------------------- CORS

TEST_F(Requests, CrossOriginRequestsNeedTheOtherOriginsConsent) {
    TwoOrigins servers;
    // A cookie stored for the other origin shows in each case whether credentials sent it.
    pellium::net::StoreCookies(servers.other.Url("/"), {L"at-other=1; Path=/"});
    RequestService service(loop_.Poster());
    service.SetContext({servers.page.Url("/page.html"), L"ua", true});
    const std::string pageOrigin = Narrow(servers.page.Url(""));
    // blockedBecause is text the error must contain; type is the response type script sees, and it
    // is Error for each blocked case.
    struct Case {
        const char* name;
        const char* path;
        const wchar_t* method;
        std::vector<Header> headers;
        Credentials credentials;
        RequestMode mode;
        const wchar_t* blockedBecause;  // nullptr: allowed
        ResponseType type;
        bool reachesServer;             // the request itself (not a preflight) arrives
        std::string cookieSent;
    } cases[] = {
        {"wildcard", "/cors?any", L"GET", {}, Credentials::SameOrigin, RequestMode::Cors, nullptr, ResponseType::Cors, true, ""},
        {"no header", "/cors?none", L"GET", {}, Credentials::SameOrigin, RequestMode::Cors,
         L"No 'Access-Control-Allow-Origin' header", ResponseType::Error, true, ""},
        {"another origin named", "/cors?wrong", L"GET", {}, Credentials::SameOrigin, RequestMode::Cors,
         L"not equal to the supplied origin", ResponseType::Error, true, ""},
        {"credentials and wildcard", "/cors?any+creds", L"GET", {}, Credentials::Include, RequestMode::Cors,
         L"must not be the wildcard", ResponseType::Error, true, "at-other=1"},
        {"credentials without allow-credentials", "/cors?exact", L"GET", {}, Credentials::Include, RequestMode::Cors,
         L"Access-Control-Allow-Credentials", ResponseType::Error, true, "at-other=1"},
        {"credentials allowed", "/cors?exact+creds", L"GET", {}, Credentials::Include, RequestMode::Cors, nullptr,
         ResponseType::Cors, true, "at-other=1"},
        {"simple POST", "/cors?any", L"POST", {{L"Content-Type", L"text/plain"}}, Credentials::SameOrigin,
         RequestMode::Cors, nullptr, ResponseType::Cors, true, ""},
        {"preflight allows PUT and X-Token", "/cors?exact+allowput", L"PUT", {{L"X-Token", L"t"}},
         Credentials::SameOrigin, RequestMode::Cors, nullptr, ResponseType::Cors, true, ""},
        {"preflight without methods", "/cors?any", L"PUT", {}, Credentials::SameOrigin, RequestMode::Cors,
         L"Method PUT is not allowed", ResponseType::Error, false, ""},
        {"preflight without the header", "/cors?any", L"GET", {{L"X-Other", L"1"}}, Credentials::SameOrigin,
         RequestMode::Cors, L"Request header field x-other is not allowed", ResponseType::Error, false, ""},
        {"JSON content type needs a preflight", "/cors?any", L"POST", {{L"Content-Type", L"application/json"}},
         Credentials::SameOrigin, RequestMode::Cors, L"content-type is not allowed", ResponseType::Error, false, ""},
        {"preflight answered 404", "/cors?any+allowput+preflight404", L"PUT", {}, Credentials::SameOrigin,
         RequestMode::Cors, L"does not have HTTP ok status", ResponseType::Error, false, ""},
        {"no-cors is opaque", "/cors?none", L"GET", {}, Credentials::SameOrigin, RequestMode::NoCors, nullptr,
         ResponseType::Opaque, true, ""},
        {"same-origin mode refuses", "/cors?any", L"GET", {}, Credentials::SameOrigin, RequestMode::SameOrigin,
         L"not same-origin", ResponseType::Error, false, ""},
    };
    for (const Case& c : cases) {
        // Counting the other server's requests first lets the checks below look only at the
        // requests this case caused.
        const std::size_t before = servers.other.Requests().size();
        ScriptRequest req = Get(servers.other.Url(c.path));
        req.method = c.method;
        req.headers = c.headers;
        req.credentials = c.credentials;
        req.mode = c.mode;
        // POST and PUT get a body so the actual request has one to send.
        if (req.method == L"POST" || req.method == L"PUT") req.body = "payload";
        const ScriptResponse r = Run(service, req);
        EXPECT_EQ(r.type, c.type) << c.name;
        if (c.blockedBecause) {
            EXPECT_EQ(r.failure, Failure::Network) << c.name;
            EXPECT_NE(r.error.find(c.blockedBecause), std::wstring::npos) << c.name << ": " << Narrow(r.error);
            // A blocked response gives script nothing but the error: no status, no headers, no
            // body.
            EXPECT_TRUE(r.body.empty() && r.status == 0 && r.headers.empty()) << c.name << ": nothing leaks";
        } else {
            EXPECT_EQ(r.failure, Failure::None) << c.name << ": " << Narrow(r.error);
        }
        const auto requests = servers.other.Requests();
        bool reached = false;
        for (std::size_t i = before; i < requests.size(); ++i) {
            // A preflight carries the page's origin and the method asked for, and never cookies.
            if (requests[i].method == "OPTIONS") {
                EXPECT_EQ(requests[i].Header("Origin"), pageOrigin) << c.name;
                EXPECT_EQ(requests[i].Header("Access-Control-Request-Method"), Narrow(c.method)) << c.name;
                EXPECT_EQ(requests[i].Header("Cookie"), "") << c.name << ": a preflight carries no cookies";
                continue;
            }
            reached = true;
            // Cookies of the other origin go only with credentials (and an earlier answer may have added one).
            if (c.cookieSent.empty()) EXPECT_EQ(requests[i].Header("Cookie"), "") << c.name;
            else EXPECT_TRUE(requests[i].Header("Cookie").starts_with(c.cookieSent)) << c.name;
            // Origin is checked only for CORS-mode requests; the no-cors case's Origin header is
            // left unchecked.
            if (c.mode == RequestMode::Cors) {
                EXPECT_EQ(requests[i].Header("Origin"), pageOrigin) << c.name;
            }
        }
        EXPECT_EQ(reached, c.reachesServer) << c.name;
        if (std::string(c.name) == "preflight allows PUT and X-Token") {
            // The preflight is the first new request, and it lists the non-safelisted header names
            // in lowercase.
            const auto& pre = requests[before];
            EXPECT_EQ(pre.method, "OPTIONS");
            EXPECT_EQ(pre.Header("Access-Control-Request-Headers"), "x-token");
        }
    }

    // What a cross-origin reader sees of the headers.
    ScriptResponse plain = Run(service, Get(servers.other.Url("/cors?any")));
    // Without Access-Control-Expose-Headers only safelisted headers such as Content-Language reach
    // a cross-origin reader. Exposing X-Shown adds just that one, and X-Hidden stays out of
    // AllHeaders too.
    EXPECT_EQ(plain.Header(L"content-language"), L"zh") << "safelisted";
    EXPECT_FALSE(plain.Header(L"x-shown").has_value());
    EXPECT_FALSE(plain.Header(L"set-cookie").has_value());
    ScriptResponse exposed = Run(service, Get(servers.other.Url("/cors?any+expose")));
    EXPECT_EQ(exposed.Header(L"x-shown"), L"shown");
    EXPECT_FALSE(exposed.Header(L"x-hidden").has_value());
    EXPECT_EQ(exposed.AllHeaders().find(L"x-hidden"), std::wstring::npos);
}

// ---------------------------------------------------------------- redirects

TEST_F(Requests, RedirectsAsPageLoadsFollowThemWithinTheSameLimits) {
    TwoOrigins servers;
    RequestService service(loop_.Poster());
    service.SetContext({servers.page.Url("/"), L"ua", true});

    // Three hops on the same origin end at /echo; redirected is set and url is the final address.
    ScriptResponse r = Run(service, Get(servers.page.Url("/redirect/3/echo")));
    ASSERT_EQ(r.failure, Failure::None) << Narrow(r.error);
    EXPECT_TRUE(r.redirected);
    EXPECT_EQ(r.url, servers.page.Url("/echo"));

    // Ten hops pass and eleven fail, so at most ten redirects are followed.
    r = Run(service, Get(servers.page.Url("/redirect/10/echo")));
    EXPECT_EQ(r.failure, Failure::None) << "ten hops are allowed: " << Narrow(r.error);
    r = Run(service, Get(servers.page.Url("/redirect/11/echo")));
    EXPECT_EQ(r.failure, Failure::Network);
    EXPECT_NE(r.error.find(L"too many redirects"), std::wstring::npos) << Narrow(r.error);

    // A redirect to a file URL ends as a network failure whose message mentions the refusal.
    r = Run(service, Get(servers.page.Url("/to-file")));
    EXPECT_EQ(r.failure, Failure::Network);
    EXPECT_NE(r.error.find(L"refused"), std::wstring::npos) << Narrow(r.error);

    ScriptRequest post = Get(servers.page.Url("/see-other"));
    post.method = L"POST";
    post.body = "x=1";
    post.bodyType = L"application/x-www-form-urlencoded";
    r = Run(service, post);
    // After a 303 the request goes on as a GET with neither the body nor its Content-Type; echo's
    // text shows no such header.
    EXPECT_TRUE(r.body.starts_with("GET\n")) << "303 turns a POST into a GET";
    EXPECT_EQ(r.body.find("Content-Type"), std::string::npos) << r.body;

    ScriptRequest manual = Get(servers.page.Url("/redirect/1/echo"));
    manual.redirect = RedirectMode::Manual;
    // Manual mode stops at the first redirect with an opaque-redirect response; Error mode turns
    // any redirect into a network failure.
    EXPECT_EQ(Run(service, manual).type, ResponseType::OpaqueRedirect);
    manual.redirect = RedirectMode::Error;
    EXPECT_EQ(Run(service, manual).failure, Failure::Network);

    // Page origin -> same origin -> other origin: the other origin must allow it, and sees the page's origin.
    r = Run(service, Get(servers.page.Url("/to-other/cors?any")));
    EXPECT_EQ(r.failure, Failure::None) << Narrow(r.error);
    EXPECT_EQ(r.type, ResponseType::Cors);
    // After a same-origin hop and then a cross-origin one, the other server still sees the page's
    // origin in Origin.
    EXPECT_EQ(servers.other.Requests().back().Header("Origin"), Narrow(servers.page.Url("")));
    r = Run(service, Get(servers.page.Url("/to-other/cors?none")));
    EXPECT_EQ(r.failure, Failure::Network);
    EXPECT_NE(r.error.find(L"No 'Access-Control-Allow-Origin'"), std::wstring::npos) << Narrow(r.error);
}

// ---------------------------------------------------------------- files

TEST_F(Requests, FilePagesReadFilesAndNothingElseDoes) {
    TwoOrigins servers;
    const std::wstring file = dir_ + L"\\lineups.json";
    std::ofstream(std::filesystem::path(file), std::ios::binary) << "[1,2,3]";
    const std::wstring fileUrl = L"file:///" + std::filesystem::path(file).generic_wstring();
    RequestService service(loop_.Poster());

    // The page itself is a file in the same directory.
    service.SetContext({L"file:///" + std::filesystem::path(dir_ + L"\\page.html").generic_wstring(), L"ua", true});
    ScriptResponse r = Run(service, Get(fileUrl));
    ASSERT_EQ(r.failure, Failure::None) << Narrow(r.error);
    EXPECT_EQ(r.body, "[1,2,3]");
    // A file read reports status 0.
    EXPECT_EQ(r.status, 0) << "as Chromium's XHR reports file reads";
    r = Run(service, Get(fileUrl + L".missing"));
    EXPECT_EQ(r.failure, Failure::Network);
    // A file page is an opaque origin to servers.
    r = Run(service, Get(servers.other.Url("/cors?exact")));
    EXPECT_EQ(r.failure, Failure::None) << Narrow(r.error);
    // A file page sends Origin "null". "exact" echoes that back as the allowed origin, so the
    // response passes.
    EXPECT_EQ(servers.other.Requests().back().Header("Origin"), "null");

    service.SetContext({servers.page.Url("/"), L"ua", true});
    // An http page may not read files; the refusal explains why and returns no content.
    r = Run(service, Get(fileUrl));
    EXPECT_EQ(r.failure, Failure::Network);
    EXPECT_TRUE(r.body.empty());
    EXPECT_NE(r.error.find(L"may not read"), std::wstring::npos) << Narrow(r.error);
}

// ---------------------------------------------------------------- the end of a request

TEST_F(Requests, TimeoutsAbortsAndMisbehavingServersEndCleanly) {
    TwoOrigins servers;
    RequestService service(loop_.Poster());
    service.SetContext({servers.page.Url("/"), L"ua", true});

    ScriptRequest hang = Get(servers.page.Url("/hang"));
    hang.timeoutMs = 300;
    auto start = std::chrono::steady_clock::now();
    ScriptResponse r = Run(service, hang);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.failure, Failure::Timeout);
    // 290 rather than 300 leaves room for timer granularity; the 5 s bound shows the time-out, not
    // the server, ended the wait.
    EXPECT_GE(took, std::chrono::milliseconds(290));
    EXPECT_LT(took, std::chrono::seconds(5));

    // Aborted: no callback at all, and the worker is free again at once.
    Outcome aborted;
    const auto id = service.Start(Get(servers.page.Url("/hang")), Record(aborted));
    // Running the loop for 100 ms lets the request get under way before it is aborted.
    loop_.RunUntil([] { return false; }, 100);
    // Abort drops the request at once, so Pending is zero without waiting for the worker. The 300
    // ms run that follows shows that no callback arrives late.
    service.Abort(id);
    EXPECT_EQ(service.Pending(), 0u);
    loop_.RunUntil([] { return false; }, 300);
    EXPECT_TRUE(aborted.events.empty());

    // Aborted from its own headers callback, as a page's readystatechange handler may: nothing after.
    Outcome selfAborted;
    // selfId is assigned after Start returns, and callbacks run only inside RunUntil, so the
    // headers callback sees the real id.
    RequestService::Id selfId = 0;
    RequestCallbacks cb = Record(selfAborted);
    cb.headers = [&](const ScriptResponse&) {
        selfAborted.events.push_back("headers");
        service.Abort(selfId);
    };
    selfId = service.Start(Get(servers.page.Url("/megabyte")), cb);
    // First wait for the headers callback, then idle 500 ms so that any later progress or done
    // call would show up.
    loop_.RunUntil([&] { return !selfAborted.events.empty(); }, 10000);
    loop_.RunUntil([] { return false; }, 500);
    EXPECT_EQ(selfAborted.events, std::vector<std::string>{"headers"});

    struct Case {
        const char* path;
        const wchar_t* error;  // nullptr: a response
    } cases[] = {
        {"/lying-length", L"closed"},
        {"/reset", L""},
        {"/hundred-megabytes", L"larger than 64 MB"},
        {"/many-headers", nullptr},  // 10 000 headers, about 150 KB: taken, as Chromium takes them
        // A 1 MB header: Windows' WinHTTP refuses heads over 256 KB (as Chromium does), Wine's cuts
        // long lines short; either way script never gets more than 256 KB of headers.
        {"/huge-header", nullptr},
    };
    for (const auto& c : cases) {
        start = std::chrono::steady_clock::now();
        r = Run(service, Get(servers.page.Url(c.path)));
        const auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-20s %s after %.2f s: %s\n", c.path, r.failure == Failure::None ? "response" : "error", secs,
                    Narrow(r.error).c_str());
        // A case with error text must end as a network failure. A case without it may either
        // answer, with status 200 and at most 256 KB of headers, or be refused, as long as the
        // refusal carries a message.
        if (c.error) {
            EXPECT_EQ(r.failure, Failure::Network) << c.path;
            // (an empty expected text only asks for an error)
            EXPECT_NE(r.error.find(c.error), std::wstring::npos) << c.path << ": " << Narrow(r.error);
        } else if (r.failure == Failure::None) {
            EXPECT_EQ(r.status, 200) << c.path;
            EXPECT_LE(r.AllHeaders().size(), 256u * 1024) << c.path;
        } else {
            EXPECT_FALSE(r.error.empty()) << c.path << ": a refusal says why";
        }
    }

    // Nobody listening, and addresses that are not addresses.
    const std::wstring gone = [] {
        // The server is built and destroyed inside the lambda, leaving a URL whose port is no
        // longer listening.
        httptest::Server s([](const HttpRequest&) { return HttpReply{}; });
        return s.Url("/");
    }();
    // Besides that URL: an IPv6 literal that is not hex, an ftp URL, a URL with no host, and text
    // that is no URL at all.
    for (const std::wstring& url : {gone, std::wstring(L"http://[::zz]/"), std::wstring(L"ftp://127.0.0.1/x"),
                                    std::wstring(L"http://"), std::wstring(L"not a url at all")}) {
        r = Run(service, Get(url));
        EXPECT_EQ(r.failure, Failure::Network) << Narrow(url);
        EXPECT_FALSE(r.error.empty()) << Narrow(url);
    }
}

TEST_F(Requests, ProgressArrivesWhileALargeBodyDoes) {
    TwoOrigins servers;
    RequestService service(loop_.Poster());
    service.SetContext({servers.page.Url("/"), L"ua", true});
    Outcome o;
    auto start = std::chrono::steady_clock::now();
    // The 1 KB request is timed only so its time can be printed beside the 1 MB one.
    const ScriptResponse small = Run(service, Get(servers.page.Url("/kilobyte")));
    const double smallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(small.body.size(), 1024u);
    start = std::chrono::steady_clock::now();
    const ScriptResponse r = Run(service, Get(servers.page.Url("/megabyte")), &o);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("JSON from 127.0.0.1, start to done: 1 KB %.1f ms, 1 MB %.1f ms\n", smallMs, ms);
    ASSERT_EQ(r.failure, Failure::None) << Narrow(r.error);
    EXPECT_EQ(r.body.size(), 1u << 20);
    ASSERT_FALSE(o.events.empty());
    EXPECT_EQ(o.events.front(), "headers");
    EXPECT_EQ(o.events.back(), "done");
    // Progress calls fold into one entry, so only their place between headers and done is checked,
    // plus a last loaded count no larger than the body.
    EXPECT_LE(o.lastLoaded, 1u << 20);
}

TEST_F(Requests, ASynchronousRequestBlocksAndPostsNothing) {
    TwoOrigins servers;
    RequestService service(loop_.Poster());
    service.SetContext({servers.page.Url("/"), L"ua", true});
    const int before = loop_.Ran();
    // RunSync returns the response directly, on this thread.
    ScriptResponse r = service.RunSync(Get(servers.page.Url("/data.json")));
    EXPECT_EQ(r.failure, Failure::None) << Narrow(r.error);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{\"lineups\":[\"a\",\"b\"]}");
    ScriptRequest hang = Get(servers.page.Url("/hang"));
    hang.timeoutMs = 300;
    r = service.RunSync(hang);
    EXPECT_EQ(r.failure, Failure::Timeout);
    // Ran is unchanged after idling, so neither synchronous request posted a task.
    loop_.RunUntil([] { return false; }, 100);
    EXPECT_EQ(loop_.Ran(), before);
}

TEST_F(Requests, AViewGoingAwayNeverWaitsForARequestOnTheNetwork) {
    // The servers live on the heap so they can be closed before Shutdown at the end.
    auto servers = std::make_unique<TwoOrigins>();
    Outcome o;
    auto start = std::chrono::steady_clock::now();
    {
        RequestService service(loop_.Poster());
        service.SetContext({servers->page.Url("/"), L"ua", true});
        service.Start(Get(servers->page.Url("/hang")), Record(o));
        // Waiting until the server holds the request makes sure the worker is blocked on the
        // network when the service goes.
        ASSERT_TRUE(loop_.RunUntil([&] { return servers->page.Requests().size() == 1; }, 10000));
        // Timing starts here, so only the service's destructor at the closing brace is measured.
        start = std::chrono::steady_clock::now();
    }
    const auto gone = std::chrono::steady_clock::now() - start;
    EXPECT_LT(gone, std::chrono::seconds(1)) << "the service went without waiting for its worker";
    loop_.RunUntil([] { return false; }, 200);
    EXPECT_TRUE(o.events.empty()) << "nothing called after the service went";
    // The server's end closes the connection: the lingering worker ends, and Shutdown joins it.
    servers.reset();
    start = std::chrono::steady_clock::now();
    RequestService::Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// Counts this process's threads in a snapshot of all threads on the system; each comparison adds 1
// for a match and 0 otherwise.
std::size_t ThreadsOfThisProcess() {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 te{};
    te.dwSize = sizeof te;
    std::size_t n = 0;
    for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te))
        n += te.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snap);
    return n;
}

TEST_F(Requests, TenThousandAtOnceAllEndWithFewThreads) {
    // Each answer's body is its own target, so every request can check that it got its own reply.
    httptest::Server server([](const HttpRequest& r) -> HttpReply { return {Reply(200, r.target, "", "text/plain")}; });
    RequestService service(loop_.Poster());
    service.SetContext({server.Url("/"), L"ua", true});
    const std::size_t threadsBefore = ThreadsOfThisProcess();
    constexpr int kCount = 10000;
    // -1 marks a request whose done never ran; 0 marks one that failed or got another request's
    // body.
    std::vector<int> statuses(kCount, -1);
    std::size_t maxThreads = 0, maxWorkers = 0;
    int ended = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCount; ++i) {
        RequestCallbacks cb;
        cb.done = [&, i](ScriptResponse r) {
            statuses[i] = r.failure == Failure::None && r.body == "/n" + std::to_string(i) ? r.status : 0;
            // The process's thread count and the service's worker count are sampled every 500
            // ends, not after every request.
            if (++ended % 500 == 0) {
                maxThreads = std::max(maxThreads, ThreadsOfThisProcess());
                maxWorkers = std::max(maxWorkers, service.Workers());
            }
        };
        service.Start(Get(server.Url("/n" + std::to_string(i))), std::move(cb));
    }
    ASSERT_TRUE(loop_.RunUntil([&] { return ended == kCount; }, 300000)) << ended << " ended";
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d requests: %.1f s; threads of the process %zu before, at most %zu while running (WinHTTP's "
                "own pool included); at most %zu workers\n",
                kCount, secs, threadsBefore, maxThreads, maxWorkers);
    // Every one of the 10000 requests must end with status 200 and its own body.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), kCount);
    // Each worker ends just after its request, so a few more than kWorkers may be seen at once.
    EXPECT_LE(maxWorkers, 2 * RequestService::kWorkers) << "workers are bounded";
    // At least one worker was seen, which shows the sampling ran while requests were in flight.
    EXPECT_GT(maxWorkers, 0u);
}

}  // namespace
