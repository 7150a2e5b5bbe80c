/*
 * Produces the line ranges an editor can fold. Given a syntax tree, it appends folds from four
 * sources to one list: the data section, region comments, the tree's nodes and POD blocks. Without
 * a tree, or when all of these give nothing, a line scan that counts braces takes over and finds
 * only subs and POD. The list is grouped by source, not sorted by line, and folds may nest or
 * coincide.
 */
#include "ide/folding/folding_ranges.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "lexer/data_section.hpp"
#include "parser/syntax/node.hpp"
#include "parser/syntax/walk.hpp"

#include <utf8proc.h>

namespace vandrel::ide::folding {

namespace {

namespace k = parser::kinds;
using parser::Node;

template <class Fn> void for_each_line(std::string_view text, Fn&& fn) {
  base::for_each_line(text, [&](const base::TextLine& line) { fn(static_cast<std::uint32_t>(line.number), line.text); });
}

std::uint32_t line_count(std::string_view text) {
  std::uint32_t n = 0;
  for_each_line(text, [&](std::uint32_t, std::string_view) { ++n; });
  return n;
}

// Line of a byte offset: the line feeds before it (clamped to the text).
class Lines {
public:
  // The line feeds are collected in ascending order, which the binary search in `of` depends on.
  explicit Lines(std::string_view text) : size_(text.size()) {
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') feeds_.push_back(i);
  }
  std::uint32_t of(std::size_t offset) const {
    offset = std::min(offset, size_);
    return static_cast<std::uint32_t>(std::lower_bound(feeds_.begin(), feeds_.end(), offset) - feeds_.begin());
  }

private:
  std::size_t size_;
  std::vector<std::size_t> feeds_;
};

// Ranges within one line have nothing to hide and are dropped. So are reversed ones, which callers
// can produce when they take one off the end line.
void push_multiline(std::vector<FoldingRange>& out, std::uint32_t start, std::uint32_t end, FoldKind kind) {
  if (start < end) out.push_back({start, end, kind});
}

// After `word` the rest is empty or starts with a character that is no
// letter or digit.
bool marker_word(std::string_view rest, std::string_view word) {
  if (rest.substr(0, word.size()) != word) return false;
  if (rest.size() == word.size()) return true;
  // The next character is decoded whole, because a letter outside ASCII also makes the word a
  // longer one. `region: setup` matches, `regional` does not.
  const auto c = base::decode_utf8(rest, word.size());
  const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c.cp));
  // The two comparisons rely on utf8proc numbering its letter categories in a row, and its number
  // categories likewise.
  const bool alnum = (category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_LO) ||
                     (category >= UTF8PROC_CATEGORY_ND && category <= UTF8PROC_CATEGORY_NO);
  return !alnum;
}

// Holds references only, so it must not outlive the line table or the output list.
struct TreeFolds {
  const Lines& lines;
  std::vector<FoldingRange>& out;

  void raw(const Node& node, FoldKind kind) {
    if (node.location.start + 1 >= node.location.end) return;
    const std::uint32_t start = lines.of(node.location.start);
    const std::uint32_t end_line = lines.of(node.location.end);
    const std::uint32_t end = end_line == 0 ? 0 : end_line - 1;
    push_multiline(out, start, end, kind);
  }

