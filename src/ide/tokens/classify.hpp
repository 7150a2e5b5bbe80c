// The classification of one document into semantic tokens: a lexical pass
// over the whole text (comments, POD, strings, numbers, regular expressions,
// operators, a fixed set of keywords, JSON keys and SQL keywords inside
// heredocs so named) and a walk of the syntax tree (declarations, calls,
// variables with their modifiers, labels). Tree tokens are placed before the
// lexical ones, so where both start at one place with one length the tree's
// wins; overlaps are then removed and the list encoded.
// Pure: reads its arguments only; safe on any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/line_starts_cache.hpp"
#include "ide/tokens/legend.hpp"
#include "parser/parse.hpp"

namespace vandrel::ide::tokens {

// The overlap-free absolute tokens of a document, sorted. `lines` is the
// line index of `text`; `tree` its syntax tree (none: the lexical pass only).
std::vector<RawToken> classify_document(std::string_view text, const base::LineStartsCache& lines,
                                        const parser::Node* tree);

// The same, encoded in the protocol's relative form.
std::vector<EncodedToken> collect_semantic_tokens(std::string_view text, const base::LineStartsCache& lines,
                                                  const parser::Node* tree);

// "sql", "json" or nothing for a heredoc introducer such as `<<"SQL"`.
std::optional<std::string_view> heredoc_injection_language(std::string_view introducer);

// The 33 names perl gives a meaning of its own ("$_", "@ARGV", "%ENV", ...).
bool is_special_variable(std::string_view full_name);

using ByteRange = std::pair<std::size_t, std::size_t>;

// Where a statement's label is written in [start, end): the first
// occurrence of `label`, not preceded by a word character and followed
// (after white space) by ":".
std::optional<ByteRange> statement_label_offsets(std::string_view text, std::size_t start, std::size_t end,
                                                 std::string_view label);
// Where `label` stands after `op` (e.g. "next") in [start, end), as a
// whole word.
std::optional<ByteRange> loop_control_label_offsets(std::string_view text, std::size_t start, std::size_t end,
                                                    std::string_view op, std::string_view label);
// Where a method declaration's name is written: after "method" and white
// space, or at `start` itself.
std::optional<ByteRange> method_declaration_name_offsets(std::string_view text, std::size_t start, std::size_t end,
                                                         std::string_view name);

} // namespace vandrel::ide::tokens
