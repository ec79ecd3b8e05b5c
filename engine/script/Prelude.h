// The script run in every realm before the page's own: window-level objects
// built on the realm's host functions (prelude/window.js).
#pragma once

#include <string_view>

namespace pellium::script {

// A function expression of the host object; it returns { fire, unhandled, defineGlobal }.
std::wstring_view PreludeSource();
// prelude/platform.js: a function expression of (net, codec) returning { platformEvent }.
std::wstring_view PlatformPreludeSource();

}  // namespace pellium::script
