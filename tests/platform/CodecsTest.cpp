// base64, the text codecs and random numbers, each against what Chromium (and
// the standards it follows) gives for the same input.
#include "engine/platform/Codecs.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <set>
#include <vector>

using namespace pellium::platform;

namespace {

// Splits a UTF-16 string into code points so that tables can list plain numbers. A high surrogate
// directly followed by a low one becomes one code point. Any other unit, lone surrogates included,
// is kept as it is, so an unpaired half in decoder output stays visible.
std::vector<unsigned> CodePoints(const std::wstring& s) {
    std::vector<unsigned> out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // For the pair D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x10000 + 0xF400 +
            // 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(c);
    }
    return out;
}

// Builds a byte string from numbers, one char per value. Tables can then write bytes such as 0x00
// or 0xBF without a NUL cutting a literal short, and without a hex escape running into the hex
// digits that follow it.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}

// The cases follow forgiving base64 decoding. ASCII white space is dropped first, and only a
// length that is a multiple of 4 may lose one or two trailing '='. A length of 1 modulo 4, or any
// character left outside the alphabet, fails. So "Zg=" fails while "Zg" and "Zg==" give "f". "ab"
// gives "i": 26 and 27 are the bits 011010 011011, whose first eight, 01101001, are 0x69.
TEST(Base64, AtobFollowsTheForgivingDecoder) {
    struct Case {
        const wchar_t* in;
        const wchar_t* out;  // nullptr: InvalidCharacterError
    } cases[] = {
        {L"", L""},           {L"Zg", L"f"},           {L"Zg=", nullptr},     {L"Zg==", L"f"},
        {L" Z g = = ", L"f"}, {L"Zm9v\n", L"foo"},      {L"Z", nullptr},       {L"Zg===", nullptr},
        {L"Zm9vZg==", L"foof"}, {L"Zm9v Zg==", L"foof"}, {L"Zm\xE9", nullptr}, {L"/w==", L"\xFF"},
        {L"ab", L"i"},        {L"=", nullptr},         {L"==", nullptr},      {L"Zm=9", nullptr},
        {L"Zm9v\v", nullptr},  // vertical tab is not ASCII white space
    };
    // Atob reports the error case as an empty optional. ASSERT_TRUE returns from the whole test on
    // failure, so *r is never read when there is no value.
    for (const auto& c : cases) {
        const auto r = Atob(c.in);
        if (!c.out) {
            EXPECT_FALSE(r.has_value()) << c.in;
        } else {
            ASSERT_TRUE(r.has_value()) << c.in;
            EXPECT_EQ(*r, c.out) << c.in;
        }
    }
}

// Btoa treats each unit as a Latin-1 byte, so any unit above 0xFF, a lone surrogate included,
// makes it return no value.
TEST(Base64, BtoaTakesLatin1OnlyAndRoundTripsEveryByte) {
    EXPECT_EQ(Btoa(L"").value(), L"");
    EXPECT_EQ(Btoa(L"f").value(), L"Zg==");
    EXPECT_EQ(Btoa(L"fo").value(), L"Zm8=");
    EXPECT_EQ(Btoa(L"foo").value(), L"Zm9v");
    // The explicit length 2 keeps the trailing NUL, which would otherwise end the literal. The
    // bytes FF 00 encode to "/wA=" with one pad.
    EXPECT_EQ(Btoa(std::wstring(L"\xFF\0", 2)).value(), L"/wA=");
    EXPECT_FALSE(Btoa(L"\x100").has_value());
    EXPECT_FALSE(Btoa(L"ok\xD83D").has_value());
    std::wstring all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<wchar_t>(i));
    // Dropping 0 to 3 leading bytes gives lengths 256, 255, 254 and 253, which are 1, 0, 2 and 1
    // modulo 3. The round trip therefore covers output with two pads, none and one.
    for (std::size_t cut = 0; cut < 4; ++cut) {
        const std::wstring part = all.substr(cut);
        EXPECT_EQ(Atob(Btoa(part).value()).value(), part) << cut;
    }
}

