// Texts of parse-error and scope-issue diagnostics.
#include "ide/diagnostics/messages.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"

#include <algorithm>
#include <cctype>

namespace vandrel::ide::diagnostics {

namespace {

using PE = parser::ParseError;
using semantic::ScopeIssueKind;

// Case-sensitive substring test. Callers that want to ignore case pass a lowercased text and spell
// `part` in lower case.
bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Strips each leading `$`, so `$count` and `$$count` both give `count`, while `@list` comes back
// unchanged. A name of dollars alone gives an empty string, as the loop tests for empty before it
// reads the front.
std::string without_dollars(std::string_view name) {
  while (!name.empty() && name.front() == '$') name.remove_prefix(1);
  return std::string(name);
}

std::string hint_text(std::string_view text) { return std::string(kHintPrefix) + std::string(text); }
std::string info_text(std::string_view text) { return std::string(kInfoPrefix) + std::string(text); }

// The first matching test wins, so the order decides which advice is given when several would fit.
// With `)` expected and `}` found, the closer test answers before the test for an expected `)` is
// reached.
std::optional<std::string> unexpected_token_hint(const PE::UnexpectedToken& t) {
  const std::string lower_expected = base::ascii_lower(t.expected);
  if (has(t.expected, ";") || has(t.expected, "semicolon")) return "Missing semicolon after statement. Add `;` here.";
  // `found` is compared whole, so this matches only when the token is exactly one closing bracket.
  if (t.found == ")" || t.found == "]" || t.found == "}")
    return "Check for a missing " + t.expected + " before '" + t.found + "'";
  if (t.found == ";") return "A " + t.expected + " is required here -- the statement appears incomplete";
  if (has(t.expected, "{") || has(t.expected, "block")) return "Add an opening '{' to start the block (found " + t.found + ")";
  if (has(t.expected, ")")) return "Add a closing ')' -- there may be an unmatched opening '('";
  if (has(t.expected, "]")) return "Add a closing ']' -- there may be an unmatched opening '['";
  if (has(lower_expected, "variable")) return "Expected a variable like `$foo`, `@bar`, or `%hash` after the declaration keyword";
  if (has(t.expected, ",") || has(lower_expected, "comma")) return "Expected `,` between list elements -- check for a missing comma";
  // Looks inside the found text rather than comparing it whole, and comes last so that advice
  // drawn from what was expected is preferred.
  if (has(t.found, "unknown token")) return "Check for an unclosed string, regex, or heredoc near this position";
  return std::nullopt;
}

} // namespace

// `found` only selects the case, and `found_description` is what the reader sees. The order
// differs from `unexpected_token_hint`: with `variable` expected and `)` found, this message asks
// for a variable, while the hint speaks of something missing before the `)`.
std::string build_enhanced_message(std::string_view expected, std::string_view found,
                                   std::string_view found_description) {
  const std::string lower_expected = base::ascii_lower(expected);
  if (has(expected, ";") || has(lower_expected, "semicolon"))
    return "Missing semicolon after statement. Add `;` here (found " + std::string(found_description) + ")";
  if (has(lower_expected, "variable"))
    return "Expected a variable like `$foo`, `@bar`, or `%hash` here, found " + std::string(found_description);
  if (found == ")" || found == "]" || found == "}") {
    // The enclosing test admits just three closers, so whatever is neither `)` nor `]` must be `}`
    // and pairs with `{`.
    const char open = found == ")" ? '(' : found == "]" ? '[' : '{';
    return "Unexpected `" + std::string(found) + "` -- possible unmatched brace. Check the opening `" +
           std::string(1, open) + "` earlier in this scope";
  }
  // The fallback inserts both texts unchanged: `expression` and `end of input` give "Expected
  // expression, found end of input".
  return "Expected " + std::string(expected) + ", found " + std::string(found_description);
}

// Each `get_if` result is dereferenced without a null test, which relies on `kind()` naming the
// alternative the error holds. A new case must ask for the type that belongs to its kind.
// `context` matters to syntax errors alone.
std::optional<std::string> build_parse_error_hint(const parser::ParseError& error, std::string_view context) {
  switch (error.kind()) {
  case PE::Kind::UnexpectedEof:
    return "The file ended unexpectedly -- check for unclosed delimiters or missing semicolons";
  case PE::Kind::UnexpectedToken: return unexpected_token_hint(*error.get_if<PE::UnexpectedToken>());
  case PE::Kind::SyntaxError: {
    // Both texts are lowercased once here, so the patterns below must be written in lower case or
    // they can never match.
    const std::string message = base::ascii_lower(error.get_if<PE::SyntaxError>()->message);
    const std::string lower_context = base::ascii_lower(context);
    // Tested first, so a message naming both a semicolon and a heredoc gets the semicolon advice.
    if (has(message, "semicolon") || has(message, "missing ;")) return "Add a ';' at the end of the statement";
    // Either text is enough to match. With an empty context the message alone decides.
    if (has(message, "heredoc") || has(lower_context, "heredoc"))
      return "Check that the heredoc terminator appears on its own line with no extra whitespace";
    // The word `block` counts only together with `expected`, since it says too little by itself.
    // `unclosed` and `missing '}'` each suffice alone.
    if (has(message, "unclosed") || (has(message, "block") && has(message, "expected")) || has(message, "missing '}'"))
      return "Unclosed `{` -- check for a missing `}` to close the block";
    return std::nullopt;
  }
  case PE::Kind::LexerError: {
    const std::string message = base::ascii_lower(error.get_if<PE::LexerError>()->message);
    if (has(message, "unterminated") || has(message, "unclosed"))
      return "Check for an unclosed string, regex, or heredoc near this position";
    // Both words must occur, in any order and not necessarily side by side. A message with
    // `invalid` but no `character` gets no hint.
    if (has(message, "invalid") && has(message, "character"))
      return "Remove or replace the invalid character -- Perl source should be valid UTF-8 or the encoding declared "
             "with 'use utf8;'";
    return std::nullopt;
  }
  case PE::Kind::RecursionLimit: return "The code is too deeply nested -- consider refactoring into smaller subroutines";
  case PE::Kind::InvalidNumber:
    return "'" + error.get_if<PE::InvalidNumber>()->literal +
           "' is not a valid number -- check for misplaced underscores or invalid digits";
  case PE::Kind::InvalidString: return "Check for a missing closing quote or an invalid escape sequence";
  case PE::Kind::UnclosedDelimiter: {
    // The delimiter is a single code point, which may need several bytes, so it is encoded as
    // UTF-8 before it joins the text.
    const char32_t c = error.get_if<PE::UnclosedDelimiter>()->delimiter;
    std::string utf8;
    base::append_utf8(utf8, c);
    return "Add a matching closing '" + utf8 + "'";
  }
  case PE::Kind::InvalidRegex:
    return "Check the regex pattern for unmatched delimiters, invalid quantifiers, or unescaped metacharacters";
  case PE::Kind::NestingTooDeep: return "Reduce nesting depth by extracting inner logic into named subroutines";
  // Listed by name rather than under a `default`, so a compiler that checks switches over enums
  // can point out a kind added later.
  case PE::Kind::Cancelled:
  case PE::Kind::Recovered: return std::nullopt;
  }
  // Reached only when the kind matches no case above; it gives every path a return value.
  return std::nullopt;
}

// The name goes in with its sigil, so an undeclared `$x` yields "add 'my $x'", which can be typed
// as it stands.
std::string build_enhanced_scope_message(const semantic::ScopeIssue& issue) {
  const std::string& name = issue.variable_name;
  switch (issue.kind) {
  case ScopeIssueKind::VariableShadowing:
    return "Variable '" + name + "' shadows an outer declaration -- consider renaming to avoid confusion";
  case ScopeIssueKind::UnusedVariable:
    return "Variable '" + name + "' is declared but never used -- prefix with '_' or remove it";
  case ScopeIssueKind::UndeclaredVariable:
    return "Variable '" + name + "' is used but not declared -- add 'my " + name + "' to declare it in this scope";
  case ScopeIssueKind::VariableRedeclaration:
    return "Variable '" + name + "' is declared again in the same scope -- remove the duplicate 'my'";
  case ScopeIssueKind::UnusedParameter:
    // The `$_` is already in the literal, so the name's own dollar has to go: `$count` becomes
    // `$_count`, not `$_$count`.
    return "Parameter '" + name + "' is never used -- prefix with '_' (e.g., $_" + without_dollars(name) +
           ") to suppress this warning";
  case ScopeIssueKind::UnquotedBareword:
    return "Bareword '" + name + "' is not allowed under 'use strict' -- quote it as '" + name +
           "' or use it as a subroutine call";
  case ScopeIssueKind::UninitializedVariable:
    return "Variable '" + name + "' is used before being initialized -- assign a value when declaring it";
  // For these kinds the text already carried by the issue is passed on unchanged.
  case ScopeIssueKind::DuplicateParameter:
  case ScopeIssueKind::ParameterShadowsGlobal:
  case ScopeIssueKind::CaptureWithoutMatch: return issue.message;
  }
  return issue.message;
}

// Where a kind has both notes, the hint precedes the explanation. The cases only choose texts, and
// the range is attached in one place at the end.
std::vector<DiagnosticRelatedInfo> build_scope_related_info(const semantic::ScopeIssue& issue) {
  // Stays empty if the kind matches no case, and the result is then an empty list.
  std::vector<std::string> notes;
  switch (issue.kind) {
  case ScopeIssueKind::VariableShadowing:
    notes = {hint_text("Rename this variable or use the outer scope variable instead"),
             info_text("Variable shadowing can make code harder to understand and may hide bugs.")};
    break;
  case ScopeIssueKind::UnusedVariable:
    notes = {hint_text("Remove the unused variable or prefix with '_' to indicate it's intentionally unused")};
    break;
  case ScopeIssueKind::UndeclaredVariable:
    notes = {hint_text("Declare the variable with 'my', 'our', 'local', or 'state'"),
             info_text("Under 'use strict', all variables must be declared before use. Use 'my' for lexical scope or "
                       "'our' for package variables.")};
    break;
  case ScopeIssueKind::VariableRedeclaration:
    notes = {hint_text("Remove the duplicate 'my' declaration - just assign to the existing variable")};
    break;
  // This kind and the next have notes of their own, although `build_enhanced_scope_message` merely
  // forwards the issue's message for them.
  case ScopeIssueKind::DuplicateParameter:
    notes = {hint_text("Remove the duplicate parameter or use a different name")};
    break;
  case ScopeIssueKind::ParameterShadowsGlobal:
    notes = {hint_text("Rename the parameter to avoid shadowing the global variable")};
    break;
  case ScopeIssueKind::UnusedParameter:
    notes = {hint_text("Remove the unused parameter or prefix with '_' (e.g., $_unused) to indicate it's intentionally "
                       "unused")};
    break;
  case ScopeIssueKind::UnquotedBareword:
    notes = {hint_text("Quote the bareword as a string: 'word' or \"word\""),
             info_text("Under 'use strict', barewords are not allowed unless they're subroutine calls or hash keys.")};
    break;
  case ScopeIssueKind::UninitializedVariable:
    notes = {hint_text("Initialize the variable when declaring it: my $var = value;"),
             info_text("Using uninitialized variables may cause warnings and unexpected behavior.")};
    break;
  case ScopeIssueKind::CaptureWithoutMatch:
    notes = {hint_text("Perform a regex match before using this capture variable: if ($str =~ /(...)/){ ... }"),
             info_text("Capture variables ($1, $2, etc.) hold the last successful match and may be undef if no match "
                       "has occurred.")};
    break;
  }
  std::vector<DiagnosticRelatedInfo> out;
  out.reserve(notes.size());
  // The loop variable is a non-const reference so that each text can be moved out; `notes` is not
  // read afterwards. Every entry points at the issue's own range.
  for (auto& note : notes) out.push_back({std::move(note), issue.range});
  return out;
}

// Short edit advice, given only for kinds where a concrete change can be named.
std::optional<std::string> build_scope_suggestion(const semantic::ScopeIssue& issue) {
  const std::string& name = issue.variable_name;
  switch (issue.kind) {
  // The dollar is dropped and not put back: `$total` gives "Prefix as '_total'". The
  // unused-parameter case below writes the sigil again, giving `$_total`.
  case ScopeIssueKind::UnusedVariable: return "Prefix as '_" + without_dollars(name) + "'";
  case ScopeIssueKind::UndeclaredVariable: return "Add 'my " + name + ";' before this line";
  case ScopeIssueKind::VariableRedeclaration: return "Remove the duplicate 'my' keyword";
  case ScopeIssueKind::UnusedParameter: return "Rename to '$_" + without_dollars(name) + "'";
  case ScopeIssueKind::UnquotedBareword: return "Quote as '" + name + "' or use qw(" + name + ") for lists";
  case ScopeIssueKind::UninitializedVariable: return "Initialize: my " + name + " = ...;";
  // Shadowing, duplicate parameters, parameters that shadow a global and captures without a match
  // end here. A kind added later also lands here silently, so it needs its own case to get a
  // suggestion.
  default: return std::nullopt;
  }
}

} // namespace vandrel::ide::diagnostics
