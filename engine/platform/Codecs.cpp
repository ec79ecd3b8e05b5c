/*
 * Provides forgiving base64 for btoa and atob, UTF-8 encoding with a byte limit, streaming text
 * decoding for the encodings the label table names, and random bytes with version 4 UUIDs.
 * TextDecoder picks a decoder by label in Init. Each Decode prepends the bytes kept from the last
 * call, runs one whole-input decoder, and keeps any incomplete tail in pending_ while the stream
 * goes on. GB18030 combines a four-byte range table with a two-byte table built once from code
 * page 936 and then patched. Other legacy encodings go through MultiByteToWideChar.
 */
#include "engine/platform/Codecs.h"

#include "engine/net/Decode.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>
#include <vector>

namespace pellium::platform {
namespace {

// v >> 18 and the masked shifts give indices from 0 to 63 into this alphabet.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// This is the inverse of kAlphabet. Every other character, '=' included, gives -1, and that makes
// ForgivingDecode fail.
int Sextet(unsigned c) {
    if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 26);
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0' + 52);
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// These are the five ASCII white space characters; vertical tab is not one of them.
bool AsciiWhitespace(unsigned c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }

// The forgiving-base64 decode, on code units of any width.
template <typename Char>
std::optional<std::string> ForgivingDecode(std::basic_string_view<Char> input) {
    std::vector<unsigned> data;
    data.reserve(input.size());
    for (Char ch : input) {
        // The unsigned cast keeps a byte such as 0xFF at 255, so it is rejected by Sextet instead
        // of wrapping to a negative value.
        const unsigned c = static_cast<std::make_unsigned_t<Char>>(ch);
        if (!AsciiWhitespace(c)) data.push_back(c);
    }
    // One or two '=' are dropped only when the length is a multiple of 4. "QQ==" becomes "QQ", but
    // the '=' in "QQ=" stays and fails in Sextet.
    if (data.size() % 4 == 0 && !data.empty() && data.back() == '=') {
        data.pop_back();
        if (!data.empty() && data.back() == '=') data.pop_back();
    }
    // A remainder of 1 leaves 6 bits, which cannot make a byte. Remainders of 2 and 3 give one and
    // two bytes, and the leftover low bits are discarded.
    if (data.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(data.size() * 3 / 4);
    // For "QQ", each 'Q' is 16, so the buffer becomes 1040 after 12 bits. Taking 8 bits leaves 4,
    // and (1040 >> 4) & 0xFF = 65 is pushed.
    unsigned buffer = 0;
    int bits = 0;
    for (unsigned c : data) {
        const int v = Sextet(c);
        if (v < 0) return std::nullopt;
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

// ---------------------------------------------------------------- GB18030

struct Range {
    // Each entry starts a run: pointer + k maps to codePoint + k until the next entry's pointer.
    std::uint32_t pointer;
    std::uint32_t codePoint;
};

// The Encoding standard's four-byte ranges of GB18030 (its index
// "gb18030-ranges"): from each pointer on, code points follow one by one.
constexpr Range kGb18030Ranges[] = {
    {0, 0x0080}, {36, 0x00A5}, {38, 0x00A9}, {45, 0x00B2}, {50, 0x00B8}, {81, 0x00D8},
    {89, 0x00E2}, {95, 0x00EB}, {96, 0x00EE}, {100, 0x00F4}, {103, 0x00F8}, {104, 0x00FB},
    {105, 0x00FD}, {109, 0x0102}, {126, 0x0114}, {133, 0x011C}, {148, 0x012C}, {172, 0x0145},
    {175, 0x0149}, {179, 0x014E}, {208, 0x016C}, {306, 0x01CF}, {307, 0x01D1}, {308, 0x01D3},
    {309, 0x01D5}, {310, 0x01D7}, {311, 0x01D9}, {312, 0x01DB}, {313, 0x01DD}, {341, 0x01FA},
    {428, 0x0252}, {443, 0x0262}, {544, 0x02C8}, {545, 0x02CC}, {558, 0x02DA}, {741, 0x03A2},
    {742, 0x03AA}, {749, 0x03C2}, {750, 0x03CA}, {805, 0x0402}, {819, 0x0450}, {820, 0x0452},
    {7457, 0xE7C7}, {7458, 0x1E40}, {7922, 0x2011}, {7924, 0x2017}, {7925, 0x201A}, {7927, 0x201E},
    {7934, 0x2027}, {7943, 0x2031}, {7944, 0x2034}, {7945, 0x2036}, {7950, 0x203C}, {8062, 0x20AD},
    {8148, 0x2104}, {8149, 0x2106}, {8152, 0x210A}, {8164, 0x2117}, {8174, 0x2122}, {8236, 0x216C},
    {8240, 0x217A}, {8262, 0x2194}, {8264, 0x219A}, {8374, 0x2209}, {8380, 0x2210}, {8381, 0x2212},
    {8384, 0x2216}, {8388, 0x221B}, {8390, 0x2221}, {8392, 0x2224}, {8393, 0x2226}, {8394, 0x222C},
    {8396, 0x222F}, {8401, 0x2238}, {8406, 0x223E}, {8416, 0x2249}, {8419, 0x224D}, {8424, 0x2253},
    {8437, 0x2262}, {8439, 0x2268}, {8445, 0x2270}, {8482, 0x2296}, {8485, 0x229A}, {8496, 0x22A6},
    {8521, 0x22C0}, {8603, 0x2313}, {8936, 0x246A}, {8946, 0x249C}, {9046, 0x254C}, {9050, 0x2574},
    {9063, 0x2590}, {9066, 0x2596}, {9076, 0x25A2}, {9092, 0x25B4}, {9100, 0x25BE}, {9108, 0x25C8},
    {9111, 0x25CC}, {9113, 0x25D0}, {9131, 0x25E6}, {9162, 0x2607}, {9164, 0x260A}, {9218, 0x2641},
    {9219, 0x2643}, {11329, 0x2E82}, {11331, 0x2E85}, {11334, 0x2E89}, {11336, 0x2E8D}, {11346, 0x2E98},
    {11361, 0x2EA8}, {11363, 0x2EAB}, {11366, 0x2EAF}, {11370, 0x2EB4}, {11372, 0x2EB8}, {11375, 0x2EBC},
    {11389, 0x2ECB}, {11682, 0x2FFC}, {11686, 0x3004}, {11687, 0x3018}, {11692, 0x301F}, {11694, 0x302A},
    {11714, 0x303F}, {11716, 0x3094}, {11723, 0x309F}, {11725, 0x30F7}, {11730, 0x30FF}, {11736, 0x312A},
    {11982, 0x322A}, {11989, 0x3232}, {12102, 0x32A4}, {12336, 0x3390}, {12348, 0x339F}, {12350, 0x33A2},
    {12384, 0x33C5}, {12393, 0x33CF}, {12395, 0x33D3}, {12397, 0x33D6}, {12510, 0x3448}, {12553, 0x3474},
    {12851, 0x359F}, {12962, 0x360F}, {12973, 0x361B}, {13738, 0x3919}, {13823, 0x396F}, {13919, 0x39D1},
    {13933, 0x39E0}, {14080, 0x3A74}, {14298, 0x3B4F}, {14585, 0x3C6F}, {14698, 0x3CE1}, {15583, 0x4057},
    {15847, 0x4160}, {16318, 0x4338}, {16434, 0x43AD}, {16438, 0x43B2}, {16481, 0x43DE}, {16729, 0x44D7},
    {17102, 0x464D}, {17122, 0x4662}, {17315, 0x4724}, {17320, 0x472A}, {17402, 0x477D}, {17418, 0x478E},
    {17859, 0x4948}, {17909, 0x497B}, {17911, 0x497E}, {17915, 0x4984}, {17916, 0x4987}, {17936, 0x499C},
    {17939, 0x49A0}, {17961, 0x49B8}, {18664, 0x4C78}, {18703, 0x4CA4}, {18814, 0x4D1A}, {18962, 0x4DAF},
    {19043, 0x9FA6}, {33469, 0xE76C}, {33470, 0xE7C8}, {33471, 0xE7E7}, {33484, 0xE815}, {33485, 0xE819},
    {33490, 0xE81F}, {33497, 0xE827}, {33501, 0xE82D}, {33505, 0xE833}, {33513, 0xE83C}, {33520, 0xE844},
    {33536, 0xE856}, {33550, 0xE865}, {37845, 0xF92D}, {37921, 0xF97A}, {37948, 0xF996}, {38029, 0xF9E8},
    {38038, 0xF9F2}, {38064, 0xFA10}, {38065, 0xFA12}, {38066, 0xFA15}, {38069, 0xFA19}, {38075, 0xFA22},
    {38076, 0xFA25}, {38078, 0xFA2A}, {39108, 0xFE32}, {39109, 0xFE45}, {39113, 0xFE53}, {39114, 0xFE58},
    {39115, 0xFE67}, {39116, 0xFE6C}, {39265, 0xFF5F}, {39394, 0xFFE6},
};

// Where the standard's two-byte index differs from Windows code page 936 (which
// keeps private-use code points for characters Unicode has since encoded):
// pointer and code unit, measured against the standard's index.
constexpr std::pair<std::uint16_t, wchar_t> kGb18030TwoByteFixes[] = {
    {6432, 0x20AC}, {6555, 0x3000}, {7182, 0xFE10}, {7183, 0xFE12}, {7184, 0xFE11}, {7185, 0xFE13}, {7186, 0xFE14},
    {7187, 0xFE15}, {7188, 0xFE16}, {7201, 0xFE17}, {7202, 0xFE18}, {7208, 0xFE19}, {7533, 0x1E3F}, {7536, 0x01F9},
    {7672, 0x303E}, {7673, 0x2FF0}, {7674, 0x2FF1}, {7675, 0x2FF2}, {7676, 0x2FF3}, {7677, 0x2FF4}, {7678, 0x2FF5},
    {7679, 0x2FF6}, {7680, 0x2FF7}, {7681, 0x2FF8}, {7682, 0x2FF9}, {7683, 0x2FFA}, {7684, 0x2FFB}, {23766, 0x2E81},
    {23770, 0x2E84}, {23771, 0x3473}, {23772, 0x3447}, {23773, 0x2E88}, {23774, 0x2E8B}, {23775, 0x9FB4}, {23776, 0x359E},
    {23777, 0x361A}, {23778, 0x360E}, {23779, 0x2E8C}, {23780, 0x2E97}, {23781, 0x396E}, {23782, 0x3918}, {23783, 0x9FB5},
    {23784, 0x39CF}, {23785, 0x39DF}, {23786, 0x3A73}, {23787, 0x39D0}, {23788, 0x9FB6}, {23789, 0x9FB7}, {23790, 0x3B4E},
    {23791, 0x3C6E}, {23792, 0x3CE0}, {23793, 0x2EA7}, {23795, 0x9FB8}, {23796, 0x2EAA}, {23797, 0x4056}, {23798, 0x415F},
    {23799, 0x2EAE}, {23800, 0x4337}, {23801, 0x2EB3}, {23802, 0x2EB6}, {23803, 0x2EB7}, {23805, 0x43B1}, {23806, 0x43AC},
    {23807, 0x2EBB}, {23808, 0x43DD}, {23809, 0x44D6}, {23810, 0x4661}, {23811, 0x464C}, {23812, 0x9FB9}, {23813, 0x4723},
    {23814, 0x4729}, {23815, 0x477C}, {23816, 0x478D}, {23817, 0x2ECA}, {23818, 0x4947}, {23819, 0x497A}, {23820, 0x497D},
    {23821, 0x4982}, {23822, 0x4983}, {23823, 0x4985}, {23824, 0x4986}, {23825, 0x499F}, {23826, 0x499B}, {23827, 0x49B7},
    {23828, 0x49B6}, {23829, 0x9FBA}, {23831, 0x4CA3}, {23832, 0x4C9F}, {23833, 0x4CA0}, {23834, 0x4CA1}, {23835, 0x4C77},
    {23836, 0x4CA2}, {23837, 0x4D13}, {23838, 0x4D14}, {23839, 0x4D15}, {23840, 0x4D16}, {23841, 0x4D17}, {23842, 0x4D18},
    {23843, 0x4D19}, {23844, 0x4DAE}, {23845, 0x9FBB},
};

std::optional<char32_t> RangesCodePoint(std::uint32_t pointer) {
    // Pointers between 39419 and 189000, or above 1237575, map to nothing.
    if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return std::nullopt;
    // This range is linear: pointer 189000 gives U+10000.
    if (pointer >= 189000) return static_cast<char32_t>(0x10000 + pointer - 189000);
    if (pointer == 7457) return U'\xE7C7';
    // upper_bound finds the first entry past the pointer, and the one before it holds the run. The
    // table starts at pointer 0, so it - 1 always exists here.
    const auto it = std::upper_bound(std::begin(kGb18030Ranges), std::end(kGb18030Ranges), pointer,
                                     [](std::uint32_t p, const Range& r) { return p < r.pointer; });
    const Range& r = *(it - 1);
    return static_cast<char32_t>(r.codePoint + pointer - r.pointer);
}

// The two-byte part from Windows code page 936, read once: 126 lead bytes by
// 190 trail bytes; 0 where the code page has no character.
const std::vector<wchar_t>& TwoByteIndex() {
    static std::once_flag once;
    static std::vector<wchar_t> index;
    // call_once builds the table a single time even when several threads decode at once.
    std::call_once(once, [] {
        // Slot = (lead - 0x81) * 190 + trail offset, with trail 0x7F skipped. Trails 0x40..0x7E
        // give 0..62 and 0x80..0xFE give 63..189, so lead 0x81 with trail 0x80 is slot 63.
        index.assign(126 * 190, 0);
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F) continue;
                const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                wchar_t out[2] = {};
                // Only a pair that converts to exactly one unit, other than U+FFFD, is stored.
                // Every other slot stays 0, which DecodeGb18030 treats as an error.
                if (MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, pair, 2, out, 2) == 1 && out[0] != 0xFFFD)
                    index[(lead - 0x81) * 190 + (trail - (trail < 0x7F ? 0x40 : 0x41))] = out[0];
            }
        }
        // The fixes are written after the code page entries, so they take precedence.
        for (const auto& [pointer, unit] : kGb18030TwoByteFixes) index[pointer] = unit;
    });
    return index;
}

// This encodes as a UTF-16 surrogate pair above the BMP. U+1F600 leaves 0xF600, which becomes
// 0xD83D then 0xDE00.
void AppendCodePoint(std::wstring& out, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<wchar_t>(cp));
    }
}

