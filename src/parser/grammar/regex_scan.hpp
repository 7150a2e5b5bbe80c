// Safety scans over the raw body of a Perl regular expression (the text
// between its delimiters, before interpolation): embedded code blocks and
// nested quantifiers. Single left-to-right byte scans that know just enough
// syntax to skip what cannot hold the construct; pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vandrel::parser {

enum class CodeExecutionKind : std::uint8_t {
  CodeBlock,      // "(?{"
  PostponedBlock, // "(??{"
};

struct CodeExecution {
  std::size_t position = 0; // `base` + byte index of the "("
  CodeExecutionKind kind = CodeExecutionKind::CodeBlock;
  bool operator==(const CodeExecution&) const = default;
};

// The first embedded code block of `body`; positions are `base` + byte index.
std::optional<CodeExecution> find_code_execution(std::string_view body, std::size_t base);

// The first quantifier that repeats a group which already holds a quantifier
// (`(a+)+`, `((ab)*)*`), the shape that invites catastrophic backtracking:
// `base` + the byte index of the outer quantifier. Atomic groups, possessive
// outer quantifiers and outer quantifiers that cannot repeat (`?`, `{0,1}`,
// `{1}`) are safe and not reported.
std::optional<std::size_t> find_nested_quantifier(std::string_view body, std::size_t base);

} // namespace vandrel::parser
