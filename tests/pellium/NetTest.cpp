// The loading stage on its own: addresses, cookies, decoding, and whole loads
// against a real HTTP server on 127.0.0.1 and real files.
#include "engine/net/Cookies.h"
#include "engine/net/Decode.h"
#include "engine/net/Fetch.h"
#include "engine/net/Loader.h"
#include "engine/net/Url.h"

#include "TestHttpServer.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace pellium::net;
using httptest::HttpReply;
using httptest::HttpRequest;
using httptest::Reply;

namespace {

// Cases cover a sibling file replacing the last segment, dot-dot segments that stop at the root
// (../../../d gives /d), dot segments dropped from an absolute path, and a scheme-relative ref
// taking a new host and losing the port. They also cover a query-only ref keeping the path, a
// fragment-only ref keeping the query, and a base with no path gaining "/". The last case checks
// that "../" inside a query is left as written.
TEST(Url, ResolvesReferencesAgainstABase) {
    struct Case {
        const wchar_t* base;
        const wchar_t* ref;
        const wchar_t* expected;
    } cases[] = {
        {L"http://h:1/a/b/c.html?q#f", L"d.png", L"http://h:1/a/b/d.png"},
        {L"http://h:1/a/b/c.html", L"../d", L"http://h:1/a/d"},
        {L"http://h:1/a/b/c.html", L"../../../d", L"http://h:1/d"},
        {L"http://h:1/a/b/c.html", L"/x/./y", L"http://h:1/x/y"},
        {L"http://h:1/a/b/c.html", L"//other/z", L"http://other/z"},
        {L"http://h:1/a/b/c.html?q", L"?equip", L"http://h:1/a/b/c.html?equip"},
        {L"http://h:1/Quorvex/", L"?cast", L"http://h:1/Quorvex/?cast"},
        {L"http://h:1/a?q#f", L"#g", L"http://h:1/a?q#g"},
        {L"http://h:1", L"x", L"http://h:1/x"},
        {L"http://h:1/a/b", L"https://e/f", L"https://e/f"},
        {L"file:///C:/web/a.html", L"img/p.png", L"file:///C:/web/img/p.png"},
        {L"http://h/a/", L"b/?x=../y", L"http://h/a/b/?x=../y"},
    };
    // The base and ref are streamed so that a failing row names itself.
    for (const auto& c : cases) EXPECT_EQ(ResolveUrl(c.base, c.ref), c.expected) << c.base << L" + " << c.ref;
}

// Percent escapes are decoded, including a multi-byte UTF-8 escape that becomes one wide
// character, and the query and fragment are dropped. A file host becomes a UNC prefix, plain paths
// pass through, and a non-file address gives an empty path.
TEST(Url, FindsTheFileBehindAnAddress) {
    struct Case {
        const wchar_t* url;
        const wchar_t* path;
    } cases[] = {
        {L"file:///C:/web/a%20b.html", L"C:\\web\\a b.html"},
        {L"file:///C:/web/page.html?x#y", L"C:\\web\\page.html"},
        {L"file://server/share/x.html", L"\\\\server\\share\\x.html"},
        {L"C:\\web\\page.html", L"C:\\web\\page.html"},
        {L"page.html", L"page.html"},
        {L"file:///C:/%E4%B8%AD.html", L"C:\\\x4E2D.html"},
        {L"http://h/x.html", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(FilePathOf(c.url), c.path) << c.url;
    // A drive path counts as a file, the scheme is matched without regard to case, and unknown
    // schemes fall to Other.
    EXPECT_EQ(KindOf(L"C:\\x.html"), UrlKind::File);
    EXPECT_EQ(KindOf(L"HTTP://h/"), UrlKind::Http);
    EXPECT_EQ(KindOf(L"ftp://h/"), UrlKind::Other);
}

TEST(Cookies, ParsesSetCookieValues) {
    // A fixed clock makes the expiry arithmetic exact: Max-Age=60 gives 1,000,060.
    const std::int64_t now = 1'000'000;
    Cookie c;
    // With no Domain attribute the request host becomes the domain and the cookie is host-only.
    ASSERT_TRUE(ParseSetCookie(L"http://a.example.com/x/y", L"id=42; Path=/x; Max-Age=60; HttpOnly", now, c));
    EXPECT_EQ(c.name, L"id");
    EXPECT_EQ(c.value, L"42");
    EXPECT_EQ(c.domain, L"a.example.com");
    EXPECT_TRUE(c.hostOnly);
    EXPECT_EQ(c.path, L"/x");
    EXPECT_EQ(c.expires, now + 60);

    // The leading dot of Domain is dropped. The path /x comes from the request path /x/y, and `c`
    // is reused, so each field is overwritten by the new parse.
    ASSERT_TRUE(ParseSetCookie(L"http://a.example.com/x/y", L"s=1; Domain=.example.com", now, c));
    EXPECT_EQ(c.domain, L"example.com");
    EXPECT_FALSE(c.hostOnly);
    EXPECT_EQ(c.path, L"/x") << "the default path is the request path's directory";
    EXPECT_EQ(c.expires, 0) << "a session cookie";

    // Max-Age=0 must give an expiry that is already past but not 0, because 0 marks a session
    // cookie; the test only bounds it to (0, now].
    ASSERT_TRUE(ParseSetCookie(L"http://h/", L"gone=1; Max-Age=0", now, c));
    EXPECT_GT(c.expires, 0);
    EXPECT_LE(c.expires, now);
    ASSERT_TRUE(ParseSetCookie(L"http://h/", L"e=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT", now, c));
    EXPECT_EQ(c.expires, 1445412480);

    // Rejected: a Domain that does not cover the request host, a pair with no '=', an empty name,
    // a tab inside the value, and any file: address.
    EXPECT_FALSE(ParseSetCookie(L"http://a.example.com/", L"x=1; Domain=other.com", now, c)) << "another site";
    EXPECT_FALSE(ParseSetCookie(L"http://h/", L"novalue", now, c));
    EXPECT_FALSE(ParseSetCookie(L"http://h/", L"=1", now, c));
    EXPECT_FALSE(ParseSetCookie(L"http://h/", L"a=1\tb", now, c)) << "would break the file's lines";
    EXPECT_FALSE(ParseSetCookie(L"file:///C:/x", L"a=1", now, c));
}

// Each cookie test runs in a fresh current directory, where the jar lives.
class CookieFile : public ::testing::Test {
protected:
    // kCookieFileName is a relative name, so switching the current directory to a per-process temp
    // folder gives each test its own jar. Deleting the file first makes every test start empty
    // even after an earlier run left one behind.
    void SetUp() override {
        wchar_t tmp[MAX_PATH];
        GetTempPathW(MAX_PATH, tmp);
        dir_ = std::wstring(tmp) + L"pellium-cookies-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(dir_.c_str(), nullptr);
        GetCurrentDirectoryW(MAX_PATH, tmp);
        old_ = tmp;
        SetCurrentDirectoryW(dir_.c_str());
        DeleteFileW(kCookieFileName);
    }
    // The jar is deleted before leaving the folder because RemoveDirectoryW only removes an empty
    // directory.
    void TearDown() override {
        DeleteFileW(kCookieFileName);
        SetCurrentDirectoryW(old_.c_str());
        RemoveDirectoryW(dir_.c_str());
    }
    std::wstring dir_, old_;
};

TEST_F(CookieFile, MatchesByHostPathAndSecurityAndFollowsTheFile) {
    // One response sets a host-only cookie under /app, a cookie for all of example.com, and a
    // Secure cookie.
    StoreCookies(L"http://a.example.com/app/page", {L"a=1; Path=/app", L"b=2; Domain=example.com; Path=/",
                                                    L"c=3; Secure; Path=/"});
    EXPECT_EQ(CookieHeaderFor(L"http://a.example.com/app/x"), L"a=1; b=2");
    // Only the https address receives the Secure cookie c.
    EXPECT_EQ(CookieHeaderFor(L"https://a.example.com/app/x"), L"a=1; b=2; c=3");
    EXPECT_EQ(CookieHeaderFor(L"http://b.example.com/app"), L"b=2") << "domain cookie only";
    EXPECT_EQ(CookieHeaderFor(L"http://a.example.com/apple"), L"b=2") << "path /app does not match /apple";
    EXPECT_EQ(CookieHeaderFor(L"http://example.org/"), L"");

    // Replacing a cookie with the same name and path moves it after b, as the new header order
    // b=2; a=changed shows.
    StoreCookies(L"http://a.example.com/app/page", {L"a=changed; Path=/app"});
    EXPECT_EQ(CookieHeaderFor(L"http://a.example.com/app/x"), L"b=2; a=changed");
    // Max-Age=0 removes the stored cookie instead of keeping it.
    StoreCookies(L"http://a.example.com/app/page", {L"a=x; Path=/app; Max-Age=0"});
    EXPECT_EQ(CookieHeaderFor(L"http://a.example.com/app/x"), L"b=2");

    // The file is the store: deleting it forgets everything.
    EXPECT_NE(GetFileAttributesW(kCookieFileName), INVALID_FILE_ATTRIBUTES);
    // No cache outlives the file: once it is gone, the next lookup finds nothing.
    DeleteFileW(kCookieFileName);
    EXPECT_EQ(CookieHeaderFor(L"http://a.example.com/app/x"), L"");
}

TEST_F(CookieFile, ScriptNeitherSeesNorSetsHttpOnlyCookies) {
    // No server runs in this test; the address only keys the cookies.
    const wchar_t* const page = L"http://127.0.0.1:9/app";
    StoreCookies(page, {L"session=secret; HttpOnly; Path=/", L"theme=dark; Path=/"});
    EXPECT_EQ(CookieHeaderFor(page), L"session=secret; theme=dark") << "requests carry every cookie";
    EXPECT_EQ(CookieHeaderFor(page, CookieAccess::Script), L"theme=dark");

    // Rows run in order and accumulate, so each expected header includes what the earlier rows
    // stored.
    struct Case {
        const wchar_t* written;  // by script, through document.cookie
        const wchar_t* forScript;
        const wchar_t* forRequests;
    } cases[] = {
        {L"plain=1", L"theme=dark; plain=1", L"session=secret; theme=dark; plain=1"},
        {L"session=stolen; Path=/", L"theme=dark; plain=1", L"session=secret; theme=dark; plain=1"},  // no overwrite
        {L"session=x; Path=/; Max-Age=0", L"theme=dark; plain=1", L"session=secret; theme=dark; plain=1"},  // no delete
        {L"sneaky=1; HttpOnly", L"theme=dark; plain=1", L"session=secret; theme=dark; plain=1"},  // no HttpOnly from script
        {L"theme=light; Path=/", L"plain=1; theme=light", L"session=secret; plain=1; theme=light"},
    };
    // Every write goes through the Script access, then both views of the jar are compared.
    for (const Case& c : cases) {
        StoreCookies(page, {c.written}, CookieAccess::Script);
        EXPECT_EQ(CookieHeaderFor(page, CookieAccess::Script), c.forScript) << c.written;
        EXPECT_EQ(CookieHeaderFor(page), c.forRequests) << c.written;
    }
    // The flag lives in the file, so it holds for the next request as well.
    std::ifstream in(kCookieFileName, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(file.find("\tsession\tsecret\t1\n"), std::string::npos) << file;
}

TEST_F(CookieFile, SurvivesDamagedLines) {
    // A line with no tabs and a line of empty fields are both skipped, while the well-formed
    // seven-field line, which has no flag field, still yields ok=yes.
    std::ofstream(kCookieFileName, std::ios::binary) << "garbage\n\t\t\n127.0.0.1\t1\t/\t0\t0\tok\tyes\n";
    EXPECT_EQ(CookieHeaderFor(L"http://127.0.0.1:9/"), L"ok=yes");
}

// Precedence shown by the rows: a BOM beats the header, the header beats a meta tag, a meta tag is
// used when the header has no charset, and utf-8 applies when the label is unknown or nothing is
// given. Labels come back lowercased and unquoted, and the BOM is removed from the text. For
// example, byte C0 under windows-1251 becomes U+0410.
TEST(Decode, TakesTheEncodingFromBomHeaderOrMeta) {
    struct Case {
        std::string bytes;
        const wchar_t* contentType;
        const wchar_t* text;
        const wchar_t* charset;
    } cases[] = {
        {"caf\xC3\xA9", L"text/html", L"caf\xE9", L"utf-8"},
        {"caf\xE9", L"text/html; charset=ISO-8859-1", L"caf\xE9", L"iso-8859-1"},
        {"caf\xE9", L"text/html;charset=\"windows-1252\"", L"caf\xE9", L"windows-1252"},
        {"<meta charset=\"latin1\">caf\xE9", L"text/html", L"<meta charset=\"latin1\">caf\xE9", L"latin1"},
        {"<META http-equiv=Content-Type content=\"text/html; charset=windows-1251\">\xC0",
         L"", L"<META http-equiv=Content-Type content=\"text/html; charset=windows-1251\">\x410", L"windows-1251"},
        {"\xEF\xBB\xBF" "a\xC3\xA9", L"text/html; charset=latin1", L"a\xE9", L"utf-8"},
        {std::string("\xFF\xFE" "a\0b\0", 6), L"", L"ab", L"utf-16le"},
        {"x", L"text/html; charset=nonsense", L"x", L"utf-8"},
        {"", L"text/html", L"", L"utf-8"},
    };
    for (const auto& c : cases) {
        const DecodedText d = DecodeDocument(c.bytes, c.contentType);
        EXPECT_EQ(d.text, c.text) << c.bytes;
        EXPECT_EQ(d.charset, c.charset) << c.bytes;
    }
    // The header wins over the meta.
    EXPECT_EQ(DecodeDocument("<meta charset=latin1>\xC3\xA9", L"text/html; charset=utf-8").text,
              L"<meta charset=latin1>\xE9");
}

// ---------------------------------------------------------------- whole loads

TEST_F(CookieFile, FetchesOverHttpWithAgentCookiesAndRedirects) {
    // /login redirects and sets a cookie, /home echoes the Cookie header it received, /loop
    // redirects to itself, and /post echoes the method and body.
    httptest::Server server([](const HttpRequest& r) -> HttpReply {
        if (r.target == "/login")
            return {Reply(302, "", "Location: /home\r\nSet-Cookie: sid=abc; Path=/\r\n")};
        if (r.target == "/home") return {Reply(200, "<title>home</title>" + r.Header("Cookie"))};
        if (r.target == "/loop") return {Reply(302, "", "Location: /loop\r\n")};
        if (r.target == "/post") return {Reply(200, r.method + ":" + r.body)};
        return {Reply(404, "missing")};
    });
    Request req;
    req.url = server.Url("/login");
    req.userAgent = L"Quorvex-client-test";
    // Fetch follows the 302 itself, storing sid in this test's jar before requesting /home.
    Response r = Fetch(req);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.finalUrl, server.Url("/home"));
    EXPECT_EQ(r.body, "<title>home</title>sid=abc") << "the redirect's cookie went with the next hop";
    // No content type was passed to Reply for /home, yet the reply carries this one, and Fetch
    // hands it through.
    EXPECT_EQ(r.contentType, L"text/html; charset=utf-8");
    // Requests() keeps arrival order, so front() is the /login hop; the agent is sent from the
    // first request on.
    EXPECT_EQ(server.Requests().front().Header("User-Agent"), "Quorvex-client-test");

    // A self-redirect must end in an error rather than loop forever.
    req.url = server.Url("/loop");
    r = Fetch(req);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(L"too many redirects"), std::wstring::npos) << r.error;

    // A non-2xx status makes ok false but keeps the status and body, and the error reads "HTTP
    // <status>".
    req.url = server.Url("/nothing");
    r = Fetch(req);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "missing") << "an error page still has its body";
    EXPECT_EQ(r.error, L"HTTP 404");

    // The same Request is reused, so cookies stay enabled while the POST fields are added.
    req.url = server.Url("/post");
    req.post = true;
    req.postData = "a=1&b=2";
    r = Fetch(req);
    EXPECT_EQ(r.body, "POST:a=1&b=2");
}

TEST_F(CookieFile, DisabledCookiesAreNeitherSentNorStored) {
    // Every reply sets k=v and echoes the Cookie header it got, so each body shows what the
    // previous fetch stored.
    httptest::Server server([](const HttpRequest& r) -> HttpReply {
        return {Reply(200, "cookie=" + r.Header("Cookie"), "Set-Cookie: k=v\r\n")};
    });
    Request req;
    req.url = server.Url("/");
    req.cookies = false;
    EXPECT_EQ(Fetch(req).body, "cookie=");
    EXPECT_EQ(GetFileAttributesW(kCookieFileName), INVALID_FILE_ATTRIBUTES) << "nothing stored while disabled";
    req.cookies = true;
    // The first enabled fetch sends nothing, because the disabled fetch stored nothing; it stores
    // k=v for the fetch after it.
    EXPECT_EQ(Fetch(req).body, "cookie=");
    EXPECT_EQ(Fetch(req).body, "cookie=k=v");
}

TEST(Fetch, ReportsServersThatMisbehave) {
    httptest::Server server([](const HttpRequest& r) -> HttpReply {
        // The reply's second field is set here, and the test expects no answer within the
        // time-out.
        if (r.target == "/hang") return {"", true};
        if (r.target == "/cut")  // announces 1000 bytes, sends 10, closes
            return {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 1000\r\n\r\n0123456789"};
        return {"this is not HTTP at all\r\n\r\n"};
    });
    Request req;
    // With a 700 ms time-out, the 10 s bound only checks that Fetch gives up long before that,
    // leaving room for slow machines.
    req.timeoutMs = 700;
    req.url = server.Url("/hang");
    const auto start = std::chrono::steady_clock::now();
    Response r = Fetch(req);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(L"in time"), std::wstring::npos) << r.error;
    EXPECT_LT(took, std::chrono::seconds(10));

    req.url = server.Url("/cut");
    r = Fetch(req);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(L"closed"), std::wstring::npos) << r.error;

