// The page command bridge against generated calls. The whole program (main
// window, overlay and lineup panel) runs against the recording view engine,
// which calls "_callCV" as the pages of the three windows would: any count of
// arguments of any type, texts empty, very long, outside the basic plane or
// with unpaired surrogates, numbers of every kind (NaN and infinities with
// either sign, negative zero, subnormals, any bit pattern), type codes the
// engine might add. Some calls come from inside the lineup page's own script,
// while the changeCast that an earlier call asked for is still running.
//
// What must hold for every call: no crash and no exception; the answer is a
// string equal to argument 1 as the number rule and ArgToString render it,
// numbers checked against the independent exact reference; "showZB" toggles
// the overlay once, "lockCast" pins exactly argument 1 and hands it to the
// lineup page unchanged, nothing else acts.
#include "FuzzRun.h"

#include "app/untMain.h"
#include "browser/WkeBrowserKind.h"
#include "overlays/untCast.h"
#include "overlays/untEquip.h"
#include "tests/engines/ViewEngineScript.h"
#include "tests/support/NumberReference.h"
#include "tests/support/ProgramEnd.h"
#include "tests/support/ViewEngineLog.h"
#include "ui/Application.h"
#include "ui/Exceptions.h"
#include "wke/JScript.h"
#include "wke/Wke.h"

#include <cmath>
#include <deque>
#include <filesystem>
#include <limits>
#include <vector>

