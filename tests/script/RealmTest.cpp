// The realm on its own: evaluation in the global scope, errors, the time limit,
// and the window-level objects that go through the client.
#include "RecordingClient.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace pellium::script::testing {
namespace {

class RealmTest : public ::testing::Test {
protected:
    RecordingClient client;
    // Members are built in the order they are declared, so client exists before the realm takes it
    // and outlives it. The realm has no document, a URL with a path, query and fragment for the
    // location test, and a run limit of 400 ms.
    ScriptRealm realm{client, nullptr, L"http://127.0.0.1:8787/Quorvex/index.html?equip#top", RealmOptions{400}};

    std::wstring Eval(const std::wstring& source) { return Show(realm.ExecState(), realm.Evaluate(source)); }
};

// One source to evaluate and the Show text expected for it.
struct EvalCase {
    const wchar_t* source;
    const wchar_t* expected;
};

TEST_F(RealmTest, EvaluatesInTheGlobalScope) {
    // A number shows as its shortest round-trip form, hence 0.30000000000000004. A string is
    // counted in UTF-16 units, so one surrogate pair has length 2.
    const EvalCase cases[] = {
        {L"1 + 2", L"number:3"},
        {L"0.1 + 0.2", L"number:0.30000000000000004"},
        {L"'caf\\u00e9 ' + '\\ud83d\\ude00'", L"string:caf\u00e9 \U0001F600"},
        {L"'\\ud83d\\ude00'.length", L"number:2"},
        {L"[1, 2].length === 2", L"boolean:true"},
        {L"null", L"null"},
        {L"undefined", L"undefined"},
        {L"({a: 1})", L"object:[object Object]"},
        {L"[1, 'b']", L"object:1,b"},
        {L"(function f() {})", L"function:function f() { [ecmascript code] }"},
        // Declarations land on the global object and stay for later runs.
        {L"var kept = 41; function bump() { return kept + 1; }", L"undefined"},
        {L"bump()", L"number:42"},
        {L"window === this && self === window && window.kept === 41", L"boolean:true"},
        {L"JSON.stringify({list: [1, 'x'], ok: true})", L"string:{\"list\":[1,\"x\"],\"ok\":true}"},
        {L"JSON.parse('{\"n\": 5}').n", L"number:5"},
    };
    // All cases run in one realm, in order, so later cases see the globals of earlier ones (kept,
    // bump).
    for (const auto& c : cases) EXPECT_EQ(Eval(c.source), c.expected) << c.source;
    EXPECT_TRUE(client.console.empty());
}

TEST_F(RealmTest, LibraryPiecesPagesUse) {
    const EvalCase cases[] = {
        {L"[1, NaN].includes(NaN) && ![1].includes(2)", L"boolean:true"},
        {L"[5, 6, 7].find(function (x) { return x > 5; })", L"number:6"},
        {L"[5, 6, 7].findIndex(function (x) { return x > 9; })", L"number:-1"},
        {L"Array.from({length: 2, 0: 'a', 1: 'b'}).join('')", L"string:ab"},
        {L"Object.entries({a: 1}).join()", L"string:a,1"},
        {L"Object.values({a: 1, b: 2}).join()", L"string:1,2"},
        {L"'abc'.includes('b') && 'abc'.startsWith('ab') && 'abc'.endsWith('bc')", L"boolean:true"},
        {L"'5'.padStart(3, '0') + 'x'.repeat(2) + '7'.padEnd(2, '-')", L"string:005xx7-"},
        {L"var m = new Map([[1, 'a']]); m.set(NaN, 'n'); m.get(1) + m.get(NaN) + m.size", L"string:an2"},
        {L"var s = new Set([1, 1, 2]); s.add(2); s.size + ':' + s.has(1)", L"string:2:true"},
        {L"Number.isInteger(5) && !Number.isInteger(5.5) && Number.isNaN(NaN)", L"boolean:true"},
        {L"typeof Promise.resolve(1).then", L"string:function"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(c.source), c.expected) << c.source;
    EXPECT_TRUE(client.console.empty());
}

TEST_F(RealmTest, TodaysSyntaxRuns) {
    const EvalCase cases[] = {
        {L"class A { #x = 1; static s = 2; get x() { return this.#x; } }; const f = (a, ...r) => a + r.length;"
         L"f(new A().x, ...[1, 2]) + A.s",
         L"number:5"},
        {L"const {a, b: [c] = [3], ...rest} = {a: 1, d: 4, e: 5}; `${a}${c}${Object.keys(rest).join('')}`",
         L"string:13de"},
        {L"function* g() { yield* [1, 2]; } let s = 0; for (const v of g()) s += v; s", L"number:3"},
        {L"({o: {p: null}}).o?.p?.q ?? 'none'", L"string:none"},
        {L"[1, [2, [3]]].flat(Infinity).at(-1) + [1, 2, 3].findLast(x => x < 3)", L"number:5"},
        {L"/(?<y>\\d{4})-(?<m>\\d{2})/u.exec('2024-05').groups.m + (10n ** 20n).toString().length", L"string:0521"},
        {L"Object.fromEntries(new Map([['k', 1]])).k + new Set([1, 1, 2]).size", L"number:3"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(c.source), c.expected) << c.source;
    // The code after await runs as a job once the run's synchronous part is done, so "sync" is
    // pushed first. The next Eval sees both entries.
    Eval(L"var order = []; (async () => { order.push(await Promise.resolve('awaited')); })(); order.push('sync');");
    EXPECT_EQ(Eval(L"order.join()"), L"string:sync,awaited");
    EXPECT_TRUE(client.console.empty()) << client.console[0];
}

// The engine has no Intl of its own: numbers and dates format as a browser
// formats them for "en-US" (the default) and "zh-CN", and nothing throws.
TEST_F(RealmTest, NumbersAndDatesFormatForEnglishAndChinese) {
    // The cases share one realm: d is declared in one case and read by the ones after it, so their
    // order matters.
    const EvalCase cases[] = {
        {L"(1234567.891).toLocaleString()", L"string:1,234,567.891"},
        {L"(-0.5).toLocaleString('en-US', {minimumFractionDigits: 2})", L"string:-0.50"},
        {L"new Intl.NumberFormat('zh-CN', {style: 'currency', currency: 'CNY'}).format(1234.5)", L"string:\u00a51,234.50"},
        {L"new Intl.NumberFormat('en-US', {style: 'currency', currency: 'USD'}).format(3)", L"string:$3.00"},
        {L"new Intl.NumberFormat('en-US', {style: 'percent'}).format(0.256)", L"string:26%"},
        {L"var d = new Date(Date.UTC(2024, 0, 5, 15, 4, 5)); d.toLocaleString('en-US', {timeZone: 'UTC'})",
         L"string:1/5/2024, 3:04:05 PM"},
        {L"d.toLocaleString('zh-CN', {timeZone: 'UTC'})", L"string:2024/1/5 15:04:05"},
        {L"d.toLocaleDateString('en-US', {timeZone: 'UTC', year: 'numeric', month: 'long', day: 'numeric'})",
         L"string:January 5, 2024"},
        {L"d.toLocaleDateString('zh-CN', {timeZone: 'UTC', year: 'numeric', month: 'long', day: 'numeric'})",
         L"string:2024\u5e741\u67085\u65e5"},
        {L"new Intl.DateTimeFormat('en-US', {timeZone: 'UTC', hour: 'numeric', minute: '2-digit'}).format(d)",
         L"string:3:04 PM"},
        {L"typeof new Date(NaN).toLocaleString() + typeof d.toLocaleTimeString()", L"string:stringstring"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(c.source), c.expected) << c.source;
    EXPECT_TRUE(client.console.empty()) << client.console[0];
}

TEST_F(RealmTest, PromisesSettleAtTheEndOfTheRun) {
    // Reactions run after the synchronous code, in the order they settle. Promise.all needs more
    // steps before it settles, so "all:1,2" comes last even though it was written before "sync".
    Eval(L"var order = []; Promise.resolve(1).then(function (v) { order.push('then' + v); });"
         L"new Promise(function (res, rej) { rej('no'); })['catch'](function (e) { order.push('catch:' + e); });"
         L"Promise.all([1, Promise.resolve(2)]).then(function (v) { order.push('all:' + v); });"
         L"order.push('sync');");
    EXPECT_EQ(Eval(L"order.join(' ')"), L"string:sync then1 catch:no all:1,2");
}

TEST_F(RealmTest, ErrorsGoToTheConsoleAndTheRealmGoesOn) {
    const EvalCase cases[] = {
        {L"throw new Error('boom')", L"3:Uncaught Error: boom"},
        {L"undefinedName + 1", L"3:Uncaught ReferenceError"},
        {L"var x = ;", L"3:Uncaught SyntaxError"},
        {L"throw 'plain text'", L"3:Uncaught plain text"},
        {L"throw {toString: function () { throw new Error('worse'); }}", L"3:Uncaught"},
        {L"null.x", L"3:Uncaught TypeError"},
    };
    // Each error gives exactly one message at level 3, and Evaluate returns undefined. Only the
    // message's start is compared, so "3:Uncaught ReferenceError" matches whatever text follows.
    // When the thrown value's toString itself throws, only "Uncaught" is expected.
    for (const auto& c : cases) {
        client.console.clear();
        EXPECT_EQ(Eval(c.source), L"undefined") << c.source;
        ASSERT_EQ(client.console.size(), 1u) << c.source;
        EXPECT_EQ(client.console[0].rfind(c.expected, 0), 0u) << c.source << " gave " << client.console[0];
    }
    // The realm still evaluates normally after six uncaught errors.
    EXPECT_EQ(Eval(L"1 + 1"), L"number:2");
}

// XS built with source lines (for the console and window.onerror) would put
// the throwing function's name in front of every message; a patch of ours
// leaves the message alone, as browsers give it.
TEST_F(RealmTest, ErrorMessagesAreTheMessageAlone) {
    // indexOf returning -1 means the function's name "named" appears nowhere in the message.
    EXPECT_EQ(Eval(L"(function named() { try { null.x; } catch (e) { return e.message.indexOf('named'); } })()"),
              L"number:-1");
    // A ReferenceError message still names the missing variable, so dropping the function name
    // keeps the useful part.
    EXPECT_EQ(Eval(L"(function named() { try { missing; } catch (e) {"
                   L"  return e.message.indexOf('named') + ' ' + (e.message.indexOf('missing') >= 0); } })()"),
              L"string:-1 true");
}

TEST_F(RealmTest, ScriptElementsReportThePagesLine) {
    // RunScript returns false when the script throws and logs one ReferenceError. The number
    // passed is the script's line in the page.
    EXPECT_FALSE(realm.RunScript(L"var a = 1;\nnope();", L"http://127.0.0.1/page.html", 10));
    ASSERT_EQ(client.console.size(), 1u);
    EXPECT_NE(client.console[0].find(L"ReferenceError"), std::wstring::npos);
    // The first script set a before nope() threw, so a survives and the next script sees it: b =
    // 2.
    EXPECT_TRUE(realm.RunScript(L"var b = a + 1;", L"http://127.0.0.1/page.html", 12));
    EXPECT_EQ(Eval(L"b"), L"number:2");
    // A strict script's declarations are the page's globals too.
    EXPECT_TRUE(realm.RunScript(L"'use strict'; var strictVar = 1; function strictFn() { return 2; }", L"", 1));
    EXPECT_EQ(Eval(L"'use strict'; strictFn() + strictVar"), L"number:3");
}

TEST_F(RealmTest, EndlessScriptsAreStoppedByTheTimeLimit) {
    const wchar_t* const endless[] = {
        L"for (;;) {}",
        L"while (true) { try { for (;;) {} } catch (e) {} }",  // catching the stop does not help
        L"function spin() { for (;;) {} } [1].map(spin)",
    };
    // Each endless source must be stopped between just under the 400 ms limit and 5 s, and give
    // exactly one level-3 message naming the limit. The 350 ms floor leaves room for the coarse
    // resolution of GetTickCount64.
    for (const wchar_t* source : endless) {
        client.console.clear();
        const ULONGLONG start = GetTickCount64();
        EXPECT_EQ(Eval(source), L"undefined") << source;
        const ULONGLONG took = GetTickCount64() - start;
        EXPECT_GE(took, 350u) << source;
        EXPECT_LT(took, 5000u) << source;
        ASSERT_EQ(client.console.size(), 1u) << source;
        EXPECT_EQ(client.console[0], L"3:Script stopped: it ran longer than the limit of 400 ms") << source;
    }
    // The next run has its own time.
    EXPECT_EQ(Eval(L"var n = 0; for (var i = 0; i < 1000; i++) n += i; n"), L"number:499500");
}

TEST_F(RealmTest, EndlessRecursionIsARangeError) {
    // Unbounded recursion becomes a RangeError reported once on the console, not a crash.
    EXPECT_EQ(Eval(L"function down(n) { return down(n + 1) + 1; } down(0)"), L"undefined");
    ASSERT_EQ(client.console.size(), 1u);
    EXPECT_NE(client.console[0].find(L"RangeError"), std::wstring::npos) << client.console[0];
    // Recursion through the engine's own functions is bounded too.
    client.console.clear();
    // viaSort calls itself again through the native sort, and the depth bound still holds.
    EXPECT_EQ(Eval(L"function viaSort() { [2, 1].sort(viaSort); } viaSort()"), L"undefined");
    ASSERT_EQ(client.console.size(), 1u);
    EXPECT_NE(client.console[0].find(L"RangeError"), std::wstring::npos) << client.console[0];
    // The realm still evaluates after both overflows.
    EXPECT_EQ(Eval(L"'alive'"), L"string:alive");
}

TEST_F(RealmTest, ConsoleAndDialogsGoThroughTheClient) {
    client.confirmAnswer = false;
    client.promptAnswer = L"Ahri";
    // The levels are log 1, warn 2, error 3 and debug 4. Objects and arrays show as JSON, and
    // alert() with no argument sends an empty message. confirm returns confirmAnswer (false), and
    // prompt records its default "x" and returns promptAnswer ("Ahri").
    Eval(L"console.log('a', 1, {b: 2}, [3]); console.warn('w'); console.error(new Error('e')); console.debug('d');"
         L"alert('hi'); alert(); var c = confirm('sure?'); var p = prompt('name?', 'x');"
         L"console.log(c, p)");
    const std::vector<std::wstring> console = {L"1:a 1 {\"b\":2} [3]", L"2:w", L"3:Error: e", L"4:d", L"1:false Ahri"};
    EXPECT_EQ(client.console, console);
    const std::vector<std::wstring> calls = {L"alert:hi", L"alert:", L"confirm:sure?", L"prompt:name?:x"};
    EXPECT_EQ(client.calls, calls);
    // When the client declines the prompt, prompt returns null and not the answer text.
    client.promptAccepts = false;
    EXPECT_EQ(Eval(L"prompt('again?')"), L"null");
}

TEST_F(RealmTest, TimeInDialogsDoesNotCountAgainstTheLimit) {
    // OnAlert sleeps 600 ms, past the 400 ms limit. The script still reaches 'after' with no stop
    // message, so time spent in the dialog is not counted.
    struct SlowClient : RecordingClient {
        void OnAlert(const std::wstring& message) override {
            Sleep(600);  // a person reading the box, longer than the limit
            RecordingClient::OnAlert(message);
        }
    } slow;
    ScriptRealm slowRealm(slow, nullptr, L"about:blank", RealmOptions{400});
    EXPECT_EQ(Show(slowRealm.ExecState(), slowRealm.Evaluate(L"alert('read me'); 'after'")), L"string:after");
    EXPECT_TRUE(slow.console.empty());
}

TEST_F(RealmTest, TimersFireThroughTheClient) {
    // The extra arguments 1 and 2 reach the callback. cancelled is cleared before it can fire, and
    // a string is run as source.
    Eval(L"var log = [];"
         L"var once = setTimeout(function (a, b) { log.push('once' + a + b); }, 30, 1, 2);"
         L"var cancelled = setTimeout(function () { log.push('cancelled'); }, 10);"
         L"var every = setInterval(function () { log.push('every'); if (log.length > 4) clearInterval(every); }, 5);"
         L"clearTimeout(cancelled);"
         L"setTimeout('log.push(\"source\")', 0);");
    // Three timers remain armed (once, every, source), because clearTimeout already removed
    // cancelled from the client.
    ASSERT_EQ(client.timers.size(), 3u);
    // The map's first entry has the lowest id; a delay of 30 shows that once got it.
    EXPECT_EQ(client.timers.begin()->second, 30u);
    // Fires each armed timer once, in id order: once12, then every, then source.
    client.FireDueTimers(realm);
    EXPECT_EQ(Eval(L"log.join()"), L"string:once12,every,source");
    // Only the interval is armed again, and it stops itself.
    EXPECT_EQ(client.timers.size(), 1u);
    // Each of the next two fires pushes one "every". The second brings log.length to 5 (> 4), so
    // the interval clears itself and no timer stays armed.
    client.FireDueTimers(realm);
    client.FireDueTimers(realm);
    EXPECT_EQ(Eval(L"log.join()"), L"string:once12,every,source,every,every");
    EXPECT_TRUE(client.timers.empty());
    // A stale or unknown id does nothing.
    realm.FireTimer(12345);
    EXPECT_TRUE(client.console.empty());
}

TEST_F(RealmTest, ATimerThatThrowsIsReportedAndOthersStillRun) {
    Eval(L"var ran = 0; setTimeout(function () { throw new Error('tick'); }, 0);"
         L"setTimeout(function () { ran++; }, 0);");
    // The first timer's error is logged as level 3, and the second timer still runs: ran is 1.
    client.FireDueTimers(realm);
    EXPECT_EQ(Eval(L"ran"), L"number:1");
    ASSERT_EQ(client.console.size(), 1u);
    EXPECT_EQ(client.console[0], L"3:Uncaught Error: tick");
}

TEST_F(RealmTest, TearingDownKillsArmedTimers) {
    // Shares the fixture's client, whose realm has armed no timers, so the count covers only this
    // realm's two.
    auto other = std::make_unique<ScriptRealm>(client, nullptr, L"about:blank");
    other->Evaluate(L"setTimeout(function () {}, 1000); setInterval(function () {}, 1000);");
    EXPECT_EQ(client.timers.size(), 2u);
    // Destroying the realm kills both of its timers through the client's KillTimer.
    other.reset();
    EXPECT_TRUE(client.timers.empty());
}

TEST_F(RealmTest, LocationReadsAndNavigatesThroughTheClient) {
    const EvalCase reads[] = {
        {L"location.href", L"string:http://127.0.0.1:8787/Quorvex/index.html?equip#top"},
        {L"location.search", L"string:?equip"},
        {L"location.hash", L"string:#top"},
        {L"location.pathname", L"string:/Quorvex/index.html"},
        {L"location.host + ' ' + location.hostname + ' ' + location.port", L"string:127.0.0.1:8787 127.0.0.1 8787"},
        {L"location.protocol + ' ' + location.origin", L"string:http: http://127.0.0.1:8787"},
        {L"String(location)", L"string:http://127.0.0.1:8787/Quorvex/index.html?equip#top"},
    };
    // Each part comes from the URL the fixture gave the realm.
    for (const auto& c : reads) EXPECT_EQ(Eval(c.source), c.expected) << c.source;

    // The client only records these calls and never navigates, so each target is resolved against
    // the unchanged URL. "?cast" replaces the query and fragment, "../" climbs out of /Quorvex/,
    // and "/root" keeps the origin. The four set or assign calls report type 5, and reload reports
    // type 3 with the current URL.
    Eval(L"location.href = '?cast'");
    Eval(L"location.assign('../other/page.html#x')");
    Eval(L"location = 'https://example.net/a'");
    Eval(L"location.replace('/root')");
    Eval(L"location.reload()");
    const std::vector<std::wstring> calls = {
        L"navigate:5:http://127.0.0.1:8787/Quorvex/index.html?cast",
        L"navigate:5:http://127.0.0.1:8787/other/page.html#x",
        L"navigate:5:https://example.net/a",
        L"navigate:5:http://127.0.0.1:8787/root",
        L"navigate:3:http://127.0.0.1:8787/Quorvex/index.html?equip#top",
    };
    EXPECT_EQ(client.calls, calls);
}

}  // namespace
}  // namespace pellium::script::testing
