// XS as the engine builds it: the string offset cache of our patch against XS
// as published, and what the platform file promises the engine (time limit,
// stack, memory bound, promise jobs). Each build of XS is in a DLL of its own
// (XsProbe.c), so both run in this one program.
#include "XsProbe.h"
#include "XsTestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using xsprobe::Library;
using xsprobe::Status;

const Library& patched()
{
    static const Library library(L"xs_probe_patched.dll");
    return library;
}

const Library& published()
{
    static const Library library(L"xs_probe_plain.dll");
    return library;
}

std::string readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in || text.str().empty())
        throw std::runtime_error(std::string("cannot read ") + path);
    return text.str();
}

const std::string& stringWorkload()
{
    static const std::string text = readFile(XS_TEST_DIR "/strings.js");
    return text;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Where two outputs part, for the failure message.
std::string firstDifference(const std::string& ours, const std::string& theirs)
{
    const auto a = lines(ours);
    const auto b = lines(theirs);
    for (std::size_t i = 0; i < a.size() || i < b.size(); ++i) {
        const std::string x = i < a.size() ? a[i] : "(none)";
        const std::string y = i < b.size() ? b[i] : "(none)";
        if (x != y)
            return "line " + std::to_string(i + 1) + ": patched \"" + x.substr(0, 300) + "\", published \"" + y.substr(0, 300) + "\"";
    }
    return "no difference";
}

std::string shortText(const std::string& text)
{
    return text.substr(0, 400);
}

// The published engine's own answers are right for these (they are
// Chromium's too): the defines the build uses give UTF-16 lengths.
TEST(XsStrings, BasicAnswersInBothBuilds)
{
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"'\\u{1F600}'.length", "2"},
        {"'a\\u{1F600}b'.charCodeAt(1) + ',' + 'a\\u{1F600}b'.codePointAt(1) + ',' + 'a\\u{1F600}b'.charCodeAt(3)", "55357,128512,98"},
        {"'\\ud800x'.length + ',' + '\\ud800x'.charCodeAt(0)", "2,55296"},
        {"'a\\0b'.length + ',' + 'a\\0b'.indexOf('b')", "3,2"},
        {"'\\u00e9'.repeat(100).indexOf('\\u00e9', 50) + ',' + 'x'.repeat(100).lastIndexOf('x', 70)", "50,70"},
        {"[...'a\\u{1F600}\\ud800'].length", "3"},
        {"/(?<=\\u00e9)x/u.exec('\\u00e9\\u00e9x').index", "2"},
        {"Math.clz32(1) + ',' + Math.clz32(0x80000000) + ',' + Math.clz32(0)", "31,0,32"},
        {"[1/0, -1/0, 0/0, 5e-324, -0].map(String).join() + ',' + Object.is(-0 * 1, -0)", "Infinity,-Infinity,NaN,5e-324,0,true"},
    };
    for (const Library* library : {&patched(), &published()}) {
        auto machine = library->machine();
        for (const auto& c : cases) {
            const auto result = machine->evaluate(c.script);
            EXPECT_EQ(result.status, Status::Ok) << c.script << ": " << result.text;
            EXPECT_EQ(result.text, c.expected) << c.script << (library == &patched() ? " (patched)" : " (published)");
        }
    }
}

// Every string operation on random strings of every kind of character,
// interleaved with allocation and compacting collections: the patched engine
// must answer as the published one does.
TEST(XsStrings, PatchedMatchesPublishedOnRandomStrings)
{
    for (const int seed : {1, 2, 3, 4, 5}) {
        const std::string script = stringWorkload() + "\nrun(" + std::to_string(seed) + ", 30)";
        auto ours = patched().machine();
        auto theirs = published().machine();
        const auto t0 = std::chrono::steady_clock::now();
        const auto a = ours->evaluate(script);
        const auto t1 = std::chrono::steady_clock::now();
        const auto b = theirs->evaluate(script);
        const auto t2 = std::chrono::steady_clock::now();
        const auto ms = [](auto d) { return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); };
        std::printf("seed %d: %zu results, patched %lld ms, published %lld ms\n", seed, lines(a.text).size(), ms(t1 - t0), ms(t2 - t1));
        ASSERT_EQ(a.status, Status::Ok) << shortText(a.text);
        ASSERT_EQ(b.status, Status::Ok) << shortText(b.text);
        EXPECT_GT(lines(b.text).size(), 30u * 100) << "seed " << seed;
        EXPECT_TRUE(a.text == b.text) << "seed " << seed << ": " << firstDifference(a.text, b.text);
    }
}

