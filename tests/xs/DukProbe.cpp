// The benchmark's Duktape: the same calls as XsProbe.c around Duktape as the
// engine builds it today (Debian's duktape.c with the derived configuration),
// so the same scripts run in both engines through one host.
#include "PelliumDuktape.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

// Per heap: the deadline of the running evaluation (0 for none).
struct Heap {
    duk_context* ctx = nullptr;
    ULONGLONG deadline = 0;
    bool timedOut = false;
};

} // namespace

// The derived configuration asks the host whether a script ran too long.
duk_bool_t PelliumScriptTimedOut(void* udata)
{
    auto* heap = static_cast<Heap*>(udata);
    if (heap && heap->deadline && GetTickCount64() > heap->deadline) {
        heap->timedOut = true;
        return 1;
    }
    return 0;
}

namespace {

char* copy(const char* text)
{
    const std::size_t size = std::strlen(text) + 1;
    char* out = static_cast<char*>(std::malloc(size));
    if (out)
        std::memcpy(out, text, size);
    return out;
}

duk_ret_t collect(duk_context* ctx)
{
    duk_gc(ctx, 0);
    return 0;
}

} // namespace

extern "C" {

__declspec(dllexport) void* ProbeCreate(std::size_t)
{
    auto* heap = new Heap;
    heap->ctx = duk_create_heap(nullptr, nullptr, nullptr, heap, nullptr);
    if (!heap->ctx) {
        delete heap;
        return nullptr;
    }
    duk_push_c_function(heap->ctx, collect, 0);
    duk_put_global_string(heap->ctx, "gc");
    return heap;
}

__declspec(dllexport) void ProbeDelete(void* probe)
{
    if (auto* heap = static_cast<Heap*>(probe)) {
        duk_destroy_heap(heap->ctx);
        delete heap;
    }
}

// Status codes as PelliumXs.h numbers them: 0 done, 1 threw, 2 timed out.
__declspec(dllexport) int ProbeEvaluate(void* probe, const char* source, unsigned timeLimitMs, char** text)
{
    auto* heap = static_cast<Heap*>(probe);
    heap->timedOut = false;
    heap->deadline = timeLimitMs ? GetTickCount64() + timeLimitMs : 0;
    const int rc = duk_peval_string(heap->ctx, source);
    heap->deadline = 0;
    *text = copy(duk_safe_to_string(heap->ctx, -1));
    duk_pop(heap->ctx);
    return heap->timedOut ? 2 : rc == 0 ? 0 : 1;
}

__declspec(dllexport) int ProbeRunJobs(void*, unsigned, char** text)
{
    *text = nullptr;
    return 0;
}

__declspec(dllexport) int ProbeJobsPending(void*)
{
    return 0;
}

__declspec(dllexport) int ProbeJobsQueuedCount(void*)
{
    return 0;
}

__declspec(dllexport) std::size_t ProbeMemoryUsed(void*)
{
    return 0;
}

__declspec(dllexport) void ProbeFree(char* text)
{
    std::free(text);
}

__declspec(dllexport) int ProbeDropStringCacheHooks(unsigned)
{
    return 0;
}
}
