/*
 * Turns the frame's display list into pixels on a Windows HDC and supplies the font measurements
 * layout relies on. GdiFonts caches one GDI font per family list, weight, style and quarter-pixel
 * device size. It derives vertical metrics, embedded-bitmap advances and GPOS kerning from the
 * font's own tables, so widths measured at layout and glyph positions drawn later agree.
 * decodeImage turns fetched bytes into a premultiplied DIB through WIC, or keeps a parsed SVG to
 * render at each device size. replay walks a display list in order, clipped to the dirty
 * rectangle, and maps CSS pixels to device pixels by zoom and scroll. It keeps a stack of clip
 * saves and opacity snapshots, and hands each item to GDI or, for shapes needing anti-aliasing or
 * alpha, to GDI+.
 */
#include "engine/paint/Gdi.h"

#include "engine/paint/Vector.h"

#include <objidl.h>
#include <gdiplus.h>
#include <wincodec.h>

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <mutex>
#include <optional>

namespace pellium::paint {

namespace {

// GDI+ for anti-aliased shapes, gradients and alpha; started once for the
// process and left running: it must not be shut down from inside DllMain.
void StartGdiplus() {
    // The startup token is dropped, so nothing can call GdiplusShutdown; every replay calls this
    // first, and std::call_once makes concurrent first calls start GDI+ exactly once.
    static std::once_flag once;
    std::call_once(once, [] {
        Gdiplus::GdiplusStartupInput input;
        ULONG_PTR token = 0;
        Gdiplus::GdiplusStartup(&token, &input, nullptr);
    });
}

// Lowercases each UTF-16 code unit on its own, which is enough to compare the ASCII generic family
// keywords in faceOf.
std::wstring Lower(std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

// Callback for EnumFontFamiliesExW: the first face enumerated sets the flag, and returning 0 stops
// the enumeration there, since one match answers the question.
int CALLBACK FoundFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

std::wstring Key(const layout::FontDesc& f, float zoom) {
    std::wstring k;
    for (const auto& fam : f.families) k += fam + L',';
    k += L'|' + std::to_wstring(static_cast<int>(std::lround(f.size * zoom * 4))) + L'|' + std::to_wstring(f.weight) +
         (f.italic ? L"i" : L"");
    return k;
}

}  // namespace

// One memory DC compatible with the screen serves every measurement; each font is selected into it
// briefly and the previous object is put back each time.
GdiFonts::GdiFonts() : dc_(CreateCompatibleDC(nullptr)) {}

// Every entry's HFONT is owned by the cache and deleted here, so handles handed out by font() are
// invalid afterwards.
GdiFonts::~GdiFonts() {
    for (auto& [key, e] : entries_)
        if (e.font) DeleteObject(e.font);
    if (dc_) DeleteDC(dc_);
}

// Answers from the cache when the face was asked before, hits and misses alike, so each face name
// is enumerated at most once per GdiFonts.
bool GdiFonts::installed(const std::wstring& face) {
    const auto it = installed_.find(face);
    if (it != installed_.end()) return it->second;
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    // Face names longer than LF_FACESIZE - 1 are truncated rather than rejected.
    wcsncpy_s(lf.lfFaceName, LF_FACESIZE, face.c_str(), _TRUNCATE);
    bool found = false;
    EnumFontFamiliesExW(dc_, &lf, FoundFace, reinterpret_cast<LPARAM>(&found), 0);
    installed_[face] = found;
    return found;
}

// Walks the CSS family list in order. Generic names map to a list of common faces and other names
// are tried as written; the first face GDI enumerates wins. When none matches, the last line falls
// back to one of two fixed faces, the second without a check.
std::wstring GdiFonts::faceOf(const layout::FontDesc& font) {
    for (const std::wstring& family : font.families) {
        const std::wstring lower = Lower(family);
        std::vector<std::wstring> candidates;
        // Only these lowercase spellings count as generic; any other family, including unknown
        // keywords, is looked up by its own name, case as written.
        if (lower == L"sans-serif" || lower == L"system-ui" || lower == L"-apple-system")
            candidates = {L"Arial", L"Liberation Sans", L"DejaVu Sans", L"Tahoma"};
        else if (lower == L"serif")
            candidates = {L"Times New Roman", L"Liberation Serif", L"DejaVu Serif", L"Tahoma"};
        else if (lower == L"monospace")
            candidates = {L"Courier New", L"Liberation Mono", L"DejaVu Sans Mono", L"Courier"};
        else
            candidates = {family};
        for (const std::wstring& c : candidates)
            if (installed(c)) return c;
    }
    return installed(L"Tahoma") ? L"Tahoma" : L"MS Sans Serif";
}

namespace {

// The size whose advances stand for the font's design widths: hinting no longer moves them there.
constexpr float kReferenceSize = 2048;

// A font table's bytes, read big-endian; empty when the face has no such table.
struct FontTable {
    // The whole table, or empty when GDI reports an error, a zero length, a table over 16 MiB or a
    // short read; readers must check has() before each read.
    std::vector<std::uint8_t> bytes;
    FontTable(HDC dc, const char (&tag)[5]) {
        // GetFontData takes the tag's four bytes as they are stored, read as a little-endian DWORD.
        const DWORD name = static_cast<DWORD>(static_cast<std::uint8_t>(tag[0])) |
                           static_cast<DWORD>(static_cast<std::uint8_t>(tag[1])) << 8 |
                           static_cast<DWORD>(static_cast<std::uint8_t>(tag[2])) << 16 |
                           static_cast<DWORD>(static_cast<std::uint8_t>(tag[3])) << 24;
        // A null buffer asks GetFontData only for the table's length.
        const DWORD n = GetFontData(dc, name, 0, nullptr, 0);
        if (n == GDI_ERROR || n == 0 || n > (1u << 24)) return;
        bytes.resize(n);
        if (GetFontData(dc, name, 0, bytes.data(), n) != n) bytes.clear();
    }
    // True when the two bytes at offset and offset + 1 exist, which is the width of every u16 and
    // s16 read.
    bool has(std::size_t offset) const { return offset + 2 <= bytes.size(); }
    // Big-endian, as OpenType stores every integer.
    int u16(std::size_t offset) const { return bytes[offset] << 8 | bytes[offset + 1]; }
    // The same two bytes reinterpreted as two's complement, for signed fields such as ascender and
    // descender.
    int s16(std::size_t offset) const { return static_cast<std::int16_t>(u16(offset)); }
};

// Vertical metrics as a browser takes them from the font selected into `dc`: the
// OS/2 typographic values when the font asks for them (USE_TYPO_METRICS), else
// the hhea ones; ascent, descent and gap each rounded to whole pixels at the size.
// GDI's own text metrics use the Windows values instead, which for some faces
// (Wine's Tahoma) make lines 3 px taller at 14 px. Nullopt without the tables.
std::optional<layout::FontMetrics> DesignMetrics(HDC dc, float size) {
    // The offsets used are the OpenType ones. unitsPerEm is at byte 18 of head; ascender,
    // descender and lineGap are at 4, 6 and 8 of hhea. In OS/2, fsSelection is at 62, the
    // typographic trio at 68, 70 and 72, and sxHeight at 86.
    const FontTable head(dc, "head"), hhea(dc, "hhea"), os2(dc, "OS/2");
    if (!head.has(18) || !hhea.has(8)) return std::nullopt;
    const int unitsPerEm = head.u16(18);
    if (unitsPerEm <= 0) return std::nullopt;
    // Descent is stored negative below the baseline; it is flipped here so FontMetrics holds a
    // positive depth.
    int ascent = hhea.s16(4), descent = -hhea.s16(6), gap = hhea.s16(8);
    constexpr int kUseTypoMetrics = 1 << 7;
    if (os2.has(72) && (os2.u16(62) & kUseTypoMetrics)) {
        ascent = os2.s16(68);
        descent = -os2.s16(70);
        gap = os2.s16(72);
    }
    // size is the description's CSS size, not the zoomed one, so these metrics are in CSS pixels.
    // With 2048 units per em, an ascender of 1854 at 16 px gives 1854 * 16 / 2048 = 14.48, rounded
    // to 14.
    const float scale = size / static_cast<float>(unitsPerEm);
    layout::FontMetrics m;
    m.ascent = std::round(static_cast<float>(ascent) * scale);
    m.descent = std::round(static_cast<float>(descent) * scale);
    // A negative line gap counts as none.
    m.lineGap = std::max(0.0f, std::round(static_cast<float>(gap) * scale));
    // sxHeight exists only from OS/2 version 2 on; otherwise, or when it is not positive, the
    // x-height is taken as 0.53 of the rounded ascent.
    const bool hasXHeight = os2.has(86) && os2.u16(0) >= 2 && os2.s16(86) > 0;
    m.xHeight = hasXHeight ? static_cast<float>(os2.s16(86)) * scale : m.ascent * 0.53f;
    return m;
}

// The advances of the embedded bitmap strike of `ppem` pixels of the font selected into `dc`,
// by glyph index: EBLC's size records (ppemY at byte 45 of each 48) lead to index subtables,
// which hold the glyphs' metrics or point to them in EBDT.
std::unordered_map<WORD, int> StrikeAdvances(HDC dc, int ppem) {
    // Glyphs not covered by the matching strike are absent from the map, and callers fall back to
    // design widths for them; an empty map means no usable strike at this size.
    std::unordered_map<WORD, int> out;
    const FontTable eblc(dc, "EBLC");
    // ppemY is one byte in the size record, so sizes above 255 can never match and are turned away
    // before EBDT is read.
    if (!eblc.has(8) || ppem <= 0 || ppem > 255) return out;
    const FontTable ebdt(dc, "EBDT");
    // Two big-endian halves make a 32-bit offset or count.
    auto u32 = [](const FontTable& t, std::size_t o) {
        return static_cast<std::size_t>(t.u16(o)) << 16 | static_cast<std::size_t>(t.u16(o + 2));
    };
    // Counts read from the font are capped (256 sizes, 4096 subtables, 65536 glyphs) so a corrupt
    // table cannot drive a huge loop; each read is still bounds-checked with has().
    const std::size_t sizes = std::min<std::size_t>(u32(eblc, 4), 256);
    for (std::size_t i = 0; i < sizes && eblc.has(8 + 48 * i + 46); ++i) {
        const std::size_t record = 8 + 48 * i;
        // Only a strike whose vertical ppem equals the requested pixel size contributes; several
        // records with that size all add to the same map.
        if (eblc.bytes[record + 45] != ppem) continue;
        const std::size_t array = u32(eblc, record), count = std::min<std::size_t>(u32(eblc, record + 8), 4096);
        for (std::size_t j = 0; j < count && eblc.has(array + 8 * j + 6); ++j) {
            // Each entry of the index subtable array holds the first glyph, the last glyph, and
            // the subtable's offset from the array start.
            const int first = eblc.u16(array + 8 * j), last = eblc.u16(array + 8 * j + 2);
            const std::size_t sub = array + u32(eblc, array + 8 * j + 4);
            if (!eblc.has(sub + 6) || last < first) continue;
            // Every index subtable starts with its index format, the EBDT image format it points
            // into, and the offset of its images in EBDT.
            const int indexFormat = eblc.u16(sub), imageFormat = eblc.u16(sub + 2);
            const std::size_t data = u32(eblc, sub + 4);
            // EBDT's small metrics (formats 1, 2, 8) and big ones (6, 7, 9) both hold the advance at byte 4.
            auto fromImage = [&](int glyph, std::size_t offset, std::size_t next) {
                // offset is this glyph's image start relative to the subtable's data offset and
                // next is the following glyph's, so next <= offset means an empty image and no
                // advance is recorded.
                const std::size_t at = data + offset;
                const bool metricsInImage = imageFormat == 1 || imageFormat == 2 || imageFormat == 6 ||
                                            imageFormat == 7 || imageFormat == 8 || imageFormat == 9;
                if (next > offset && metricsInImage && at + 5 <= ebdt.bytes.size())
                    out[static_cast<WORD>(glyph)] = ebdt.bytes[at + 4];
            };
            // A range from glyph 32 to glyph 126 gives n = 95.
            const int n = last - first + 1;
            if (indexFormat == 1 || indexFormat == 3) {
                // Formats 1 and 3 hold n + 1 offsets, four or two bytes wide; the extra one closes
                // the last glyph's image.
                const std::size_t step = indexFormat == 1 ? 4 : 2;
                auto offsetAt = [&](int k) { return step == 4 ? u32(eblc, sub + 8 + 4 * k) : static_cast<std::size_t>(eblc.u16(sub + 8 + 2 * k)); };
                // Checks that the last offset, offsetAt(n), lies inside the table before any
                // offset is read.
                if (!eblc.has(sub + 8 + step * static_cast<std::size_t>(n) + step - 2)) continue;
                for (int k = 0; k < n; ++k) fromImage(first + k, offsetAt(k), offsetAt(k + 1));
            } else if (indexFormat == 2 && eblc.has(sub + 16)) {
                // One image size and big metrics for the whole range.
                for (int k = 0; k < n; ++k) out[static_cast<WORD>(first + k)] = eblc.bytes[sub + 12 + 4];
            } else if (indexFormat == 4 && eblc.has(sub + 10)) {
                // Format 4 lists only the glyphs present, as (glyph, offset) pairs after a count
                // at byte 8, with one more pair closing the last image.
                const std::size_t glyphs = std::min<std::size_t>(u32(eblc, sub + 8), 65536);
                if (!eblc.has(sub + 12 + 4 * glyphs + 2)) continue;
                for (std::size_t k = 0; k < glyphs; ++k)
                    fromImage(eblc.u16(sub + 12 + 4 * k), eblc.u16(sub + 14 + 4 * k), eblc.u16(sub + 18 + 4 * k));
            } else if (indexFormat == 5 && eblc.has(sub + 22)) {
                // Format 5 shares one big metrics record at byte 12 like format 2, then has a
                // glyph count at byte 20 and the glyph ids from byte 24.
                const std::size_t glyphs = std::min<std::size_t>(u32(eblc, sub + 20), 65536);
                if (!eblc.has(sub + 24 + 2 * glyphs)) continue;
                for (std::size_t k = 0; k < glyphs; ++k) out[static_cast<WORD>(eblc.u16(sub + 24 + 2 * k))] = eblc.bytes[sub + 12 + 4];
            }
        }
    }
    return out;
}

// The glyph indices of `text` in `font` (0xFFFF where it has none), or nothing when GDI fails.
std::optional<std::vector<WORD>> GlyphIndices(HDC dc, HFONT font, std::wstring_view text) {
    // One glyph index per UTF-16 unit; GGI_MARK_NONEXISTING_GLYPHS makes missing ones 0xFFFF
    // instead of the font's default glyph.
    std::vector<WORD> glyphs(text.size());
    HGDIOBJ old = SelectObject(dc, font);
    const bool ok = GetGlyphIndicesW(dc, text.data(), static_cast<int>(text.size()), glyphs.data(),
                                     GGI_MARK_NONEXISTING_GLYPHS) != GDI_ERROR;
    // The DC's previous font is restored whether or not GDI succeeded.
    SelectObject(dc, old);
    if (!ok) return std::nullopt;
    return glyphs;
}

}  // namespace

// Returns a reference into the cache that stays valid for the GdiFonts's lifetime; the entry is
// built by make() on first use and never evicted.
GdiFonts::Entry& GdiFonts::entry(const layout::FontDesc& font, float zoom) {
    // Layout measures word after word in one font: comparing with the last
    // description costs less than building its key and looking it up.
    if (last_ && zoom == lastZoom_ && font == lastFont_) return *last_;
    const std::wstring key = Key(font, zoom);
    auto it = entries_.find(key);
    // A font whose creation failed is cached too, with a null HFONT, so it is not retried for the
    // same key.
    if (it == entries_.end()) it = entries_.emplace(key, make(font, zoom)).first;
    last_ = &it->second;  // map nodes stay where they are
    lastFont_ = font;
    lastZoom_ = zoom;
    return it->second;
}

// Builds the HFONT for the description at the given zoom, and fills its strike advances and
// metrics while the font is selected into the measuring DC.
GdiFonts::Entry GdiFonts::make(const layout::FontDesc& font, float zoom) {
    LOGFONTW lf{};
    // Negative: the em size, as CSS means it. Glyphs past a few thousand pixels are not rasterised at all.
    lf.lfHeight = -std::clamp(std::lround(font.size * zoom), 1L, 4096L);
    // CSS weights outside 100..900 are pinned to that range before GDI sees them.
    lf.lfWeight = std::clamp(font.weight, 100, 900);
    lf.lfItalic = font.italic ? TRUE : FALSE;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = ANTIALIASED_QUALITY;
    // Asks for TrueType outlines, whose tables DesignMetrics and StrikeAdvances read.
    lf.lfOutPrecision = OUT_TT_PRECIS;
    wcsncpy_s(lf.lfFaceName, LF_FACESIZE, faceOf(font).c_str(), _TRUNCATE);
    Entry e;
    e.font = CreateFontIndirectW(&lf);
    if (e.font) {
        HGDIOBJ old = SelectObject(dc_, e.font);
        // Wine's Tahoma has strikes from 8 to 16 px; its bold face's 13 and 16 px strikes are the
        // regular glyphs, narrower than the bold outlines by a seventh, and a browser advances by them.
        e.strike = StrikeAdvances(dc_, static_cast<int>(-lf.lfHeight));
        // Design metrics take the unzoomed size, so the metrics stay in CSS pixels at every zoom.
        if (const auto design = DesignMetrics(dc_, font.size)) {
            e.metrics = *design;
        } else {
            TEXTMETRICW tm{};
            GetTextMetricsW(dc_, &tm);
            // Without head or hhea, GDI's own metrics of the zoomed font are divided back by zoom
            // into CSS pixels, with the x-height guessed as 0.53 of the ascent.
            e.metrics = {static_cast<float>(tm.tmAscent) / zoom, static_cast<float>(tm.tmDescent) / zoom,
                         static_cast<float>(tm.tmExternalLeading) / zoom, static_cast<float>(tm.tmAscent) * 0.53f / zoom};
        }
        SelectObject(dc_, old);
    }
    return e;
}

// The entry for the same family, weight and style at kReferenceSize and zoom 1; its advances serve
// as design widths, and its GPOS table gives kerning at every size.
GdiFonts::Entry& GdiFonts::reference(const layout::FontDesc& font) {
    // Widths are asked word after word in one face: the last reference entry answers
    // again without a copy of the description (its families) for each word.
    if (lastReference_ && font.weight == lastReferenceFont_.weight && font.italic == lastReferenceFont_.italic &&
        font.families == lastReferenceFont_.families)
        return *lastReference_;
    // Only the size changes, so the equality test above ignores size, and 12 px and 16 px text of
    // one face share this entry.
    layout::FontDesc ref = font;
    ref.size = kReferenceSize;
    lastReference_ = &entry(ref, 1);  // map nodes stay where they are
    lastReferenceFont_ = std::move(ref);
    return *lastReference_;
}

// Vertical metrics of the description at zoom 1, in CSS pixels.
layout::FontMetrics GdiFonts::metrics(const layout::FontDesc& font) { return entry(font, 1).metrics; }

// Null when the font at this zoom has no embedded bitmap strike at its device size, which sends
// callers to scaled design widths.
GdiFonts::Entry* GdiFonts::strikeEntry(const layout::FontDesc& font, float zoom) {
    Entry& own = entry(font, zoom);
    return own.strike.empty() ? nullptr : &own;
}

// Cumulative end positions in device pixels. Each takes the strike's whole-pixel advance where the
// strike has the glyph, else the character's design width at this zoom, and kerning is added last.
// Each UTF-16 unit counts as one character.
std::vector<double> GdiFonts::strikeEnds(Entry& e, const layout::FontDesc& font, float zoom, std::wstring_view text) {
    const auto glyphs = GlyphIndices(dc_, e.font, text);
    std::vector<double> ends(text.size());
    double x = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // When GlyphIndices fails, every character takes the design-width path.
        const auto it = glyphs ? e.strike.find((*glyphs)[i]) : e.strike.end();
        x += it != e.strike.end() ? static_cast<double>(it->second)
                                  : static_cast<double>(designWidth(font, text.substr(i, 1))) * zoom;
        ends[i] = x;
    }
    // Kerning in design units scaled to the size, added to the strike's whole pixels: the
    // positions are rounded only when drawn.
    addKerning(ends, font, zoom, text);
    return ends;
}

void GdiFonts::addKerning(std::vector<double>& ends, const layout::FontDesc& font, float zoom, std::wstring_view text) {
    // kerningSums is either empty or one cumulative sum in ems per character, and empty leaves the
    // ends untouched. A sum of -0.05 em at 16 px and zoom 1.5 moves that end by -1.2 px; later
    // sums already include it.
    const std::vector<double> kern = kerningSums(font, text);
    for (std::size_t i = 0; i < kern.size(); ++i) ends[i] += kern[i] * font.size * zoom;
}

// Running totals of GPOS pair adjustments in ems, indexed by the first character of each pair, so
// sums[i] covers every pair up to (i, i + 1). The table and unitsPerEm are loaded once per
// reference entry, on the first text of two or more characters.
std::vector<double> GdiFonts::kerningSums(const layout::FontDesc& font, std::wstring_view text) {
    if (text.size() < 2) return {};
    Entry& ref = reference(font);
    if (!ref.kerning) {
        HGDIOBJ old = SelectObject(dc_, ref.font);
        ref.kerning.emplace(FontTable(dc_, "GPOS").bytes);
        const FontTable head(dc_, "head");
        ref.unitsPerEm = head.has(18) ? head.u16(18) : 0;
        SelectObject(dc_, old);
    }
    // An empty GPOS table or a missing head means no kerning at all.
    if (ref.kerning->empty() || ref.unitsPerEm <= 0) return {};
    // Text is capped at 2^20 units, so sums can be shorter than the text, and addKerning then
    // adjusts only that many ends.
    const auto found = GlyphIndices(dc_, ref.font, text.substr(0, std::min<std::size_t>(text.size(), 1u << 20)));
    if (!found) return {};
    const std::vector<WORD>& glyphs = *found;
    std::vector<double> sums(glyphs.size());
    int total = 0;
    bool any = false;
    for (std::size_t i = 0; i < sums.size(); ++i) {
        // No pair is kerned across whitespace or next to a character the font lacks.
        const bool pair = i + 1 < sums.size() && !std::iswspace(text[i]) && !std::iswspace(text[i + 1]) &&
                          glyphs[i] != 0xFFFF && glyphs[i + 1] != 0xFFFF;
        if (pair) total += ref.kerning->adjust(glyphs[i], glyphs[i + 1]);
        any = any || total != 0;
        // With unitsPerEm 1000 and a pair adjustment of -80 between characters 0 and 1, sums holds
        // -0.08 from index 0 onwards.
        sums[i] = static_cast<double>(total) / ref.unitsPerEm;
    }
    // Text with no adjustment returns empty, so callers skip the extra pass.
    if (!any) return {};
    return sums;
}

// Width in CSS pixels at the description's size. GDI measures each string once on the reference
// font and kerning is added in reference pixels; the result is cached unscaled and scaled by size
// / 2048 on each call.
float GdiFonts::designWidth(const layout::FontDesc& font, std::wstring_view text) {
    Entry& e = reference(font);
    const float scale = font.size / kReferenceSize;
    const std::wstring key(text);
    if (const auto it = e.widths.find(key); it != e.widths.end()) return it->second * scale;
    SIZE size{};
    HGDIOBJ old = SelectObject(dc_, e.font);
    GetTextExtentPoint32W(dc_, key.c_str(), static_cast<int>(key.size()), &size);
    SelectObject(dc_, old);
    const std::vector<double> kern = kerningSums(font, key);
    // kern.back() is the total kerning in ems; multiplied by 2048 it is in reference pixels, the
    // same unit as size.cx.
    const float w = static_cast<float>(size.cx) + (kern.empty() ? 0.0f : static_cast<float>(kern.back() * kReferenceSize));
    // The cache stops growing at 20000 strings per entry; later strings are measured each time.
    if (e.widths.size() < 20000) e.widths.emplace(key, w);
    return w * scale;
}

// The layout width in CSS pixels: strike advances at zoom 1 when the face has a bitmap strike at
// the CSS size, else design widths. Both paths cache per entry, so a repeated word costs one
// lookup.
float GdiFonts::width(const layout::FontDesc& font, std::wstring_view text) {
    Entry* const e = strikeEntry(font, 1);
    if (!e) return designWidth(font, text);
    const std::wstring key(text);
    if (const auto it = e->widths.find(key); it != e->widths.end()) return it->second;
    const std::vector<double> ends = strikeEnds(*e, font, 1, key);
    const float w = ends.empty() ? 0.0f : static_cast<float>(ends.back());
    if (e->widths.size() < 20000) e->widths.emplace(key, w);
    return w;
}

// Per-character steps for ExtTextOutW in device pixels, for text whose first glyph starts at the
// fractional device x. Each position is rounded from the unrounded running end, so rounding error
// never builds up along the run. With x = 10.4 and ends 7.3 and 14.6, the glyphs start at 10, 18
// and 25, giving steps 8 and 7.
std::vector<INT> GdiFonts::advances(const layout::FontDesc& font, std::wstring_view text, float zoom, float x,
                                    float letterSpacing) {
    const int n = static_cast<int>(std::min<std::size_t>(text.size(), 1u << 20));
    std::vector<INT> ends(static_cast<std::size_t>(n)), dx(static_cast<std::size_t>(n));
    // Empty text returns an empty vector, and so does a GDI failure below; the caller then draws
    // without explicit steps.
    if (n == 0) return dx;
    // Where each character ends from the text's start: on the strike when the size has one,
    // else on the reference font, scaled.
    std::vector<double> at;
    if (Entry* const strike = strikeEntry(font, zoom)) {
        at = strikeEnds(*strike, font, zoom, text.substr(0, static_cast<std::size_t>(n)));
    } else {
        Entry& e = reference(font);
        HGDIOBJ old = SelectObject(dc_, e.font);
        SIZE size{};
        // Fills ends with the cumulative extent after each character, measured at the reference
        // size.
        const bool ok = GetTextExtentExPointW(dc_, text.data(), n, 0, nullptr, ends.data(), &size) != 0;
        SelectObject(dc_, old);
        if (!ok) return {};
        // Converts reference pixels to device pixels: at 16 px and zoom 1.5, an end of 2048
        // becomes 24.
        const double scale = static_cast<double>(font.size) * zoom / kReferenceSize;
        for (const INT end : ends) at.push_back(end * scale);
        addKerning(at, font, zoom, text.substr(0, static_cast<std::size_t>(n)));
    }
    // Letter spacing is added after every character, the last one included.
    const double spacing = static_cast<double>(letterSpacing) * zoom;
    double start = std::round(x);
    for (int i = 0; i < n; ++i) {
        const double end = std::round(x + at[static_cast<std::size_t>(i)] + spacing * (i + 1));
        dx[static_cast<std::size_t>(i)] = static_cast<INT>(end - start);
        start = end;
    }
    return dx;
}

// The HFONT stays owned by the cache; callers select it but must not delete it.
HFONT GdiFonts::font(const layout::FontDesc& font, float zoom) { return entry(font, zoom).font; }

// ---- images --------------------------------------------------------------------------------------

DecodedImage::DecodedImage() = default;

// The DIB is owned by the image and deleted with it; an SVG image has none.
DecodedImage::~DecodedImage() {
    if (bitmap) DeleteObject(bitmap);
}

namespace {
// Holds one COM reference and releases it on destruction; used only as locals, each filled by one
// out-parameter.
template <typename T>
struct ComPtr {
    T* p = nullptr;
    ~ComPtr() { if (p) p->Release(); }
    // Taking the address yields the inner pointer's slot, so a Create or Get call writes straight
    // into it.
    T** operator&() { return &p; }
    T* operator->() const { return p; }
};
}  // namespace

// Returns null for empty or oversized input and for any decoding failure. Otherwise it returns
// either an SVG with its intrinsic size, or a 32-bit premultiplied top-down DIB of the first
// frame, at most 16384 pixels a side.
std::unique_ptr<DecodedImage> decodeImage(const std::vector<std::uint8_t>& bytes) {
    // Inputs over 2 GiB are refused, which also keeps the byte count within the DWORD that
    // InitializeFromMemory takes.
    if (bytes.empty() || bytes.size() > 0x7FFFFFFF) return nullptr;
    // SVG is detected from the bytes and parsed here rather than handed to WIC, and is rendered
    // later at each device size.
    if (LooksLikeSvg(bytes)) {
        std::unique_ptr<SvgImage> svg = SvgImage::parse(bytes);
        if (!svg) return nullptr;
        auto image = std::make_unique<DecodedImage>();
        // Intrinsic sizes are clamped to 0..16384 before rounding, the same bound as raster
        // images.
        image->width = static_cast<int>(std::lround(std::clamp(svg->width(), 0.0, 16384.0)));
        image->height = static_cast<int>(std::lround(std::clamp(svg->height(), 0.0, 16384.0)));
        image->svg = std::move(svg);
        return image;
    }
    // COM for this thread if nobody started it; balanced when we did.
    const HRESULT co = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // SUCCEEDED covers both S_OK and S_FALSE, each of which must be balanced with CoUninitialize;
    // a failed call leaves nothing to undo.
    struct CoGuard {
        bool started;
        ~CoGuard() { if (started) CoUninitialize(); }
    } guard{SUCCEEDED(co)};

    ComPtr<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&factory))))
        return nullptr;
    ComPtr<IWICStream> stream;
    if (FAILED(factory->CreateStream(&stream))) return nullptr;
    // The stream reads the caller's vector in place, so the bytes must outlive the stream, decoder
    // and frame, all of which are released before this function returns.
    if (FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()))))
        return nullptr;
    ComPtr<IWICBitmapDecoder> decoder;
    // WIC picks the decoder from the bytes themselves; no MIME type or extension is used.
    if (FAILED(factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)))
        return nullptr;
    ComPtr<IWICBitmapFrameDecode> frame;
    // Only frame 0 is decoded, so an animated image shows its first frame.
    if (FAILED(decoder->GetFrame(0, &frame))) return nullptr;
    ComPtr<IWICBitmapSource> converted;
    // Premultiplied BGRA is what AlphaBlend with AC_SRC_ALPHA expects, so the decoded pixels can
    // be blended without another pass.
    if (FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppPBGRA, frame.p, &converted))) return nullptr;
    UINT w = 0, h = 0;
    // At 16384 by 16384 the pixels take 1 GiB, which still fits the UINT buffer size passed to
    // CopyPixels.
    if (FAILED(converted->GetSize(&w, &h)) || w == 0 || h == 0 || w > 16384 || h > 16384) return nullptr;

    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = static_cast<LONG>(w);
    // A negative height makes the DIB top-down, the row order WIC writes.
    bi.bmiHeader.biHeight = -static_cast<LONG>(h);  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    auto image = std::make_unique<DecodedImage>();
    image->bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // On any failure from here on, the unique_ptr's destructor deletes the DIB.
    if (!image->bitmap || !bits) return nullptr;
    // The stride is w * 4 bytes: a 32-bit DIB row never needs padding to reach a DWORD boundary.
    if (FAILED(converted->CopyPixels(nullptr, w * 4, w * h * 4, static_cast<BYTE*>(bits)))) return nullptr;
    image->width = static_cast<int>(w);
    image->height = static_cast<int>(h);
    return image;
}

