// The lexical guards: whether an offset of possibly broken Perl lies in a
// string, a regex, a heredoc body or a POD block, judged from the raw text.
// `LexicalGuards` runs the document line walk once and answers every guard
// of a request from it; the free functions build one walk per call.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "ide/completion/lexical/literal_scan.hpp"

namespace vandrel::ide::completion::lexical {

class LexicalGuards {
public:
  explicit LexicalGuards(std::string_view text) : walk_(text) {}

  // Inside an open '', "", `` string or a q, qq, qw, qx literal.
  bool is_in_string(std::size_t offset) const;
  // In a heredoc body; on its terminator line the answer is `count_terminator`.
  bool is_in_heredoc_with_boundary(std::size_t offset, bool count_terminator) const;
  // In a heredoc body (terminator line included) or inside any open literal.
  bool is_ignored_code_context(std::size_t offset) const;
  // Below a POD directive line (real POD syntax) with no `=cut` in between.
  bool is_in_pod_block(std::size_t offset) const;
  // Inside an open match, substitution, transliteration, qr or slash regex,
  // followed from the start of the text (a slash after a term divides).
  bool is_in_regex(std::size_t offset) const;
  // When the byte at `offset` closes such a literal: whether it is a
  // transliteration (tr, y). None when it closes nothing of the kind.
  std::optional<bool> regex_closes_at(std::size_t offset) const;

  const LineWalk& walk() const { return walk_; }

private:
  std::optional<LiteralScanState> code_state_before(std::size_t offset) const;

  LineWalk walk_;
};

bool is_in_string(std::string_view text, std::size_t offset);
bool is_in_heredoc_with_boundary(std::string_view text, std::size_t offset, bool count_terminator);
bool is_ignored_code_context(std::string_view text, std::size_t offset);
bool is_in_pod_block(std::string_view text, std::size_t offset);

// Inside a regular-expression literal (one line walk per call).
bool is_in_regex(std::string_view text, std::size_t offset);
// The text typed after the opening quote of a `require` can still be a module name.
bool is_open_quoted_require_module_context(std::string_view typed, char quote);

} // namespace vandrel::ide::completion::lexical
