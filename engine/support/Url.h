// Addresses as browsers parse them: one parser and one resolver for every stage
// (the loader, style sheets, painting, script), so a reference means the same
// address wherever it is read. It follows the URL standard's parser for the
// schemes pages use: the special ones (http, https, ws, wss, ftp, file) with
// their authority, dot segments, backslashes, default ports and IPv4 hosts,
// and the others (data, about, mailto, ...) with their opaque paths.
//
// Not there: international domain names go through lower-cased as they are
// (no Punycode), and IPv6 hosts are checked and lower-cased, not compressed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellium::support {

struct Url {
    std::wstring scheme;  // lower case, without the colon
    std::wstring username, password;
    std::optional<std::wstring> host;  // null for addresses without an authority ("data:", "about:")
    std::optional<int> port;           // null for none and for the scheme's default port
    std::vector<std::wstring> path;    // segments of a hierarchical path
    bool opaquePath = false;           // "data:text/plain,x": the path is one opaque string
    std::wstring opaque;
    std::optional<std::wstring> query, fragment;

    bool special() const;
    // The serialization ("href"), and parts of it as script's location shows them.
    std::wstring href() const;
    std::wstring pathname() const;
};

// Parses `input` on its own or, when it is relative, against `base`. Null on failure
// (a relative reference without a usable base, a bad port or host, ...).
std::optional<Url> ParseUrl(std::wstring_view input, const Url* base = nullptr);

// The address a reference in a document at `base` stands for, serialized. An empty
// reference is the base without its fragment. When the base is no address (a plain
// path, nothing), the reference is parsed alone; when that fails too it comes back
// unchanged, so the loader can still read it as a file path and name it in its error.
std::wstring ResolveUrl(std::wstring_view base, std::wstring_view reference);

}  // namespace pellium::support
