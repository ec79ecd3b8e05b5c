/*
 * Finds the pair-adjustment lookups that a GPOS table's `kern` feature names and returns, for two
 * glyph ids, the change to the first glyph's advance. The constructor walks the header, feature
 * list and lookup list once and keeps only the byte offsets of pair subtables, unwrapping
 * extension subtables. adjust then searches those subtables and memoises the answer for each pair.
 * Every read goes through Reader, so a truncated table yields zeros and no matches.
 */
#include "engine/paint/Kerning.h"

#include <bit>

namespace pellium::paint {

namespace {

// Big-endian reads that give 0 past the end: a damaged table kerns nothing rather than reading out of bounds.
struct Reader {
    const std::vector<std::uint8_t>& b;
    // High byte first: bytes 0x01 0x02 give 258. An offset whose two bytes are not both inside the
    // table gives 0.
    int u16(std::size_t o) const { return o + 2 <= b.size() ? b[o] << 8 | b[o + 1] : 0; }
    int s16(std::size_t o) const { return static_cast<std::int16_t>(u16(o)); }
    std::size_t u32(std::size_t o) const {
        return static_cast<std::size_t>(u16(o)) << 16 | static_cast<std::size_t>(u16(o + 2));
    }
};

// GPOS lookup types: 2 is pair adjustment, and 9 is an extension that wraps a subtable of another
// type.
constexpr int kPairAdjustment = 2, kExtension = 9;
constexpr int kXAdvance = 0x4;

// The glyph's index in a coverage table, or -1.
int CoverageIndex(const Reader& r, std::size_t at, int glyph) {
    // Format 1 lists glyph ids in ascending order and is searched by halving. Format 2 lists
    // ranges, each with a start, an end and the coverage index of its start. A count of 0 makes hi
    // start at -1, so the result is -1, as it is for any other format.
    const int format = r.u16(at), count = r.u16(at + 2);
    if (format == 1) {
        int lo = 0, hi = count - 1;
        while (lo <= hi) {
            const int mid = (lo + hi) / 2, g = r.u16(at + 4 + 2 * static_cast<std::size_t>(mid));
            if (g == glyph) return mid;
            if (g < glyph) lo = mid + 1;
            else hi = mid - 1;
        }
    } else if (format == 2) {
        for (int i = 0; i < count; ++i) {
            const std::size_t range = at + 4 + 6 * static_cast<std::size_t>(i);
            const int start = r.u16(range), end = r.u16(range + 2);
            if (glyph >= start && glyph <= end) return r.u16(range + 4) + glyph - start;
        }
    }
    return -1;
}

// Format 1 is an array of classes from a start glyph on, and format 2 is a list of glyph ranges
// with one class each. Unlisted glyphs and unknown formats give class 0.
int ClassOf(const Reader& r, std::size_t at, int glyph) {
    const int format = r.u16(at);
    if (format == 1) {
        const int start = r.u16(at + 2), count = r.u16(at + 4);
        return glyph >= start && glyph < start + count ? r.u16(at + 6 + 2 * static_cast<std::size_t>(glyph - start)) : 0;
    }
    if (format == 2) {
        const int count = r.u16(at + 2);
        for (int i = 0; i < count; ++i) {
            const std::size_t range = at + 4 + 6 * static_cast<std::size_t>(i);
            if (glyph >= r.u16(range) && glyph <= r.u16(range + 2)) return r.u16(range + 4);
        }
    }
    return 0;
}

// Each of the low eight format bits adds one 16-bit field, so format 0x5 takes 4 bytes.
std::size_t ValueSize(int format) { return 2 * static_cast<std::size_t>(std::popcount(static_cast<unsigned>(format & 0xFF))); }

// The advance change of a value record: XAdvance comes after XPlacement and YPlacement when present.
int XAdvance(const Reader& r, std::size_t at, int format) {
    if (!(format & kXAdvance)) return 0;
    // One field is skipped for each XPlacement or YPlacement bit: format 0x7 reads at + 4, and
    // format 0x4 reads at itself.
    return r.s16(at + 2 * static_cast<std::size_t>(std::popcount(static_cast<unsigned>(format & 0x3))));
}

}  // namespace

// If the major version is not 1, or there is no feature or lookup list, subtables_ stays empty and
// adjust always returns 0.
PairKerning::PairKerning(std::vector<std::uint8_t> gpos) : bytes_(std::move(gpos)) {
    const Reader r{bytes_};
    if (r.u16(0) != 1) return;
    const std::size_t features = r.u16(6), lookups = r.u16(8);
    if (features == 0 || lookups == 0) return;
    // Every lookup the `kern` feature names, whatever the script: the text here is one script at a time.
    std::vector<bool> kern(static_cast<std::size_t>(r.u16(lookups)), false);
    const int featureCount = r.u16(features);
    for (int i = 0; i < featureCount; ++i) {
        const std::size_t record = features + 2 + 6 * static_cast<std::size_t>(i);
        if (record + 6 > bytes_.size() || bytes_[record] != 'k' || bytes_[record + 1] != 'e' ||
            bytes_[record + 2] != 'r' || bytes_[record + 3] != 'n')
            continue;
        const std::size_t feature = features + static_cast<std::size_t>(r.u16(record + 4));
        // A feature table begins with a parameters offset, so its lookup count sits at +2. Indices
        // at or past the lookup count are dropped.
        const int n = r.u16(feature + 2);
        for (int j = 0; j < n; ++j) {
            const auto index = static_cast<std::size_t>(r.u16(feature + 4 + 2 * static_cast<std::size_t>(j)));
            if (index < kern.size()) kern[index] = true;
        }
    }
    // Walking by lookup index keeps subtables_ in the order lookups apply, and a lookup named by
    // several features is added once.
    for (std::size_t i = 0; i < kern.size(); ++i) {
        if (!kern[i]) continue;
        const std::size_t lookup = lookups + static_cast<std::size_t>(r.u16(lookups + 2 + 2 * i));
        const int type = r.u16(lookup), count = r.u16(lookup + 4);
        for (int j = 0; j < count; ++j) {
            std::size_t sub = lookup + static_cast<std::size_t>(r.u16(lookup + 6 + 2 * static_cast<std::size_t>(j)));
            if (type == kExtension) {
                // An extension that wraps another type is skipped. The 32-bit offset counts from
                // the extension subtable itself.
                if (r.u16(sub + 2) != kPairAdjustment) continue;
                sub += r.u32(sub + 4);
            } else if (type != kPairAdjustment) {
                continue;
            }
            if (sub < bytes_.size()) subtables_.push_back(sub);
        }
    }
}

// Pairs are stored under first << 16 | second, so glyphs 3 and 7 go under 0x00030007. Once 65536
// pairs are cached, new pairs are still computed but no longer stored.
int PairKerning::adjust(std::uint16_t first, std::uint16_t second) {
    if (subtables_.empty()) return 0;
    const std::uint32_t key = static_cast<std::uint32_t>(first) << 16 | second;
    if (const auto it = cache_.find(key); it != cache_.end()) return it->second;
    const int value = lookUp(first, second);
    if (cache_.size() < 65536) cache_.emplace(key, value);
    return value;
}

int PairKerning::lookUp(std::uint16_t first, std::uint16_t second) const {
    const Reader r{bytes_};
    // The first subtable that holds the pair decides, as lookups apply.
    for (const std::size_t sub : subtables_) {
        const int format = r.u16(sub);
        const int coverage = CoverageIndex(r, sub + static_cast<std::size_t>(r.u16(sub + 2)), first);
        if (coverage < 0) continue;
        const int format1 = r.u16(sub + 4), format2 = r.u16(sub + 6);
        if (format == 1) {
            // Pair sets: for each first glyph, its second glyphs in order, each with two value records.
            if (coverage >= r.u16(sub + 8)) continue;
            const std::size_t set = sub + static_cast<std::size_t>(r.u16(sub + 10 + 2 * static_cast<std::size_t>(coverage)));
            // A pair record holds the second glyph id and then both value records. With formats
            // 0x4 and 0 that is 2 + 2 + 0 = 4 bytes.
            const std::size_t record = 2 + ValueSize(format1) + ValueSize(format2);
            int lo = 0, hi = r.u16(set) - 1;
            while (lo <= hi) {
                const int mid = (lo + hi) / 2;
                const std::size_t at = set + 2 + record * static_cast<std::size_t>(mid);
                const int g = r.u16(at);
                // A match returns even when its XAdvance is 0 or absent, so later subtables are
                // never asked about this pair.
                if (g == second) return XAdvance(r, at + 2, format1);
                if (g < second) lo = mid + 1;
                else hi = mid - 1;
            }
        } else if (format == 2) {
            // Class pairs: a matrix of value records by the first glyph's class and the second's.
            const int class1 = ClassOf(r, sub + static_cast<std::size_t>(r.u16(sub + 8)), first);
            const int class2 = ClassOf(r, sub + static_cast<std::size_t>(r.u16(sub + 10)), second);
            const int count1 = r.u16(sub + 12), count2 = r.u16(sub + 14);
            // A class at or past its count has no row or column in the matrix, so the next
            // subtable is tried.
            if (class1 >= count1 || class2 >= count2) continue;
            const std::size_t record = ValueSize(format1) + ValueSize(format2);
            // Records start at +16, one row per first class. For class1 2, class2 3 and 5 second
            // classes, this reads record 13.
            return XAdvance(r, sub + 16 + record * static_cast<std::size_t>(class1 * count2 + class2), format1);
        }
    }
    return 0;
}

}  // namespace pellium::paint
