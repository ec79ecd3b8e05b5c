// The URL standard's basic parser, written as its state machine over UTF-16
// text (code points outside the basic plane are percent-encoded from their
// surrogate pairs; a lone surrogate becomes U+FFFD, as the standard's UTF-8
// encoder makes it).
#include "engine/support/Url.h"

#include <algorithm>
#include <cstdint>

namespace pellium::support {

namespace {

// Sentinel that at() returns at and past the end of the input; ParseUrl turns every U+FFFF in the
// input into U+FFFD first, so the sentinel can only mean the end.
constexpr wchar_t kEof = static_cast<wchar_t>(0xFFFF);  // never a character of a URL

// ASCII letters only; any other character, non-ASCII letters included, fails.
bool IsAlpha(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsHex(wchar_t c) { return IsDigit(c) || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'); }
// Lowers ASCII capitals alone by adding 32 ('Q', 0x51, becomes 'q', 0x71); every other character
// comes back unchanged.
wchar_t Lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; }

std::wstring LowerAscii(std::wstring s) {
    for (wchar_t& c : s) c = Lower(c);
    return s;
}

// The scheme's default port, or -1 when it has none; the same table decides which schemes are
// special (a positive port) and which port numbers the Host state drops as defaults.
int DefaultPort(std::wstring_view scheme) {
    if (scheme == L"http" || scheme == L"ws") return 80;
    if (scheme == L"https" || scheme == L"wss") return 443;
    if (scheme == L"ftp") return 21;
    return -1;
}

// file has no default port, so it needs its own test to count as special.
bool IsSpecialScheme(std::wstring_view scheme) { return scheme == L"file" || DefaultPort(scheme) > 0; }

// The percent-encode sets, each a superset of the one before it.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Every code point below 0x20 or above 0x7E (DEL and all non-ASCII) is in every set, so the
// C0Control set encodes just those; each larger set asks the one it extends and adds its own
// characters, e.g. Userinfo asks Path, which asks Query.
bool InSet(char32_t c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    switch (set) {
        case EncodeSet::C0Control: return false;
        case EncodeSet::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::Query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case EncodeSet::SpecialQuery: return InSet(c, EncodeSet::Query) || c == '\'';
        case EncodeSet::Path: return InSet(c, EncodeSet::Query) || c == '?' || c == '`' || c == '{' || c == '}';
        case EncodeSet::Userinfo:
            return InSet(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                   (c >= '[' && c <= '^') || c == '|';
    }
    return true;
}

// The code point at `i` (a surrogate pair counts as one; `i` moves past its low half).
char32_t CodePointAt(std::wstring_view s, std::size_t& i) {
    const wchar_t c = s[i];
    // A high surrogate counts as a pair only when a low surrogate follows inside the view;
    // otherwise it falls to the lone-surrogate case below.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        ++i;
        // Example: the pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (static_cast<char32_t>(s[i]) - 0xDC00);
    }
    // A high surrogate without its low half, or a stray low surrogate, becomes U+FFFD, which
    // encodes later as %EF%BF%BD.
    if (c >= 0xD800 && c <= 0xDFFF) return 0xFFFD;
    return c;
}

// Characters outside the set are printable ASCII (0x20 to 0x7E) and go in as one unit; the others
// are written as UTF-8 with each byte as %XX in upper-case hex, e.g. U+00E9 is C3 A9, so "%C3%A9".
void AppendEncoded(std::wstring& out, char32_t c, EncodeSet set) {
    if (!InSet(c, set)) {
        out += static_cast<wchar_t>(c);
        return;
    }
    std::uint8_t bytes[4];
    int n = 0;
    if (c < 0x80) {
        bytes[n++] = static_cast<std::uint8_t>(c);
    } else if (c < 0x800) {
        bytes[n++] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
        bytes[n++] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        bytes[n++] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
        bytes[n++] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
        bytes[n++] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    } else {
        bytes[n++] = static_cast<std::uint8_t>(0xF0 | (c >> 18));
        bytes[n++] = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
        bytes[n++] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
        bytes[n++] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    }
    static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
    for (int i = 0; i < n; ++i) {
        out += L'%';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
}

std::wstring Encode(std::wstring_view s, EncodeSet set) {
    std::wstring out;
    // CodePointAt moves i onto the low half of a pair, and the loop's ++i then steps past it.
    for (std::size_t i = 0; i < s.size(); ++i) AppendEncoded(out, CodePointAt(s, i), set);
    return out;
}

// Percent escapes decoded to bytes, then read as UTF-8 (bad sequences become U+FFFD).
std::wstring PercentDecode(std::wstring_view s) {
    std::string bytes;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A '%' without two hex digits after it is no escape and falls to the else branch as a
        // literal character.
        if (s[i] == L'%' && i + 2 < s.size() && IsHex(s[i + 1]) && IsHex(s[i + 2])) {
            auto hex = [](wchar_t c) { return IsDigit(c) ? c - L'0' : Lower(c) - L'a' + 10; };
            bytes += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            // Literal characters become UTF-8 here so that escaped bytes and literal text make one
            // byte stream, and an escaped sequence such as %C3%A9 decodes to one character.
            std::size_t j = i;
            char32_t c = CodePointAt(s, j);
            i = j;
            if (c < 0x80) bytes += static_cast<char>(c);
            else if (c < 0x800) bytes += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
            else if (c < 0x10000)
                bytes += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (c & 0x3F))};
            else
                bytes += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                          static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        }
    }
    // Second pass: the bytes are read as UTF-8 back into UTF-16.
    std::wstring out;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        // Continuation bytes the lead byte announces: 0xxxxxxx none, 110xxxxx one, 1110xxxx two,
        // 11110xxx three; a lone continuation byte or 0xF8 and above gives -1 and so a U+FFFD.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        // The whole sequence must lie inside the buffer; one cut short at the end fails.
        bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < bytes.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto cb = static_cast<std::uint8_t>(bytes[i + static_cast<std::size_t>(k)]);
            if ((cb >> 6) != 2) ok = false;
            else c = (c << 6) | (cb & 0x3F);
        }
        // On a bad sequence, a value past U+10FFFF or an encoded surrogate, one U+FFFD is written
        // and only the lead byte is consumed, so the bytes after it are read again as possible
        // lead bytes.
        if (!ok || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += static_cast<wchar_t>(0xFFFD);
            ++i;
            continue;
        }
        i += static_cast<std::size_t>(extra) + 1;
        // Values above the basic plane go out as a surrogate pair: 0x1F600 gives D800 + 0x3D =
        // D83D and DC00 + 0x200 = DE00.
        if (c >= 0x10000) {
            out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(c);
        }
    }
    return out;
}

