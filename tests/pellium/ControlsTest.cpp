// Form controls and scrolling boxes in Pellium.dll, loaded as the program
// loads it: a real web window under a real top-level window, driven by posted
// window messages and by SendInput, with the results read back through
// wkeRunJSW and the real clipboard.
#include "wke/Wke.h"

#include "tests/support/MessageTally.h"
#include "tests/support/PointerInput.h"
#include "tests/support/UiTestSupport.h"

#include "PelliumSuite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using uitest::PumpUntil;

namespace {

void WKE_CALL_TYPE OnFinish(WkeViewHandle, void* p, wkeString, wkeLoadingResult, wkeString) { ++*static_cast<int*>(p); }

std::wstring ClipboardText() {
    std::wstring text;
    if (!OpenClipboard(nullptr)) return L"(clipboard busy)";
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* bits = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = bits;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

void SetClipboardText(const std::wstring& text) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    auto* bits = static_cast<wchar_t*>(GlobalLock(memory));
    std::copy(text.begin(), text.end(), bits);
    bits[text.size()] = 0;
    GlobalUnlock(memory);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
}

class PelliumControls : public PelliumSuite {
protected:
    void SetUp() override {
        host_ = CreateWindowExW(0, L"STATIC", L"controls", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 30, 30, 600, 420,
                                nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(host_, nullptr);
        view_ = wkeCreateWebWindow(WKE_WINDOW_TYPE_CONTROL, host_, 0, 0, 600, 420);
        ASSERT_NE(view_, nullptr);
        wkeOnLoadingFinish(view_, OnFinish, &finished_);
        wkeShowWindow(view_, true);
        web_ = wkeGetWindowHandle(view_);
        SetForegroundWindow(host_);
        SetFocus(web_);
    }
    void TearDown() override {
        if (host_) DestroyWindow(host_);
        uitest::PumpFor(10);
    }

    void Load(const std::wstring& html) {
        const int before = finished_;
        wkeLoadHTMLW(view_, html.c_str());
        ASSERT_TRUE(PumpUntil([&] { return finished_ > before; }, 15000)) << "the page did not load";
        wkeRepaintAllNeeded();
    }

    std::wstring Js(const std::wstring& script) {
        const wchar_t* text = wkeJSToTempStringW(wkeGlobalExec(view_), wkeRunJSW(view_, script.c_str()));
        return text ? text : L"(null)";
    }
    int JsInt(const std::wstring& script) { return wkeJSToInt(wkeGlobalExec(view_), wkeRunJSW(view_, script.c_str())); }

    // A point of an element in the web window's client area: `fx`, `fy` are fractions of its box.
    POINT At(const std::wstring& selector, double fx = 0.5, double fy = 0.5) {
        const std::wstring q = L"document.querySelector('" + selector + L"').getBoundingClientRect()";
        const int x = JsInt(L"var r = " + q + L"; Math.round(r.left + r.width * " + std::to_wstring(fx) + L")");
        const int y = JsInt(L"var r = " + q + L"; Math.round(r.top + r.height * " + std::to_wstring(fy) + L")");
        return POINT{x, y};
    }
    POINT OnScreen(POINT client) {
        ClientToScreen(web_, &client);
        return client;
    }

    // Posted input, then everything in the queue handled.
    void Post(UINT msg, WPARAM w, LPARAM l) {
        PostMessageW(web_, msg, w, l);
        PumpUntil([] { return false; }, 0);
    }
    void Mouse(UINT msg, POINT p, WPARAM keys = 0) { Post(msg, keys, MAKELPARAM(p.x, p.y)); }
    void Click(POINT p) {
        Mouse(WM_LBUTTONDOWN, p, MK_LBUTTON);
        Mouse(WM_LBUTTONUP, p);
    }
    void Type(const std::wstring& text) {
        for (wchar_t c : text) Post(WM_CHAR, c, 1);
    }
    void Key(WPARAM vk) {
        Post(WM_KEYDOWN, vk, 1);
        Post(WM_KEYUP, vk, 0xC0000001);
    }
    // A key with modifiers held: the thread's key state says they are down while the posted key is handled.
    void Chord(std::initializer_list<WORD> modifiers, WPARAM key) {
        BYTE state[256];
        GetKeyboardState(state);
        for (WORD m : modifiers) state[m] |= 0x80;
        SetKeyboardState(state);
        Key(key);
        for (WORD m : modifiers) state[m] &= 0x7F;
        SetKeyboardState(state);
    }
    // The caret's left edge in client pixels, as the engine reports it.
    int CaretX() { return wkeGetCaretRect(view_).x; }

    HWND host_ = nullptr;
    HWND web_ = nullptr;
    WkeViewHandle view_ = nullptr;
    int finished_ = 0;
};

const wchar_t kTextPage[] = LR"(<body style="margin:20px">
<input id="t" value="ab" style="width:300px"> <textarea id="area" style="width:200px;height:60px"></textarea>
<p id="away" style="height:100px">elsewhere</p>
<script>
var log = [];
var t = document.getElementById('t');
['input', 'change'].forEach(function (type) {
  t.addEventListener(type, function () { log.push(type + ':' + t.value); });
});
</script></body>)";

TEST_F(PelliumControls, TextInputTakesTypingAndEditingKeysAndFiresInputThenChange) {
    Load(kTextPage);
    Click(At(L"#t", 0.9));
    EXPECT_EQ(Js(L"document.activeElement.id"), L"t");
    const int atEnd = CaretX();
    Type(L"cd");
    EXPECT_GT(CaretX(), atEnd) << "the caret follows the typed text";
    Key(VK_HOME);
    Type(L"1");
    Key(VK_END);
    Post(WM_CHAR, L'\b', 1);  // Backspace: "1abc"
    Key(VK_LEFT);
    Key(VK_LEFT);
    Key(VK_DELETE);  // "1ac"
    // A character outside the basic plane arrives as two WM_CHARs and goes as one.
    Type(L"\U0001F600");
    EXPECT_EQ(Js(L"t.value"), L"1a\U0001F600c");
    Post(WM_CHAR, L'\b', 1);
    Key(VK_RIGHT);
    Key(VK_LEFT);
    Key(VK_LEFT);
    Key(VK_DELETE);
    EXPECT_EQ(Js(L"t.value"), L"1c");
    EXPECT_EQ(Js(L"log.join('|')"), L"input:abc|input:abcd|input:1abcd|input:1abc|input:1ac|input:1a\U0001F600c|"
                                     L"input:1ac|input:1c");

    // `change` when the text leaves the control changed; not again when it comes and goes unchanged.
    Click(At(L"#away"));
    Click(At(L"#t", 0.9));
    Click(At(L"#away"));
    EXPECT_EQ(Js(L"log.slice(8).join('|')"), L"change:1c");
    // Enter commits, and script's own changes of `value` fire nothing.
    Click(At(L"#t", 0.9));
    Js(L"t.value = 'set'");
    EXPECT_EQ(Js(L"log.length"), L"9");
    Type(L"!");
    Key(VK_RETURN);
    EXPECT_EQ(Js(L"log.slice(9).join('|')"), L"input:set!|change:set!");

    // A text area breaks lines on Enter and moves between them with Up.
    Click(At(L"#area"));
    Type(L"one\rtwo");
    Key(VK_UP);
    Type(L"+");
    EXPECT_EQ(Js(L"document.getElementById('area').value"), L"one+\ntwo");
}

TEST_F(PelliumControls, CaretBlinksOnTheViewsTimer) {
    Load(kTextPage);
    Click(At(L"#t", 0.9));
    const wkeRect caret = wkeGetCaretRect(view_);
    ASSERT_GT(caret.h, 4);
    // The pixel in the middle of the caret, dark while it shows and white while it does not.
    std::vector<std::uint32_t> pixels(600 * 420);
    auto caretDark = [&] {
        wkeRepaintAllNeeded();
        wkePaint(view_, pixels.data(), 600, 420, 0, 0, 600, 420, 0, 0, true);
        return (pixels[static_cast<std::size_t>(caret.y + caret.h / 2) * 600 + caret.x] & 0xFF) < 0x80;
    };
    EXPECT_TRUE(PumpUntil([&] { return caretDark(); }, 3000)) << "the caret never showed";
    EXPECT_TRUE(PumpUntil([&] { return !caretDark(); }, 3000)) << "the caret never hid";
    EXPECT_TRUE(PumpUntil([&] { return caretDark(); }, 3000)) << "the caret did not come back";
    Click(At(L"#away"));
    EXPECT_EQ(wkeGetCaretRect(view_).h, 0) << "no caret without a text control in focus";
}

// An idle view costs its host nothing but the host's own repaint tick: the
// window gets no timer and no paint unless something on the page blinks or
// changes. Each case brings the page to a state, then counts what reaches the
// web window over 1.5 s while the host asks for a repaint every 45 ms, as the
// browser control does.
TEST_F(PelliumControls, AWebWindowWakesOnlyWhileACaretBlinks) {
    struct Case {
        const char* state;
        std::function<void()> bring;
        bool blinks;
    };
    const Case cases[] = {
        {"a static page, nothing focused", [] {}, false},
        {"a text input focused by a click", [&] { Click(At(L"#t", 0.9)); }, true},
        {"focus moved by a click to a paragraph", [&] { Click(At(L"#away")); }, false},
        {"a text area focused by script", [&] { Js(L"document.getElementById('area').focus()"); }, true},
        {"that text area blurred by script", [&] { Js(L"document.getElementById('area').blur()"); }, false},
        {"a text input focused, then the web window loses the keyboard focus",
         [&] {
             Click(At(L"#t", 0.9));
             SetFocus(host_);
         },
         false},
        {"the web window given the keyboard focus again, no control focused", [&] { SetFocus(web_); }, false},
    };
    Load(kTextPage);
    uitest::PumpFor(200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        c.bring();
        // What the step itself set off (a repaint of the new state) is not counted.
        wkeRepaintAllNeeded();
        uitest::PumpFor(100);
        uitest::ThreadTally tally;
        ASSERT_TRUE(tally.Hooked());
        const DWORD end = GetTickCount() + 1500;
        while (GetTickCount() < end) {
            wkeRepaintAllNeeded();
            uitest::PumpFor(45);
        }
        uitest::MessageTally::Instance().Stop();
        const unsigned long timers = uitest::MessageTally::Instance().CountFor(web_, WM_TIMER);
        const unsigned long paints = uitest::MessageTally::Instance().CountFor(web_, WM_PAINT);
        if (c.blinks) {
            // A blink is a timer and a repaint of the caret, about every half second.
            EXPECT_GE(timers, 1u) << "the caret did not blink";
            EXPECT_GE(paints, 1u) << "the blinking caret was not painted";
        } else {
            EXPECT_EQ(timers, 0u) << "a timer ran with nothing to blink:\n" << uitest::Utf8(uitest::MessageTally::Instance().Report());
            EXPECT_EQ(paints, 0u) << "repainted with nothing changed:\n" << uitest::Utf8(uitest::MessageTally::Instance().Report());
        }
    }
}

TEST_F(PelliumControls, SelectionByKeysMouseAndDoubleClickGoesThroughTheClipboard) {
    Load(LR"(<body style="margin:20px"><input id="t" value="alpha beta gamma" style="width:400px">
             <input id="pw" type="password" value="secret"><script>var t = document.getElementById('t');</script></body>)");
    Click(At(L"#t", 0.95));
    // Shift+Home selects back to the start; Ctrl+X cuts it to the clipboard.
    Chord({VK_SHIFT}, VK_HOME);
    SetClipboardText(L"before");
    Chord({VK_CONTROL}, 'X');
    EXPECT_EQ(Js(L"t.value"), L"") << "Ctrl+X did not cut";
    EXPECT_EQ(ClipboardText(), L"alpha beta gamma");
    // Ctrl+V puts it back; lines pasted into an input become one line.
    Chord({VK_CONTROL}, 'V');
    EXPECT_EQ(Js(L"t.value"), L"alpha beta gamma");
    SetClipboardText(L"x\r\ny");
    Chord({VK_CONTROL}, 'V');
    EXPECT_EQ(Js(L"t.value"), L"alpha beta gammaxy");

    // A double click selects the word under it; typing replaces the selection.
    Key(VK_HOME);
    Chord({VK_CONTROL}, VK_RIGHT);  // to "beta"
    POINT word{CaretX() + 6, At(L"#t").y};
    Mouse(WM_LBUTTONDOWN, word, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, word);
    Mouse(WM_LBUTTONDBLCLK, word, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, word);
    Chord({VK_CONTROL}, 'C');
    EXPECT_EQ(ClipboardText(), L"beta");
    Type(L"B");
    EXPECT_EQ(Js(L"t.value"), L"alpha B gammaxy");

    // Shift+Right stretches the selection from the caret; Ctrl+A takes everything.
    Key(VK_HOME);
    for (int i = 0; i < 5; ++i) Chord({VK_SHIFT}, VK_RIGHT);
    Chord({VK_CONTROL}, 'C');
    EXPECT_EQ(ClipboardText(), L"alpha");

    // A drag from the start of the text to its end selects it all.
    Key(VK_HOME);
    const POINT from{CaretX(), At(L"#t").y};
    Key(VK_END);
    const POINT to{CaretX() + 2, At(L"#t").y};
    Mouse(WM_LBUTTONDOWN, from, MK_LBUTTON);
    Mouse(WM_MOUSEMOVE, POINT{(from.x + to.x) / 2, from.y}, MK_LBUTTON);
    Mouse(WM_MOUSEMOVE, to, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, to);
    Chord({VK_CONTROL}, 'C');
    EXPECT_EQ(ClipboardText(), L"alpha B gammaxy");
    Chord({VK_CONTROL}, 'A');
    Type(L"new");
    EXPECT_EQ(Js(L"t.value"), L"new");

    // A password is never copied out of its field.
    SetClipboardText(L"kept");
    Click(At(L"#pw", 0.5));
    Chord({VK_CONTROL}, 'A');
    Chord({VK_CONTROL}, 'C');
    EXPECT_EQ(ClipboardText(), L"kept");
}

TEST_F(PelliumControls, CheckboxesAndRadioButtonsToggleOnRealClicks) {
    Load(LR"(<body style="margin:20px">
      <input type="checkbox" id="c"> <label id="cl" for="c">Remember me</label>
      <form><input type="radio" name="r" id="r1" checked><input type="radio" name="r" id="r2"></form>
      <input type="radio" name="r" id="other" checked>
      <script>var log = [];
      document.addEventListener('change', function (e) { log.push(e.target.id + '=' + e.target.checked); });</script>
    </body>)");
    uitest::ClickAt(OnScreen(At(L"#c")));
    ASSERT_TRUE(PumpUntil([&] { return Js(L"log.join()") == L"c=true"; })) << Js(L"log.join()");
    uitest::ClickAt(OnScreen(At(L"#c")));
    ASSERT_TRUE(PumpUntil([&] { return Js(L"log.join()") == L"c=true,c=false"; })) << Js(L"log.join()");
    // A click on its label toggles the box too.
    uitest::ClickAt(OnScreen(At(L"#cl")));
    ASSERT_TRUE(PumpUntil([&] { return Js(L"document.getElementById('c').checked") == L"true"; }));
    // A radio button puts out the others of its group in its form, and only those.
    uitest::ClickAt(OnScreen(At(L"#r2")));
    ASSERT_TRUE(PumpUntil([&] { return Js(L"log.length") == L"4"; })) << Js(L"log.join()");
    EXPECT_EQ(Js(L"['r1','r2','other'].map(function (id) { return document.getElementById(id).checked; }).join()"),
              L"false,true,true");
    // A checked radio button stays on when clicked again.
    uitest::ClickAt(OnScreen(At(L"#r2")));
    uitest::PumpFor(200);
    EXPECT_EQ(Js(L"log.length + ' ' + document.getElementById('r2').checked"), L"4 true");
}

TEST_F(PelliumControls, DropDownOpensAListThatKeysAndClicksChooseFrom) {
    Load(LR"(<body style="margin:20px"><select id="s"><option value="a">Alpha</option><option value="b">Beta</option>
      <option value="c" disabled>Gamma</option><option value="d">Delta</option></select>
      <p id="away">elsewhere</p>
      <script>var log = []; var s = document.getElementById('s');
      s.addEventListener('change', function () { log.push(s.value + s.selectedIndex); });</script></body>)");
    auto list = [] {
        HWND popup = FindWindowW(L"PelliumSelectPopup", nullptr);
        return popup && IsWindowVisible(popup) ? popup : nullptr;
    };
    uitest::ClickAt(OnScreen(At(L"#s")));
    ASSERT_TRUE(PumpUntil([&] { return list() != nullptr; })) << "the list did not open; focus on " << Js(L"document.activeElement && document.activeElement.id");
    EXPECT_EQ(GetForegroundWindow(), host_) << "the list must not take the focus from the page";
    // Down skips the disabled option; Enter chooses and closes.
    Key(VK_DOWN);
    Key(VK_DOWN);
    Key(VK_RETURN);
    EXPECT_EQ(list(), nullptr);
    EXPECT_EQ(Js(L"log.join()"), L"d3");
    EXPECT_EQ(Js(L"s.value + s.selectedIndex"), L"d3");
    // Escape closes without a change.
    uitest::ClickAt(OnScreen(At(L"#s")));
    ASSERT_TRUE(PumpUntil([&] { return list() != nullptr; }));
    Key(VK_UP);
    Key(VK_ESCAPE);
    EXPECT_EQ(list(), nullptr);
    EXPECT_EQ(Js(L"log.join()"), L"d3");
    // A closed drop-down steps with the arrows.
    Key(VK_UP);
    EXPECT_EQ(Js(L"log.join()"), L"d3,b1");
    // A click on an option in the list chooses it.
    uitest::ClickAt(OnScreen(At(L"#s")));
    ASSERT_TRUE(PumpUntil([&] { return list() != nullptr; }));
    RECT r;
    GetWindowRect(list(), &r);
    const POINT first{(r.left + r.right) / 2, r.top + 1 + (r.bottom - r.top - 2) / 8};
    uitest::MovePointer(first);
    uitest::PumpFor(50);
    uitest::ClickAt(first);
    ASSERT_TRUE(PumpUntil([&] { return Js(L"log.join()") == L"d3,b1,a0"; })) << Js(L"log.join()");
    EXPECT_TRUE(PumpUntil([&] { return list() == nullptr; }));
    // Script sets the choice without an event; a click elsewhere closes an open list.
    Js(L"s.selectedIndex = 3");
    EXPECT_EQ(Js(L"s.value"), L"d");
    uitest::ClickAt(OnScreen(At(L"#s")));
    ASSERT_TRUE(PumpUntil([&] { return list() != nullptr; }));
    Click(At(L"#away"));
    EXPECT_EQ(list(), nullptr);
    EXPECT_EQ(Js(L"log.length"), L"3");
}

TEST_F(PelliumControls, WheelScrollsTheInnermostBoxThenThePageAndClicksFindScrolledContent) {
    Load(LR"(<body style="margin:0"><div style="height:40px">top</div>
      <div id="box" style="width:300px;height:100px;overflow:auto;border:1px solid #888">
      <script>for (var i = 0; i < 10; i++)
        document.write('<div class="item" id="i' + i + '" style="height:40px">item ' + i + '</div>');</script>
      </div>
      <div id="hidden" style="height:50px;overflow:hidden"><div id="clip" style="height:500px">clipped</div></div>
      <div id="late" style="height:60px;overflow:auto"><div style="height:200px">late</div></div>
      <div style="height:1500px">tall</div>
      <script>var log = []; document.getElementById('late').scrollTop = 50;
      document.addEventListener('click', function (e) { log.push(e.target.id); });
      document.getElementById('box').addEventListener('scroll', function () { log.push('scroll'); });</script>
    </body>)");
    if (Js(L"document.querySelectorAll('.item').length") != L"10") {
        // Without document.write the items are made by script.
        Js(L"var b = document.getElementById('box'); for (var i = 0; i < 10; i++) { var d = document.createElement('div');"
           L" d.className = 'item'; d.id = 'i' + i; d.style.height = '40px'; d.textContent = 'item ' + i; b.appendChild(d); }");
    }
    EXPECT_EQ(Js(L"var b = document.getElementById('box'); [b.scrollHeight, b.clientHeight, b.scrollTop].join()"),
              L"400,100,0");
    // A position set while the page loads, before any layout, holds once it is laid out.
    EXPECT_EQ(Js(L"document.getElementById('late').scrollTop"), L"50");
    const POINT inBox = At(L"#box");
    auto wheel = [&](POINT at, int notches) {
        const POINT screen = OnScreen(at);
        Post(WM_MOUSEWHEEL, MAKEWPARAM(0, -120 * notches), MAKELPARAM(screen.x, screen.y));
    };
    wheel(inBox, 1);
    EXPECT_EQ(Js(L"document.getElementById('box').scrollTop + ' ' + window.scrollY"), L"100 0");
    EXPECT_EQ(Js(L"log.join()"), L"scroll");
    // At its end the box lets the next turn of the wheel go on to the page.
    wheel(inBox, 3);
    EXPECT_EQ(Js(L"document.getElementById('box').scrollTop + ' ' + window.scrollY"), L"300 0");
    wheel(inBox, 1);
    EXPECT_EQ(Js(L"document.getElementById('box').scrollTop + ' ' + window.scrollY"), L"300 100");
    // The wheel over a box with overflow hidden scrolls the page; script scrolls it all the same.
    Js(L"window.scrollTo(0, 0)");
    wheel(At(L"#hidden"), 1);
    EXPECT_EQ(Js(L"document.getElementById('hidden').scrollTop + ' ' + window.scrollY"), L"0 100");
    Js(L"window.scrollTo(0, 0); document.getElementById('hidden').scrollTop = 30");
    EXPECT_EQ(Js(L"document.getElementById('hidden').scrollTop"), L"30");

    // Clicks land on what is drawn there: box top + 10 px shows item 3 when scrolled by 120.
    Js(L"log = []; document.getElementById('box').scrollTop = 120");
    EXPECT_EQ(Js(L"document.getElementById('box').scrollTop"), L"120");
    EXPECT_EQ(Js(L"Math.round(document.getElementById('i3').getBoundingClientRect().top)"),
              std::to_wstring(At(L"#box", 0.5, 0.0).y + 1));
    Click(POINT{inBox.x, At(L"#box", 0.5, 0.0).y + 11});
    // Content scrolled out of the box is not under the pointer: below the box is the next element.
    Click(POINT{inBox.x, At(L"#box", 0.5, 1.0).y + 5});
    EXPECT_EQ(Js(L"log.join()"), L"i3,clip");
    // The position stays across a change of the document, clamped to the new content.
    Js(L"document.getElementById('i9').remove()");
    EXPECT_EQ(Js(L"document.getElementById('box').scrollTop"), L"120");
    Js(L"document.getElementById('box').scrollTop = 1000");
    EXPECT_EQ(Js(L"document.getElementById('box').scrollTop"), L"260");
}

}  // namespace
