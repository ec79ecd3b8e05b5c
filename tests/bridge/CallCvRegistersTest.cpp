// The engine calls the program's CallCV through the native-function
// convention, observed in the registers: Pellium.dll (the real one) calls a
// small assembly entry bound as "_callCV", which notes the registers it was
// entered with, calls CallCV with them untouched and notes the registers
// CallCV returned in. On i686 the execution state must come in ECX, nothing on
// the stack, and the 64-bit value go back in EDX:EAX; on x86_64, RCX and RAX.
#include "app/untMain.h"
#include "wke/JScript.h"
#include "wke/Wke.h"

#include "PelliumUnderTest.h"
#include "tests/support/UiTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cwchar>
#include <string>

extern "C" {
// Written by the entry below, read by the test.
std::uintptr_t g_entryCx = 0;     // ECX / RCX as the engine set it
std::uintptr_t g_entryDx = 0;     // EDX / RDX as the engine set it
std::uintptr_t g_resultLow = 0;   // EAX / RAX after CallCV
std::uintptr_t g_resultHigh = 0;  // EDX after CallCV (i686)
std::uintptr_t g_calls = 0;
void* g_target = nullptr;         // the program's CallCV
extern char ObservedCallCVCode[];
}

#if defined(__i386__)
// Entered as the engine calls a native function; the callee removes no stack arguments.
asm(R"(
    .text
    .globl _ObservedCallCVCode
_ObservedCallCVCode:
    movl %ecx, _g_entryCx
    movl %edx, _g_entryDx
    incl _g_calls
    call *_g_target
    movl %eax, _g_resultLow
    movl %edx, _g_resultHigh
    ret
)");
#elif defined(__x86_64__)
// Windows x64: the first argument in RCX, 32 bytes of shadow space, the stack
// 16-byte aligned at the call (it is 8 off on entry, after the return address).
asm(R"(
    .text
    .globl ObservedCallCVCode
ObservedCallCVCode:
    movq %rcx, g_entryCx(%rip)
    movq %rdx, g_entryDx(%rip)
    incq g_calls(%rip)
    subq $40, %rsp
    call *g_target(%rip)
    addq $40, %rsp
    movq %rax, g_resultLow(%rip)
    ret
)");
#endif

namespace {

void WKE_CALL_TYPE OnFinish(WkeViewHandle, void* param, wkeString, wkeLoadingResult, wkeString) {
    ++*static_cast<int*>(param);
}

class CallCvRegisters : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(WkeLoadLibrary(kPelliumUnderTest)) << "the engine under test was not loaded";
        wkeInitialize();
        g_target = reinterpret_cast<void*>(&CallCV);
        // The program binds CallCV itself; here the observing entry stands in its place.
        wkeJSBindFunction("_callCV", reinterpret_cast<jsNativeFunction>(ObservedCallCVCode), 1);
    }
    static void TearDownTestSuite() {
        wkeFinalize();
        WkeFreeLibrary();
    }
    void SetUp() override {
        ASSERT_EQ(frmMain, nullptr) << "no main window: CallCV only answers the page";
        view_ = wkeCreateWebView();
        ASSERT_NE(view_, nullptr);
        wkeOnLoadingFinish(view_, OnFinish, &finished_);
        wkeLoadHTMLW(view_, L"<title>bridge</title><p>page</p>");
        ASSERT_TRUE(uitest::PumpUntil([&] { return finished_ > 0; }, 15000)) << "the page did not load";
    }
    void TearDown() override {
        if (view_) wkeDestroyWebView(view_);
    }

    WkeViewHandle view_ = nullptr;
    int finished_ = 0;
};

TEST_F(CallCvRegisters, TheStateComesInTheFirstRegisterAndTheValueGoesBackWhole) {
    const JScriptHandle es = wkeGlobalExec(view_);
    ASSERT_NE(es, nullptr);
    const struct {
        const wchar_t* script;
        const wchar_t* answer;  // CallCV hands the page its second argument as a string
    } cases[] = {
        {L"_callCV('lockCast', 'Iron Vanguard')", L"Iron Vanguard"},
        {L"_callCV('no such command', '\u6570\u5b57 42')", L"\u6570\u5b57 42"},
        {L"_callCV('lockCast', 12.5)", L"12.5"},
        {L"_callCV('lockCast', true)", L"-1"},
        {L"_callCV('showZB') + '|' + typeof _callCV('x', 'y')", L"(undefined)|string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "script: " << std::string(c.script, c.script + wcslen(c.script)));
        g_entryCx = g_entryDx = g_resultLow = g_resultHigh = 0;
        const std::uintptr_t callsBefore = g_calls;
        const jsValue result = wkeRunJSW(view_, c.script);
        ASSERT_GT(g_calls, callsBefore) << "the engine did not call the bound function";
        EXPECT_EQ(g_entryCx, reinterpret_cast<std::uintptr_t>(es))
            << "the execution state did not come in " << (sizeof(void*) == 4 ? "ECX" : "RCX");
        const wchar_t* text = wkeJSToTempStringW(es, result);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.answer) << "the page did not get what CallCV returned";
#if defined(__i386__)
        // A string value has a high half that a caller reading EAX alone would lose.
        EXPECT_NE(g_resultHigh, 0u) << "CallCV's value has no high half here: EDX:EAX would go untested";
#endif
    }
}

}  // namespace
