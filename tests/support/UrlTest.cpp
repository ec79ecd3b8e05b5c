// The one URL parser and resolver every engine stage uses, through cases of
// the URL standard's rules: each line is a reference, the base it is read
// against and the address a browser makes of it ("" where parsing fails).
#include "engine/support/Url.h"

#include <gtest/gtest.h>

#include <string>

using pellium::support::ParseUrl;
using pellium::support::ResolveUrl;

namespace {

std::string Narrow(const std::wstring& s) {
    std::string out;
    for (wchar_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

struct Case {
    const wchar_t* base;  // nullptr: parsed alone
    const wchar_t* input;
    const wchar_t* expected;  // "" when the standard says failure
};

std::wstring Parse(const Case& c) {
    std::optional<pellium::support::Url> base;
    if (c.base) {
        base = ParseUrl(c.base);
        if (!base) return L"(bad base)";
    }
    auto url = ParseUrl(c.input, base ? &*base : nullptr);
    return url ? url->href() : L"";
}

TEST(Url, ParsesAsTheStandardSays) {
    const wchar_t* const kHttp = L"https://example.org/a/b/c?q#f";
    const wchar_t* const kFile = L"file:///C:/dir/page.html";
    const Case cases[] = {
        // Relative references against a hierarchical base.
        {kHttp, L"", L"https://example.org/a/b/c?q"},  // the empty reference: the base without its fragment
        {kHttp, L"#x", L"https://example.org/a/b/c?q#x"},
        {kHttp, L"?y", L"https://example.org/a/b/c?y"},
        {kHttp, L"d", L"https://example.org/a/b/d"},
        {kHttp, L"./d/", L"https://example.org/a/b/d/"},
        {kHttp, L"../d", L"https://example.org/a/d"},
        {kHttp, L"..", L"https://example.org/a/"},
        {kHttp, L"../../../../d", L"https://example.org/d"},
        {kHttp, L"/d/./e/../f", L"https://example.org/d/f"},
        {kHttp, L"%2e%2E/x", L"https://example.org/a/x"},
        {kHttp, L"//other.example/x", L"https://other.example/x"},
        {kHttp, L"\\\\other\\x\\y", L"https://other/x/y"},
        {kHttp, L"https:d", L"https://example.org/a/b/d"},  // same special scheme: still relative
        {kHttp, L"http:d", L"http://d/"},
        {kHttp, L"  d\t\n ", L"https://example.org/a/b/d"},
        {kHttp, L"a b?c d#e f", L"https://example.org/a/b/a%20b?c%20d#e%20f"},
        {kHttp, L"?x'y", L"https://example.org/a/b/c?x%27y"},
        {kHttp, L"\u00e9", L"https://example.org/a/b/%C3%A9"},
        {kHttp, L"\U0001F600", L"https://example.org/a/b/%F0%9F%98%80"},
        // Absolute addresses: case, default ports, hosts.
        {nullptr, L"HTTPS://EXAMPLE.ORG:443/%7e", L"https://example.org/%7e"},
        {nullptr, L"http://example.org:80/", L"http://example.org/"},
        {nullptr, L"http://example.org:0080", L"http://example.org/"},
        {nullptr, L"http://example.org:8080", L"http://example.org:8080/"},
        {nullptr, L"http://example.org:65536/", L""},
        {nullptr, L"http://example.org:8x/", L""},
        {nullptr, L"http://a b/", L""},
        {nullptr, L"http:///", L""},
        {nullptr, L"http://0x7f.1/", L"http://127.0.0.1/"},
        {nullptr, L"http://192.168.0.257/", L""},
        {nullptr, L"http://user:pa ss@Example.org/", L"http://user:pa%20ss@example.org/"},
        {nullptr, L"http://a@b@c/", L"http://a%40b@c/"},
        {nullptr, L"http://[::1]:8000/x", L"http://[::1]:8000/x"},
        {nullptr, L"http://ex%41mple.org/", L"http://example.org/"},
        // Schemes without an authority keep an opaque path.
        {nullptr, L"data:text/plain,hi there", L"data:text/plain,hi there"},
        {nullptr, L"about:blank", L"about:blank"},
        {nullptr, L"mailto:x@y", L"mailto:x@y"},
        {L"data:text/html,<p>", L"#x", L"data:text/html,<p>#x"},
        {L"data:text/html,<p>", L"x", L""},
        {L"about:blank", L"", L""},
        {nullptr, L"x", L""},
        {nullptr, L"", L""},
        // Other schemes with a hierarchical path.
        {L"foo://host/a/b", L"c", L"foo://host/a/c"},
        {nullptr, L"foo:/x/../y", L"foo:/y"},
        {nullptr, L"web+x:/.//p", L"web+x:/.//p"},
        {nullptr, L"FOO://Host/P", L"foo://Host/P"},
        // Files: drive letters stay, localhost goes.
        {kFile, L"s.css", L"file:///C:/dir/s.css"},
        {kFile, L"/x", L"file:///C:/x"},
        {kFile, L"../../../x", L"file:///C:/x"},
        {kFile, L"", L"file:///C:/dir/page.html"},
        {kFile, L"D:/y", L"d:/y"},
        {kFile, L"/D:/y", L"file:///D:/y"},
        {nullptr, L"file://localhost/D:/y", L"file:///D:/y"},
        {nullptr, L"file:///D|/y", L"file:///D:/y"},
        {nullptr, L"file://C:/y", L"file:///C:/y"},
        {nullptr, L"file://server/share/z", L"file://server/share/z"},
        {nullptr, L"file:c:\\a\\b", L"file:///c:/a/b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parse(c), c.expected) << Narrow(c.base ? c.base : L"(none)") << " + \"" << Narrow(c.input) << "\"";
}

TEST(Url, GivesItsParts) {
    auto url = ParseUrl(L"https://u:p@Example.org:8443/a/%7e?x=1#top");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, L"https");
    EXPECT_EQ(url->username, L"u");
    EXPECT_EQ(url->password, L"p");
    EXPECT_EQ(url->host, L"example.org");
    EXPECT_EQ(url->port, 8443);
    EXPECT_EQ(url->pathname(), L"/a/%7e");
    EXPECT_EQ(url->query, L"x=1");
    EXPECT_EQ(url->fragment, L"top");
    EXPECT_TRUE(url->special());
    auto data = ParseUrl(L"data:,x");
    ASSERT_TRUE(data);
    EXPECT_FALSE(data->host);
    EXPECT_TRUE(data->opaquePath);
    EXPECT_FALSE(data->special());
}

// What the stages call: a failed parse leaves the reference for the loader to name.
TEST(Url, ResolvesOrLeavesTheReference) {
    const Case cases[] = {
        {L"http://h:1/a/b.html#f", L"", L"http://h:1/a/b.html"},
        {L"http://h:1/a/b.html", L"c.css", L"http://h:1/a/c.css"},
        {L"http://h:1/a/b.html", L"http://x y/", L"http://x y/"},
        {L"", L"c.png", L"c.png"},
        {L"C:\\pages\\a.html", L"http://h/x", L"http://h/x"},
        {L"", L"https://H/", L"https://h/"},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolveUrl(c.base, c.input), c.expected) << Narrow(c.base) << " + " << Narrow(c.input);
}

// Long and hostile input stays linear: a path of 10^5 ".." segments and a host of 10^5 dots.
TEST(Url, LongInputIsBounded) {
    std::wstring dots;
    for (int i = 0; i < 100000; ++i) dots += L"../";
    EXPECT_EQ(ResolveUrl(L"http://h/a/b/c", dots + L"x"), L"http://h/x");
    EXPECT_EQ(ResolveUrl(L"http://h/", L"http://" + std::wstring(100000, L'.') + L"/"), L"http://" + std::wstring(100000, L'.') + L"/");
}

}  // namespace
