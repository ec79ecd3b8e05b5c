// Byte and text conversions pages ask for: atob/btoa, TextEncoder and
// TextDecoder, and random bytes from the system's generator. Pure functions
// (and one small decoder object); safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellium::platform {

// ---------------------------------------------------------------- base64

// btoa: every code unit must be at most U+00FF (else nullopt: the binding
// throws "InvalidCharacterError"); the result is ASCII.
std::optional<std::wstring> Btoa(std::wstring_view binary);
// atob, the forgiving decoder: ASCII white space is skipped, one or two "="
// may end a length divisible by four, a remainder of one is an error, and so
// is any character outside the alphabet (nullopt: "InvalidCharacterError").
// The result holds one code unit per byte.
std::optional<std::wstring> Atob(std::wstring_view text);
// The same on bytes, for data: addresses and FileReader.
std::string Base64Encode(std::string_view bytes);
std::optional<std::string> Base64Decode(std::string_view text);

// ---------------------------------------------------------------- text

// TextEncoder: UTF-16 to UTF-8, a lone surrogate becoming U+FFFD.
std::string EncodeUtf8(std::wstring_view text);
// encodeInto: as much of `text` as fits whole in `capacity` bytes.
struct EncodeIntoResult {
    std::size_t read = 0;     // code units of text consumed
    std::size_t written = 0;  // bytes appended to out
};
EncodeIntoResult EncodeUtf8Into(std::wstring_view text, std::size_t capacity, std::string& out);

// The encoding a label names, as the Encoding standard lists labels
// ("utf8", "unicode-1-1-utf-8", "utf-16", "gb2312", "latin1", ...), given by
// its name ("utf-8", "utf-16le", "utf-16be", "gbk", "gb18030",
// "windows-1252", ...), or empty for an unknown label (the binding throws
// RangeError). Leading and trailing ASCII white space is ignored.
std::wstring EncodingForLabel(std::wstring_view label);

// TextDecoder. `fatal` makes malformed input an error instead of U+FFFD; the
// byte-order mark of the encoding is dropped at the start unless ignoreBom.
// Decode with stream = true keeps an incomplete sequence at the end for the
// next call. GBK and GB18030 are both decoded as GB18030, as the standard
// says: two-byte sequences through Windows code page 936, four-byte ones from
// the standard's ranges (Wine has no code page 54936).
class TextDecoder {
public:
    // False when the label names no encoding the engine decodes.
    bool Init(std::wstring_view label, bool fatal = false, bool ignoreBom = false);
    const std::wstring& Encoding() const { return encoding_; }
    // nullopt on malformed input in fatal mode (the binding throws TypeError);
    // the decoder then starts afresh.
    std::optional<std::wstring> Decode(std::string_view bytes, bool stream = false);

private:
    enum class Kind { Utf8, Utf16Le, Utf16Be, Gb18030, CodePage };
    Kind kind_ = Kind::Utf8;
    unsigned codePage_ = 0;
    std::wstring encoding_;
    bool fatal_ = false;
    bool ignoreBom_ = false;
    bool bomSeen_ = false;  // the start of the stream is past
    std::string pending_;   // an incomplete sequence kept by a streaming call
};

// The text of a response body for responseText and Response.text(): a
// byte-order mark wins, then the Content-Type's charset, then UTF-8.
std::wstring DecodeResponseText(std::string_view body, const std::wstring& contentType);

// ---------------------------------------------------------------- random

// crypto.getRandomValues takes at most this many bytes at once (more is a
// "QuotaExceededError").
inline constexpr std::size_t kMaxRandomBytes = 65536;
// Fills `buffer` from the system's generator (BCryptGenRandom, else
// RtlGenRandom); false only if neither works.
bool RandomBytes(void* buffer, std::size_t size);
// crypto.randomUUID: a version 4 UUID in lower case, "xxxxxxxx-xxxx-4xxx-Nxxx-xxxxxxxxxxxx".
std::wstring RandomUuid();

}  // namespace pellium::platform
