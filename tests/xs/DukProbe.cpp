// The benchmark's Duktape: the same calls as XsProbe.c around Duktape as the
// engine builds it today (Debian's duktape.c with the derived configuration),
// so the same scripts run in both engines through one host.
#include "PelliumDuktape.h"

#include <cstdlib>
#include <cstring>

// The derived configuration asks the host whether a script ran too long; the
// benchmark sets no limit.
duk_bool_t PelliumScriptTimedOut(void*)
{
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
    duk_context* ctx = duk_create_heap_default();
    if (ctx) {
        duk_push_c_function(ctx, collect, 0);
        duk_put_global_string(ctx, "gc");
    }
    return ctx;
}

__declspec(dllexport) void ProbeDelete(void* probe)
{
    if (probe)
        duk_destroy_heap(static_cast<duk_context*>(probe));
}

__declspec(dllexport) int ProbeEvaluate(void* probe, const char* source, unsigned, char** text)
{
    auto* ctx = static_cast<duk_context*>(probe);
    const int rc = duk_peval_string(ctx, source);
    *text = copy(duk_safe_to_string(ctx, -1));
    duk_pop(ctx);
    return rc == 0 ? 0 : 1;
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
