// Explains the regular expression literal under the cursor, token by token,
// from the cursor's line alone (no tree): bare `/.../`, `m`, `s` (pattern
// part only) and `qr` with any delimiter. Pure; reads each byte once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::hover {

struct RegexRow {
  std::string token;
  std::string meaning;
  bool operator==(const RegexRow&) const = default;
};

// The pattern of the literal on `line` that holds byte column `column`.
std::optional<std::string_view> find_regex_pattern_in_line(std::string_view line, std::size_t column);

// One row per recognised construct, in pattern order.
std::vector<RegexRow> explain_regex_pattern(std::string_view pattern);

// Folds a quantifier at `index` into the atom's row; moves `index` past it.
void apply_quantifier(std::string& token, std::string& meaning, std::string_view pattern, std::size_t& index);

// The "Regex Pattern" card for the literal at `offset` of `text`, when its
// explanation has at least one row.
std::optional<std::string> regex_hover_card(std::string_view text, std::size_t offset);

} // namespace vandrel::ide::hover
