/*
 * Runs requests that pages start, applying the fetch and CORS rules; free functions validate and
 * normalize methods and headers first. RequestService queues each request as a Job in a Core it
 * shares with worker threads, runs a bounded number at once on their own threads, and a watchdog
 * thread ends those whose time is up. Perform follows redirects itself, one hop at a time, sending
 * a preflight and checking CORS where a hop needs them. Results go through Emit into an inbox that
 * one posted message to a hidden message-only window drains on the user-interface thread, where
 * Deliver hands each call to post_. A service destroyed while workers still block leaves its Core
 * in a graves list that ReapGraves or Shutdown joins later.
 */
#include "engine/platform/Requests.h"

#include "engine/net/Url.h"
#include "engine/platform/Origin.h"

#include <algorithm>
#include <cwctype>
#include <list>

namespace pellium::platform {
namespace {

// The private message that tells the sink window to drain the inbox; values from WM_APP up are
// free for an application's own messages.
constexpr UINT kDeliverMessage = WM_APP + 40;
constexpr wchar_t kSinkClass[] = L"PelliumRequestSink";
constexpr int kMaxRedirects = 10;  // as page loads
// Progress is reported at most once per this interval for each hop.
constexpr auto kProgressEvery = std::chrono::milliseconds(50);

// Folds only ASCII letters; code units at or above 128 stay as they are, so header names match
// without regard to case only within ASCII.
std::wstring Lower(std::wstring_view s) {
    std::wstring out(s);
    for (auto& c : out) c = static_cast<wchar_t>(c < 128 ? std::towlower(c) : c);
    return out;
}

std::wstring Upper(std::wstring_view s) {
    std::wstring out(s);
    for (auto& c : out) c = static_cast<wchar_t>(c < 128 ? std::towupper(c) : c);
    return out;
}

// The token characters of HTTP: digits, ASCII letters and the listed punctuation.
bool TokenChar(wchar_t c) {
    if (c >= L'0' && c <= L'9') return true;
    if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z')) return true;
    return std::wstring_view(L"!#$%&'*+-.^_`|~").find(c) != std::wstring_view::npos;
}

bool IsToken(std::wstring_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), TokenChar); }

bool IsHttpWhitespace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// Splits on commas, trims each item and drops empty ones, so " a, ,b," gives {"a", "b"}. Running
// while start <= size handles a last item with no comma; after the final comma start becomes size
// + 1 and the loop ends.
std::vector<std::wstring> SplitList(std::wstring_view value) {
    std::vector<std::wstring> items;
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t comma = value.find(L',', start);
        if (comma == std::wstring_view::npos) comma = value.size();
        std::wstring item = NormalizeHeaderValue(value.substr(start, comma - start));
        if (!item.empty()) items.push_back(std::move(item));
        start = comma + 1;
    }
    return items;
}

// The pointers aim into headers and hold only while that list is unchanged.
std::vector<const std::wstring*> Values(const net::HeaderList& headers, std::wstring_view name) {
    std::vector<const std::wstring*> out;
    const std::wstring lower = Lower(name);
    for (const auto& [n, v] : headers)
        if (Lower(n) == lower) out.push_back(&v);
    return out;
}

// Joins every value of the name in order with ", ", so values "a" and "b" give "a, b"; nullopt
// means absent, while a present but empty header gives "".
std::optional<std::wstring> Combined(const net::HeaderList& headers, std::wstring_view name) {
    const auto values = Values(headers, name);
    if (values.empty()) return std::nullopt;
    std::wstring out = *values[0];
    for (std::size_t i = 1; i < values.size(); ++i) out += L", " + *values[i];
    return out;
}

bool HasHeader(const std::vector<Header>& headers, std::wstring_view name) {
    const std::wstring lower = Lower(name);
    return std::any_of(headers.begin(), headers.end(), [&](const Header& h) { return Lower(h.first) == lower; });
}

void RemoveHeader(std::vector<Header>& headers, std::wstring_view name) {
    const std::wstring lower = Lower(name);
    std::erase_if(headers, [&](const Header& h) { return Lower(h.first) == lower; });
}

// The methods that never need a preflight.
bool SafelistedMethod(const std::wstring& m) { return m == L"GET" || m == L"HEAD" || m == L"POST"; }

// Control characters except tab, DEL, and the listed delimiters make a value unsafe.
bool CorsUnsafeByte(wchar_t c) {
    return (c < 0x20 && c != L'\t') || c == 0x7F || std::wstring_view(L"\"():<>?@[\\]{}").find(c) != std::wstring_view::npos;
}

// The CORS-safelisted request headers: these need no preflight.
bool SafelistedRequestHeader(const std::wstring& lowerName, const std::wstring& value) {
    // A value longer than 128 code units is never safelisted, whatever its name.
    if (value.size() > 128) return false;
    if (lowerName == L"accept") return std::none_of(value.begin(), value.end(), CorsUnsafeByte);
    if (lowerName == L"accept-language" || lowerName == L"content-language")
        return std::all_of(value.begin(), value.end(), [](wchar_t c) {
            return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                   std::wstring_view(L" *,-.;=").find(c) != std::wstring_view::npos;
        });
    if (lowerName == L"content-type") {
        if (std::any_of(value.begin(), value.end(), CorsUnsafeByte)) return false;
        // The essence is the part before the first ';', lower-cased and trimmed, so "Text/Plain;
        // charset=utf-8" counts as "text/plain".
        std::wstring essence = Lower(value.substr(0, value.find(L';')));
        essence = NormalizeHeaderValue(essence);
        return essence == L"application/x-www-form-urlencoded" || essence == L"multipart/form-data" ||
               essence == L"text/plain";
    }
    return false;
}

