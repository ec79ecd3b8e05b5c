// The page-facing document API, written in script over the realm's DOM natives (prelude/dom.js).
#pragma once

#include <string_view>

namespace pellium::script {

// A function expression of (natives, hasDocument) returning
// { protos, invoke, syncHandlers, makeEvent, reportError }.
std::wstring_view DomPreludeSource();

}  // namespace pellium::script