// ---- the backend -----------------------------------------------------------------------------------

namespace {

// alphaScale multiplies the colour's alpha before it is clamped into a byte.
Gdiplus::Color ToGdiplus(const css::Color& c, float alphaScale = 1) {
    return Gdiplus::Color(static_cast<BYTE>(std::clamp(c.a * alphaScale, 0.0f, 255.0f)), c.r, c.g, c.b);
}

// Drops alpha, so it is used where GDI draws the colour opaque.
COLORREF ToColorRef(const css::Color& c) { return RGB(c.r, c.g, c.b); }

// Maps layout coordinates in CSS pixels to device pixels of the client. x only scales by zoom; y
// first subtracts the page scroll unless the item is fixed. At zoom 1.5 and scrollY 200, a box at
// y = 500 lands at 450, and a fixed box at 500 lands at 750.
struct Mapper {
    float zoom, scrollY;
    float x(float v) const { return v * zoom; }
    float y(float v, bool fixed) const { return (v - (fixed ? 0 : scrollY)) * zoom; }
    Gdiplus::RectF rect(const layout::Rect& r, bool fixed) const {
        return {x(r.x), y(r.y, fixed), r.width * zoom, r.height * zoom};
    }
    // Huge boxes are cut to what GDI coordinates hold.
    static LONG px(float v) { return static_cast<LONG>(std::lround(std::clamp(v, -1.0e8f, 1.0e8f))); }
    // Edges are rounded independently, so adjacent boxes share their edge pixel and leave no gap.
    RECT pixels(const layout::Rect& r, bool fixed) const {
        return {px(x(r.x)), px(y(r.y, fixed)), px(x(r.x + r.width)), px(y(r.y + r.height, fixed))};
    }
};

// Adds one closed figure of the rectangle with elliptical corners, in the order top-left,
// top-right, bottom-right, bottom-left. Radii are CSS pixels and are scaled by zoom here. AddArc
// takes the corner ellipse's bounding square, hence the factor 2: a 4 px radius at zoom 1.5 is a
// 12 px square. A zero radius adds a zero-length line, so the figure still passes through the
// sharp corner.
void RoundedPath(Gdiplus::GraphicsPath& path, const Gdiplus::RectF& r, const std::array<float, 4>& radii, float zoom) {
    const float tl = radii[0] * zoom * 2, tr = radii[1] * zoom * 2, br = radii[2] * zoom * 2, bl = radii[3] * zoom * 2;
    const float right = r.X + r.Width, bottom = r.Y + r.Height;
    if (tl > 0) path.AddArc(r.X, r.Y, tl, tl, 180, 90); else path.AddLine(r.X, r.Y, r.X, r.Y);
    if (tr > 0) path.AddArc(right - tr, r.Y, tr, tr, 270, 90); else path.AddLine(right, r.Y, right, r.Y);
    if (br > 0) path.AddArc(right - br, bottom - br, br, br, 0, 90); else path.AddLine(right, bottom, right, bottom);
    if (bl > 0) path.AddArc(r.X, bottom - bl, bl, bl, 90, 90); else path.AddLine(r.X, bottom, r.X, bottom);
    path.CloseFigure();
}

// True when any corner is rounded.
bool HasRadius(const std::array<float, 4>& r) { return r[0] > 0 || r[1] > 0 || r[2] > 0 || r[3] > 0; }

// Opaque square fills go through GDI FillRect at rounded pixel edges; rounded or translucent fills
// use GDI+, and then g must already point at a Graphics on this dc, as replay arranges.
void FillItem(HDC dc, Gdiplus::Graphics*& g, const DisplayItem& item, const Mapper& m) {
    if (!HasRadius(item.radii) && item.color.a == 255) {
        const RECT rc = m.pixels(item.rect, item.fixed);
        HBRUSH brush = CreateSolidBrush(ToColorRef(item.color));
        FillRect(dc, &rc, brush);
        DeleteObject(brush);
        return;
    }
    Gdiplus::SolidBrush brush(ToGdiplus(item.color));
    if (HasRadius(item.radii)) {
        Gdiplus::GraphicsPath path;
        RoundedPath(path, m.rect(item.rect, item.fixed), item.radii, m.zoom);
        g->FillPath(&brush, &path);
    } else {
        g->FillRectangle(&brush, m.rect(item.rect, item.fixed));
    }
}

// Fills the box with a linear gradient along a CSS angle, clipped to its rounded corners when it
// has any.
void GradientItem(Gdiplus::Graphics& g, const DisplayItem& item, const Mapper& m) {
    const Gdiplus::RectF r = m.rect(item.rect, item.fixed);
    if (r.Width <= 0 || r.Height <= 0) return;
    // The gradient line of a CSS angle: through the centre, long enough to reach the corners.
    const double rad = item.angle * 3.14159265358979 / 180.0;
    // CSS angles run clockwise from up: 0deg points to the top and 90deg to the right, hence sin
    // for x and minus cos for y in device coordinates.
    const double dx = std::sin(rad), dy = -std::cos(rad);
    // The box's extent projected onto the direction: a 100 x 50 box gives 100 at 90deg, 50 at 0deg
    // and about 106 at 45deg, so lines perpendicular to the direction through the line's ends pass
    // through the corners.
    const double len = std::fabs(r.Width * dx) + std::fabs(r.Height * dy);
    const Gdiplus::PointF centre(r.X + r.Width / 2, r.Y + r.Height / 2);
    const Gdiplus::PointF from(static_cast<float>(centre.X - dx * len / 2), static_cast<float>(centre.Y - dy * len / 2));
    const Gdiplus::PointF to(static_cast<float>(centre.X + dx * len / 2), static_cast<float>(centre.Y + dy * len / 2));
    // Stops without a position spread evenly between their neighbours.
    std::vector<css::GradientStop> stops = item.stops;
    // A negative position marks one the author left out. The first defaults to 0 and the last to
    // 1, so every gap below ends at a known stop: stops 0, none, none, 1 become 0, 1/3, 2/3, 1.
    if (stops.front().position < 0) stops.front().position = 0;
    if (stops.back().position < 0) stops.back().position = 1;
    for (std::size_t i = 1; i + 1 < stops.size(); ++i) {
        if (stops[i].position >= 0) continue;
        std::size_t j = i;
        while (stops[j].position < 0) ++j;
        const float a = stops[i - 1].position, b = stops[j].position;
        for (std::size_t k = i; k < j; ++k)
            stops[k].position = a + (b - a) * static_cast<float>(k - i + 1) / static_cast<float>(j - i + 1);
    }
    // Positions are then made non-decreasing: a stop placed before an earlier one moves up to it,
    // giving a hard colour change.
    for (std::size_t i = 1; i < stops.size(); ++i) stops[i].position = std::max(stops[i].position, stops[i - 1].position);
    std::vector<Gdiplus::Color> colors;
    std::vector<Gdiplus::REAL> positions;
    // GDI+ interpolation needs positions starting at 0 and ending at 1, so the first and last
    // colours are extended to those ends when the stops fall short.
    if (stops.front().position > 0) {
        colors.push_back(ToGdiplus(stops.front().color));
        positions.push_back(0);
    }
    for (const auto& s : stops) {
        colors.push_back(ToGdiplus(s.color));
        positions.push_back(std::clamp(s.position, 0.0f, 1.0f));
    }
    if (positions.back() < 1) {
        colors.push_back(colors.back());
        positions.push_back(1);
    }
    // A zero-length gradient line cannot make a brush, so nothing is drawn.
    if (from.X == to.X && from.Y == to.Y) return;
    Gdiplus::LinearGradientBrush brush(from, to, colors.front(), colors.back());
    // With exactly two colours the brush's own end colours suffice; more need the interpolation
    // table.
    if (colors.size() > 2) brush.SetInterpolationColors(colors.data(), positions.data(), static_cast<INT>(colors.size()));
    // Mirrored tiling keeps pixels just beyond either end of the line at the nearest end colour
    // instead of wrapping to the opposite one.
    brush.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
    if (HasRadius(item.radii)) {
        Gdiplus::GraphicsPath path;
        RoundedPath(path, r, item.radii, m.zoom);
        g.FillPath(&brush, &path);
    } else {
        g.FillRectangle(&brush, r);
    }
}

// Draws a box's four borders: one pen stroke when corners are rounded or all sides share a dashed
// or dotted style, otherwise each side as its own filled shape.
void BorderItem(HDC dc, Gdiplus::Graphics& g, const DisplayItem& item, const Mapper& m) {
    const Gdiplus::RectF r = m.rect(item.rect, item.fixed);
    const float z = m.zoom;
    const float t = item.widths[0] * z, rt = item.widths[1] * z, b = item.widths[2] * z, l = item.widths[3] * z;
    // uniform compares the CSS widths, colours and styles of all four sides; solid means any style
    // other than dashed and dotted.
    const bool uniform = item.widths[0] == item.widths[1] && item.widths[1] == item.widths[2] &&
                         item.widths[2] == item.widths[3] && item.colors[0] == item.colors[1] &&
                         item.colors[1] == item.colors[2] && item.colors[2] == item.colors[3] &&
                         item.styles[0] == item.styles[1] && item.styles[1] == item.styles[2] && item.styles[2] == item.styles[3];
    const bool solid = item.styles[0] != css::BorderStyle::Dashed && item.styles[0] != css::BorderStyle::Dotted;
    if (HasRadius(item.radii) || (uniform && !solid)) {
        // A pen along the middle of the border.
        Gdiplus::Pen pen(ToGdiplus(item.colors[0]), t);
        if (item.styles[0] == css::BorderStyle::Dashed) pen.SetDashStyle(Gdiplus::DashStyleDash);
        if (item.styles[0] == css::BorderStyle::Dotted) pen.SetDashStyle(Gdiplus::DashStyleDot);
        // The stroke is centred half a width inside the outer edge, and each radius shrinks by
        // half the top width so the stroke's outer edge follows the outer curve; the top side's
        // width, colour and style stand for all four here.
        Gdiplus::RectF inner(r.X + t / 2, r.Y + t / 2, r.Width - t, r.Height - t);
        std::array<float, 4> radii = item.radii;
        for (float& v : radii) v = std::max(0.0f, v - item.widths[0] / 2);
        Gdiplus::GraphicsPath path;
        RoundedPath(path, inner, radii, z);
        g.DrawPath(&pen, &path);
        return;
    }
    // Each side its own trapezoid, so corners meet on the diagonal as in a browser.
    const Gdiplus::PointF o0(r.X, r.Y), o1(r.X + r.Width, r.Y), o2(r.X + r.Width, r.Y + r.Height), o3(r.X, r.Y + r.Height);
    const Gdiplus::PointF i0(r.X + l, r.Y + t), i1(r.X + r.Width - rt, r.Y + t), i2(r.X + r.Width - rt, r.Y + r.Height - b),
        i3(r.X + l, r.Y + r.Height - b);
    // Side s runs between outer corners s and s + 1 and the matching inner corners; the inner
    // points come from each side's own width, so with a 4 px top and 1 px left the top-left join
    // slants.
    const Gdiplus::PointF sides[4][4] = {{o0, o1, i1, i0}, {o1, o2, i2, i1}, {o2, o3, i3, i2}, {o3, o0, i0, i3}};
    for (int s = 0; s < 4; ++s) {
        // Zero-width, transparent, none and hidden sides draw nothing.
        if (item.widths[s] <= 0 || item.colors[s].transparent()) continue;
        if (item.styles[s] == css::BorderStyle::None || item.styles[s] == css::BorderStyle::Hidden) continue;
        // When all four sides are equal and opaque, the first side to reach here draws all four as
        // pixel-aligned GDI rectangles and the function returns, since the others would be
        // identical.
        if (uniform && item.colors[s].a == 255) {
            // Pixel-exact fills for the common case, like the browser's.
            const RECT outer = m.pixels(item.rect, item.fixed);
            // Widths are rounded to whole device pixels: 1 CSS px draws 1 px at zoom 1.25 and 2 px
            // at zoom 1.5.
            const LONG bt = std::lround(t), br = std::lround(rt), bb = std::lround(b), bl = std::lround(l);
            HBRUSH brush = CreateSolidBrush(ToColorRef(item.colors[0]));
            const RECT parts[4] = {{outer.left, outer.top, outer.right, outer.top + bt},
                                   {outer.right - br, outer.top, outer.right, outer.bottom},
                                   {outer.left, outer.bottom - bb, outer.right, outer.bottom},
                                   {outer.left, outer.top, outer.left + bl, outer.bottom}};
            for (const RECT& p : parts) FillRect(dc, &p, brush);
            DeleteObject(brush);
            return;
        }
        Gdiplus::SolidBrush brush(ToGdiplus(item.colors[s]));
        g.FillPolygon(&brush, sides[s], 4);
    }
}

// Draws one run of text on its baseline with explicit per-glyph steps from GdiFonts::advances,
// then any underline, line-through and overline as filled rectangles spanning the item's width.
void TextItem(HDC dc, const DisplayItem& item, const Mapper& m, GdiFonts& fonts) {
    HFONT font = fonts.font(item.font, m.zoom);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ToColorRef(item.color));
    // Baseline alignment lets the layout baseline be passed directly as y.
    SetTextAlign(dc, TA_BASELINE | TA_LEFT | TA_NOUPDATECP);
    const float fx = m.x(item.rect.x);
    const int x = static_cast<int>(std::lround(fx));
    const int y = static_cast<int>(std::lround(m.y(item.baseline, item.fixed)));
    // Each glyph where layout measured it (letter spacing included), not at GDI's hinted advances.
    const float spacing = std::clamp(item.letterSpacing, -1000.0f, 1000.0f);
    const std::vector<INT> dx = fonts.advances(item.font, item.text, m.zoom, fx, spacing);
    // Without steps, ExtTextOutW places the glyphs at GDI's own advances for the full text.
    ExtTextOutW(dc, x, y, 0, nullptr, item.text.c_str(), static_cast<UINT>(dx.empty() ? item.text.size() : dx.size()),
                dx.empty() ? nullptr : dx.data());
    if (item.decoration) {
        const float size = item.font.size * m.zoom;
        // Lines are a sixteenth of the device font size thick, at least 1 px; at 16 px and zoom 1
        // the underline is 1 px thick and starts round(1.6) = 2 px below the baseline.
        const LONG thick = std::max(1L, std::lround(size / 16));
        const LONG right = std::lround(m.x(item.rect.x + item.rect.width));
        HBRUSH brush = CreateSolidBrush(ToColorRef(item.color));
        if (item.decoration & css::kUnderline) {
            const RECT u{x, y + std::lround(size * 0.1f), right, y + std::lround(size * 0.1f) + thick};
            FillRect(dc, &u, brush);
        }
        // Line-through sits 0.3 em above the baseline and overline 0.8 em above, each measured to
        // the rectangle's top edge.
        if (item.decoration & css::kLineThrough) {
            const RECT s{x, y - std::lround(size * 0.3f), right, y - std::lround(size * 0.3f) + thick};
            FillRect(dc, &s, brush);
        }
        if (item.decoration & css::kOverline) {
            const RECT o{x, y - std::lround(size * 0.8f), right, y - std::lround(size * 0.8f) + thick};
            FillRect(dc, &o, brush);
        }
        DeleteObject(brush);
    }
    SelectObject(dc, old);
}

