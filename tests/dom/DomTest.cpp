// The document tree: tree operations and their errors, lifetime of detached
// nodes and of the document, teardown of deep trees, events and mutation marks.
#include "engine/dom/Dump.h"
#include "engine/dom/Node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pellium::dom;

namespace {

// <html><head><title/></head><body><div id=a><p id=b>one</p><p id=c>two</p></div></body></html>
struct SmallTree {
    // The members are built in declaration order, so doc exists before the elements made from it.
    // The root is created as "HTML" so that the test below can check that tagName() keeps the case
    // it was given.
    RefPtr<Document> doc = Document::create(L"http://x/");
    RefPtr<Element> html = doc->createElement(L"HTML");
    RefPtr<Element> head = doc->createElement(L"head");
    RefPtr<Element> body = doc->createElement(L"body");
    RefPtr<Element> a = doc->createElement(L"div");
    RefPtr<Element> b = doc->createElement(L"p");
    RefPtr<Element> c = doc->createElement(L"p");

    SmallTree() {
        doc->appendChild(*html);
        html->appendChild(*head);
        html->appendChild(*body);
        body->appendChild(*a);
        // The name is given in upper case, yet the dump expects id="a" and Ids() reads "a", so
        // attribute names are matched without regard to case.
        a->setAttribute(L"ID", L"a");
        b->setAttribute(L"id", L"b");
        c->setAttribute(L"id", L"c");
        a->appendChild(*b);
        a->appendChild(*c);
        // No RefPtr here keeps the text nodes, so only their parent holds them; the lifetime tests
        // rely on this when they count frees.
        b->appendChild(*doc->createTextNode(L"one"));
        c->appendChild(*doc->createTextNode(L"two"));
    }
};

// Concatenates the id of each element child, or its local name when the id is empty, in child
// order; text children are skipped. With SmallTree, Ids(*a) is "bc" and Ids(*body) is "a", and
// single-letter ids keep the string unambiguous.
std::wstring Ids(const Node& parent) {
    std::wstring out;
    for (Node* n = parent.firstChild(); n; n = n->nextSibling())
        if (const Element* e = asElement(n)) out += e->id().empty() ? e->localName() : e->id();
    return out;
}

}  // namespace

// Expects two spaces of indent per depth, each attribute on its own line under its element, text
// in quotes and comments inside <!-- -->.
TEST(DomTree, DumpShowsTagsAttributesAndText) {
    SmallTree t;
    // Putting the doctype before html makes it the document's first child, so the dump starts with
    // it.
    t.doc->insertBefore(*t.doc->createDocumentType(L"html", L"", L""), t.html.get());
    t.head->appendChild(*t.doc->createComment(L"note"));
    EXPECT_EQ(dumpTree(*t.doc),
              L"<!DOCTYPE html>\n"
              L"<html>\n"
              L"  <head>\n"
              L"    <!-- note -->\n"
              L"  <body>\n"
              L"    <div>\n"
              L"      id=\"a\"\n"
              L"      <p>\n"
              L"        id=\"b\"\n"
              L"        \"one\"\n"
              L"      <p>\n"
              L"        id=\"c\"\n"
              L"        \"two\"\n");
    // tagName() keeps the creation case, while getElementsByTagName(L"P") still finds both
    // lower-case p elements.
    EXPECT_EQ(t.html->tagName(), L"HTML");
    EXPECT_EQ(t.doc->body(), t.body.get());
    EXPECT_EQ(t.doc->head(), t.head.get());
    EXPECT_EQ(t.doc->getElementById(L"c"), t.c.get());
    EXPECT_EQ(t.doc->getElementsByTagName(L"P").size(), 2u);
    // textContent joins the descendant text in tree order: "one" then "two".
    EXPECT_EQ(t.a->textContent(), L"onetwo");
}