// Each decoder below runs over the whole input (kept bytes first); it returns
// how many bytes at the end form an incomplete sequence, and whether an error
// occurred, appending U+FFFD for each error.
struct Run {
    // These trailing bytes are kept in pending_ when streaming and become one U+FFFD at the end of
    // the stream.
    std::size_t incomplete = 0;
    bool error = false;
};

// lower and upper narrow the range allowed for the first continuation byte. That excludes overlong
// forms, surrogates and values past U+10FFFF. Leads 0x80..0xC1 and 0xF5..0xFF are errors straight
// away.
Run DecodeUtf8(std::string_view in, std::wstring& out) {
    Run run;
    char32_t cp = 0;
    int needed = 0, seen = 0;
    unsigned lower = 0x80, upper = 0xBF;
    std::size_t start = 0;  // first byte of the sequence under way
    for (std::size_t i = 0; i < in.size(); ++i) {
        const unsigned b = static_cast<unsigned char>(in[i]);
        if (needed == 0) {
            start = i;
            if (b < 0x80) {
                out.push_back(static_cast<wchar_t>(b));
            } else if (b >= 0xC2 && b <= 0xDF) {
                needed = 1;
                cp = b & 0x1F;
            } else if (b >= 0xE0 && b <= 0xEF) {
                // E0 needs A0 or above to exclude overlong three-byte forms. ED stops at 9F to
                // exclude U+D800..U+DFFF.
                if (b == 0xE0) lower = 0xA0;
                if (b == 0xED) upper = 0x9F;
                needed = 2;
                cp = b & 0x0F;
            } else if (b >= 0xF0 && b <= 0xF4) {
                // F0 needs 90 or above to exclude overlong four-byte forms. F4 stops at 8F to cap
                // the value at U+10FFFF.
                if (b == 0xF0) lower = 0x90;
                if (b == 0xF4) upper = 0x8F;
                needed = 3;
                cp = b & 0x07;
            } else {
                out.push_back(0xFFFD);
                run.error = true;
            }
            continue;
        }
        // A bad continuation byte ends the partial sequence with a single U+FFFD and is decoded
        // again as a new lead. E2 41 gives U+FFFD then 'A'.
        if (b < lower || b > upper) {
            cp = 0;
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            out.push_back(0xFFFD);
            run.error = true;
            --i;  // the byte starts afresh
            continue;
        }
        // Only the first continuation byte has a narrowed range, so the bounds are reset after it.
        lower = 0x80;
        upper = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
        if (++seen == needed) {
            AppendCodePoint(out, cp);
            cp = 0;
            needed = seen = 0;
        }
    }
    // start holds the sequence's first byte. Input ending E2 82 keeps 2 bytes.
    if (needed != 0) run.incomplete = in.size() - start;
    return run;
}

