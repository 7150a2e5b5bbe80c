// Line-based folds of one document: the data section after `__END__` or
// `__DATA__`, heredoc bodies, `# region` / `# endregion` markers, POD
// blocks and the constructs of the syntax tree; without a tree (or when
// these find nothing), a line heuristic over POD and brace-delimited subs.
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vandrel::parser { class Node; }

namespace vandrel::ide::folding {

enum class FoldKind : std::uint8_t { Comment = 0, Imports = 1, Region = 2, Plain = 3 };

// Lines are zero-based; every range holds start_line < end_line.
struct FoldingRange {
  std::uint32_t start_line = 0;
  std::uint32_t end_line = 0;
  FoldKind kind = FoldKind::Plain; // Plain: no "kind" on the wire

  friend bool operator==(const FoldingRange&, const FoldingRange&) = default;
};

inline constexpr std::size_t kTreeFallbackCap = 1000;
inline constexpr std::size_t kTextOnlyCap = 128;

// The normal answer: data section, heredoc bodies, region markers, then the
// tree's constructs and POD blocks; the text heuristic (at most 1000) when
// there is no tree or these find nothing.
std::vector<FoldingRange> folding_ranges(std::string_view text, const parser::Node* tree);

// `# region` ... `# endregion` pairs, in the order of their closing lines.
std::vector<FoldingRange> region_marker_ranges(std::string_view text);

// The line heuristic: POD blocks ("comment", from the opening command to
// `=cut`/`=end`) and subs whose `sub NAME {` line opens a brace that a later
// line closes ("region"); the first `max` in the order they close.
std::vector<FoldingRange> folding_ranges_from_text(std::string_view text, std::size_t max);

} // namespace vandrel::ide::folding