// A background picture of w x h device pixels at its natural size: the first tile
// where background-position puts it (percentages of the room the box leaves
// around the picture), repeated from there both ways along the axes
// background-repeat names, cut to the box. Only the tiles that meet the area
// being painted are drawn, so a huge box of small tiles stays cheap.
template <class DrawTile>
void ForEachBackgroundTile(HDC dc, const DisplayItem& item, const Mapper& m, const RECT& r, int w, int h,
                           DrawTile drawTile) {
    // r is the box and w and h the tile, all in device pixels.
    const float boxW = static_cast<float>(r.right - r.left), boxH = static_cast<float>(r.bottom - r.top);
    // Positions resolve against the box's free room in CSS px and are scaled back: at zoom 1, a
    // 300 px box, a 100 px picture and 50% put the tile 100 px in.
    LONG x0 = r.left + std::lround(std::clamp(item.position[0].resolve((boxW - static_cast<float>(w)) / m.zoom) * m.zoom, -1.0e8f, 1.0e8f));
    LONG y0 = r.top + std::lround(std::clamp(item.position[1].resolve((boxH - static_cast<float>(h)) / m.zoom) * m.zoom, -1.0e8f, 1.0e8f));
    const bool repeatX = item.repeat == css::BackgroundRepeat::Repeat || item.repeat == css::BackgroundRepeat::RepeatX;
    const bool repeatY = item.repeat == css::BackgroundRepeat::Repeat || item.repeat == css::BackgroundRepeat::RepeatY;
    // The clip is saved and narrowed to the box, then restored at the end, so tiles overhanging
    // the box are cut and the caller's clip is left as it was.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
    RECT area{};
    // area is the part of the box still visible under the dirty and clip rectangles; tiling starts
    // and stops there.
    if (GetClipBox(dc, &area) == NULLREGION) area = RECT{};
    // Steps back from the positioned tile by whole tiles to the last start at or before from:
    // origin 130, from 100 and size 50 give 80, while origin 60 gives 60, which already covers
    // 100. C++ remainders keep the sign of the left operand, hence the test on d > 0.
    auto firstTile = [](LONG origin, LONG from, LONG size) {
        LONG d = (origin - from) % size;
        if (d > 0) d -= size;
        return from + d;
    };
    if (repeatX) x0 = firstTile(x0, area.left, w);
    if (repeatY) y0 = firstTile(y0, area.top, h);
    // On an axis that does not repeat, the loop runs once, at the positioned tile.
    for (LONG y = y0; y < area.bottom && (repeatY || y == y0); y += h)
        for (LONG x = x0; x < area.right && (repeatX || x == x0); x += w) drawTile(x, y);
    RestoreDC(dc, saved);
}

