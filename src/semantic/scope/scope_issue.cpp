// Messages of the scope issues.
#include "semantic/scope/scope_issue.hpp"

#include <array>

namespace vandrel::semantic {
namespace {

// Issue kinds become user-facing text by direct lookup: the kind's number picks a row that pairs
// its name with its message, and formatting splices a variable's name into that message.
struct KindText {
  std::string_view name;
  std::string_view message;
};

// Rows stand in the order of the enum's values, since the value is the index: `UnusedVariable` = 1
// reads the second row. A new kind needs its row at that position and a larger array size.
constexpr std::array<KindText, 10> kTexts = {{
    {"VariableShadowing", "Variable '{}' shadows a variable in outer scope"},
    {"UnusedVariable", "Variable '{}' is declared but never used"},
    {"UndeclaredVariable", "Variable '{}' is used but not declared"},
    {"VariableRedeclaration", "Variable '{}' is already declared in this scope"},
    {"DuplicateParameter", "Duplicate parameter '{}' in subroutine signature"},
    {"ParameterShadowsGlobal", "Parameter '{}' shadows a variable from outer scope"},
    {"UnusedParameter", "Parameter '{}' is declared but never used"},
    {"UnquotedBareword", "Bareword '{}' not allowed under 'use strict'"},
    {"UninitializedVariable", "Variable '{}' is used before being initialized"},
    {"CaptureWithoutMatch", "Capture variable '{}' used without a preceding regex match in scope"},
}};

} // namespace

std::string_view message_template(ScopeIssueKind kind) { return kTexts[static_cast<std::size_t>(kind)].message; }

std::string_view kind_name(ScopeIssueKind kind) { return kTexts[static_cast<std::size_t>(kind)].name; }

std::string format_scope_message(ScopeIssueKind kind, std::string_view name) {
  const std::string_view text = message_template(kind);
  // Each message must hold a `{}`, as the result is not checked. For "Variable '{}' is declared
  // but never used" `at` is 10, so the tail resumes at 12.
  const std::size_t at = text.find("{}");
  std::string out;
  out.reserve(text.size() + name.size());
  // The name goes in verbatim and is not rescanned, so braces within it stay as they are.
  out.append(text.substr(0, at)).append(name).append(text.substr(at + 2));
  return out;
}

} // namespace vandrel::semantic