namespace {

using viewengine::Export;

// One generated argument; `text` keeps the string alive for the call.
struct Argument {
    int type = JSTYPE_UNDEFINED;
    double number = 0;
    bool truth = false;
    std::wstring text;
};

struct Call {
    int view = 0;  // 0 main window, 1 overlay, 2 lineup panel
    std::vector<Argument> args;
};

const wchar_t* const kViewNames[] = {L"main", L"overlay", L"panel"};

double FromBits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::wstring RandomText(fuzz::Rng& rng) {
    std::size_t length = 0;
    const std::size_t kind = rng.Below(200);
    if (kind < 25) return {};
    if (kind == 25)
        length = 20000 + rng.Below(40000);  // very long; rare, since the lineup page paints what it runs
    else
        length = rng.Below(24);
    std::wstring text;
    text.reserve(length);
    const std::size_t style = rng.Below(5);
    while (text.size() < length) {
        switch (rng.OneIn(3) ? rng.Below(5) : style) {
            case 0: text += static_cast<wchar_t>(0x20 + rng.Below(0x5F)); break;  // printable ASCII
            case 1: {                                                          // outside the basic plane
                const std::uint32_t cp = 0x10000 + static_cast<std::uint32_t>(rng.Below(0x100000));
                text += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
                text += static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
                break;
            }
            case 2: text += static_cast<wchar_t>(rng.OneIn(2) ? 0xD800 + rng.Below(0x400) : 0xDC00 + rng.Below(0x400)); break;
            case 3: text += rng.Pick({L'(', L')', L'"', L'\'', L'\\', L'\n', L'\r', L'\t', L';', L'}', L'\u2028'}); break;
            default: text += static_cast<wchar_t>(1 + rng.Below(0xFFFF)); break;  // any unit but the terminator
        }
    }
    return text;
}

double RandomNumber(fuzz::Rng& rng) {
    switch (rng.Below(12)) {
        case 0: return FromBits((rng.OneIn(2) ? 0xFFF0000000000000ull : 0x7FF0000000000000ull) | (1 + rng.Below64(0xFFFFFFFFFFFFFull)));  // NaN, either sign
        case 1: return rng.OneIn(2) ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
        case 2: return rng.OneIn(2) ? 0.0 : -0.0;
        case 3: return FromBits((rng.OneIn(2) ? 0x8000000000000000ull : 0) | (1 + rng.Below64(0xFFFFFFFFFFFFFull)));  // subnormal
        case 4: return static_cast<double>(static_cast<std::int64_t>(rng.Next()) >> rng.Below(64));       // integers
        case 5: return static_cast<double>(rng.Below(100000)) / std::pow(10.0, static_cast<double>(rng.Below(12)));
        case 6: return rng.Pick({1e15, 1e16, 999999999999999.5, 0.001, 0.0001, 1e-5, 2.0 / 3, 0.1 + 0.2});
        default: return FromBits(rng.Next());  // any bit pattern
    }
}

Argument RandomArgument(fuzz::Rng& rng) {
    Argument a;
    switch (rng.Below(10)) {
        case 0: case 1: case 2: a.type = JSTYPE_STRING; a.text = RandomText(rng); break;
        case 3: case 4: case 5: a.type = JSTYPE_NUMBER; a.number = RandomNumber(rng); break;
        case 6: a.type = JSTYPE_BOOLEAN; a.truth = rng.OneIn(2); break;
        case 7: a.type = rng.Pick({JSTYPE_OBJECT, JSTYPE_FUNCTION, JSTYPE_UNDEFINED}); break;
        default: a.type = rng.OneIn(2) ? JSTYPE_UNDEFINED + 1 + static_cast<int>(rng.Below(100))
                                       : static_cast<int>(rng.Next());  // codes the engine might add
    }
    // Strings of other types are what wkeJSToTempStringW would show; the rule must not read them.
    if (a.type != JSTYPE_STRING) a.text = L"(shown as text)";
    return a;
}

Argument Command(fuzz::Rng& rng) {
    Argument a;
    a.type = JSTYPE_STRING;
    const std::size_t pick = rng.Below(100);
    if (pick < 1) a.text = L"showZB";  // rare: each toggle shows or hides a real window
    else if (pick < 40) a.text = L"lockCast";
    else if (pick < 55) a.text = rng.Pick({L"showzb", L"SHOWZB", L" showZB", L"showZB ", L"lockcast", L"LockCast",
                                           L" lockCast", L"lockCast\t", L""});
    else return RandomArgument(rng);
    return a;
}

Call RandomCall(fuzz::Rng& rng, int view) {
    Call call;
    call.view = view;
    const std::size_t count = rng.OneIn(8) ? rng.Below(6) : 2;
    for (std::size_t i = 0; i < count; ++i) call.args.push_back(i == 0 ? Command(rng) : RandomArgument(rng));
    return call;
}

// What ArgToString must give, written from the rule's description: numbers by
// the exact reference, with the user's decimal separator in place of the full stop.
std::wstring Expected(const Call& call, std::size_t index) {
    if (index >= call.args.size()) return L"(undefined)";  // the engine's undefined past the arguments
    const Argument& a = call.args[index];
    // A type travels as a one-byte code: a wider number reaches the program as its low byte.
    switch (static_cast<std::uint8_t>(a.type)) {
        case JSTYPE_NUMBER: {
            std::wstring text = numberref::Reference(a.number);
            if (const auto dot = text.find(L'.'); dot != std::wstring::npos)
                text.replace(dot, 1, UserDecimalSeparator());
            return text;
        }
        case JSTYPE_STRING: return a.text.c_str();  // the engine's text ends at its first zero
        case JSTYPE_BOOLEAN: return a.truth ? L"-1" : L"0";
        case JSTYPE_OBJECT: return L"(object)";
        case JSTYPE_FUNCTION: return L"(function)";
        default: return L"(undefined)";
    }
}

std::string Narrow(const std::wstring& text, std::size_t limit = 48) {
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        const wchar_t c = text[i];
        char unit[12];
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(unit, sizeof unit, "\\u%04X", static_cast<unsigned>(c));
            out += unit;
        }
    }
    if (text.size() > limit) out += "... (" + std::to_string(text.size()) + " units)";
    return out;
}

