// Native functions of the realm under XS's longjmp discipline.
//
// A native function's callback is Native<Body>: it runs Body, the C++ part,
// in a frame of its own (RunNative) that catches every C++ exception, and only
// once that frame has returned, with every C++ object gone, throws what Body
// asked for. Inside Body, nothing may let XS throw: the arguments are read
// through NativeCall, whose conversions that can run script (ToString of an
// object) are protected and keep a script exception to be thrown afterwards;
// what remains (making strings, arrays and wrappers) throws only when the
// realm's memory is out.
#pragma once

#include "engine/script/RealmImpl.h"

namespace pellium::script {

struct NativeThrow {
    enum Kind : int { None, Rethrow, TypeError, RangeError, Named } kind = None;
    const char* name = nullptr;     // Named: the error's name (a DOM exception's)
    const char* message = nullptr;  // static text
};

class NativeCall {
public:
    explicit NativeCall(xsMachine* machine);
    NativeCall(const NativeCall&) = delete;
    NativeCall& operator=(const NativeCall&) = delete;

    xsMachine* const the;
    ScriptRealm::Impl& impl;
    const int argc;

    xsSlot Arg(int i) const;  // undefined past the end
    xsType Type(int i) const;
    bool IsNullish(int i) const;
    bool IsString(int i) const;
    // ToString; a throw is kept, the call goes on with "" and throws it when it returns.
    std::wstring Text(int i);
    // ToNumber, the same way (NaN when it threw).
    double Number(int i);
    bool Bool(int i) const;
    // The node of a wrapper argument; null for anything else.
    dom::Node* Node(int i) const;

    void Return(const xsSlot& value);
    void ReturnText(std::wstring_view text);
    void ReturnNode(dom::Node* node);
    void ReturnBool(bool b);
    void ReturnNull();
    void ReturnNumber(double d);

    // What to throw once the C++ part is over; the body should return after it.
    void Fail(NativeThrow::Kind kind, const char* message, const char* name = nullptr);
    bool failed() const { return outcome.kind != NativeThrow::None; }
    NativeThrow outcome;
};

using NativeBody = void (*)(NativeCall&);

// Runs body; never throws (a C++ exception becomes an Error to throw).
NativeThrow RunNative(xsMachine* the, NativeBody body) noexcept;
// Throws what RunNative returned; returns only for NativeThrow::None.
void ThrowNative(xsMachine* the, const NativeThrow& outcome);

template <NativeBody Body>
void Native(xsMachine* the) {
    const NativeThrow outcome = RunNative(the, Body);
    if (outcome.kind != NativeThrow::None) ThrowNative(the, outcome);
}

ScriptRealm::Impl& ImplOf(xsMachine* the);

}  // namespace pellium::script
