// The findings of the scope analyzer: one record per problem with a variable,
// a signature parameter, a bareword or a capture variable, carrying the text
// shown to the user. Plain values with byte ranges into the analysed text.
#pragma once

#include "base/byte_span.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vandrel::semantic {

// Values are stored and compared by other layers: fixed, never renumbered.
enum class ScopeIssueKind : std::uint8_t {
  VariableShadowing = 0,
  UnusedVariable = 1,
  UndeclaredVariable = 2,
  VariableRedeclaration = 3,
  DuplicateParameter = 4,
  ParameterShadowsGlobal = 5,
  UnusedParameter = 6,
  UnquotedBareword = 7,
  UninitializedVariable = 8,
  CaptureWithoutMatch = 9,
};

// The kind's message with "{}" where the name goes.
std::string_view message_template(ScopeIssueKind kind);
// The kind's name as written in code ("UnusedVariable").
std::string_view kind_name(ScopeIssueKind kind);
// The template with `name` in place of its placeholder.
std::string format_scope_message(ScopeIssueKind kind, std::string_view name);

struct ScopeIssue {
  ScopeIssueKind kind = ScopeIssueKind::UnusedVariable;
  std::string variable_name{};
  std::size_t line = 1; // 1-based line of `range.start`
  base::ByteSpan range{};
  std::string message{};

  bool operator==(const ScopeIssue&) const = default;
};

} // namespace vandrel::semantic
