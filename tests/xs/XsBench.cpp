// Script CPU benchmark: the same scripts in XS with our patch and XS as
// published, each engine in a DLL of its own (XsProbe.c). Prints a Markdown
// table of milliseconds of CPU time (the median of a few runs). Each script
// returns a value that must be the same in both; the last figures of the
// Duktape build beside them are in the README.
#include "XsProbe.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const setup = R"(
function makeText(n) {
  var words = ['lorem', 'ipsum', 'd\u00e9j\u00e0', 'vu', '\u4e2d\u6587', 'na\u00efve', 'caf\u00e9', 'data', 'value', 'alpha'];
  var parts = [], length = 0, i = 0;
  while (length < n) {
    var w = words[(i * 7 + (i >> 3)) % words.length];
    parts.push(w);
    length += w.length + 1;
    i++;
  }
  return parts.join(' ').slice(0, n);
}
var text100k = makeText(100000);
var text1m = makeText(1000000);
'ready'
)";

struct Row {
    const char* name;
    const char* script;
};

// Each script runs in a function, as a page's code does (libraries wrap
// themselves in one): top-level variables are properties of the global
// object in both engines, which costs XS more (see "global variables").
const Row rows[] = {
    {"charCodeAt scan, 100 KB, 10 times", "var s = text100k, h = 0; for (var k = 0; k < 10; k++) for (var i = 0; i < s.length; i++) h = (h * 31 + s.charCodeAt(i)) | 0; return h;"},
    {"charCodeAt scan, 1 MB", "var s = text1m, h = 0; for (var i = 0; i < s.length; i++) h = (h * 31 + s.charCodeAt(i)) | 0; return h;"},
    {"charCodeAt scan, 100 KB of ASCII, 10 times", "var s = text100k.replace(/[^a-z ]/g, 'x'), h = 0; for (var k = 0; k < 10; k++) for (var i = 0; i < s.length; i++) h = (h * 31 + s.charCodeAt(i)) | 0; return h;"},
    {"s[i] and slice walk, 100 KB, 10 times", "var s = text100k, n = 0; for (var k = 0; k < 10; k++) for (var i = 0; i + 5 < s.length; i += 5) { if (s[i] === 'a') n++; n += s.slice(i, i + 5).length; } return n;"},
    {"split/join, 100 KB", "var t = 0; for (var k = 0; k < 10; k++) t += text100k.split(' ').join('_').length; return t;"},
    {"split/join, 1 MB", "return text1m.split(' ').join('_').length;"},
    {"global regex replace, 100 KB", "var t = 0; for (var k = 0; k < 10; k++) t += text100k.replace(/a/g, 'A').length; return t;"},
    {"global regex replace, 1 MB", "return text1m.replace(/[a\u00e9]/g, function (m) { return m.toUpperCase(); }).length;"},
    // Duktape took minutes on 1 MB here, inside one native call its time-out
    // hook does not reach.
    {"global regex replace by a string, 100 KB", "return text100k.replace(/[a\u00e9]/g, 'X').length;"},
    {"indexOf walk, 1 MB, 10 times", "var n = 0; for (var k = 0; k < 10; k++) for (var i = 0; (i = text1m.indexOf('caf', i)) >= 0; i++) n++; return n;"},
    {"building by +=, 100 KB", "var s = ''; for (var i = 0; i < 10000; i++) s += 'abcdefgh\u00e9' + (i % 10); return s.length;"},
    {"building by += of 1000 characters, 1 MB", "var p = text100k.slice(0, 1000), s = ''; for (var i = 0; i < 1000; i++) s += p; return s.length;"},
    {"object allocation", "var a = []; for (var i = 0; i < 200000; i++) a.push({ x: i, y: i * 2, z: 'k' + (i % 100) }); return a.length;"},
    {"property access", "var o = { a: 1, b: 2, c: 3, d: 4 }, t = 0; for (var i = 0; i < 2000000; i++) { t += o.a + o.b + o.c + o.d; o.a = i & 7; } return t;"},
    {"closures", "function mk(n) { return function (x) { return x + n; }; } var t = 0; for (var i = 0; i < 500000; i++) t = mk(i)(t) & 0xffff; return t;"},
    {"JSON", "var d = []; for (var i = 0; i < 20000; i++) d.push({ id: i, name: 'item' + i, tags: ['a', 'b'], v: i / 4 }); var t = 0; for (var k = 0; k < 5; k++) t += JSON.parse(JSON.stringify(d)).length; return t;"},
    {"regex", "var re = /([a-z]+)@([a-z]+)\\.com/, t = 0; for (var i = 0; i < 100000; i++) { var m = re.exec('mail ' + (i % 10) + ' user' + 'x@host.com'); if (m) t += m[1].length; } return t;"},
    {"global variables", "var g = (function () { return this; })(); g.h = 0; for (g.i = 0; i < 300000; i++) h = (h * 31 + i) | 0; return h;"},
};

// CPU time of this thread, which runs the scripts, in milliseconds: the
// machine is shared, and wall time counts the other processes' turns.
double now()
{
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    const auto ticks = [](const FILETIME& t) { return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 10000.0;
}

struct Cell {
    std::string text;
    std::string value;
};

// Milliseconds of one row in one engine: the median of five runs, one run
// when that takes over two seconds, "> N s" when the engine hits the limit.
Cell measure(const xsprobe::Library& library, const Row& row, unsigned limitMs)
{
    std::vector<double> times;
    Cell cell;
    for (int run = 0; run < 5; ++run) {
        auto machine = library.machine();
        const auto ready = machine->evaluate(setup);
        if (ready.status != xsprobe::Status::Ok)
            return {"setup failed: " + ready.text, ""};
        // The setup's garbage is not the row's.
        machine->evaluate("gc()");
        const double start = now();
        const auto result = machine->evaluate(std::string("(function () { ") + row.script + " })()", limitMs);
        const double ms = now() - start;
        if (result.status == xsprobe::Status::TimedOut)
            return {"> " + std::to_string(limitMs / 1000) + " s", ""};
        if (result.status != xsprobe::Status::Ok)
            return {"failed: " + result.text, ""};
        cell.value = result.text;
        times.push_back(ms);
        if (ms > 2000)
            break;
    }
    std::sort(times.begin(), times.end());
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f", times[times.size() / 2]);
    cell.text = text;
    return cell;
}

} // namespace

int main(int argc, char** argv)
{
    // The published XS takes minutes on the long
    // strings: a limit for them (seconds, the first argument).
    unsigned limitMs = 60000;
    if (argc > 1)
        limitMs = static_cast<unsigned>(std::atoi(argv[1])) * 1000;
    // A second argument names rows: only those whose name contains it run.
    const std::string only = argc > 2 ? argv[2] : "";
    try {
        const xsprobe::Library patched(L"xs_probe_patched.dll");
        const xsprobe::Library published(L"xs_probe_plain.dll");
        std::printf("| script (ms) | XS, patched | XS, published |\n|---|---:|---:|\n");
        bool same = true;
        for (const Row& row : rows) {
            if (!only.empty() && std::string(row.name).find(only) == std::string::npos)
                continue;
            const Cell a = measure(patched, row, limitMs);
            const Cell b = measure(published, row, limitMs);
            std::string mark;
            if (!b.value.empty() && b.value != a.value) {
                mark = " (results differ: " + a.value + " / " + b.value + ")";
                same = false;
            }
            std::printf("| %s%s | %s | %s |\n", row.name, mark.c_str(), a.text.c_str(), b.text.c_str());
            std::fflush(stdout);
        }
        return same ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "xs_bench: %s\n", e.what());
        return 2;
    }
}