TEST(TextEncoder, EncodesUtf8WithLoneSurrogatesReplaced) {
    // A surrogate pair becomes one four-byte sequence. In the second string a character separates
    // the two halves, so each is unpaired and becomes EF BF BD, the UTF-8 form of U+FFFD.
    EXPECT_EQ(EncodeUtf8(L"a\xE9\x4E2D\xD83D\xDE00"), "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_EQ(EncodeUtf8(L"\xD83Dx\xDE00"), "\xEF\xBF\xBDx\xEF\xBF\xBD");
    // Both sides are built with an explicit length, so the NUL is encoded rather than ending the
    // strings.
    EXPECT_EQ(EncodeUtf8(std::wstring(L"\0", 1)), std::string("\0", 1));

    struct Case {
        std::size_t capacity, read, written;
    } cases[] = {{0, 0, 0}, {1, 1, 1}, {3, 1, 1}, {4, 2, 4}, {7, 3, 7}, {10, 3, 7}, {11, 5, 11}};
    for (const auto& c : cases) {
        std::string out;
        const auto r = EncodeUtf8Into(L"a\x4E2D\x4E2D\xD83D\xDE00", c.capacity, out);
        EXPECT_EQ(r.read, c.read) << c.capacity;
        EXPECT_EQ(r.written, c.written) << c.capacity;
        // out holds exactly the bytes counted, so nothing of a character that did not fit is left
        // in it.
        EXPECT_EQ(out.size(), c.written);
    }
}

// Labels match without regard to case after ASCII white space is trimmed, and several labels can
// name one encoding. A label that names none gives an empty string. U+00A0 is not ASCII white
// space, so "utf-8" followed by it is not trimmed and is unknown.
TEST(TextDecoder, KnowsTheStandardsLabels) {
    struct Case {
        const wchar_t* label;
        const wchar_t* encoding;
    } cases[] = {
        {L"utf8", L"utf-8"},      {L" UTF-8\n", L"utf-8"},   {L"unicode-1-1-utf-8", L"utf-8"},
        {L"utf-16", L"utf-16le"}, {L"UTF-16BE", L"utf-16be"}, {L"gb2312", L"gbk"},
        {L"x-gbk", L"gbk"},       {L"GB18030", L"gb18030"},  {L"latin1", L"windows-1252"},
        {L"ascii", L"windows-1252"}, {L"sjis", L"shift_jis"}, {L"utf-7", L""},
        {L"", L""},               {L"utf-8\xA0", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(EncodingForLabel(c.label), c.encoding) << c.label;
}

// Expected code points as Chromium's TextDecoder gives them (the Encoding standard's decoders).
TEST(TextDecoder, DecodesAsTheStandardSays) {
    // cps is compared after CodePoints, so a supplementary character counts as one entry.
    // ignoreBom defaults to false; only the second case sets it, which keeps the BOM as U+FEFF.
    struct Case {
        const wchar_t* label;
        std::string bytes;
        std::vector<unsigned> cps;
        bool ignoreBom = false;
    } cases[] = {
        {L"utf-8", Bytes({0xEF, 0xBB, 0xBF, 0x61}), {0x61}},
        {L"utf-8", Bytes({0xEF, 0xBB, 0xBF, 0x61}), {0xFEFF, 0x61}, true},
        {L"utf-8", Bytes({0xF0, 0x9F, 0x98, 0x41, 0xC0, 0x80, 0xED, 0xA0, 0x80, 0xE2, 0x82}),
         {0xFFFD, 0x41, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {L"utf-8", std::string("a\0b", 3), {0x61, 0, 0x62}},
        {L"utf-16be", Bytes({0xD8, 0x3D, 0xDE, 0x00, 0xD8, 0x00, 0x00, 0x41, 0xDC, 0x00, 0x12}),
         {0x1F600, 0xFFFD, 0x41, 0xFFFD, 0xFFFD}},
        {L"utf-16", Bytes({0xFF, 0xFE, 0x2D, 0x4E}), {0x4E2D}},
        {L"gbk", Bytes({0xD6, 0xD0, 0xCE, 0xC4}), {0x4E2D, 0x6587}},
        {L"gb18030", Bytes({0xD6, 0xD0, 0x81, 0x30, 0x81, 0x30, 0x95, 0x32, 0x82, 0x36, 0x84, 0x31, 0xA4, 0x39, 0x84,
                            0x31, 0xA5, 0x30, 0xE3, 0x32, 0x9A, 0x35, 0x81, 0x30, 0x41, 0xA1, 0xA1}),
         {0x4E2D, 0x80, 0x20000, 0xFFFF, 0xFFFD, 0x10FFFF, 0xFFFD, 0x30, 0x41, 0x3000}},
        {L"gb18030", Bytes({0x81, 0x41, 0x81, 0x7F, 0x81, 0x30, 0x81, 0x41}), {0x4E04, 0xFFFD, 0x7F, 0xFFFD, 0x30, 0x4E04}},
        // Where code page 936 keeps private-use points the standard maps to real characters.
        {L"gbk", Bytes({0xA6, 0xD9, 0xA8, 0xBF, 0xFE, 0x59, 0x80, 0xFF}), {0xFE10, 0x01F9, 0x9FB4, 0x20AC, 0xFFFD}},
        {L"big5", Bytes({0xA4, 0x40}), {0x4E00}},
        {L"shift_jis", Bytes({0x82, 0xA0}), {0x3042}},
        {L"euc-kr", Bytes({0xB0, 0xA1}), {0xAC00}},
        {L"windows-1252", Bytes({0x80, 0x81, 0xE9}), {0x20AC, 0x81, 0xE9}},
        {L"windows-1251", Bytes({0xC0}), {0x410}},
        {L"koi8-r", Bytes({0xC1}), {0x430}},
    };
    // Each case gets a fresh decoder with its second Init argument false, so bad input becomes
    // U+FFFD instead of failing. Decode without a stream flag ends the stream, so an incomplete
    // sequence at the end is also replaced, as the UTF-8 and UTF-16BE cases expect.
    for (const auto& c : cases) {
        TextDecoder d;
        ASSERT_TRUE(d.Init(c.label, false, c.ignoreBom)) << c.label;
        const auto text = d.Decode(c.bytes);
        ASSERT_TRUE(text.has_value()) << c.label;
        EXPECT_EQ(CodePoints(*text), c.cps) << c.label << L" " << c.bytes.size();
    }
}

// Each pair cut <= cut2 splits the input into three chunks, and the first two are decoded with the
// stream flag. This tries every way a sequence can straddle one or two call boundaries: the 11
// UTF-8 bytes give 12 cut positions and 78 pairs.
TEST(TextDecoder, StreamsAcrossSplitSequencesAndFailsWhenFatal) {
    // Every split point of a text with one-, two-, three- and four-byte sequences.
    const std::string utf8 = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z";
    const std::string gb = "a\xD6\xD0\x95\x32\x82\x36z";
    // Built with an explicit length because the UTF-16LE bytes contain 0x00.
    const std::string u16 = std::string("\x61\x00\x3D\xD8\x00\xDE\x2D\x4E", 8);
    struct Case {
        const wchar_t* label;
        // Refers to the strings above, which outlive the loop.
        const std::string& bytes;
        const wchar_t* text;
    } cases[] = {
        {L"utf-8", utf8, L"a\xE9\x4E2D\xD83D\xDE00z"},
        {L"gb18030", gb, L"a\x4E2D\xD840\xDC00z"},
        {L"utf-16le", u16, L"a\xD83D\xDE00\x4E2D"},
    };
    for (const auto& c : cases) {
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            for (std::size_t cut2 = cut; cut2 <= c.bytes.size(); ++cut2) {
                TextDecoder d;
                ASSERT_TRUE(d.Init(c.label));
                // With the stream flag an incomplete trailing sequence is held inside the decoder
                // rather than replaced. The last call, without the flag, flushes and ends the
                // stream.
                std::wstring all = d.Decode(c.bytes.substr(0, cut), true).value();
                all += d.Decode(c.bytes.substr(cut, cut2 - cut), true).value();
                all += d.Decode(c.bytes.substr(cut2)).value();
                EXPECT_EQ(all, c.text) << c.label << L" cut at " << cut << L"," << cut2;
            }
        }
    }
    // A BOM split over two calls is still the stream's BOM.
    TextDecoder bom;
    ASSERT_TRUE(bom.Init(L"utf-8"));
    // Two BOM bytes sent with the stream flag give no text yet. The third byte completes the BOM,
    // which is dropped. That call ends the stream, so the next call starts a new one and strips
    // its BOM again.
    EXPECT_EQ(bom.Decode("\xEF\xBB", true).value(), L"");
    EXPECT_EQ(bom.Decode("\xBFok").value(), L"ok");
    EXPECT_EQ(bom.Decode("\xEF\xBB\xBFok").value(), L"ok") << "a new stream after the last ended";

    // An incomplete sequence at the end of a stream is an error.
    TextDecoder fatal;
    ASSERT_TRUE(fatal.Init(L"utf-8", true));
    // Without the stream flag the incomplete tail ends the stream, and since the decoder is fatal
    // the whole call fails, returning no text at all.
    EXPECT_FALSE(fatal.Decode("ok\xE4\xB8").has_value());
    // The same bytes sent with the stream flag are only held, so "ok" comes out now and the next
    // byte completes U+4E2D.
    EXPECT_EQ(fatal.Decode("ok\xE4\xB8", true).value(), L"ok");
    EXPECT_EQ(fatal.Decode("\xAD").value(), L"\x4E2D");
    // 0xFF never starts a UTF-8 sequence, so the fatal decoder fails here.
    EXPECT_FALSE(fatal.Decode("\xFF").has_value());
    EXPECT_EQ(fatal.Decode("fresh").value(), L"fresh") << "a decoder starts afresh after a fatal error";
    TextDecoder fatalGb;
    ASSERT_TRUE(fatalGb.Init(L"gbk", true));
    // A GBK decoder that failed on a bad byte decodes its next two bytes as usual.
    EXPECT_FALSE(fatalGb.Decode("\xFF").has_value());
    EXPECT_EQ(fatalGb.Decode("\xD6\xD0").value(), L"\x4E2D");

    TextDecoder unknown;
    // Init returns false when the label names no encoding.
    EXPECT_FALSE(unknown.Init(L"x-user-defined-nonsense"));
}

// "latin1" maps to windows-1252, so byte E9 is é. A UTF-8 BOM overrides the declared charset, and
// FF FE selects UTF-16LE and is itself dropped. An unknown charset falls back to UTF-8, where a
// lone E9 becomes U+FFFD.
TEST(TextDecoder, ResponseTextTakesBomThenCharsetThenUtf8) {
    EXPECT_EQ(DecodeResponseText("\xD6\xD0", L"text/plain; charset=GBK"), L"\x4E2D");
    EXPECT_EQ(DecodeResponseText("caf\xC3\xA9", L"application/json"), L"caf\xE9");
    EXPECT_EQ(DecodeResponseText("caf\xE9", L"text/plain; charset=latin1"), L"caf\xE9");
    // The literal is split after the BOM, so "\xBF" does not swallow the hex digits c, a and f of
    // "caf" into one longer escape.
    EXPECT_EQ(DecodeResponseText("\xEF\xBB\xBF" "caf\xC3\xA9", L"text/plain; charset=latin1"), L"caf\xE9");
    EXPECT_EQ(DecodeResponseText(std::string("\xFF\xFE" "a\0", 4), L"text/plain"), L"a");
    EXPECT_EQ(DecodeResponseText("caf\xE9", L"text/plain; charset=bogus"), L"caf\xFFFD") << "unknown: UTF-8";
}

TEST(Crypto, RandomBytesLookRandomAndUuidsAreVersion4) {
    // 1 << 20 bytes spread over 256 values expect 1048576 / 256 = 4096 of each.
    std::vector<unsigned char> buf(1 << 20);
    ASSERT_TRUE(RandomBytes(buf.data(), buf.size()));
    std::array<int, 256> counts{};
    for (unsigned char b : buf) ++counts[b];
    // 4096 expected per value; a real generator stays well within 10 % (about 6.4 standard deviations).
    for (int v = 0; v < 256; ++v) EXPECT_NEAR(counts[v], 4096, 410) << v;
    // Two separate 64-byte draws; a working generator makes them equal only with chance 2^-512.
    std::vector<unsigned char> again(64), other(64);
    ASSERT_TRUE(RandomBytes(again.data(), again.size()));
    ASSERT_TRUE(RandomBytes(other.data(), other.size()));
    EXPECT_NE(again, other);

    // Each UUID is 36 characters, with hyphens at 8, 13, 18 and 23 and lowercase hex elsewhere.
    // Index 14 is the version nibble 4. Index 19 is the variant, whose top bits 10 allow only 8,
    // 9, a or b. All 10000 must differ.
    std::set<std::wstring> seen;
    for (int i = 0; i < 10000; ++i) {
        const std::wstring u = RandomUuid();
        ASSERT_EQ(u.size(), 36u);
        for (std::size_t k = 0; k < u.size(); ++k) {
            if (k == 8 || k == 13 || k == 18 || k == 23) ASSERT_EQ(u[k], L'-') << u;
            else ASSERT_TRUE(iswxdigit(u[k]) && !iswupper(u[k])) << u;
        }
        ASSERT_EQ(u[14], L'4') << u;
        ASSERT_NE(std::wstring(L"89ab").find(u[19]), std::wstring::npos) << u;
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 10000u);
}

}  // namespace
