// Internals of the cascade shared with tests: the default sheet and var().
#pragma once

#include "engine/css/StyleSheet.h"

#include <functional>
#include <span>
#include <unordered_map>

namespace pellium::css {

const StyleSheet& DefaultStyleSheet();

// A value longer than this after var() substitution is invalid: it stops
// custom properties that double each other from growing without bound.
constexpr std::size_t kMaxSubstitutedTokens = 1u << 16;

using CustomProperties = std::unordered_map<std::wstring, std::vector<Token>>;

// Replaces every var(--name[, fallback]) of `in`, asking `lookup` for each
// name (nullptr: not defined or invalid). False when a var() has neither a
// value nor a fallback, or the result grows too long.
bool SubstituteVars(std::span<const Token> in,
                    const std::function<const std::vector<Token>*(const std::wstring& name)>& lookup,
                    std::vector<Token>& out);
bool ContainsVar(std::span<const Token> value);

}  // namespace pellium::css