  // Every construct that spans lines folds, wherever it stands (an
  // expression's hash or anonymous sub included); statement lists give
  // runs of `use`/`no` as imports.
  void visit(const Node& root) {
    parser::walk(root, [&](const Node& node) {
      node.kind.visit([&](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, k::Program>) {
          // Only the program's own statement list is searched for runs of imports, not the lists
          // inside blocks.
          imports(kind.statements);
        } else if constexpr (std::is_same_v<K, k::Block>) {
          // An empty block or literal gets no fold of its own, even if it spans lines.
          if (!kind.statements.empty()) raw(node, FoldKind::Plain);
        } else if constexpr (std::is_same_v<K, k::ArrayLiteral>) {
          if (!kind.elements.empty()) raw(node, FoldKind::Plain);
        } else if constexpr (std::is_same_v<K, k::HashLiteral>) {
          if (!kind.pairs.empty()) raw(node, FoldKind::Plain);
        } else if constexpr (std::is_same_v<K, k::Eval> || std::is_same_v<K, k::Do> || std::is_same_v<K, k::Defer> ||
                             std::is_same_v<K, k::Try> || std::is_same_v<K, k::If> ||
                             std::is_same_v<K, k::LabeledStatement> || std::is_same_v<K, k::While> ||
                             std::is_same_v<K, k::Tie> || std::is_same_v<K, k::For> ||
                             std::is_same_v<K, k::Foreach> || std::is_same_v<K, k::Given> ||
                             std::is_same_v<K, k::Subroutine> || std::is_same_v<K, k::Method> ||
                             std::is_same_v<K, k::Package> || std::is_same_v<K, k::PhaseBlock> ||
                             std::is_same_v<K, k::Class>) {
          raw(node, FoldKind::Plain);
        } else if constexpr (std::is_same_v<K, k::Heredoc>) {
          if (kind.body_span && kind.body_span->end > kind.body_span->start) {
            const std::uint32_t start = lines.of(kind.body_span->start);
            // The line of the last body byte is used, so a body ending in a line feed does not
            // take in the line after it. The test above keeps the subtraction valid.
            const std::uint32_t end = lines.of(kind.body_span->end - 1);
            push_multiline(out, start, end, FoldKind::Region);
          }
        } else if constexpr (std::is_same_v<K, k::Format>) {
          raw(node, FoldKind::Region);
        }
      });
      // The walk always goes on into the children, so nested constructs get their own folds.
      // Nothing removes a duplicate when parent and child cover the same lines.
      return parser::Walk::Continue;
    });
  }

  void imports(const std::vector<Node>& statements) {
    const Node* first = nullptr;
    const Node* last = nullptr;
    std::size_t run = 0;
    auto flush = [&] {
      if (run >= 2) {
        const std::uint32_t start = lines.of(first->location.start);
        const std::uint32_t end_line = lines.of(last->location.end);
        push_multiline(out, start, end_line == 0 ? 0 : end_line - 1, FoldKind::Imports);
      }
      run = 0;
    };
    for (const Node& s : statements) {
      if (s.kind.is<k::Use>() || s.kind.is<k::No>()) {
        if (run == 0) first = &s;
        last = &s;
        ++run;
      } else {
        flush();
      }
    }
    // A run that reaches the end of the list has no other statement after it to flush it.
    flush();
  }
};

// POD blocks of the code part: from a command line at the start of a
// statement position (perl reads `=word` at a line start) to `=cut` or the
// end of the code.
void pod_blocks(std::string_view code, std::uint32_t last_line, std::vector<FoldingRange>& out) {
  // Marks that no block is open; line numbers start at 0, so 0 could not serve.
  constexpr std::uint32_t kNone = UINT32_MAX;
  std::uint32_t open = kNone;
  for_each_line(code, [&](std::uint32_t number, std::string_view line) {
    // The length is tested first because the next two tests read bytes 0 and 1.
    if (line.size() < 2 || line[0] != '=' || !((line[1] >= 'a' && line[1] <= 'z') || (line[1] >= 'A' && line[1] <= 'Z')))
      return;
    if (open == kNone) {
      // A stray `=cut` opens nothing. Other commands inside an open block leave its start where it
      // is.
      if (line.substr(0, 4) != "=cut") open = number;
    } else if (line.substr(0, 4) == "=cut" && (line.size() == 4 || !std::isalnum(static_cast<unsigned char>(line[4])))) {
      // Here the closing line is part of the fold, unlike in `raw`.
      push_multiline(out, open, number, FoldKind::Comment);
      open = kNone;
    }
  });
  // A block that is never closed runs to the last line the caller allows.
  if (open != kNone) push_multiline(out, open, last_line, FoldKind::Comment);
}

} // namespace

std::vector<FoldingRange> region_marker_ranges(std::string_view text) {
  // An end marker closes the innermost open region, so inner folds come out before outer ones. An
  // end marker with no start is ignored, and a region left open gives no fold.
  std::vector<std::uint32_t> stack;
  std::vector<FoldingRange> out;
  for_each_line(text, [&](std::uint32_t number, std::string_view line) {
    std::string_view rest = base::trim_start(line);
    if (rest.empty() || rest[0] != '#') return;
    rest = base::trim_start(rest.substr(1));
    if (marker_word(rest, "region")) {
      stack.push_back(number);
    } else if (marker_word(rest, "endregion") && !stack.empty()) {
      push_multiline(out, stack.back(), number, FoldKind::Region);
      stack.pop_back();
    }
  });
  return out;
}