std::string Describe(const Call& call) {
    std::string d = "from the " + Narrow(kViewNames[call.view]) + " page, " + std::to_string(call.args.size()) +
                    " arguments:";
    for (const Argument& a : call.args) {
        char number[64];
        switch (a.type) {
            case JSTYPE_NUMBER: {
                std::uint64_t bits;
                std::memcpy(&bits, &a.number, sizeof bits);
                std::snprintf(number, sizeof number, " number(%.17g, bits %016llX)", a.number,
                              static_cast<unsigned long long>(bits));
                d += number;
                break;
            }
            case JSTYPE_STRING: d += " string \"" + Narrow(a.text) + "\""; break;
            case JSTYPE_BOOLEAN: d += a.truth ? " true" : " false"; break;
            default: d += " type " + std::to_string(a.type);
        }
    }
    return d;
}

// The program and the engine's script entries, made once per run.
struct Program {
    WkeViewHandle views[3] = {};
    TViewEngineCallBound callBound = nullptr;
    TViewEngineStringOf stringOf = nullptr;
    std::vector<std::string> handlerFailures;
} program;

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

bool StartProgram() {
    if (!WkeLoadLibrary(L"view_engine.dll")) return false;
    RegisterWkeBrowserKind();
    // The main window deletes "cookies.dat" in the working folder: a folder of its own.
    const auto dir = std::filesystem::temp_directory_path() / ("quorvex-bridge-fuzz-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    // A failure inside a call is a finding, not a box to wait on.
    SetApplicationExceptionHandler([](const std::exception& e) { program.handlerFailures.push_back(e.what()); });
    Application->CreateForm(frmMain);
    frmMain->Show();
    Pump();
    frmMain->ToggleEquip();  // shows the overlay (its page view comes with it) and makes the panel
    Pump();
    program.views[1] = Export<WkeViewHandle (*)()>("ViewEngineLastView")();
    frmCast->Show();
    Pump();
    program.views[0] = frmMain->wke->WebView().Handle();
    program.views[2] = frmCast->wke->WebView().Handle();
    program.callBound = Export<TViewEngineCallBound>("ViewEngineCallBound");
    program.stringOf = Export<TViewEngineStringOf>("ViewEngineStringOf");
    return program.views[0] && program.views[1] && program.views[2] && program.views[1] != program.views[0] &&
           program.views[1] != program.views[2];
}

struct Tally {
    std::uint64_t calls = 0;
    std::uint64_t nested = 0;
    std::uint64_t toggles = 0;
    std::uint64_t pins = 0;
    std::uint64_t numbers = 0;
    std::uint64_t longTexts = 0;
    std::uint64_t views[3] = {};
} tally;

// The state of one case, reached from the engine's run hook.
struct CaseState {
    fuzz::Rng* rng = nullptr;
    int depth = 0;
    std::wstring expectedCast;
    bool pinned = false;
    int toggles = 0;
    std::vector<std::wstring> expectedScripts;  // changeCast runs, in the order they start
    std::string failure;
    std::string* input = nullptr;
} state;

void MakeCall(const Call& call);

// Inside the lineup page's changeCast: now and then the page's own script calls _callCV again.
void OnRunScript(WkeViewHandle view, const wchar_t*) {
    if (view != program.views[2] || state.depth >= 3 || !state.rng || !state.rng->OneIn(3)) return;
    const Call inner = RandomCall(*state.rng, 2);
    ++tally.nested;
    *state.input += "\n  inside that page's changeCast: " + Describe(inner);
    MakeCall(inner);
}

void MakeCall(const Call& call) {
    ++tally.calls;
    ++tally.views[call.view];
    for (const Argument& a : call.args) {
        tally.numbers += a.type == JSTYPE_NUMBER;
        tally.longTexts += a.text.size() > 10000;
    }
    const std::wstring command = Expected(call, 0);
    const std::wstring argument = Expected(call, 1);
    // Bookkeeping before the call: a pin happens before its changeCast runs, and
    // a nested call from inside that script comes after it.
    if (command == L"showZB") ++state.toggles;
    if (command == L"lockCast") {
        state.expectedCast = argument;
        state.pinned = true;
        state.expectedScripts.push_back(L"wkeRunJSW changeCast(" + argument + L")");
    }
    std::vector<ViewEngineArg> args;
    for (const Argument& a : call.args) args.push_back({a.type, a.number, a.truth ? 1 : 0, a.text.c_str()});
    ++state.depth;
    const jsValue result = program.callBound(program.views[call.view], "_callCV", args.data(),
                                             static_cast<int>(args.size()));
    --state.depth;
    const wchar_t* text = program.stringOf(result);
    if (!state.failure.empty()) return;
    if (!text)
        state.failure = "the answer is not a string made by wkeJSStringW";
    else if (argument != text)
        state.failure = "the answer is \"" + Narrow(text, 200) + "\", argument 1 renders as \"" +
                        Narrow(argument, 200) + "\"";
}

std::string RunCase(std::uint64_t seed, std::string& input) {
    fuzz::Rng rng(seed);
    const Call call = RandomCall(rng, static_cast<int>(rng.Below(3)));
    input = Describe(call);

    state = CaseState{};
    state.rng = &rng;
    state.input = &input;
    CurrentCast = L"<before>";
    const bool overlayBefore = frmEquip && frmEquip->Showing();
    viewengine::ClearLog();
    program.handlerFailures.clear();

    MakeCall(call);
    // Paints of the lineup page and the overlay's moves: now and then, and after every toggle.
    if (state.toggles || seed % 16 == 0) Pump();
    state.rng = nullptr;

    std::string failure = state.failure;
    if (failure.empty() && !program.handlerFailures.empty())
        failure = "the call raised inside the program: " + program.handlerFailures.front();
    const bool overlayAfter = frmEquip && frmEquip->Showing();
    if (failure.empty() && overlayAfter != (overlayBefore != (state.toggles % 2 == 1)))
        failure = "the overlay " + std::string(overlayAfter ? "shows" : "is hidden") + " after " +
                  std::to_string(state.toggles) + " showZB";
    if (failure.empty() && CurrentCast != (state.pinned ? state.expectedCast : L"<before>"))
        failure = "the pinned lineup is \"" + Narrow(CurrentCast, 200) + "\"";
    if (failure.empty()) {
        std::vector<std::wstring> scripts;
        for (const std::wstring& line : viewengine::Log())
            if (line.rfind(L"wkeRunJSW ", 0) == 0) scripts.push_back(line);
        if (scripts != state.expectedScripts)
            failure = "the lineup page ran " + std::to_string(scripts.size()) + " scripts, " +
                      std::to_string(state.expectedScripts.size()) + " changeCast expected" +
                      (scripts.empty() ? std::string() : ", the first: " + Narrow(scripts.front(), 120));
    }
    tally.toggles += static_cast<std::uint64_t>(state.toggles);
    tally.pins += state.expectedScripts.size();
    // Values and log lines of the engine live as long as the library: let them go between cases.
    Export<void (*)()>("ViewEngineForgetValues")();
    viewengine::ClearLog();
    return failure;
}

}  // namespace

