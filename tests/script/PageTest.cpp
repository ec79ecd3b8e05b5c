// The product's own pages, parsed and run through a realm as the view does:
// their scripts, the program's native function, clicks and the calls the
// program makes into them.
#include "RecordingClient.h"

#include "engine/html/Parser.h"
#include "engine/script/NativeBindings.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "WebPages.h"

namespace pellium::script::testing {
namespace {

using E = ScriptEngine;

// Reads the page as raw bytes from the web folder and turns them from UTF-8 into a wide string; a
// file that cannot be opened gives no bytes, and so an empty page.
std::wstring ReadPage(const wchar_t* name) {
    std::ifstream in(std::filesystem::path(std::wstring(QUORVEX_WEB_DIR) + L"/" + name), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    // One wide character per byte is never too few, because a UTF-8 sequence never makes more
    // UTF-16 units than it has bytes. The resize then trims to the count the conversion wrote: the
    // five bytes of "café" become four units. A failed conversion returns 0 and leaves the string
    // empty.
    std::wstring out(text.size(), L'\0');
    out.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), static_cast<int>(out.size()))));
    return out;
}

// What the program's _callCV saw, and what it answers: the command word, as the program does.
std::vector<std::wstring> g_calls;
// Joins the string form of every argument with "|" into one record in g_calls, so ("lockCast",
// json) is kept as "lockCast|json". It then returns the string form of the argument at index 1.
jsValue JS_CALL CallCV(JScriptHandle es) {
    std::wstring call;
    for (int i = 0; i < E::wkeJSParamCount(es); ++i)
        call += (i ? L"|" : L"") + std::wstring(E::wkeJSToTempStringW(es, E::wkeJSParam(es, i)));
    g_calls.push_back(call);
    return E::wkeJSStringW(es, E::wkeJSToTempStringW(es, E::wkeJSParam(es, 1)));
}

class PageTest : public ::testing::Test {
protected:
    // Clears the bindings and calls left by an earlier test, then binds _callCV before the
    // document and realm are built. The realm is therefore created with the function already
    // bound.
    void Load(const wchar_t* file, const wchar_t* url) {
        ClearNativeBindings();
        g_calls.clear();
        E::wkeJSBindFunction("_callCV", CallCV, 1);
        document = dom::Document::create(url);
        realm = std::make_unique<ScriptRealm>(client, document.get(), url);
        html::ParseOptions options;
        // Each script element runs as soon as the parser reaches it, with the page URL as its
        // source, so later markup is parsed after earlier scripts have run. The lambda captures by
        // reference and is used only inside parseDocument.
        options.onScript = [&](dom::Element& script) { realm->RunScript(script.textContent(), url); };
        html::parseDocument(*document, ReadPage(file), options);
        // After parsing, the two load notices follow in the order a view gives them: the document
        // first, then the window.
        realm->DocumentLoaded();
        realm->WindowLoaded();
    }
    // The realm goes first, while the client and document it was given still exist; the bindings
    // are cleared after it.
    void TearDown() override {
        realm.reset();
        ClearNativeBindings();
    }
    // Gives the result as "type:text" through Show, for example "number:5".
    std::wstring Eval(const std::wstring& source) { return Show(realm->ExecState(), realm->Evaluate(source)); }
    RecordingClient client;
    dom::RefPtr<dom::Document> document;
    std::unique_ptr<ScriptRealm> realm;
};

