// Requests from script (XMLHttpRequest and fetch): one service per view, with
// its own few worker threads, the view's user agent and cookies, the page
// loads' time-outs and redirect limit, and the same-origin policy with CORS.
// Results and progress reach the user-interface thread as tasks of the view's
// event loop (the PostTask given at construction), one callback a task.
#pragma once

#include "engine/net/Fetch.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pellium::platform {

using Header = std::pair<std::wstring, std::wstring>;

// ---------------------------------------------------------------- checks for the bindings

enum class MethodCheck { Ok, Invalid, Forbidden };
// open()'s and Request's method: not a token is Invalid (XHR: SyntaxError,
// fetch: TypeError); CONNECT, TRACE and TRACK are Forbidden (SecurityError,
// TypeError). DELETE, GET, HEAD, OPTIONS, POST and PUT are upper-cased, any
// other method is kept as written.
MethodCheck NormalizeMethod(std::wstring& method);

// A header name is a token; a value (after NormalizeHeaderValue) has no
// CR, LF or NUL (else SyntaxError / TypeError).
bool IsHeaderName(std::wstring_view name);
bool IsHeaderValue(std::wstring_view value);
// Strips leading and trailing HTTP white space (tab, space, CR, LF).
std::wstring NormalizeHeaderValue(std::wstring_view value);
// Headers script may not set (Host, Cookie, Content-Length, Origin, Referer,
// Proxy-*, Sec-*, ...): setRequestHeader and Headers ignore them silently.
// X-HTTP-Method and its kin are forbidden when they name a forbidden method.
bool IsForbiddenRequestHeader(std::wstring_view name, std::wstring_view value);
// setRequestHeader: a second value of the same name (in any case) joins the
// first with ", ".
void CombineHeader(std::vector<Header>& headers, const std::wstring& name, const std::wstring& value);

// ---------------------------------------------------------------- requests

enum class RequestMode { Cors, SameOrigin, NoCors };
enum class Credentials { Omit, SameOrigin, Include };  // XHR: withCredentials ? Include : SameOrigin
enum class RedirectMode { Follow, Error, Manual };

struct ScriptRequest {
    std::wstring method = L"GET";  // normalised
    std::wstring url;              // absolute: the binding resolves it against the document's base
    std::vector<Header> headers;   // checked, none forbidden
    std::optional<std::string> body;
    std::wstring bodyType;         // sent as Content-Type when the headers name none ("text/plain;charset=UTF-8")
    RequestMode mode = RequestMode::Cors;
    Credentials credentials = Credentials::SameOrigin;
    RedirectMode redirect = RedirectMode::Follow;
    std::uint32_t timeoutMs = 0;   // the whole request (XHR timeout); 0: the page loads' time-outs only
    bool forcePreflight = false;   // XHR with upload listeners
};

enum class ResponseType { Basic, Cors, Opaque, OpaqueRedirect, Error };
enum class Failure { None, Network, Timeout, Abort };

struct ScriptResponse {
    ResponseType type = ResponseType::Error;
    Failure failure = Failure::Network;
    std::wstring error;            // why it failed, as the console shows it
    int status = 0;                // 0 for file:// (as Chromium's XHR) and for failures
    std::wstring statusText;
    std::wstring url;              // after redirects
    bool redirected = false;
    std::vector<Header> headers;   // those script may read, as received
    std::string body;

    // getResponseHeader: every value of the name (any case) joined by ", ".
    std::optional<std::wstring> Header(std::wstring_view name) const;
    // getAllResponseHeaders: lower-case names in sorted order, "name: value\r\n".
    std::wstring AllHeaders() const;
    std::wstring ContentType() const { return Header(L"content-type").value_or(L""); }
};

struct RequestCallbacks {
    // The head has arrived (status and headers; no body yet).
    std::function<void(const ScriptResponse& head)> headers;
    // Body bytes so far and the announced total (0: unknown); at most one a 50 ms.
    std::function<void(std::uint64_t loaded, std::uint64_t total)> progress;
    // The end, whatever it was; never after Abort(), which calls nothing.
    std::function<void(ScriptResponse response)> done;
};

// The view as the requests see it; read when a request starts.
struct RequestContext {
    std::wstring pageUrl;    // the document's address: its origin is the request's
    std::wstring userAgent;
    bool cookies = true;     // the view keeps cookies
};

class RequestService {
public:
    using Id = std::uint32_t;
    using PostTask = std::function<void(std::function<void()>)>;
    // Requests that run at once; the rest wait in order (browsers keep six
    // connections to a host). A request aborted or timed out while its worker
    // waits on the network stops counting at once, and another starts; its
    // worker ends within the page loads' time-outs, and no more than
    // kMaxAbandoned such workers linger.
    static constexpr std::size_t kWorkers = 6;
    static constexpr std::size_t kMaxAbandoned = 32;
    // Requests waiting beyond this many are refused at once with an error.
    static constexpr std::size_t kMaxWaiting = 20000;

    // On the user-interface thread: `post` queues a task of the view's event loop.
    explicit RequestService(PostTask post);
    ~RequestService();  // ends every request without waiting for its worker; calls nothing
    RequestService(const RequestService&) = delete;
    RequestService& operator=(const RequestService&) = delete;

    void SetContext(RequestContext context);
    const RequestContext& Context() const { return context_; }

    // Starts a request; its callbacks run later as tasks, never inside Start.
    Id Start(ScriptRequest request, RequestCallbacks callbacks);
    // Ends a request; none of its callbacks runs afterwards.
    void Abort(Id id);
    // A synchronous request: blocks the calling thread until the end.
    ScriptResponse RunSync(ScriptRequest request);
    // Requests started and not yet ended (their done task not yet run).
    std::size_t Pending() const;
    // Worker threads started and not yet joined.
    std::size_t Workers() const;

    // Waits for the workers of services already gone that were still waiting
    // on the network (a destroyed service never waits for them): before the
    // library goes.
    static void Shutdown();

    struct Core;  // what the workers share; outlives the service until they end

private:
    struct Job;
    struct Live;
    struct Runner;
    void Deliver();
    static LRESULT CALLBACK SinkProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    PostTask post_;
    RequestContext context_;
    HWND sink_ = nullptr;  // a message-only window of the user-interface thread
    std::shared_ptr<Live> live_;
    std::shared_ptr<Core> core_;
    Id next_ = 1;
};

}  // namespace pellium::platform
