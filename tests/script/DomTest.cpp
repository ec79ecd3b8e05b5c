// The document through script: the DOM API a page uses, events with capture
// and bubbling through window, handler attributes, and what the view is told.
#include "RecordingClient.h"

#include "engine/dom/Node.h"

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <utility>

namespace pellium::script::testing {
namespace {

using Attrs = std::initializer_list<std::pair<const wchar_t*, const wchar_t*>>;

dom::RefPtr<dom::Element> El(dom::Document& doc, const wchar_t* tag, Attrs attrs,
                             std::initializer_list<dom::RefPtr<dom::Node>> children = {}) {
    auto e = doc.createElement(tag);
    for (const auto& [name, value] : attrs) e->setAttribute(name, value);
    for (const auto& child : children) e->appendChild(*child);
    return e;
}

dom::RefPtr<dom::Node> Txt(dom::Document& doc, const wchar_t* text) { return doc.createTextNode(text); }

// <html><head><title>Start</title></head><body>
//   <div id=app class="box main" data-user-id=7 style="color: red; margin-top: 4px">
//     <p id=first>Hello <b>world</b></p>
//     <ul id=list><li class=item>a</li><li class="item sel">b</li></ul>
//     <button id=btn onclick="clicked.push(event.type + ':' + this.id)">Go</button>
//   </div></body></html>
dom::RefPtr<dom::Document> SmallPage() {
    // The URL given here is what `location` reports; ReadsTheTree expects its pathname to be
    // "/page.html".
    auto doc = dom::Document::create(L"http://127.0.0.1/page.html");
    dom::Document& d = *doc;
    // The children are built before the element that takes them, so the tree grows from the leaves
    // up. Because El adds no whitespace, `#list` holds exactly two child nodes, both `li`, and the
    // `<p>` holds a text node followed by `<b>`.
    auto html = El(d, L"html", {},
                   {El(d, L"head", {}, {El(d, L"title", {}, {Txt(d, L"Start")})}),
                    El(d, L"body", {},
                       {El(d, L"div",
                           {{L"id", L"app"}, {L"class", L"box main"}, {L"data-user-id", L"7"},
                            {L"style", L"color: red; margin-top: 4px"}},
                           {El(d, L"p", {{L"id", L"first"}}, {Txt(d, L"Hello "), El(d, L"b", {}, {Txt(d, L"world")})}),
                            El(d, L"ul", {{L"id", L"list"}},
                               {El(d, L"li", {{L"class", L"item"}}, {Txt(d, L"a")}),
                                El(d, L"li", {{L"class", L"item sel"}}, {Txt(d, L"b")})}),
                            El(d, L"button", {{L"id", L"btn"}, {L"onclick", L"clicked.push(event.type + ':' + this.id)"}},
                               {Txt(d, L"Go")})})})});
    // The tree stays detached until the `html` element becomes the document's child here; no load
    // step runs, so script later sees readyState as "loading".
    d.appendChild(*html);
    return doc;
}

// Each test gets its own realm on a fresh SmallPage document. The RecordingClient collects what
// the view would be told: console lines, title calls, content-change counts and timers.
class DomTest : public ::testing::Test {
protected:
    // The members are built in the order they are declared: client, then document, then realm.
    // That order matters because the realm is given both of them. The 2000 in RealmOptions is the
    // same field that the endless-listener test sets to 300, which is then reported as a limit of
    // 300 ms.
    DomTest() : document(SmallPage()), realm(client, document.get(), L"http://127.0.0.1/page.html", RealmOptions{2000}) {
        // `clicked` must exist before any click, because the button's onclick attribute pushes
        // into it. `log` is the array that the tests' own listeners write to.
        realm.Evaluate(L"var clicked = []; var log = [];");
    }
    // Show renders a result as "type:value", for example "string:Start", "number:2" or
    // "boolean:true", and as a bare "null" for null. Every expected string in the tests is written
    // in that form.
    std::wstring Eval(const std::wstring& source) { return Show(realm.ExecState(), realm.Evaluate(source)); }
    // The result is dereferenced without a check, so the id must name an element that is still in
    // the document.
    dom::Element& ById(const wchar_t* id) { return *document->getElementById(id); }

