// On-type formatting: after a line break the new line takes the white space
// of the line above (one level deeper after an opening brace); after a
// closing brace its line takes the white space of the line that opened the
// block. Heredoc bodies and POD are never touched. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::ide::editing {

struct IndentOptions {
  std::uint32_t tab_size = 4;
  bool insert_spaces = true; // one level is `tab_size` spaces, else a tab
};

// The replacement of line `line`'s leading white space, which ends at
// UTF-16 column `end_character`.
struct IndentEdit {
  std::uint32_t line = 0;
  std::uint32_t end_character = 0;
  std::string new_text;
  friend bool operator==(const IndentEdit&, const IndentEdit&) = default;
};

// The edit after `trigger` was typed on line `line` ("\n" or "\r": the new
// line; "}": the brace's line; anything else: none); none when nothing changes.
std::optional<IndentEdit> on_type_edit(std::string_view text, std::uint32_t line, char32_t trigger,
                                       const IndentOptions& options);

} // namespace vandrel::ide::editing
