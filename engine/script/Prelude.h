// The script run in every realm before the page's own: window-level objects
// built on the realm's host functions, and the library pieces Duktape lacks.
#pragma once

#include <string_view>

namespace pellium::script {

// A function expression of the host object; it returns { fire, drain }.
std::wstring_view PreludeSource();

}  // namespace pellium::script