Run DecodeUtf16(std::string_view in, bool bigEndian, std::wstring& out) {
    Run run;
    std::size_t i = 0;
    wchar_t lead = 0;
    std::size_t leadAt = 0;
    for (; i + 1 < in.size(); i += 2) {
        const unsigned a = static_cast<unsigned char>(in[i]), b = static_cast<unsigned char>(in[i + 1]);
        const wchar_t unit = static_cast<wchar_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
        // A lead followed by anything other than a trail unit gives U+FFFD. That unit then falls
        // through and is handled afresh.
        if (lead) {
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                out.push_back(lead);
                out.push_back(unit);
                lead = 0;
                continue;
            }
            out.push_back(0xFFFD);
            run.error = true;
            lead = 0;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            lead = unit;
            leadAt = i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out.push_back(0xFFFD);
            run.error = true;
        } else {
            out.push_back(unit);
        }
    }
    // An open lead keeps its own two bytes plus any odd byte after it: five bytes with the lead at
    // 2 keep 3. With no lead open, a lone odd last byte keeps 1.
    if (lead) run.incomplete = in.size() - leadAt;
    else if (i < in.size()) run.incomplete = 1;
    return run;
}

// A byte below 0x80 is ASCII and 0x80 alone is U+20AC. 0xFF is an error. Any other byte is a lead,
// and a second byte from 0x30 to 0x39 opens a four-byte sequence.
Run DecodeGb18030(std::string_view in, std::wstring& out) {
    Run run;
    const auto& index = TwoByteIndex();
    std::size_t i = 0;
    const auto byte = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(in[at])); };
    while (i < in.size()) {
        const unsigned b = byte(i);
        if (b < 0x80) {
            out.push_back(static_cast<wchar_t>(b));
            ++i;
            continue;
        }
        if (b == 0x80) {
            out.push_back(0x20AC);
            ++i;
            continue;
        }
        if (b == 0xFF) {
            out.push_back(0xFFFD);
            run.error = true;
            ++i;
            continue;
        }
        // A lead at the very end waits for the next chunk.
        if (i + 1 >= in.size()) {
            run.incomplete = in.size() - i;
            break;
        }
        const unsigned b2 = byte(i + 1);
        if (b2 >= 0x30 && b2 <= 0x39) {
            if (i + 2 >= in.size()) {
                run.incomplete = in.size() - i;
                break;
            }
            const unsigned b3 = byte(i + 2);
            if (b3 < 0x81 || b3 > 0xFE) {  // the second and third bytes are read again
                out.push_back(0xFFFD);
                run.error = true;
                ++i;
                continue;
            }
            if (i + 3 >= in.size()) {
                run.incomplete = in.size() - i;
                break;
            }
            const unsigned b4 = byte(i + 3);
            if (b4 < 0x30 || b4 > 0x39) {
                out.push_back(0xFFFD);
                run.error = true;
                ++i;
                continue;
            }
            // Bytes 0x90 0x30 0x81 0x30 give ((15 * 10 + 0) * 126 + 0) * 10 + 0 = 189000, which is
            // U+10000.
            const std::uint32_t pointer = (((b - 0x81) * 10 + (b2 - 0x30)) * 126 + (b3 - 0x81)) * 10 + (b4 - 0x30);
            if (const auto cp = RangesCodePoint(pointer)) {
                AppendCodePoint(out, *cp);
            } else {
                out.push_back(0xFFFD);
                run.error = true;
            }
            i += 4;
            continue;
        }
        wchar_t c = 0;
        // Trails outside 0x40..0x7E and 0x80..0xFE leave c at 0. Inside, they use the same slot
        // formula as TwoByteIndex.
        if ((b2 >= 0x40 && b2 <= 0x7E) || (b2 >= 0x80 && b2 <= 0xFE))
            c = index[(b - 0x81) * 190 + (b2 - (b2 < 0x7F ? 0x40 : 0x41))];
        if (c) {
            out.push_back(c);
            i += 2;
            continue;
        }
        out.push_back(0xFFFD);
        run.error = true;
        i += b2 < 0x80 ? 1 : 2;  // an ASCII byte after the lead is read again
    }
    return run;
}