    req.url = server.Url("/garbage");
    r = Fetch(req);
    EXPECT_FALSE(r.ok) << "a reply that is not HTTP";
    EXPECT_FALSE(r.error.empty());

    // Nobody listens on the port of a server that has stopped.
    const std::wstring gone = [] {
        httptest::Server s([](const HttpRequest&) { return HttpReply{}; });
        return s.Url("/");
    }();
    req.url = gone;
    r = Fetch(req);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());

    // A scheme that KindOf reports as Other cannot be fetched.
    req.url = L"gopher://h/";
    EXPECT_NE(Fetch(req).error.find(L"unsupported"), std::wstring::npos);
}

TEST(Fetch, TakesABodyUpToItsLimitAndNoMore) {
    httptest::Server server([](const HttpRequest& r) -> HttpReply {
        // The size comes from the target: "/999" yields a body of 999 'x' characters.
        const std::size_t n = std::stoul(r.target.substr(1));
        return {Reply(200, std::string(n, 'x'), "", "text/plain")};
    });
    struct Case {
        std::size_t size;
        bool ok;
    } cases[] = {{0, true}, {999, true}, {1000, true}, {1001, false}, {300000, false}};
    for (const auto& c : cases) {
        Request req;
        req.url = server.Url("/" + std::to_string(c.size));
        req.maxBodyBytes = 1000;
        const Response r = Fetch(req);
        EXPECT_EQ(r.ok, c.ok) << c.size << " " << r.error.c_str();
        if (c.ok) EXPECT_EQ(r.body.size(), c.size);
        else EXPECT_NE(r.error.find(L"larger than"), std::wstring::npos) << c.size;
    }
}

