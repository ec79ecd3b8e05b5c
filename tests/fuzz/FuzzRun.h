// What every fuzz target shares: the command line, a seeded generator that
// gives the same cases on every machine, the run loop with its time budget, and
// the watch that turns a crash or a hang into a report naming the case.
//
//   target [--seconds N] [--seed S] [--case C]
//
// Case i of a run with seed S has its own seed, CaseSeed(S, i); `--case C`
// runs that one case alone and prints its input, so a failure can be replayed.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace fuzz {

// splitmix64: small, fast and the same everywhere, unlike the standard
// library's distributions, whose results may differ between libraries.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number in [0, bound); bound must be above 0.
    std::size_t Below(std::size_t bound) { return static_cast<std::size_t>(Next() % bound); }
    // The same for bounds past size_t's range on i686 (bit patterns of doubles).
    std::uint64_t Below64(std::uint64_t bound) { return Next() % bound; }
    bool OneIn(std::size_t n) { return Below(n) == 0; }
    std::uint8_t Byte() { return static_cast<std::uint8_t>(Next()); }
    template <class T, std::size_t N>
    const T& Pick(const T (&items)[N])
    {
        return items[Below(N)];
    }

private:
    std::uint64_t state_;
};

inline std::uint64_t CaseSeed(std::uint64_t runSeed, std::uint64_t caseIndex)
{
    return Rng(runSeed ^ (caseIndex * 0xD1B54A32D192ED03ull)).Next();
}

// Bytes as a C string literal would show them: the input of a failing case.
inline std::string Escaped(std::string_view bytes)
{
    std::string out;
    char hex[8];
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n') {
            out += "\\n\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

struct Options {
    double seconds = 10;
    std::uint64_t seed = 1;
    bool single = false;
    std::uint64_t caseSeed = 0;
};

inline bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s needs a value\n", argv[i]);
            return false;
        }
        char* end = nullptr;
        const char* value = argv[++i];
        if (arg == "--seconds") {
            options.seconds = std::strtod(value, &end);
        } else if (arg == "--seed") {
            options.seed = std::strtoull(value, &end, 0);
        } else if (arg == "--case") {
            options.single = true;
            options.caseSeed = std::strtoull(value, &end, 0);
        } else {
            std::fprintf(stderr, "unknown option %s; use --seconds N, --seed S or --case C\n", argv[i - 1]);
            return false;
        }
        if (end == value || *end != '\0' || options.seconds < 0) {
            std::fprintf(stderr, "bad value '%s' for %s\n", value, argv[i - 1]);
            return false;
        }
    }
    return true;
}

// The case being run, for the crash and hang reports; these run on a broken
// stack or another thread, so they only write what is prepared here.
struct CurrentCase {
    std::atomic<std::uint64_t> seed{0};
    std::atomic<std::int64_t> startedMs{-1};  // -1 between cases
    std::string input;                        // set by the case before it runs; raw bytes
    const char* target = "";
};

inline CurrentCase& Current()
{
    static CurrentCase current;
    return current;
}

inline std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline void WriteRaw(const char* text, std::size_t size)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(size), &written, nullptr);
}

inline void ReportCurrent(const char* what)
{
    CurrentCase& c = Current();
    char line[160];
    const int n = std::snprintf(line, sizeof line, "\n%s: %s in case %llu (replay: --case %llu); input:\n", c.target,
                                what, static_cast<unsigned long long>(c.seed.load()),
                                static_cast<unsigned long long>(c.seed.load()));
    WriteRaw(line, static_cast<std::size_t>(n));
    WriteRaw(c.input.data(), c.input.size());
    WriteRaw("\n", 1);
}

inline LONG WINAPI OnCrash(EXCEPTION_POINTERS* info)
{
    char what[64];
    std::snprintf(what, sizeof what, "crash (exception 0x%08lX)",
                  static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode));
    ReportCurrent(what);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

// One case: generate from the case seed, put the input into `input` (before
// running it, for the crash report), run it; returns an empty text when everything held, else what did not.
using CaseFn = std::function<std::string(std::uint64_t caseSeed, std::string& input)>;

// Runs cases until the time is up (or the one case of --case); prints the
// count and what held. Returns the process exit code.
inline int Run(const char* target, int argc, char** argv, const CaseFn& runCase,
               const std::function<std::string()>& summary, std::int64_t hangMs = 10000)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) return 2;
    CurrentCase& current = Current();
    current.target = target;
    SetUnhandledExceptionFilter(OnCrash);
    // A stack overflow needs stack of its own for the report.
    ULONG reserve = 64 * 1024;
    SetThreadStackGuarantee(&reserve);

    std::atomic<bool> done{false};
    std::thread watch([&] {
        while (!done) {
            const std::int64_t started = current.startedMs;
            if (started >= 0 && NowMs() - started > hangMs) {
                ReportCurrent("hang (no result within the time limit)");
                TerminateProcess(GetCurrentProcess(), 4);
            }
            Sleep(50);
        }
    });

    const std::int64_t start = NowMs();
    const auto budgetMs = static_cast<std::int64_t>(options.seconds * 1000);
    std::uint64_t cases = 0;
    std::int64_t slowestMs = 0;
    std::string failure;
    for (std::uint64_t i = 0; failure.empty(); ++i) {
        if (options.single ? i == 1 : (i > 0 && NowMs() - start >= budgetMs)) break;
        const std::uint64_t seed = options.single ? options.caseSeed : CaseSeed(options.seed, i);
        current.seed = seed;
        current.input.clear();
        const std::int64_t caseStart = NowMs();
        current.startedMs = caseStart;
        failure = runCase(seed, current.input);
        current.startedMs = -1;
        slowestMs = std::max(slowestMs, NowMs() - caseStart);
        ++cases;
        if (options.single) std::printf("%s: case %llu input:\n%s\n", target, static_cast<unsigned long long>(seed),
                                        Escaped(current.input).c_str());
    }
    done = true;
    watch.join();

    const double took = static_cast<double>(NowMs() - start) / 1000;
    if (!failure.empty()) {
        std::printf("%s: FAILED in case %llu (run seed %llu; replay: --case %llu)\n  %s\ninput:\n%s\n", target,
                    static_cast<unsigned long long>(current.seed.load()), static_cast<unsigned long long>(options.seed),
                    static_cast<unsigned long long>(current.seed.load()), failure.c_str(),
                    Escaped(current.input).c_str());
        return 1;
    }
    std::printf("%s: %llu cases in %.1f s (seed %llu), slowest case %lld ms; held: %s\n", target,
                static_cast<unsigned long long>(cases), took, static_cast<unsigned long long>(options.seed),
                static_cast<long long>(slowestMs), summary().c_str());
    return 0;
}

}  // namespace fuzz