// For double-byte code pages this finds the longest prefix that does not end in a lone lead byte.
// Code page 1252 is single-byte, so it is not scanned.
Run DecodeCodePage(std::string_view in, unsigned codePage, bool fatal, std::wstring& out) {
    Run run;
    std::size_t whole = in.size();
    // A lead byte at the very end waits for its trail byte.
    if (codePage != 1252) {
        std::size_t i = 0;
        while (i < in.size()) {
            if (IsDBCSLeadByteEx(codePage, static_cast<BYTE>(in[i]))) {
                if (i + 1 >= in.size()) {
                    whole = i;
                    break;
                }
                i += 2;
            } else {
                ++i;
            }
        }
    }
    run.incomplete = in.size() - whole;
    // Empty input, or a lone lead byte, decodes nothing and reports no error.
    if (whole == 0) return run;
    // In fatal mode, invalid bytes make the conversion fail. Without the flag, they are replaced
    // rather than failing.
    const DWORD flags = fatal ? MB_ERR_INVALID_CHARS : 0;
    const int n = MultiByteToWideChar(codePage, flags, in.data(), static_cast<int>(whole), nullptr, 0);
    // On failure nothing is appended, so a non-fatal chunk that fails contributes no text.
    if (n <= 0) {
        run.error = true;
        return run;
    }
    const std::size_t at = out.size();
    // The first call measured the output, and this one fills it in place after the existing text.
    out.resize(at + n);
    MultiByteToWideChar(codePage, flags, in.data(), static_cast<int>(whole), out.data() + at, n);
    return run;
}