// Each invalidation of the cache, left out, gives wrong answers: the scenario
// of each makes the bytes at a remembered address change.

// A string that dies and, compacted, another of the same byte size but
// another length moves to its address.
const char* const movedByCollection = R"(
  const out = new Float64Array(600);
  let k = 0;
  for (let round = 0; round < 100; round++) {
    const n = 100 + round * 37;
    let a = (round & 1 ? '\u00e9' : 'ab').repeat(n);
    out[k++] = a.length + a.charCodeAt(n >> 1);
    let b = (round & 1 ? 'ab' : '\u00e9').repeat(n);
    a = null;
    gc();
    out[k++] = b.length;
    out[k++] = b.charCodeAt(n >> 1);
    out[k++] = b.indexOf('b') + b.lastIndexOf('\u00e9');
  }
  out.slice(0, k).join();
)";

std::string collectionScenario(const Library& library)
{
    auto machine = library.machine();
    const auto result = machine->evaluate(movedByCollection);
    EXPECT_EQ(result.status, Status::Ok) << result.text;
    return result.text;
}

// Machines made one after the other, each with a string of the same byte
// size at the same place in its first block: a machine's blocks are often
// where an earlier one's were. Which earlier one depends on the allocator,
// so the kinds of string change in a pattern that puts a different kind
// at each distance.
std::string nextMachineScenario(const Library& library)
{
    const char* const script = R"(
      const s = (globalThis.kind ? '\u00e9' : 'ab').repeat(5000);
      [s.length, s.charCodeAt(2500), s.indexOf('b'), s.lastIndexOf('\u00e9'), s.slice(4000, 4010).length].join();
    )";
    const int kinds[] = {0, 0, 1, 1, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 1, 0};
    std::string out;
    for (const int kind : kinds) {
        auto machine = library.machine();
        EXPECT_EQ(machine->evaluate("globalThis.kind = " + std::to_string(kind)).status, Status::Ok);
        const auto result = machine->evaluate(script);
        EXPECT_EQ(result.status, Status::Ok) << result.text;
        out += result.text + "\n";
    }
    return out;
}

TEST(XsStrings, EachInvalidationIsNeeded)
{
    const struct {
        const char* name;
        unsigned mask;
        std::string (*scenario)(const Library&);
    } cases[] = {
        {"compaction in collection", 1u << 0, collectionScenario},
        {"blocks gained by a machine", 1u << 1, nextMachineScenario},
    };
    struct Reset {
        ~Reset() { patched().dropStringCacheHooks(0); }
    } reset;
    for (const auto& c : cases) {
        const std::string expected = c.scenario(published());
        ASSERT_TRUE(patched().dropStringCacheHooks(0));
        EXPECT_EQ(c.scenario(patched()), expected) << c.name << ", all invalidations in";
        ASSERT_TRUE(patched().dropStringCacheHooks(c.mask));
        EXPECT_NE(c.scenario(patched()), expected) << c.name << " left out, yet the answers stayed right: the scenario does not reach it";
        patched().dropStringCacheHooks(0);
    }
}

// The host side: what the platform file promises.

TEST(XsHost, TimeLimitStopsRunawayCodeAndTheMachineGoesOn)
{
    const char* const runaways[] = {
        "for (;;) {}",
        "for (;;) { try { throw 1; } catch (e) {} }",
        "[1, 2, 3].map(() => { for (;;) {} })",
        "/(a+)+b/.test('a'.repeat(40))",
        "let s = ''; for (;;) s = (s + 'x').slice(-100)",
    };
    auto machine = patched().machine();
    for (const char* script : runaways) {
        const auto start = std::chrono::steady_clock::now();
        const auto result = machine->evaluate(script, 300);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(result.status, Status::TimedOut) << script << ": " << result.text;
        EXPECT_GE(ms, 250) << script;
        EXPECT_LT(ms, 5000) << script;
        const auto after = machine->evaluate("[1, 2, 3].map((x) => x * 2).join()", 300);
        EXPECT_EQ(after.status, Status::Ok) << script;
        EXPECT_EQ(after.text, "2,4,6") << script;
    }
    // A promise job that queues itself for ever.
    ASSERT_EQ(machine->evaluate("globalThis.n = 0; (function again() { n++; Promise.resolve().then(again); })()").status, Status::Ok);
    EXPECT_EQ(machine->runJobs(300).status, Status::TimedOut);
    EXPECT_EQ(machine->evaluate("n > 100").text, "true");
    EXPECT_EQ(machine->evaluate("'still ' + 'here'", 300).text, "still here");
}

