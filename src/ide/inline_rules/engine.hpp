// The offline inline completion engine: from the document text, the cursor
// and what the server knows of modules and indexed methods, up to five
// ghost texts, best first, each with the span it replaces. A candidate
// whose insertion makes the statement around the cursor parse worse than
// it parses now is dropped. Stateless; any thread.
#pragma once

#include "ide/inline_rules/context.hpp"
#include "ide/inline_rules/inline_item.hpp"
#include "ide/inline_rules/semantic_context.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vandrel::ide::inline_rules {

inline constexpr std::size_t kMaxInlineItems = 5;

// `line` and `character` as the protocol gives them (UTF-16 column). Empty
// where no context can be prepared.
std::vector<InlineCompletionItem> get_inline_completions(std::string_view text, std::uint32_t line,
                                                         std::uint32_t character,
                                                         const InlineCompletionEnvironment& environment);
// The same on a context the caller prepared at that cursor (with its span).
std::vector<InlineCompletionItem> get_inline_completions(std::string_view text, std::uint32_t line,
                                                         std::uint32_t character,
                                                         const PreparedInlineCompletionContext& prepared,
                                                         const CursorSpan& span,
                                                         const InlineCompletionEnvironment& environment);

// Gives items without a range the span of the word they continue: the
// interpreter path after `#!`, or the tail of `line_prefix` made of
// letters, digits and `$ % : @ _` that the item's filter or insert text
// begins with. Order and the items that have a range are kept.
std::vector<InlineCompletionItem> apply_replacement_ranges(std::vector<InlineCompletionItem> items,
                                                           std::string_view line_prefix, std::uint32_t line,
                                                           std::uint32_t character);

struct ParseDamage {
  std::size_t error_nodes = 0;
  std::size_t parse_errors = 0;
  std::size_t recovery_errors = 0;
  friend bool operator==(const ParseDamage&, const ParseDamage&) = default;
};
ParseDamage parse_damage_for_probe(std::string_view text);

} // namespace vandrel::ide::inline_rules