struct Label {
    const char* label;
    const wchar_t* encoding;
};

// The Encoding standard's labels of the encodings the engine decodes.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", L"utf-8"}, {"unicode11utf8", L"utf-8"}, {"unicode20utf8", L"utf-8"},
    {"utf-8", L"utf-8"}, {"utf8", L"utf-8"}, {"x-unicode20utf8", L"utf-8"},
    {"unicodefffe", L"utf-16be"}, {"utf-16be", L"utf-16be"},
    {"csunicode", L"utf-16le"}, {"iso-10646-ucs-2", L"utf-16le"}, {"ucs-2", L"utf-16le"}, {"unicode", L"utf-16le"},
    {"unicodefeff", L"utf-16le"}, {"utf-16", L"utf-16le"}, {"utf-16le", L"utf-16le"},
    {"chinese", L"gbk"}, {"csgb2312", L"gbk"}, {"csiso58gb231280", L"gbk"}, {"gb2312", L"gbk"}, {"gb_2312", L"gbk"},
    {"gb_2312-80", L"gbk"}, {"gbk", L"gbk"}, {"iso-ir-58", L"gbk"}, {"x-gbk", L"gbk"},
    {"gb18030", L"gb18030"},
    {"big5", L"big5"}, {"big5-hkscs", L"big5"}, {"cn-big5", L"big5"}, {"csbig5", L"big5"}, {"x-x-big5", L"big5"},
    {"csshiftjis", L"shift_jis"}, {"ms932", L"shift_jis"}, {"ms_kanji", L"shift_jis"}, {"shift-jis", L"shift_jis"},
    {"shift_jis", L"shift_jis"}, {"sjis", L"shift_jis"}, {"windows-31j", L"shift_jis"}, {"x-sjis", L"shift_jis"},
    {"cseuckr", L"euc-kr"}, {"csksc56011987", L"euc-kr"}, {"euc-kr", L"euc-kr"}, {"iso-ir-149", L"euc-kr"},
    {"korean", L"euc-kr"}, {"ks_c_5601-1987", L"euc-kr"}, {"ks_c_5601-1989", L"euc-kr"}, {"ksc5601", L"euc-kr"},
    {"ksc_5601", L"euc-kr"}, {"windows-949", L"euc-kr"},
    {"ansi_x3.4-1968", L"windows-1252"}, {"ascii", L"windows-1252"}, {"cp1252", L"windows-1252"},
    {"cp819", L"windows-1252"}, {"csisolatin1", L"windows-1252"}, {"ibm819", L"windows-1252"},
    {"iso-8859-1", L"windows-1252"}, {"iso-ir-100", L"windows-1252"}, {"iso8859-1", L"windows-1252"},
    {"iso88591", L"windows-1252"}, {"iso_8859-1", L"windows-1252"}, {"iso_8859-1:1987", L"windows-1252"},
    {"l1", L"windows-1252"}, {"latin1", L"windows-1252"}, {"us-ascii", L"windows-1252"},
    {"windows-1252", L"windows-1252"}, {"x-cp1252", L"windows-1252"},
    {"cp1250", L"windows-1250"}, {"windows-1250", L"windows-1250"}, {"x-cp1250", L"windows-1250"},
    {"cp1251", L"windows-1251"}, {"windows-1251", L"windows-1251"}, {"x-cp1251", L"windows-1251"},
    {"cskoi8r", L"koi8-r"}, {"koi", L"koi8-r"}, {"koi8", L"koi8-r"}, {"koi8-r", L"koi8-r"}, {"koi8_r", L"koi8-r"},
};