TEST(Fetch, ReadsFilesByAddressOrPath) {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    const std::wstring path = std::wstring(tmp) + L"pellium fetch test.html";
    // Opening through std::filesystem::path takes the wide path as is.
    std::ofstream(std::filesystem::path(path), std::ios::binary) << "<p>on disk</p>";
    Request req;
    req.url = path;
    Response r = Fetch(req);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.body, "<p>on disk</p>");
    EXPECT_EQ(r.contentType, L"text/html");
    EXPECT_TRUE(r.finalUrl.starts_with(L"file:///")) << r.finalUrl;

    req.url = r.finalUrl;  // the same file by its file:// address, space escaped or not
    EXPECT_EQ(Fetch(req).body, "<p>on disk</p>");
    DeleteFileW(path.c_str());
    r = Fetch(req);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(L"cannot open"), std::wstring::npos) << r.error;
}

TEST(Loader, PostsTheResultToTheAskingWindowAndCancelsWithoutWaiting) {
    // The manual-reset event starts unset, and the /slow handler blocks on it for up to 10 s, so
    // the test can query the Loader before any answer exists.
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    httptest::Server server([release](const HttpRequest& r) -> HttpReply {
        if (r.target == "/slow") WaitForSingleObject(release, 10000);
        if (r.target == "/hang") return {"", true};
        return {Reply(200, "done " + r.target)};
    });
    // A message-only window (HWND_MESSAGE) only needs to receive posted messages, so it is never
    // shown.
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    constexpr UINT kDone = WM_APP + 7;
    // Polls this thread's queue for kDone messages for up to 10 s; lParam carries the request id,
    // and a kDone for another id is removed and ignored.
    auto waitFor = [&](Loader::Id id) {
        const ULONGLONG deadline = GetTickCount64() + 10000;
        MSG msg;
        while (GetTickCount64() < deadline) {
            if (PeekMessageW(&msg, window, kDone, kDone, PM_REMOVE) && static_cast<Loader::Id>(msg.lParam) == id)
                return true;
            Sleep(5);
        }
        return false;
    };
    Loader& loader = Loader::Instance();
    Request req;
    req.url = server.Url("/slow");
    // Start returns an id at once, and the result stays in the Loader until Take claims it after
    // the message.
    const Loader::Id slow = loader.Start(req, window, kDone);
    EXPECT_FALSE(loader.Take(slow)) << "Start returns before the response";
    SetEvent(release);
    ASSERT_TRUE(waitFor(slow));
    auto r = loader.Take(slow);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "done /slow");
    EXPECT_FALSE(loader.Take(slow)) << "taken once";

    req.url = server.Url("/hang");
    req.timeoutMs = 30000;
    // A 30 s time-out means only Cancel can end this request quickly.
    const Loader::Id hung = loader.Start(req, window, kDone);
    const auto start = std::chrono::steady_clock::now();
    // Cancel must return within 2 s even though the server never answers, and a cancelled request
    // leaves nothing for Take.
    loader.Cancel(hung);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(loader.Take(hung));
    loader.Shutdown();  // cancelled workers end well before their 30 s time-out
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // Running counts live workers; after Shutdown none may remain.
    EXPECT_EQ(loader.Running(), 0u);
    DestroyWindow(window);
    CloseHandle(release);
}

}  // namespace
