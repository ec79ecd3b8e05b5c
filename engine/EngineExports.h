// Builds an engine library's exported entries from the one entry list.
//
// An engine defines a struct derived from NeutralEngine, hides the entries it
// implements with static functions of the same name, then expands
// WKE_DEFINE_EXPORTS(ThatStruct) once. Which names the DLL exports, and under
// what names, is decided by its module-definition file, not here.
#pragma once

#include "wke/WkeEntries.h"

#include <type_traits>

// Unused parameters are the rule for neutral entries.
#pragma GCC diagnostic ignored "-Wunused-parameter"

template <class T>
T NeutralResult() {
    if constexpr (std::is_void_v<T>)
        return;
    else
        return T{};
}

struct NeutralEngine {
    // Called with the entry's name before every entry runs.
    static void Trace(const char*) {}

#define WKE_NEUTRAL_ENTRY(ret, name, params, args) \
    static ret name params { return NeutralResult<ret>(); }
    WKE_ENTRY_LIST(WKE_NEUTRAL_ENTRY)
#undef WKE_NEUTRAL_ENTRY
};

#define WKE_EXPORT_ENTRY_FOR(Impl, ret, name, params, args) \
    extern "C" ret WKE_CALL_TYPE name params {              \
        Impl::Trace(#name);                                 \
        return Impl::name args;                             \
    }
#define WKE_EXPORT_ENTRY(ret, name, params, args) WKE_EXPORT_ENTRY_FOR(WKE_ENGINE_IMPL, ret, name, params, args)
#define WKE_DEFINE_EXPORTS(Impl)       \
    using WKE_ENGINE_IMPL_T = Impl;    \
    WKE_ENTRY_LIST(WKE_EXPORT_ENTRY)
#define WKE_ENGINE_IMPL WKE_ENGINE_IMPL_T
