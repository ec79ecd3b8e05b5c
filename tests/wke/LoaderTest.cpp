// The loader's rules, each against a real engine DLL through LoadLibrary and GetProcAddress.
// The engines (tests/engines) are one neutral engine built with different export lists.
#include "wke/Fpu.h"
#include "wke/Wke.h"

#include "ShippedEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

template <class Fn>
void* Addr(Fn fn) {
    return reinterpret_cast<void*>(reinterpret_cast<void (*)()>(fn));
}

void* Export(const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(WkeLibraryHandle(), name));
}

// Every test starts with nothing loaded; slots from an earlier load are overwritten by the next.
class Loader : public ::testing::Test {
protected:
    void SetUp() override { WkeFreeLibrary(); }
    void TearDown() override { WkeFreeLibrary(); }
};

TEST_F(Loader, FillsEverySlotFromAnEngineThatExportsAllNames) {
    ASSERT_TRUE(WkeLoadLibrary(L"names_all.dll"));
    ASSERT_NE(WkeLibraryHandle(), nullptr);
    EXPECT_EQ(Addr(wkeInitialize), Export("wkeInitialize"));
    EXPECT_EQ(Addr(wkeLoadURLW), Export("wkeLoadURLW"));
    EXPECT_EQ(Addr(wkeJSBindFunction), Export("wkeJSBindFunction"));
    EXPECT_EQ(Addr(wkeJSCollectGarbge), Export("wkeJSCollectGarbge"));
    EXPECT_EQ(Addr(wkeGetWebView), Export("wkeGetWebView"));
    EXPECT_EQ(wkePaint2, nullptr) << "no entry name fills the second painting slot";
}

TEST_F(Loader, SecondLoadReturnsTrueWithoutLoadingOrLookingUp) {
    ASSERT_TRUE(WkeLoadLibrary(L"names_all.dll"));
    HMODULE first = WkeLibraryHandle();
    void* bind = Addr(wkeJSBindFunction);
    // Another engine's path: neither loaded nor looked up.
    EXPECT_TRUE(WkeLoadLibrary(L"names_js_only.dll"));
    EXPECT_EQ(WkeLibraryHandle(), first);
    EXPECT_EQ(GetModuleHandleW(L"names_js_only.dll"), nullptr);
    EXPECT_EQ(Addr(wkeJSBindFunction), bind);
    // One free unloads it: the second call took no reference of its own.
    WkeFreeLibrary();
    EXPECT_EQ(GetModuleHandleW(L"names_all.dll"), nullptr);
}

TEST_F(Loader, FallsBackToTheFixedFileName) {
    ASSERT_TRUE(WkeLoadLibrary(L"no-such-engine.dll"));
    EXPECT_EQ(WkeLibraryHandle(), GetModuleHandleW(L"Pellium.dll"));
}

TEST_F(Loader, ScriptEntriesFallBackToTheirJsNames) {
    ASSERT_TRUE(WkeLoadLibrary(L"names_js_only.dll"));
    ASSERT_EQ(Export("wkeJSBindFunction"), nullptr);
    EXPECT_NE(Addr(wkeJSBindFunction), nullptr);
    EXPECT_EQ(Addr(wkeJSBindFunction), Export("jsBindFunction"));
    EXPECT_EQ(Addr(wkeJSParam), Export("jsParam"));
    EXPECT_EQ(Addr(wkeJSToTempStringW), Export("jsToTempStringW"));
    EXPECT_EQ(Addr(wkeJSGetWebView), Export("jsGetWebView"));
    // Entries outside the script family are untouched by the rename.
    EXPECT_EQ(Addr(wkeLoadURLW), Export("wkeLoadURLW"));
}

TEST_F(Loader, GetProcAddressRule) {
    ASSERT_TRUE(WkeLoadLibrary(L"names_jsarg_js.dll"));
    HMODULE h = WkeLibraryHandle();
    struct Case {
        const char* name;
        const char* resolvesTo;  // nullptr: not found
    };
    const std::vector<Case> cases = {
        {"wkeLoadURLW", "wkeLoadURLW"},
        {"wkeJsArg", "jsArg"},            // prefix test ignores case
        {"WKEJSArgCount", "jsArgCount"},  // so does this one
        {"wkejsArgType", "jsArgType"},
        {"wkeJSArg", "jsArg"},
        {"wkeJsarg", nullptr},            // export names themselves match exactly
        {"wkeLoadURLX", nullptr},         // no fallback outside "wkeJS"
        {"jsArg", "jsArg"},
        {"wkeJ", nullptr},
    };
    for (const Case& c : cases) {
        void* expected = c.resolvesTo ? Export(c.resolvesTo) : nullptr;
        if (c.resolvesTo) {
            ASSERT_NE(expected, nullptr) << c.resolvesTo;
        }
        EXPECT_EQ(reinterpret_cast<void*>(WkeGetProcAddress(h, c.name)), expected) << c.name;
    }
}

