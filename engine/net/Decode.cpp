/*
 * Turns a document's bytes into UTF-16 by choosing an encoding and decoding through Windows code
 * pages. DecodeDocument checks for a byte-order mark first, then the Content-Type charset, then a
 * charset in a <meta> near the start. When none of these names a known label it falls back to the
 * first table entry, UTF-8, and it returns the label it actually used. Labels are looked up by a
 * linear, case-insensitive match against the table.
 */
#include "engine/net/Decode.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cwctype>
#include <string_view>

namespace pellium::net {
namespace {

struct Encoding {
    const char* label;
    UINT codePage;
};

// Labels pages use, each mapped to the Windows code page that decodes them.
// Latin-1 and ASCII are decoded as windows-1252, as browsers do.
constexpr Encoding kEncodings[] = {
    {"utf-8", CP_UTF8},        {"utf8", CP_UTF8},           {"unicode-1-1-utf-8", CP_UTF8},
    {"iso-8859-1", 1252},      {"latin1", 1252},            {"us-ascii", 1252},
    {"ascii", 1252},           {"windows-1252", 1252},      {"cp1252", 1252},
    {"windows-1250", 1250},    {"windows-1251", 1251},      {"windows-1253", 1253},
    {"windows-1254", 1254},    {"windows-1255", 1255},      {"windows-1256", 1256},
    {"windows-1257", 1257},    {"windows-1258", 1258},      {"iso-8859-2", 28592},
    {"iso-8859-5", 28595},     {"iso-8859-7", 28597},       {"iso-8859-15", 28605},
    {"koi8-r", 20866},         {"koi8-u", 21866},           {"gbk", 936},
    {"gb2312", 936},           {"gb18030", 54936},          {"big5", 950},
    {"shift_jis", 932},        {"shift-jis", 932},          {"sjis", 932},
    {"euc-jp", 20932},         {"euc-kr", 949},             {"ks_c_5601-1987", 949},
};

std::string LowerAscii(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// An unknown label gives null, and callers then fall back to the first entry.
const Encoding* Find(const std::string& label) {
    const std::string key = LowerAscii(label);
    for (const auto& e : kEncodings)
        if (key == e.label) return &e;
    return nullptr;
}

// Copies each byte to one wide character; it is used for the ASCII labels in the table.
std::wstring Widen(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// An empty input, or a failed size query, gives an empty string.
std::wstring Decode(std::string_view bytes, UINT codePage) {
    if (bytes.empty()) return {};
    const int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring out(n > 0 ? n : 0, L'\0');
    if (n > 0) MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
    return out;
}

std::wstring DecodeUtf16(std::string_view bytes, bool bigEndian) {
    std::wstring out;
    out.reserve(bytes.size() / 2);
    // Each byte pair forms one UTF-16 unit, with surrogates kept as they are; an odd trailing byte
    // is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        out.push_back(static_cast<wchar_t>(bigEndian ? (a << 8 | b) : (b << 8 | a)));
    }
    return out;
}

// The token after "charset=" in s (quotes and spaces allowed), lower case.
std::string CharsetToken(const std::string& s) {
    const std::string lower = LowerAscii(s);
    // Finds the first "charset" anywhere in s, so both a charset attribute and an http-equiv
    // content value match.
    const auto at = lower.find("charset");
    if (at == std::string::npos) return {};
    // Skips the seven letters of "charset", then any spaces before '='.
    std::size_t i = at + 7;
    while (i < lower.size() && std::isspace(static_cast<unsigned char>(lower[i]))) ++i;
    if (i >= lower.size() || lower[i] != '=') return {};
    ++i;
    while (i < lower.size() && (std::isspace(static_cast<unsigned char>(lower[i])) || lower[i] == '"' || lower[i] == '\''))
        ++i;
    std::size_t end = i;
    // The token is made of letters, digits, '-', '_', ':' and '.', and stops at a closing quote, a
    // space, ';' or '/'. Example: content="text/html; charset='Shift_JIS'" gives "shift_jis".
    while (end < lower.size() && (std::isalnum(static_cast<unsigned char>(lower[end])) || lower[end] == '-' ||
                                  lower[end] == '_' || lower[end] == ':' || lower[end] == '.'))
        ++end;
    return lower.substr(i, end - i);
}

}  // namespace

std::wstring CharsetFromContentType(const std::wstring& contentType) {
    std::string narrow;
    // Non-ASCII characters become '?', so they can never become part of a token.
    for (wchar_t c : contentType) narrow.push_back(c < 128 ? static_cast<char>(c) : '?');
    return Widen(CharsetToken(narrow));
}

std::string CharsetFromMeta(const std::string& bytes) {
    // Only the first 1024 bytes are scanned, and they are lower-cased together.
    const std::string head = LowerAscii(bytes.substr(0, std::min<std::size_t>(bytes.size(), 1024)));
    std::size_t pos = 0;
    while ((pos = head.find("<meta", pos)) != std::string::npos) {
        const auto end = head.find('>', pos);
        // An unclosed <meta> is scanned to the end of the head.
        const std::string tag = head.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (std::string cs = CharsetToken(tag); !cs.empty()) return cs;
        if (end == std::string::npos) break;
        // Scanning resumes at this tag's '>', so each tag is tried in turn until one names a
        // charset.
        pos = end;
    }
    return {};
}

DecodedText DecodeDocument(const std::string& bytes, const std::wstring& contentType) {
    std::string_view view(bytes);
    // A byte-order mark wins over any header or meta, and it is stripped before decoding.
    if (view.starts_with("\xEF\xBB\xBF")) return {Decode(view.substr(3), CP_UTF8), L"utf-8"};
    if (view.starts_with("\xFF\xFE")) return {DecodeUtf16(view.substr(2), false), L"utf-16le"};
    if (view.starts_with("\xFE\xFF")) return {DecodeUtf16(view.substr(2), true), L"utf-16be"};

    std::string label;
    for (wchar_t c : CharsetFromContentType(contentType)) label.push_back(static_cast<char>(c));
    // The meta is consulted only when the header names no known label, so an unknown header
    // charset does not block it.
    if (!Find(label)) label = CharsetFromMeta(bytes);
    // A page that calls itself UTF-16 in ASCII bytes is not UTF-16: browsers read it as UTF-8.
    const Encoding* e = Find(label);
    // UTF-16 labels are absent from the table, so they land here and decode as UTF-8.
    if (!e) e = &kEncodings[0];
    // Code pages Wine lacks fall back to UTF-8 rather than to an empty page.
    if (e->codePage != CP_UTF8 && !IsValidCodePage(e->codePage)) e = &kEncodings[0];
    return {Decode(view, e->codePage), Widen(e->label)};
}

}  // namespace pellium::net
