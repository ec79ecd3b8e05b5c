// One load, start to end, on the calling thread: http(s) through WinHTTP with
// redirects followed by hand (bounded), cookies from and to the engine's file,
// time-outs; file:// and plain paths from disk. Workers of the Loader call it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace pellium::net {

struct Response;
using HeaderList = std::vector<std::pair<std::wstring, std::wstring>>;

struct Request {
    std::wstring url;
    std::wstring userAgent;
    bool cookies = true;       // send and store cookies
    bool post = false;
    std::string postData;      // sent as it is, with a form content type
    std::uint32_t timeoutMs = 15000;  // for each of resolve, connect, send and receive
    int maxRedirects = 10;
    std::size_t maxBodyBytes = 64u << 20;

    // Requests from script. An empty method keeps the page loads' GET, or POST
    // of a form; any other is sent as it is, with postData as its body when
    // there is one. Headers go as given: whoever builds them checks them.
    std::wstring method;
    HeaderList headers;
    // False: a redirect is not followed but returned, its target in `location`.
    bool followRedirects = true;
    // On the worker, once the head of the response to return has arrived and
    // before its body: false ends the load, with the reason in `error`.
    std::function<bool(const Response& head, std::wstring& error)> onHead;
    // On the worker, as the body arrives: bytes so far, and the announced
    // length (0 when none was announced).
    std::function<void(std::uint64_t loaded, std::uint64_t total)> onProgress;
};

struct Response {
    bool ok = false;           // a body arrived and the status is not an error
    int status = 0;            // 0 for files and for failures before a status
    std::wstring finalUrl;     // after redirects
    std::wstring contentType;
    std::string body;
    std::wstring error;        // why ok is false, in words
    std::wstring statusText;
    HeaderList headers;        // as received, in order (empty for files)
    std::wstring location;     // the resolved target of a redirect that was not followed
    bool received = false;     // the whole response arrived, whatever its status
};

// Lets another thread end a load early: closing the WinHTTP session makes the
// blocked call return. Used once per load.
class CancelToken {
public:
    void Cancel();
    bool Cancelled() const { return cancelled_; }
    // The session of the running load; false when the load is already cancelled.
    bool Attach(void* session);
    void Detach();

private:
    std::mutex lock_;
    void* session_ = nullptr;
    std::atomic<bool> cancelled_{false};
};

Response Fetch(const Request& request, CancelToken* cancel = nullptr);

// A content type from a file name's extension, for loads from disk.
std::wstring ContentTypeForPath(const std::wstring& path);

}  // namespace pellium::net