// An SVG image: drawn at the device size of each place it goes, never stretched from pixels.
void SvgImageItem(HDC dc, const DisplayItem& item, const Mapper& m, const DecodedImage& image, GdiFonts& fonts) {
    // decoration marks a background image here: zero stretches the SVG to the box, nonzero tiles
    // it at its natural size times zoom.
    const RECT r = m.pixels(item.rect, item.fixed);
    if (!item.decoration) {
        DrawPremultiplied(dc, image.svg->render(r.right - r.left, r.bottom - r.top, fonts), r.left, r.top);
        return;
    }
    // Tiles are at least 1 px, so the tiling steps are never zero.
    const int w = std::max(1, static_cast<int>(std::lround(image.width * m.zoom)));
    const int h = std::max(1, static_cast<int>(std::lround(image.height * m.zoom)));
    const draw::Image& tile = image.svg->render(w, h, fonts);
    // An empty render draws nothing.
    if (tile.empty()) return;
    ForEachBackgroundTile(dc, item, m, r, w, h, [&](LONG x, LONG y) { DrawPremultiplied(dc, tile, x, y); });
}

void ImageItem(HDC dc, const DisplayItem& item, const Mapper& m, const DecodedImage& image) {
    // A temporary DC holds the DIB for AlphaBlend and is released before returning.
    HDC src = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(src, image.bitmap);
    // Uses per-pixel alpha from the premultiplied source, with no extra constant fade.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    const RECT r = m.pixels(item.rect, item.fixed);
    // A background tiles the picture at its natural size times zoom; a content image is scaled
    // into its box, which must be non-empty.
    if (item.decoration) {
        const int w = std::max(1, static_cast<int>(std::lround(image.width * m.zoom)));
        const int h = std::max(1, static_cast<int>(std::lround(image.height * m.zoom)));
        ForEachBackgroundTile(dc, item, m, r, w, h, [&](LONG x, LONG y) {
            AlphaBlend(dc, x, y, w, h, src, 0, 0, image.width, image.height, blend);
        });
    } else if (r.right > r.left && r.bottom > r.top) {
        SetStretchBltMode(dc, HALFTONE);
        AlphaBlend(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, src, 0, 0, image.width, image.height, blend);
    }
    SelectObject(src, old);
    DeleteDC(src);
}

