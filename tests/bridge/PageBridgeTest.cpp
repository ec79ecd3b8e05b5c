// "_callCV" on a whole main window: the recording view engine calls the bound
// native function as a page would, with every kind and count of arguments, and
// hands back what the function returned.
#include "browser/WkeBrowser.h"
#include "overlays/untCast.h"
#include "overlays/untEquip.h"
#include "tests/support/BoxWatcher.h"
#include "tests/support/MainWindowSuite.h"
#include "wke/JScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using viewengine::Export;
using mainsuite::LinesStarting;
using mainsuite::MainWindowSuite;

// Builds a string argument. The numeric and boolean slots stay zero, so only the type code and the
// text carry what was passed.
ViewEngineArg Str(const wchar_t* text) { return {JSTYPE_STRING, 0, 0, text}; }
// The text slot holds a placeholder here. Any digits in an expected result must therefore come
// from the bridge converting the numeric value itself, not from this text.
ViewEngineArg Num(double value) { return {JSTYPE_NUMBER, value, 0, L"(a number)"}; }
// Carries the flag in the boolean slot. The bridge's own text for a boolean is not this text: the
// table expects "-1" for true and "0" for false.
ViewEngineArg Bool(bool value) { return {JSTYPE_BOOLEAN, 0, value, value ? L"true" : L"false"}; }
// An argument with only a type code and no value. It stands in for objects, functions, undefined,
// and the code 9, which has no named constant here.
ViewEngineArg Typed(int type) { return {type, 0, 0, L"(something else)"}; }

// A missing overlay counts as not showing, so the first showZB case may start before the overlay
// exists.
bool EquipShowing() { return frmEquip && frmEquip->Showing(); }

WkeViewHandle MainView() { return frmMain->wke->WebView().Handle(); }

class PageBridge : public MainWindowSuite {
protected:
    // The page in `view` calls _callCV(args...); the text of the string it gets back.
    static std::wstring CallFromPage(WkeViewHandle view, const std::vector<ViewEngineArg>& args) {
        // Both functions are looked up by name in the recording engine on every call. A view
        // handle and the bound name are enough to call the function as a page would.
        const auto call = Export<TViewEngineCallBound>("ViewEngineCallBound");
        const auto stringOf = Export<TViewEngineStringOf>("ViewEngineStringOf");
        // An empty vector passes its data pointer with a count of 0. That is how the "no
        // arguments" case reaches the bound function.
        const jsValue result = call(view, "_callCV", args.data(), static_cast<int>(args.size()));
        // A null text means the returned value was not a string the engine made through
        // wkeJSStringW. The placeholder returned then fails every expected comparison, with a
        // visible reason.
        const wchar_t* text = stringOf(result);
        return text ? text : L"<not a string made by wkeJSStringW>";
    }
};

// Relies on the suite's main window already existing. Binding must happen exactly once, and it
// must come before the first view is created.
TEST_F(PageBridge, BoundOnceForTheEngineBeforeAnyView) {
    const std::vector<std::wstring> log = viewengine::Log();
    const auto bind = std::find(log.begin(), log.end(), L"wkeJSBindFunction _callCV 1");
    ASSERT_NE(bind, log.end());
    EXPECT_EQ(LinesStarting(L"wkeJSBindFunction").size(), 1u);
    const auto firstView = std::find_if(log.begin(), log.end(),
                                        [](const std::wstring& l) { return l.rfind(L"wkeCreateWebWindow", 0) == 0; });
    EXPECT_LT(bind, firstView);
    // The engine's table must hold CallCV itself, not a wrapper, under the bound name.
    EXPECT_EQ(Export<TViewEngineBoundFunction>("ViewEngineBoundFunction")("_callCV"), &CallCV);
}

// This test expects to run before the later tests of this suite, which assume the panel already
// exists.
TEST_F(PageBridge, LockCastBeforeThePanelExistsMakesItHiddenAndKeepsTheLineup) {
    ASSERT_EQ(frmCast, nullptr);
    // Clears the log so the check below sees only the scripts this call causes.
    viewengine::ClearLog();
    EXPECT_EQ(CallFromPage(MainView(), {Str(L"lockCast"), Str(L"[\"Ahri\",\"Garen\"]")}), L"[\"Ahri\",\"Garen\"]");
    ASSERT_NE(frmCast, nullptr);
    EXPECT_FALSE(frmCast->Showing());
    EXPECT_EQ(CurrentCast, L"[\"Ahri\",\"Garen\"]");
    // With no page in the panel yet, the pinned lineup is kept in CurrentCast, but no changeCast
    // script is run.
    EXPECT_TRUE(LinesStarting(L"wkeRunJSW").empty()) << "the panel has no page yet";
}

