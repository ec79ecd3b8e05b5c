// The page-facing document API, written in script over the realm's DOM natives.
#pragma once

#include <string_view>

namespace pellium::script {

// A function expression of (natives, hasDocument) returning
// { protos, invoke, syncHandlers, makeEvent }.
std::wstring_view DomPreludeSource();

}  // namespace pellium::script
