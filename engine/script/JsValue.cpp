/*
 * Packs script values into 64-bit words and reads them back without any machine state. Numbers
 * keep the bits of their double, with every NaN made the one positive quiet NaN. Each other kind
 * gets a 16-bit tag from 0xFFF9 up, and stored kinds carry a 16-bit realm serial and a 32-bit
 * entry id under it.
 */
#include "engine/script/JsValue.h"

#include <bit>
#include <cmath>

namespace pellium::script {

namespace {

// The top 16 bits of a tagged value. 0xFFF8 is left to doubles (negative quiet
// NaN); folding every NaN into the positive one keeps the range above it free.
constexpr std::uint64_t kTagShift = 48;
constexpr std::uint64_t kPayloadMask = (std::uint64_t{1} << kTagShift) - 1;
constexpr std::uint64_t kTagBase = 0xFFF9;
constexpr std::uint64_t kCanonicalNaN = 0x7FF8000000000000ull;

// Undefined maps to 0xFFF9 and Function to 0xFFFF; Number is never tagged, since its would-be tag
// 0xFFF8 belongs to the doubles.
constexpr std::uint64_t Tag(ValueKind kind) { return kTagBase + static_cast<std::uint64_t>(kind) - 1; }

std::uint64_t Bits(jsValue v) { return static_cast<std::uint64_t>(v); }
jsValue FromBits(std::uint64_t bits) { return static_cast<jsValue>(bits); }

}  // namespace

jsValue MakeNumber(double d) { return FromBits(std::isnan(d) ? kCanonicalNaN : std::bit_cast<std::uint64_t>(d)); }
jsValue MakeUndefined() { return FromBits(Tag(ValueKind::Undefined) << kTagShift); }
jsValue MakeNull() { return FromBits(Tag(ValueKind::Null) << kTagShift); }
jsValue MakeBoolean(bool b) { return FromBits((Tag(ValueKind::Boolean) << kTagShift) | (b ? 1 : 0)); }

jsValue MakeStored(ValueKind kind, std::uint16_t realmSerial, std::uint32_t entryId) {
    // The serial goes in bits 32–47 and the id in bits 0–31: an Object with serial 3 and id 7 is
    // 0xFFFD000300000007.
    return FromBits((Tag(kind) << kTagShift) | (std::uint64_t{realmSerial} << 32) | entryId);
}

ValueKind KindOf(jsValue v) {
    const std::uint64_t tag = Bits(v) >> kTagShift;
    // Every finite double, both infinities and the canonical NaN have tags below 0xFFF9, so they
    // read as numbers.
    if (tag < kTagBase || tag > Tag(ValueKind::Function)) return ValueKind::Number;
    return static_cast<ValueKind>(tag - kTagBase + 1);
}

double NumberOf(jsValue v) { return KindOf(v) == ValueKind::Number ? std::bit_cast<double>(Bits(v)) : NAN; }
bool BooleanOf(jsValue v) { return KindOf(v) == ValueKind::Boolean && (Bits(v) & 1) != 0; }
std::uint16_t RealmSerialOf(jsValue v) { return static_cast<std::uint16_t>((Bits(v) & kPayloadMask) >> 32); }
std::uint32_t EntryIdOf(jsValue v) { return static_cast<std::uint32_t>(Bits(v)); }

// String, Object, Array and Function: the kinds whose payload names a store entry.
bool IsStored(ValueKind kind) { return kind >= ValueKind::String; }

wkeJSType WkeTypeOf(ValueKind kind) {
    switch (kind) {
        case ValueKind::Number: return JSTYPE_NUMBER;
        case ValueKind::Boolean: return JSTYPE_BOOLEAN;
        case ValueKind::String: return JSTYPE_STRING;
        case ValueKind::Function: return JSTYPE_FUNCTION;
        // typeof null is "object" in script; the program's type entry says the same.
        case ValueKind::Null:
        case ValueKind::Object:
        case ValueKind::Array: return JSTYPE_OBJECT;
        case ValueKind::Undefined: break;
    }
    return JSTYPE_UNDEFINED;
}

}  // namespace pellium::script
