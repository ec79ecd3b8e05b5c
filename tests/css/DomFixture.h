// Small documents written as indented outlines, for style tests that need a
// tree before the HTML parser is at hand:
//
//   html
//     body style="color: red"
//       p#a.x.y title=hi
//         "text"
//
// Two spaces per level; `tag#id.class name=value` (values without spaces, or
// quoted with "); a line in double quotes is a text node.
#pragma once

#include "engine/dom/Node.h"

#include <sstream>
#include <string>
#include <vector>

namespace css_test {

using pellium::dom::Document;
using pellium::dom::Element;
using pellium::dom::Node;
using pellium::dom::RefPtr;

inline RefPtr<Element> ParseElementLine(Document& doc, std::wstring line) {
    std::size_t i = 0;
    auto word = [&] {
        std::size_t j = i;
        while (j < line.size() && line[j] != L'#' && line[j] != L'.' && line[j] != L' ') ++j;
        std::wstring w = line.substr(i, j - i);
        i = j;
        return w;
    };
    RefPtr<Element> e = doc.createElement(word());
    std::wstring classes;
    while (i < line.size() && line[i] != L' ') {
        wchar_t kind = line[i++];
        std::wstring w = word();
        if (kind == L'#') e->setAttribute(L"id", w);
        else classes += (classes.empty() ? L"" : L" ") + w;
    }
    if (!classes.empty()) e->setAttribute(L"class", classes);
    while (i < line.size()) {
        while (i < line.size() && line[i] == L' ') ++i;
        if (i >= line.size()) break;
        std::size_t eq = line.find(L'=', i);
        std::size_t space = line.find(L' ', i);
        if (eq == std::wstring::npos || (space != std::wstring::npos && space < eq)) {  // a bare attribute
            std::size_t end = space == std::wstring::npos ? line.size() : space;
            e->setAttribute(line.substr(i, end - i), L"");
            i = end;
            continue;
        }
        std::wstring name = line.substr(i, eq - i);
        i = eq + 1;
        std::wstring value;
        if (i < line.size() && line[i] == L'"') {
            std::size_t close = line.find(L'"', i + 1);
            value = line.substr(i + 1, close - i - 1);
            i = close == std::wstring::npos ? line.size() : close + 1;
        } else {
            std::size_t end = line.find(L' ', i);
            if (end == std::wstring::npos) end = line.size();
            value = line.substr(i, end - i);
            i = end;
        }
        e->setAttribute(name, value);
    }
    return e;
}

// Builds the outline into a new document.
inline RefPtr<Document> BuildDocument(const std::wstring& outline, std::wstring url = L"http://example.test/dir/page.html") {
    RefPtr<Document> doc = Document::create(url);
    std::vector<Node*> stack{doc.get()};
    std::wistringstream in(outline);
    std::wstring line;
    while (std::getline(in, line)) {
        std::size_t indent = line.find_first_not_of(L' ');
        if (indent == std::wstring::npos) continue;
        std::size_t level = indent / 2 + 1;
        stack.resize(std::min(stack.size(), level));
        std::wstring body = line.substr(indent);
        if (body.front() == L'"') {
            stack.back()->appendChild(*doc->createTextNode(body.substr(1, body.size() - 2)));
            continue;
        }
        RefPtr<Element> e = ParseElementLine(*doc, body);
        stack.back()->appendChild(*e);
        stack.push_back(e.get());
    }
    return doc;
}

}  // namespace css_test
