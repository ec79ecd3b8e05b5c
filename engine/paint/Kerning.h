// Pair kerning as a browser applies it by default: the adjustments of the
// `kern` feature's pair-positioning lookups in a face's GPOS table.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace pellium::paint {

class PairKerning {
public:
    PairKerning() = default;
    // The GPOS table's bytes as the face stores them; a table it cannot read kerns nothing.
    explicit PairKerning(std::vector<std::uint8_t> gpos);
    bool empty() const { return subtables_.empty(); }
    // The change to the first glyph's advance when the second follows it, in font units.
    int adjust(std::uint16_t first, std::uint16_t second);

private:
    int lookUp(std::uint16_t first, std::uint16_t second) const;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::size_t> subtables_;  // offsets of the pair-adjustment subtables, in lookup order
    std::unordered_map<std::uint32_t, int> cache_;
};

}  // namespace pellium::paint
