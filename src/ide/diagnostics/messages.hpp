// The texts that make parse errors and scope issues readable: enhanced
// messages, one-line hints, notes and suggestions. Pure functions.
#pragma once

#include "ide/diagnostics/diagnostic.hpp"
#include "parser/syntax/parse_error.hpp"
#include "semantic/scope/scope_issue.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::diagnostics {

// The message of an unexpected-token error; `found_description` is "end of
// input" or the found text in backquotes.
std::string build_enhanced_message(std::string_view expected, std::string_view found,
                                   std::string_view found_description);

// One line of advice for a parse error, or none. `context` is the message
// the caller built for the error (the provider passes an empty text).
std::optional<std::string> build_parse_error_hint(const parser::ParseError& error, std::string_view context);

std::string build_enhanced_scope_message(const semantic::ScopeIssue& issue);
std::vector<DiagnosticRelatedInfo> build_scope_related_info(const semantic::ScopeIssue& issue);
std::optional<std::string> build_scope_suggestion(const semantic::ScopeIssue& issue);

inline constexpr std::string_view kHintPrefix = "\xF0\x9F\x92\xA1 ";         // U+1F4A1 and a space
inline constexpr std::string_view kInfoPrefix = "\xE2\x84\xB9\xEF\xB8\x8F "; // U+2139 U+FE0F and a space

} // namespace vandrel::ide::diagnostics
