// One load, start to end, on the calling thread: http(s) through WinHTTP with
// redirects followed by hand (bounded), cookies from and to the engine's file,
// time-outs; file:// and plain paths from disk. Workers of the Loader call it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace pellium::net {

struct Request {
    std::wstring url;
    std::wstring userAgent;
    bool cookies = true;       // send and store cookies
    bool post = false;
    std::string postData;      // sent as it is, with a form content type
    std::uint32_t timeoutMs = 15000;  // for each of resolve, connect, send and receive
    int maxRedirects = 10;
    std::size_t maxBodyBytes = 64u << 20;
};

struct Response {
    bool ok = false;           // a body arrived and the status is not an error
    int status = 0;            // 0 for files and for failures before a status
    std::wstring finalUrl;     // after redirects
    std::wstring contentType;
    std::string body;
    std::wstring error;        // why ok is false, in words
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
