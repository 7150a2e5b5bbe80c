// The shape of the small fixed tables the features carry: a word and its
// text (a description, a card, a snippet), searched in order.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vandrel::base {

struct GlossaryEntry {
  std::string_view word;
  std::string_view text;
};

// The text of the first entry for `word`, or nothing.
constexpr std::optional<std::string_view> glossary_text(std::span<const GlossaryEntry> entries, std::string_view word) {
  for (const GlossaryEntry& entry : entries)
    if (entry.word == word) return entry.text;
  return std::nullopt;
}

} // namespace vandrel::base