TEST_F(PageBridge, EveryCallAnswersArgumentOneAndOnlyExactCommandsAct) {
    ASSERT_NE(frmCast, nullptr);
    // This is the only place the panel is shown in this test. The final check confirms that no
    // case changed that.
    frmCast->Show();  // its page gets the lineups from here on
    DispatchQueued();
    // The number text follows the user's decimal separator. For example, 2.5 is expected as "2",
    // then the separator, then "5", so the test passes under any locale.
    const std::wstring sep = UserDecimalSeparator();
    struct Case {
        const char* what;
        std::vector<ViewEngineArg> args;
        std::wstring result;
        bool toggles;
        std::optional<std::wstring> cast;  // the pinned lineup afterwards, when the call pins one
    };
    // Each row's result is argument one as text, or "(undefined)" when it is missing or of an
    // unnamed type. Only an exact, case-sensitive "showZB" in argument zero toggles the overlay,
    // and only an exact "lockCast" pins. Arguments after one are ignored.
    const Case cases[] = {
        {"no arguments", {}, L"(undefined)", false, {}},
        {"showZB alone", {Str(L"showZB")}, L"(undefined)", true, {}},
        {"showZB with text", {Str(L"showZB"), Str(L"x y")}, L"x y", true, {}},
        {"showZB with a number", {Str(L"showZB"), Num(2.5)}, L"2" + sep + L"5", true, {}},
        {"showZB with extra arguments", {Str(L"showZB"), Str(L"a"), Str(L"lockCast"), Num(1)}, L"a", true, {}},
        {"lower case", {Str(L"showzb"), Str(L"a")}, L"a", false, {}},
        {"upper case", {Str(L"SHOWZB"), Str(L"a")}, L"a", false, {}},
        {"space before", {Str(L" showZB"), Str(L"a")}, L"a", false, {}},
        {"space after", {Str(L"showZB "), Str(L"a")}, L"a", false, {}},
        {"lockcast in lower case", {Str(L"lockcast"), Str(L"b")}, L"b", false, {}},
        {"unknown command", {Str(L"pinLineup"), Str(L"z")}, L"z", false, {}},
        {"empty command", {Str(L""), Str(L"")}, L"", false, {}},
        {"a number as command", {Num(1), Str(L"z")}, L"z", false, {}},
        {"the command as argument one", {Str(L"x"), Str(L"showZB")}, L"showZB", false, {}},
        {"a boolean and an object", {Bool(true), Typed(JSTYPE_OBJECT)}, L"(object)", false, {}},
        {"lockCast with text", {Str(L"lockCast"), Str(L"{\"top\":\"Garen\"}")}, L"{\"top\":\"Garen\"}", false,
         L"{\"top\":\"Garen\"}"},
        {"lockCast with text outside ASCII", {Str(L"lockCast"), Str(L"'\u9635\u5bb9 \U0001F600'")},
         L"'\u9635\u5bb9 \U0001F600'", false, L"'\u9635\u5bb9 \U0001F600'"},
        {"lockCast with a number", {Str(L"lockCast"), Num(2.0 / 3)}, L"0" + sep + L"666666666666667", false,
         L"0" + sep + L"666666666666667"},
        {"lockCast with a large number", {Str(L"lockCast"), Num(1e21)}, L"1E21", false, L"1E21"},
        {"lockCast with true", {Str(L"lockCast"), Bool(true)}, L"-1", false, L"-1"},
        {"lockCast with false", {Str(L"lockCast"), Bool(false)}, L"0", false, L"0"},
        {"lockCast with an object", {Str(L"lockCast"), Typed(JSTYPE_OBJECT)}, L"(object)", false, L"(object)"},
        {"lockCast with a function", {Str(L"lockCast"), Typed(JSTYPE_FUNCTION)}, L"(function)", false,
         L"(function)"},
        {"lockCast with undefined", {Str(L"lockCast"), Typed(JSTYPE_UNDEFINED)}, L"(undefined)", false,
         L"(undefined)"},
        {"lockCast with a type the engine added", {Str(L"lockCast"), Typed(9)}, L"(undefined)", false,
         L"(undefined)"},
        {"lockCast alone", {Str(L"lockCast")}, L"(undefined)", false, L"(undefined)"},
        {"lockCast with extra arguments", {Str(L"lockCast"), Str(L"a"), Str(L"b"), Num(3)}, L"a", false, L"a"},
    };
    // Every row runs against the same window, so each check compares against the state sampled
    // just before that row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A sentinel that no row produces. An unchanged value after the call proves the row pinned
        // nothing.
        CurrentCast = L"<before>";
        // showZB flips the overlay each time, so the expected state is relative to what it was
        // before this row.
        const bool before = EquipShowing();
        viewengine::ClearLog();
        EXPECT_EQ(CallFromPage(MainView(), c.args), c.result);
        // Dispatches whatever the call queued before its effects on the overlay and the lineup are
        // checked.
        DispatchQueued();
        EXPECT_EQ(EquipShowing(), c.toggles ? !before : before);
        EXPECT_EQ(CurrentCast, c.cast.value_or(L"<before>"));
        // Only the bridge's own script counts: the pointer (which another test on
        // the display may have left anywhere) can rest on a picture of the
        // overlay that showZB brings up, and hovering runs changeEquip there.
        const std::vector<std::wstring> scripts = LinesStarting(L"wkeRunJSW changeCast");
        // A pinning row must produce exactly one changeCast script, whose argument is the pinned
        // text itself with no quoting added.
        if (c.cast)
            EXPECT_EQ(scripts, std::vector<std::wstring>{L"wkeRunJSW changeCast(" + *c.cast + L")"});
        else
            EXPECT_TRUE(scripts.empty());
        // Argument 0, then argument 1, each read as type then value; nothing past them.
        EXPECT_EQ(LinesStarting(L"wkeJSParam"),
                  (std::vector<std::wstring>{L"wkeJSParamType 0", L"wkeJSParam 0", L"wkeJSParamType 1",
                                             L"wkeJSParam 1"}));
    }
    // The panel shown before the loop is still showing after all the rows.
    EXPECT_TRUE(frmCast->Showing()) << "the bridge neither shows nor hides the panel";
}