// Text of a text control, line by line, with the selection highlighted and the caret when it
// is the one being edited; clipped to the control's content box as a browser clips it.
void EditableText(HDC dc, const DisplayItem& item, const Mapper& m, GdiFonts& fonts, const EditState* edit, bool multiline) {
    // The control's content box in device pixels clips all its text, highlight and caret.
    const RECT box = m.pixels(item.rect, item.fixed);
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, box.left, box.top, box.right, box.bottom);
    const ControlText text(fonts, item.font, item.text, multiline);
    const bool editing = edit && edit->node == item.node;
    // Only the control being edited is shifted, by what ControlText::shiftFor gives for its caret
    // and the box width.
    const float shift = editing ? text.shiftFor(edit->caret, item.rect.width) : 0;
    // Each line is drawn as a plain text item copied from the control's item, moved left by the
    // shift and down one line height per line.
    DisplayItem run = item;
    run.kind = DisplayItem::Kind::Text;
    auto drawLines = [&](const css::Color& color) {
        for (std::size_t i = 0; i < text.lines().size(); ++i) {
            const auto& line = text.lines()[i];
            run.text = item.text.substr(line.start, line.end - line.start);
            run.rect.x = item.rect.x - shift;
            run.baseline = item.baseline + static_cast<float>(i) * text.lineHeight();
            run.color = color;
            if (!run.text.empty()) TextItem(dc, run, m, fonts);
        }
    };
    drawLines(item.color);
    if (editing && edit->selectionEnd > edit->selectionStart) {
        // The selection: a highlight per line it covers, its text drawn again in white over it.
        const float top0 = item.baseline - text.ascent();
        for (const auto& line : text.lines()) {
            // The selected range is cut to this line; an empty intersection is skipped unless the
            // selection runs on past this line's end.
            const std::uint32_t from = std::max(edit->selectionStart, line.start), to = std::min(edit->selectionEnd, line.end);
            // feed means the selection covers this line's break, shown as an extra 0.3 em of
            // highlight after the last selected character, unless the line ends the text.
            const bool feed = edit->selectionEnd > line.end && edit->selectionStart <= line.end && line.end < item.text.size();
            if (from > to || (from == to && !feed)) continue;
            const ControlText::Point a = text.position(from), b = text.position(to);
            const float right = b.x + (feed ? item.font.size * 0.3f : 0);
            const layout::Rect r{item.rect.x - shift + a.x, top0 + a.top, right - a.x, text.lineHeight()};
            const RECT px = m.pixels(r, item.fixed);
            HBRUSH brush = CreateSolidBrush(RGB(51, 144, 255));
            FillRect(dc, &px, brush);
            DeleteObject(brush);
            const int inner = SaveDC(dc);
            IntersectClipRect(dc, px.left, px.top, px.right, px.bottom);
            // Every line is drawn again in white, but the clip limits it to this highlight, so
            // only the selected glyphs turn white.
            drawLines(css::kWhite);
            RestoreDC(dc, inner);
        }
    }
    // The caret is a 1 device px bar as tall as the line, in the text colour made opaque.
    if (editing && edit->caretShown) {
        const ControlText::Point p = text.position(edit->caret);
        const float top = item.baseline - text.ascent() + p.top;
        const LONG x = std::lround(m.x(item.rect.x - shift + p.x));
        const RECT caret{x, std::lround(m.y(top, item.fixed)), x + 1, std::lround(m.y(top + text.lineHeight(), item.fixed))};
        HBRUSH brush = CreateSolidBrush(ToColorRef(css::Color{item.color.r, item.color.g, item.color.b, 255}));
        FillRect(dc, &caret, brush);
        DeleteObject(brush);
    }
    RestoreDC(dc, saved);
}