struct CodePageOf {
    const wchar_t* encoding;
    unsigned codePage;
};
// Maps each encoding name to the Windows code page that decodes it. Encodings missing here fail
// Init.
constexpr CodePageOf kCodePages[] = {
    {L"big5", 950},          {L"shift_jis", 932},     {L"euc-kr", 949},  {L"windows-1252", 1252},
    {L"windows-1250", 1250}, {L"windows-1251", 1251}, {L"koi8-r", 20866},
};

}  // namespace

// ---------------------------------------------------------------- base64

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    // This is the exact output length: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
    }
    if (bytes.size() - i == 1) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        // One leftover byte gives two characters and "==", so "A" gives "QQ==".
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
    } else if (bytes.size() - i == 2) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
    }
    return out;
}

// Returns nullopt for any input that the forgiving decode rejects.
std::optional<std::string> Base64Decode(std::string_view text) { return ForgivingDecode(text); }

std::optional<std::wstring> Btoa(std::wstring_view binary) {
    std::string bytes;
    bytes.reserve(binary.size());
    for (wchar_t c : binary) {
        // Each code unit must fit in a byte, and any unit above 0xFF fails the whole call.
        if (c > 0xFF) return std::nullopt;
        bytes.push_back(static_cast<char>(c));
    }
    const std::string encoded = Base64Encode(bytes);
    return std::wstring(encoded.begin(), encoded.end());
}