// Here the caller is the panel's own view, so the changeCast script has to run in the same view
// whose call is still on the stack.
TEST_F(PageBridge, ThePanelsOwnPageMayPinWhileItsScriptRuns) {
    ASSERT_NE(frmCast, nullptr);
    // Shows the panel when this test runs on its own, without the previous one having shown it.
    if (!frmCast->Showing()) frmCast->Show();
    DispatchQueued();
    const WkeViewHandle panelView = frmCast->wke->WebView().Handle();
    ASSERT_NE(panelView, nullptr);
    viewengine::ClearLog();
    EXPECT_EQ(CallFromPage(panelView, {Str(L"lockCast"), Str(L"[7]")}), L"[7]");
    EXPECT_EQ(CurrentCast, L"[7]");
    const std::vector<std::wstring> log = viewengine::Log();
    const auto run = std::find(log.begin(), log.end(), L"wkeRunJSW changeCast([7])");
    ASSERT_NE(run, log.end());
    // Guards the dereference below when the script is the last line of the log.
    ASSERT_NE(run + 1, log.end());
    // The engine writes this line only for a script run during a call already in progress in that
    // view.
    EXPECT_EQ(*(run + 1), L"nested wkeRunJSW") << "the script ran in the very view whose call was in progress";
}

// Last: it leaves an overlay behind that has no engine window.
TEST_F(PageBridge, AFailureInsideTheCallIsReportedAndThePageStillGetsItsAnswer) {
    // A fresh overlay whose engine window cannot be made: showing it raises.
    delete frmEquip;
    // The global must be back to null. Otherwise the toggle would reuse the deleted overlay
    // instead of making a fresh one.
    ASSERT_EQ(frmEquip, nullptr);
    const auto failCreate = Export<void (*)(int)>("ViewEngineSetFailCreate");
    // Makes every engine window creation fail from here until it is switched off.
    failCreate(1);
    std::wstring result;
    std::vector<SeenBox> boxes;
    {
        // Scoped so it collects only the message boxes shown during this one call.
        BoxWatcher watcher(L"OK");
        result = CallFromPage(MainView(), {Str(L"showZB"), Str(L"still here")});
        boxes = watcher.Seen();
    }
    // Switched off before any assertion can end the test, so no later test inherits failing
    // creation.
    failCreate(0);
    // Argument one still comes back, even though showing the overlay raised inside the call.
    EXPECT_EQ(result, L"still here");
    ASSERT_EQ(boxes.size(), 1u);
    // The failure is reported in one box carrying the browser's initialisation-failure text.
    EXPECT_EQ(boxes[0].text, kWkeBrowseInitializeFailed);
    EXPECT_NE(frmEquip, nullptr) << "the toggle made the overlay before showing it failed";

    // The program goes on: the next pin works as before.
    EXPECT_EQ(CallFromPage(MainView(), {Str(L"lockCast"), Str(L"[8]")}), L"[8]");
    // The lineup is pinned through the same main view, so that call is unaffected by the failure.
    EXPECT_EQ(CurrentCast, L"[8]");
}

}  // namespace