int main(int argc, char** argv) {
    if (!StartProgram()) {
        std::fprintf(stderr, "page-bridge: the program did not come up against view_engine.dll\n");
        return 2;
    }
    Export<TViewEngineSetRunHook>("ViewEngineSetRunHook")(OnRunScript);
    const int code = fuzz::Run("page-bridge", argc, argv, RunCase, [] {
        return std::to_string(tally.calls) + " calls (" + std::to_string(tally.views[0]) + " from the main page, " +
               std::to_string(tally.views[1]) + " from the overlay's, " + std::to_string(tally.views[2]) +
               " from the lineup page's; " + std::to_string(tally.nested) +
               " of them while that page's changeCast ran), " + std::to_string(tally.numbers) + " numbers, " +
               std::to_string(tally.longTexts) + " texts over 10 000 units: every answer equal to argument 1 as "
               "rendered by the rule (numbers by the exact reference); " + std::to_string(tally.toggles) +
               " showZB each toggled the overlay once, " + std::to_string(tally.pins) +
               " lockCast each pinned argument 1 and ran changeCast with it unchanged; no crash, exception or hang";
    });
    Export<TViewEngineSetRunHook>("ViewEngineSetRunHook")(nullptr);
    // Quietly down: the close that the quit box would let through, then every window, then the engine.
    EndProgram();
    return code;
}
