// Walking a flat token list as the CSS Syntax rules' component values.
#pragma once

#include "engine/css/Tokenizer.h"

#include <vector>

namespace pellium::css {

// Index just past the component value at `i`: one token, or a whole block or
// function up to its matching closer (or to the end when it is never closed).
// Iterative, so blocks nested any depth cost no stack.
std::size_t SkipComponentValue(const std::vector<Token>& tokens, std::size_t i, std::size_t end);

inline std::size_t SkipWhitespace(const std::vector<Token>& tokens, std::size_t i, std::size_t end) {
    while (i < end && tokens[i].type == TokenType::Whitespace) ++i;
    return i;
}

// `end` moved back over trailing whitespace.
inline std::size_t TrimWhitespaceEnd(const std::vector<Token>& tokens, std::size_t begin, std::size_t end) {
    while (end > begin && tokens[end - 1].type == TokenType::Whitespace) --end;
    return end;
}

}  // namespace pellium::css