// The lower-case names a preflight must ask for, sorted.
std::vector<std::wstring> UnsafeHeaderNames(const std::vector<Header>& headers) {
    std::vector<std::wstring> names;
    std::size_t safelistedSize = 0;
    for (const auto& [name, value] : headers) {
        const std::wstring lower = Lower(name);
        if (SafelistedRequestHeader(lower, value)) {
            safelistedSize += value.size();
        } else if (std::find(names.begin(), names.end(), lower) == names.end()) {
            names.push_back(lower);
        }
    }
    if (safelistedSize > 1024) {
        for (const auto& [name, value] : headers) {
            const std::wstring lower = Lower(name);
            if (std::find(names.begin(), names.end(), lower) == names.end()) names.push_back(lower);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Response headers a cross-origin reader sees without their being exposed.
bool SafelistedResponseHeader(const std::wstring& lower) {
    return lower == L"cache-control" || lower == L"content-language" || lower == L"content-length" ||
           lower == L"content-type" || lower == L"expires" || lower == L"last-modified" || lower == L"pragma";
}

// The CORS check of a response (or a preflight's): empty when it passes, else why not.
std::wstring CorsCheck(const net::HeaderList& headers, const std::wstring& origin, bool include) {
    const auto allow = Values(headers, L"access-control-allow-origin");
    if (allow.empty()) return L"No 'Access-Control-Allow-Origin' header is present on the requested resource.";
    if (allow.size() > 1 || allow[0]->find(L',') != std::wstring::npos)
        return L"The 'Access-Control-Allow-Origin' header contains multiple values, but only one is allowed.";
    const std::wstring& value = *allow[0];
    // The wildcard passes only when the request does not include credentials.
    if (value == L"*" && !include) return {};
    if (value == L"*")
        return L"The value of the 'Access-Control-Allow-Origin' header in the response must not be the wildcard '*' "
               L"when the request's credentials mode is 'include'.";
    // A case-sensitive string comparison with the origin the request sent, which may be "null".
    if (value != origin)
        return L"The 'Access-Control-Allow-Origin' header has a value '" + value +
               L"' that is not equal to the supplied origin.";
    if (include) {
        const auto credentials = Values(headers, L"access-control-allow-credentials");
        // Only the first Access-Control-Allow-Credentials value is read, and it must be exactly
        // "true".
        const std::wstring got = credentials.empty() ? L"" : *credentials[0];
        if (got != L"true")
            return L"The value of the 'Access-Control-Allow-Credentials' header in the response is '" + got +
                   L"' which must be 'true' when the request's credentials mode is 'include'.";
    }
    return {};
}

// Opaque, opaque-redirect and error responses show no headers, and set-cookie headers never
// appear. A Cors response shows the safelisted headers and those named in
// Access-Control-Expose-Headers, or every header when that list holds "*" and credentials are not
// included.
std::vector<Header> VisibleHeaders(const net::HeaderList& headers, ResponseType type, bool include) {
    std::vector<Header> out;
    if (type == ResponseType::Opaque || type == ResponseType::OpaqueRedirect || type == ResponseType::Error) return out;
    std::vector<std::wstring> exposed;
    bool all = false;
    if (type == ResponseType::Cors) {
        if (const auto list = Combined(headers, L"access-control-expose-headers")) {
            for (auto& name : SplitList(*list)) {
                if (name == L"*" && !include) all = true;
                exposed.push_back(Lower(name));
            }
        }
    }
    for (const auto& [name, value] : headers) {
        const std::wstring lower = Lower(name);
        if (lower == L"set-cookie" || lower == L"set-cookie2") continue;  // never for script
        if (type == ResponseType::Cors && !all && !SafelistedResponseHeader(lower) &&
            std::find(exposed.begin(), exposed.end(), lower) == exposed.end())
            continue;
        out.emplace_back(name, value);
    }
    return out;
}

// Builds an error response; the failure kind defaults to a plain network failure.
ScriptResponse NetworkError(std::wstring why, Failure failure = Failure::Network) {
    ScriptResponse r;
    r.type = ResponseType::Error;
    r.failure = failure;
    r.error = std::move(why);
    return r;
}

}  // namespace

// ---------------------------------------------------------------- checks

MethodCheck NormalizeMethod(std::wstring& method) {
    // The token check comes first and the forbidden check ignores case. Only the six listed
    // methods are upper-cased, so "get" becomes "GET" while "patch" keeps its case.
    if (!IsToken(method)) return MethodCheck::Invalid;
    const std::wstring upper = Upper(method);
    if (upper == L"CONNECT" || upper == L"TRACE" || upper == L"TRACK") return MethodCheck::Forbidden;
    for (const wchar_t* known : {L"DELETE", L"GET", L"HEAD", L"OPTIONS", L"POST", L"PUT"})
        if (upper == known) method = upper;
    return MethodCheck::Ok;
}

bool IsHeaderName(std::wstring_view name) { return IsToken(name); }

bool IsHeaderValue(std::wstring_view value) {
    // Rejects NUL, CR, LF and any code unit above 0xFF.
    return std::none_of(value.begin(), value.end(), [](wchar_t c) { return c == 0 || c == L'\r' || c == L'\n' || c > 0xFF; });
}

// Trims HTTP white space at both ends only; white space inside the value stays.
std::wstring NormalizeHeaderValue(std::wstring_view value) {
    std::size_t b = 0, e = value.size();
    while (b < e && IsHttpWhitespace(value[b])) ++b;
    while (e > b && IsHttpWhitespace(value[e - 1])) --e;
    return std::wstring(value.substr(b, e - b));
}

// A name is forbidden by the list, by the "proxy-" or "sec-" prefix, or as a method-override
// header naming a forbidden method; names are compared lower-cased.
bool IsForbiddenRequestHeader(std::wstring_view name, std::wstring_view value) {
    static const wchar_t* const kForbidden[] = {
        L"accept-charset", L"accept-encoding", L"access-control-request-headers", L"access-control-request-method",
        L"connection", L"content-length", L"cookie", L"cookie2", L"date", L"dnt", L"expect", L"host", L"keep-alive",
        L"origin", L"referer", L"set-cookie", L"te", L"trailer", L"transfer-encoding", L"upgrade", L"via",
    };
    const std::wstring lower = Lower(name);
    for (const wchar_t* f : kForbidden)
        if (lower == f) return true;
    if (lower.starts_with(L"proxy-") || lower.starts_with(L"sec-")) return true;
    // For example "X-HTTP-Method-Override: GET, trace" is forbidden, because "trace" normalizes to
    // the forbidden TRACE.
    if (lower == L"x-http-method" || lower == L"x-http-method-override" || lower == L"x-method-override") {
        for (std::wstring m : SplitList(value)) {
            if (NormalizeMethod(m) == MethodCheck::Forbidden) return true;
        }
    }
    return false;
}

// Appends ", value" to the first entry whose name matches without regard to case, keeping that
// entry's spelling of the name; otherwise adds a new entry.
void CombineHeader(std::vector<Header>& headers, const std::wstring& name, const std::wstring& value) {
    const std::wstring lower = Lower(name);
    for (auto& [n, v] : headers) {
        if (Lower(n) == lower) {
            v += L", " + value;
            return;
        }
    }
    headers.emplace_back(name, value);
}

std::optional<std::wstring> ScriptResponse::Header(std::wstring_view name) const { return Combined(headers, name); }

// The std::map sorts by lower-cased name and merges duplicates, so "B: 1", "a: 2", "b: 3" give "a:
// 2\r\nb: 1, 3\r\n".
std::wstring ScriptResponse::AllHeaders() const {
    std::map<std::wstring, std::wstring> byName;
    for (const auto& [name, value] : headers) {
        auto [it, fresh] = byName.emplace(Lower(name), value);
        if (!fresh) it->second += L", " + value;
    }
    std::wstring out;
    for (const auto& [name, value] : byName) out += name + L": " + value + L"\r\n";
    return out;
}

// ---------------------------------------------------------------- the service

struct RequestService::Job {
    // Zero for a synchronous job, which never reaches the callbacks.
    Id id = 0;
    ScriptRequest request;
    RequestContext context;
    bool sync = false;
    // The maximum time point stands for no deadline.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();

    // Guards current, aborted and timedOut. Whoever also holds Core::lock_ takes that lock first
    // (the watchdog, Dispatch, Abort and the destructor), never the other way round.
    std::mutex lock;
    net::CancelToken* current = nullptr;  // the running hop's
    bool aborted = false;
    bool timedOut = false;

    // The flag and the token's cancel happen under one lock, and hop checks the flags under that
    // lock when it registers a token, so a cancel is never missed.
    void Cancel(bool timeout) {
        std::lock_guard guard(lock);
        (timeout ? timedOut : aborted) = true;
        if (current) current->Cancel();
    }
    bool Ended() {
        std::lock_guard guard(lock);
        return aborted || timedOut;
    }
};

// What the user-interface thread holds: the callbacks of the requests under way.
struct RequestService::Live {
    // Touched only on the user-interface thread; delivery tasks hold it weakly, so they find
    // nothing once the service is gone.
    std::map<Id, RequestCallbacks> callbacks;
};

// finished is set under Core::lock_ when the worker is done; runners live in a std::list so their
// addresses survive later emplace and splice calls.
struct RequestService::Runner {
    std::thread thread;
    bool finished = false;
};

// Shared by the service, its workers and the watchdog; lock_ guards every field below.
struct RequestService::Core {
    mutable std::mutex lock_;
    std::condition_variable watch_;
    std::deque<std::shared_ptr<Job>> waiting_;
    std::vector<std::shared_ptr<Job>> running_;
    std::list<Runner> runners_;  // a thread per running request, joined once finished
    std::thread watchdog_;
    bool stopping_ = false;
    HWND sink_ = nullptr;  // null once the service is gone: results are dropped
    // Calls for the user-interface thread, posted to the sink when the first arrives.
    std::vector<std::pair<Id, std::pair<std::function<void(RequestCallbacks&)>, bool>>> inbox_;

    void Dispatch();
    void RunJob(std::shared_ptr<Job> job, Runner* runner);
    void WatchdogLoop();
    void Emit(Id id, std::function<void(RequestCallbacks&)> call, bool last);
    ScriptResponse Perform(Job& job);
    bool AllFinished() const {
        std::lock_guard guard(lock_);
        return std::all_of(runners_.begin(), runners_.end(), [](const Runner& r) { return r.finished; });
    }
    // Takes the runners out under the lock and joins them outside it, since a finishing worker
    // needs lock_ to mark itself finished; it repeats until no runner is left.
    void JoinAll() {
        for (;;) {
            std::list<Runner> runners;
            {
                std::lock_guard guard(lock_);
                runners.splice(runners.end(), runners_);
            }
            if (runners.empty()) return;
            for (auto& r : runners) r.thread.join();
        }
    }
};

namespace {

// Services gone while some of their workers still wait on the network.
std::mutex g_gravesLock;
// A function-local static guarded by g_gravesLock.
std::vector<std::shared_ptr<RequestService::Core>>& Graves() {
    static std::vector<std::shared_ptr<RequestService::Core>> graves;
    return graves;
}

// Moves the cores whose runners have all finished out of the graves under the lock and joins their
// threads outside it; dropping done then releases this list's references to them.
void ReapGraves() {
    std::vector<std::shared_ptr<RequestService::Core>> done;
    {
        std::lock_guard guard(g_gravesLock);
        std::erase_if(Graves(), [&](const std::shared_ptr<RequestService::Core>& c) {
            if (!c->AllFinished()) return false;
            done.push_back(c);
            return true;
        });
    }
    for (auto& c : done) c->JoinAll();
}

}  // namespace

// Joins every buried core whether its workers have finished or not, so it can block until a
// blocked network call returns.
void RequestService::Shutdown() {
    std::vector<std::shared_ptr<Core>> all;
    {
        std::lock_guard guard(g_gravesLock);
        all.swap(Graves());
    }
    for (auto& c : all) c->JoinAll();
}

// Finds the module holding this code from SinkProc's address without changing its reference count.
// The message-only window receives posted messages on the thread that creates it, and SinkProc
// finds this service through its GWLP_USERDATA.
RequestService::RequestService(PostTask post)
    : post_(std::move(post)), live_(std::make_shared<Live>()), core_(std::make_shared<Core>()) {
    ReapGraves();
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&SinkProc), &module);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = SinkProc;
    wc.hInstance = module;
    wc.lpszClassName = kSinkClass;
    RegisterClassExW(&wc);  // fails harmlessly when another service registered it
    sink_ = CreateWindowExW(0, kSinkClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
    if (sink_) SetWindowLongPtrW(sink_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    core_->sink_ = sink_;
}

// The order matters: stop dispatching, silence Emit and cancel running jobs under the lock, wake
// and join the watchdog, join or bury the workers, then detach and destroy the window.
RequestService::~RequestService() {
    std::thread watchdog;
    {
        std::lock_guard guard(core_->lock_);
        core_->stopping_ = true;
        core_->sink_ = nullptr;
        // Marked as aborted, so their workers emit nothing when they return.
        for (auto& job : core_->running_) job->Cancel(false);
        core_->waiting_.clear();
        // Moved out so the join runs without lock_, which the watchdog's loop needs in order to
        // wake and see stopping_.
        watchdog = std::move(core_->watchdog_);
    }
    core_->watch_.notify_all();
    if (watchdog.joinable()) watchdog.join();
    // A worker may wait on the network until the loads' time-outs (a blocked
    // WinHTTP call does not always end when its session is closed): the user
    // never waits for it. Its core stays until it ends.
    if (core_->AllFinished()) {
        core_->JoinAll();
    } else {
        std::lock_guard guard(g_gravesLock);
        Graves().push_back(core_);
    }
    ReapGraves();
    if (sink_) {
        // Cleared first, so a deliver message still queued for the window finds no service.
        SetWindowLongPtrW(sink_, GWLP_USERDATA, 0);
        DestroyWindow(sink_);
    }
    live_.reset();  // tasks still queued in the view find nothing to call
}

void RequestService::SetContext(RequestContext context) { context_ = std::move(context); }

// Counts the requests whose callbacks are still registered: not yet ended and not aborted.
std::size_t RequestService::Pending() const { return live_->callbacks.size(); }

std::size_t RequestService::Workers() const {
    std::lock_guard guard(core_->lock_);
    return core_->runners_.size();
}

// Ids skip zero when the counter wraps. The callbacks are registered before queuing, so even a
// refusal reaches done, though later through the inbox and never inside Start. The watchdog starts
// with the first request that has a time limit.
RequestService::Id RequestService::Start(ScriptRequest request, RequestCallbacks callbacks) {
    const Id id = next_++;
    if (next_ == 0) next_ = 1;
    live_->callbacks[id] = std::move(callbacks);
    auto job = std::make_shared<Job>();
    job->id = id;
    job->request = std::move(request);
    job->context = context_;
    // A timeoutMs of zero means no deadline.
    if (job->request.timeoutMs)
        job->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(job->request.timeoutMs);
    bool refused = false;
    {
        std::lock_guard guard(core_->lock_);
        if (core_->waiting_.size() >= kMaxWaiting || core_->stopping_) {
            refused = true;
        } else {
            core_->waiting_.push_back(job);
            if (job->request.timeoutMs && !core_->watchdog_.joinable())
                core_->watchdog_ = std::thread([c = core_.get()] { c->WatchdogLoop(); });
        }
    }
    if (refused) {
        auto r = std::make_shared<ScriptResponse>(
            NetworkError(L"too many requests at once (more than " + std::to_wstring(kMaxWaiting) + L" waiting)"));
        core_->Emit(id, [r](RequestCallbacks& cb) { if (cb.done) cb.done(std::move(*r)); }, true);
        return id;
    }
    // Wakes the watchdog so its next wake time takes in this request's deadline.
    core_->watch_.notify_all();
    core_->Dispatch();
    return id;
}

// Erasing the callbacks first makes any delivery already queued for id find nothing. A waiting job
// is dropped; a running one is cancelled as aborted, so its worker emits nothing, and Dispatch can
// fill the place it frees.
void RequestService::Abort(Id id) {
    live_->callbacks.erase(id);
    {
        std::lock_guard guard(core_->lock_);
        std::erase_if(core_->waiting_, [id](const std::shared_ptr<Job>& j) { return j->id == id; });
        for (auto& job : core_->running_)
            if (job->id == id) job->Cancel(false);
    }
    core_->Dispatch();
}

// Starts waiting requests while fewer than kWorkers run (abandoned ones not
// counted), and joins the threads of those that have finished.
void RequestService::Core::Dispatch() {
    // Finished runners are moved out under the lock and joined after it is released.
    std::list<Runner> finished;
    {
        std::lock_guard guard(lock_);
        for (auto it = runners_.begin(); it != runners_.end();) {
            auto next = std::next(it);
            // A runner calling in here is finished but cannot join itself: the next call reaps it.
            if (it->finished && it->thread.get_id() != std::this_thread::get_id())
                finished.splice(finished.end(), runners_, it);
            it = next;
        }
        std::size_t active = 0;
        // Only asynchronous jobs that have not ended take a place, so an aborted or timed-out job
        // still blocked on the network frees its place; runners_.size() still caps the threads at
        // kWorkers + kMaxAbandoned.
        for (auto& job : running_) active += !job->sync && !job->Ended();
        while (!stopping_ && !waiting_.empty() && active < kWorkers && runners_.size() < kWorkers + kMaxAbandoned) {
            auto job = waiting_.front();
            waiting_.pop_front();
            running_.push_back(job);
            ++active;
            Runner& runner = runners_.emplace_back();
            // The lambda keeps a pointer to its Runner, which stays valid because runners_ is a
            // std::list.
            runner.thread = std::thread([this, job, r = &runner] { RunJob(job, r); });
        }
    }
    for (auto& r : finished) r.thread.join();
}

// Runs on the calling thread and returns its result directly. The job enters running_ only when it
// has a time limit, so the watchdog can cancel it; Dispatch does not count sync jobs, and the
// watchdog reports nothing for them.
ScriptResponse RequestService::RunSync(ScriptRequest request) {
    auto job = std::make_shared<Job>();
    job->sync = true;
    job->request = std::move(request);
    job->context = context_;
    if (job->request.timeoutMs) {
        job->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(job->request.timeoutMs);
        std::lock_guard guard(core_->lock_);
        core_->running_.push_back(job);
        if (!core_->watchdog_.joinable()) core_->watchdog_ = std::thread([c = core_.get()] { c->WatchdogLoop(); });
    }
    core_->watch_.notify_all();
    ScriptResponse r = core_->Perform(*job);
    std::lock_guard guard(core_->lock_);
    // Harmless when the job was never added.
    std::erase(core_->running_, job);
    return r;
}

// The job leaves running_ and is checked for an end inside one locked block, so the watchdog can
// no longer report it afterwards: exactly one of them reports a timed-out job.
void RequestService::Core::RunJob(std::shared_ptr<Job> job, Runner* runner) {
    auto response = std::make_shared<ScriptResponse>(Perform(*job));
    bool ended;
    {
        std::lock_guard guard(lock_);
        std::erase(running_, job);
        ended = job->Ended();  // an abort calls nothing; a time-out was reported when it came
    }
    if (!ended) Emit(job->id, [response](RequestCallbacks& cb) { if (cb.done) cb.done(std::move(*response)); }, true);
    {
        std::lock_guard guard(lock_);
        // Set only after the last Emit, so another thread's Dispatch may now join this thread;
        // this thread's own Dispatch leaves it for a later call.
        runner->finished = true;
    }
    Dispatch();
}

// Ends requests whose time is up: a running one through its hop's cancel
// token, a waiting one at once.
void RequestService::Core::WatchdogLoop() {
    // Holds lock_ except while reporting, and sleeps until the earliest deadline or a notify from
    // Start, RunSync or the destructor.
    std::unique_lock guard(lock_);
    while (!stopping_) {
        const auto now = std::chrono::steady_clock::now();
        auto next = std::chrono::steady_clock::time_point::max();
        std::vector<std::shared_ptr<Job>> expired;
        for (auto& job : running_) {
            if (job->deadline <= now) {
                if (!job->Ended()) {
                    // A sync job is cancelled too, but RunSync returns the time-out from Perform
                    // itself.
                    job->Cancel(true);
                    if (!job->sync) expired.push_back(job);  // reported now, not when its worker gives up
                }
            } else {
                next = std::min(next, job->deadline);
            }
        }
        std::erase_if(waiting_, [&](const std::shared_ptr<Job>& j) {
            if (j->deadline > now) {
                next = std::min(next, j->deadline);
                return false;
            }
            expired.push_back(j);
            return true;
        });
        if (!expired.empty()) {
            // Released because Emit and Dispatch take lock_ themselves; after reporting, the loop
            // scans again at once.
            guard.unlock();
            for (auto& j : expired) {
                auto r = std::make_shared<ScriptResponse>(NetworkError(
                    L"timed out after " + std::to_wstring(j->request.timeoutMs) + L" ms", Failure::Timeout));
                Emit(j->id, [r](RequestCallbacks& cb) { if (cb.done) cb.done(std::move(*r)); }, true);
            }
            Dispatch();  // the time-out freed a place
            guard.lock();
            continue;
        }
        if (next == std::chrono::steady_clock::time_point::max())
            watch_.wait(guard);
        else
            watch_.wait_until(guard, next);
    }
}

// Returns without queuing once sink_ is cleared. A message is posted only when the inbox was
// empty, since Deliver swaps out the whole inbox at once.
void RequestService::Core::Emit(Id id, std::function<void(RequestCallbacks&)> call, bool last) {
    HWND sink = nullptr;
    {
        std::lock_guard guard(lock_);
        if (!sink_) return;  // the service is gone
        if (inbox_.empty()) sink = sink_;
        inbox_.push_back({id, {std::move(call), last}});
    }
    // One message stands for the whole inbox: ten thousand requests never fill the thread's message queue.
    if (sink) PostMessageW(sink, kDeliverMessage, 0, 0);
}

// Runs on the user-interface thread from SinkProc, handing each inbox call to post_ in arrival
// order as its own task.
void RequestService::Deliver() {
    decltype(core_->inbox_) calls;
    {
        std::lock_guard guard(core_->lock_);
        calls.swap(core_->inbox_);
    }
    std::weak_ptr<Live> weak = live_;
    for (auto& [id, entry] : calls) {
        post_([weak, id = id, call = std::move(entry.first), last = entry.second] {
            const auto live = weak.lock();
            if (!live) return;
            const auto it = live->callbacks.find(id);
            if (it == live->callbacks.end()) return;  // aborted
            if (last) {
                // The last call moves the callbacks out and erases the entry before calling, so
                // the callback may start or abort requests freely and Pending drops by one.
                RequestCallbacks callbacks = std::move(it->second);
                live->callbacks.erase(it);
                call(callbacks);
            } else {
                // A copy: the callback may abort its own request (XHR's abort() from readystatechange).
                RequestCallbacks callbacks = it->second;
                call(callbacks);
            }
        });
    }
}

LRESULT CALLBACK RequestService::SinkProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kDeliverMessage) {
        // Once the destructor has cleared the user data, a late message does nothing.
        if (auto* self = reinterpret_cast<RequestService*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) self->Deliver();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---------------------------------------------------------------- one request

ScriptResponse RequestService::Core::Perform(Job& job) {
    // Each pass of the loop below is one hop; url, method, headers and body change as redirects
    // are followed.
    const ScriptRequest& req = job.request;
    const std::wstring pageOrigin = OriginOf(job.context.pageUrl);
    const bool include = req.credentials == Credentials::Include;
    std::wstring url = req.url;
    std::wstring method = req.method;
    std::vector<Header> headers = req.headers;
    std::optional<std::string> body = req.body;
    // GET and HEAD never send a body.
    if (method == L"GET" || method == L"HEAD") body.reset();
    // The body's type becomes Content-Type only when the page gave none.
    if (body && !req.bodyType.empty() && !HasHeader(headers, L"content-type"))
        headers.emplace_back(L"Content-Type", req.bodyType);
    if (!HasHeader(headers, L"accept")) headers.emplace_back(L"Accept", L"*/*");
    bool tainted = false;  // a cross-origin redirect made the request's origin "null"
    bool redirected = false;

    // A time-out wins over an abort when both are set.
    const auto ended = [&]() -> std::optional<ScriptResponse> {
        std::lock_guard guard(job.lock);
        if (job.timedOut)
            return NetworkError(L"timed out after " + std::to_wstring(req.timeoutMs) + L" ms", Failure::Timeout);
        if (job.aborted) return NetworkError(L"aborted", Failure::Abort);
        return std::nullopt;
    };
    // One request and its response through the loader's fetch, cancellable from other threads.
    const auto hop = [&](net::Request& nr) {
        // The cancel token cannot always break a blocked WinHTTP call: the
        // request's own time limit bounds each of its waits too.
        if (req.timeoutMs) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(job.deadline -
                                                                                    std::chrono::steady_clock::now());
            // For example 300 ms left and a hop limit of 30000 gives 300; a deadline already past
            // gives 1.
            nr.timeoutMs = static_cast<std::uint32_t>(std::clamp<long long>(left.count(), 1, nr.timeoutMs));
        }
        net::CancelToken token;
        {
            std::lock_guard guard(job.lock);
            // A job that ended before the token was registered cancels it at once.
            job.current = &token;
            if (job.aborted || job.timedOut) token.Cancel();
        }
        net::Response r = net::Fetch(nr, &token);
        std::lock_guard guard(job.lock);
        // Cleared under the lock before the token goes out of scope, so Cancel never reaches a
        // destroyed token.
        job.current = nullptr;
        return r;
    };
    const auto blocked = [&](const std::wstring& why) {
        // Pages loaded from files are reported with origin "null", as the Origin header sends it.
        return NetworkError(L"Access to " + req.url + L" from origin '" +
                            (pageOrigin == L"file://" ? std::wstring(L"null") : pageOrigin) +
                            L"' has been blocked by CORS policy: " + why);
    };

    for (int redirects = 0;; ++redirects) {
        if (auto e = ended()) return *e;
        const net::UrlKind kind = net::KindOf(url);
        if (kind == net::UrlKind::Other) return NetworkError(L"unsupported address " + url);
        const std::wstring target = OriginOf(url);
        const bool same = !tainted && pageOrigin != L"null" && target == pageOrigin;
        const std::wstring origin = tainted || pageOrigin == L"file://" ? std::wstring(L"null") : pageOrigin;

        if (kind == net::UrlKind::File) {
            // Only file pages read files, and only by GET.
            if (pageOrigin != L"file://" || redirected)
                return NetworkError(L"a page from " + pageOrigin + L" may not read " + url);
            if (method != L"GET" && method != L"HEAD") return NetworkError(L"a file is read by GET only: " + url);
            net::Request nr;
            nr.url = url;
            net::Response r = hop(nr);
            if (auto e = ended()) return *e;
            if (!r.received) return NetworkError(r.error);
            ScriptResponse out;
            out.type = ResponseType::Basic;
            out.failure = Failure::None;
            out.url = r.finalUrl;
            out.headers.emplace_back(L"Content-Type", r.contentType);
            // Content-Length gives the file's full size even for HEAD, which gets no body.
            out.headers.emplace_back(L"Content-Length", std::to_wstring(r.body.size()));
            if (method != L"HEAD") out.body = std::move(r.body);
            return out;
        }

        if (!same && req.mode == RequestMode::SameOrigin)
            return NetworkError(L"the request to " + url + L" is not same-origin (mode \"same-origin\")");
        // A preflight asks the other origin first when the request is not a simple one.
        if (!same && req.mode == RequestMode::Cors) {
            const auto unsafe = UnsafeHeaderNames(headers);
            // A preflight is needed when forced, for a method other than GET, HEAD or POST, or
            // when any header is not safelisted.
            if (req.forcePreflight || !SafelistedMethod(method) || !unsafe.empty()) {
                net::Request pre;
                pre.url = url;
                pre.userAgent = job.context.userAgent;
                pre.cookies = false;
                pre.method = L"OPTIONS";
                // The preflight follows no redirect, so a redirect response fails the check for an
                // ok status.
                pre.followRedirects = false;
                pre.headers = {{L"Accept", L"*/*"}, {L"Origin", origin}, {L"Access-Control-Request-Method", method}};
                if (!unsafe.empty()) {
                    std::wstring list;
                    for (const auto& n : unsafe) list += (list.empty() ? L"" : L",") + n;
                    pre.headers.emplace_back(L"Access-Control-Request-Headers", list);
                }
                net::Response p = hop(pre);
                if (auto e = ended()) return *e;
                if (!p.received) return NetworkError(p.error);
                const std::wstring prefix = L"Response to preflight request doesn't pass access control check: ";
                // The CORS check of the preflight comes before its status check.
                if (std::wstring why = CorsCheck(p.headers, origin, include); !why.empty()) return blocked(prefix + why);
                if (p.status < 200 || p.status > 299) return blocked(prefix + L"It does not have HTTP ok status.");
                const auto methods = SplitList(Combined(p.headers, L"access-control-allow-methods").value_or(L""));
                const auto allowed = SplitList(Combined(p.headers, L"access-control-allow-headers").value_or(L""));
                // A "*" in the allowed methods counts only without credentials; the method is
                // compared with its case as normalized.
                const bool anyMethod = !include && std::find(methods.begin(), methods.end(), L"*") != methods.end();
                if (!SafelistedMethod(method) && !anyMethod &&
                    std::find(methods.begin(), methods.end(), method) == methods.end())
                    return blocked(L"Method " + method +
                                   L" is not allowed by Access-Control-Allow-Methods in preflight response.");
                bool anyHeader = false;
                std::vector<std::wstring> allowedLower;
                for (const auto& h : allowed) {
                    if (h == L"*" && !include) anyHeader = true;
                    allowedLower.push_back(Lower(h));
                }
                for (const auto& n : unsafe) {
                    const bool listed = std::find(allowedLower.begin(), allowedLower.end(), n) != allowedLower.end();
                    // Header names are compared lower-cased; "*" never covers authorization.
                    if (!listed && !(anyHeader && n != L"authorization"))
                        return blocked(L"Request header field " + n +
                                       L" is not allowed by Access-Control-Allow-Headers in preflight response.");
                }
            }
        }

        net::Request nr;
        nr.url = url;
        nr.userAgent = job.context.userAgent;
        // Cookies go only when the context allows them and credentials are included, or when the
        // mode is same-origin and the target is the page's origin.
        nr.cookies = job.context.cookies && (include || (req.credentials == Credentials::SameOrigin && same));
        nr.method = method;
        nr.headers = headers;
        if (!same && req.mode == RequestMode::Cors) nr.headers.emplace_back(L"Origin", origin);
        else if (method != L"GET" && method != L"HEAD") nr.headers.emplace_back(L"Origin", origin);
        if (body) nr.postData = *body;
        // Redirects come back to this loop so each hop gets its own origin, CORS and method
        // handling.
        nr.followRedirects = false;
        const ResponseType type = same ? ResponseType::Basic
                                  : req.mode == RequestMode::NoCors ? ResponseType::Opaque
                                                                     : ResponseType::Cors;
        const bool emits = !job.sync;
        const Id id = job.id;
        std::wstring corsWhy;  // the response's CORS check failed
        // The CORS failure is kept in corsWhy, so the result after the hop reports it as blocked.
        // The head is emitted as a non-final call for asynchronous, non-opaque requests.
        nr.onHead = [&, type, emits, id](const net::Response& head, std::wstring& error) {
            if (type == ResponseType::Cors) {
                corsWhy = CorsCheck(head.headers, origin, include);
                if (!corsWhy.empty()) {
                    error = corsWhy;
                    return false;
                }
            }
            if (emits && type != ResponseType::Opaque) {
                auto h = std::make_shared<ScriptResponse>();
                h->type = type;
                h->failure = Failure::None;
                h->status = head.status;
                h->statusText = head.statusText;
                h->url = url;
                h->redirected = redirected;
                h->headers = VisibleHeaders(head.headers, type, include);
                Emit(id, [h](RequestCallbacks& cb) { if (cb.headers) cb.headers(*h); }, false);
            }
            return true;
        };
        auto lastProgress = std::chrono::steady_clock::time_point{};
        // Throttled per hop: calls at 0, 20 and 60 ms emit the first and the third, since
        // lastProgress starts at the clock's epoch.
        nr.onProgress = [&, emits, id](std::uint64_t loaded, std::uint64_t total) {
            const auto now = std::chrono::steady_clock::now();
            if (!emits || type == ResponseType::Opaque || now - lastProgress < kProgressEvery) return;
            lastProgress = now;
            Emit(id, [loaded, total](RequestCallbacks& cb) { if (cb.progress) cb.progress(loaded, total); }, false);
        };
        net::Response r = hop(nr);
        if (auto e = ended()) return *e;
        // Checked before received, since a head refused by onHead is reported as blocked, not as a
        // network failure.
        if (!corsWhy.empty()) return blocked(corsWhy);
        if (!r.received) {
            return NetworkError(r.error.empty() ? L"the request to " + url + L" failed" : r.error);
        }

        if (!r.location.empty()) {
            if (req.redirect == RedirectMode::Error) return NetworkError(L"the request to " + url + L" was redirected");
            if (req.redirect == RedirectMode::Manual) {
                ScriptResponse out;
                out.type = ResponseType::OpaqueRedirect;
                out.failure = Failure::None;
                out.url = url;
                return out;
            }
            // The counter starts at zero, so ten redirects are followed and an eleventh location
            // fails.
            if (redirects >= kMaxRedirects)
                return NetworkError(L"too many redirects (more than " + std::to_wstring(kMaxRedirects) + L")");
            // A redirect reached by a cross-origin CORS request must pass the CORS check itself.
            if (type == ResponseType::Cors) {
                if (std::wstring why = CorsCheck(r.headers, origin, include); !why.empty()) return blocked(why);
            }
            const std::wstring next = r.location;
            const net::UrlKind nextKind = net::KindOf(next);
            if (nextKind != net::UrlKind::Http && nextKind != net::UrlKind::Https)
                return NetworkError(L"the redirect from " + url + L" to " + next + L" is refused");
            // Leaving a hop whose origin is not the page's for another origin taints the chain.
            // From a page on a.com, a.com to b.com stays untainted, but b.com to c.com, or back to
            // a.com, sends Origin "null" from then on.
            if (OriginOf(next) != target && !(pageOrigin != L"null" && !tainted && target == pageOrigin)) tainted = true;
            // Authorization is dropped whenever a redirect changes origin.
            if (OriginOf(next) != target) RemoveHeader(headers, L"authorization");
            // 301 and 302 turn POST into GET, and 303 turns any method but GET or HEAD into GET,
            // dropping the body and its content headers; 307 and 308 keep both.
            if (((r.status == 301 || r.status == 302) && method == L"POST") ||
                (r.status == 303 && method != L"GET" && method != L"HEAD")) {
                method = L"GET";
                body.reset();
                for (const wchar_t* h : {L"content-type", L"content-encoding", L"content-language", L"content-location"})
                    RemoveHeader(headers, h);
            }
            url = next;
            redirected = true;
            continue;
        }

        ScriptResponse out;
        out.type = type;
        out.failure = Failure::None;
        out.url = url;
        out.redirected = redirected;
        // An opaque response keeps only its type, url and redirected flag: no status, headers or
        // body.
        if (type != ResponseType::Opaque) {
            out.status = r.status;
            out.statusText = r.statusText;
            out.headers = VisibleHeaders(r.headers, type, include);
            out.body = std::move(r.body);
        }
        return out;
    }
}

}  // namespace pellium::platform