// Exactly two characters, an ASCII letter then ':' or, unless normalizedOnly, '|'; "C|" passes
// only when normalizedOnly is false.
bool IsWindowsDriveLetter(std::wstring_view s, bool normalizedOnly = false) {
    return s.size() == 2 && IsAlpha(s[0]) && (s[1] == L':' || (!normalizedOnly && s[1] == L'|'));
}

// The first two characters are a drive letter that either ends the string or is followed by '/',
// '\', '?' or '#': "C:/x" and "C:" qualify, "C:x" does not.
bool StartsWithWindowsDriveLetter(std::wstring_view s) {
    if (s.size() < 2 || !IsWindowsDriveLetter(s.substr(0, 2))) return false;
    return s.size() == 2 || s[2] == L'/' || s[2] == L'\\' || s[2] == L'?' || s[2] == L'#';
}

// Dot segments may be written with "%2e" in either case, so "%2E" and ".%2e" count like "." and
// "..".
bool IsSingleDot(std::wstring_view s) { return s == L"." || LowerAscii(std::wstring(s)) == L"%2e"; }
bool IsDoubleDot(std::wstring_view s) {
    const std::wstring l = LowerAscii(std::wstring(s));
    return l == L".." || l == L".%2e" || l == L"%2e." || l == L"%2e%2e";
}

