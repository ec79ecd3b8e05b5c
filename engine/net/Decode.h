// Bytes of a document to UTF-16: the encoding comes from a byte-order mark,
// then the Content-Type header's charset, then a <meta> in the first 1024
// bytes, and is UTF-8 when none says otherwise.
#pragma once

#include <string>

namespace pellium::net {

struct DecodedText {
    std::wstring text;
    std::wstring charset;  // the name the decoder used, lower case ("utf-8", "windows-1252", ...)
};

// The charset parameter of a Content-Type value, lower case, or empty.
std::wstring CharsetFromContentType(const std::wstring& contentType);

// The charset a <meta charset> or <meta http-equiv content="...charset=...">
// names within the first 1024 bytes, lower case, or empty.
std::string CharsetFromMeta(const std::string& bytes);

DecodedText DecodeDocument(const std::string& bytes, const std::wstring& contentType);

}  // namespace pellium::net