TEST_F(PageTest, MainPageRendersItsLineupsAndPinsThroughTheProgram) {
    Load(L"index.html", L"http://127.0.0.1:8787/Quorvex/");
    // No script of the page may have logged anything. On failure, the first message is printed.
    EXPECT_TRUE(client.console.empty()) << client.console[0];
    EXPECT_EQ(Eval(L"document.querySelectorAll('#lineups .card').length"), L"number:5");
    // textContent joins the text of all descendants with no separator, so the heading's parts run
    // together.
    EXPECT_EQ(Eval(L"document.querySelector('.card h3').textContent"), L"string:SIron Vanguard Frontline and ranged carry");

    // A click on the second card's button runs its onclick attribute, which calls the program.
    dom::Element* button = document->getElementById(L"lineups")->firstElementChild()->nextElementSibling();
    // Despite its name, this is the second card. The loop walks that card's subtree and collects
    // its button elements; the card must hold exactly one.
    ASSERT_NE(button, nullptr);
    std::vector<dom::Element*> buttons;
    for (dom::Node* n = button; n; n = n->nextInTree(button))
        if (auto* e = dom::asElement(n); e && e->hasTag(L"button")) buttons.push_back(e);
    ASSERT_EQ(buttons.size(), 1u);
    // The click runs the button's onclick attribute, which must reach the program through _callCV
    // exactly once.
    realm->DispatchMouseEvent(*buttons[0], L"click", {});
    ASSERT_EQ(g_calls.size(), 1u);
    // rfind with position 0 is a starts-with test: the record begins with the command and the
    // lineup's name and tier, and the rest of the JSON may follow.
    EXPECT_EQ(g_calls[0].rfind(L"lockCast|{\"name\":\"Arcane Storm\",\"tier\":\"S\"", 0), 0u) << g_calls[0];
    EXPECT_EQ(Eval(L"document.getElementById('status').textContent"),
              L"string:Pinned Arcane Storm. Press > on the overlay to see it beside your game.");
    EXPECT_EQ(Eval(L"document.querySelector('.card.pinned h3').textContent.indexOf('Arcane Storm') > 0"),
              L"boolean:true");

    // The overlay click makes a second call with a single argument, so its record has no "|".
    realm->DispatchMouseEvent(*document->getElementById(L"overlay"), L"click", {});
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1], L"showZB");
    EXPECT_TRUE(client.console.empty()) << client.console[0];
}

TEST_F(PageTest, OverlayPageShowsTheItemTheProgramAsksFor) {
    Load(L"equip.html", L"http://127.0.0.1:8787/Quorvex/?equip");
    EXPECT_EQ(Eval(L"location.search"), L"string:?equip");
    // The program's call, as the overlay makes it.
    realm->Evaluate(L"changeEquip(7)");
    EXPECT_EQ(Eval(L"document.querySelector('#item h1').textContent"), L"string:Mail Vest");
    EXPECT_EQ(Eval(L"document.querySelectorAll('#item .row').length"), L"number:8");
    EXPECT_EQ(Eval(L"document.querySelector('#item .row').style.borderLeftColor"), L"string:#b8c0c8");
    realm->Evaluate(L"changeEquip(99)");
    EXPECT_EQ(Eval(L"document.getElementById('idle').textContent"),
              L"string:Hover an item above to see what it builds into.");
    EXPECT_TRUE(client.console.empty()) << client.console[0];
}

TEST_F(PageTest, LineupPanelShowsThePinnedLineupAndTitlesItself) {
    Load(L"cast.html", L"http://127.0.0.1:8787/Quorvex/?cast");
    // Any title set while the page loaded is dropped, so only the calls that changeCast makes are
    // compared.
    client.calls.clear();
    realm->Evaluate(L"changeCast({\"name\":\"Iron Vanguard\",\"tier\":\"S\",\"champions\":[\"Braum\",\"Jinx\"],"
                    L"\"carry\":\"Jinx\",\"items\":\"sword + bow\",\"note\":\"<b>bold</b>\"})");
    // The title reaches the client once, through OnTitleChanged, with the lineup's name appended.
    EXPECT_EQ(client.calls, std::vector<std::wstring>{L"title:Pinned lineup: Iron Vanguard"});
    EXPECT_EQ(Eval(L"document.querySelectorAll('#cast .champ').length + ' ' + document.querySelector('.carry').textContent"),
              L"string:2 Jinx");
    // Markup in the data stays text.
    EXPECT_EQ(Eval(L"document.querySelector('#cast p').innerHTML"), L"string:&lt;b&gt;bold&lt;/b&gt;");
    // Without an argument, the title falls back to the bare panel name.
    realm->Evaluate(L"changeCast()");
    EXPECT_EQ(client.calls.back(), L"title:Pinned lineup");
    EXPECT_TRUE(client.console.empty()) << client.console[0];
}

}  // namespace
}  // namespace pellium::script::testing