std::optional<std::wstring> Atob(std::wstring_view text) {
    const auto bytes = ForgivingDecode(text);
    if (!bytes) return std::nullopt;
    std::wstring out;
    out.reserve(bytes->size());
    // Each decoded byte becomes one code unit from 0 to 255.
    for (char c : *bytes) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return out;
}

// ---------------------------------------------------------------- text

EncodeIntoResult EncodeUtf8Into(std::wstring_view text, std::size_t capacity, std::string& out) {
    // read counts UTF-16 units consumed and written counts bytes produced. A lone surrogate
    // becomes U+FFFD, which takes three bytes.
    EncodeIntoResult r;
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = text[i];
        std::size_t units = 1;
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // D83D DE00 combines to 0x1F600, which takes four bytes and counts two units as read.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            units = 2;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        char buf[4];
        std::size_t n;
        if (cp < 0x80) {
            buf[0] = static_cast<char>(cp);
            n = 1;
        } else if (cp < 0x800) {
            buf[0] = static_cast<char>(0xC0 | (cp >> 6));
            buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
            n = 2;
        } else if (cp < 0x10000) {
            buf[0] = static_cast<char>(0xE0 | (cp >> 12));
            buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
            n = 3;
        } else {
            buf[0] = static_cast<char>(0xF0 | (cp >> 18));
            buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
            n = 4;
        }
        // Stops, rather than skips, at the first character that does not fit whole. That leaves
        // read at its first unconsumed unit.
        if (r.written + n > capacity) break;
        out.append(buf, n);
        r.written += n;
        r.read += units;
        i += units;
    }
    return r;
}

std::string EncodeUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    // A capacity of the largest size_t means the loop never stops early. The reserve is only a
    // starting guess.
    EncodeUtf8Into(text, static_cast<std::size_t>(-1), out);
    return out;
}

std::wstring EncodingForLabel(std::wstring_view label) {
    // Leading and trailing ASCII white space is trimmed, and a label made only of white space is
    // unknown.
    const auto first = label.find_first_not_of(L"\t\n\f\r ");
    if (first == std::wstring_view::npos) return {};
    const auto last = label.find_last_not_of(L"\t\n\f\r ");
    std::string key;
    for (wchar_t c : label.substr(first, last - first + 1)) {
        // A non-ASCII character makes the label unknown. Only A to Z are lowercased.
        if (c > 0x7F) return {};
        key.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    }
    for (const Label& l : kLabels)
        if (key == l.label) return l.encoding;
    return {};
}

bool TextDecoder::Init(std::wstring_view label, bool fatal, bool ignoreBom) {
    std::wstring encoding = EncodingForLabel(label);
    if (encoding.empty()) return false;
    // gbk and gb18030 share one decoder. Every other encoding goes through a Windows code page.
    if (encoding == L"utf-8") {
        kind_ = Kind::Utf8;
    } else if (encoding == L"utf-16le") {
        kind_ = Kind::Utf16Le;
    } else if (encoding == L"utf-16be") {
        kind_ = Kind::Utf16Be;
    } else if (encoding == L"gbk" || encoding == L"gb18030") {
        // The GB18030 two-byte table is read from code page 936, so that code page must be
        // installed.
        if (!IsValidCodePage(936)) return false;
        kind_ = Kind::Gb18030;
    } else {
        kind_ = Kind::CodePage;
        codePage_ = 0;
        for (const auto& c : kCodePages)
            if (encoding == c.encoding) codePage_ = c.codePage;
        // Fails when the encoding has no code page entry or the system lacks that code page.
        if (!codePage_ || !IsValidCodePage(codePage_)) return false;
    }
    // Resetting the BOM and pending state lets a decoder be set up again and reused.
    encoding_ = std::move(encoding);
    fatal_ = fatal;
    ignoreBom_ = ignoreBom;
    bomSeen_ = false;
    pending_.clear();
    return true;
}

