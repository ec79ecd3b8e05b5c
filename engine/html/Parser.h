// The HTML tree builder: the standard's insertion modes over the tokenizer's
// tokens, building one DOM tree. It never fails; every input gives a tree
// with html, head and body.
#pragma once

#include "engine/dom/Node.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pellium::html {

struct ParseOptions {
    // Called when a script element's end tag is seen, with the tree built so far
    // (the script stage runs the script there, as a browser would). The callee
    // may block the parser (DocumentParser::block) until the script has run.
    std::function<void(dom::Element& script)> onScript;
    // Called for each element the parser inserts, before its children (the page
    // starts fetching style sheets and images while the rest is parsed).
    std::function<void(dom::Element& element)> onElement;
};

class TreeBuilder;

// A document's parser that can wait: for a script it must run first (the
// parser is blocked and goes on later from the same place), and for text that
// script writes into its input (document.write) at the insertion point.
class DocumentParser {
public:
    // `open`: a stream script opened (document.open), which waits at its end until close().
    DocumentParser(dom::Document& document, std::wstring_view html, ParseOptions options, bool open = false);
    ~DocumentParser();
    DocumentParser(const DocumentParser&) = delete;
    DocumentParser& operator=(const DocumentParser&) = delete;

    // Parses until the end of the input (true), or until it is blocked, waits
    // for more text, or `budgetMs` have passed (false: call again later).
    bool pump(std::uint32_t budgetMs = UINT32_MAX);
    bool finished() const;

    // A parser-blocking script holds the parser until unblock().
    void block();
    void unblock();
    bool blocked() const;
    // Whether a script the parser runs is on the stack (its writes have an insertion point).
    bool hasInsertionPoint() const;

    // document.write: the text goes in at the insertion point and, unless the
    // parser is blocked, is parsed at once (scripts in it run). False when there
    // is no insertion point (the caller decides what the write means then).
    bool write(std::wstring_view text);
    // Runs `run` as a script of this parser (an external script that blocked
    // it): its writes go in where the parser stopped.
    void runScript(const std::function<void()>& run);
    // Ends an open stream (document.close): what is left is parsed to the end.
    void close();
    bool isOpen() const;
    // The input line the parser has reached (a script's end tag, while it runs).
    int line() const;

private:
    std::unique_ptr<TreeBuilder> builder_;
};

// Parses a whole document into `document`, which should have no children yet
// (scripts the callback blocks on do not hold it up: it parses to the end).
void parseDocument(dom::Document& document, std::wstring_view html, const ParseOptions& options = {});
dom::RefPtr<dom::Document> parseDocument(std::wstring_view html, std::wstring url = {},
                                         const ParseOptions& options = {});

// The fragment parsing algorithm (innerHTML): the nodes `html` gives as children
// of `context`, made in context's document and not yet inserted.
std::vector<dom::RefPtr<dom::Node>> parseFragment(dom::Element& context, std::wstring_view html);

// Replaces the children of `element` by the fragment (innerHTML's setter).
void setInnerHtml(dom::Element& element, std::wstring_view html);

// The HTML serialisation of a node's children (innerHTML) or of the node itself (outerHTML).
std::wstring serializeChildren(const dom::Node& node);
std::wstring serializeNode(const dom::Node& node);

}  // namespace pellium::html
