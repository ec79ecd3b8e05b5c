// Every entry runs inside one guard: nothing thrown inside the engine crosses
// into the program, which sees the entry's neutral result instead.
#pragma once

#include <type_traits>

namespace pellium::api {

template <class T, class F>
T Guarded(F&& f) {
    try {
        return f();
    } catch (...) {
        if constexpr (std::is_void_v<T>)
            return;
        else
            return T{};
    }
}

}  // namespace pellium::api