TEST(DomTree, OperationsMoveAndReorderChildren) {
    struct Case {
        const char* what;
        void (*op)(SmallTree&);
        const wchar_t* divChildren;
        const wchar_t* bodyChildren;
    };
    // Each expected string is what Ids() gives for div and for body after the step. In "replace
    // with the next sibling", c takes b's place and leaves its own, so div ends with only "c". In
    // "replace with a node from elsewhere", c leaves div and takes a's place in body.
    const Case cases[] = {
        {"append moves a child to the end", [](SmallTree& t) { t.a->appendChild(*t.b); }, L"cb", L"a"},
        {"insert before the first", [](SmallTree& t) { t.a->insertBefore(*t.c, t.b.get()); }, L"cb", L"a"},
        {"insert before itself keeps the place", [](SmallTree& t) { t.a->insertBefore(*t.b, t.b.get()); }, L"bc", L"a"},
        {"insert with no reference appends", [](SmallTree& t) { t.a->insertBefore(*t.b, nullptr); }, L"cb", L"a"},
        {"move to another parent", [](SmallTree& t) { t.body->appendChild(*t.c); }, L"b", L"ac"},
        {"remove", [](SmallTree& t) { t.a->removeChild(*t.b); }, L"c", L"a"},
        {"replace with a node from elsewhere", [](SmallTree& t) { t.body->replaceChild(*t.c, *t.a); }, L"b", L"c"},
        {"replace with the next sibling", [](SmallTree& t) { t.a->replaceChild(*t.c, *t.b); }, L"c", L"a"},
        {"remove itself", [](SmallTree& t) { t.c->remove(); }, L"b", L"a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh tree, so no case sees another's moves.
        SmallTree t;
        c.op(t);
        EXPECT_EQ(Ids(*t.a), c.divChildren);
        EXPECT_EQ(Ids(*t.body), c.bodyChildren);
        // Walks every node, with nextInTree bounded by the document, and checks that each child's
        // parentNode points back to the node whose child list holds it. A move that forgets to
        // update a parent link is caught here. ASSERT_EQ ends the whole test at the first broken
        // link.
        for (Node* n = t.doc->firstChild(); n; n = n->nextInTree(t.doc.get()))
            for (Node* k = n->firstChild(); k; k = k->nextSibling()) ASSERT_EQ(k->parentNode(), n);
    }
}

TEST(DomTree, InvalidOperationsFailAndLeaveTheTree) {
    struct Case {
        const char* what;
        DomResult (*op)(SmallTree&);
        DomResult expected;
    };
    // Cycles, wrong child kinds and a second root element give HierarchyRequestError. A reference
    // or old child that is not a child of the receiver gives NotFoundError. In "replacing with an
    // ancestor", b is a real child of div, but body contains div, so the hierarchy error is
    // expected.
    const Case cases[] = {
        {"a node into itself", [](SmallTree& t) { return t.a->appendChild(*t.a); }, DomResult::HierarchyRequestError},
        {"an ancestor into its descendant", [](SmallTree& t) { return t.b->appendChild(*t.body); },
         DomResult::HierarchyRequestError},
        {"a child into a text", [](SmallTree& t) { return t.b->firstChild()->appendChild(*t.c); },
         DomResult::HierarchyRequestError},
        {"text into the document", [](SmallTree& t) { return t.doc->appendChild(*t.doc->createTextNode(L"x")); },
         DomResult::HierarchyRequestError},
        {"a second root element", [](SmallTree& t) { return t.doc->appendChild(*t.doc->createElement(L"x")); },
         DomResult::HierarchyRequestError},
        {"a doctype into an element",
         [](SmallTree& t) { return t.body->appendChild(*t.doc->createDocumentType(L"html", L"", L"")); },
         DomResult::HierarchyRequestError},
        {"a document into an element", [](SmallTree& t) { return t.body->appendChild(*t.doc); },
         DomResult::HierarchyRequestError},
        {"a reference that is not a child", [](SmallTree& t) { return t.a->insertBefore(*t.c, t.body.get()); },
         DomResult::NotFoundError},
        {"removing a non-child", [](SmallTree& t) { return t.body->removeChild(*t.b); }, DomResult::NotFoundError},
        {"replacing a non-child", [](SmallTree& t) { return t.body->replaceChild(*t.c, *t.b); },
         DomResult::NotFoundError},
        {"replacing with an ancestor", [](SmallTree& t) { return t.a->replaceChild(*t.body, *t.b); },
         DomResult::HierarchyRequestError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmallTree t;
        // The dump includes attributes and text, so a failed operation that had already moved or
        // removed anything would change it.
        const std::wstring before = dumpTree(*t.doc);
        EXPECT_EQ(c.op(t), c.expected);
        EXPECT_EQ(dumpTree(*t.doc), before);
    }
}

TEST(DomTree, TextContentAndTitle) {
    SmallTree t;
    t.head->appendChild(*t.doc->createElement(L"title"));
    // title() collapses inner whitespace runs to one space and trims the ends: "  Hello \n  world
    // " becomes "Hello world".
    t.doc->setTitle(L"  Hello \n  world ");
    EXPECT_EQ(t.doc->title(), L"Hello world");
    t.doc->getElementsByTagName(L"title")[0]->setTextContent(L"Next");
    EXPECT_EQ(t.doc->title(), L"Next");
    // setTextContent replaces all of div's children, both p elements included, with one text node;
    // an empty string leaves no children at all.
    t.a->setTextContent(L"plain");
    EXPECT_EQ(t.a->childCount(), 1u);
    EXPECT_TRUE(t.a->firstChild()->isText());
    EXPECT_EQ(t.a->textContent(), L"plain");
    t.a->setTextContent(L"");
    EXPECT_FALSE(t.a->hasChildNodes());
}

TEST(DomTree, SetTitleMakesATitleInHead) {
    SmallTree t;
    // With no title element, title() is empty, and setTitle creates a title element as head's
    // first element child.
    EXPECT_EQ(t.doc->title(), L"");
    t.doc->setTitle(L"Made");
    EXPECT_EQ(t.doc->title(), L"Made");
    ASSERT_NE(t.head->firstElementChild(), nullptr);
    EXPECT_TRUE(t.head->firstElementChild()->hasTag(L"title"));
}

TEST(DomTree, AttributesAndClasses) {
    SmallTree t;
    // Names are matched regardless of case ("Class", "CLASS"), but the value is stored as given.
    t.a->setAttribute(L"Class", L"  big\tred  big ");
    EXPECT_EQ(t.a->getAttribute(L"CLASS"), L"  big\tred  big ");
    // classList splits on any whitespace, tab included, and keeps duplicates; hasClass matches
    // whole tokens only, so "re" does not match "red".
    EXPECT_EQ(t.a->classList(), (std::vector<std::wstring>{L"big", L"red", L"big"}));
    EXPECT_TRUE(t.a->hasClass(L"red"));
    EXPECT_FALSE(t.a->hasClass(L"re"));
    t.a->setAttribute(L"class", L"x");
    EXPECT_EQ(t.a->attributes().size(), 2u);  // id and class, replaced in place
    // removeAttribute reports whether an attribute was there, so the second call returns false.
    EXPECT_TRUE(t.a->removeAttribute(L"class"));
    EXPECT_FALSE(t.a->removeAttribute(L"class"));
    EXPECT_FALSE(t.a->hasAttribute(L"class"));
}

// Lifetime: a listener's release report tells when its node was freed.
struct ReleaseLog {
    // Handles are collected in the order the document reports them. A listener's handle appears
    // here when its node is freed or a once listener is dropped.
    std::vector<ListenerHandle> released;
    void attach(Document& doc) {
        // The callback captures this, so the log must stay alive while the document can still
        // report.
        doc.setListenerRelease([this](ListenerHandle h) { released.push_back(h); });
    }
};

TEST(DomLifetime, DetachedNodeLivesWhileHeldAndGoesWithTheLastReference) {
    SmallTree t;
    ReleaseLog log;
    log.attach(*t.doc);
    addEventListener(*t.b->firstChild(), L"click", 7, false);
    // SmallTree's count is 8: html, head, body, div, two p and two texts. The document itself is
    // not counted, as the tests below show.
    const std::size_t nodes = t.doc->nodeCount();
    RefPtr<Node> text = t.b->firstChild();
    t.b->removeChild(*text);
    // Dropping this RefPtr frees nothing, because p#b is still a child of div.
    t.b = nullptr;  // the tree still holds <p id=b>
    EXPECT_EQ(t.doc->nodeCount(), nodes);
    EXPECT_TRUE(log.released.empty());
    EXPECT_FALSE(text->isConnected());
    // The last reference goes, so the count falls by one and the text's listener 7 is reported.
    text = nullptr;
    EXPECT_EQ(t.doc->nodeCount(), nodes - 1);
    EXPECT_EQ(log.released, std::vector<ListenerHandle>{7});

    // A removed subtree nobody holds goes at once, children included.
    t.a->remove();
    t.a = nullptr;
    // p#c is still held by t.c, and it keeps its text, so only div and p#b go here. Together with
    // the earlier text, that makes three fewer.
    EXPECT_EQ(t.doc->nodeCount(), nodes - 3);  // the text before, div and the first p; the second p is held, with its text
}

TEST(DomLifetime, NodesHeldPastTheirDocumentStayUsable) {
    RefPtr<Element> kept;
    ReleaseLog log;
    {
        SmallTree t;
        log.attach(*t.doc);
        addEventListener(*t.a, L"click", 1, false);
        addEventListener(*t.c, L"click", 2, false);
        // The listeners are on div and on p#c, both inside the kept subtree, so leaving the scope
        // reports nothing.
        kept = t.a;
    }
    // The document and the rest of the tree went; <div> and what it holds did not.
    EXPECT_EQ(log.released, std::vector<ListenerHandle>{});
    EXPECT_EQ(kept->textContent(), L"onetwo");
    // Five nodes remain: div, two p and their two texts. The document is still reachable through
    // them.
    EXPECT_EQ(kept->document().nodeCount(), 5u);
    EXPECT_EQ(kept->parentNode(), nullptr);
    kept->appendChild(*kept->document().createTextNode(L"three"));
    EXPECT_EQ(kept->textContent(), L"onetwothree");
    kept = nullptr;  // frees the rest and, with its last node, the document
    // The test does not fix the order of release reports, so it sorts them before comparing.
    std::sort(log.released.begin(), log.released.end());
    EXPECT_EQ(log.released, (std::vector<ListenerHandle>{1, 2}));
}

TEST(DomLifetime, DeepTreesAreBuiltDumpedAndFreedWithoutRecursion) {
    ReleaseLog log;
    RefPtr<Document> doc = Document::create();
    log.attach(*doc);
    RefPtr<Element> root = doc->createElement(L"div");
    doc->appendChild(*root);
    Element* parent = root.get();
    // The chain gives nodeCount kDepth + 1, counting the root div.
    constexpr int kDepth = 100000;  // deep enough to overflow the stack if teardown recursed
    for (int i = 0; i < kDepth; ++i) {
        RefPtr<Element> child = doc->createElement(L"div");
        parent->appendChild(*child);
        parent = child.get();
    }
    addEventListener(*parent, L"click", 42, false);
    EXPECT_EQ(doc->nodeCount(), static_cast<std::size_t>(kDepth + 1));
    // The dump walks without recursion too (its indent makes it quadratic, so a shallower branch).
    RefPtr<Element> branch = doc->createElement(L"p");
    root->appendChild(*branch);
    for (int i = 0; i < 2000; ++i) {
        RefPtr<Element> child = doc->createElement(L"p");
        branch->appendChild(*child);
        branch = child;
    }
    // The branch p is root's last child because it was appended after the deep chain.
    const std::wstring dump = dumpTree(*root->lastChild());
    EXPECT_EQ(std::count(dump.begin(), dump.end(), L'\n'), 2000);
    root->remove();
    root = nullptr;
    // branch still held the deepest p. Holding a node does not keep its ancestors, but that p
    // counts until this reference goes, so the count reaches 0 only after this line. Reaching 0
    // and reporting 42 show that the 100000-deep chain was freed.
    branch = nullptr;
    EXPECT_EQ(doc->nodeCount(), 0u);
    EXPECT_EQ(log.released, std::vector<ListenerHandle>{42});
}

TEST(DomLifetime, NodesAdoptedByAnotherDocumentCountThere) {
    SmallTree one;
    RefPtr<Document> two = Document::create();
    RefPtr<Element> root = two->createElement(L"html");
    two->appendChild(*root);
    const std::size_t before = one.doc->nodeCount();
    // Appending into the other document moves the five nodes and changes their document(). Both
    // counts follow: one drops by 5, and two holds html plus 5, which is 6.
    root->appendChild(*one.a);  // div, two p and two texts move
    EXPECT_EQ(&one.a->document(), two.get());
    EXPECT_EQ(&one.b->firstChild()->document(), two.get());
    EXPECT_EQ(one.doc->nodeCount(), before - 5);
    EXPECT_EQ(two->nodeCount(), 6u);
}

// Events: the order listeners run in, with each listener's handle standing for its name.
struct EventFixture : ::testing::Test {
    SmallTree t;
    std::vector<std::wstring> calls;
    // The names are indexed by handle, so index 0 is unused and handle n records names[n]. Handle
    // 7, "div", is only used by the stop tests, as a second capture listener on body.
    std::vector<std::wstring> names{L"", L"doc-cap", L"body-cap", L"b-cap", L"b", L"body", L"doc", L"div"};

    ListenerInvoker recorder() {
        return [this](ListenerHandle h, Event& e) {
            // The phase is recorded as a number: the expected strings use 1 for capture, 2 for
            // at-target and 3 for bubble. The record is made before onCall runs, so a listener
            // that stops propagation still appears.
            calls.push_back(names[h] + L"@" + std::to_wstring(static_cast<int>(e.phase)));
            if (onCall) onCall(h, e);
        };
    }
    std::function<void(ListenerHandle, Event&)> onCall;

    void listenEverywhere() {
        addEventListener(*t.b, L"click", 4, false);  // a bubble listener added first still runs after capture ones
        addEventListener(*t.doc, L"click", 1, true);
        addEventListener(*t.body, L"click", 2, true);
        addEventListener(*t.b, L"click", 3, true);
        addEventListener(*t.body, L"click", 5, false);
        addEventListener(*t.doc, L"click", 6, false);
    }
    // Each call appends its name followed by a space, so every expected string ends with a space.
    std::wstring run(bool bubbles) {
        Event e;
        e.type = L"click";
        e.bubbles = bubbles;
        dispatchEvent(*t.b, e, recorder());
        std::wstring out;
        for (const auto& c : calls) out += c + L" ";
        return out;
    }
};

TEST_F(EventFixture, CaptureTargetBubble) {
    listenEverywhere();
    // At the target, the capture listener b-cap runs before the bubble listener b, though b was
    // added first; both run in phase 2.
    EXPECT_EQ(run(true), L"doc-cap@1 body-cap@1 b-cap@2 b@2 body@3 doc@3 ");
}

TEST_F(EventFixture, NonBubblingEventsStopAtTheTarget) {
    listenEverywhere();
    // Without bubbles, the bubble phase never runs, so there are no @3 entries.
    EXPECT_EQ(run(false), L"doc-cap@1 body-cap@1 b-cap@2 b@2 ");
}

TEST_F(EventFixture, StopPropagationEndsAfterTheCurrentNode) {
    listenEverywhere();
    addEventListener(*t.body, L"click", 7, true);
    onCall = [](ListenerHandle h, Event& e) {
        if (h == 2) e.stopPropagation = true;
    };
    // Listener 2 stops propagation on body's capture step; listener 7 on the same node still runs
    // as "div@1", and then nothing further.
    EXPECT_EQ(run(true), L"doc-cap@1 body-cap@1 div@1 ");
}

TEST_F(EventFixture, StopImmediatePropagationEndsAtOnce) {
    listenEverywhere();
    addEventListener(*t.body, L"click", 7, true);
    onCall = [](ListenerHandle h, Event& e) {
        if (h == 2) e.stopPropagation = e.stopImmediatePropagation = true;
    };
    // With immediate stop, listener 7, which comes after 2 on body, does not run.
    EXPECT_EQ(run(true), L"doc-cap@1 body-cap@1 ");
}

TEST_F(EventFixture, DuplicatesAreIgnoredAndRemovedListenersDoNotRun) {
    // Node, type, handle and capture flag together identify a listener, so the exact repeat
    // returns false.
    EXPECT_TRUE(addEventListener(*t.b, L"click", 4, false));
    EXPECT_FALSE(addEventListener(*t.b, L"click", 4, false));
    EXPECT_TRUE(addEventListener(*t.b, L"click", 4, true));  // another phase is another listener
    addEventListener(*t.body, L"click", 5, false);
    // The target's first listener removes the body's: it must not run for this event.
    onCall = [this](ListenerHandle h, Event&) {
        if (h == 4) removeEventListener(*t.body, L"click", 5, false);
    };
    // Both of b's listeners have handle 4, so the hook runs twice; the second removal just fails.
    // Body's listener 5 was removed before its turn, so it does not run.
    EXPECT_EQ(run(true), L"b@2 b@2 ");
    EXPECT_FALSE(removeEventListener(*t.body, L"click", 5, false));
}

TEST_F(EventFixture, OnceListenersRunOnceAndAreReleased) {
    ReleaseLog log;
    log.attach(*t.doc);
    // The fifth argument marks a once listener. It runs on the first dispatch only, and its handle
    // is reported as released.
    addEventListener(*t.b, L"click", 4, false, true);
    run(true);
    run(true);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(log.released, std::vector<ListenerHandle>{4});
}

TEST_F(EventFixture, ListenersMayDetachTheTargetDuringDispatch) {
    addEventListener(*t.b, L"click", 4, false);
    addEventListener(*t.body, L"click", 5, false);
    onCall = [this](ListenerHandle h, Event&) {
        if (h == 4) {
            t.a->remove();  // the path was fixed before: body still hears the event
            t.a = nullptr;
            t.b = nullptr;
        }
    };
    Event e;
    e.type = L"click";
    e.bubbles = true;
    // This reference keeps p#b alive while the listener drops t.a and t.b and detaches div.
    RefPtr<Element> target = t.b;
    dispatchEvent(*target, e, recorder());
    EXPECT_EQ(calls, (std::vector<std::wstring>{L"b@2", L"body@3"}));
}

TEST_F(EventFixture, PreventDefaultOnlyForCancelableEvents) {
    addEventListener(*t.b, L"click", 4, false);
    onCall = [](ListenerHandle, Event& e) { e.preventDefault(); };
    for (bool cancelable : {false, true}) {
        Event e;
        e.type = L"click";
        e.cancelable = cancelable;
        // dispatchEvent returns false only when a cancelable event had preventDefault called, so
        // it returns !cancelable here. e.target is set to the node dispatched on.
        EXPECT_EQ(dispatchEvent(*t.b, e, recorder()), !cancelable);
        EXPECT_EQ(e.target, t.b.get());
    }
}

TEST(DomMarks, MutationsMarkTheDocumentDirty) {
    struct Case {
        const char* what;
        void (*op)(SmallTree&);
        std::uint32_t flags;
    };
    // Tree, attribute and text changes set DirtyAll. Hover only sets style and paint. A failed
    // operation, like doing nothing, sets no flag.
    const Case cases[] = {
        {"append", [](SmallTree& t) { t.a->appendChild(*t.doc->createElement(L"i")); }, DirtyAll},
        {"remove", [](SmallTree& t) { t.b->remove(); }, DirtyAll},
        {"attribute", [](SmallTree& t) { t.b->setAttribute(L"class", L"x"); }, DirtyAll},
        {"text", [](SmallTree& t) { asText(t.b->firstChild())->setData(L"new"); }, DirtyAll},
        {"hover", [](SmallTree& t) { t.doc->setHovered(t.b.get()); }, DirtyStyle | DirtyPaint},
        {"nothing", [](SmallTree&) {}, DirtyNone},
        {"a failed operation", [](SmallTree& t) { t.b->appendChild(*t.body); }, DirtyNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmallTree t;
        // Building the tree left flags set, and this call clears them so only the step's own flags
        // are measured.
        t.doc->takeDirtyFlags();
        const std::uint64_t count = t.doc->mutationCount();
        c.op(t);
        // takeDirtyFlags returns the flags and clears them, which the dirtyFlags() check after it
        // confirms.
        EXPECT_EQ(t.doc->takeDirtyFlags(), c.flags);
        // The mutation counter is expected to move exactly when some flag was set.
        EXPECT_EQ(t.doc->mutationCount() != count, c.flags != DirtyNone);
        EXPECT_EQ(t.doc->dirtyFlags(), DirtyNone);
    }
}

TEST(DomMarks, HoverFollowsTheAncestorChain) {
    SmallTree t;
    t.doc->setHovered(t.b.get());
    // Hover marks the hovered node and each of its ancestors: body is marked but sibling c is not.
    EXPECT_TRUE(t.b->state() & StateHover);
    EXPECT_TRUE(t.body->state() & StateHover);
    EXPECT_FALSE(t.c->state() & StateHover);
    t.doc->setHovered(t.c.get());
    EXPECT_FALSE(t.b->state() & StateHover);
    EXPECT_TRUE(t.c->state() & StateHover);
    // div is an ancestor of both b and c, so it stays marked when hover moves from b to c, while b
    // loses its mark.
    EXPECT_TRUE(t.a->state() & StateHover);
    t.doc->setHovered(nullptr);
    EXPECT_FALSE(t.html->state() & StateHover);
}