// Form controls the style did not draw: boxes to tick, the drop-down's arrow and their text.
// Shapes and colours as a browser draws its controls by default.
void ControlItem(HDC dc, const std::function<Gdiplus::Graphics&()>& graphics, const DisplayItem& item, const Mapper& m,
                 GdiFonts& fonts, const EditState* edit) {
    // The type attribute picks checkbox and radio, then text controls and select follow by tag;
    // any other control draws only its item text.
    const dom::Element* e = dom::asElement(item.node);
    const std::wstring type = e ? e->getAttribute(L"type") : std::wstring();
    const Gdiplus::RectF r = m.rect(item.rect, item.fixed);
    const Gdiplus::Color accent(255, 0, 117, 255), frame(255, 118, 118, 118), white(255, 255, 255, 255);
    if (type == L"checkbox") {
        // GDI+ is created only on the branches that need it, through the graphics factory replay
        // passes in.
        Gdiplus::Graphics& g = graphics();
        // Inset by half a pixel so the 1 px frame pen lands on whole pixels.
        const Gdiplus::RectF box(r.X + 0.5f, r.Y + 0.5f, r.Width - 1, r.Height - 1);
        Gdiplus::GraphicsPath path;
        RoundedPath(path, box, {2, 2, 2, 2}, m.zoom);
        // decoration is nonzero when the box is checked: it is then filled with the accent colour
        // and a white tick, otherwise white with a grey frame.
        if (item.decoration) {
            Gdiplus::SolidBrush fill(accent);
            g.FillPath(&fill, &path);
            // The tick: two strokes, as wide as a line of text's stem.
            Gdiplus::Pen pen(white, std::max(1.5f, 2 * m.zoom));
            // Tick points are fractions of the box, so the mark scales with the control.
            const Gdiplus::PointF tick[3] = {{r.X + r.Width * 0.22f, r.Y + r.Height * 0.52f},
                                             {r.X + r.Width * 0.42f, r.Y + r.Height * 0.72f},
                                             {r.X + r.Width * 0.78f, r.Y + r.Height * 0.3f}};
            g.DrawLines(&pen, tick, 3);
        } else {
            Gdiplus::SolidBrush fill(white);
            g.FillPath(&fill, &path);
            Gdiplus::Pen pen(frame, m.zoom);
            g.DrawPath(&pen, &path);
        }
        return;
    }
    if (type == L"radio") {
        Gdiplus::Graphics& g = graphics();
        const Gdiplus::RectF ring(r.X + 0.5f, r.Y + 0.5f, r.Width - 1, r.Height - 1);
        Gdiplus::SolidBrush fill(white);
        g.FillEllipse(&fill, ring);
        Gdiplus::Pen pen(item.decoration ? accent : frame, m.zoom);
        g.DrawEllipse(&pen, ring);
        if (item.decoration) {
            Gdiplus::SolidBrush dot(accent);
            // The checked dot covers the middle half of the ring's width.
            const float inset = r.Width * 0.25f;
            g.FillEllipse(&dot, Gdiplus::RectF(r.X + inset, r.Y + inset, r.Width - 2 * inset, r.Height - 2 * inset));
        }
        return;
    }
    if (e && IsTextControl(*e)) {
        EditableText(dc, item, m, fonts, edit, e->hasTag(L"textarea"));
        return;
    }
    if (e && e->hasTag(L"select")) {
        // The arrow at the right end; the text stops short of it.
        Gdiplus::Graphics& g = graphics();
        // The arrow is 8 zoomed px wide, centred 9 px from the right edge and on the vertical
        // middle.
        const float size = 4 * m.zoom, cx = r.X + r.Width - 9 * m.zoom, cy = r.Y + r.Height / 2;
        Gdiplus::Pen pen(Gdiplus::Color(255, item.color.r, item.color.g, item.color.b), std::max(1.0f, 1.3f * m.zoom));
        const Gdiplus::PointF arrow[3] = {{cx - size, cy - size / 2}, {cx, cy + size / 2}, {cx + size, cy - size / 2}};
        g.DrawLines(&pen, arrow, 3);
        // Flushes GDI+ before GDI draws the text on the same dc, so the arrow is on the dc before
        // the text.
        g.Flush();
        DisplayItem text = item;
        // The text gives up 18 CSS px of width to the arrow; EditableText clips to that narrower
        // box, and with no edit state nothing is shifted or selected.
        text.rect.width = std::max(0.0f, item.rect.width - 18);
        EditableText(dc, text, m, fonts, nullptr, false);
        return;
    }
    if (item.text.empty()) return;
    DisplayItem text = item;
    text.kind = DisplayItem::Kind::Text;
    TextItem(dc, text, m, fonts);
}

