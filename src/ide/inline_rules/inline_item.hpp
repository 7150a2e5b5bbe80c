// An inline completion as the engines hand it out: the ghost text, what the
// editor filters it by and the span it replaces. No JSON here; the protocol
// side writes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vandrel::ide::inline_rules {

struct InlineRange {
  std::uint32_t start_line = 0;
  std::uint32_t start_character = 0; // UTF-16 code units
  std::uint32_t end_line = 0;
  std::uint32_t end_character = 0;
  friend bool operator==(const InlineRange&, const InlineRange&) = default;
};

struct InlineCommand {
  std::string title;
  std::string command;
  // Each argument as a JSON text; none when the command takes none.
  std::optional<std::vector<std::string>> arguments;
  friend bool operator==(const InlineCommand&, const InlineCommand&) = default;
};

struct InlineCompletionItem {
  std::string insert_text;
  std::optional<std::string> filter_text;
  std::optional<InlineCommand> command;
  // Absent: inserted at the cursor.
  std::optional<InlineRange> range;

  static InlineCompletionItem of(std::string insert, std::string filter) {
    return {std::move(insert), std::move(filter), std::nullopt, std::nullopt};
  }
  friend bool operator==(const InlineCompletionItem&, const InlineCompletionItem&) = default;
};

} // namespace vandrel::ide::inline_rules
