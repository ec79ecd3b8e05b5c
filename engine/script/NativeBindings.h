// Native functions the program binds with wkeJSBindFunction / wkeJSBindGetter /
// wkeJSBindSetter: kept for the whole process and put into the global object of
// every realm, those that exist at binding time and those made later.
#pragma once

#include "wke/WkeTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pellium::script {

class ScriptRealm;

struct NativeBinding {
    std::wstring name;
    jsNativeFunction function = nullptr;
    jsNativeFunction getter = nullptr;
    jsNativeFunction setter = nullptr;
    std::uint32_t argCount = 0;
};

enum class BindingKind { Function, Getter, Setter };

// Adds or replaces the binding of `name` and installs it in every live realm.
void BindNative(const std::wstring& name, BindingKind kind, jsNativeFunction fn, std::uint32_t argCount);
const std::vector<NativeBinding>& NativeBindings();
// Forgets every binding (tests; the engine's finalization).
void ClearNativeBindings();

// Realms alive now, in creation order.
std::vector<ScriptRealm*>& LiveRealms();

}  // namespace pellium::script