// One part of an IPv4 address: decimal, 0x hexadecimal or 0 octal.
std::optional<std::uint64_t> Ipv4Number(std::wstring_view s) {
    if (s.empty()) return std::nullopt;
    int radix = 10;
    // "0x" or "0X" selects hexadecimal, any other leading zero in a part of two or more characters
    // octal; a lone "0" stays decimal zero.
    if (s.size() >= 2 && s[0] == L'0' && (s[1] == L'x' || s[1] == L'X')) {
        s.remove_prefix(2);
        radix = 16;
    } else if (s.size() >= 2 && s[0] == L'0') {
        s.remove_prefix(1);
        radix = 8;
    }
    // A bare prefix such as "0x" is the number zero.
    if (s.empty()) return 0;
    std::uint64_t v = 0;
    for (wchar_t c : s) {
        // Characters that are no hex digit get 99, so they fail every radix; letters fail radix 10
        // and '8' or '9' fail radix 8 the same way.
        int d = IsDigit(c) ? c - L'0' : IsHex(c) ? Lower(c) - L'a' + 10 : 99;
        if (d >= radix) return std::nullopt;
        v = v * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
        // Clamping at 2^40-1 keeps v from overflowing on a long run of digits while keeping it
        // above any valid part, at most 2^32-1, so ParseHost's range checks still reject it.
        if (v > 0xFFFFFFFFFFull) v = 0xFFFFFFFFFFull;  // past any address: stays too big
    }
    return v;
}

// Splits at every dot, keeping empty parts, then drops one trailing empty part, so "1.2.3.4."
// gives four parts; there is always at least one part (the empty string gives one empty part),
// which EndsInNumber relies on when it reads back().
std::vector<std::wstring_view> SplitDots(std::wstring_view s) {
    std::vector<std::wstring_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = s.find(L'.', start);
        parts.push_back(s.substr(start, dot == std::wstring_view::npos ? std::wstring_view::npos : dot - start));
        if (dot == std::wstring_view::npos) break;
        start = dot + 1;
    }
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    return parts;
}

// True when the last part is all decimal digits or parses as an IPv4 number: "example.com" is not
// ("com" fails radix 10), "a.0x1f" is, and ParseHost then rejects it because "a" is no number.
bool EndsInNumber(std::wstring_view host) {
    const auto parts = SplitDots(host);
    const std::wstring_view last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), IsDigit)) return true;
    return Ipv4Number(last).has_value() && !last.empty();
}

// A host of a special address: decoded, lower-cased, an IPv4 address when it ends in a number.
std::optional<std::wstring> ParseHost(std::wstring_view input, bool special) {
    // A bracketed host is taken when it is at least as long as "[::]" and every character between
    // the brackets is a hex digit, ':' or '.'; it is kept lower-cased with its brackets.
    if (!input.empty() && input[0] == L'[') {
        if (input.back() != L']' || input.size() < 4) return std::nullopt;
        for (wchar_t c : input.substr(1, input.size() - 2))
            if (!IsHex(c) && c != L':' && c != L'.') return std::nullopt;
        return LowerAscii(std::wstring(input));
    }
    auto forbiddenHost = [](wchar_t c) {
        return c == 0 || c == L'\t' || c == L'\n' || c == L'\r' || c == L' ' || c == L'#' || c == L'/' || c == L':' ||
               c == L'<' || c == L'>' || c == L'?' || c == L'@' || c == L'[' || c == L'\\' || c == L']' || c == L'^' ||
               c == L'|';
    };
    // Hosts of non-special schemes are neither decoded nor lower-cased: a forbidden character
    // rejects the host, and the rest is kept with only C0 controls and non-ASCII percent-encoded.
    if (!special) {
        for (wchar_t c : input)
            if (c != L'%' && forbiddenHost(c)) return std::nullopt;
        return Encode(input, EncodeSet::C0Control);
    }
    // Special hosts are decoded before the checks, so an escaped forbidden character such as "%2F"
    // or "%25" still rejects the host.
    if (input.empty()) return std::nullopt;
    std::wstring domain = LowerAscii(PercentDecode(input));
    if (domain.empty()) return std::nullopt;
    for (wchar_t c : domain)
        if (forbiddenHost(c) || c < 0x20 || c == L'%' || c == 0x7F) return std::nullopt;
    // A host whose last part is no number stays a domain, e.g. "example.com".
    if (!EndsInNumber(domain)) return domain;
    const auto parts = SplitDots(domain);
    // From here the host must be an IPv4 address of one to four parts.
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto p : parts) {
        auto n = Ipv4Number(p);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
    std::uint64_t address = numbers.back();
    // Part i supplies byte 3 - i, counting from the low byte.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    std::wstring out;
    for (int i = 3; i >= 0; --i) {
        out += std::to_wstring((address >> (8 * i)) & 255);
        if (i) out += L'.';
    }
    return out;
}

