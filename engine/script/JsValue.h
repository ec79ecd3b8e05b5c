// The engine's 64-bit script value, as the program sees it through jsValue.
//
// Type tests and the value makers take no execution state, so the type must be
// readable from the bits alone. Numbers are stored as the bits of their double
// (every NaN folded into one), and everything else sits in the NaN space above
// it: undefined, null and booleans inline, strings and objects as a reference
// into the value store of the realm that made them (see ScriptRealm).
#pragma once

#include "wke/WkeTypes.h"

#include <cstdint>

namespace pellium::script {

enum class ValueKind : std::uint8_t {
    Number,
    Undefined,
    Null,
    Boolean,
    String,    // a stored string
    Object,    // a stored object that is neither a function nor an array
    Array,     // a stored array
    Function,  // a stored callable object
};

// Makers and readers; pure functions of the bits.
jsValue MakeNumber(double d);
jsValue MakeUndefined();
jsValue MakeNull();
jsValue MakeBoolean(bool b);
// A stored value: realm serial and entry id name the store entry.
jsValue MakeStored(ValueKind kind, std::uint16_t realmSerial, std::uint32_t entryId);

ValueKind KindOf(jsValue v);
double NumberOf(jsValue v);  // NaN for anything but a number
bool BooleanOf(jsValue v);   // the inline boolean; false for anything else
std::uint16_t RealmSerialOf(jsValue v);
std::uint32_t EntryIdOf(jsValue v);
bool IsStored(ValueKind kind);

// What the program's type entry reports for a kind.
wkeJSType WkeTypeOf(ValueKind kind);

}  // namespace pellium::script
