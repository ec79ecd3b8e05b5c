// The tree as indented text, one node a line, for tests and for reading a page's
// structure: `<tag>` with its attributes below it in name order, `"text"`,
// `<!-- comment -->`, `<!DOCTYPE name>`; two spaces per level.
#pragma once

#include "engine/dom/Node.h"

#include <string>

namespace pellium::dom {

// The children of `root` (not root itself), each line ending in '\n'.
std::wstring dumpTree(const Node& root);

}  // namespace pellium::dom
