// Line heuristics shared by the context preparation and the semantic facts:
// protocol lines, the part of a line before its comment, brace balances
// that skip quoted text, and the names `sub`, `package` and `use` lines
// introduce. Pure functions over plain text.
#pragma once

#include "base/text.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::inline_rules {

// ASCII letters, digits and `_`.
constexpr bool is_ident_char(char c) { return base::is_ascii_alnum(c) || c == '_'; }
constexpr bool is_module_char(char c) { return is_ident_char(c) || c == ':'; }
constexpr bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
using base::is_ascii_alpha;

inline bool one_of(std::string_view s, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Whether the text is empty after trimming Unicode white space.
bool is_blank(std::string_view s);

// The protocol lines: split at every LF, one CR dropped from each piece's
// end. A final LF yields a last empty line; the empty text yields one line.
std::vector<std::string_view> normalized_lines(std::string_view text);
// The same, stopping after line `last` (fewer when the text has fewer).
std::vector<std::string_view> normalized_lines(std::string_view text, std::size_t last);

// The lines from `start_line` up to (not including) `cursor_line`, joined
// with LF, then LF and `line_prefix`; `line_prefix` alone when `start_line`
// is not above the cursor line.
std::string visible_text_since_line(const std::vector<std::string_view>& lines, std::size_t start_line,
                                    std::size_t cursor_line, std::string_view line_prefix);

// The line up to its first `#` outside single or double quotes that starts
// a comment: not the `#` of `$#array`, nor a quote-like operator's `#`
// delimiter (`s#a#b#`).
std::string_view code_before_line_comment(std::string_view line);

struct BraceScan {
  std::int32_t balance = 0;
  bool opened = false;
};
// `{` minus `}` outside quotes, up to a comment.
BraceScan structural_brace_scan(std::string_view line);
// The offsets of the `{` and `}` that `structural_brace_scan` counts.
std::vector<std::size_t> structural_brace_offsets(std::string_view line);

// `sub NAME`, `package NAME`, `use NAME` at the start of a line (after
// white space); none for an anonymous sub or an empty name.
std::optional<std::string> parse_sub_name(std::string_view line);
std::optional<std::string> parse_package_name(std::string_view line);
std::optional<std::string> parse_use_name(std::string_view line);

// Whether a `use` line turns subroutine signatures on: it names
// `signatures` (`use feature`, `use experimental`, `use Mojo::Base
// -signatures`) or asks for perl 5.36 or later, whose feature bundle holds
// them. Without one, `sub f ($x)` is a prototype.
bool enables_signatures(std::string_view line);

// Every `$name`, `@name` and `%name`, left to right, duplicates included.
std::vector<std::string> collect_variable_mentions(std::string_view text);

// The package in effect as a document is read line by line; a block-form
// `package NAME {` ends with its closing brace.
struct PackageScopeScanner {
  std::optional<std::string> package;
  bool block_scoped = false;
  std::int32_t depth = 0;

  void advance(std::string_view line, const std::optional<std::string>& name);
};

// The longest tail of `s` made of ASCII letters, digits and `$ % : @ _`.
std::string_view receiver_tail(std::string_view s);

} // namespace vandrel::ide::inline_rules