    RecordingClient client;
    dom::RefPtr<dom::Document> document;
    ScriptRealm realm;
};

// Pairs one script with the Show form its result must take.
struct Case {
    const wchar_t* source;
    const wchar_t* expected;
};

TEST_F(DomTest, ReadsTheTree) {
    const Case cases[] = {
        {L"document.title", L"string:Start"},
        {L"document.getElementById('first').textContent", L"string:Hello world"},
        {L"document.getElementById('nope')", L"null"},
        {L"document.body.tagName + ' ' + document.head.nodeName + ' ' + document.documentElement.localName",
         L"string:BODY HEAD html"},
        {L"document.getElementById('app') === document.getElementById('app')", L"boolean:true"},
        {L"document.getElementById('first').parentNode === document.getElementById('app')", L"boolean:true"},
        {L"document.getElementById('list').children.length + ' ' + document.getElementById('list').childNodes.length",
         L"string:2 2"},
        {L"document.getElementById('first').firstChild.nodeType + ' ' + document.getElementById('first').firstChild.data",
         L"string:3 Hello "},
        {L"document.getElementById('first').nextElementSibling.id", L"string:list"},
        {L"document.getElementById('list').lastElementChild.previousElementSibling.textContent", L"string:a"},
        {L"document.querySelector('#list .sel').textContent", L"string:b"},
        {L"document.querySelectorAll('li.item').length", L"number:2"},
        {L"document.querySelectorAll('li').item(1).className", L"string:item sel"},
        {L"document.getElementById('app').querySelector('b').textContent", L"string:world"},
        {L"document.getElementsByClassName('item sel').length", L"number:1"},
        {L"document.getElementsByTagName('LI').length", L"number:2"},
        {L"document.getElementById('btn').matches('div > button#btn')", L"boolean:true"},
        {L"document.querySelector('b').closest('.box').id", L"string:app"},
        {L"document.getElementById('app').contains(document.querySelector('b'))", L"boolean:true"},
        {L"document.getElementById('btn') instanceof HTMLElement && document.body instanceof Node", L"boolean:true"},
        {L"document.getElementById('app').getAttribute('data-user-id')", L"string:7"},
        {L"document.getElementById('app').getAttribute('missing')", L"null"},
        {L"document.getElementById('app').dataset.userId", L"string:7"},
        {L"document.getElementById('app').style.color + '|' + document.getElementById('app').style.marginTop",
         L"string:red|4px"},
        {L"document.getElementById('app').classList.contains('main') + ' ' + document.getElementById('app').classList.length",
         L"string:true 2"},
        {L"document.readyState", L"string:loading"},
        {L"location.pathname", L"string:/page.html"},
    };
    // All the cases run in order in the one realm, so a variable that an earlier case declares can
    // be used by a later one. The source is streamed out so a failure names its case.
    for (const auto& c : cases) EXPECT_EQ(Eval(c.source), c.expected) << c.source;
    // gtest builds the message only when the check fails, that is, when the console is not empty,
    // so reading console[0] cannot go past the end.
    EXPECT_TRUE(client.console.empty()) << client.console[0];
}

// The cases depend on one another: `li`, `list`, `app` and `frag` are created by earlier cases.
// Trace of the classList case: "one", then "one two three", then "two three", then "two three
// four", then toggling off two gives "three four". Replacing three gives "five four". After
// append(frag), the fragment keeps 0 children, and its nodeType is 11, hence "S011".
TEST_F(DomTest, ChangesTheTree) {
    const Case cases[] = {
        {L"var li = document.createElement('LI'); li.textContent = 'c'; li.id = 'third';"
         L"document.getElementById('list').appendChild(li) === li",
         L"boolean:true"},
        {L"document.querySelectorAll('#list li').length + ' ' + document.getElementById('third').tagName",
         L"string:3 LI"},
        {L"var list = document.getElementById('list'); list.insertBefore(document.createTextNode('x'), list.firstChild);"
         L"list.firstChild.nodeValue",
         L"string:x"},
        {L"list.removeChild(list.firstChild).nodeType", L"number:3"},
        {L"var old = list.firstElementChild; list.replaceChild(document.createElement('li'), old);"
         L"old.parentNode === null && list.children.length === 3",
         L"boolean:true"},
        {L"li.remove(); document.getElementById('third')", L"null"},
        {L"li.textContent", L"string:c"},  // a detached node is still there while script holds it
        {L"var app = document.getElementById('app'); app.className = 'one'; app.classList.add('two', 'three');"
         L"app.classList.remove('one'); app.classList.toggle('four'); app.classList.toggle('two'); app.className",
         L"string:three four"},
        {L"app.classList.replace('three', 'five') + ' ' + app.getAttribute('class')", L"string:true five four"},
        {L"app.setAttribute('title', 42); app.title + typeof app.getAttribute('title')", L"string:42string"},
        {L"app.removeAttribute('title'); app.hasAttribute('title')", L"boolean:false"},
        {L"app.style.color = 'blue'; app.style.backgroundColor = '#fff'; app.style.marginTop = '';"
         L"app.getAttribute('style')",
         L"string:color: blue; background-color: #fff;"},
        {L"app.style.cssText = 'width: 10px'; app.style.width + app.style.getPropertyValue('width')",
         L"string:10px10px"},
        {L"app.dataset.userId = 9; app.dataset.newThing = 'x'; delete app.dataset.userId;"
         L"app.getAttribute('data-new-thing') + ' ' + app.hasAttribute('data-user-id') + ' ' + Object.keys(app.dataset)",
         L"string:x false newThing"},
        {L"document.getElementById('first').textContent = 'Plain'; document.getElementById('first').childNodes.length",
         L"number:1"},
        {L"var frag = document.createDocumentFragment(); frag.appendChild(document.createElement('i'));"
         L"frag.appendChild(document.createElement('s')); app.appendChild(frag);"
         L"app.lastChild.tagName + frag.childNodes.length + frag.nodeType",
         L"string:S011"},
        {L"var copy = document.getElementById('list').cloneNode(true); copy.children.length + ' ' + copy.parentNode",
         L"string:2 null"},
        {L"app.innerHTML = '<b class=x>bold</b> &amp; <i>it</i>'; app.firstChild.tagName + app.childNodes.length",
         L"string:B3"},
        {L"app.innerHTML", L"string:<b class=\"x\">bold</b> &amp; <i>it</i>"},
        {L"app.querySelector('.x').outerHTML", L"string:<b class=\"x\">bold</b>"},
        {L"app.innerHTML = ''; app.childNodes.length", L"number:0"},
        {L"app.insertAdjacentHTML('beforeend', '<u>1</u><u>2</u>'); app.textContent", L"string:12"},
        {L"app.append('tail', document.createElement('em')); app.lastChild.tagName + app.lastChild.previousSibling.data",
         L"string:EMtail"},
    };
    // The innerHTML case counts three children: the `b` element, the text " & " and the `i`
    // element, hence "B3".
    for (const auto& c : cases) EXPECT_EQ(Eval(c.source), c.expected) << c.source;
    EXPECT_TRUE(client.console.empty()) << client.console[0];
}

// `kids` and `nodes` are fetched once and never again. Every later count proves that the same
// objects follow the list as it changes. Trace: starting from two `li`, adding an `li` and a text
// node gives 3 and 4; removing the first child leaves 2, with "item sel" first.
TEST_F(DomTest, ChildListsAreLiveAndKeptPerNode) {
    const Case cases[] = {
        {L"var list = document.getElementById('list'); var kids = list.children, nodes = list.childNodes;"
         L"kids === list.children && nodes === list.childNodes",
         L"boolean:true"},
        {L"list.appendChild(document.createElement('li')); list.appendChild(document.createTextNode('t'));"
         L"kids.length + ' ' + nodes.length + ' ' + kids[2].tagName + ' ' + nodes[3].nodeType",
         L"string:3 4 LI 3"},
        {L"list.removeChild(list.firstChild); kids.length + ' ' + kids[0].className + ' ' + kids.item(0).className",
         L"string:2 item sel item sel"},
        {L"kids[5] + ' ' + kids.item(5) + ' ' + (1 in kids) + ' ' + (5 in kids) + ' ' + ('length' in kids)",
         L"string:undefined null true false true"},
        {L"var seen = []; nodes.forEach(function (n, i, all) { seen.push(i + n.nodeName + (all === nodes)); }); seen.join()",
         L"string:0LItrue,1LItrue,2#texttrue"},
        {L"Array.prototype.slice.call(kids).length + ' ' + Array.prototype.slice.call(nodes)[2].data", L"string:2 t"},
        {L"while (list.firstChild) list.removeChild(list.firstChild); kids.length + nodes.length", L"number:0"},
    };
    // Each case runs in the same realm, on the lists that the first case kept.
    for (const auto& c : cases) EXPECT_EQ(Eval(c.source), c.expected) << c.source;
    EXPECT_TRUE(client.console.empty()) << client.console[0];
}

// Found by fuzzing: after a script built a chain of elements 20 000 deep, every
// later run (a timer, an event) spent seconds checking which wrapped nodes were
// still in the document, so a page with an interval never let the view rest.
TEST_F(DomTest, RunsStayCheapAfterADeepChainIsBuilt) {
    // When the loop ends, `d` is the deepest div, and its parent is the div one level above it, so
    // the run returns "string:DIV". The chain hangs from body after `#app`, so it is body's last
    // child.
    EXPECT_EQ(Eval(L"var d = document.body; for (var i = 0; i < 20000; i++) {"
                   L"  var c = document.createElement('div'); d.appendChild(c); d = c; } d.parentNode.tagName"),
              L"string:DIV");
    // Only the ten later runs are timed; building the chain is not.
    const auto start = std::chrono::steady_clock::now();
    // ASSERT stops the test at the first wrong answer, so a wrong result never reaches the timing
    // check.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(Eval(L"d.isConnected"), L"boolean:true");
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The bound is for all ten runs together, about 300 ms each.
    EXPECT_LT(ms, 3000) << "ten runs took " << ms << " ms";
    // Wrappers of nodes that left the document still go.
    EXPECT_EQ(Eval(L"document.body.removeChild(document.body.lastChild); d.isConnected"), L"boolean:false");
}

// Interfaces as a browser has them: real prototype chains, instanceof and
// Object.prototype.toString by interface, methods that refuse a foreign this.
TEST_F(DomTest, InterfacesChainAsInABrowser) {
    // A custom tag such as 'x-card' is expected to report HTMLElement, and 'h2' to report
    // HTMLHeadingElement. The last two try cases pass only when the call throws a TypeError,
    // meaning a method or getter given a `this` that is not a node refuses it.
    const Case cases[] = {
        {L"var i = document.createElement('input'); i instanceof HTMLInputElement && i instanceof HTMLElement &&"
         L" i instanceof Element && i instanceof Node && i instanceof EventTarget",
         L"boolean:true"},
        {L"document.createElement('div') instanceof HTMLInputElement", L"boolean:false"},
        {L"Object.getPrototypeOf(HTMLSelectElement.prototype) === HTMLElement.prototype &&"
         L" Object.getPrototypeOf(HTMLElement.prototype) === Element.prototype &&"
         L" Object.getPrototypeOf(Element.prototype) === Node.prototype &&"
         L" Object.getPrototypeOf(Node.prototype) === EventTarget.prototype",
         L"boolean:true"},
        {L"['a', 'img', 'form', 'template', 'select', 'x-card', 'h2'].map(function (t) {"
         L"  return Object.prototype.toString.call(document.createElement(t)); }).join()",
         L"string:[object HTMLAnchorElement],[object HTMLImageElement],[object HTMLFormElement],"
         L"[object HTMLTemplateElement],[object HTMLSelectElement],[object HTMLElement],[object HTMLHeadingElement]"},
        {L"[document, window, document.createTextNode('t'), document.createComment('c')].map(function (o) {"
         L"  return Object.prototype.toString.call(o); }).join()",
         L"string:[object HTMLDocument],[object Window],[object Text],[object Comment]"},
        {L"window instanceof Window && window instanceof EventTarget && document instanceof Document", L"boolean:true"},
        {L"var m = new MouseEvent('click'); m instanceof UIEvent && m instanceof Event && "
         L"new KeyboardEvent('keydown') instanceof UIEvent && new FocusEvent('focus') instanceof UIEvent &&"
         L" !(new CustomEvent('x') instanceof UIEvent) && Object.prototype.toString.call(m)",
         L"string:[object MouseEvent]"},
        {L"try { Node.prototype.appendChild.call({}, document.body); 'accepted' } catch (e) { e instanceof TypeError }",
         L"boolean:true"},
        {L"try { Object.getOwnPropertyDescriptor(Node.prototype, 'firstChild').get.call(window); 'accepted' }"
         L" catch (e) { e instanceof TypeError }",
         L"boolean:true"},
        {L"document.body === document.querySelector('body') && document.getElementById('app') === document.getElementById('app')",
         L"boolean:true"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(c.source), c.expected) << c.source;
}

// Each case catches the exception and returns its `name`, so the test checks which DOM error was
// thrown and not its message.
TEST_F(DomTest, BadCallsThrowTheDomsErrors) {
    const Case cases[] = {
        {L"try { document.body.appendChild(document.documentElement); } catch (e) { e.name }",
         L"string:HierarchyRequestError"},
        {L"try { document.body.removeChild(document.getElementById('first')); } catch (e) { e.name }",
         L"string:NotFoundError"},
        {L"try { document.querySelector('div[[['); } catch (e) { e.name }", L"string:SyntaxError"},
        {L"try { document.createElement('a b'); } catch (e) { e.name }", L"string:InvalidCharacterError"},
        {L"try { document.body.appendChild({}); } catch (e) { e.name }", L"string:TypeError"},
        {L"try { document.body.classList.add(''); } catch (e) { e.name }", L"string:SyntaxError"},
        {L"try { new Node(); } catch (e) { e.name }", L"string:TypeError"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(c.source), c.expected) << c.source;
}

// eventPhase 1 is capture, 2 is at the target and 3 is bubbling. The expected log walks window,
// then document, down to the button, then back up through `#app`, document and window. No listener
// is on body, so body never appears.
TEST_F(DomTest, EventsRunCaptureTargetAndBubbleThroughWindow) {
    Eval(L"function note(where) { return function (e) { log.push(where + ':' + e.eventPhase + ':' +"
         L"  (e.currentTarget === window ? 'window' : e.currentTarget.nodeName)); }; }"
         L"window.addEventListener('click', note('win-capture'), true);"
         L"document.addEventListener('click', note('doc-capture'), true);"
         L"document.getElementById('app').addEventListener('click', note('app'));"
         L"document.getElementById('btn').addEventListener('click', note('btn'));"
         L"document.addEventListener('click', note('doc'));"
         L"window.addEventListener('click', note('win'));");
    // These coordinates are not read here; the listeners log only the phase and the current node.
    MouseEventInit init;
    init.clientX = 12;
    init.clientY = 34;
    // DispatchMouseEvent returns true when no listener prevented the default, which is how the
    // later tests read it.
    EXPECT_TRUE(realm.DispatchMouseEvent(ById(L"btn"), L"click", init));
    EXPECT_EQ(Eval(L"log.join(' ')"),
              L"string:win-capture:1:window doc-capture:1:#document btn:2:BUTTON app:3:DIV doc:3:#document win:3:window");
    // The attribute handler runs at the target alongside the added listeners, with `this` as the
    // button, giving "click:btn".
    EXPECT_EQ(Eval(L"clicked.join()"), L"string:click:btn");  // the onclick attribute ran too
}

// The listener `first` is added twice but must log once. The stopping listener must keep `#app`
// from ever hearing mousedown. The `once` listener must run on the first mouseup only. The removed
// listener must never run. The keydown listener is an object with handleEvent, not a function.
TEST_F(DomTest, ListenersControlTheDispatch) {
    Eval(L"var app = document.getElementById('app'), btn = document.getElementById('btn');"
         L"function first(e) { log.push('first ' + e.clientX + ',' + e.clientY + ' ' + e.target.id); }"
         L"btn.addEventListener('mousedown', first);"
         L"btn.addEventListener('mousedown', first);"  // the same listener twice is one
         L"btn.addEventListener('mousedown', function (e) { log.push('stops'); e.stopPropagation(); e.preventDefault(); });"
         L"app.addEventListener('mousedown', function () { log.push('app never'); });"
         L"btn.addEventListener('mouseup', function () { log.push('once'); }, {once: true});"
         L"var gone = function () { log.push('removed'); }; btn.addEventListener('mouseup', gone); btn.removeEventListener('mouseup', gone);"
         L"btn.addEventListener('keydown', { handleEvent: function (e) { log.push('key ' + e.keyCode + ' ' + e.key); } });");
    MouseEventInit init;
    init.clientX = 5;
    init.clientY = 6;
    // The result is false because the second mousedown listener called preventDefault.
    EXPECT_FALSE(realm.DispatchMouseEvent(ById(L"btn"), L"mousedown", init));  // default prevented
    EXPECT_TRUE(realm.DispatchMouseEvent(ById(L"btn"), L"mouseup", init));
    // The second mouseup adds nothing to the log, because the once listener was dropped after the
    // first.
    EXPECT_TRUE(realm.DispatchMouseEvent(ById(L"btn"), L"mouseup", init));
    KeyEventInit key;
    key.keyCode = 13;
    key.key = L"Enter";
    EXPECT_TRUE(realm.DispatchKeyEvent(ById(L"btn"), L"keydown", key));
    // "app never" and "removed" are absent, and "once" appears once: together these prove each
    // rule of the setup.
    EXPECT_EQ(Eval(L"log.join('|')"), L"string:first 5,6 btn|stops|once|key 13 Enter");
}

// Checks handler properties, then onclick attributes set by script, with a `clicked` array that
// starts empty.
TEST_F(DomTest, HandlerPropertiesAndAttributes) {
    Eval(L"var btn = document.getElementById('btn');"
         L"btn.onmouseover = function (e) { log.push('prop ' + e.type); return false; };");
    // Returning false from a handler property prevents the default, so the dispatch reports false.
    EXPECT_FALSE(realm.DispatchMouseEvent(ById(L"btn"), L"mouseover", {}));  // returning false prevents the default
    Eval(L"btn.onmouseover = null;");
    // Setting the property to null removes the handler, so nothing prevents the default and
    // nothing is logged.
    EXPECT_TRUE(realm.DispatchMouseEvent(ById(L"btn"), L"mouseover", {}));
    // An attribute changed by script is compiled afresh; a broken one is reported, not fatal.
    Eval(L"btn.setAttribute('onclick', 'log.push(\"new attr\")');");
    // The attribute was replaced before any click, so the original handler, which pushed into
    // `clicked`, never runs; `clicked.length` stays 0.
    realm.DispatchMouseEvent(ById(L"btn"), L"click", {});
    Eval(L"btn.setAttribute('onclick', 'log.push(');");
    // The broken source fails to compile at this click. The failure goes to the console as an
    // onclick SyntaxError, and nothing is logged.
    realm.DispatchMouseEvent(ById(L"btn"), L"click", {});
    Eval(L"btn.removeAttribute('onclick');");
    // With the attribute gone, this click runs no handler at all.
    realm.DispatchMouseEvent(ById(L"btn"), L"click", {});
    EXPECT_EQ(Eval(L"log.join('|') + ' ' + clicked.length"), L"string:prop mouseover|new attr 0");
    // Exactly one console line is expected, the one from the broken attribute; the valid attribute
    // and the removal report nothing.
    ASSERT_EQ(client.console.size(), 1u);
    EXPECT_NE(client.console[0].find(L"onclick: SyntaxError"), std::wstring::npos) << client.console[0];
}

// The first listener throws, yet the second listener and the button's onclick attribute still run.
// That gives the log "second" and a `clicked` length of 1.
TEST_F(DomTest, ListenerErrorsAreReportedAndTheRestRun) {
    Eval(L"var btn = document.getElementById('btn');"
         L"btn.addEventListener('click', function () { throw new Error('listener broke'); });"
         L"btn.addEventListener('click', function () { log.push('second'); });");
    realm.DispatchMouseEvent(ById(L"btn"), L"click", {});
    EXPECT_EQ(Eval(L"log.join() + ' ' + clicked.length"), L"string:second 1");
    ASSERT_EQ(client.console.size(), 1u);
    // This is the exact line the client records for the uncaught error.
    EXPECT_EQ(client.console[0], L"3:Uncaught Error: listener broke");
}

// A second realm with a 300 ms limit shares the fixture's document and client. Its listener never
// returns, so the dispatch must be cut off.
TEST_F(DomTest, AnEndlessListenerIsStoppedAndTheViewGoesOn) {
    ScriptRealm quick(client, document.get(), L"about:blank", RealmOptions{300});
    quick.Evaluate(L"document.getElementById('list').addEventListener('click', function () { for (;;) {} });");
    // Ticks are in milliseconds; the whole dispatch must end well within 3 s.
    const ULONGLONG start = GetTickCount64();
    quick.DispatchMouseEvent(ById(L"list"), L"click", {});
    EXPECT_LT(GetTickCount64() - start, 3000u);
    ASSERT_FALSE(client.console.empty());
    // back() reads the newest line; the message names the limit this realm was given.
    EXPECT_EQ(client.console.back(), L"3:Script stopped: it ran longer than the limit of 300 ms");
}

// All four cases must return normally. After them, only the endless dispatch may have left a
// console line. Deep-tree trace: `top` plus 10000 nested divs makes 10001, each serialized as
// "<div></div>" (11 characters), so 110011; adding "deep" (4 characters) gives 110015.
TEST_F(DomTest, BadScriptsAgainstTheDocumentAreReportedAndTheRealmGoesOn) {
    const Case cases[] = {
        // An event whose listener dispatches it again, without end.
        {L"var app = document.getElementById('app');"
         L"app.addEventListener('again', function () { app.dispatchEvent(new Event('again')); });"
         L"app.dispatchEvent(new Event('again')); 'returned'",
         L"string:returned"},
        // A tree 10^4 elements deep, built, read, serialized and thrown away.
        {L"var top = document.createElement('div'), at = top;"
         L"for (var i = 0; i < 10000; i++) { var d = document.createElement('div'); at.appendChild(d); at = d; }"
         L"at.textContent = 'deep'; app.appendChild(top);"
         L"var text = app.textContent.length > 0, markup = top.outerHTML.length; top.remove(); top = at = d = null;"
         L"text + ' ' + markup",
         L"string:true 110015"},
        {L"app.innerHTML = new Array(10001).join('<span>') + 'x'; app.textContent", L"string:x"},
        {L"app.innerHTML = '<p>' + new Array(200001).join('a') + '</p>'; app.textContent.length", L"number:200000"},
    };
    // `new Array(n + 1).join(s)` repeats `s` n times: 10000 unclosed spans, and 200000 letters.
    for (const auto& c : cases) EXPECT_EQ(Eval(c.source), c.expected) << c.source;
    // The endless dispatch is cut off with a RangeError in the innermost listener; the dispatches around it return.
    ASSERT_EQ(client.console.size(), 1u);
    // The outer dispatches and the script that started them still return, as the first case's
    // "returned" shows.
    EXPECT_EQ(client.console[0], L"3:Uncaught RangeError: too many nested event dispatches");
    // The realm and the document still answer after all four cases.
    EXPECT_EQ(Eval(L"document.getElementById('app').id"), L"string:app");
}

// A CustomEvent without `bubbles` stops at `#app`; with `bubbles: true` it also reaches body's
// listener. `quiet` is true because nothing cancelled that event. `result` is false because the
// cancel listener called preventDefault. `click()` runs the onclick attribute, giving "click:btn".
TEST_F(DomTest, ScriptMadeEventsAndClick) {
    EXPECT_EQ(Eval(L"var app = document.getElementById('app');"
                   L"app.addEventListener('ping', function (e) { log.push(e.type + ' ' + e.detail + ' ' + (e instanceof CustomEvent)); });"
                   L"document.body.addEventListener('ping', function () { log.push('bubbled'); });"
                   L"var quiet = app.dispatchEvent(new CustomEvent('ping', {detail: 5}));"
                   L"app.dispatchEvent(new CustomEvent('ping', {detail: 6, bubbles: true}));"
                   L"var e = new Event('cancel', {cancelable: true}); app.addEventListener('cancel', function (ev) { ev.preventDefault(); });"
                   L"var result = app.dispatchEvent(e);"
                   L"document.getElementById('btn').click();"
                   L"log.join('|') + ' ' + result + ' ' + e.defaultPrevented + ' ' + quiet + ' ' + clicked.join()"),
              L"string:ping 5 true|ping 6 true|bubbled false true true click:btn");
}

TEST_F(DomTest, LoadCycleEventsReachDocumentAndWindow) {
    Eval(L"document.addEventListener('DOMContentLoaded', function () { log.push('ready ' + document.readyState); });"
         L"window.addEventListener('DOMContentLoaded', function () { log.push('window saw ready'); });"
         L"window.onload = function () { log.push('load ' + document.readyState); };");
    realm.DocumentLoaded();
    realm.WindowLoaded();
    EXPECT_EQ(Eval(L"log.join('|')"), L"string:ready interactive|window saw ready|load complete");
}

TEST_F(DomTest, BodyOnloadAttributeRunsOnWindowLoad) {
    // The attribute is set on the DOM directly, not through script, and is still expected to run
    // as a load handler of the window.
    document->body()->setAttribute(L"onload", L"log.push('body onload')");
    realm.WindowLoaded();
    EXPECT_EQ(Eval(L"log.join()"), L"string:body onload");
}

// Reading the tree must not be told to the view; writing the title and changing the content must
// be.
TEST_F(DomTest, TitleAndContentChangesAreTold) {
    Eval(L"document.getElementById('first').id");
    EXPECT_EQ(client.contentChanges, 0);
    EXPECT_TRUE(client.calls.empty());
    Eval(L"document.title = 'Pinned lineup: Iron'");
    // Setting the title to the value it already has yields no second call, so `calls` holds
    // exactly one entry.
    Eval(L"document.title = 'Pinned lineup: Iron'");  // the same again is no change
    EXPECT_EQ(client.calls, std::vector<std::wstring>{L"title:Pinned lineup: Iron"});
    const int before = client.contentChanges;
    // One script run that changes content counts as one change.
    Eval(L"document.getElementById('first').textContent = 'changed'");
    EXPECT_EQ(client.contentChanges, before + 1);
    EXPECT_EQ(document->getElementById(L"first")->textContent(), L"changed");
    // A timer's change is told when the timer has run.
    Eval(L"setTimeout(function () { document.getElementById('list').className = 'later'; }, 10)");
    const int beforeTimer = client.contentChanges;
    // The change made by the 10 ms timer is counted only when FireDueTimers runs that timer, not
    // when setTimeout is called.
    client.FireDueTimers(realm);
    EXPECT_EQ(client.contentChanges, beforeTimer + 1);
}

// nodeCount tracks the document's live nodes, so it shows which nodes the wrappers keep alive.
// Trace: 2 are kept (`section` and `i`); the 50 spans go. Removing `#list` drops 5 nodes (`ul`,
// two `li` and two texts), giving nodes + 2 - 5. Clearing `kept` gives nodes - 5.
TEST(DomLifetime, WrappersHoldTheirNodesUntilTheRealmGoes) {
    RecordingClient client;
    auto document = SmallPage();
    // This count is taken before any realm exists, as the baseline for every later check.
    const std::size_t nodes = document->nodeCount();
    {
        // The realm lives only inside this block, so the final check runs after its destructor.
        ScriptRealm realm(client, document.get(), L"about:blank");
        realm.Evaluate(L"var kept = document.createElement('section'); kept.appendChild(document.createElement('i'));"
                       L"for (var i = 0; i < 50; i++) document.createElement('span'); null");
        // Garbage is collected explicitly so that wrappers no longer referenced release their
        // nodes before the count is read.
        ScriptEngine::wkeJSCollectGarbge();
        // The section and its child are held by script; the spans were garbage.
        EXPECT_EQ(document->nodeCount(), nodes + 2);
        // The list leaves the tree and script holds nothing of it: it goes (with its two items and their texts).
        realm.Evaluate(L"document.getElementById('list').remove();");
        ScriptEngine::wkeJSCollectGarbge();
        EXPECT_EQ(document->nodeCount(), nodes + 2 - 5);
        EXPECT_EQ(Show(realm.ExecState(), realm.Evaluate(L"kept.firstChild.tagName")), L"string:I");
        realm.Evaluate(L"kept = null;");
        ScriptEngine::wkeJSCollectGarbge();
        // With `kept` cleared, the section and its child go too, leaving 5 nodes fewer than the
        // start.
        EXPECT_EQ(document->nodeCount(), nodes - 5);
        // Nodes still in the document keep their wrapper, and with it what script put on it.
        realm.Evaluate(L"document.getElementById('app').note = 'kept';");
        ScriptEngine::wkeJSCollectGarbge();
        // `#app` is still in the document, so after collection its wrapper and the `note` property
        // on it remain.
        EXPECT_EQ(Show(realm.ExecState(), realm.Evaluate(L"document.getElementById('app').note")), L"string:kept");
    }
    // Every reference the wrappers held is given back.
    EXPECT_EQ(document->nodeCount(), nodes - 5);
    // No console output is expected from any of these scripts.
    EXPECT_TRUE(client.console.empty());
}

}  // namespace
}  // namespace pellium::script::testing