// The base's user, password, host and port, which a relative reference keeps.
void TakeAuthority(Url& url, const Url& base) {
    url.username = base.username;
    url.password = base.password;
    url.host = base.host;
    url.port = base.port;
}

// Drops the last segment, except that a file path holding only a normalized drive letter ("C:")
// keeps it, so ".." cannot climb above the drive; an empty path stays empty.
void ShortenPath(Url& url) {
    if (url.scheme == L"file" && url.path.size() == 1 && IsWindowsDriveLetter(url.path[0], true)) return;
    if (!url.path.empty()) url.path.pop_back();
}

// One state per step of the parser; ParseUrl's loop switches on it, and a state hands the current
// character to the next by stepping p back.
enum class State {
    SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative, RelativeSlash,
    SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host, File, FileSlash, FileHost,
    PathStart, Path, OpaquePath, Query, Fragment
};

}  // namespace

bool Url::special() const { return IsSpecialScheme(scheme); }

// An opaque path comes back as stored; otherwise each segment gets a leading '/', so {"a", ""}
// gives "/a/" and an empty path gives "".
std::wstring Url::pathname() const {
    if (opaquePath) return opaque;
    std::wstring out;
    for (const auto& segment : path) out += L"/" + segment;
    return out;
}

std::wstring Url::href() const {
    std::wstring out = scheme + L":";
    if (host) {
        out += L"//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += L":" + password;
            out += L"@";
        }
        out += *host;
        if (port) out += L":" + std::to_wstring(*port);
    } else if (!opaquePath && path.size() > 1 && path[0].empty()) {
        out += L"/.";  // keeps "//" at the start of a path from reading as an authority
    }
    out += pathname();
    if (query) out += L"?" + *query;
    if (fragment) out += L"#" + *fragment;
    return out;
}