std::vector<FoldingRange> folding_ranges(std::string_view text, const parser::Node* tree) {
  if (!tree) return folding_ranges_from_text(text, kTreeFallbackCap);
  std::vector<FoldingRange> out;
  const Lines lines(text);
  const std::uint32_t total = line_count(text);
  const std::uint32_t last = total == 0 ? 0 : total - 1;
  const auto marker = lexer::find_data_marker_byte_lexed(text);
  // The fold begins on the line after the marker, which keeps the marker visible.
  if (marker) push_multiline(out, lines.of(*marker) + 1, last, FoldKind::Comment);
  for (auto& r : region_marker_ranges(text)) out.push_back(r);
  TreeFolds{lines, out}.visit(*tree);
  // POD inside the data section is covered by the data section's fold.
  const std::string_view code = marker ? text.substr(0, *marker) : text;
  pod_blocks(code, marker ? (lines.of(*marker) == 0 ? 0 : lines.of(*marker) - 1) : last, out);
  if (out.empty()) return folding_ranges_from_text(text, kTreeFallbackCap);
  return out;
}

std::vector<FoldingRange> folding_ranges_from_text(std::string_view text, std::size_t max) {
  std::vector<FoldingRange> out;
  bool pod = false;
  std::uint32_t pod_start = 0;
  std::int64_t depth = 0;
  // Each open sub is kept with its start line and the depth before its own braces.
  std::vector<std::pair<std::uint32_t, std::int64_t>> subs;
  for_each_line(text, [&](std::uint32_t number, std::string_view line) {
    const std::string_view rest = base::trim_start(line);
    if (rest.empty()) return;
    // Lines that begin with a quote are passed over whole, and their braces are not counted.
    if (rest[0] == '"' || rest[0] == '\'' || rest[0] == '`') return;
    if (rest.size() >= 4) {
      if (rest.substr(0, 4) == "=pod" || (rest.size() >= 5 && rest.substr(0, 5) == "=head") ||
          (rest.size() >= 6 && rest.substr(0, 6) == "=begin")) {
        pod = true;
        pod_start = number;
      } else if (rest.substr(0, 4) == "=cut" || rest.substr(0, 4) == "=end") {
        if (pod && number > pod_start) out.push_back({pod_start, number, FoldKind::Comment});
        pod = false;
      }
    }
    int opens = 0, closes = 0;
    char quote = 0;
    auto count = [&](char c) {
      if (c == '{') ++opens;
      else if (c == '}') ++closes;
    };
    const char first = rest[0];
    if (first != '#') {
      if (first == '\'' || first == '"') quote = first;
      else count(first);
      // Starting at 1 keeps the look back at `rest[i - 1]` in range. The quote state is new on
      // each line, so a string does not carry over to the next.
      for (std::size_t i = 1; i < rest.size(); ++i) {
        const char c = rest[i];
        if (quote) {
          if (c == quote && rest[i - 1] != '\\') quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '#') {
          break;
        } else {
          count(c);
        }
      }
    }
    // Only a `sub` line that has its `{` is recorded; one with the brace on the next line gets no
    // fold.
    if (rest.size() >= 4 && rest.substr(0, 4) == "sub " && opens > 0) subs.emplace_back(number, depth);
    depth += opens - closes;
    if (closes > 0 && !pod) {
      // A sub ends once the depth is back to its stored value, and one line may end several. `sub
      // f {` at depth 0 raises it to 1, and the matching `}` brings it to 0 and pops it. `sub f {
      // 1 }` is popped on its own line and gives no fold.
      while (!subs.empty() && depth <= subs.back().second) {
        const auto [start, d] = subs.back();
        subs.pop_back();
        if (number > start) out.push_back({start, number, FoldKind::Region});
      }
    }
  });
  // Folds are added when their last line is reached, so the cap drops those that close furthest
  // down.
  if (out.size() > max) out.resize(max);
  return out;
}

} // namespace vandrel::ide::folding
