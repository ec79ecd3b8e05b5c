// SVG path data ("M10 10 h 5 a 2 2 0 0 1 ...") into a Path: every command,
// absolute and relative, with the implicit repeats and the smooth forms.
// Parsing stops at the first error, keeping what came before, as SVG says.
#pragma once

#include "engine/draw/Path.h"

#include <string_view>

namespace pellium::draw {

// True when the whole text parsed; the path holds what was drawn up to an error either way.
bool ParsePathData(std::wstring_view text, Path& out);

}  // namespace pellium::draw