// An opacity group: the pixels under it are kept and blended back over what the group drew.
struct OpacityLayer {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    RECT area{};
    float opacity = 1;
};

}  // namespace

// Paints the display list into dc in list order, limited to params.dirty in device pixels.
// PushClip and PopClip must nest, and so must BeginOpacity and EndOpacity; a pop with nothing
// pushed is ignored. imageOf maps an image item's URL, kept in its text, to a decoded image, or to
// null while it is not loaded.
void replay(HDC dc, const DisplayList& list, const PaintParams& params, GdiFonts& fonts,
            const std::function<const DecodedImage*(const std::wstring& url)>& imageOf) {
    StartGdiplus();
    const Mapper m{params.zoom, params.scrollY};
    // Everything done to the dc, clips included, is undone by the RestoreDC at the end.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, params.dirty.left, params.dirty.top, params.dirty.right, params.dirty.bottom);
    std::vector<int> clipSaves;
    std::vector<OpacityLayer> layers;
    for (const DisplayItem& item : list) {
        switch (item.kind) {
            case DisplayItem::Kind::PushClip: {
                // SaveDC returns the level to come back to, so a PopClip restores exactly the clip
                // that held before its PushClip.
                clipSaves.push_back(SaveDC(dc));
                const RECT r = m.pixels(item.rect, item.fixed);
                IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
                continue;
            }
            case DisplayItem::Kind::PopClip:
                if (!clipSaves.empty()) {
                    RestoreDC(dc, clipSaves.back());
                    clipSaves.pop_back();
                }
                continue;
            case DisplayItem::Kind::BeginOpacity: {
                // Snapshots what lies under the dirty area before the group paints; the group then
                // draws straight on dc.
                OpacityLayer layer;
                layer.area = params.dirty;
                layer.opacity = item.opacity;
                const int w = layer.area.right - layer.area.left, h = layer.area.bottom - layer.area.top;
                if (w > 0 && h > 0) {
                    layer.dc = CreateCompatibleDC(dc);
                    layer.bitmap = CreateCompatibleBitmap(dc, w, h);
                    SelectObject(layer.dc, layer.bitmap);
                    BitBlt(layer.dc, 0, 0, w, h, dc, layer.area.left, layer.area.top, SRCCOPY);
                }
                layers.push_back(layer);
                continue;
            }
            case DisplayItem::Kind::EndOpacity:
                if (!layers.empty()) {
                    OpacityLayer layer = layers.back();
                    layers.pop_back();
                    if (layer.dc) {
                        // result = opacity * group + (1 - opacity) * what was there before
                        BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(std::lround((1 - layer.opacity) * 255)), 0};
                        const int w = layer.area.right - layer.area.left, h = layer.area.bottom - layer.area.top;
                        // At opacity 0.25 the snapshot goes back over the group with constant
                        // alpha 191 of 255, so about a quarter of the group shows.
                        AlphaBlend(dc, layer.area.left, layer.area.top, w, h, layer.dc, 0, 0, w, h, blend);
                        DeleteDC(layer.dc);
                        DeleteObject(layer.bitmap);
                    }
                }
                continue;
            default: break;
        }
        // Skip what lies outside the area being painted.
        const layout::Rect b = itemBounds(item);
        const RECT br = m.pixels(b, item.fixed);
        // Items whose device bounds miss the dirty rectangle are skipped; the comparisons are
        // strict, so an item touching its edge is still drawn.
        if (br.right < params.dirty.left || br.left > params.dirty.right || br.bottom < params.dirty.top ||
            br.top > params.dirty.bottom)
            continue;
        Gdiplus::Graphics* g = nullptr;
        std::unique_ptr<Gdiplus::Graphics> owned;
        // A GDI+ Graphics on dc is made only when an item asks for one, and is destroyed at the
        // end of this item, before the next item draws with GDI.
        auto graphics = [&]() -> Gdiplus::Graphics& {
            if (!owned) {
                owned = std::make_unique<Gdiplus::Graphics>(dc);
                owned->SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
                owned->SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
            }
            return *owned;
        };
        switch (item.kind) {
            case DisplayItem::Kind::Fill:
                // FillItem uses GDI+ only for rounded or translucent fills, so only those create a
                // Graphics.
                if (HasRadius(item.radii) || item.color.a != 255) g = &graphics();
                FillItem(dc, g, item, m);
                break;
            case DisplayItem::Kind::Gradient: GradientItem(graphics(), item, m); break;
            case DisplayItem::Kind::Border: BorderItem(dc, graphics(), item, m); break;
            case DisplayItem::Kind::Text: TextItem(dc, item, m, fonts); break;
            case DisplayItem::Kind::Image:
                // An image that is not loaded yet, or that has neither an SVG nor a bitmap, draws
                // nothing.
                if (const DecodedImage* image = imageOf ? imageOf(item.text) : nullptr) {
                    if (image->svg) SvgImageItem(dc, item, m, *image, fonts);
                    else if (image->bitmap) ImageItem(dc, item, m, *image);
                }
                break;
            case DisplayItem::Kind::Svg:
                if (params.vector) {
                    const RECT r = m.pixels(item.rect, item.fixed);
                    // The area is computed in 64 bits, so a huge box cannot overflow before the
                    // kMaxVectorPixels check; larger pictures are not rasterised.
                    const long long w = r.right - r.left, h = r.bottom - r.top;
                    if (w > 0 && h > 0 && w * h <= kMaxVectorPixels)
                        if (const draw::Image* picture = params.vector(item, r.left, r.top, static_cast<int>(w), static_cast<int>(h)))
                            DrawPremultiplied(dc, *picture, r.left, r.top);
                }
                break;
            // ControlItem receives the factory rather than a Graphics, so controls drawn with GDI
            // alone never create one.
            case DisplayItem::Kind::Control: ControlItem(dc, graphics, item, m, fonts, params.edit); break;
            default: break;
        }
    }
    // Groups whose EndOpacity never came have their snapshots freed without blending, leaving what
    // the group drew.
    for (OpacityLayer& layer : layers)
        if (layer.dc) {
            DeleteDC(layer.dc);
            DeleteObject(layer.bitmap);
        }
    RestoreDC(dc, saved);
}

}  // namespace pellium::paint