std::optional<std::wstring> TextDecoder::Decode(std::string_view bytes, bool stream) {
    // pending_ is cleared after the move because a moved-from string is left in an unspecified
    // state.
    std::string input = std::move(pending_);
    pending_.clear();
    input.append(bytes);
    std::wstring out;
    Run run;
    switch (kind_) {
        case Kind::Utf8: run = DecodeUtf8(input, out); break;
        case Kind::Utf16Le: run = DecodeUtf16(input, false, out); break;
        case Kind::Utf16Be: run = DecodeUtf16(input, true, out); break;
        case Kind::Gb18030: run = DecodeGb18030(input, out); break;
        case Kind::CodePage: run = DecodeCodePage(input, codePage_, fatal_, out); break;
    }
    // With stream set, the tail waits for the next call. Without it, the tail becomes one U+FFFD.
    if (run.incomplete) {
        if (stream) {
            pending_ = input.substr(input.size() - run.incomplete);
        } else {
            out.push_back(0xFFFD);  // the end of the stream cuts a sequence
            run.error = true;
        }
    }
    // In fatal mode, any error drops the output and the kept bytes, so the next call starts a new
    // stream.
    if (run.error && fatal_) {
        pending_.clear();
        bomSeen_ = false;
        return std::nullopt;
    }
    const bool unicode = kind_ == Kind::Utf8 || kind_ == Kind::Utf16Le || kind_ == Kind::Utf16Be;
    // Only the first non-empty output of a stream is checked. bomSeen_ is set even when no BOM is
    // present, so a later U+FEFF is kept.
    if (unicode && !ignoreBom_ && !bomSeen_ && !out.empty()) {
        if (out[0] == 0xFEFF) out.erase(0, 1);
        bomSeen_ = true;
    }
    // The end of the stream resets its state, so the next Decode starts fresh.
    if (!stream) {
        bomSeen_ = false;
        pending_.clear();
    }
    return out;
}

std::wstring DecodeResponseText(std::string_view body, const std::wstring& contentType) {
    TextDecoder decoder;
    // A byte-order mark decides the encoding before the Content-Type charset. An unknown or
    // missing charset falls back to UTF-8.
    if (body.starts_with("\xEF\xBB\xBF")) decoder.Init(L"utf-8");
    else if (body.starts_with("\xFF\xFE")) decoder.Init(L"utf-16le");
    else if (body.starts_with("\xFE\xFF")) decoder.Init(L"utf-16be");
    else if (!decoder.Init(net::CharsetFromContentType(contentType))) decoder.Init(L"utf-8");
    // A failed decode gives an empty string.
    return decoder.Decode(body).value_or(std::wstring());
}

// ---------------------------------------------------------------- random

bool RandomBytes(void* buffer, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        // Requests are capped at 1 << 20 bytes per call, which keeps each length within a ULONG.
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 20));
        // A nonzero status means the system generator failed, so this chunk is tried with the
        // fallback.
        if (BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
            // Older systems: advapi32's RtlGenRandom, exported as SystemFunction036.
            using GenRandom = BOOLEAN(WINAPI*)(PVOID, ULONG);
            HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
            if (!advapi) advapi = LoadLibraryW(L"advapi32.dll");
            const auto gen = advapi ? reinterpret_cast<GenRandom>(
                                          reinterpret_cast<void*>(GetProcAddress(advapi, "SystemFunction036")))
                                    : nullptr;
            // Fails when neither source works. Chunks already written stay in the buffer.
            if (!gen || !gen(bytes, chunk)) return false;
        }
        bytes += chunk;
        size -= chunk;
    }
    return true;
}

std::wstring RandomUuid() {
    unsigned char b[16];
    // Randomness failure gives an empty string.
    if (!RandomBytes(b, sizeof b)) return {};
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    static constexpr wchar_t kHex[] = L"0123456789abcdef";
    std::wstring out;
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 lowercase hex
        // digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back(L'-');
        out.push_back(kHex[b[i] >> 4]);
        out.push_back(kHex[b[i] & 15]);
    }
    return out;
}

}  // namespace pellium::platform