TEST_F(Loader, ArgumentEntriesFallBackToTheirOlderNames) {
    struct Case {
        const wchar_t* engine;
        const char* param;
        const char* count;
        const char* type;
    };
    for (const Case& c : {Case{L"names_jsarg.dll", "wkeJsArg", "wkeJsArgCount", "wkeJsArgType"},
                          Case{L"names_jsarg_js.dll", "jsArg", "jsArgCount", "jsArgType"}}) {
        SCOPED_TRACE(std::string(c.param));
        WkeFreeLibrary();
        ASSERT_TRUE(WkeLoadLibrary(c.engine));
        ASSERT_NE(Export(c.param), nullptr);
        EXPECT_EQ(Addr(wkeJSParam), Export(c.param));
        EXPECT_EQ(Addr(wkeJSParamCount), Export(c.count));
        EXPECT_EQ(Addr(wkeJSParamType), Export(c.type));
    }
}

TEST_F(Loader, GetWebViewTakesTheScriptEntryWhenMissing) {
    ASSERT_TRUE(WkeLoadLibrary(L"names_no_getwebview.dll"));
    ASSERT_EQ(Export("wkeGetWebView"), nullptr);
    EXPECT_EQ(Addr(wkeGetWebView), Export("wkeJSGetWebView"));
}

TEST_F(Loader, MissingVersionReportsFalseButKeepsTheLibrary) {
    EXPECT_FALSE(WkeLoadLibrary(L"names_no_version.dll"));
    HMODULE h = WkeLibraryHandle();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(wkeGetVersion, nullptr);
    EXPECT_EQ(Addr(wkeLoadURLW), Export("wkeLoadURLW"));
    // A later load finds the handle set and answers true without loading anything.
    EXPECT_TRUE(WkeLoadLibrary(L"names_all.dll"));
    EXPECT_EQ(WkeLibraryHandle(), h);
    EXPECT_EQ(wkeGetVersion, nullptr);
}

// The shipped engine's path as the system writes paths.
std::wstring ShippedEngine() {
    std::wstring path = QUORVEX_SHIPPED_ENGINE;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

TEST_F(Loader, ReportsWhatAnEngineLacks) {
    struct Case {
        std::wstring engine;
        std::vector<std::string> missing;
    };
    const std::vector<Case> cases = {
        {L"names_all.dll", {}},
        {L"names_no_version.dll", {"wkeGetVersion"}},
        {L"names_no_getwebview.dll", {}},  // filled by its fallback
        {L"names_js_only.dll", {}},
        // The program's own engine, as shipped beside Quorvex.exe.
        {ShippedEngine(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.engine.begin(), c.engine.end()));
        WkeFreeLibrary();
        WkeLoadLibrary(c.engine);
        ASSERT_NE(WkeLibraryHandle(), nullptr);
        EXPECT_EQ(WkeMissingEntries(), c.missing);
    }
}

TEST_F(Loader, FreeLibraryTwiceOrWithNothingLoadedDoesNothing) {
    WkeFreeLibrary();
    EXPECT_EQ(WkeLibraryHandle(), nullptr);
    ASSERT_TRUE(WkeLoadLibrary(L"names_all.dll"));
    WkeFreeLibrary();
    WkeFreeLibrary();
    EXPECT_EQ(WkeLibraryHandle(), nullptr);
    EXPECT_EQ(GetModuleHandleW(L"names_all.dll"), nullptr);
}

std::uint16_t LiveControlWord() { return Get8087CW() & ~kX87ReservedBits; }

TEST(ControlWord, SetLoadsTheWordAndMakesItTheDefault) {
    const std::uint16_t before = Default8087CW;
    Set8087CW(0x133F);
    EXPECT_EQ(LiveControlWord(), 0x133F);
    EXPECT_EQ(Default8087CW, 0x133F);
    Set8087CW(0x1332);
    EXPECT_EQ(LiveControlWord(), 0x1332);
    EXPECT_EQ(Default8087CW, 0x1332);
    Set8087CW(before);
}

TEST(ControlWord, PendingExceptionsAreClearedBeforeLoading) {
    // Raise a masked invalid-operation flag (0/0), then load a word that unmasks
    // it: without the clear, the next waiting x87 instruction would trap.
    Set8087CW(0x133F);
    __asm__ __volatile__("fldz\n\tfldz\n\tfdivrp\n\tfstp %%st(0)" ::);
    std::uint16_t status = 0;
    __asm__ __volatile__("fnstsw %0" : "=m"(status));
    ASSERT_NE(status & 0x01, 0) << "invalid-operation flag should be pending";
    Set8087CW(0x1332);
    __asm__ __volatile__("fnstsw %0" : "=m"(status));
    EXPECT_EQ(status & 0x3F, 0);
    __asm__ __volatile__("fld1\n\tfstp %%st(0)\n\tfwait" ::);  // would trap on a stale unmasked flag
    Set8087CW(0x133F);
}

}  // namespace