TEST(XsHost, DeepRecursionIsACatchableRangeError)
{
    auto machine = patched().machine();
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"function f() { return f() + 1; } try { f(); 'no error' } catch (e) { e instanceof RangeError }", "true"},
        // Twice in one script: the reserve is ready again once the stack is clear.
        {"function g(n) { return g(n + 1); } let t = 0; for (let i = 0; i < 3; i++) try { g(0) } catch (e) { t += e instanceof RangeError } t", "3"},
        {"const o = {}; o.toString = function () { return String(this); }; try { String(o) } catch (e) { e.constructor.name }", "RangeError"},
        {"try { JSON.parse('['.repeat(1000000)) } catch (e) { e.constructor.name }", "RangeError"},
        {"try { eval('('.repeat(200000) + '1' + ')'.repeat(200000)) } catch (e) { e.constructor.name }", "RangeError"},
    };
    for (const auto& c : cases) {
        const auto result = machine->evaluate(c.script, 10000);
        EXPECT_EQ(result.status, Status::Ok) << c.script << ": " << result.text;
        EXPECT_EQ(result.text, c.expected) << c.script;
    }
    const auto uncaught = machine->evaluate("function h() { h(); } h()", 10000);
    EXPECT_EQ(uncaught.status, Status::Exception);
    EXPECT_NE(uncaught.text.find("RangeError"), std::string::npos) << uncaught.text;
    EXPECT_EQ(machine->evaluate("6 * 7", 1000).text, "42");
}

TEST(XsHost, MemoryBoundGivesAnErrorNotACrash)
{
    const std::size_t bound = 24u << 20;
    auto machine = patched().machine(bound);
    const char* const hogs[] = {
        "globalThis.keep = []; for (;;) keep.push('x'.repeat(1000) + keep.length)",
        "globalThis.keep = []; for (;;) keep.push({ a: keep.length, b: [1, 2, 3] })",
        "let s = 'ab'; for (;;) s += s",
        "new ArrayBuffer(256 * 1024 * 1024).byteLength",
    };
    for (const char* script : hogs) {
        const auto result = machine->evaluate(script, 20000);
        EXPECT_TRUE(result.status == Status::OutOfMemory || result.status == Status::Exception) << script << ": " << static_cast<int>(result.status) << " " << result.text;
        EXPECT_LE(machine->memoryUsed(), bound);
        const auto after = machine->evaluate("globalThis.keep = null; [1, 2, 3].reduce((a, b) => a + b)", 1000);
        EXPECT_EQ(after.status, Status::Ok) << script;
        EXPECT_EQ(after.text, "6") << script;
    }
}

TEST(XsHost, PromiseJobsRunWhenTheHostDrainsThem)
{
    auto machine = patched().machine();
    EXPECT_FALSE(machine->jobsPending());
    ASSERT_EQ(machine->evaluate("globalThis.log = []; Promise.resolve(1).then((v) => { log.push(v); return 2; }).then((v) => log.push(v));"
                                "(async () => { log.push('a'); await null; log.push('b'); })(); log.join()")
                  .text,
        "a");
    EXPECT_TRUE(machine->jobsPending());
    EXPECT_EQ(machine->jobsQueuedCount(), 1);
    EXPECT_EQ(machine->evaluate("log.join()").text, "a");
    const auto drained = machine->runJobs(1000);
    EXPECT_EQ(drained.status, Status::Ok) << drained.text;
    EXPECT_FALSE(machine->jobsPending());
    EXPECT_EQ(machine->evaluate("log.join()").text, "a,1,b,2");
    // A rejection nobody handles does not stop the machine; a module that
    // cannot be found rejects its import.
    ASSERT_EQ(machine->evaluate("Promise.reject(new Error('x')); globalThis.r = 'pending'; import('./missing.js').then(() => r = 'loaded', (e) => r = e.name)").status, Status::Ok);
    EXPECT_EQ(machine->runJobs(1000).status, Status::Ok);
    EXPECT_EQ(machine->evaluate("r").text, "ReferenceError");
}

} // namespace
