// The origin of an address, as the same-origin policy and storage compare it.
// Written against net/Url.h (KindOf) and WinHTTP's URL cracking.
#pragma once

#include <string>

namespace pellium::platform {

// "http://host" or "https://host:port" (scheme and host in lower case, the
// scheme's default port left out); "file://" for every file:// address and
// plain path (file pages may read each other); "null" for anything else
// (about:blank, data:, malformed addresses), which matches nothing, not even
// itself.
std::wstring OriginOf(const std::wstring& url);

bool SameOrigin(const std::wstring& a, const std::wstring& b);

}  // namespace pellium::platform