// One index p walks the cleaned input; a state rereads the current character in the next state by
// stepping p back, or skips characters by moving p ahead, and the end of the input is one more
// step that sees kEof, so every state handles the end itself.
std::optional<Url> ParseUrl(std::wstring_view raw, const Url* base) {
    // Leading and trailing C0 controls and spaces go, and tabs and newlines anywhere.
    while (!raw.empty() && raw.front() <= 0x20) raw.remove_prefix(1);
    while (!raw.empty() && raw.back() <= 0x20) raw.remove_suffix(1);
    std::wstring input;
    input.reserve(raw.size());
    for (wchar_t c : raw)
        if (c != L'\t' && c != L'\n' && c != L'\r') input += c == kEof ? static_cast<wchar_t>(0xFFFD) : c;

    Url url;
    State state = State::SchemeStart;
    std::wstring buffer;
    // atSignSeen marks an '@' already taken as the end of userinfo, insideBrackets keeps ':'
    // inside an IPv6 host from starting a port, and passwordTokenSeen marks the first ':' of the
    // userinfo, which splits user from password.
    bool atSignSeen = false, insideBrackets = false, passwordTokenSeen = false;
    const std::size_t n = input.size();
    auto at = [&](std::size_t i) { return i < n ? input[i] : kEof; };

    // p is unsigned: stepping back from 0 wraps to the largest value and the loop's ++p wraps it
    // to 0 again, so a state at the first character can still hand it on.
    for (std::size_t p = 0;; ++p) {
        const wchar_t c = at(p);
        switch (state) {
            case State::SchemeStart:
                if (IsAlpha(c)) {
                    buffer += Lower(c);
                    state = State::Scheme;
                } else {
                    state = State::NoScheme;
                    --p;
                }
                break;
            case State::Scheme:
                if (IsAlpha(c) || IsDigit(c) || c == L'+' || c == L'-' || c == L'.') {
                    buffer += Lower(c);
                } else if (c == L':') {
                    url.scheme = buffer;
                    buffer.clear();
                    if (url.scheme == L"file") {
                        state = State::File;
                    } else if (url.special() && base && base->scheme == url.scheme) {
                        state = State::SpecialRelativeOrAuthority;
                    } else if (url.special()) {
                        state = State::SpecialAuthoritySlashes;
                    } else if (at(p + 1) == L'/') {
                        state = State::PathOrAuthority;
                        ++p;
                    } else {
                        // Anything else after the colon, as in "mailto:a@b", is an opaque path.
                        url.opaquePath = true;
                        state = State::OpaquePath;
                    }
                } else {
                    buffer.clear();
                    state = State::NoScheme;
                    // The text was no scheme (a character outside a scheme, or the end, came
                    // before ':'): p becomes the largest value so the loop's ++p restarts at 0 and
                    // the whole input is read again as a relative reference.
                    p = static_cast<std::size_t>(-1);  // start over
                }
                break;
            case State::NoScheme:
                // Without a base a relative reference fails; against a base with an opaque path
                // only a fragment such as "#x" resolves.
                if (!base || (base->opaquePath && c != L'#')) return std::nullopt;
                if (base->opaquePath && c == L'#') {
                    url.scheme = base->scheme;
                    url.opaquePath = true;
                    url.opaque = base->opaque;
                    url.query = base->query;
                    url.fragment = L"";
                    state = State::Fragment;
                } else if (base->scheme != L"file") {
                    state = State::Relative;
                    --p;
                } else {
                    state = State::File;
                    --p;
                }
                break;
            case State::SpecialRelativeOrAuthority:
                if (c == L'/' && at(p + 1) == L'/') {
                    state = State::SpecialAuthorityIgnoreSlashes;
                    ++p;
                } else {
                    state = State::Relative;
                    --p;
                }
                break;
            case State::PathOrAuthority:
                if (c == L'/') {
                    state = State::Authority;
                } else {
                    state = State::Path;
                    --p;
                }
                break;
            case State::Relative:
                // The scheme is the base's. "?" then replaces only the query, "#" keeps the base's
                // query and sets a fragment, and any other character drops the query and the
                // base's last segment before the reference's path is added; an empty reference
                // ends here as the base without its fragment.
                url.scheme = base->scheme;
                if (c == L'/' || (url.special() && c == L'\\')) {
                    state = State::RelativeSlash;
                } else {
                    TakeAuthority(url, *base);
                    url.path = base->path;
                    url.query = base->query;
                    if (c == L'?') {
                        url.query = L"";
                        state = State::Query;
                    } else if (c == L'#') {
                        url.fragment = L"";
                        state = State::Fragment;
                    } else if (c != kEof) {
                        url.query.reset();
                        ShortenPath(url);
                        state = State::Path;
                        --p;
                    }
                }
                break;
            case State::RelativeSlash:
                // For special schemes "//" and "/\" both start an authority; a single slash starts
                // an absolute path that keeps the base's authority but not its path.
                if (url.special() && (c == L'/' || c == L'\\')) {
                    state = State::SpecialAuthorityIgnoreSlashes;
                } else if (c == L'/') {
                    state = State::Authority;
                } else {
                    TakeAuthority(url, *base);
                    state = State::Path;
                    --p;
                }
                break;
            case State::SpecialAuthoritySlashes:
                // The next state passes over every slash, the two expected ones included.
                state = State::SpecialAuthorityIgnoreSlashes;
                --p;
                break;
            case State::SpecialAuthorityIgnoreSlashes:
                if (c != L'/' && c != L'\\') {
                    state = State::Authority;
                    --p;
                }
                break;
            case State::Authority:
                if (c == L'@') {
                    // A second '@' shows the earlier one was part of the userinfo, so it goes back
                    // in as "%40". Example "a@b@c": the first '@' makes the user "a", the second
                    // appends "%40b", giving user "a%40b" and host "c".
                    if (atSignSeen) buffer.insert(0, L"%40");
                    atSignSeen = true;
                    for (std::size_t i = 0; i < buffer.size(); ++i) {
                        // Only the first ':' splits user from password; later ones are in the
                        // Userinfo set and become "%3A".
                        if (buffer[i] == L':' && !passwordTokenSeen) {
                            passwordTokenSeen = true;
                            continue;
                        }
                        std::wstring& into = passwordTokenSeen ? url.password : url.username;
                        AppendEncoded(into, CodePointAt(buffer, i), EncodeSet::Userinfo);
                    }
                    buffer.clear();
                } else if (c == kEof || c == L'/' || c == L'?' || c == L'#' || (url.special() && c == L'\\')) {
                    if (atSignSeen && buffer.empty()) return std::nullopt;
                    // Back up over the buffered text and one more, so that the next ++p lands on
                    // the first character after the last '@' (or of the authority) and the Host
                    // state reads host and port from the input again.
                    p -= buffer.size() + 1;
                    buffer.clear();
                    state = State::Host;
                } else {
                    buffer += c;
                }
                break;
            case State::Host:
                // A ':' outside brackets ends the host; the port is then read directly from the
                // input rather than through a state of its own.
                if (c == L':' && !insideBrackets) {
                    if (buffer.empty()) return std::nullopt;
                    auto host = ParseHost(buffer, url.special());
                    if (!host) return std::nullopt;
                    url.host = *host;
                    buffer.clear();
                    // The port: digits up to the end of the authority.
                    std::size_t q = p + 1;
                    std::uint32_t port = 0;
                    bool digits = false;
                    while (IsDigit(at(q))) {
                        port = port * 10 + static_cast<std::uint32_t>(at(q) - L'0');
                        // Checking after each digit keeps the value from overflowing however long
                        // the run of digits is.
                        if (port > 65535) return std::nullopt;
                        digits = true;
                        ++q;
                    }
                    const wchar_t end = at(q);
                    // Anything but an authority terminator after the digits, as in "h:8x", fails;
                    // an empty port ("h:/") is allowed and sets none.
                    if (!(end == kEof || end == L'/' || end == L'?' || end == L'#' || (url.special() && end == L'\\')))
                        return std::nullopt;
                    if (digits && static_cast<int>(port) != DefaultPort(url.scheme)) url.port = static_cast<int>(port);
                    // The terminator is read again by PathStart.
                    p = q - 1;
                    state = State::PathStart;
                } else if (c == kEof || c == L'/' || c == L'?' || c == L'#' || (url.special() && c == L'\\')) {
                    if (url.special() && buffer.empty()) return std::nullopt;
                    auto host = ParseHost(buffer, url.special());
                    if (!host) return std::nullopt;
                    url.host = *host;
                    buffer.clear();
                    state = State::PathStart;
                    --p;
                } else {
                    // A ':' inside brackets, as in "[::1]:80", belongs to the host.
                    if (c == L'[') insideBrackets = true;
                    if (c == L']') insideBrackets = false;
                    buffer += c;
                }
                break;
            case State::File:
                url.scheme = L"file";
                url.host = L"";
                if (c == L'/' || c == L'\\') {
                    state = State::FileSlash;
                } else if (base && base->scheme == L"file") {
                    url.host = base->host;
                    url.path = base->path;
                    url.query = base->query;
                    if (c == L'?') {
                        url.query = L"";
                        state = State::Query;
                    } else if (c == L'#') {
                        url.fragment = L"";
                        state = State::Fragment;
                    } else if (c != kEof) {
                        url.query.reset();
                        // A reference starting with a drive letter replaces the base's whole path
                        // instead of its last segment.
                        if (!StartsWithWindowsDriveLetter(std::wstring_view(input).substr(p))) ShortenPath(url);
                        else url.path.clear();
                        state = State::Path;
                        --p;
                    }
                } else {
                    state = State::Path;
                    --p;
                }
                break;
            case State::FileSlash:
                if (c == L'/' || c == L'\\') {
                    state = State::FileHost;
                } else {
                    // "/x" against a file base keeps the base's host and, unless the reference
                    // names a drive itself, the base's drive letter as its first segment.
                    if (base && base->scheme == L"file") {
                        url.host = base->host;
                        // p equals n when the end is read here, and substr needs a position no
                        // larger than the size.
                        if (!StartsWithWindowsDriveLetter(std::wstring_view(input).substr(p < n ? p : n)) &&
                            !base->path.empty() && IsWindowsDriveLetter(base->path[0], true))
                            url.path.push_back(base->path[0]);
                    }
                    state = State::Path;
                    --p;
                }
                break;
            case State::FileHost:
                if (c == kEof || c == L'/' || c == L'\\' || c == L'?' || c == L'#') {
                    if (IsWindowsDriveLetter(buffer)) {
                        --p;  // "file://C:/x": the drive letter is the path's first segment, the buffer keeps it
                        state = State::Path;
                    } else if (buffer.empty()) {
                        url.host = L"";
                        state = State::PathStart;
                        --p;
                    } else {
                        auto host = ParseHost(buffer, true);
                        if (!host) return std::nullopt;
                        // "localhost" stands for the empty host of a file address.
                        url.host = *host == L"localhost" ? L"" : *host;
                        buffer.clear();
                        state = State::PathStart;
                        --p;
                    }
                } else {
                    buffer += c;
                }
                break;
            case State::PathStart:
                // Special paths start after at most one slash or backslash, consumed here; any
                // other character is read again by Path.
                if (url.special()) {
                    state = State::Path;
                    if (c != L'/' && c != L'\\') --p;
                } else if (c == L'?') {
                    url.query = L"";
                    state = State::Query;
                } else if (c == L'#') {
                    url.fragment = L"";
                    state = State::Fragment;
                } else if (c != kEof) {
                    state = State::Path;
                    if (c != L'/') --p;
                }
                break;
            case State::Path:
                // A segment ends at a slash, at '?' or '#', or at the end; '\' counts as a slash
                // only for special schemes.
                if (c == kEof || c == L'/' || (url.special() && c == L'\\') || c == L'?' || c == L'#') {
                    const bool slash = c == L'/' || (url.special() && c == L'\\');
                    // ".." removes the previous segment and, when it is the last segment, adds an
                    // empty one so the path keeps a trailing slash: "/a/b/.." gives {"a"}, then
                    // {"a", ""}, serialized "/a/".
                    if (IsDoubleDot(buffer)) {
                        ShortenPath(url);
                        if (!slash) url.path.emplace_back();
                    } else if (IsSingleDot(buffer) && !slash) {
                        url.path.emplace_back();
                    } else if (!IsSingleDot(buffer)) {
                        // The first segment of a file path written "C|" is stored as "C:".
                        if (url.scheme == L"file" && url.path.empty() && IsWindowsDriveLetter(buffer)) buffer[1] = L':';
                        url.path.push_back(buffer);
                    }
                    buffer.clear();
                    if (c == L'?') {
                        url.query = L"";
                        state = State::Query;
                    } else if (c == L'#') {
                        url.fragment = L"";
                        state = State::Fragment;
                    }
                } else {
                    // Every other character goes into the segment percent-encoded with the Path
                    // set; CodePointAt moves p past a surrogate pair.
                    std::size_t i = p;
                    AppendEncoded(buffer, CodePointAt(input, i), EncodeSet::Path);
                    p = i;
                }
                break;
            case State::OpaquePath:
                if (c == L'?') {
                    url.query = L"";
                    state = State::Query;
                } else if (c == L'#') {
                    url.fragment = L"";
                    state = State::Fragment;
                } else if (c != kEof) {
                    std::size_t i = p;
                    // Opaque paths encode only C0 controls and non-ASCII, so "data:text/plain,a b"
                    // keeps its space.
                    AppendEncoded(url.opaque, CodePointAt(input, i), EncodeSet::C0Control);
                    p = i;
                }
                break;
            case State::Query:
                if (c == L'#') {
                    url.fragment = L"";
                    state = State::Fragment;
                } else if (c != kEof) {
                    std::size_t i = p;
                    // Queries of special schemes also encode the apostrophe.
                    AppendEncoded(*url.query, CodePointAt(input, i), url.special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
                    p = i;
                }
                break;
            case State::Fragment:
                if (c != kEof) {
                    std::size_t i = p;
                    AppendEncoded(*url.fragment, CodePointAt(input, i), EncodeSet::Fragment);
                    p = i;
                }
                break;
        }
        // Done once a step has handled the end without stepping back from it.
        if (p == n) break;
    }
    return url;
}

// The base is parsed alone first; when it parses, a reference that fails against it comes back
// unchanged, and when it does not, the reference is parsed on its own.
std::wstring ResolveUrl(std::wstring_view base, std::wstring_view reference) {
    if (auto b = ParseUrl(base)) {
        if (auto u = ParseUrl(reference, &*b)) return u->href();
        return std::wstring(reference);
    }
    if (auto u = ParseUrl(reference)) return u->href();
    return std::wstring(reference);
}

}  // namespace pellium::support
