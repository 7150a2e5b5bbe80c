// Formatting options with only the three whitespace flags chosen, for the
// formatter tests.
#pragma once

#include <optional>
#include <string>

#include "ide/format/formatting_types.hpp"

namespace vandrel::ide::format {

inline FormattingOptions whitespace_flags(std::optional<bool> trim_trailing, std::optional<bool> insert_final,
                                          std::optional<bool> trim_final) {
  FormattingOptions o;
  o.trim_trailing_whitespace = trim_trailing;
  o.insert_final_newline = insert_final;
  o.trim_final_newlines = trim_final;
  return o;
}

// One row of a whitespace-options table: a text, the flags, and the text
// they must give.
struct WhitespaceCase {
  const char* name;
  std::string text;
  FormattingOptions options;
  std::string expected;
};

} // namespace vandrel::ide::format
