// --check FILE...: parses each file and reports, per file, "ok" or the first
// error with its line, column, source excerpt, caret and hint.
#pragma once

#include "parser/syntax/parse_error.hpp"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::app {

// Where one parse error stands and how to fix it.
struct ErrorContext {
  parser::ParseError error;
  std::uint32_t line = 0;   // 0-based
  std::uint32_t column = 0; // 0-based, UTF-16 code units
  std::string source_line;  // the line without its break; empty past the end
  std::optional<std::string> suggestion;
};

// Builds the context of `error` in `text`, placed as an editor shows it.
ErrorContext build_error_context(std::string_view text, const parser::ParseError& error);
// The error of `errors` reported for `text`: the earliest error-class one
// (warnings are left out); none when there is none.
std::optional<parser::ParseError> first_fault(std::string_view text, const std::vector<parser::ParseError>& errors);
// The hint for an error, when a rule applies.
std::optional<std::string> suggestion_for(const parser::ParseError& error);

// True when no file was given or any file cannot be read or does not parse
// (errors recorded while recovering count); the caller exits with 1 then.
bool run_check(std::string_view program_name, const std::vector<std::string>& files, std::ostream& out,
               std::ostream& err);

} // namespace vandrel::app
