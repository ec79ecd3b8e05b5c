// The test DLLs around one build of XS each (XsProbe.c), loaded with
// LoadLibrary and used through an owner per machine.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

namespace xsprobe {

// The DLL's int status is cast straight to this enum, so the order must stay as the DLL numbers
// its codes: 0 is Ok, 1 Exception, 2 TimedOut.
enum class Status { Ok = 0, Exception, TimedOut, OutOfMemory, StackExhausted, Failed };

struct Result {
    // Failed until a call fills it in; text stays empty when the DLL hands back no text.
    Status status = Status::Failed;
    std::string text;
};

class Library {
public:
    // Loads the DLL, then looks up every probe export; a missing one throws with its name, so a
    // Library that exists has all nine function pointers set.
    explicit Library(const wchar_t* file) : module_(LoadLibraryW(file))
    {
        if (!module_)
            throw std::runtime_error("cannot load " + narrow(file));
        bind(create_, "ProbeCreate");
        bind(delete_, "ProbeDelete");
        bind(evaluate_, "ProbeEvaluate");
        bind(runJobs_, "ProbeRunJobs");
        bind(jobsPending_, "ProbeJobsPending");
        bind(jobsQueued_, "ProbeJobsQueuedCount");
        bind(memoryUsed_, "ProbeMemoryUsed");
        bind(free_, "ProbeFree");
        bind(dropHooks_, "ProbeDropStringCacheHooks");
    }
    ~Library() { FreeLibrary(module_); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    class Machine {
    public:
        // Keeps a reference to the Library, which must outlive every Machine made from it. A null
        // probe from ProbeCreate throws here.
        Machine(const Library& library, std::size_t memoryLimit) : library_(library), probe_(library.create_(memoryLimit))
        {
            if (!probe_)
                throw std::runtime_error("cannot create a machine");
        }
        ~Machine() { library_.delete_(probe_); }
        Machine(const Machine&) = delete;
        Machine& operator=(const Machine&) = delete;

        // A time limit of 0 is passed as is; the DLL reads 0 as no deadline.
        Result evaluate(const std::string& source, unsigned timeLimitMs = 0)
        {
            char* text = nullptr;
            Result result;
            result.status = static_cast<Status>(library_.evaluate_(probe_, source.c_str(), timeLimitMs, &text));
            take(text, result);
            return result;
        }
        Result runJobs(unsigned timeLimitMs = 0)
        {
            char* text = nullptr;
            Result result;
            result.status = static_cast<Status>(library_.runJobs_(probe_, timeLimitMs, &text));
            take(text, result);
            return result;
        }
        bool jobsPending() const { return library_.jobsPending_(probe_) != 0; }
        int jobsQueuedCount() const { return library_.jobsQueued_(probe_); }
        std::size_t memoryUsed() const { return library_.memoryUsed_(probe_); }

    private:
        // Copies the DLL's text, then hands the buffer back to ProbeFree, so it is freed by the
        // same module that allocated it. A null buffer leaves the text empty.
        void take(char* text, Result& result)
        {
            if (text) {
                result.text = text;
                library_.free_(text);
            }
        }
        const Library& library_;
        void* probe_;
    };

    // Machine can be neither copied nor moved, so it comes back behind a unique_ptr. A memoryLimit
    // of 0 goes to ProbeCreate unchanged.
    std::unique_ptr<Machine> machine(std::size_t memoryLimit = 0) const { return std::make_unique<Machine>(*this, memoryLimit); }
    bool dropStringCacheHooks(unsigned mask) const { return dropHooks_(mask) != 0; }

private:
    // Keeps only the low byte of each wide character, e.g. L"xs_probe_plain.dll" gives
    // "xs_probe_plain.dll". It is used only for the load error message.
    static std::string narrow(const wchar_t* text)
    {
        std::string out;
        for (; *text; ++text)
            out += static_cast<char>(*text);
        return out;
    }
    template <typename F> void bind(F& function, const char* name)
    {
        // GetProcAddress's result goes through void* before it is cast to the exact pointer type
        // of the export.
        function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
        if (!function)
            throw std::runtime_error(std::string("missing ") + name);
    }

    HMODULE module_;
    void* (*create_)(std::size_t) = nullptr;
    void (*delete_)(void*) = nullptr;
    int (*evaluate_)(void*, const char*, unsigned, char**) = nullptr;
    int (*runJobs_)(void*, unsigned, char**) = nullptr;
    int (*jobsPending_)(void*) = nullptr;
    int (*jobsQueued_)(void*) = nullptr;
    std::size_t (*memoryUsed_)(void*) = nullptr;
    void (*free_)(char*) = nullptr;
    int (*dropHooks_)(unsigned) = nullptr;
};

} // namespace xsprobe
