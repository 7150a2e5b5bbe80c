// `PerlTidyConfig`: the formatter settings of one request, as the external
// runner passes them to perltidy and the native driver reads its style
// from them. A configuration built from the editor settings has every
// optional value set; unset values only come from records made elsewhere.
// Plain data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vandrel::ide::format {

struct PerlTidyConfig {
  std::vector<std::string> extra_args;  // after the generated options
  std::optional<std::string> profile;   // path of a perltidy profile file
  std::optional<std::uint32_t> maximum_line_length;
  std::optional<std::uint32_t> indent_columns;
  std::optional<std::uint32_t> block_comment_indentation;
  std::uint64_t timeout_secs = 10;      // the longest perltidy may run
  std::optional<bool> tabs;
  std::optional<bool> opening_brace_on_new_line;
  std::optional<bool> cuddled_else;
  std::optional<bool> space_after_keyword;
  std::optional<bool> add_trailing_commas;
  std::optional<bool> vertical_alignment;

  friend bool operator==(const PerlTidyConfig&, const PerlTidyConfig&) = default;
};

} // namespace vandrel::ide::format
