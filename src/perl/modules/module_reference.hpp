// The module name under the cursor on a `use`, `require`, `use parent` or
// `use base` line, read from the text of that line alone.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::perl {

struct ModuleReferenceHit {
  std::string name;      // as written (separators untouched)
  std::size_t start = 0; // document byte range of the name
  std::size_t end = 0;
  friend bool operator==(const ModuleReferenceHit&, const ModuleReferenceHit&) = default;
};

// The module token after an occurrence of `keyword` in `line` (followed by
// white space) whose range holds `cursor` (both ends included). `cursor` is
// relative to the line; the range returned is shifted by `line_offset`.
std::optional<ModuleReferenceHit> find_in_line_for_keyword(std::string_view line, std::size_t line_offset,
                                                           std::size_t cursor, std::string_view keyword);

// The module named at `offset` of `text`, with `'` written as `::`: after
// `use` or `require`, or a class name in a `use parent` / `use base` list.
std::optional<std::string> extract_module_reference_extended(std::string_view text, std::size_t offset);

} // namespace vandrel::perl
